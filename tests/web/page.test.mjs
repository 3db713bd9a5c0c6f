// The page in Debian's chromium, headless, against the site served on localhost:
// keys, the exit screen and the reports as the native build writes them, a new
// run, the page's clock, the layout on a desktop and on a phone, and a console
// without errors.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, readCanvas, serveSite, watchConsole } from './browser.mjs';
import { readIndexedPng } from './indexed_png.mjs';
import { nativeProgram, siteDirectory, textPicture } from './paths.mjs';

let site;
let browser;

before(async () => {
  site = await serveSite(siteDirectory);
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  site?.stop();
});

// A page with its console watched; `check` fails on anything it said.
async function openPage(query, options = {}) {
  const page = await (options.browser ?? browser).context.newPage();
  if (options.viewport) await page.setViewportSize(options.viewport);
  const problems = watchConsole(page);
  if (options.clock) await page.clock.install({ time: 0 });
  await page.goto(`${site.url}${query ? `?${query}` : ''}`);
  return {
    page,
    async check() {
      assert.deepEqual(problems, [], 'the console stays free of errors and warnings');
      await page.close();
    },
  };
}

function state(page) {
  return page.evaluate(() => ({ ...window.umbralux }));
}

async function waitForFrame(page, frame) {
  await page.waitForFunction((n) => window.umbralux.shownFrame >= n, frame, { timeout: 30000 });
}

async function waitForEnd(page) {
  await page.waitForFunction(() => window.umbralux.ended, null, { timeout: 30000 });
}

// The text screen's rows as the page shows them, each with its cells' colours.
function textRows(page) {
  return page.evaluate(() => [...document.querySelectorAll('#text .row')].map((row) => {
    const cells = [];
    for (const span of row.querySelectorAll('span')) {
      const style = getComputedStyle(span);
      for (const character of span.textContent) cells.push({ character, color: style.color, background: style.backgroundColor });
    }
    return { text: row.textContent, cells };
  }));
}

