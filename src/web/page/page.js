// The page around the demo: runs the wasm build, shows its display on a canvas
// (graphics) or as 80 x 25 cells (text), feeds it the keyboard, and offers
// fullscreen, a PNG of the frame on screen and a new run after the end.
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
  const againButton = document.getElementById('again');
  const escButton = document.getElementById('esc');
  // Esc and the viewer's buttons, which work while a run goes on.
  const runButtons = ['esc', 'pause', 'step', 'slower', 'faster'].map((id) => document.getElementById(id));
  const [, pauseButton, stepButton] = runButtons;
  const enableRunButtons = (on) => { for (const button of runButtons) button.disabled = !on; };
  const statusLine = document.getElementById('status');

  // The page's address carries the demo's switches and the host's options:
  // ?switches=/VGA/CPU&hz=0&heap=60000&frames=N&pause=N. Every parameter but the
  // switches goes to the program as "--name=value", which checks them all (an
  // unknown one included) against the host's option table.
  function demoArguments() {
    const params = new URLSearchParams(location.search);
    const args = [];
    for (const [name, value] of params) {
      if (name !== 'switches') args.push(`--${name}=${value}`);
    }
    const switches = params.get('switches') || '';
    for (const word of switches.split(/[/,\s]+/)) {
      if (word !== '') args.push('/' + word);
    }
    return args;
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
    fitText();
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
  // Text mode: the cells with the sixteen text colours. The blink bit is shown as
  // the background's high bit cleared, without blinking.

  // The 16 text colours come from the program (six bits per component).
  let textColours = null;
  function loadTextColours(M) {
    const at = M._web_text_colours();
    const expand = (v) => (v << 2) | (v >> 4);
    textColours = [];
    for (let i = 0; i < 16; ++i) {
      const [r, g, b] = [0, 1, 2].map((k) => expand(M.HEAPU8[at + 3 * i + k]));
      textColours.push(`rgb(${r}, ${g}, ${b})`);
    }
  }
  // Characters 128..255 of the PC's character set.
  const kUpperCharacters =
    'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
  const kLowerCharacters = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';

  function cellCharacter(code) {
    if (code < 32) return kLowerCharacters[code];
    if (code === 127) return '⌂';
    if (code >= 128) return kUpperCharacters[code - 128];
    return String.fromCharCode(code);
  }

  let shownText = null;  // the 4000 bytes and cursor last drawn

  function drawText(cells, cursor) {
    if (shownText && shownText.cursor === cursor && shownText.cells.every((v, i) => v === cells[i])) return;
    shownText = { cells: cells.slice(), cursor };
    const rows = [];
    for (let row = 0; row < 25; ++row) {
      const line = document.createElement('div');
      line.className = 'row';
      let run = null;
      let runAttribute = -1;
      for (let column = 0; column < 80; ++column) {
        const at = (row * 80 + column) * 2;
        const attribute = cells[at + 1];
        const isCursor = cursor === row * 80 + column;
        if (run === null || attribute !== runAttribute || isCursor || run.classList.contains('cursor')) {
          run = document.createElement('span');
          run.style.color = textColours[attribute & 0x0f];
          run.style.backgroundColor = textColours[(attribute >> 4) & 0x07];
          if (isCursor) run.className = 'cursor';
          runAttribute = attribute;
          line.appendChild(run);
        }
        run.textContent += cellCharacter(cells[at]);
      }
      rows.push(line);
    }
    textView.replaceChildren(...rows);
    fitText();
  }

  // The 80 columns fill the screen's width, on a phone too: small text reads
  // better than lines cut off at the edge or scrolled sideways.
  let probeWidth = 0;
  function fitText() {
    if (textView.hidden) return;
    if (probeWidth === 0) {
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;visibility:hidden;font-size:100px;white-space:pre';
      probe.textContent = 'M'.repeat(80);
      textView.appendChild(probe);
      probeWidth = probe.getBoundingClientRect().width;
      probe.remove();
      if (probeWidth === 0) return;
    }
    const box = screen.getBoundingClientRect();
    const size = Math.floor(((box.width * 100) / probeWidth) * 100) / 100;
    textView.style.fontSize = `${size}px`;
  }

  function showText(on) {
    if (textView.hidden === !on) return;
    textView.hidden = !on;
    canvas.style.visibility = on ? 'hidden' : 'visible';
    saveButton.disabled = on;
    if (on) fitText();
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
    shownText = null;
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

  function finish(current, code) {
    if (current.ended) return;
    current.ended = true;
    current.code = code;
    shared.ended = true;
    shared.exitCode = code;
    update(current);
    enableRunButtons(false);
    setStatus(code === 0 ? 'The demo has ended.' : `The demo has ended with exit code ${code}.`);
    againButton.disabled = false;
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
    const cells = new Uint8Array(4000);
    for (let i = 0; i < 2000; ++i) {
      const line = lines[Math.floor(i / 80)] ?? '';
      cells[2 * i] = i % 80 < line.length ? line.charCodeAt(i % 80) : 32;
      cells[2 * i + 1] = 0x07;  // light grey on black
    }
    // No program, so none of its colour table: light grey and black only.
    if (textColours === null) textColours = Array.from({ length: 16 }, (_, i) => (i === 0 ? '#000' : '#aaa'));
    showText(true);
    drawText(cells, -1);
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
    } else {
      if (textColours === null) loadTextColours(M);
      const at = M._web_text_memory();
      drawText(M.HEAPU8.subarray(at, at + 4000), M._web_cursor());
      showText(true);
    }
  }

  // "Frame 1234, 35.043 Hz, paused", as the native window's title says it: the rate
  // when it is not the VGA's 70.086 Hz.
  const kVgaHz = 25175000 / (800 * 449);
  function viewerStatus() {
    const rate = shared.rate;
    let text = `Frame ${shared.frame}`;
    if (rate === 0) text += ', unthrottled';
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
      if (shared.frame !== 0 || shared.paused) setStatus(viewerStatus());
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

  // The frame on screen as an 8-bit indexed PNG, its palette the colour table as
  // shown: the same picture as the native build's F12 screenshots, scaled to 4:3 by
  // the program (640x480 unless image-scale says otherwise), with the pixel shape
  // in a pHYs chunk.
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function pngChunk(type, data) {
    const chunk = new Uint8Array(12 + data.length);
    const view = new DataView(chunk.buffer);
    view.setUint32(0, data.length);
    for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
    chunk.set(data, 8);
    let crc = 0xffffffff;
    for (let i = 4; i < 8 + data.length; ++i) crc = crcTable[(crc ^ chunk[i]) & 0xff] ^ (crc >>> 8);
    view.setUint32(8 + data.length, (crc ^ 0xffffffff) >>> 0);
    return chunk;
  }
  async function indexedPng(indices, width, height, dac) {
    const header = new Uint8Array(13);
    new DataView(header.buffer).setUint32(0, width);
    new DataView(header.buffer).setUint32(4, height);
    header.set([8, 3, 0, 0, 0], 8);
    const palette = dac.map((v) => (v << 2) | (v >> 4));
    // The picture fills a 4:3 screen whatever its size: a pixel is 3 x width wide
    // for every 4 x height it is tall (the unit byte 0: a shape, not a size).
    const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
    const common = gcd(3 * width, 4 * height);
    const shape = new Uint8Array(9);
    new DataView(shape.buffer).setUint32(0, (3 * width) / common);
    new DataView(shape.buffer).setUint32(4, (4 * height) / common);
    const rows = new Uint8Array(height * (width + 1));
    for (let y = 0; y < height; ++y) rows.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
    const packed = await new Response(new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer();
    return new Blob([
      new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      pngChunk('IHDR', header), pngChunk('PLTE', palette), pngChunk('pHYs', shape),
      pngChunk('IDAT', new Uint8Array(packed)),
      pngChunk('IEND', new Uint8Array(0)),
    ], { type: 'image/png' });
  }

  async function saveFrame() {
    if (!run || run.serial < 0 || !run.M || !run.M._web_picture) return;
    const M = run.M;
    const frame = run.shownFrame;
    M.HEAPU8.set(drawnIndices, M._web_picture_frame());
    const at = M._web_picture();
    const width = M._web_picture_width();
    const height = M._web_picture_height();
    const picture = M.HEAPU8.slice(at, at + width * height);
    const blob = await indexedPng(picture, width, height, drawnDac.slice());
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `umbralux-frame-${String(frame).padStart(6, '0')}.png`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  if (!document.fullscreenEnabled) fullscreenButton.disabled = true;
  fullscreenButton.addEventListener('click', () => { fullscreenButton.blur(); toggleFullscreen(); });
  saveButton.addEventListener('click', () => { saveButton.blur(); saveFrame(); });
  againButton.disabled = true;
  // For screens without a keyboard.
  escButton.addEventListener('click', () => { escButton.blur(); sendKey('Escape', false); });
  againButton.addEventListener('click', () => { againButton.blur(); startRun(); });
  // Pause, Step, half and twice the rate: the viewer's keys, for screens without them.
  runButtons.slice(1).forEach((button, what) => button.addEventListener('click', () => {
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
