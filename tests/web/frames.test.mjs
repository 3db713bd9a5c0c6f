// The same frames as the native build: the WebAssembly core run headless under
// node, and the canvas of the page in chromium, against the native build's frames
// made in the same run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, readCanvas, serveSite, watchConsole } from './browser.mjs';
import { readIndexedPng } from './indexed_png.mjs';
import { nativeBuild, nativeProgram, siteDirectory, webBuild } from './paths.mjs';

// wasm32 has no x87 long double: the demo's arithmetic runs on the software extended
// type there, which gives the native build's bits.

function hashLines(command, args) {
  return execFileSync(command, args, { encoding: 'utf8', maxBuffer: 1 << 26 }).trimEnd().split('\n');
}

describe('the WebAssembly core under node', () => {
  test('2000 frames hash as the native build\'s, frame for frame', () => {
    const frames = '2000';
    const native = hashLines(join(nativeBuild, 'tests/web/run_hashes'), [frames]);
    const wasm = hashLines(process.execPath, ['--no-experimental-fetch', join(webBuild, 'tests/web/run_hashes.js'), frames]);
    assert.equal(native.length, 2002, 'a line per frame, the end and the exit code');
    assert.equal(native.at(-1), 'exit 0');
    const first = wasm.findIndex((line, i) => line !== native[i]);
    assert.equal(first, -1, first < 0 ? '' : `first difference: native "${native[first]}", wasm "${wasm[first]}"`);
    assert.equal(wasm.length, native.length);
  });
});

describe('the page\'s canvas', () => {
  let site;
  let browser;
  let dumps;

  before(async () => {
    site = await serveSite(siteDirectory);
    browser = await launchChromium();
    dumps = mkdtempSync(join(tmpdir(), 'umbralux-frames-'));
  });

  after(async () => {
    await browser?.close();
    site?.stop();
    if (dumps) rmSync(dumps, { recursive: true, force: true });
  });

  // Frame 60 is still growing from the centre; frame 150 is a full copy.
  for (const frame of [60, 150]) {
    test(`shows frame ${frame} with the native build's pixels`, async () => {
      const directory = join(dumps, String(frame));
      execFileSync(nativeProgram, ['--display=headless', `--frames=${frame}`, `--dump=${directory}`]);
      const native = readIndexedPng(join(directory, `frame-${String(frame).padStart(6, '0')}.png`));

      const page = await browser.context.newPage();
      const problems = watchConsole(page);
      await page.goto(`${site.url}?hz=0&pause=${frame}`);
      await page.waitForFunction((n) => window.umbralux.drawnFrame === n, frame, { timeout: 30000 });
      const shown = await readCanvas(page);
      assert.ok(Number.isInteger(shown.kx) && Number.isInteger(shown.ky), 'whole-number blocks');
      assert.equal(shown.blurred, 0, 'every block is one colour');
      let differing = 0;
      let firstDifference = null;
      for (let i = 0; i < 320 * 200; ++i) {
        const index = native.pixels[i];
        const expected = [native.palette[index * 3], native.palette[index * 3 + 1], native.palette[index * 3 + 2]];
        const actual = shown.rgb.slice(i * 3, i * 3 + 3);
        if (expected.some((v, k) => v !== actual[k])) {
          ++differing;
          firstDifference ??= `(${i % 320}, ${Math.floor(i / 320)}): native ${expected}, page ${actual}`;
        }
      }
      assert.equal(differing, 0, `${differing} pixels differ, first at ${firstDifference}`);
      assert.deepEqual(problems, []);
      await page.close();
    });
  }
});
