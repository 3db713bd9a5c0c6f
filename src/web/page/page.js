// The page around the demo: runs the wasm build, shows its display on a canvas
// (graphics) or as 80 x 25 cells (text), feeds it the keyboard, and offers
// fullscreen, a PNG of the frame on screen, a video recording and a new run after
// the end.
'use strict';

(() => {
  const kWidth = 320;
  const kHeight = 200;
  const kModeGraphics = 0x13;

  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const canvas = document.getElementById('frame');
  const textView = document.getElementById('text');
  const fullscreenButton = document.getElementById('fullscreen');
  const saveButton = document.getElementById('save');
  const recordButton = document.getElementById('record');
  const againButton = document.getElementById('again');
  const escButton = document.getElementById('esc');
  // Esc and the viewer's buttons, which work while a run goes on.
  const runButtons = ['esc', 'pause', 'step', 'slower', 'faster', 'record', 'stages'].map((id) => document.getElementById(id));
  const [, pauseButton, stepButton, , , , stagesButton] = runButtons;
  const enableRunButtons = (on) => { for (const button of runButtons) button.disabled = !on; };
  const statusLine = document.getElementById('status');

  // The page's address carries the demo's switches and the host's options:
  // ?switches=/VGA/CPU&hz=0&heap=60000&frames=N&pause=N. Every parameter but the
  // switches goes to the program as "--name=value", which checks them all (an
  // unknown one included) against the host's option table. They go
  // percent-encoded: the program's arguments are C strings, which a NUL in a
  // value would cut short.
  function demoArguments() {
    const params = new URLSearchParams(location.search);
    const args = [];
    for (const [name, value] of params) {
      if (name !== 'switches') args.push(`--${encodeURIComponent(name)}=${encodeURIComponent(value)}`);
    }
    const switches = params.get('switches') || '';
    for (const word of switches.split(/[/,\s\0]+/)) {
      if (word !== '') args.push('/' + word);
    }
    return args;
  }

  // The page's address without its parameter number `bad` (counted as
  // demoArguments counts them: the switches left out).
  function addressWithout(bad) {
    const params = new URLSearchParams(location.search);
    const kept = new URLSearchParams();
    let at = 0;
    let left = null;
    for (const [name, value] of params) {
      if (name !== 'switches' && at++ === bad) left = name;
      else kept.append(name, value);
    }
    const query = kept.toString();
    return { href: location.pathname + (query ? `?${query}` : '') + location.hash, left };
  }

  // ---------------------------------------------------------------------------
  // Graphics: the frame arrives as 320 x 200 RGBA, is blown up by whole factors
  // with nearest sampling into the canvas's backing store, and the browser scales
  // that smoothly to the canvas's size on the page.

  const source = document.createElement('canvas');
  source.width = kWidth;
  source.height = kHeight;
  const sourceContext = source.getContext('2d');
  const image = sourceContext.createImageData(kWidth, kHeight);
  const context = canvas.getContext('2d', { alpha: false });
  // The frame on the canvas as the frame memory and the colour table held it.
  const drawnIndices = new Uint8Array(kWidth * kHeight);
  const drawnDac = new Uint8Array(768);

  function fitCanvas() {
    const box = screen.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const kx = Math.max(1, Math.ceil((box.width * ratio) / kWidth));
    const ky = Math.max(1, Math.ceil((box.height * ratio) / kHeight));
    if (canvas.width !== kWidth * kx || canvas.height !== kHeight * ky) {
      canvas.width = kWidth * kx;
      canvas.height = kHeight * ky;
      present();
    }
    textScreen?.fit();
  }

  function present() {
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }

  function clearPicture() {
    image.data.fill(0);
    for (let i = 3; i < image.data.length; i += 4) image.data[i] = 255;
    sourceContext.putImageData(image, 0, 0);
    present();
  }

  // ---------------------------------------------------------------------------
  // Text mode: drawn by text.mjs, loaded when the PC first shows text (the end of
  // every run).
  let textScreen = null;
  let textLoad = null;
  function loadTextScreen() {
    textLoad ??= import('./text.mjs').then(({ TextScreen }) => { textScreen = new TextScreen(textView, screen); });
    textLoad.catch(() => { textLoad = null; });
    return textLoad;
  }

  function showText(on) {
    if (textView.hidden === !on) return;
    textView.hidden = !on;
    canvas.style.visibility = on ? 'hidden' : 'visible';
    saveButton.disabled = on;
    if (on) textScreen?.fit();
  }

  // ---------------------------------------------------------------------------
  // One run of the demo: a fresh instance of the wasm module.

  // The module is fetched and compiled while the program's script still loads, and
  // kept for the next run.
  function compileProgram() {
    const module = WebAssembly.compileStreaming
      ? WebAssembly.compileStreaming(fetch('umbralux.wasm'))
      : fetch('umbralux.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b));
    module.catch(() => {});  // reported when a run needs it
    return module;
  }
  let compiled = compileProgram();
  let run = null;
  // What the tests and the figures read: the run's state, live from the program.
  const shared = {
    runs: 0,
    firstFrameMs: null,
    ended: false,
    exitCode: null,
    get frame() { return run && run.M && run.M._web_frame_count ? run.M._web_frame_count() : 0; },
    get shownFrame() { return run && run.M && run.M._web_shown_frame ? run.M._web_shown_frame() : 0; },
    get drawnFrame() { return run ? run.shownFrame : 0; },  // the frame on the canvas
    get paused() { return !!(run && run.M && run.M._web_paused && run.M._web_paused()); },
    get rate() { return run && run.M && run.M._web_refresh_rate ? run.M._web_refresh_rate() : 0; },
  };
  window.umbralux = shared;

  function setStatus(text) {
    if (statusLine.textContent !== text) statusLine.textContent = text;
  }

  function startRun() {
    const current = { M: null, ended: false, code: null, serial: -1, shownFrame: 0 };
    run = current;
    shared.runs += 1;
    shared.ended = false;
    shared.exitCode = null;
    textScreen?.forget();
    drawnIndices.fill(0);
    drawnDac.fill(0);
    againButton.disabled = true;
    enableRunButtons(true);
    showText(false);
    clearPicture();
    setStatus('Starting\u2026');
    createUmbralux({
      arguments: demoArguments(),
      print() {},
      printErr(text) { setStatus(text); },
      preRun: [(M) => { current.M = M; }],
      recordRefresh(frame, dac, count) { recording?.refresh(frame, dac, count); },
      instantiateWasm(imports, receive) {
        if (compiled === null) compiled = compileProgram();
        compiled.then((module) => WebAssembly.instantiate(module, imports))
          .then((instance) => receive(instance))
          .catch((error) => { compiled = null; fail(loadFailure(error)); });
        return {};
      },
      onExit(code) { finish(current, code); },
      onAbort(what) { fail(`The demo stopped: ${what}`); },
    }).catch((error) => fail(`The demo could not start: ${error}`));
  }

  async function finish(current, code) {
    if (current.ended) return;
    current.ended = true;
    current.code = code;
    stopRecording();
    enableRunButtons(false);
    // The run is said to have ended once its last screen is shown.
    await loadTextScreen().catch(() => {});
    update(current);
    shared.ended = true;
    shared.exitCode = code;
    setStatus(code === 0 ? 'The demo has ended.' : `The demo has ended with exit code ${code}.`);
    // After a parameter that could not be used, the next run goes without it.
    const bad = current.M && current.M._web_bad_parameter ? current.M._web_bad_parameter() : -1;
    setAgain(bad >= 0 ? addressWithout(bad) : null);
    againButton.disabled = false;
  }

  // What Run again does: the same address again, or `without` (an address and the
  // name of the parameter it leaves out).
  let againWithout = null;
  function setAgain(without) {
    againWithout = without;
    againButton.textContent = without ? `Run again without ${without.left}` : 'Run again';
    againButton.title = without ? `Run ${without.href}` : '';
  }

  // A page opened from the disk cannot fetch the program: the text screen says
  // that it must be served, and how.
  function loadFailure(error) {
    if (location.protocol !== 'file:') return `The demo could not be loaded: ${error}`;
    const lines = [
      'This page must be served over http: browsers do not load the program',
      'from a file:// address. Serve its folder with any web server, for example:',
      '',
      '  in the source tree:  bash scripts/web.sh      then open http://localhost:8070/',
      '  in this folder:      python3 -m http.server  then open http://localhost:8000/',
    ];
    // As 25 rows of 80 columns, light grey on black; a page from the disk cannot
    // load text.mjs either.
    textView.replaceChildren(...Array.from({ length: 25 }, (_, i) => {
      const row = document.createElement('div');
      row.className = 'row';
      row.style.color = '#aaa';
      row.textContent = (lines[i] ?? '').padEnd(80);
      return row;
    }));
    showText(true);
    return 'The page must be served over http (see above).';
  }

  function fail(message) {
    if (run) run.ended = true;
    shared.ended = true;
    enableRunButtons(false);
    setStatus(message);
    againButton.disabled = false;
  }

  // Shows what the PC's display shows now.
  function update(current) {
    const M = current.M;
    if (!M || !M._web_video_mode) return;
    if (M._web_video_mode() === kModeGraphics) {
      showText(false);
      const serial = M._web_frame_serial();
      if (serial !== current.serial) {
        current.serial = serial;
        const at = M._web_frame_rgba();
        image.data.set(M.HEAPU8.subarray(at, at + kWidth * kHeight * 4));
        drawnIndices.set(M.HEAPU8.subarray(M._web_frame_indices(), M._web_frame_indices() + kWidth * kHeight));
        drawnDac.set(M.HEAPU8.subarray(M._web_frame_dac(), M._web_frame_dac() + 768));
        sourceContext.putImageData(image, 0, 0);
        present();
        current.shownFrame = M._web_shown_frame();
        if (current.shownFrame >= 1 && shared.firstFrameMs === null) shared.firstFrameMs = performance.now();
      }
    } else if (textScreen) {
      textScreen.draw(M);
      showText(true);
    } else {
      loadTextScreen().then(() => { if (run === current) update(current); }, () => {});
    }
  }

  // The frames a second the browser keeps up with, over the last second or more of
  // the page's clock (null until there is a second of one rate, unpaused).
  let counts = [];
  function framesASecond(now) {
    const key = `${shared.rate} ${shared.paused} ${shared.runs}`;
    if (counts.key !== key) counts = Object.assign([], { key });
    counts.push([now, shared.frame]);
    while (counts.length > 2 && now - counts[1][0] >= 1000) counts.shift();
    const [then, from] = counts[0];
    return shared.paused || now - then < 1000 ? null : ((shared.frame - from) * 1000) / (now - then);
  }
  shared.framesASecond = null;

  // "Frame 1234, 35.043 Hz, paused", as the native window's title says it: the rate
  // when it is not the VGA's 70.086 Hz, and the rate run when the browser falls
  // short of it ("Frame 9000, 1082 of 10000 Hz").
  const kVgaHz = 25175000 / (800 * 449);
  function viewerStatus(now) {
    const rate = shared.rate;
    const run = (shared.framesASecond = framesASecond(now));
    let text = `Frame ${shared.frame}`;
    if (rate === 0) text += ', unthrottled';
    else if (run !== null && run < 0.9 * rate) text += `, ${Math.round(run)} of ${Number(rate.toFixed(3))} Hz`;
    else if (rate !== kVgaHz) text += `, ${Number(rate.toFixed(3))} Hz`;
    return shared.paused ? `${text}, paused` : text;
  }

  let lastStatus = 0;
  function animationFrame(now) {
    requestAnimationFrame(animationFrame);
    if (!run || run.ended) return;
    update(run);
    if (now - lastStatus > 250) {
      lastStatus = now;
      if (shared.frame !== 0 || shared.paused) setStatus(viewerStatus(now));
      pauseButton.setAttribute('aria-pressed', String(shared.paused));
      stepButton.disabled = !shared.paused;
    }
  }

  // ---------------------------------------------------------------------------
  // Keys go to the demo as the PC's key codes; the translation is the host's.

  function sendKey(key, shift) {
    const M = run && !run.ended ? run.M : null;
    if (!M || !M._web_key) return false;
    if (key.length > 24) return false;
    const at = M._web_key_buffer();
    for (let i = 0; i < key.length; ++i) {
      const code = key.charCodeAt(i);
      if (code > 126) return false;
      M.HEAPU8[at + i] = code;
    }
    return M._web_key(key.length, shift ? 1 : 0) !== 0;
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  window.addEventListener('keydown', (event) => {
    if (event.altKey && event.key === 'Enter') {
      event.preventDefault();
      toggleFullscreen();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;  // the browser's shortcuts
    if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) return;
    if (sendKey(event.key, event.shiftKey)) event.preventDefault();
  });

  // Save PNG: the frame on screen as the native build's F12 saves it (png.mjs, loaded
  // the first time).
  async function saveFrame() {
    if (!run || run.serial < 0 || !run.M || !run.M._web_picture) return;
    const M = run.M;
    const frame = run.shownFrame;
    M.HEAPU8.set(drawnIndices, M._web_picture_frame());
    const at = M._web_picture();
    const width = M._web_picture_width();
    const height = M._web_picture_height();
    const picture = M.HEAPU8.slice(at, at + width * height);
    const dac = drawnDac.slice();
    const { indexedPng } = await import('./png.mjs');
    const blob = await indexedPng(picture, width, height, dac);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `umbralux-frame-${String(frame).padStart(6, '0')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // Record and Stop: a video of every refresh in between (record.mjs, loaded when a
  // recording starts), saved as a download; not there without the browser's video
  // encoder.
  let recording = null;
  let recordings = 0;
  async function startRecording() {
    const M = run && !run.ended ? run.M : null;
    if (!M || !M._web_record) return;
    recordButton.disabled = true;
    try {
      const { Recording } = await import('./record.mjs');
      recording = await Recording.start(M, ++recordings);
      M._web_record(1);
      shared.recording = recording;  // kept after it stops, for the tests
      setRecordButton(true);
    } catch (error) {
      setStatus(`Cannot record: ${error.message}`);
    }
    recordButton.disabled = !(run && !run.ended);
  }
  function stopRecording() {
    const stopped = recording;
    if (!stopped) return;
    recording = null;
    stopped.M._web_record(0);
    setRecordButton(false);
    stopped.save().catch((error) => setStatus(`The recording failed: ${error.message}`));
  }
  function setRecordButton(on) {
    recordButton.textContent = on ? 'Stop' : 'Record';
    recordButton.setAttribute('aria-pressed', String(on));
  }
  recordButton.hidden = !window.VideoEncoder;
  recordButton.addEventListener('click', () => { recordButton.blur(); if (recording) stopRecording(); else startRecording(); });

  // Stages: the frame shown after each drawing stage, pausing first, from a second,
  // hidden run of the program for that one frame (stages.mjs, loaded when first
  // opened). A frame more may come in the refresh the pause is pressed in.
  stagesButton.addEventListener('click', async () => {
    stagesButton.blur();
    const M = run && !run.ended ? run.M : null;
    if (!M || run.serial < 0) return;
    if (!shared.paused) {
      M._web_control(0);
      await new Promise((wake) => setTimeout(wake, 100));
    }
    await new Promise(requestAnimationFrame);
    const { showStages } = await import('./stages.mjs');
    showStages(run.shownFrame, demoArguments(), () => (compiled ??= compileProgram()));
  });

  if (!document.fullscreenEnabled) fullscreenButton.disabled = true;
  fullscreenButton.addEventListener('click', () => { fullscreenButton.blur(); toggleFullscreen(); });
  saveButton.addEventListener('click', () => { saveButton.blur(); saveFrame(); });
  againButton.disabled = true;
  // For screens without a keyboard.
  escButton.addEventListener('click', () => { escButton.blur(); sendKey('Escape', false); });
  againButton.addEventListener('click', () => {
    againButton.blur();
    if (againWithout) history.replaceState(null, '', againWithout.href);
    setAgain(null);
    startRun();
  });
  // Pause, Step, half and twice the rate: the viewer's keys, for screens without them.
  runButtons.slice(1, 5).forEach((button, what) => button.addEventListener('click', () => {
    button.blur();
    const M = run && !run.ended ? run.M : null;
    if (M && M._web_control) M._web_control(what);
    lastStatus = 0;  // said at the next animation frame
  }));

  new ResizeObserver(fitCanvas).observe(screen);
  fitCanvas();
  clearPicture();
  requestAnimationFrame(animationFrame);

  window.startUmbralux = startRun;
  window.addEventListener('error', (event) => {
    if (event.target && event.target.tagName === 'SCRIPT') setStatus('The demo could not be loaded.');
  }, true);
})();