// What the native build writes to a standard output that is not a terminal.
function nativeLines(args) {
  let output;
  try {
    output = execFileSync(nativeProgram, ['--display=headless', ...args], { encoding: 'latin1' });
  } catch (error) {
    output = error.stdout;
  }
  const lines = output.split('\n');
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// The page's rows without the trailing blanks and the empty rows at the bottom.
function visibleLines(rows) {
  const lines = rows.map((row) => row.text.replace(/[\s\u00a0]+$/, ''));
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

const kLightCyan = 'rgb(85, 255, 255)';
const kBlue = 'rgb(0, 0, 170)';

describe('the demo in the page', () => {
  test('Up and letters do not end the demo; Esc shows the exit screen as the native build does', async () => {
    const { page, check } = await openPage('');
    await waitForFrame(page, 5);
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('q');
    await page.keyboard.press('F1');
    const before = (await state(page)).shownFrame;
    await waitForFrame(page, before + 20);
    assert.equal((await state(page)).ended, false, 'the demo runs on after Up, q and F1');

    await page.keyboard.press('Escape');
    await waitForEnd(page);
    const ended = await state(page);
    assert.equal(ended.exitCode, 0);
    assert.equal(await page.isVisible('#text'), true);
    assert.equal(await page.isVisible('#frame'), false);

    const rows = await textRows(page);
    assert.equal(rows.length, 25);
    for (const row of rows) assert.equal(row.cells.length, 80);
    assert.deepEqual(visibleLines(rows), nativeLines(['--frames=1']));
    assert.match(rows[0].text, /^ Umbralux {2,}\S/);
    assert.equal(rows[2].text.trimEnd(), 'Contact Info:');
    for (const cell of rows[0].cells) {
      assert.deepEqual([cell.color, cell.background], [kLightCyan, kBlue], 'the banner is light cyan on blue');
    }
    for (const cell of rows[2].cells) {
      assert.deepEqual([cell.color, cell.background], ['rgb(170, 170, 170)', 'rgb(0, 0, 0)'], 'console lines are grey on black');
    }
    assert.equal(await page.isEnabled('#again'), true);
    assert.equal(await page.isEnabled('#save'), false);
    await check();
  });

  test('after a flood of 2000 keys Esc still ends the demo within the 15 frames of the keyboard buffer', async () => {
    const { page, check } = await openPage('');
    await waitForFrame(page, 5);
    // All at once, as a paste comes: the buffer keeps 15 and drops the rest.
    await page.evaluate(() => {
      for (let i = 0; i < 2000; ++i) {
        window.dispatchEvent(new KeyboardEvent('keydown', { key: 'abcdefghijklmnopqrstuvwxyz'[i % 26] }));
      }
    });
    const flooded = (await state(page)).shownFrame;
    await waitForFrame(page, flooded + 2);
    const pressed = (await state(page)).shownFrame;
    await page.keyboard.press('Escape');
    await waitForEnd(page);
    const ended = await state(page);
    assert.equal(ended.exitCode, 0);
    // At most the 15 keys held before it, and a few frames for the key to reach the page.
    assert.ok(ended.shownFrame - pressed <= 15 + 10, `Esc was read ${ended.shownFrame - pressed} frames after it was pressed`);
    await check();
  });

  test('on a screen without a keyboard, the Esc button ends the demo as the key does', async () => {
    const { page, check } = await openPage('', { viewport: { width: 375, height: 667 } });
    await waitForFrame(page, 5);
    await page.click('#esc');
    await waitForEnd(page);
    assert.equal((await state(page)).exitCode, 0);
    assert.deepEqual(visibleLines(await textRows(page)), nativeLines(['--frames=1']));
    assert.equal(await page.isEnabled('#esc'), false);
    await check();
  });

  test('Run again starts a new run with its own frames', async () => {
    const { page, check } = await openPage('frames=40');
    await waitForEnd(page);
    assert.equal((await state(page)).exitCode, 0);
    await page.click('#again');
    await page.waitForFunction(() => window.umbralux.runs === 2 && window.umbralux.shownFrame >= 1 && !window.umbralux.ended);
    const running = await state(page);
    assert.ok(running.frame < 40, 'the new run starts from its first frame');
    assert.equal(await page.isVisible('#frame'), true);
    assert.equal(await page.isVisible('#text'), false);
    assert.equal(await page.isEnabled('#again'), false);
    await waitForEnd(page);
    const second = await state(page);
    assert.equal(second.exitCode, 0);
    assert.equal(second.frame, 40);
    assert.deepEqual(visibleLines(await textRows(page)), nativeLines(['--frames=1']));
    await check();
  });

  // The native build's frame n, presented, as RGB: its dump from a run that starts there.
  function nativeFrameRgb(n) {
    const dir = mkdtempSync(join(tmpdir(), 'umbralux-step-'));
    try {
      execFileSync(nativeProgram, ['--display=headless', `--start=${n}`, '--frames=1', `--dump=${dir}`]);
      const png = readIndexedPng(join(dir, `frame-${String(n).padStart(6, '0')}.png`));
      return Array.from(png.pixels, (index) => [0, 1, 2].map((k) => png.palette[index * 3 + k])).flat();
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }

  test('the Pause and Step buttons hold the picture and step one frame; the counter says so', async () => {
    const { page, check } = await openPage('', { viewport: { width: 375, height: 667 } });
    await waitForFrame(page, 120);
    await page.click('#pause');
    await page.waitForFunction(() => window.umbralux.paused);
    // The frame the wait held the machine in: one more may have been presented
    // within the refresh in which the button was pressed.
    await page.waitForTimeout(100);
    const held = (await state(page)).drawnFrame;
    await page.waitForFunction((n) => document.getElementById('status').textContent === `Frame ${n}, paused`, held);
    assert.equal(await page.getAttribute('#pause', 'aria-pressed'), 'true');
    const before = await page.locator('#frame').screenshot();
    await page.waitForTimeout(1000);
    assert.ok(before.equals(await page.locator('#frame').screenshot()), 'a second later the picture is the same');
    assert.equal((await state(page)).drawnFrame, held);
    // A step: the next frame, the native build's pixels, and paused again.
    await page.click('#step');
    await page.waitForFunction((n) => window.umbralux.drawnFrame === n + 1, held);
    await page.waitForTimeout(300);
    const stepped = await state(page);
    assert.equal(stepped.drawnFrame, held + 1, 'exactly one frame');
    assert.equal(stepped.paused, true);
    assert.deepEqual((await readCanvas(page)).rgb, nativeFrameRgb(held + 1));
    await page.waitForFunction((n) => document.getElementById('status').textContent === `Frame ${n}, paused`, held + 1);
    // Half the rate and back, then on again with the button.
    await page.click('#slower');
    await page.waitForFunction(() => document.getElementById('status').textContent.endsWith(', 35.043 Hz, paused'));
    await page.click('#faster');
    await page.waitForFunction(() => /^Frame \d+, paused$/.test(document.getElementById('status').textContent));
    await page.click('#pause');
    await waitForFrame(page, held + 10);
    assert.equal((await state(page)).paused, false);
    await check();
  });

  test('the viewer\'s keys in the page: Space pauses, Right steps, the rate keys, Esc while paused ends', async () => {
    const { page, check } = await openPage('');
    await waitForFrame(page, 110);
    await page.keyboard.press(' ');
    await page.waitForFunction(() => window.umbralux.paused);
    await page.waitForTimeout(100);
    const held = (await state(page)).drawnFrame;
    await page.keyboard.press('ArrowRight');
    await page.waitForFunction((n) => window.umbralux.drawnFrame === n + 1, held);
    await page.keyboard.press('[');
    await page.keyboard.press('[');
    await page.waitForFunction(() => document.getElementById('status').textContent.endsWith(', 17.522 Hz, paused'));
    await page.keyboard.press('\\');
    await page.waitForFunction(() => /^Frame \d+, paused$/.test(document.getElementById('status').textContent));
    await page.keyboard.press('Escape');
    await waitForEnd(page);
    assert.equal((await state(page)).exitCode, 0);
    assert.deepEqual(visibleLines(await textRows(page)), nativeLines(['--frames=1']));
    await check();
  });

  // The same picture as the native F12: at 4:3, 640x480 by default (each pixel
  // twice across, its row 2.4 times down), with the pixel shape in pHYs (pixels
  // per unit across and down: 6:5 for 320x200, whose pixels are taller than wide);
  // the image-scale parameter as --image-scale.
  const pictures = [
    { query: '', size: [640, 480], shape: [1, 1] },
    { query: '&image-scale=3', size: [960, 720], shape: [1, 1] },
    { query: '&image-scale=0', size: [320, 200], shape: [6, 5] },
  ];
  for (const { query, size, shape } of pictures) {
    test(`Save PNG saves the frame on the canvas as F12 does, ${size[0]}x${size[1]}`, async () => {
      const { page, check } = await openPage(`hz=0&pause=150${query}`);
      await page.waitForFunction(() => window.umbralux.drawnFrame === 150, null, { timeout: 30000 });
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
      assert.equal(download.suggestedFilename(), 'umbralux-frame-000150.png');
      const png = readIndexedPng(await download.path());
      assert.deepEqual([png.width, png.height, png.palette.length], [...size, 768]);
      assert.deepEqual(png.shape, { x: shape[0], y: shape[1], unit: 0 });
      const shown = await readCanvas(page);
      const [width, height] = size;
      let differing = 0;
      for (let y = 0; y < height; ++y) {
        for (let x = 0; x < width; ++x) {
          const i = y * width + x;
          const from = Math.floor((y * 200) / height) * 320 + Math.floor((x * 320) / width);
          for (let k = 0; k < 3; ++k) if (png.palette[png.pixels[i] * 3 + k] !== shown.rgb[from * 3 + k]) ++differing;
        }
      }
      assert.equal(differing, 0, 'the file holds what the canvas shows, scaled');
      assert.ok(new Set(png.pixels).size > 20, 'a frame of the demo, not an empty picture');
      await check();
    });
  }

  const reports = [
    { name: 'the heap report', query: 'heap=60000', args: ['--heap=60000'], code: 1 },
    { name: 'the heap report after the switches\' lines', query: 'heap=60000&switches=/VGA/cpu', args: ['--heap=60000', '/VGA', '/cpu'], code: 1, tail: true },
    { name: 'the exit screen with the largest heap', query: 'heap=16777216&frames=2&hz=0', args: ['--heap=16777216', '--frames=2'], code: 0 },
    { name: 'the exit screen after the lines of every switch', query: 'switches=/SYSFONTS/VGA/CPU/S3&frames=2&hz=0', args: ['--frames=2', '/SYSFONTS', '/VGA', '/CPU', '/S3'], code: 0, tail: true },
  ];
  for (const { name, query, args, code, tail } of reports) {
    test(`text mode shows ${name}`, async () => {
      const { page, check } = await openPage(query);
      await waitForEnd(page);
      assert.equal((await state(page)).exitCode, code);
      const shown = visibleLines(await textRows(page));
      const native = nativeLines(args);
      // A mode switch clears the text screen: only the lines after it stay there.
      assert.deepEqual(shown, tail ? native.slice(native.length - shown.length) : native);
      if (tail) assert.ok(native.length > shown.length, 'lines came before the last mode switch');
      await check();
    });
  }

  // The page's parameters are read by the program's own option table: its ranges
  // and its parser of numbers, the message in the page's terms.
  const rate = 'expected a rate from 0.01 to 10000 (0: unthrottled)';
  const badParameters = [
    { query: 'hz=fast', line: `hz=fast: ${rate}` },
    { query: 'hz=0x10', line: `hz=0x10: ${rate}` },
    { query: 'hz=%20%205', line: `hz=  5: ${rate}` },
    { query: 'hz=1e-20', line: `hz=1e-20: ${rate}` },
    { query: 'hz=1e-300', line: `hz=1e-300: ${rate}` },
    { query: 'hz=4.9e-324', line: `hz=4.9e-324: ${rate}` },
    { query: 'hz=1e300', line: `hz=1e300: ${rate}` },
    // Read as 0 (unthrottled) before: too small for a double, or an exponent past one.
    { query: 'hz=1e-400', line: `hz=1e-400: ${rate}` },
    { query: 'hz=0e999999', line: `hz=0e999999: ${rate}` },
    { query: 'heap=0', line: 'heap=0: expected a whole number from 1024 to 16777216' },
    { query: 'heap=1e6', line: 'heap=1e6: expected a whole number from 1024 to 16777216' },
    { query: 'frames=1e2', line: 'frames=1e2: expected a whole number of 1 or more' },
    { query: 'start=1.5', line: 'start=1.5: expected a whole number from -2147483648 to 2147483647' },
    { query: 'switches=/VGA&colours=16', line: 'unknown parameter colours (known: switches, frames, start, hz, image-scale, heap, pause)' },
    // A NUL does not cut a value short, and characters are shown as themselves
    // where the PC's character set has them, else as escapes.
    { query: 'frames=3%00junk', line: 'frames=3\\x00junk: expected a whole number of 1 or more' },
    { query: 'hz=1%00abc', line: `hz=1\\x00abc: ${rate}` },
    { query: 'fr%00ames=3', line: 'unknown parameter fr\\x00ames (known: switches, frames, start, hz, image-scale, heap, pause)' },
    { query: 'hz=caf%C3%A9', line: `hz=café: ${rate}` },
    { query: 'hz=1%E2%80%AE2', line: `hz=1\\u202E2: ${rate}` },
    { query: 'hz=%F0%9F%98%80', line: `hz=\\U0001F600: ${rate}` },
    // The address's own decoding makes a broken UTF-8 sequence U+FFFD.
    { query: 'hz=%C3', line: `hz=\\uFFFD: ${rate}` },
  ];
  for (const { query, line } of badParameters) {
    test(`a bad parameter is reported on the text screen: ${query}`, async () => {
      const { page, check } = await openPage(query);
      await waitForEnd(page);
      assert.equal((await state(page)).exitCode, 2);
      // A line longer than the screen's 80 columns goes on in the next row.
      const lines = visibleLines(await textRows(page));
      assert.equal(lines.join(''), `umbralux: ${line}`);
      await check();
    });
  }

  // Run again after a bad parameter offers the address without it (the first bad
  // one, the others kept as they were), and runs that.
  const without = [
    { query: 'hz=fast&frames=3', left: 'hz', rest: '?frames=3', code: 0 },
    { query: 'frames=3&hz=0&heap=12', left: 'heap', rest: '?frames=3&hz=0', code: 0 },
    { query: 'switches=%2FVGA&frames=3&frames=x', left: 'frames', rest: '?switches=%2FVGA&frames=3', code: 0 },
    { query: 'hz=fast&hz=slow', left: 'hz', rest: '?hz=slow', code: 2 },
  ];
  for (const { query, left, rest, code } of without) {
    test(`Run again after a bad parameter runs without it: ${query}`, async () => {
      const { page, check } = await openPage(query);
      await waitForEnd(page);
      assert.equal(await page.textContent('#again'), `Run again without ${left}`);
      await page.click('#again');
      await page.waitForFunction(() => window.umbralux.runs === 2 && window.umbralux.ended, null, { timeout: 30000 });
      assert.equal(await page.evaluate(() => location.search), rest);
      assert.equal((await state(page)).exitCode, code);
      assert.equal(await page.textContent('#again'), code === 2 ? `Run again without ${left}` : 'Run again');
      await check();
    });
  }
});

test('opened from the disk, the page says that it must be served over http, and how', async () => {
  const page = await browser.context.newPage();
  await page.goto(`file://${siteDirectory}/index.html`);
  await page.waitForFunction(() => window.umbralux?.ended, null, { timeout: 30000 });
  assert.match(await page.textContent('#status'), /must be served over http/);
  const screen = await page.evaluate(() => [...document.querySelectorAll('#text .row')].map((row) => row.textContent));
  assert.equal(screen.length, 25);
  assert.match(screen[0], /^This page must be served over http/);
  assert.ok(screen.some((row) => row.includes('bash scripts/web.sh') && row.includes('http://localhost:8070/')));
  assert.ok(screen.some((row) => row.includes('python3 -m http.server') && row.includes('http://localhost:8000/')));
  await page.close();
});

describe('the page clock', () => {
  // With the page's clock in the test's hand (paused: it moves only when the test
  // moves it), animation frames come at 60 Hz; the demo's frames must come at
  // 70.086 Hz all the same.
  // The fake clock holds for every page of a browser, so these pages get one of their own.
  let ownBrowser;
  before(async () => { ownBrowser = await launchChromium(); });
  after(async () => { await ownBrowser?.close(); });

  async function openPaused(query = '') {
    const opened = await openPage(query, { clock: true, browser: ownBrowser });
    await opened.page.clock.pauseAt((await opened.page.evaluate(() => Date.now())) + 1000);
    for (let i = 0; i < 100 && (await state(opened.page)).frame === 0; ++i) await opened.page.clock.runFor(100);
    assert.ok((await state(opened.page)).frame > 0, 'the demo has started');
    return opened;
  }

  test('frames follow the page clock at 70.086 Hz, not the animation frames', async () => {
    const { page, check } = await openPaused();
    const start = await state(page);
    await page.clock.runFor(10000);
    const later = await state(page);
    const frames = later.frame - start.frame;
    assert.ok(Math.abs(frames - 700.86) <= 1, `${frames} frames in 10 s of page time`);
    const drawn = later.drawnFrame;
    assert.ok(later.frame - drawn <= 2, `the canvas shows a recent frame (${drawn} of ${later.frame})`);
    await check();
  });

  // Frames come no faster than the page gives the program its turns and its clock
  // moves: with the clock in the test's hand, it moves at the page's timers and
  // animation frames only. A rate the page falls short of (by a tenth or more) is
  // said with the rate run, as counted on the same clock.
  const rates = [
    { query: 'hz=10000', hz: 10000, kept: /^Frame \d+, 10000 Hz$/ },
    { query: 'hz=1000', hz: 1000, kept: /^Frame \d+, 1000 Hz$/ },
    { query: 'hz=250', hz: 250, kept: /^Frame \d+, 250 Hz$/ },
    { query: '', hz: 70.086, kept: /^Frame \d+$/ },
  ];
  for (const { query, hz, kept } of rates) {
    test(`the status line at ${hz} Hz says the rate the frames come at`, async () => {
      const { page, check } = await openPaused(query);
      const start = await state(page);
      await page.clock.runFor(3000);
      const run = ((await state(page)).frame - start.frame) / 3;
      const status = await page.textContent('#status');
      if (run >= 0.9 * hz) {
        assert.match(status, kept, `at ${run} frames a second`);
      } else {
        const said = new RegExp(`^Frame \\d+, (\\d+) of ${hz} Hz$`).exec(status);
        assert.ok(said, `"${status}" at ${run} frames a second`);
        assert.ok(Math.abs(Number(said[1]) - run) <= 0.1 * run, `"${status}" at ${run} frames a second`);
      }
      await check();
    });
  }

  test('a long pause of the page clock is skipped, not caught up', async () => {
    const { page, check } = await openPaused();
    const start = await state(page);
    await page.clock.fastForward(60000);  // as a hidden tab
    await page.clock.runFor(100);
    const later = await state(page);
    assert.ok(later.frame - start.frame < 20, `${later.frame - start.frame} frames after a minute away`);
    await page.clock.runFor(1000);
    const running = await state(page);
    assert.ok(Math.abs(running.frame - later.frame - 70.086) <= 1, 'and the demo runs on at its rate');
    await check();
  });
});

describe('the text screen in the page', () => {
  // The cursor's blink in the test's hand: the fake clock holds for every page of
  // a browser, so these pages get one of their own.
  let ownBrowser;
  before(async () => { ownBrowser = await launchChromium(); });
  after(async () => { await ownBrowser?.close(); });
  const kBlinkMs = (8 * 800 * 449 * 1000) / 25175000;  // 8 refreshes at 70.086 Hz

  // The picture on the page, read back 1:1 (each whole block's top-left pixel, RGB)
  // with the number of pixels that differ from their block's.
  function readTextPicture(page) {
    return page.evaluate(() => {
      const canvas = document.querySelector('#text canvas');
      const kx = canvas.width / 720;
      const ky = canvas.height / 400;
      // Read through a copy: reading the page's own canvas twice makes it warn.
      const copy = document.createElement('canvas');
      copy.width = canvas.width;
      copy.height = canvas.height;
      const copied = copy.getContext('2d', { willReadFrequently: true });
      copied.drawImage(canvas, 0, 0);
      const data = copied.getImageData(0, 0, canvas.width, canvas.height).data;
      const rgb = new Uint8Array(720 * 400 * 3);
      let blurred = 0;
      for (let y = 0; y < 400; ++y) {
        for (let x = 0; x < 720; ++x) {
          const at = (y * ky * canvas.width + x * kx) * 4;
          rgb.set(data.subarray(at, at + 3), (y * 720 + x) * 3);
          for (let dy = 0; dy < ky; ++dy) {
            for (let dx = 0; dx < kx; ++dx) {
              const other = ((y * ky + dy) * canvas.width + x * kx + dx) * 4;
              if (data[other] !== data[at] || data[other + 1] !== data[at + 1] || data[other + 2] !== data[at + 2]) ++blurred;
            }
          }
        }
      }
      return { rgb: Array.from(rgb), blurred, kx, ky };
    });
  }

  // Where two pictures first differ, and in how many pixels.
  function difference(a, b) {
    let count = 0;
    let first = -1;
    for (let i = 0; i < a.length; i += 3) {
      if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) {
        if (count++ === 0) first = i / 3;
      }
    }
    return count === 0 ? null : `${count} pixels differ, the first at (${first % 720}, ${Math.floor(first / 720)})`;
  }

  const cases = [
    { name: 'the exit screen', query: 'frames=2&hz=0', args: ['2'], viewport: { width: 1280, height: 800 } },
    { name: 'the exit screen after every switch\'s line, on a phone', query: 'switches=/SYSFONTS/VGA/CPU/S3&frames=2&hz=0',
      args: ['2', '/SYSFONTS', '/VGA', '/CPU', '/S3'], viewport: { width: 390, height: 844 } },
  ];
  for (const { name, query, args, viewport } of cases) {
    test(`${name} is the native window's picture, pixel for pixel, in both phases of the cursor`, async () => {
      const native = execFileSync(textPicture, args, { maxBuffer: 1 << 22 });
      const size = 720 * 400 * 3;
      assert.equal(native.length, 2 * size);
      const phases = [native.subarray(0, size), native.subarray(size)];
      assert.ok(difference(phases[0], phases[1]) !== null, 'the cursor is on the screen');
      const { page, check } = await openPage(query, { viewport, clock: true, browser: ownBrowser });
      await waitForEnd(page);
      // The blink held still, and then moved on by one phase.
      await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
      const phaseShown = async () => {
        const shown = await readTextPicture(page);
        assert.equal(shown.blurred, 0, 'whole blocks');
        const phase = phases.findIndex((picture) => difference(shown.rgb, picture) === null);
        assert.ok(phase >= 0, `the picture is neither phase: ${difference(shown.rgb, phases[0])}`);
        return phase;
      };
      const first = await phaseShown();
      await page.clock.runFor(kBlinkMs);
      assert.equal(await phaseShown(), 1 - first, 'the cursor blinks');
      // Nothing of the text over the picture shows: the screen looks the same without it.
      const screen = page.locator('#screen');
      const withText = await screen.screenshot();
      await page.evaluate(() => { for (const row of document.querySelectorAll('#text .row')) row.style.visibility = 'hidden'; });
      assert.ok(withText.equals(await screen.screenshot()), 'the cells\' text is not seen over the picture');
      await check();
    });
  }
});

describe('the page layout', () => {
  // The exit screen's 80 columns fit the width of any screen, a phone's too:
  // nothing cut off, nothing to scroll sideways.
  for (const viewport of [{ name: 'desktop', width: 1280, height: 800 }, { name: 'phone', width: 390, height: 844 }]) {
    test(`the exit screen fits a ${viewport.name}'s width`, async () => {
      const { page, check } = await openPage('frames=2&hz=0', { viewport });
      await waitForEnd(page);
      const fit = await page.evaluate(() => {
        const text = document.getElementById('text');
        const screen = document.getElementById('screen').getBoundingClientRect();
        const widest = Math.max(...[...text.querySelectorAll('.row')].map((row) => row.getBoundingClientRect().right));
        return {
          overflow: text.scrollWidth - text.clientWidth,
          page: document.documentElement.scrollWidth - window.innerWidth,
          widest,
          right: screen.right,
          rows: [...text.querySelectorAll('.row')].map((row) => row.textContent),
        };
      });
      assert.ok(fit.overflow <= 0, `the text scrolls sideways by ${fit.overflow} px`);
      assert.ok(fit.page <= 0, 'the page does not scroll sideways');
      assert.ok(fit.widest <= fit.right + 0.5, `rows end at ${fit.widest}, the screen at ${fit.right}`);
      assert.ok(fit.rows.some((row) => row.includes('A small software renderer')), 'the banner is all there');
      await check();
    });
  }

  const viewports = [
    { name: 'desktop', width: 1280, height: 800 },
    { name: 'phone, upright', width: 375, height: 667 },
    { name: 'phone, across', width: 667, height: 375 },
  ];
  for (const viewport of viewports) {
    test(`the 4:3 screen and the buttons fit a ${viewport.name} viewport without moving`, async () => {
      const { page, check } = await openPage('', { viewport });
      await page.evaluate(() => {
        window.shifts = 0;
        new PerformanceObserver((list) => { for (const entry of list.getEntries()) window.shifts += entry.value; })
          .observe({ type: 'layout-shift', buffered: true });
      });
      const early = await page.locator('#screen').boundingBox();
      await waitForFrame(page, 30);
      const box = await page.locator('#screen').boundingBox();
      assert.deepEqual(box, early, 'the screen does not move when the demo starts');
      assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `4:3, not ${box.width}x${box.height}`);
      const bar = await page.locator('#bar').boundingBox();
      assert.ok(box.y + box.height <= bar.y + 0.5, 'the screen stays above the bar');
      assert.ok(Math.abs(box.width - viewport.width) < 1 || Math.abs(box.height - bar.y) < 1, 'the screen fills the width or the height');
      for (const id of ['#esc', '#pause', '#step', '#stages', '#slower', '#faster', '#fullscreen', '#save', '#record', '#again']) {
        const button = await page.locator(id).boundingBox();
        assert.ok(button.x >= 0 && button.x + button.width <= viewport.width, `${id} is on the screen`);
        assert.ok(button.height >= 24, `${id} is large enough to tap`);
      }
      const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
      assert.ok(overflow <= 0, 'the page does not scroll sideways');
      assert.equal(await page.evaluate(() => window.shifts), 0, 'no layout shift');
      // The canvas's backing store is whole blocks of at least the shown size.
      const store = await page.evaluate(() => {
        const canvas = document.getElementById('frame');
        return { width: canvas.width, height: canvas.height, shown: canvas.getBoundingClientRect().width * devicePixelRatio };
      });
      assert.equal(store.width % 320, 0);
      assert.equal(store.height % 200, 0);
      assert.ok(store.width >= store.shown && store.width < store.shown + 320);
      await check();
    });
  }
});
