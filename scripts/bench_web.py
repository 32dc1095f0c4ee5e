#!/usr/bin/python3
"""Measures the page in headless Chromium: the site's size, the time to the first screen and from
the click to the start-up console, and the CPU the browser uses while the show plays.

Usage: scripts/bench_web.py [WEB_BUILD_DIR] [SECONDS] [QUERY]

CPU: user + system time of every Chromium process (the browser, the renderer that runs the
page, the GPU and audio processes), read from /proc before and after SECONDS of play, per
second of wall time; the renderer's share is given apart. Headless Chromium draws without a GPU,
so these figures include compositing in software.
"""
import functools
import gzip
import http.server
import os
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

web = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build-web')
seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 20.0
query = sys.argv[3] if len(sys.argv) > 3 else ''
site = os.path.join(web, 'site')
ticks = os.sysconf('SC_CLK_TCK')


def site_size():
    """The site's bytes as served to play the show: the source archives under source/ are not counted."""
    raw = packed = 0
    for root, dirs, files in os.walk(site):
        if root == site and 'source' in dirs:
            dirs.remove('source')
        for name in files:
            with open(os.path.join(root, name), 'rb') as f:
                data = f.read()
            raw += len(data)
            packed += len(gzip.compress(data, 9))
    return raw, packed


def descendants(pid):
    parents = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open('/proc/%s/stat' % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(')', 1)[1].split()[1])
            except OSError:
                pass
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(c for c, parent in parents.items() if parent == p)
    return found


def cpu_seconds(pid):
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / ticks
    except OSError:
        return 0.0


def cmdline(pid):
    try:
        with open('/proc/%d/cmdline' % pid, 'rb') as f:
            return f.read().replace(b'\0', b' ').decode(errors='replace')
    except OSError:
        return ''


raw, packed = site_size()
print('site: %d bytes, %d gzip -9 compressed' % (raw, packed))

handler = functools.partial(type('Quiet', (http.server.SimpleHTTPRequestHandler,),
                                 {'log_message': lambda *a: None}), directory=site)
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = 'http://127.0.0.1:%d/%s' % (server.server_address[1], query)

options = Options()
for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--window-size=1024,800'):
    options.add_argument(arg)
service = Service('/usr/bin/chromedriver')
driver = webdriver.Chrome(service=service, options=options)
try:
    driver.get(url)
    while not driver.execute_script('return window.intro && window.intro.state().phase === "ready"'):
        time.sleep(0.01)
    nav = driver.execute_script(
        'const n = performance.getEntriesByType("navigation")[0];'
        'const p = performance.getEntriesByName("first-contentful-paint")[0];'
        'return {fcp: p ? p.startTime : -1, load: n.loadEventEnd, ready: window.intro.state().timing.ready};')
    print('first screen: first contentful paint %.0f ms, load event %.0f ms, ready to start %.0f ms after navigation'
          % (nav['fcp'], nav['load'], nav['ready']))
    driver.find_element(By.ID, 'cover').click()
    while driver.execute_script('return window.intro.state().timing.firstFrame') < 0:
        time.sleep(0.01)
    t = driver.execute_script('return window.intro.state().timing')
    print('start-up console: first frame on the canvas %.0f ms after the click' % (t['firstFrame'] - t['start']))
    time.sleep(2)
    browser = service.process.pid
    procs = descendants(browser)
    before = {p: cpu_seconds(p) for p in procs}
    wall0 = time.monotonic()
    time.sleep(seconds)
    wall = time.monotonic() - wall0
    used = {p: cpu_seconds(p) - before[p] for p in procs}
    renderer = sum(v for p, v in used.items() if '--type=renderer' in cmdline(p))
    total = sum(used.values())
    s = driver.execute_script('return window.intro.state()')
    print('CPU while playing (%.0f s, to machine time %.1f s): all Chromium processes %.1f%% of one core, '
          'the page\'s renderer %.1f%%' % (wall, s['machineNs'] / 1e9, 100 * total / wall, 100 * renderer / wall))
finally:
    driver.quit()
    server.shutdown()
