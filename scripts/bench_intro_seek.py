#!/usr/bin/python3
"""How long a seek takes in the window, with and without reduced flashing, in a private Xvfb.

Usage: scripts/bench_intro_seek.py [BUILD_DIR] [RUNS]

Each case runs RUNS times (5 by default) each way, the two ways in turn, and prints the median and
the range in ms. A --from case is timed from the start of `intro --from WHEN` to the first picture
in its window (the window opens black). A key case starts `intro --from WHEN`, pauses it with
Space once it plays, and times the key (sent through XTest) to the first change of the paused
picture; the window's right half between its top and bottom sixths is watched, away from the
on-screen display, and the picture must then stay as it is (the seek has landed, paused).
"""
import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build')
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
intro = os.path.join(build, 'intro')

# (name, intro's --from, the key after the pause or None)
CASES = [
    ('--from text-scroller', 'text-scroller', None),
    ('--from low-res-fire', 'low-res-fire', None),
    ('Page Down in the tiles', '80', 'Next'),
    ('Page Down in the particles', 'particle-burst', 'Next'),
    ('Left in the scroller', '2:19', 'Left'),
]


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int),
                ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int),
                ('red_mask', ctypes.c_ulong), ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong),
                ('obdata', ctypes.c_void_p), ('create_image', ctypes.c_void_p),
                ('destroy_image', ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """The X server's root window: parts of it as bytes, and keys through XTest."""

    def __init__(self):
        self.x = ctypes.cdll.LoadLibrary('libX11.so.6')
        self.xtst = ctypes.cdll.LoadLibrary('libXtst.so.6')
        x = self.x
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit('bench_intro_seek: no X display')
        self.root = x.XDefaultRootWindow(self.display)
        # A black window over the whole screen, below every window that opens after it: what a
        # window drew is gone once it closes (X paints the backdrop again).
        x.XCreateSimpleWindow.restype = ctypes.c_ulong
        x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
        x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        backdrop = x.XCreateSimpleWindow(self.display, self.root, 0, 0, 4096, 4096, 0, 0, 0)
        x.XMapWindow(self.display, backdrop)
        x.XSync(self.display, 0)

    def grab(self, left, top, width, height):
        image = self.x.XGetImage(self.display, self.root, left, top, width, height, 0xFFFFFFFF, 2)
        if not image:
            return None
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        image.contents.destroy_image(image)
        return data

    def key(self, name):
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x.XFlush(self.display)


def black(data):
    return data.count(0) == len(data) or not any(data[i] for i in range(0, len(data), 97))


def window_geometry():
    for _ in range(200):
        found = subprocess.run(['xdotool', 'search', '--onlyvisible', '--name', 'VELK studio intro'],
                               capture_output=True, text=True).stdout.split()
        if found:
            shell = subprocess.run(['xdotool', 'getwindowgeometry', '--shell', found[0]],
                                   capture_output=True, text=True).stdout
            g = dict(line.split('=', 1) for line in shell.split())
            return found[0], int(g['X']), int(g['Y']), int(g['WIDTH']), int(g['HEIGHT'])
        time.sleep(0.01)
    sys.exit('bench_intro_seek: no intro window after 2 s')


def watch_until(screen, area, changed, limit):
    """Polls area until changed(bytes) holds; the time it first did (monotonic), or None."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        data = screen.grab(*area)
        if data is not None and changed(data):
            return time.monotonic(), data
        time.sleep(0.001)
    return None, None


def one_run(screen, work, start, key, reduced):
    """ms from the start (a --from case) or the key (a key case) to the seek's picture."""
    args = [intro, '--data', os.path.join(build, 'data'), '--window', '640x480', '--from', start]
    if reduced:
        args.append('--reduce-flashing')
    env = dict(os.environ, SDL_AUDIODRIVER='dummy', XDG_STATE_HOME=os.path.join(work, 'state'))
    began = time.monotonic()
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env, cwd=work)
    try:
        win, left, top, width, height = window_geometry()
        area = (left + width // 2, top + height // 6, width // 2, height * 2 // 3)
        shown, _ = watch_until(screen, area, lambda d: not black(d), 10)
        if shown is None:
            sys.exit('bench_intro_seek: no picture in the window after 10 s')
        if key is None:
            return (shown - began) * 1000
        subprocess.run(['xdotool', 'windowfocus', '--sync', win], check=False)
        time.sleep(1)
        screen.key('space')
        time.sleep(0.5)
        before = screen.grab(*area)
        pressed = time.monotonic()
        screen.key(key)
        landed, after = watch_until(screen, area, lambda d: d != before, 10)
        if landed is None:
            sys.exit('bench_intro_seek: the picture did not change after %s' % key)
        time.sleep(0.3)
        if screen.grab(*area) != after:
            sys.exit('bench_intro_seek: the picture after %s did not stay (not paused?)' % key)
        return (landed - pressed) * 1000
    finally:
        p.kill()
        p.wait()


def main():
    if not os.access(intro, os.X_OK):
        sys.exit('bench_intro_seek: %s is not built' % intro)
    for tool in ('Xvfb', 'xdotool'):
        if shutil.which(tool) is None:
            sys.exit('bench_intro_seek: %s is not installed' % tool)
    work = tempfile.mkdtemp()
    read, write = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1024x768x24', '-nolisten', 'tcp',
                             '-noreset'], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        os.environ['DISPLAY'] = ':' + os.read(read, 64).decode().strip()
        screen = Screen()
        for name, start, key in CASES:
            times = {False: [], True: []}
            for _ in range(runs):
                for reduced in (False, True):
                    times[reduced].append(one_run(screen, work, start, key, reduced))
            d, r = times[False], times[True]
            print('%-28s default median %4.0f ms (%4.0f-%4.0f), reduced flashing %4.0f ms (%4.0f-%4.0f): %+4.0f ms'
                  % (name, statistics.median(d), min(d), max(d), statistics.median(r), min(r), max(r),
                     statistics.median(r) - statistics.median(d)))
        with open('/proc/loadavg') as f:
            print('bench_intro_seek: %d runs each way; load average %s' % (runs, ' '.join(f.read().split()[:3])))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


main()
