#!/usr/bin/python3
"""How long a seek takes on the page, with and without reduced flashing, in headless Chromium.

Usage: scripts/bench_web_seek.py [WEB_BUILD_DIR] [RUNS]

Each case runs RUNS times (5 by default) each way, the two ways in turn, and prints the median and
the range of the time from the input to the seek's frame on the canvas (the run has replayed, is
not seeking and shows the grid instant it went to), and the longest task the page ran meanwhile
(Chromium's long tasks, 50 ms and more; "-" when there was none). A ?at= case is timed from the
click on the play button of a page opened with ?at=WHEN; the others open the page at a time, let
it play a second, then seek by a key or a click on the timeline.
"""
import functools
import http.server
import os
import statistics
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

web = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'build-web')
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
site = os.path.join(web, 'site')

# (name, ?at=, then: None, a key, or the timeline at that second)
CASES = [
    ('?at=text-scroller', 'text-scroller', None),
    ('?at=low-res-fire', 'low-res-fire', None),
    ('timeline to 1:35 (the fire)', '60', 95.0),
    ('timeline to 2:15 (the scroller)', 'particle-burst', 135.0),
    ('Page Down in the tiles', '80', Keys.PAGE_DOWN),
    ('Left in the scroller', '2:19', Keys.LEFT),
]

# Installed before the input: the input's time (from its event), the runs made so far, and the
# long tasks after it; then polled until the seek's frame is on the canvas.
WATCH = '''
const seek = arguments[0];
const b = window.seekBench = { t0: -1, t1: -1, runs: window.intro.state().runsMade, longest: 0 };
const first = (e) => { if (b.t0 < 0) b.t0 = e.timeStamp; };
for (const type of ['pointerdown', 'keydown', 'click']) document.addEventListener(type, first, true);
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) if (b.t0 >= 0 && e.startTime + e.duration > b.t0 && (b.t1 < 0 || e.startTime < b.t1))
    b.longest = Math.max(b.longest, e.duration);
}).observe({ type: 'longtask' });
const poll = () => {
  const s = window.intro.state();
  // A start plays the run made while the first screen waited; a seek makes a run of its own.
  if (b.t0 >= 0 && s.phase === 'running' && !s.seeking && s.seekDoneNs >= 0 && s.timing.firstFrame >= 0 &&
      (seek ? s.runsMade > b.runs && s.shownNs === s.seekTargetNs : s.timing.firstFrame >= b.t0)) {
    b.t1 = seek ? performance.now() : s.timing.firstFrame;
    return;
  }
  setTimeout(poll, 1);
};
poll();
'''


def wait(driver, script, what, limit=60):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if driver.execute_script(script):
            return
        time.sleep(0.01)
    sys.exit('bench_web_seek: timed out waiting for ' + what)


def one_run(driver, url, at, then, reduced):
    driver.get(url + '?at=' + at)
    wait(driver, 'return window.intro && window.intro.state().phase === "ready"', 'the first screen')
    start = driver.find_element(By.ID, 'start-reduced' if reduced else 'start')
    if then is not None:
        start.click()
        wait(driver, 'const s = window.intro.state(); return s.phase === "running" && !s.seeking && s.framesShown > 70',
             'the show to play')
        driver.execute_script('document.activeElement.blur()')
    driver.execute_script(WATCH, then is not None)
    if then is None:
        start.click()
    elif isinstance(then, float):
        timeline = driver.find_element(By.ID, 'timeline')
        ActionChains(driver).move_to_element(timeline).perform()
        box = driver.execute_script('const r = arguments[0].getBoundingClientRect(); return [r.width, '
                                    'window.intro.state().lengthNs];', timeline)
        x = int(box[0] * then * 1e9 / box[1] - box[0] / 2)
        ActionChains(driver).move_to_element_with_offset(timeline, x, 0).click().perform()
    else:
        ActionChains(driver).send_keys(then).perform()
    wait(driver, 'return window.seekBench.t1 >= 0', 'the seek to land')
    time.sleep(0.3)  # long tasks are reported a little later
    b = driver.execute_script('return window.seekBench')
    return b['t1'] - b['t0'], b['longest']


def main():
    handler = functools.partial(type('Quiet', (http.server.SimpleHTTPRequestHandler,),
                                     {'log_message': lambda *a: None}), directory=site)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = 'http://127.0.0.1:%d/' % server.server_address[1]
    options = Options()
    for arg in ('--headless=new', '--no-sandbox', '--disable-gpu', '--window-size=1024,800', '--mute-audio',
                '--autoplay-policy=no-user-gesture-required'):
        options.add_argument(arg)
    options.binary_location = '/usr/bin/chromium'
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    try:
        for name, at, then in CASES:
            took = {False: [], True: []}
            longest = {False: 0, True: 0}
            for _ in range(runs):
                for reduced in (False, True):
                    ms, long_ms = one_run(driver, url, at, then, reduced)
                    took[reduced].append(ms)
                    longest[reduced] = max(longest[reduced], long_ms)
            text = []
            for reduced in (False, True):
                t = took[reduced]
                text.append('%s median %4.0f ms (%4.0f-%4.0f), longest task %s' % (
                    'reduced flashing' if reduced else 'default', statistics.median(t), min(t), max(t),
                    '%.0f ms' % longest[reduced] if longest[reduced] else '-'))
            print('%-32s %s: %+4.0f ms' % (name, ', '.join(text),
                                           statistics.median(took[True]) - statistics.median(took[False])))
        with open('/proc/loadavg') as f:
            print('bench_web_seek: %d runs each way; load average %s' % (runs, ' '.join(f.read().split()[:3])))
    finally:
        driver.quit()
        server.shutdown()


main()
