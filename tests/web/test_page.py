#!/usr/bin/python3
"""The page in headless Chromium, against intro-render's frames and sound.

Usage: test_page.py NATIVE_BUILD_DIR WEB_BUILD_DIR [TEST...]   (TEST: a class, or Class.test_name)

Serves WEB_BUILD_DIR/site on a loopback port of its own, drives Debian's chromium through
chromium-driver, and compares what the page drew and scheduled with what intro-render draws and
writes in machine time from the same data files.
"""
import base64
import functools
from fractions import Fraction
import hashlib
import math
import http.server
import os
import re
import subprocess
import sys
import tempfile
import threading
import tarfile
import time
import unittest
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

NATIVE = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else 'build'
WEB = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else 'build-web'
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RENDER = os.path.join(NATIVE, 'intro-render')
DATA = os.path.join(WEB, 'site', 'data')
FPS = 70.0863
GRID_NS = Fraction(10**18) / Fraction(FPS)  # the grid's period in ns, times 1e9
RATE = 22222
WAIT_S = 90  # generous: two loaded cores may run the page slowly; nothing here is timed

server = None
base_url = ''
work = None


LACKING = ('pal.spr', 'text.spr')
# The site under /PREFIX/ without some of its files (404 for them; 403 for those of REFUSED, as
# for a file the server cannot read).
REFUSED = ('/data/text.spr',)
WITHOUT = {
    'lacking': ['/data/' + f for f in LACKING],
    'no-page-js': ['/page.js'],
    'no-intro-js': ['/intro.js'],
}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    """The site, and under each prefix of WITHOUT the same site without those files."""

    def log_message(self, *args):
        pass

    def send_head(self):
        prefix, _, rest = self.path[1:].partition('/')
        if prefix in WITHOUT:
            name = '/' + rest
            if name.split('?')[0] in WITHOUT[prefix]:
                self.send_error(403 if name.split('?')[0] in REFUSED else 404)
                return None
            self.path = name
        return super().send_head()


def setUpModule():
    global server, base_url, work
    handler = functools.partial(QuietHandler, directory=os.path.join(WEB, 'site'))
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base_url = 'http://127.0.0.1:%d/' % server.server_address[1]
    work = tempfile.TemporaryDirectory(prefix='intro-web-test-')


def tearDownModule():
    server.shutdown()
    server.server_close()
    work.cleanup()


def open_browser(prefs=None):
    options = Options()
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                '--window-size=1024,800', '--mute-audio'):
        options.add_argument(arg)
    if prefs:
        options.add_experimental_option('prefs', prefs)
    options.binary_location = '/usr/bin/chromium'
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def render(*args):
    subprocess.run([RENDER, '--data', DATA, '--quiet', *args], check=True, stdout=subprocess.DEVNULL)


