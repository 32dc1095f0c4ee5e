// The page around the show: loading, the first screen, keys, sound on the audio clock, the
// canvas, the player's controls (pause, seek, volume, fullscreen, integer scaling, help) and
// play again. The show and its player run in intro.wasm (web_host.cpp): the first module
// instance surveys the show and holds the player (what a key does, where a seek lands, the
// clock's text, the scene names), and each run has an instance of its own. The page does what
// only a page can: the DOM, the sound's output, the clock, the instances.
'use strict';

(() => {
  // Without the module's script (index.html has said so in one line) there is nothing to run.
  if (typeof createIntro !== 'function') {
    if (!window.introScriptsMissing.includes('intro.js')) introScriptMissing('intro.js');
    return;
  }
  const kLeadSeconds = 0.15;           // the show runs this far ahead of what is played

  // The module's fields and codes (web_host.cpp): the player's and a run's state, read as
  // doubles from its memory; what a key or a control leaves to the page; the page's controls;
  // its texts.
  const P = { position: 0, length: 1, paused: 2, ended: 3, volume: 4, muted: 5, reduced: 6, help: 7, seekNow: 8,
    seeking: 9, scene: 10, sceneStarts: 11, count: 21 };
  const R = { width: 0, height: 1, pixels: 2, time: 3, shown: 4, machine: 5, samples: 6, origin: 7, seeking: 8,
    ended: 9, end: 10, keyCount: 11, keys: 12, reduced: 13, mixRate: 14, count: 15 };
  const E = { none: 0, toShow: 1, fullScreen: 2, leaveFullScreen: 3, browser: 7 };
  const C = { pause: 0, seekTo: 1, scene: 2, volume: 3, mute: 4, reduced: 5, help: 6, click: 7, doubleClick: 8,
    again: 9 };
  const T = { position: 0, scene: 1, reason: 2, dataFile: 3, clock: 4, slider: 5, hover: 6 };

  const params = new URLSearchParams(location.search);
  const recordParam = params.get('record');  // tests: keep the first seconds of sound

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const cover = document.getElementById('cover');
  const status = document.getElementById('status');
  const problem = document.getElementById('problem');
  const again = document.getElementById('again');
  const muteButton = document.getElementById('mute');
  const controls = document.getElementById('controls');
  const playButton = document.getElementById('play');
  const timeline = document.getElementById('timeline');
  const progress = document.getElementById('progress');
  const timeText = document.getElementById('time');
  const volumeSlider = document.getElementById('volume');
  const integerButton = document.getElementById('integer');
  const helpButton = document.getElementById('help-button');
  const help = document.getElementById('help');
  const startButton = document.getElementById('start');
  const reducedButton = document.getElementById('start-reduced');
  const reduceSwitch = document.getElementById('reduce-flashing');
  const paint = canvas.getContext('2d', { alpha: false, desynchronized: true });

  let ctrl = null;        // the first instance: the survey and the player
  let mod = null;         // the instance of the run playing (or about to)
  let preparing = false;  // a run's instance is being made
  let runsMade = 0;       // the runs' instances made, for tests of a burst of seeks
  let preparedAtOnce = 0, mostPreparedAtOnce = 0;
  let state = 'loading';  // loading, ready, starting, running, ending, ended, failed (setState)
  let startWanted = false;
  let audio = null;       // the AudioContext, once a gesture allowed one
  let gain = null;
  let audioClock = false; // whether the show is paced by the audio clock
  // What the page keeps for the next visit. A browser that keeps no site data refuses the
  // storage with an exception: then nothing is kept, and the defaults hold. A stored value that
  // is not one the page writes (another page of the site may use the name) counts as none.
  function recalled(name, valid) {
    try {
      const value = localStorage.getItem(name);
      return value !== null && valid.test(value) ? value : null;
    } catch (err) {
      return null;
    }
  }
  function keep(name, value) {
    try {
      localStorage.setItem(name, value);
    } catch (err) {
      // not kept: the next visit starts from the defaults
    }
  }
  let muted = recalled('intro-muted', /^[01]$/) === '1';
  let consoleText = '';
  let consoleLine = '';
  let scheduled = 0;      // sample frames handed to the audio output
  let lateBuffers = 0;
  let rate = 0;           // the show's mix rate, from the module
  let recorded = null;
  let seekDoneAt = -1;
  let lastClock = 0;
  let paused = false;
  let pausedHeard = 0;    // the heard clock while paused
  let pausedMachine = 0;  // the machine time shown while paused
  let pausedAt = 0;       // performance.now() at the pause, without sound
  let pausedTotal = 0;    // ms of pauses, without sound
  // From the first instance's survey: the runs always find a sound card, heard or not.
  const survey = { length: 0, starts: [], names: [] };
  let runs = 0;           // counts the runs begun, so that a superseded one is left alone
  const nodes = new Set();  // sound scheduled and not yet played out
  let volume = Number(recalled('intro-volume', /^(100|[1-9]?[0-9])$/) || 100);
  let integerScale = recalled('intro-integer-scale', /^[01]$/) === '1';
  // Reduced flashing: asked for by ?reduce-flashing=1, or offered first when the browser asks
  // for reduced motion; the start button that has (or last had) the focus is the one a click
  // elsewhere or a key starts.
  const prefersReducedMotion = !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches);
  let reduced = params.get('reduce-flashing') === '1';
  let choice = reduced || prefersReducedMotion ? reducedButton : startButton;
  const timing = { ready: -1, start: -1, firstFrame: -1 };  // performance.now() readings, for measurements

  // The play button says what it does: before the show it starts it, while it plays it pauses,
  // at the end it plays again. Its name is its state (no pressed state beside it).
  function setState(value) {
    state = value;
    updatePlayButton();
  }
  function updatePlayButton() {
    const playing = (state === 'starting' || state === 'running' || state === 'ending') && !paused;
    playButton.textContent = state === 'ended' ? 'Play again' : playing ? 'Pause' : 'Play';
    playButton.disabled = state === 'failed';
  }

  // Each problem the page meets is one line under the start buttons.
  const problems = [];
  function showProblem(text) {
    problems.push(text);
    problem.textContent = problems.join('\n');
    problem.hidden = false;
  }

  // A value from the address as the page repeats it: at most 60 characters, control characters
  // as escapes (\x00), so that what a link holds cannot stretch or break the line it is shown in.
  const kEchoLength = 60;
  function echo(value) {
    const chars = Array.from(value);
    const cut = chars.length > kEchoLength;
    return chars.slice(0, kEchoLength).map((c) => {
      const code = c.codePointAt(0);
      return code < 0x20 || (code >= 0x7f && code < 0xa0) ? '\\x' + code.toString(16).padStart(2, '0') : c;
    }).join('') + (cut ? '\u2026' : '');
  }

  // A line over the show for a few seconds, or until the next one (`seconds` 0: until then).
  const message = document.getElementById('message');
  let messageTimer = 0;
  function showMessage(text, seconds = 4, selectable = false) {
    clearTimeout(messageTimer);
    message.textContent = text;
    message.hidden = false;
    message.classList.remove('fading');
    message.classList.toggle('selectable', selectable);
    if (seconds > 0) {
      messageTimer = setTimeout(() => {
        message.classList.add('fading');
        messageTimer = setTimeout(() => { message.hidden = true; }, 500);
      }, seconds * 1000);
    }
  }

  // The screen: the largest 4:3 area of the stage, in whole device pixels so that it stays crisp;
  // with integer scaling, the largest whole number k of device rows per screen row (200 rows, or
  // the text screen's 400) whose 4:3 width, rounded down as it is drawn, still fits: k rows fit
  // a width w when floor(k * rows * 4 / 3) <= w, that is k <= (3w + 2) / (4 rows), so 1066
  // device pixels take 4 rows a row of 200. Centred; in a window taller than wide (a phone held
  // upright) at the top, as a video on a phone, so that the first screen's text and the control
  // bar have the room below it.
  const upright = window.matchMedia('(max-aspect-ratio: 1/1)');
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const box = stage.getBoundingClientRect();
    const w = Math.floor(box.width * dpr), h = Math.floor(box.height * dpr);
    let ch = Math.min(h, Math.floor(w * 3 / 4));
    const rows = canvas.height === 200 ? 200 : 400;
    const k = Math.min(Math.floor(h / rows), Math.floor((3 * w + 2) / (4 * rows)));
    if (integerScale && k >= 1) ch = k * rows;
    const cw = Math.floor(ch * 4 / 3);
    canvas.style.width = (cw / dpr) + 'px';
    canvas.style.height = (ch / dpr) + 'px';
    canvas.style.left = ((w - cw) / 2 / dpr) + 'px';
    const top = upright.matches && !document.fullscreenElement ? 0 : Math.floor((h - ch) / 2);
    canvas.style.top = (top / dpr) + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  layout();

  // The clock the show is paced by, in ns: the audio context's, or the page's without sound.
  // A pause stops it: the audio context is suspended, or the page's clock leaves the pause out.
  function clockSeconds() {
    const t = audioClock ? audio.currentTime : ((paused ? pausedAt : performance.now()) - pausedTotal) / 1000;
    lastClock = Math.max(lastClock, t);
    return lastClock;
  }

  // The audio-clock time now being heard: the output's own timestamp when it gives one.
  function heardSeconds() {
    if (paused) return pausedHeard;
    if (!audioClock) return (performance.now() - pausedTotal) / 1000;
    const ts = audio.getOutputTimestamp ? audio.getOutputTimestamp() : null;
    if (ts && ts.performanceTime > 0 && ts.contextTime > 0) {
      return ts.contextTime + (performance.now() - ts.performanceTime) / 1000;
    }
    return audio.currentTime - (audio.outputLatency || audio.baseLatency || 0);
  }

  function playSound(ptr, frames, atNs, first) {
    const samples = mod.HEAP16.subarray(ptr >> 1, (ptr >> 1) + 2 * frames);
    if (recorded && first * 2 < recorded.length) {
      recorded.set(samples.subarray(0, Math.min(samples.length, recorded.length - first * 2)), first * 2);
    }
    scheduled = first + frames;
    if (!audioClock) return;
    const buffer = audio.createBuffer(2, frames, rate);
    const left = buffer.getChannelData(0), right = buffer.getChannelData(1);
    for (let i = 0; i < frames; ++i) {
      left[i] = samples[2 * i] / 32768;
      right[i] = samples[2 * i + 1] / 32768;
    }
    const node = audio.createBufferSource();
    node.buffer = buffer;
    node.connect(gain);
    const when = atNs / 1e9;
    if (when < audio.currentTime) ++lateBuffers;
    nodes.add(node);
    node.onended = () => nodes.delete(node);
    node.start(when);
  }

  function consoleOut(text) {
    consoleText += text;
    const lines = (consoleLine + text).split('\n');
    consoleLine = lines.pop();
    for (const line of lines) console.log('intro: ' + line);
  }

  // A module's fields, copied out of its memory (which may move as it grows).
  function fields(m, ptr, count) {
    return Array.from(m.HEAPF64.subarray(ptr >> 3, (ptr >> 3) + count));
  }
  function runFields(m = mod) { return fields(m, m._web_run_state(), R.count); }
  // The player's fields; with `take`, the seek it asks a run for now, if any (kept for the
  // next look while a run is on its way, so that a burst of seeks costs that run and one more).
  function playerFields(take = false) {
    const busy = !take || preparing || (mod !== null && runFields()[R.seeking] !== 0);
    return fields(ctrl, ctrl._web_player(heardNow(), busy ? 1 : 0), P.count);
  }
  function text(what, arg = 0) { return ctrl.UTF8ToString(ctrl._web_text(what, arg)); }

  function blit(m = mod) {
    const f = runFields(m);
    const w = f[R.width], h = f[R.height];
    if (w <= 0 || h <= 0) return;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
      if (integerScale) layout();
    }
    const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, f[R.pixels], w * h * 4);
    paint.putImageData(new ImageData(pixels, w, h), 0, 0);
  }

  // The machine time the page stands at: what is heard, or where a pause holds. A run's first
  // frame (a seek's) is shown as soon as it is there and stays until the sound reaches it.
  let landing = -1;
  function heardMachineNs() {
    if (paused) return pausedMachine;
    const heard = heardSeconds() * 1e9 - runFields()[R.origin];
    if (heard < landing) return landing;
    landing = -1;
    return heard;
  }
  // The machine time of the picture heard now, for the player: as far as the run has got.
  function heardNow() {
    if (mod === null || (state !== 'running' && state !== 'ending' && state !== 'ended')) return 0;
    return Math.max(0, Math.min(heardMachineNs(), runFields()[R.machine]));
  }

  // Once a display frame from the first start on: the run's frame whose sound is heard, the
  // player's state on the page.
  function present() {
    requestAnimationFrame(present);
    if (state === 'running' || state === 'ending') {
      const heard = heardMachineNs();
      if (mod._web_present(heard)) {
        blit();
        if (timing.firstFrame < 0) timing.firstFrame = performance.now();
      }
      const f = runFields();
      if (state === 'ending' && heard >= f[R.end] && !f[R.seeking]) {
        setState('ended');
        ctrl._web_ended(performance.now());
        again.hidden = false;
        showControls();
        document.getElementById('again-button').focus();
      }
    }
    syncPlayer();
  }

  // The player's state on the page; a run started when the player asks for one.
  function syncPlayer() {
    if (ctrl === null) return;
    const f = playerFields(playing());
    if (playing() && f[P.seekNow] >= 0) newRun(f[P.seekNow], f[P.position]);
    applyPause(f[P.paused] !== 0);
    applyVolume(f[P.volume], f[P.muted] !== 0);
    applyReduced(f[P.reduced] !== 0);
    applyHelp(f[P.help] !== 0);
    showPosition(f[P.position]);
  }

  // The control bar: where the show stands, the scenes on the timeline.
  function clockText(ns) { return text(T.clock, ns); }

  let position = 0;
  let spokenSecond = -1;
  let press = null;  // the pointer pressed on the timeline: {id, x, mark, ns under it}
  function showPosition(ns) {
    position = ns;
    if (survey.length <= 0) return;
    timeText.textContent = text(T.position);
    // While the timeline is pressed its progress follows the pointer: the seek comes on release.
    const shown = press ? press.ns : ns;
    progress.style.width = Math.min(100, 100 * shown / survey.length) + '%';
    // The slider's value as a screen reader says it, renewed once a second.
    const second = Math.floor(ns / 1e9);
    if (second === spokenSecond) return;
    spokenSecond = second;
    timeline.setAttribute('aria-valuenow', String(second));
    timeline.setAttribute('aria-valuetext', text(T.slider, ns));
  }
  function markScenes() {
    timeline.setAttribute('aria-valuemax', String(Math.floor(survey.length / 1e9)));
    spokenSecond = -1;
    const track = document.getElementById('track');
    survey.starts.forEach((t, i) => {
      if (t < 0) return;
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.style.left = (100 * t / survey.length) + '%';
      mark.title = (i + 1) + ' ' + survey.names[i];
      mark.setAttribute('aria-hidden', 'true');  // the slider's value names the scene
      mark.dataset.scene = survey.names[i];
      mark.dataset.index = String(i);
      track.appendChild(mark);
    });
    document.getElementById('scene-names').textContent = survey.names.join(', ');
  }

  // The timeline: a press seeks where it is let go (on a scene's mark, to that scene's start);
  // under the pointer, the time and the scene there.
  const hover = document.getElementById('hover');
  function timelineNs(clientX) {
    const box = timeline.getBoundingClientRect();
    return Math.max(0, Math.min(1, (clientX - box.left) / box.width)) * survey.length;
  }
  function showHover(clientX) {
    if (survey.length <= 0) return;
    const ns = timelineNs(clientX);
    hover.textContent = text(T.hover, ns);
    hover.hidden = false;
    // Centred on the pointer, but never past either end of the timeline.
    const box = timeline.getBoundingClientRect();
    const half = hover.offsetWidth / 2;
    const x = Math.max(half, Math.min(box.width - half, clientX - box.left));
    hover.style.left = (x - half) + 'px';
  }
  timeline.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    press = { id: e.pointerId, x: e.clientX, mark: e.target.closest('.mark'), ns: timelineNs(e.clientX) };
    timeline.setPointerCapture(e.pointerId);
    showHover(e.clientX);
  });
  timeline.addEventListener('pointermove', (e) => {
    if (press && e.pointerId === press.id) press.ns = timelineNs(e.clientX);
    showHover(e.clientX);
  });
  timeline.addEventListener('pointerup', (e) => {
    if (!press || e.pointerId !== press.id) return;
    if (press.mark && Math.abs(e.clientX - press.x) < 5) {
      act(C.scene, Number(press.mark.dataset.index));
    } else {
      act(C.seekTo, timelineNs(e.clientX));
    }
    press = null;
    if (e.pointerType !== 'mouse') hover.hidden = true;
  });
  timeline.addEventListener('pointercancel', () => { press = null; hover.hidden = true; });
  timeline.addEventListener('pointerleave', () => { if (!press) hover.hidden = true; });

  // --bar-height: how much of the stage's bottom the bar covers, so that the first screen's
  // text, the help and Play again stand above it.
  new ResizeObserver(() => stage.style.setProperty('--bar-height', controls.offsetHeight + 'px')).observe(controls);

  // Shown on pointer moves, keys and the focus coming to it; away after a while of watching,
  // unless paused, before or after the show, under the pointer, or a control of it has the
  // keyboard's focus.
  let hideTimer = 0;
  function showControls() {
    controls.classList.remove('away');
    stage.classList.remove('watching');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      if (state === 'running' && !paused && help.hidden && !controls.matches(':hover') &&
          !controls.querySelector(':focus-visible')) {
        setMenu(false);
        controls.classList.add('away');
        stage.classList.add('watching');
      }
    }, 2500);
  }
  stage.addEventListener('pointermove', showControls);
  stage.addEventListener('pointerdown', showControls);
  controls.addEventListener('focusin', showControls);
  controls.addEventListener('focusout', showControls);
  // A button pressed with the mouse lets go of the focus, so that Space pauses again rather
  // than pressing it once more (a press by key keeps it: detail is 0).
  controls.addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (button && e.detail > 0) button.blur();
  });

  // More (in a narrow or short window): the switches as a list above the bar. It closes on More,
  // Esc, a press elsewhere, Copy link or Help, and when the bar goes away; the switches that
  // toggle leave it open, so that their new state shows.
  const more = document.getElementById('more');
  function setMenu(open) {
    controls.classList.toggle('menu-open', open);
    more.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  const menuOpen = () => controls.classList.contains('menu-open');
  more.addEventListener('click', () => setMenu(!menuOpen()));
  document.getElementById('switches').addEventListener('click', (e) => {
    const button = e.target.closest('button');
    if (button && !button.hasAttribute('aria-pressed')) setMenu(false);
  });
  document.addEventListener('pointerdown', (e) => {
    if (menuOpen() && !e.target.closest('#switches, #more')) setMenu(false);
  });

  const kModifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'ScrollLock', 'OS']);

  let startKey = null;  // the key that started the show, while it is held: its repeats stay out too

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch((err) => console.warn('intro: no fullscreen: ' + err));
    }
  }

  // What has the focus takes the keys it answers to itself: a button Space and Enter, a link
  // Enter, the volume slider its arrows, Home, End and page keys. The timeline is the player's
  // own slider: its keys are the player's.
  function focusTakes(e) {
    const el = document.activeElement;
    if (!el || el === document.body || el.offsetParent === null) return false;
    if (el.matches('button, a[href]')) {
      return e.code === 'Enter' || e.code === 'NumpadEnter' || (e.code === 'Space' && el.matches('button'));
    }
    return el === volumeSlider && /^(Arrow|Page|Home$|End$)/.test(e.code);
  }

  // What the player left to the page after a key, a click or a control.
  function doEffect(effect) {
    if (effect === E.fullScreen) {
      toggleFullscreen();
    } else if (effect === E.leaveFullScreen) {
      if (document.fullscreenElement) document.exitFullscreen();
    } else if ((effect & 0xff) === E.toShow && mod !== null && (state === 'running' || state === 'ending')) {
      mod._web_press(effect >> 8);
    }
    syncPlayer();
  }
  // The show has started (and not failed): seeks and the pause are the player's to make.
  function playing() { return state !== 'loading' && state !== 'ready' && state !== 'failed'; }
  function act(control, value = 0) {
    // Before the show the help, the volume and the switch work already; the rest waits.
    const early = control === C.help || control === C.volume || control === C.mute || control === C.reduced;
    if (ctrl === null) {
      if (control === C.help) applyHelp(help.hidden);
      return;
    }
    if (!playing() && !early) return;
    showControls();
    doEffect(ctrl._web_act(control, value, performance.now()));
  }

  document.addEventListener('keydown', (e) => {
    if (focusTakes(e)) return;
    // Esc closes what is open over the picture first, before the show as while it plays.
    if (e.code === 'Escape' && menuOpen()) {
      e.preventDefault();
      setMenu(false);
      if (document.getElementById('switches').contains(document.activeElement)) more.focus();
      return;
    }
    if (e.code === 'Escape' && !help.hidden && !playing()) {
      e.preventDefault();
      act(C.help);
      return;
    }
    if (state === 'loading' || state === 'ready') {
      // Shortcuts, the browser's fullscreen (F11) and its tools (F12) stay the browser's; Tab
      // moves the focus between the start buttons.
      if (kModifiers.has(e.key) || e.ctrlKey || e.metaKey || e.altKey || e.key === 'F11' || e.key === 'F12' ||
          e.key === 'Tab') return;
      // The key that starts the show does not reach it.
      e.preventDefault();
      startKey = e.code;
      requestStart(choice);
      return;
    }
    if (state === 'failed' || e.code === startKey) return;
    // The player says what a key does: its own, the browser's, or the show's.
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
    const effect = ctrl.ccall('web_key', 'number', ['string', 'string', 'number', 'number', 'number', 'number'],
      [e.code, e.key, mods, e.repeat ? 1 : 0, document.fullscreenElement ? 1 : 0, performance.now()]);
    if (effect === E.browser) return;
    e.preventDefault();
    showControls();
    doEffect(effect);
  });

  document.addEventListener('keyup', (e) => {
    if (e.code === startKey) startKey = null;
  });
  [startButton, reducedButton].forEach((b) => b.addEventListener('focus', () => { choice = b; }));
  cover.addEventListener('click', (e) => requestStart(e.target === startButton || e.target === reducedButton ? e.target : choice));
  if (prefersReducedMotion) document.getElementById('motion').hidden = false;
  choice.focus();

  // The address with `changes` made to its query (a value null: the parameter gone); the colon
  // of m:ss stays a colon.
  function addressWith(changes) {
    const url = new URL(location.href);
    for (const [name, value] of Object.entries(changes)) {
      if (value === null) {
        url.searchParams.delete(name);
      } else {
        url.searchParams.set(name, value);
      }
    }
    url.search = url.searchParams.toString().replace(/%3A/gi, ':');
    return url.href;
  }
  function setAddress(changes) {
    history.replaceState(null, '', addressWith(changes));
  }

  // A moment as ?at= gives it back: m:ss and the milliseconds nearest to it that still lie within
  // the span of the frame shown then (the grid's instants are 14 ms apart), so that a seek there
  // shows the same frame; the start is no ?at= at all.
  function atValue(ns) {
    if (ns <= 0 || !mod) return null;
    const frame = mod._web_grid_instant(ns, 0);
    const next = mod._web_grid_instant(frame + 1, 1);
    const ms = Math.min(Math.max(Math.round(ns / 1e6), Math.ceil(frame / 1e6)), Math.floor((next - 1) / 1e6));
    const s = Math.floor(ms / 1000);
    const fraction = String(ms % 1000).padStart(3, '0').replace(/0+$/, '');
    return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0') + (fraction ? '.' + fraction : '');
  }

  // The link to this moment, on the clipboard; where the page may not write there, in a line
  // to copy by hand.
  function copyLink() {
    const link = addressWith({ at: atValue(position) });
    const said = () => showMessage('Link to ' + clockText(position) + ' copied.');
    const byHand = () => showMessage('The link to this moment: ' + link, 12, true);
    if (navigator.clipboard && window.isSecureContext) {
      navigator.clipboard.writeText(link).then(said, byHand);
    } else {
      byHand();
    }
  }
  document.getElementById('copy-link').addEventListener('click', copyLink);

  // The mode as the player has it, in the running module too, and in the address as
  // ?reduce-flashing=1.
  function applyReduced(value) {
    if (value === reduced) return;
    reduced = value;
    if (mod) mod._web_set_reduced_flashing(reduced ? 1 : 0);
    reduceSwitch.setAttribute('aria-pressed', reduced ? 'true' : 'false');
    setAddress({ 'reduce-flashing': reduced ? '1' : null });
  }
  reduceSwitch.setAttribute('aria-pressed', reduced ? 'true' : 'false');
  reduceSwitch.addEventListener('click', () => act(C.reduced));

  // The volume is the output's gain: the samples scheduled stay as the show mixed them.
  function applyGain() {
    if (gain) gain.gain.value = muted ? 0 : volume / 100;
  }
  // The volume and mute as the player has them, kept for the next visit.
  function applyVolume(value, mute) {
    if (value === volume && mute === muted) return;
    volume = value;
    muted = mute;
    keep('intro-volume', String(volume));
    keep('intro-muted', muted ? '1' : '0');
    showVolume();
    applyGain();
  }
  function showVolume() {
    volumeSlider.value = String(volume);
    // A switch keeps its name; its state is whether it is pressed ("Unmute, pressed" said both).
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
  }
  muteButton.addEventListener('click', () => act(C.mute));
  volumeSlider.addEventListener('input', () => act(C.volume, Number(volumeSlider.value)));
  showVolume();

  function setIntegerScale(value) {
    integerScale = value;
    keep('intro-integer-scale', value ? '1' : '0');
    integerButton.setAttribute('aria-pressed', value ? 'true' : 'false');
    layout();
  }
  integerButton.addEventListener('click', () => setIntegerScale(!integerScale));
  setIntegerScale(integerScale);

  function applyHelp(shown) {
    if (shown === !help.hidden) return;
    help.hidden = !shown;
    helpButton.setAttribute('aria-expanded', shown ? 'true' : 'false');
    showControls();
  }
  helpButton.addEventListener('click', () => act(C.help));
  document.getElementById('help-close').addEventListener('click', () => act(C.help));

  // Pause, as the player has it: the clock the show is paced by stops, and with it the machine
  // and the sound.
  function applyPause(value) {
    if (value === paused || (state !== 'running' && state !== 'ending')) return;
    if (!paused) {
      pausedMachine = heardMachineNs();
      pausedHeard = heardSeconds();
      pausedAt = performance.now();
      paused = true;
      if (audioClock) audio.suspend();
      setAddress({ at: atValue(pausedMachine) });
    } else {
      paused = false;
      if (audioClock) {
        audio.resume();
      } else {
        pausedTotal += performance.now() - pausedAt;
      }
    }
    updatePlayButton();
    showControls();
  }
  playButton.addEventListener('click', () => {
    if (state === 'loading' || state === 'ready') {
      requestStart();
    } else {
      act(state === 'ended' ? C.again : C.pause);
    }
  });
  // The picture (and the black around it): a click pauses or plays on; a double-click switches
  // fullscreen and leaves the pause as it was, its first click having switched it already.
  stage.addEventListener('click', (e) => {
    if ((e.target === canvas || e.target === stage) && e.detail <= 1 && playing()) act(C.click);
  });
  stage.addEventListener('dblclick', (e) => {
    if ((e.target === canvas || e.target === stage) && playing()) act(C.doubleClick);
  });

  // A seek: the run ends with its module instance, and a fresh one replays to the target
  // with the presses made before it. The sound scheduled from the old run is cut off. The
  // player gives the target: an instant of the frame grid (for a moment, the last instant at
  // or before it, the frame a display shows then; for a scene, its first frame), and the
  // moment the seek stands at (that moment, or that first frame): the clock shows it, a pause
  // holds it, the address gives it.
  let seekTarget = 0;  // the grid instant the run replays to
  let seekAt = 0;      // where the seek stands
  function keyLog(m) {
    const f = runFields(m);
    return fields(m, f[R.keys], 2 * f[R.keyCount]);
  }

  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  // The picture (and the black around it): a click pauses or plays on; a double-click switches
  // fullscreen and leaves the pause as it was, its first click having switched it already.
  stage.addEventListener('click', (e) => {
    if ((e.target === canvas || e.target === stage) && e.detail <= 1) togglePause();
  });
  stage.addEventListener('dblclick', (e) => {
    if (e.target !== canvas && e.target !== stage) return;
    togglePause();
    toggleFullscreen();
  });

  // "Play again" replays the same part: from ?at= when it was given.
  document.getElementById('again-button').addEventListener('click', () => {
    if (state === 'ended') act(C.again);
  });

  // A run replaying to `instant` in an instance of its own, with the presses the run before
  // made, standing at `at`.
  function newRun(instant, at) {
    const keys = mod !== null ? keyLog(mod) : [];
    if (mod !== null) mod._web_stop();
    for (const node of nodes) { try { node.stop(); } catch (err) { /* not started yet */ } }
    nodes.clear();
    seekTarget = instant;
    seekAt = at;
    again.hidden = true;
    setAddress({ at: atValue(seekAt) });
    showPosition(seekAt);
    const mine = ++runs;
    setState('starting');
    preparing = true;
    prepare(makeModule(), instant, keys, instant === 0).then((m) => {
      if (mine !== runs) return;
      preparing = false;
      mod = m;
      run();
    });
  }

  // A gesture: the audio context may start now (browsers allow sound only after one).
  function openAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return Promise.resolve(false);
    try {
      audio = new Context({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (err) {
      try { audio = new Context(); } catch (err2) { audio = null; return Promise.resolve(false); }
    }
    gain = audio.createGain();
    applyGain();
    gain.connect(audio.destination);
    const timeout = new Promise((resolve) => setTimeout(resolve, 300));
    return Promise.race([audio.resume(), timeout]).catch(() => null).then(() => audio.state === 'running');
  }

  let audioOpened = null;

  function requestStart(button) {
    // The audio context is made inside the gesture, even while the page still loads.
    if (!audioOpened && (state === 'loading' || state === 'ready')) audioOpened = openAudio();
    if (button && (state === 'loading' || state === 'ready')) choice = button;
    if (state === 'loading') { startWanted = true; status.textContent = 'Starting as soon as it has loaded\u2026'; return; }
    if (state !== 'ready') return;
    // The start button chosen says whether reduced flashing is on.
    if ((playerFields()[P.reduced] !== 0) !== (choice === reducedButton)) ctrl._web_act(C.reduced, 0, 0);
    applyReduced(choice === reducedButton);
    setState('starting');
    timing.start = performance.now();
    cover.hidden = true;
    if (cover.contains(document.activeElement)) document.activeElement.blur();
    Promise.all([audioOpened, firstRun]).then(([running, m]) => {
      audioClock = running;
      if (!running) {
        showMessage(audio === null ? 'No sound: this browser has no Web Audio; the show plays silently.'
          : 'No sound: the browser did not let the page play it; the show plays silently.', 8);
      }
      lastClock = 0;
      mod = m;
      run();
      requestAnimationFrame(present);
    });
  }

  function run() {
    setState('running');
    // Its first frame, at once; paused, the page stays on it.
    landing = seekAt;
    if (paused) pausedMachine = seekAt;
    showControls();
    scheduled = 0;
    seekDoneAt = -1;
    const mine = mod;
    mod._web_set_reduced_flashing(reduced ? 1 : 0);
    // A run from the start replays nothing: its picture is there at once.
    if (seekTarget === 0) ctrl._web_settled();
    mod.ccall('web_run', 'number', ['number'], [kLeadSeconds * 1e9], { async: true })
      .then((exit) => {
        if (mine !== mod) return;
        setState('ending');
        console.log('intro: the show ended with status ' + exit);
      })
      .catch((err) => {
        // A run ended by a seek unwinds out of its instance: that is no failure.
        if (mine !== mod) return;
        setState('failed');
        showProblem('The show stopped: ' + err);
        cover.hidden = false;
      });
  }

  // For tests: the page's own machine time, frames and sound.
  window.intro = {
    state() {
      const f = mod !== null ? runFields() : null;
      const p = ctrl !== null && survey.length > 0 ? playerFields() : null;
      return {
        phase: state,
        sound: audioClock,
        machineNs: f ? f[R.machine] : 0,
        shownNs: f ? f[R.time] : 0,
        heardNs: mod && (state === 'running' || state === 'ending' || state === 'ended') ? heardMachineNs() : 0,
        framesShown: f ? f[R.shown] : 0,
        reducedFlashing: p ? p[P.reduced] !== 0 : reduced,
        startChoice: choice.id,
        samplesScheduled: f ? f[R.samples] : 0,
        samplesHanded: scheduled,
        seeking: preparing || (f !== null && f[R.seeking] !== 0),
        seekDoneNs: seekDoneAt,
        seekTargetNs: seekTarget,
        seekAtNs: seekAt,
        endNs: f && f[R.ended] ? f[R.end] : -1,
        keyNs: mod ? keyLog(mod).filter((_, i) => i % 2 === 0) : [],
        paused,
        positionNs: p ? p[P.position] : 0,
        volume,
        muted,
        help: !help.hidden,
        runsMade,
        mostPreparedAtOnce,
        lengthNs: survey.length,
        sceneNs: survey.starts.slice(),
        gain: gain ? gain.gain.value : -1,
        lateBuffers,
        timing,
        console: consoleText,
      };
    },
    // The canvas at its own size, read back through the 2D context: width, height, RGBA in base64.
    pixels() {
      const w = canvas.width, h = canvas.height;
      const data = paint.getImageData(0, 0, w, h).data;
      let text = '';
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode.apply(null, data.subarray(i, i + 0x8000));
      return { width: w, height: h, shownNs: mod ? runFields()[R.time] : 0, rgba: btoa(text) };
    },
    // The recorded sound (?record=SECONDS), or `count` sample frames of it from `first`:
    // interleaved stereo 16-bit, little-endian, in base64.
    samples(first = 0, count = -1) {
      if (!recorded) return '';
      const frames = recorded.length / 2;
      const from = Math.min(frames, Math.max(0, Math.floor(Number(first)) || 0));
      const wanted = Math.floor(Number(count));
      const to = wanted >= 0 ? Math.min(frames, from + wanted) : frames;
      const bytes = new Uint8Array(recorded.buffer, 4 * from, 4 * Math.max(0, to - from));
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    },
  };

  function fetchBytes(name) {
    return fetch(name).then((r) => {
      if (!r.ok) throw Object.assign(new Error(name + ': ' + r.status + ' ' + r.statusText), { status: r.status });
      return r.arrayBuffer();
    }).then((b) => new Uint8Array(b));
  }

  // Every run has a module instance of its own, made from the one compiled module: a run is
  // ended by dropping its instance (web_stop makes it unwind at its next turn) with all it
  // holds, so that the show needs no way to unwind itself.
  const compiled = fetch('intro.wasm').then((r) => {
    if (!r.ok) throw new Error('intro.wasm: ' + r.status + ' ' + r.statusText);
    return r.arrayBuffer();
  }).then((bytes) => WebAssembly.compile(bytes));

  function makeModule() {
    ++runsMade;
    const own = { mod: null };
    const live = () => own.mod !== null && own.mod === mod;
    return compiled.then((wasm) => createIntro({
      introClockNs: () => clockSeconds() * 1e9,
      introSound: (...a) => { if (live()) playSound(...a); },
      introConsole: (text) => { if (live()) consoleOut(text); },
      // The run has replayed to its instant: the player stands there.
      introSeekDone: (ns) => {
        if (!live()) return;
        seekDoneAt = ns;
        ctrl._web_settled();
      },
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      instantiateWasm: (imports, done) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => done(instance, wasm));
        return {};
      },
    })).then((m) => {
      own.mod = m;
      return m;
    });
  }

  // The first instance surveys the show and holds the player; it names the data files.
  const made = makeModule();
  const names = made.then((m) => {
    const list = [];
    for (let i = 0, name; (name = m.UTF8ToString(m._web_text(T.dataFile, i))) !== ''; i++) list.push(name);
    return list;
  });
  // A data file the server lacks or refuses is left out: the show plays without it, as in the
  // other hosts. Beside it, the reason, unless the server said only that it is not there.
  const data = names.then((list) => Promise.all(list.map((f) => fetchBytes('data/' + f).catch((err) => ({
    why: err.status === 404 ? '' : f + ': ' + (err.status ? err.message.slice(err.message.indexOf(': ') + 2) : err.message),
  })))));
  const loaded = (bytes) => bytes instanceof Uint8Array;

  // A run's instance with the files in place, at the start of its run replaying to `instant`
  // with the presses before it (of `keys`, time and code pairs); the DOS screen on the canvas
  // when `showStart`.
  function prepare(instance, instant, keys, showStart) {
    mostPreparedAtOnce = Math.max(mostPreparedAtOnce, ++preparedAtOnce);
    return Promise.all([instance, names, data]).then(([m, dataFiles, dataBytes]) => {
      --preparedAtOnce;
      m.FS.mkdir('/data');
      dataFiles.forEach((name, i) => { if (loaded(dataBytes[i])) m.FS.writeFile('/data/' + name, dataBytes[i]); });
      const ptr = m._malloc(8 * Math.max(1, keys.length));
      m.HEAPF64.set(keys, ptr >> 3);
      const changed = m._web_run_start(instant, ptr, keys.length / 2);
      m._free(ptr);
      if (changed && showStart) blit(m);
      return m;
    });
  }

  // The survey (the scene starts and the length) before the first run, then the player, which
  // asks for the first run at once: its instance is made while the first screen waits.
  const at = params.get('at');
  let atProblem = '';
  let recordProblem = '';
  let firstRun = null;
  function beginPlayer(m) {
    ctrl = m;
    atProblem = '';
    // The module reads a C string: a NUL in it would cut the value short.
    const control = at !== null && /[\u0000-\u001f\u007f-\u009f]/.test(at);
    const bad = ctrl.ccall('web_begin', 'number', ['string', 'number', 'number', 'number'],
      [at !== null && !control ? at : '', reduced ? 1 : 0, volume, muted ? 1 : 0]);
    if (at !== null && (control || bad)) {
      const reason = control ? 'it holds a control character' : text(T.reason);
      atProblem = '?at=' + echo(at) + ': ' + reason + '; the show plays from the start.';
    }
    const p = playerFields();
    survey.length = p[P.length];
    survey.names = [];
    survey.starts = [];
    for (let i = 0, name; (name = text(T.scene, i)) !== ''; i++) {
      survey.names.push(name);
      survey.starts.push(p[P.sceneStarts + i]);
    }
    for (const mark of timeline.querySelectorAll('.mark')) mark.remove();
    markScenes();
    const taken = fields(ctrl, ctrl._web_player(0, 0), P.count);
    seekTarget = Math.max(0, taken[P.seekNow]);
    seekAt = taken[P.position];
    showPosition(seekAt);
    firstRun = prepare(makeModule(), seekTarget, [], true);
    return firstRun;
  }

  Promise.all([made, names, data]).then(([m, dataFiles, dataBytes]) => {
    m.FS.mkdir('/data');
    dataFiles.forEach((name, i) => { if (loaded(dataBytes[i])) m.FS.writeFile('/data/' + name, dataBytes[i]); });
    return m.ccall('web_survey', 'number', [], [], { async: true }).then(() => beginPlayer(m));
  }).then((m) => {
    rate = runFields(m)[R.mixRate];
    if (recordParam !== null) {
      // Seconds of sound from the start, up to the show's length.
      const seconds = /^[0-9]{1,6}(\.[0-9]{1,9})?$/.test(recordParam) ? Number(recordParam) : -1;
      if (seconds >= 0 && seconds * 1e9 <= survey.length) {
        recorded = new Int16Array(Math.ceil(seconds * rate) * 2);
      } else {
        recordProblem = '?record=' + echo(recordParam) + ': not seconds from 0 to the length of the show (' +
          text(T.clock, survey.length) + '); nothing is recorded.';
      }
    }
    return Promise.all([names, data]);
  }).then(([dataFiles, dataBytes]) => {
    const missing = dataFiles.filter((name, i) => !loaded(dataBytes[i]));
    if (missing.length > 0) {
      const reasons = dataBytes.filter((b) => !loaded(b) && b.why !== '').map((b) => b.why);
      const line = 'The data files ' + missing.join(', ') + ' could not be loaded' +
        (reasons.length > 0 ? ' (' + reasons.join('; ') + ')' : '') + '; the show plays without them.';
      console.warn(line);
      showProblem(line);
    }
    if (atProblem) {
      showProblem(atProblem);
    } else if (at !== null) {
      status.dataset.at = at;
    }
    if (recordProblem) showProblem(recordProblem);
    state = 'ready';
    timing.ready = performance.now();
    const from = at !== null && !atProblem ? ' (from ' + echo(at) + ')' : '';
    status.textContent = 'Click anywhere or press a key to start the highlighted one' + from + '.';
    if (startWanted) requestStart(choice);
  }).catch((err) => {
    state = 'failed';
    status.textContent = 'The show could not load.';
    showProblem(String(err));
  });
})();
