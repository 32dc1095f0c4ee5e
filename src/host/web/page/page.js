// The page around the show: loading, the first screen, keys, sound on the audio clock, the
// canvas, fullscreen, mute and play again. The show itself runs in intro.wasm (web_host.cpp).
'use strict';

(() => {
  const kLeadSeconds = 0.15;           // the show runs this far ahead of what is played

  const params = new URLSearchParams(location.search);
  const recordSeconds = Number(params.get('record') || 0);  // tests: keep the first seconds of sound

  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const cover = document.getElementById('cover');
  const status = document.getElementById('status');
  const problem = document.getElementById('problem');
  const again = document.getElementById('again');
  const muteButton = document.getElementById('mute');
  const paint = canvas.getContext('2d', { alpha: false, desynchronized: true });

  let mod = null;
  let state = 'loading';  // loading, ready, starting, running, ending, ended, failed
  let startWanted = false;
  let audio = null;       // the AudioContext, once a gesture allowed one
  let gain = null;
  let audioClock = false; // whether the show is paced by the audio clock
  let muted = localStorage.getItem('intro-muted') === '1';
  let consoleText = '';
  let consoleLine = '';
  let scheduled = 0;      // sample frames handed to the audio output
  let lateBuffers = 0;
  let rate = 0;           // the show's mix rate, from the module
  let recorded = null;
  let seekDoneAt = -1;
  let lastClock = 0;
  const timing = { ready: -1, start: -1, firstFrame: -1 };  // performance.now() readings, for measurements

  function showProblem(text) {
    problem.textContent = text;
    problem.hidden = false;
  }

  // The screen: the largest 4:3 area of the stage, in whole device pixels so that it stays crisp.
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const box = stage.getBoundingClientRect();
    const w = Math.floor(box.width * dpr), h = Math.floor(box.height * dpr);
    const ch = Math.min(h, Math.floor(w * 3 / 4));
    const cw = Math.floor(ch * 4 / 3);
    canvas.style.width = (cw / dpr) + 'px';
    canvas.style.height = (ch / dpr) + 'px';
    canvas.style.left = ((w - cw) / 2 / dpr) + 'px';
    canvas.style.top = ((h - ch) / 2 / dpr) + 'px';
  }
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  layout();

  // The clock the show is paced by, in ns: the audio context's, or the page's without sound.
  function clockSeconds() {
    const t = audioClock ? audio.currentTime : performance.now() / 1000;
    lastClock = Math.max(lastClock, t);
    return lastClock;
  }

  // The audio-clock time now being heard: the output's own timestamp when it gives one.
  function heardSeconds() {
    if (!audioClock) return performance.now() / 1000;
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
    node.start(when);
  }

  function consoleOut(text) {
    consoleText += text;
    const lines = (consoleLine + text).split('\n');
    consoleLine = lines.pop();
    for (const line of lines) console.log('intro: ' + line);
  }

  function blit(m = mod) {
    const w = m._web_frame_width(), h = m._web_frame_height();
    if (w <= 0 || h <= 0) return;
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, m._web_frame_pixels(), w * h * 4);
    paint.putImageData(new ImageData(pixels, w, h), 0, 0);
  }

  function heardMachineNs() {
    return heardSeconds() * 1e9 - mod._web_origin_ns();
  }

  // Runs from the click to the end of the show, once a display frame.
  function present() {
    if (state !== 'running' && state !== 'ending') return;
    requestAnimationFrame(present);
    const heard = heardMachineNs();
    if (mod._web_present(heard)) {
      blit();
      if (timing.firstFrame < 0) timing.firstFrame = performance.now();
    }
    if (state === 'ending' && heard >= mod._web_end_time() && !mod._web_seeking()) {
      state = 'ended';
      again.hidden = false;
      document.getElementById('again-button').focus();
    }
  }

  // Keys as the window passes them: the key's USB usage code in the high byte (SDL's scancode),
  // its character, if it has one below 128, in the low one.
  const kUsage = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
    BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54, Period: 55, Slash: 56,
    F1: 58, F2: 59, F3: 60, F4: 61, F5: 62, F6: 63, F7: 64, F8: 65, F9: 66, F10: 67, Insert: 73, Home: 74,
    PageUp: 75, Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82,
    NumpadEnter: 88,
  };
  const kModifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock', 'ScrollLock', 'OS']);
  const kControlChars = { Enter: 13, NumpadEnter: 13, Escape: 27, Backspace: 8, Tab: 9 };

  function keyCode(e) {
    let usage = kUsage[e.code] || 0;
    const letter = /^Key([A-Z])$/.exec(e.code);
    const digit = /^Digit([0-9])$/.exec(e.code);
    if (letter) usage = 4 + letter[1].charCodeAt(0) - 65;
    if (digit) usage = digit[1] === '0' ? 39 : 29 + Number(digit[1]);
    let ascii = kControlChars[e.code] || 0;
    if (!ascii && e.key.length === 1 && e.key.charCodeAt(0) < 128) ascii = e.key.toLowerCase().charCodeAt(0);
    return (usage & 0xff) << 8 | ascii;
  }

  let startKey = null;  // the key that started the show, while it is held: its repeats stay out too

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch((err) => console.warn('intro: no fullscreen: ' + err));
    }
  }

  document.addEventListener('keydown', (e) => {
    if (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      // As in the window: Alt+Enter switches fullscreen.
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    // Shortcuts, the browser's fullscreen (F11) and its tools (F12) stay the browser's.
    if (kModifiers.has(e.key) || e.ctrlKey || e.metaKey || e.altKey || e.key === 'F11' || e.key === 'F12') return;
    if (state === 'loading' || state === 'ready') {
      // The key that starts the show does not reach it.
      e.preventDefault();
      startKey = e.code;
      requestStart();
      return;
    }
    if (state !== 'running' && state !== 'ending') return;
    if (e.code === startKey) return;
    if (e.key === 'Escape' && document.fullscreenElement) return;  // the browser leaves fullscreen
    e.preventDefault();
    mod._web_key(keyCode(e));
  });
  document.addEventListener('keyup', (e) => {
    if (e.code === startKey) startKey = null;
  });
  cover.addEventListener('click', () => requestStart());

  function setMuted(value) {
    muted = value;
    localStorage.setItem('intro-muted', muted ? '1' : '0');
    muteButton.textContent = muted ? 'Unmute' : 'Mute';
    muteButton.setAttribute('aria-pressed', muted ? 'true' : 'false');
    if (gain) gain.gain.value = muted ? 0 : 1;
  }
  muteButton.addEventListener('click', () => setMuted(!muted));
  setMuted(muted);

  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);

  document.getElementById('again-button').addEventListener('click', () => {
    if (state !== 'ended') return;
    again.hidden = true;
    state = 'starting';
    prepare(makeModule(), '0').then((m) => {
      mod = m;
      run();
    });
  });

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
    gain.gain.value = muted ? 0 : 1;
    gain.connect(audio.destination);
    const timeout = new Promise((resolve) => setTimeout(resolve, 300));
    return Promise.race([audio.resume(), timeout]).catch(() => null).then(() => audio.state === 'running');
  }

  let audioOpened = null;

  function requestStart() {
    // The audio context is made inside the gesture, even while the page still loads.
    if (!audioOpened && (state === 'loading' || state === 'ready')) audioOpened = openAudio();
    if (state === 'loading') { startWanted = true; status.textContent = 'Starting as soon as it has loaded\u2026'; return; }
    if (state !== 'ready') return;
    state = 'starting';
    timing.start = performance.now();
    cover.hidden = true;
    audioOpened.then((running) => {
      audioClock = running;
      lastClock = 0;
      run();
    });
  }

  function run() {
    state = 'running';
    requestAnimationFrame(present);
    scheduled = 0;
    seekDoneAt = -1;
    const sound = audio !== null && audioClock ? 1 : 0;
    mod.ccall('web_run', 'number', ['number', 'number'], [sound, kLeadSeconds * 1e9], { async: true })
      .then((exit) => {
        state = 'ending';
        console.log('intro: the show ended with status ' + exit);
      })
      .catch((err) => {
        state = 'failed';
        showProblem('The show stopped: ' + err);
        cover.hidden = false;
      });
  }

  // For tests: the page's own machine time, frames and sound.
  window.intro = {
    state() {
      return {
        phase: state,
        sound: audioClock,
        machineNs: mod ? mod._web_machine_time() : 0,
        shownNs: mod ? mod._web_frame_time() : 0,
        heardNs: mod && (state === 'running' || state === 'ending' || state === 'ended') ? heardMachineNs() : 0,
        framesShown: mod ? mod._web_frames_shown() : 0,
        samplesScheduled: mod ? mod._web_samples_scheduled() : 0,
        samplesHanded: scheduled,
        seeking: mod ? mod._web_seeking() === 1 : false,
        seekDoneNs: seekDoneAt,
        endNs: mod && mod._web_ended() ? mod._web_end_time() : -1,
        keyNs: mod ? Array.from({ length: mod._web_key_count() }, (_, i) => mod._web_key_time(i)) : [],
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
      return { width: w, height: h, shownNs: mod._web_frame_time(), rgba: btoa(text) };
    },
    // The recorded sound (?record=SECONDS): interleaved stereo 16-bit, little-endian, in base64.
    samples() {
      if (!recorded) return '';
      const bytes = new Uint8Array(recorded.buffer);
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    },
  };

  function fetchBytes(name) {
    return fetch(name).then((r) => {
      if (!r.ok) throw new Error(name + ': ' + r.status + ' ' + r.statusText);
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
    const own = { mod: null };
    const live = () => own.mod !== null && own.mod === mod;
    return compiled.then((wasm) => createIntro({
      introClockNs: () => clockSeconds() * 1e9,
      introSound: (...a) => { if (live()) playSound(...a); },
      introConsole: (text) => { if (live()) consoleOut(text); },
      introSeekDone: (ns) => { if (live()) seekDoneAt = ns; },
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

  const made = makeModule();
  // The module names the data files.
  const names = made.then((m) => {
    const list = [];
    for (let i = 0, name; (name = m.ccall('web_data_file', 'string', ['number'], [i])) !== ''; i++) list.push(name);
    return list;
  });
  // A data file the server lacks is left out: the show plays without it, as in the other hosts.
  const data = names.then((list) => Promise.all(list.map((f) => fetchBytes('data/' + f).catch(() => null))));

  // A module (the first one, or a fresh one) with the files in place, at the start of a run
  // from `at` (null: from the start), the DOS screen on the canvas. Its `understood` says
  // whether `at` was.
  function prepare(made, at) {
    return Promise.all([made, names, data]).then(([m, dataFiles, dataBytes]) => {
      m.FS.mkdir('/data');
      dataFiles.forEach((name, i) => { if (dataBytes[i] !== null) m.FS.writeFile('/data/' + name, dataBytes[i]); });
      m.understood = at === null || m.ccall('web_seek', 'number', ['string'], [at]) === 0;
      if (m._web_present_start()) blit(m);
      return m;
    });
  }

  const at = params.get('at');
  prepare(made, at).then((m) => {
    mod = m;
    rate = mod._web_mix_rate();
    if (recordSeconds > 0) recorded = new Int16Array(Math.ceil(recordSeconds * rate) * 2);
    return Promise.all([names, data]);
  }).then(([dataFiles, dataBytes]) => {
    const missing = dataFiles.filter((name, i) => dataBytes[i] === null);
    if (missing.length > 0) {
      const line = 'The data files ' + missing.join(', ') + ' could not be loaded; the show plays without them.';
      console.warn(line);
      showProblem(line);
    }
    if (!mod.understood) {
      showProblem('?at=' + at + ' is neither seconds (like 12.5) nor a scene name; the show plays from the start.');
    } else if (at !== null) {
      status.dataset.at = at;
    }
    state = 'ready';
    timing.ready = performance.now();
    status.textContent = at !== null && problem.hidden ? 'Click anywhere or press a key to start (from ' + at + ').'
                                                       : 'Click anywhere or press a key to start.';
    if (startWanted) requestStart();
  }).catch((err) => {
    state = 'failed';
    status.textContent = 'The show could not load.';
    showProblem(String(err));
  });
})();