def seconds(ns):
    return '%d.%09d' % (ns // 1_000_000_000, ns % 1_000_000_000)


def frame_time(j):
    return int(j * 1e9 / FPS)


def index_at_or_before(ns):
    """The index of the frame grid's last instant at or before ns, exactly."""
    return -(-(ns + 1) * 10**9 // GRID_NS) - 1


def instant_at_or_before(ns):
    """The frame grid's last instant at or before ns (where a seek to a moment lands), exactly."""
    return int(Fraction(index_at_or_before(ns) * 10**9) / Fraction(FPS))


def instant_at_or_after(ns):
    """The first instant at or after ns (where a seek to a scene's start lands)."""
    j = -(-ns * 10**9 // GRID_NS)
    return int(Fraction(j * 10**9) / Fraction(FPS))


def decode_png(path):
    """(width, height, RGB bytes) through ffmpeg, which the build already needs."""
    with open(path, 'rb') as f:
        head = f.read(24)
    width, height = int.from_bytes(head[16:20], 'big'), int.from_bytes(head[20:24], 'big')
    rgb = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                         check=True, capture_output=True).stdout
    return width, height, rgb


def canvas_rgb(shot):
    rgba = base64.b64decode(shot['rgba'])
    rgb = bytearray(len(rgba) // 4 * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = rgba[0::4], rgba[1::4], rgba[2::4]
    return bytes(rgb)


def matching_frames(shot, first_ns, last_ns, *options):
    """Times of intro-render's native frames from the one shown at first_ns to the one shown at
    last_ns that equal the canvas."""
    folder = tempfile.mkdtemp(dir=work.name)
    render('--size', 'native', '--frames', folder, '--from', seconds(first_ns), '--to', seconds(last_ns), *options)
    first_j = index_at_or_before(first_ns)
    wanted = (shot['width'], shot['height'], canvas_rgb(shot))
    found = []
    for name in sorted(os.listdir(folder)):
        if decode_png(os.path.join(folder, name)) == wanted:
            found.append(frame_time(first_j + int(name[6:12])))
    return found


def first_frame(when, until_ns, *options):
    """intro-render --from WHEN's first native frame as (width, height, RGB bytes); the part ends
    at until_ns, past that frame."""
    folder = tempfile.mkdtemp(dir=work.name)
    render('--size', 'native', '--frames', folder, '--from', when, '--to', seconds(until_ns), *options)
    return decode_png(os.path.join(folder, 'frame-000000.png'))


def shot_picture(shot):
    return shot['width'], shot['height'], canvas_rgb(shot)


def ns_of(text):
    whole, _, fraction = text.partition('.')
    return int(whole) * 1_000_000_000 + int(fraction.ljust(9, '0'))


def scenes_table(*args):
    return subprocess.run([RENDER, '--data', DATA, '--scenes', *args], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def show_end(*args):
    """The end of the show in ns, as intro-render --scenes gives it."""
    return ns_of(next(l for l in scenes_table(*args) if l.strip().startswith('end of the show')).split()[-1])


def scene_start(name):
    return ns_of(next(l.split()[2] for l in scenes_table() if l.split()[1:2] == [name]))


def scene_of(ns):
    """The scene playing at ns as the page names it ("start-up" before the first)."""
    name = 'start-up'
    for line in scenes_table()[1:]:
        fields = line.split()
        if fields[0].isdigit() and ns_of(fields[2]) <= ns:
            name = fields[1].replace('-', ' ')
    return name


def minutes(ns):
    return '%d:%02d' % (ns // 60_000_000_000, ns // 1_000_000_000 % 60)


def at_value(ns):
    """?at= for a moment, as the page writes it: m:ss and the milliseconds nearest to it within the
    span of the frame shown then."""
    frame = instant_at_or_before(ns)
    ms = min(max(round(ns / 1e6), -(-frame // 1_000_000)), (instant_at_or_after(frame + 1) - 1) // 1_000_000)
    fraction = ('%03d' % (ms % 1000)).rstrip('0')
    return '%d:%02d' % (ms // 60_000, ms // 1000 % 60) + ('.' + fraction if fraction else '')


def samples_before(ns):
    return (ns * RATE + 999_999_999) // 1_000_000_000


class Page:
    def __init__(self, query='', driver=None):
        self.driver = driver or open_browser()
        self.driver.get(base_url + query)
        self.wait_for(lambda s: s['phase'] == 'ready', 'the first screen to be ready')

    def close(self):
        self.driver.quit()

    def state(self):
        return self.driver.execute_script('return window.intro && window.intro.state ? window.intro.state() : '
                                          '{phase: "loading"}')

    def wait_for(self, test, what):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            state = self.state()
            if test(state):
                return state
            time.sleep(0.02)
        raise AssertionError('timed out waiting for ' + what + '; last state: ' + repr(self.state())[:400])

    def pixels(self):
        return self.driver.execute_script('return window.intro.pixels()')


class ShowFromTheStart(unittest.TestCase):
    """One page played from the start with its sound recorded; checks in the order they fall."""

    @classmethod
    def setUpClass(cls):
        cls.page = Page('?record=4')
        cls.page.driver.find_element(By.ID, 'start').click()

    @classmethod
    def tearDownClass(cls):
        cls.page.close()

    def test_1_console_on_the_canvas_is_an_early_native_frame(self):
        # The first frame after the DOS screen: the dissolve or the banner, in text mode.
        self.page.wait_for(lambda s: s['framesShown'] >= 2 and s['shownNs'] > 0, 'the console')
        shot = self.page.pixels()
        self.assertEqual((shot['width'], shot['height']), (720, 400))
        self.assertLess(shot['shownNs'], 1e9)
        shown = int(shot['shownNs'])
        self.assertIn(shown, matching_frames(shot, 0, 1_000_000_000))

    def test_2_frame_some_seconds_in_is_a_native_frame_near_the_page_time(self):
        self.page.wait_for(lambda s: s['shownNs'] >= 3.5e9, 'three and a half seconds of the show')
        shot = self.page.pixels()
        shown = int(shot['shownNs'])
        found = matching_frames(shot, max(0, shown - 500_000_000), shown + 500_000_000)
        self.assertIn(shown, found, 'the canvas matches frames at %r' % found)

    def test_3_sound_scheduled_matches_machine_time_and_the_wav(self):
        self.assertTrue(self.page.state()['sound'], 'the page found no audio output')
        for _ in range(3):
            s = self.page.state()
            self.assertEqual(s['samplesScheduled'], samples_before(int(s['machineNs'])))
            self.assertEqual(s['samplesHanded'], s['samplesScheduled'])
            time.sleep(0.3)
        self.page.wait_for(lambda s: s['machineNs'] >= 4.2e9, 'four seconds of sound')
        recorded = base64.b64decode(self.page.driver.execute_script('return window.intro.samples()'))
        wav = os.path.join(work.name, 'first.wav')
        render('--to', '4', '--wav', wav)
        with open(wav, 'rb') as f:
            expected = f.read()[44:]
        # Up to the frame shown at 4 s, where --from 4 would begin.
        self.assertEqual(len(expected), 4 * samples_before(instant_at_or_before(4_000_000_000)))
        self.assertTrue(any(expected), 'the reference holds only silence')
        self.assertEqual(recorded[:len(expected)] == expected, True,
                         'first differing byte %r' % next((i for i, (a, b) in enumerate(zip(recorded, expected))
                                                          if a != b), None))
        self.assertEqual(self.page.state()['lateBuffers'], 0)


    def test_4_after_a_stall_picture_and_sound_go_on_together_without_catching_up(self):
        before = self.page.state()
        wall = time.monotonic()
        # The page's thread busy for 1.5 s, as in a throttled tab: the show cannot run meanwhile.
        self.page.driver.execute_script('const end = performance.now() + 1500; while (performance.now() < end) {}')
        time.sleep(1.0)
        after = self.page.state()
        wall = time.monotonic() - wall
        advance = (after['machineNs'] - before['machineNs']) / 1e9
        self.assertGreater(advance, 0.3, 'the show did not go on')
        self.assertLess(advance, wall - 0.8, 'the show raced to catch up with the %.1f s of wall time' % wall)
        self.assertEqual(after['lateBuffers'], 0)
        # The frame on the canvas is the one whose sound is heard now (a frame is 14 ms).
        self.assertLess(abs(after['heardNs'] - after['shownNs']), 100e6, after)


class Player(unittest.TestCase):
    """The control bar and the player's keys on one page, its sound recorded; in the order they fall."""

    @classmethod
    def setUpClass(cls):
        cls.page = Page('?record=110')
        cls.page.driver.find_element(By.ID, 'cover').click()
        cls.page.wait_for(lambda s: s['phase'] == 'running' and s['machineNs'] > 1.5e9, 'the show')
        cls.page.driver.execute_script('window.notReloaded = true')

    @classmethod
    def tearDownClass(cls):
        cls.page.close()

    def control(self, css):
        """A control of the bar, after a mouse move has brought the bar back."""
        ActionChains(self.page.driver).move_to_element_with_offset(
            self.page.driver.find_element(By.ID, 'stage'), 5, 5).perform()
        time.sleep(0.4)
        return self.page.driver.find_element(By.CSS_SELECTOR, css)

    def test_1_pause_freezes_machine_time_and_the_samples_it_schedules(self):
        # The play button's name is what it does; it has no pressed state besides.
        play = self.control('#play')
        self.assertEqual((play.text, play.get_attribute('aria-pressed')), ('Pause', None))
        play.click()
        self.page.wait_for(lambda s: s['paused'], 'the pause')
        self.assertEqual(self.control('#play').text, 'Play')
        time.sleep(0.4)
        before = self.page.state()
        time.sleep(1.2)
        after = self.page.state()
        for key in ('machineNs', 'samplesScheduled', 'shownNs', 'framesShown'):
            self.assertEqual(before[key], after[key], key)
        self.control('#play').click()
        self.page.wait_for(lambda s: not s['paused'] and s['machineNs'] > after['machineNs'] + 0.5e9, 'the show again')

    def test_2_a_scene_mark_seeks_there_in_picture_and_sound_whatever_the_volume(self):
        mute = self.control('#mute')
        for pressed in ('true', 'false'):
            mute.click()
            self.assertEqual((mute.text, mute.get_attribute('aria-pressed')), ('Mute', pressed))
            self.assertEqual(self.page.state()['gain'], 0 if pressed == 'true' else 1)
        volume = self.control('#volume')
        self.page.driver.execute_script('arguments[0].value = 40; arguments[0].dispatchEvent(new Event("input"))', volume)
        self.assertAlmostEqual(self.page.state()['gain'], 0.4)
        start = scene_start('plasma-tiles')
        self.control('.mark[data-scene="plasma-tiles"]').click()
        s = self.page.wait_for(lambda s: s['seekDoneNs'] >= 0 and not s['seeking'] and s['shownNs'] >= start,
                               'the seek to the plasma')
        self.assertEqual(s['seekTargetNs'], instant_at_or_after(start))
        shot = self.page.pixels()
        shown = int(shot['shownNs'])
        self.assertIn(shown, matching_frames(shot, start, shown + 200_000_000))
        self.page.wait_for(lambda s: s['machineNs'] >= start + 2.2e9, 'two seconds of the plasma')
        s = self.page.state()
        self.assertEqual(s['samplesScheduled'], samples_before(int(s['machineNs'])))
        self.assertGreaterEqual(s['seekDoneNs'], s['seekTargetNs'])
        # The sound from where the replay ended: the operation at or after the scene's first frame.
        first, count = samples_before(int(s['seekDoneNs'])), 2 * RATE
        recorded = base64.b64decode(self.page.driver.execute_script(
            'return window.intro.samples(arguments[0], arguments[1])', first, count))
        wav = os.path.join(work.name, 'plasma.wav')
        render('--to', seconds(start + 2_100_000_000), '--wav', wav)
        with open(wav, 'rb') as f:
            expected = f.read()[44 + 4 * first:44 + 4 * (first + count)]
        self.assertEqual(len(recorded), len(expected))
        self.assertTrue(any(expected), 'the reference holds only silence')
        self.assertTrue(recorded == expected, 'the samples after the seek differ from the WAV from there')
        self.assertEqual(self.page.state()['lateBuffers'], 0)

    def test_3_keys_seek_back_and_by_scene_without_a_reload(self):
        plasma = scene_start('plasma-tiles')
        ActionChains(self.page.driver).send_keys(Keys.PAGE_UP).perform()
        # More than 2 s into the plasma: Page Up goes back to its start.
        s = self.page.wait_for(lambda s: s['seekDoneNs'] >= 0 and not s['seeking'] and s['machineNs'] < plasma + 2e9,
                               'Page Up')
        self.assertEqual(s['seekTargetNs'], instant_at_or_after(plasma))
        ActionChains(self.page.driver).send_keys(Keys.HOME).perform()
        self.page.wait_for(lambda s: not s['seeking'] and 0 < s['machineNs'] < 3e9, 'Home')
        ActionChains(self.page.driver).send_keys(Keys.PAGE_DOWN).perform()
        s = self.page.wait_for(lambda s: s['seekDoneNs'] >= 0 and not s['seeking'], 'Page Down from the start')
        self.assertEqual(s['seekTargetNs'], instant_at_or_after(scene_start('pull-back-reveal')))
        self.assertTrue(self.page.driver.execute_script('return window.notReloaded === true'))

    def test_4_page_down_while_paused_lands_on_the_next_scene_and_stays_paused(self):
        # Space on a focused control would be that control's.
        self.page.driver.execute_script('document.activeElement.blur()')
        ActionChains(self.page.driver).send_keys(Keys.SPACE).perform()
        self.page.wait_for(lambda s: s['paused'], 'the pause')
        start = scene_start('wave-curtain')
        ActionChains(self.page.driver).send_keys(Keys.PAGE_DOWN).perform()
        s = self.page.wait_for(lambda s: s['seekDoneNs'] >= 0 and not s['seeking'] and s['shownNs'] >= start,
                               'Page Down while paused')
        self.assertTrue(s['paused'])
        time.sleep(0.5)
        # The scene's first frame, the one intro-render --from wave-curtain begins with.
        shot = self.page.pixels()
        shown = int(shot['shownNs'])
        self.assertEqual(shown, instant_at_or_after(start))
        self.assertEqual(s['heardNs'], shown)  # the clock shows that first frame's time
        self.assertEqual(shot_picture(shot), first_frame('wave-curtain', start + 200_000_000))
        before = self.page.state()
        time.sleep(1)
        after = self.page.state()
        self.assertEqual(before['machineNs'], after['machineNs'])
        self.assertEqual(after['shownNs'], shot['shownNs'])
        ActionChains(self.page.driver).send_keys(Keys.SPACE).perform()
        self.page.wait_for(lambda s: not s['paused'] and s['shownNs'] > start + 500_000_000, 'the show again')

    def test_5_the_timeline_is_a_slider_that_space_pauses_and_the_arrows_move(self):
        timeline = self.control('#timeline')
        self.page.driver.execute_script('arguments[0].focus()', timeline)
        ActionChains(self.page.driver).send_keys(Keys.SPACE).perform()
        s = self.page.wait_for(lambda s: s['paused'], 'the pause by Space on the timeline')
        self.assertEqual(s['keyNs'], [], 'Space reached the show')
        length = int(s['lengthNs'])
        for key, step in ((Keys.ARROW_RIGHT, 5), (Keys.ARROW_RIGHT, 5), (Keys.ARROW_LEFT, -5)):
            before = int(self.page.state()['heardNs'])
            ActionChains(self.page.driver).send_keys(key).perform()
            s = self.page.wait_for(lambda s: not s['seeking'] and s['seekDoneNs'] >= 0 and
                                   abs(s['heardNs'] - before - step * 1e9) < 0.2e9, 'the step of %d s' % step)
            self.assertTrue(s['paused'])
            text = timeline.get_attribute('aria-valuetext')
            at = int(s['heardNs'])
            self.assertEqual(text, '%s of %s, %s' % (minutes(at), minutes(length), scene_of(at)))
            self.assertEqual(timeline.get_attribute('aria-valuenow'), str(at // 1_000_000_000))
        self.assertEqual(self.page.driver.execute_script('return document.activeElement.id'), 'timeline')
        ActionChains(self.page.driver).send_keys(Keys.SPACE).perform()
        self.page.wait_for(lambda s: not s['paused'], 'the show again')

    def test_7_the_address_follows_seeks_and_pauses_and_copy_link_gives_it(self):
        driver = self.page.driver
        driver.execute_script('document.activeElement.blur()')
        ActionChains(driver).send_keys(Keys.SPACE).perform()
        paused_at = self.page.wait_for(lambda s: s['paused'], 'the pause')['heardNs']
        self.assertTrue(driver.current_url.endswith('&at=' + at_value(round(paused_at))), driver.current_url)
        # Given back, the address lands on the frame the pause shows.
        m, _, sec = driver.current_url.rpartition('at=')[2].partition(':')
        frame = instant_at_or_before(int(m) * 60_000_000_000 + ns_of(sec))
        self.page.wait_for(lambda s: s['shownNs'] == frame, 'the paused frame, %d ns' % frame)
        ActionChains(driver).send_keys(Keys.ARROW_RIGHT).perform()
        self.page.wait_for(lambda s: not s['seeking'] and s['seekDoneNs'] > paused_at, 'the seek')
        address = driver.current_url
        self.assertTrue(address.endswith('&at=' + at_value(round(paused_at + 5e9))), address)
        driver.execute_cdp_cmd('Browser.grantPermissions', {'origin': base_url[:-1],
                                                           'permissions': ['clipboardReadWrite', 'clipboardSanitizedWrite']})
        self.control('#copy-link').click()
        deadline = time.monotonic() + 10
        while 'copied' not in driver.find_element(By.ID, 'message').text and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertIn('copied', driver.find_element(By.ID, 'message').text)
        copied = driver.execute_async_script('navigator.clipboard.readText().then(arguments[0], e => arguments[0]("" + e))')
        self.assertEqual(copied, address)
        ActionChains(driver).send_keys(Keys.SPACE).perform()
        self.page.wait_for(lambda s: not s['paused'], 'the show again')

    def test_8_a_click_on_the_picture_pauses_and_a_double_click_goes_fullscreen_as_it_was(self):
        driver = self.page.driver
        screen = driver.find_element(By.ID, 'screen')
        fullscreen = lambda: driver.execute_script('return document.fullscreenElement !== null')
        for paused in (True, False):
            ActionChains(driver).click(screen).perform()
            self.page.wait_for(lambda s: s['paused'] == paused, 'the click, paused %s' % paused)
        for entered in (True, False):
            ActionChains(driver).double_click(screen).perform()
            deadline = time.monotonic() + 10
            while fullscreen() != entered and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(fullscreen(), entered)
            time.sleep(0.3)
            self.assertFalse(self.page.state()['paused'], 'the double-click left the show paused')
            self.assertEqual(self.page.state()['keyNs'], [])

    def test_6_the_timeline_shows_the_time_and_the_scene_under_the_pointer(self):
        timeline = self.control('#timeline')
        width = timeline.rect['width']
        length = int(self.page.state()['lengthNs'])
        for fraction in (0.05, 0.5, 0.97):
            ActionChains(self.page.driver).move_to_element_with_offset(timeline, int((fraction - 0.5) * width), 0).perform()
            hover = self.page.driver.find_element(By.ID, 'hover')
            self.assertTrue(hover.is_displayed(), fraction)
            clock, _, scene = hover.text.partition(' ')
            m, _, sec = clock.partition(':')
            at = int(m) * 60_000_000_000 + ns_of(sec)
            self.assertLess(abs(at - fraction * length), 2 * length / width + 0.1e9, (fraction, hover.text))
            self.assertEqual(scene, scene_of(at + 50_000_000), hover.text)
            box, tip = timeline.rect, hover.rect
            self.assertGreaterEqual(tip['x'], box['x'] - 0.5)
            self.assertLessEqual(tip['x'] + tip['width'], box['x'] + box['width'] + 0.5)
        ActionChains(self.page.driver).move_to_element(self.page.driver.find_element(By.ID, 'time')).perform()
        self.assertFalse(self.page.driver.find_element(By.ID, 'hover').is_displayed())

    def test_9_the_keys_of_the_table_do_on_the_page_what_it_says(self):
        driver = self.page.driver
        driver.execute_script('document.activeElement.blur()')
        press = lambda *keys: ActionChains(driver).send_keys(*keys).perform()
        fullscreen = lambda: driver.execute_script('return document.fullscreenElement !== null')
        press('k')
        s = self.page.wait_for(lambda s: s['paused'], 'k')
        length = int(s['lengthNs'])
        # Seeks, paused: where each key lands from where the one before it did.
        seeks = (('5', lambda at: length // 10 * 5), ('l', lambda at: at + 10**10), ('j', lambda at: at - 10**10),
                 ('.', lambda at: instant_at_or_after(instant_at_or_before(at) + 1)),
                 (',', lambda at: instant_at_or_before(instant_at_or_before(at) - 1)), (Keys.HOME, lambda at: 0))
        at = int(s['positionNs'])
        for key, target in seeks:
            at = target(at)
            press(key)
            s = self.page.wait_for(lambda s: not s['seeking'] and s['positionNs'] == at and s['shownNs'] ==
                                   instant_at_or_before(at), 'the seek of %r to %d ns' % (key, at))
            self.assertTrue(s['paused'], key)
        press(Keys.END)
        s = self.page.wait_for(lambda s: not s['seeking'] and s['positionNs'] > scene_start('text-scroller'), 'End')
        self.assertLess(s['positionNs'], length)
        # The volume (from the top, so that no step is clamped), mute and the help.
        press(*[Keys.ARROW_UP] * 10)
        for key, volume, muted, shown in ((Keys.ARROW_DOWN, 90, False, False), ('-', 80, False, False),
                                          ('+', 90, False, False), (Keys.ARROW_UP, 100, False, False),
                                          ('m', 100, True, False), ('m', 100, False, False),
                                          ('h', 100, False, True), (Keys.ESCAPE, 100, False, False),
                                          ('?', 100, False, True), ('h', 100, False, False)):
            press(key)
            self.page.wait_for(lambda s: (s['volume'], s['muted'], s['help']) == (volume, muted, shown),
                               '%r: volume %d, muted %s, help %s' % (key, volume, muted, shown))
        # Full screen: f on and off, Alt+Enter on and Esc off.
        for held, key, entered in ((None, 'f', True), (None, 'f', False), (Keys.ALT, Keys.ENTER, True),
                                   (None, Keys.ESCAPE, False)):
            chain = ActionChains(driver)
            if held:
                chain.key_down(held)
            chain.send_keys(key)
            if held:
                chain.key_up(held)
            chain.perform()
            deadline = time.monotonic() + 10
            while fullscreen() != entered and time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertEqual(fullscreen(), entered, repr(key))
        s = self.page.state()
        self.assertTrue(s['paused'])
        self.assertEqual(s['keyNs'], [], 'a key of the table reached the show')
        press('k')
        self.page.wait_for(lambda s: not s['paused'], 'k again')


class KeyInTheFinale(unittest.TestCase):
    def test_a_key_shortens_the_finale_as_in_intro_render(self):
        page = Page('?at=130')
        try:
            # Started with a key: that key must not reach the show, or the finale would end at once.
            ActionChains(page.driver).send_keys('s').perform()
            page.wait_for(lambda s: s['phase'] == 'running' and not s['seeking'] and s['machineNs'] >= 134e9,
                          'the finale')
            ActionChains(page.driver).send_keys('x').perform()
            s = page.wait_for(lambda s: s['phase'] == 'ended', 'the end of the show')
            self.assertEqual(len(s['keyNs']), 1, s['keyNs'])
            self.assertEqual(s['seekTargetNs'], instant_at_or_before(130 * 10**9))
            end = show_end('--key-at', seconds(int(s['keyNs'][0])))
            natural_end = show_end()
            self.assertEqual(int(s['endNs']), end)
            self.assertLess(end, natural_end)
            # The final DOS screen stays, with a way to play again; the play button plays again too.
            shot = page.pixels()
            self.assertEqual((shot['width'], shot['height']), (720, 400))
            self.assertTrue(page.driver.find_element(By.ID, 'again-button').is_displayed())
            self.assertEqual(page.driver.find_element(By.ID, 'play').get_attribute('textContent'), 'Play again')
            # Played again without a reload, the same part: from ?at=130, without the key.
            page.driver.execute_script('window.notReloaded = true')
            page.driver.find_element(By.ID, 'again-button').click()
            s = page.wait_for(lambda s: s['phase'] == 'running' and s['seekDoneNs'] >= 0 and not s['seeking'],
                              'the show again')
            self.assertEqual(s['seekTargetNs'], instant_at_or_before(130 * 10**9))
            self.assertEqual(s['keyNs'], [])
            self.assertTrue(page.driver.execute_script('return window.notReloaded === true'))
        finally:
            page.close()



class OwnBrowser(unittest.TestCase):
    """Test cases that share one browser of their own."""

    @classmethod
    def setUpClass(cls):
        cls.driver = open_browser()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()


class ReducedFlashing(OwnBrowser):
    """The two start buttons, the reduced-motion preference, the switch, and the pictures."""

    def focused(self):
        return self.driver.execute_script('return document.activeElement.id')

    def test_the_reduced_choice_shows_intro_render_s_reduced_frames_in_the_fire(self):
        page = Page('?reduce-flashing=1&at=93', self.driver)
        self.assertEqual(self.focused(), 'start-reduced')
        # A click beside the buttons starts the one with the focus.
        self.driver.find_element(By.TAG_NAME, 'h1').click()
        s = page.wait_for(lambda s: s['phase'] == 'running' and not s['seeking'] and s['shownNs'] >= 93.3e9,
                          'the fire, reduced')
        self.assertTrue(s['reducedFlashing'])
        shot = page.pixels()
        shown = int(shot['shownNs'])
        self.assertEqual((shot['width'], shot['height']), (320, 400))
        around = (max(0, shown - 100_000_000), shown + 100_000_000)
        self.assertIn(shown, matching_frames(shot, *around, '--reduce-flashing'))
        self.assertNotIn(shown, matching_frames(shot, *around))
        self.assertIn('reduce-flashing=1', self.driver.current_url)
        self.driver.get('about:blank')

    def test_reduced_motion_gives_the_reduced_choice_the_focus_and_a_key_starts_it(self):
        self.driver.execute_cdp_cmd('Emulation.setEmulatedMedia',
                                    {'features': [{'name': 'prefers-reduced-motion', 'value': 'reduce'}]})
        try:
            page = Page('', self.driver)
            self.assertEqual(self.focused(), 'start-reduced')
            self.assertTrue(self.driver.find_element(By.ID, 'motion').is_displayed())
            ActionChains(self.driver).send_keys('s').perform()
            s = page.wait_for(lambda s: s['phase'] == 'running', 'the show')
            self.assertTrue(s['reducedFlashing'])
            self.assertIn('reduce-flashing=1', self.driver.current_url)
        finally:
            self.driver.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})
            self.driver.get('about:blank')

    def test_play_starts_without_it_and_r_switches_it_while_playing(self):
        page = Page('', self.driver)
        self.assertEqual(self.focused(), 'start')
        self.assertFalse(self.driver.find_element(By.ID, 'motion').is_displayed())
        self.driver.find_element(By.ID, 'start').click()
        s = page.wait_for(lambda s: s['phase'] == 'running' and s['machineNs'] > 1e9, 'the show')
        self.assertFalse(s['reducedFlashing'])
        for expected in (True, False, True):
            ActionChains(self.driver).send_keys('r').perform()
            page.wait_for(lambda s: s['reducedFlashing'] == expected, 'reduced flashing %s' % expected)
            self.assertEqual('reduce-flashing=1' in self.driver.current_url, expected)
        self.driver.find_element(By.ID, 'reduce-flashing').click()
        s = page.wait_for(lambda s: not s['reducedFlashing'], 'the switch in the bar')
        self.assertEqual(s['keyNs'], [], 'R reached the show')
        self.driver.get('about:blank')

class SeekBurst(OwnBrowser):
    """A burst of 1,000 key seeks in a second, as from a script or a stuck key: the seeks coalesce
    (one run's instance made at a time: the replay in flight and one more), the page stays alive
    and ends on the frame of the last seek, with and without reduced flashing."""

    BURST = """
        const keys = ['0'];
        for (let i = 0; i < 998; ++i) keys.push(i % 2 ? 'ArrowLeft' : 'ArrowRight');
        keys.push('5');
        // One a millisecond, caught up at each turn the page gives: all of them within a second.
        let sent = 0;
        window.burstStart = performance.now();
        const timer = setInterval(() => {
          const due = Math.min(keys.length, Math.ceil(performance.now() - window.burstStart));
          for (; sent < due; ++sent) {
            const key = keys[sent];
            const code = key.length === 1 ? 'Digit' + key : key;
            document.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true }));
          }
          if (sent >= keys.length) { clearInterval(timer); window.burstDone = performance.now(); }
        }, 5);
    """

    def burst(self, query, options):
        page = Page(query, self.driver)
        self.driver.find_element(By.TAG_NAME, 'h1').click()
        page.wait_for(lambda s: s['phase'] == 'running' and s['machineNs'] > 1e9, 'the show')
        self.driver.execute_script('document.activeElement.blur()')
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        s = page.wait_for(lambda s: s['paused'], 'the pause')
        runs_before = s['runsMade']
        self.driver.execute_script(self.BURST)
        page.wait_for(lambda s: self.driver.execute_script('return window.burstDone !== undefined'), 'the burst')
        took = self.driver.execute_script('return window.burstDone - window.burstStart')
        # The last key, 5: half the show, the frame at or before it.
        half = int(s['lengthNs']) // 10 * 5
        target = instant_at_or_before(half)
        s = page.wait_for(lambda s: not s['seeking'] and s['seekTargetNs'] == target and s['seekDoneNs'] >= target,
                          'the last seek')
        self.assertEqual(s['phase'], 'running')
        self.assertTrue(s['paused'])
        self.assertFalse(self.driver.find_element(By.ID, 'problem').is_displayed(), 'the page shows a problem')
        made = s['runsMade'] - runs_before
        self.assertLess(made, 1000, 'the burst of %.0f ms made an instance for every request' % took)
        self.assertEqual(s['mostPreparedAtOnce'], 1, 'instances were made side by side')
        time.sleep(0.3)
        shot = page.pixels()
        self.assertEqual(int(shot['shownNs']), target)
        self.assertEqual(shot_picture(shot), first_frame(seconds(half), half + 100_000_000, *options))
        # Alive: it plays on from there.
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        page.wait_for(lambda s: not s['paused'] and s['machineNs'] > target + 1e9, 'the show after the burst')
        self.driver.get('about:blank')

    def test_a_burst_of_seeks_ends_on_the_last_one_s_frame(self):
        self.burst('', ())

    def test_a_burst_of_seeks_with_reduced_flashing_ends_on_the_last_one_s_frame(self):
        self.burst('?reduce-flashing=1', ('--reduce-flashing',))


def project_version():
    with open(os.path.join(SOURCE, 'CMakeLists.txt')) as f:
        return re.search(r'project\(velk_intro VERSION ([0-9.]+)', f.read()).group(1)


def fetch(path):
    with urllib.request.urlopen(base_url + path) as r:
        return r.read()



class FirstScreen(OwnBrowser):
    """The first screen: what it says, where it stands, the licences page and the sources it links."""

    def test_a_bad_at_says_so(self):
        for query, problem in (('?at=nonsense', True), ('?at=1.2.3', True), ('?at=12.5', False),
                               ('?at=plasma-tiles', False), ('?at=1:30', False), ('?at=0:05.5', False),
                               ('?at=1:75', True), ('?at=-0:10', True), ('?at=1:', True), ('?at=9999', True)):
            page = Page(query, self.driver)
            shown = page.driver.find_element(By.ID, 'problem')
            self.assertEqual(shown.is_displayed(), problem, query)
            if problem:
                self.assertEqual(len(shown.text.splitlines()), 1, shown.text)
                self.assertTrue(shown.text.startswith(query + ': '), shown.text)
            else:
                self.assertIn('(from %s)' % query[4:], page.driver.find_element(By.ID, 'status').text)
        self.assertIn('beyond the end', shown.text)

    def test_missing_data_files_are_named_in_one_line(self):
        page = Page('lacking/', self.driver)
        problem = page.driver.find_element(By.ID, 'problem')
        self.assertTrue(problem.is_displayed())
        text = problem.text
        self.assertEqual(len(text.splitlines()), 1, text)
        for name in LACKING:
            self.assertIn(name, text)
        self.assertIn('(text.spr: 403 Forbidden)', text)
        self.assertNotIn('pal.spr:', text)
        self.assertNotIn('intro.mod', text)
        self.driver.find_element(By.ID, 'cover').click()
        page.wait_for(lambda s: s['phase'] == 'running' and s['framesShown'] >= 2, 'the show without them')
        self.driver.get('about:blank')

    def test_a_seek_to_a_moment_shows_the_grid_frame_at_or_before_it(self):
        # Paused, from the start, seven steps of 5 s: 0:35, which lies between two instants
        # (34.99971 s and 35.01397 s); a display shows the first of them then, and intro-render
        # --from 35 begins with it.
        page = Page('', self.driver)
        self.driver.find_element(By.ID, 'start').click()
        page.wait_for(lambda s: s['phase'] == 'running' and s['framesShown'] >= 2, 'the show')
        ActionChains(self.driver).send_keys(Keys.SPACE).perform()
        page.wait_for(lambda s: s['paused'], 'the pause')
        ActionChains(self.driver).send_keys(Keys.HOME).perform()
        page.wait_for(lambda s: not s['seeking'] and s['seekAtNs'] == 0, 'the start')
        ActionChains(self.driver).send_keys(*[Keys.ARROW_RIGHT] * 7).perform()
        s = page.wait_for(lambda s: not s['seeking'] and s['seekAtNs'] == 35e9 and s['heardNs'] == 35e9, 'the steps')
        self.assertTrue(s['paused'])
        frame = instant_at_or_before(35 * 10**9)
        self.assertLess(frame, 35 * 10**9)
        page.wait_for(lambda s: s['shownNs'] == frame, 'the frame at or before 0:35')
        time.sleep(0.3)
        shot = page.pixels()
        self.assertEqual((int(shot['shownNs']), s['heardNs']), (frame, 35e9))
        self.assertEqual(shot_picture(shot), first_frame('35', 35_100_000_000))
        self.assertIn('0:35.0 /', self.driver.find_element(By.ID, 'time').get_attribute('textContent'))
        self.driver.get('about:blank')

    def test_at_a_scene_name_plays_from_that_scene_s_start(self):
        page = Page('?at=plasma-tiles', self.driver)
        self.driver.find_element(By.ID, 'start').click()
        s = page.wait_for(lambda s: s['seekDoneNs'] >= 0 and s['phase'] == 'running', 'the seek')
        self.assertEqual(s['seekTargetNs'], instant_at_or_after(scene_start('plasma-tiles')))
        self.driver.get('about:blank')

    def assert_screen_fills_stage_at_4_to_3(self, where):
        box, stage = self.driver.execute_script(
            'return [document.getElementById("screen").getBoundingClientRect().toJSON(),'
            ' document.getElementById("stage").getBoundingClientRect().toJSON()]')
        self.assertAlmostEqual(box['width'] * 3, box['height'] * 4, delta=4, msg=(where, box))
        self.assertTrue(box['width'] >= stage['width'] - 2 or box['height'] >= stage['height'] - 2, (where, box, stage))
        self.assertGreaterEqual(box['left'], stage['left'] - 0.5, where)
        self.assertLessEqual(box['right'], stage['right'] + 0.5, where)
        self.assertGreaterEqual(box['top'], stage['top'] - 0.5, where)
        self.assertLessEqual(box['bottom'], stage['bottom'] + 0.5, where)

    def test_the_screen_keeps_4_to_3_inside_any_window_and_in_fullscreen(self):
        Page('', self.driver)
        for width, height in ((1200, 500), (500, 900), (1024, 800)):
            self.driver.set_window_size(width, height)
            time.sleep(0.2)
            self.assert_screen_fills_stage_at_4_to_3((width, height))
        style = self.driver.execute_script('return getComputedStyle(document.getElementById("screen")).imageRendering')
        self.assertEqual(style, 'pixelated')
        self.driver.find_element(By.ID, 'fullscreen').click()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and not self.driver.execute_script(
                'return document.fullscreenElement && document.fullscreenElement.id === "stage"'):
            time.sleep(0.05)
        self.assertTrue(self.driver.execute_script('return document.fullscreenElement !== null'))
        time.sleep(0.2)
        self.assert_screen_fills_stage_at_4_to_3('fullscreen')
        self.driver.execute_script('document.exitFullscreen()')


    def visible_text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def test_the_first_screen_says_the_version_without_build_words_and_links_the_licences(self):
        Page('', self.driver)
        text = self.visible_text('cover') + '\n' + self.visible_text('bar')
        self.assertIn('Version ' + project_version(), text)
        for word in ('make', 'build', 'cmake', 'compiled', 'source package', 'emcc'):
            self.assertNotRegex(text.lower(), r'\b' + word + r'\b', word)
        for where in ('about', 'notice'):
            links = self.driver.find_elements(By.CSS_SELECTOR, '#%s a[href="licences.html"]' % where)
            self.assertEqual(len(links), 1, where)
            self.assertTrue(links[0].is_displayed(), where)

    def test_the_text_stands_clear_of_the_listing_which_stays_readable(self):
        for width, height in ((1024, 800), (1200, 500), (500, 900)):
            self.driver.set_window_size(width, height)
            page = Page('', self.driver)
            shot = page.pixels()
            rgba = base64.b64decode(shot['rgba'])
            lit = [i // 4 for i in range(0, len(rgba), 4) if rgba[i] | rgba[i + 1] | rgba[i + 2]]
            self.assertTrue(lit, (width, height))
            xs = [i % shot['width'] for i in lit]
            ys = [i // shot['width'] for i in lit]
            canvas = self.driver.execute_script(
                'return document.getElementById("screen").getBoundingClientRect().toJSON()')
            sx, sy = canvas['width'] / shot['width'], canvas['height'] / shot['height']
            listing = (canvas['left'] + min(xs) * sx, canvas['top'] + min(ys) * sy,
                       canvas['left'] + (max(xs) + 1) * sx, canvas['top'] + (max(ys) + 1) * sy)
            boxes = self.driver.execute_script(
                'return Array.from(document.querySelectorAll("#cover > *"))'
                '.filter(e => e.offsetParent !== null).map(e => [e.id || e.tagName, e.getBoundingClientRect().toJSON()])')
            self.assertTrue(boxes)
            for name, box in boxes:
                apart = (box['right'] <= listing[0] or box['left'] >= listing[2] or
                         box['bottom'] <= listing[1] or box['top'] >= listing[3])
                self.assertTrue(apart, ((width, height), name, box, listing))
            # Behind the dimming the listing's brightest pixels are still plainly lit.
            path = os.path.join(work.name, 'first-%dx%d.png' % (width, height))
            self.driver.save_screenshot(path)
            sw, _, rgb = decode_png(path)
            scale = sw / self.driver.execute_script('return window.innerWidth')
            brightest = max(max(rgb[(y * sw + x) * 3:(y * sw + x) * 3 + 3])
                            for y in range(int(listing[1] * scale), int(listing[3] * scale), 2)
                            for x in range(int(listing[0] * scale), int(listing[2] * scale), 2))
            self.assertGreaterEqual(brightest, 80, (width, height))
        self.driver.set_window_size(1024, 800)

    def test_the_licences_page_carries_the_full_texts_and_every_link_resolves(self):
        Page('', self.driver)
        self.driver.find_element(By.CSS_SELECTOR, '#about a').click()
        self.assertTrue(self.driver.current_url.endswith('/licences.html'), self.driver.current_url)
        texts = {e.get_attribute('id'): self.driver.find_element(By.CSS_SELECTOR, '#%s + pre' % e.get_attribute('id'))
                 .get_attribute('textContent') for e in self.driver.find_elements(By.CSS_SELECTOR, 'h2[id]')}
        with open(os.path.join(SOURCE, 'LICENSE')) as f:
            self.assertEqual(texts['mit'], f.read())
        with open(os.path.join(SOURCE, 'data', 'fonts', 'GPL-2')) as f:
            self.assertEqual(texts['gpl'], f.read())
        self.assertIn('GNU LESSER GENERAL PUBLIC LICENSE', texts['lgpl'])
        self.assertIn('Version 2.1, February 1999', texts['lgpl'])
        self.assertIn('END OF TERMS AND CONDITIONS', texts['lgpl'])
        self.assertIn('Files: *', texts['libxmp'])
        self.assertIn('License: LGPL-2.1+', texts['libxmp'])
        links = [a.get_attribute('href') for a in self.driver.find_elements(By.CSS_SELECTOR, 'a[href]')]
        for link in links:
            path = link[len(base_url):].split('#')[0]
            self.assertTrue(link.startswith(base_url), link)
            self.assertTrue(fetch(path), link)

        # The project's source as the page was built from it, and libxmp's exact source package:
        # the Debian version 4.5.0-2, each file as the .dsc's checksums say.
        version = project_version()
        self.assertIn(base_url + 'source/velk-intro-%s.tar.gz' % version, links)
        archive = os.path.join(work.name, 'source.tar.gz')
        with open(archive, 'wb') as f:
            f.write(fetch('source/velk-intro-%s.tar.gz' % version))
        with tarfile.open(archive) as tar:
            self.assertTrue('velk-intro-%s/CMakeLists.txt' % version in tar.getnames())
            page = tar.extractfile('velk-intro-%s/src/host/web/page/index.html' % version).read()
        with open(os.path.join(SOURCE, 'src', 'host', 'web', 'page', 'index.html'), 'rb') as f:
            self.assertEqual(page, f.read())
        dsc = fetch('source/libxmp/libxmp_4.5.0-2.dsc').decode()
        self.assertIn('Version: 4.5.0-2', dsc)
        sums = re.findall(r'^ ([0-9a-f]{64}) \d+ (\S+)$', dsc.split('Checksums-Sha256:')[1], re.M)
        self.assertEqual(len(sums), 2)
        for digest, name in sums:
            self.assertIn(base_url + 'source/libxmp/' + name, links)
            self.assertEqual(hashlib.sha256(fetch('source/libxmp/' + name)).hexdigest(), digest, name)


SIZES = ((320, 568), (360, 640), (1280, 720), (1920, 1080))
CONTROLS = ('play', 'timeline', 'mute', 'volume', 'copy-link', 'fullscreen', 'integer', 'reduce-flashing',
            'help-button')
FOLDED = ('copy-link', 'integer', 'reduce-flashing', 'help-button')  # under More in a narrow or short window
# What has the focus: its box, its ring, whether it is the element seen at its centre, the bar's state.
FOCUSED = """
const e = document.activeElement, r = e.getBoundingClientRect(), style = getComputedStyle(e);
const seen = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
return {id: e.id || e.tagName + ' ' + e.textContent, box: r.toJSON(), ring: [style.outlineStyle, style.outlineWidth, style.outlineColor],
        seen: seen !== null && (seen === e || e.contains(seen)),
        away: document.getElementById('controls').classList.contains('away')};
"""


def apart(a, b):
    return a['right'] <= b['left'] or a['left'] >= b['right'] or a['bottom'] <= b['top'] or a['top'] >= b['bottom']


class Layout(OwnBrowser):
    """The page from a phone held upright to a large screen, by keyboard: every control inside the
    window and reached by Tab with a plain focus ring, the first screen's text clear of the bar."""

    def tearDown(self):
        self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
        self.driver.get('about:blank')

    def open_at(self, width, height, query=''):
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': width < 600})
        page = Page(query, self.driver)
        self.assertEqual(self.driver.execute_script('return [innerWidth, innerHeight]'), [width, height])
        return page

    def rect(self, css):
        return self.driver.execute_script('return document.querySelector(arguments[0]).getBoundingClientRect().toJSON()',
                                          css)

    def assert_inside(self, box, size, what):
        self.assertTrue(box['width'] > 0 and box['height'] > 0, (size, what, box))
        self.assertTrue(box['left'] >= 0 and box['top'] >= 0 and box['right'] <= size[0] and box['bottom'] <= size[1],
                        (size, what, box))

    def tab_through(self, size):
        """Tab until the focus comes round: what each press reached, by id."""
        reached = {}
        for _ in range(40):
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            focused = self.driver.execute_script(FOCUSED)
            if focused['id'] in reached:
                break
            reached[focused['id']] = focused
        return reached

    def test_every_control_is_inside_the_window_reached_by_tab_and_its_focus_plain_to_see(self):
        for size in SIZES:
            self.open_at(*size)
            play = self.driver.find_element(By.ID, 'play')
            self.assertEqual((play.text, play.get_attribute('aria-pressed')), ('Play', None))
            bar = self.rect('#controls')
            self.assert_inside(bar, size, 'the bar')
            texts = self.driver.execute_script(
                'return Array.from(document.querySelectorAll("#cover > *")).filter(e => e.offsetParent !== null)'
                '.map(e => [e.id || e.tagName, e.getBoundingClientRect().toJSON()])')
            for name, box in texts:
                self.assert_inside(box, size, name)
                self.assertTrue(apart(box, bar), (size, name, box, bar))
            reached = self.tab_through(size)
            folded = self.driver.find_element(By.ID, 'more').is_displayed()
            self.assertEqual(folded, size[0] <= 720, size)
            if folded:
                for name in FOLDED:
                    self.assertNotIn(name, reached, size)
                self.assertEqual(self.driver.find_element(By.ID, 'more').get_attribute('aria-expanded'), 'false')
                self.driver.execute_script('document.getElementById("more").focus()')
                ActionChains(self.driver).send_keys(Keys.ENTER).perform()
                self.assertEqual(self.driver.find_element(By.ID, 'more').get_attribute('aria-expanded'), 'true')
                reached.update({name: f for name, f in self.tab_through(size).items() if name in FOLDED})
                ActionChains(self.driver).send_keys(Keys.ESCAPE).perform()
                self.assertFalse(self.driver.find_element(By.ID, 'copy-link').is_displayed(), size)
                self.assertEqual(self.driver.execute_script('return window.intro.state().phase'), 'ready')
            self.assertIn('start', reached, size)
            start_ring = reached['start']['ring']
            self.assertEqual(start_ring[:2], ['solid', '3px'], size)
            for name in CONTROLS + ('start-reduced',):
                self.assertIn(name, reached, size)
                focused = reached[name]
                self.assert_inside(focused['box'], size, name)
                self.assertEqual(focused['ring'], start_ring, (size, name))
                self.assertTrue(focused['seen'], (size, name, 'covered'))
                self.assertFalse(focused['away'], (size, name))
            # The help opens inside the window, above the bar, its Close button reached by Tab.
            if folded:
                self.driver.find_element(By.ID, 'more').click()
            self.driver.find_element(By.ID, 'help-button').click()
            if folded:
                self.assertFalse(self.driver.find_element(By.ID, 'copy-link').is_displayed(), ('More stayed open', size))
            self.assert_inside(self.rect('#help'), size, 'the help')
            self.assertTrue(apart(self.rect('#help'), bar), size)
            ActionChains(self.driver).send_keys(Keys.TAB).perform()
            self.assertIn('help-close', self.tab_through(size))

    def test_the_bar_stays_while_it_has_the_focus_or_the_pointer(self):
        page = self.open_at(360, 640)
        self.driver.find_element(By.ID, 'start').click()
        page.wait_for(lambda s: s['phase'] == 'running' and s['machineNs'] > 0.5e9, 'the show')
        away = lambda: self.driver.execute_script('return document.getElementById("controls").classList.contains("away")')

        def goes_away():
            deadline = time.monotonic() + 10
            while not away() and time.monotonic() < deadline:
                time.sleep(0.1)
            return away()
        self.assertTrue(goes_away(), 'the bar stayed while watching')
        # Tab brings it back, and it stays while a control of it has the focus.
        self.driver.execute_script('document.activeElement.blur()')
        ActionChains(self.driver).send_keys(Keys.TAB).perform()
        self.assertIn(self.driver.execute_script('return document.activeElement.closest("#controls") !== null'),
                      (True,))
        time.sleep(3.5)
        self.assertFalse(away(), 'the bar went away from the focus')
        self.driver.execute_script('document.activeElement.blur()')
        self.assertTrue(goes_away())
        # Under the pointer it stays too.
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.ID, 'time')).perform()
        time.sleep(3.5)
        self.assertFalse(away(), 'the bar went away from under the pointer')

    def test_integer_scaling_takes_the_largest_whole_number_of_rows_that_fits(self):
        # As in the window: k rows a screen row fit when the 4:3 width, rounded down, fits; in a
        # stage of 1066 x 800 the text screen's 400 rows take 2 each and mode 13h's 200 take 4.
        page = self.open_at(1920, 1080, '?at=flame-title')
        driver = self.driver
        if self.control_pressed('#integer') != 'true':
            driver.execute_script('document.getElementById("integer").click()')
        self.assertEqual(self.control_pressed('#integer'), 'true')

        def picture_in(width, height):
            return driver.execute_script("""
                const stage = document.getElementById('stage');
                stage.style.flex = 'none';
                stage.style.width = arguments[0] + 'px';
                stage.style.height = arguments[1] + 'px';
                window.dispatchEvent(new Event('resize'));
                const screen = document.getElementById('screen');
                return [parseFloat(screen.style.width), parseFloat(screen.style.height)];""", width, height)

        cases = {400: (((1066, 800), [1066, 800]), ((1065, 800), [533, 400]), ((1066, 799), [533, 400]),
                       ((1600, 1000), [1066, 800])),
                 200: (((1066, 800), [1066, 800]), ((1065, 800), [800, 600]), ((1000, 700), [800, 600]),
                       ((1600, 1000), [1333, 1000]))}
        for rows in (400, 200):
            if rows == 200:
                driver.find_element(By.ID, 'start').click()
                page.wait_for(lambda s: s['phase'] == 'running' and not s['seeking'], 'the flame title')
                self.assertEqual(driver.execute_script('return document.getElementById("screen").height'), 200)
            for stage, picture in cases[rows]:
                self.assertEqual(picture_in(*stage), picture, (rows, stage))

    def control_pressed(self, css):
        return self.driver.execute_script('return document.querySelector(arguments[0]).getAttribute("aria-pressed")',
                                          css)


class Faults(OwnBrowser):
    """What the page says when its scripts, its sound or the values in its address are not what it needs."""

    def problem_lines(self):
        shown = self.driver.find_element(By.ID, 'problem')
        return shown.text.splitlines() if shown.is_displayed() else []

    def test_a_missing_script_is_named_in_one_line_and_scripts_off_have_their_own_text(self):
        for prefix, name in (('no-page-js/', 'page.js'), ('no-intro-js/', 'intro.js')):
            self.driver.get(base_url + prefix)
            deadline = time.monotonic() + WAIT_S
            while time.monotonic() < deadline and not self.problem_lines():
                time.sleep(0.05)
            lines = self.problem_lines()
            self.assertEqual(len(lines), 1, (prefix, lines))
            self.assertIn(name + ' could not be loaded', lines[0])
            self.assertEqual(self.driver.find_element(By.ID, 'status').text, 'The show could not load.')
        self.driver.execute_cdp_cmd('Emulation.setScriptExecutionDisabled', {'value': True})
        try:
            self.driver.get(base_url)
            self.assertFalse(self.driver.find_element(By.ID, 'status').is_displayed())
            self.assertFalse(self.driver.find_element(By.ID, 'start').is_displayed())
            text = self.driver.find_element(By.ID, 'cover').text
            self.assertIn('allow JavaScript', text)
        finally:
            self.driver.execute_cdp_cmd('Emulation.setScriptExecutionDisabled', {'value': False})
            self.driver.get('about:blank')

    def test_the_record_hook_takes_only_sane_values(self):
        for value in ('1e9', '-1', '99999', 'NaN', '0x10', ''):
            page = Page('?record=' + value, self.driver)
            lines = self.problem_lines()
            self.assertEqual(len(lines), 1, (value, lines))
            self.assertTrue(lines[0].startswith('?record=' + value + ': '), lines)
            self.assertNotIn('Error', lines[0])
            self.assertEqual(self.driver.execute_script('return window.intro.samples()'), '')
        page = Page('?record=0.5', self.driver)
        self.assertEqual(self.problem_lines(), [])
        # Any arguments: the part of the recording they name, or nothing; never an exception.
        frames = int(0.5 * RATE + 0.999999)
        for args, expected in (([-5, 10], 10), ([10**12], 0), ([0, 10**12], frames), (['x', 'y'], frames),
                               ([frames - 3, 10], 3)):
            got = self.driver.execute_script('return window.intro.samples(...arguments)', *args)
            self.assertEqual(len(base64.b64decode(got)), 4 * expected, args)
        self.driver.get('about:blank')

    def test_echoed_values_are_cut_to_60_characters_with_control_characters_escaped(self):
        for query, shown in (('?at=' + 'x' * 5000, '?at=' + 'x' * 60 + '\u2026: '),
                             ('?at=%00', '?at=\\x00: '),
                             ('?at=1%00', '?at=1\\x00: '),
                             ('?at=%1b[31m5', '?at=\\x1b[31m5: ')):
            page = Page(query, self.driver)
            lines = self.problem_lines()
            self.assertEqual(len(lines), 1, (query, lines))
            self.assertTrue(lines[0].startswith(shown), (query[:80], lines[0][:100]))
            self.assertNotIn('x' * 61, lines[0])
            self.assertNotRegex(self.driver.find_element(By.ID, 'cover').text, '[\x00-\x09\x0b-\x1f]', query)
            self.assertNotIn('(from', self.driver.find_element(By.ID, 'status').text, query)
        self.driver.get('about:blank')

    def test_the_kept_volume_comes_back_a_damaged_one_is_let_go_and_no_site_data_is_no_hindrance(self):
        def volume_shown():
            return (page.state()['volume'], page.state()['muted'],
                    self.driver.find_element(By.ID, 'volume').get_attribute('value'))
        page = Page('', self.driver)
        self.driver.execute_script('localStorage.clear()')
        page = Page('', self.driver)
        self.driver.find_element(By.ID, 'start').click()
        page.wait_for(lambda s: s['phase'] == 'running', 'the show')
        ActionChains(self.driver).send_keys(Keys.ARROW_DOWN).send_keys('m').perform()
        page.wait_for(lambda s: s['muted'] and s['volume'] < 100, 'the mute and the volume down')
        kept = page.state()['volume']
        page = Page('', self.driver)
        self.assertEqual(volume_shown(), (kept, True, str(kept)), 'kept for the next visit')
        # Values the page does not write (another page of the site may use the names): the defaults.
        for volume, muted in (('abc', 'yes'), (' ', '2'), ('-3', 'true'), ('50.5', ''), ('1e400', '01'), ('101', 'x')):
            self.driver.execute_script('localStorage.setItem("intro-volume", arguments[0]);'
                                       'localStorage.setItem("intro-muted", arguments[1])', volume, muted)
            page = Page('', self.driver)
            self.assertEqual(volume_shown(), (100, False, '100'), (volume, muted))
        self.driver.execute_script('localStorage.clear()')
        self.driver.get('about:blank')
        # A browser that keeps no site data (its storage throws): the show plays, on the defaults.
        driver = open_browser({'profile.default_content_setting_values.cookies': 2})
        try:
            page = Page('', driver)
            driver.find_element(By.ID, 'start').click()
            page.wait_for(lambda s: s['phase'] == 'running' and s['framesShown'] >= 2, 'the show without site data')
            self.assertEqual((page.state()['volume'], page.state()['muted']), (100, False))
            ActionChains(driver).send_keys('m').perform()
            page.wait_for(lambda s: s['muted'] and s['phase'] == 'running', 'the mute without site data')
        finally:
            driver.quit()

    def test_without_sound_the_page_says_so_in_one_line(self):
        # Web Audio that the browser keeps suspended, and no Web Audio at all.
        blocked = ('const Real = window.AudioContext; window.AudioContext = class extends Real {'
                   ' constructor(o) { super(o); super.suspend(); } resume() { return new Promise(() => {}); } };')
        absent = 'delete window.AudioContext; delete window.webkitAudioContext;'
        # Heard or not, the show has its sound card: the timeline is the card's, to the same end.
        end = show_end()
        for script, words in ((blocked, 'did not let the page play it'), (absent, 'no Web Audio')):
            added = self.driver.execute_cdp_cmd('Page.addScriptToEvaluateOnNewDocument', {'source': script})
            try:
                page = Page('?at=%d' % (end // 10**9 - 1), self.driver)
                self.driver.find_element(By.ID, 'start').click()
                s = page.wait_for(lambda s: s['phase'] == 'running' and s['framesShown'] >= 2, 'the show')
                self.assertFalse(s['sound'])
                shown = self.driver.find_element(By.ID, 'message')
                self.assertTrue(shown.is_displayed())
                self.assertEqual(len(shown.text.splitlines()), 1, shown.text)
                self.assertIn(words, shown.text)
                self.assertIn('plays silently', shown.text)
                s = page.wait_for(lambda s: s['phase'] == 'ended', 'the end of the show')
                self.assertEqual(int(s['endNs']), end)
            finally:
                self.driver.execute_cdp_cmd('Page.removeScriptToEvaluateOnNewDocument',
                                            {'identifier': added['identifier']})
                self.driver.get('about:blank')


if __name__ == '__main__':
    # Arguments after the two folders name the tests to run (FirstScreen, FirstScreen.test_...).
    result = unittest.main(argv=[sys.argv[0], '-v'] + sys.argv[3:], exit=False).result
    failed = len(result.failures) + len(result.errors)
    print('web: %d passed, %d failed' % (result.testsRun - failed, failed))
    sys.exit(0 if result.wasSuccessful() else 1)
