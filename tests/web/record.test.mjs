// The page's Record button in Debian's chromium, headless: a recording of about two
// seconds with a pause in it, read back with FFmpeg's libraries (video_probe):
// one frame for each refresh recorded, each at its exact time, paused time left
// out, a frame's picture against the native build's frame; what the first load
// fetches; the button gone without the browser's video encoder.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, serveSite, watchConsole } from './browser.mjs';
import { readIndexedPng } from './indexed_png.mjs';
import { firstLoadFiles, nativeProgram, siteDirectory, videoProbe } from './paths.mjs';

let site;
let browser;
let work;

before(async () => {
  site = await serveSite(siteDirectory);
  browser = await launchChromium();
  work = mkdtempSync(join(tmpdir(), 'umbralux-record-'));
});

after(async () => {
  await browser?.close();
  site?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

function probe(file, index) {
  const args = index === undefined ? [file] : [file, String(index), join(work, 'frame.rgb')];
  const fields = Object.fromEntries(execFileSync(videoProbe, args, { encoding: 'utf8' }).trim().split('\n')
    .map((line) => [line.slice(0, line.indexOf(' ')), line.slice(line.indexOf(' ') + 1)]));
  return { ...fields, frames: Number(fields.frames), pts: fields.pts.split(' ').map(Number) };
}

// The native build's frame `frame`, scaled to 640x480 as the page's pictures are
// (whole columns doubled, rows by nearest), as RGB.
function nativePicture(frame) {
  const directory = join(work, `native-${frame}`);
  execFileSync(nativeProgram, ['--display=headless', `--frames=${frame}`, `--dump=${directory}`]);
  const png = readIndexedPng(join(directory, `frame-${String(frame).padStart(6, '0')}.png`));
  const rgb = new Uint8Array(640 * 480 * 3);
  for (let y = 0; y < 480; ++y) {
    for (let x = 0; x < 640; ++x) {
      const index = png.pixels[Math.floor((y * 200) / 480) * 320 + (x >> 1)];
      for (let k = 0; k < 3; ++k) rgb[(y * 640 + x) * 3 + k] = png.palette[index * 3 + k];
    }
  }
  return rgb;
}

function meanDifference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; ++i) sum += Math.abs(a[i] - b[i]);
  return sum / a.length;
}

test('Record and Stop save every refresh in between, at its time, without the paused time', async () => {
  const page = await browser.context.newPage();
  const problems = watchConsole(page);
  const fetched = [];
  page.on('response', async (response) => {
    fetched.push({ name: new URL(response.url()).pathname.slice(1) || 'index.html', bytes: (await response.body()).length });
  });
  await page.goto(site.url);
  await page.waitForFunction(() => window.umbralux.shownFrame >= 30, null, { timeout: 30000 });
  // The first load: the page and the program, no module of Save PNG or of recording.
  const loaded = fetched.map((f) => f.name).sort();
  assert.deepEqual(loaded, [...firstLoadFiles].sort());
  const firstBytes = fetched.reduce((sum, f) => sum + f.bytes, 0);
  assert.ok(firstBytes < 300000, `the first load fetched ${firstBytes} bytes`);
  assert.equal(await page.isVisible('#record'), true);

  await page.click('#record');
  await page.waitForFunction(() => window.umbralux.recording?.refreshes >= 70, null, { timeout: 30000 });
  assert.equal(await page.textContent('#record'), 'Stop');
  await page.click('#pause');
  await page.waitForFunction(() => window.umbralux.paused);
  const atPause = await page.evaluate(() => window.umbralux.recording.refreshes);
  await page.waitForTimeout(1000);
  assert.equal(await page.evaluate(() => window.umbralux.recording.refreshes), atPause, 'nothing is recorded while paused');
  await page.click('#pause');
  await page.waitForFunction(() => window.umbralux.recording.refreshes >= 140, null, { timeout: 30000 });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#record')]);
  const file = join(work, download.suggestedFilename());
  await download.saveAs(file);
  const recorded = await page.evaluate(() => ({
    refreshes: window.umbralux.recording.refreshes,
    frames: window.umbralux.recording.frames,
    extension: window.umbralux.recording.format.extension,
  }));
  assert.equal(download.suggestedFilename(), `umbralux-0001.${recorded.extension}`);
  assert.equal(await page.textContent('#record'), 'Record');

  // One frame a refresh; frame k at k x 500/35043 s in the container's time base
  // (WebM's milliseconds, rounded to the nearest; MP4's 1/35043 s exactly), so the
  // second of pause is not in it.
  const read = probe(file);
  assert.equal(read.frames, recorded.refreshes);
  assert.equal(read.size, '640x480');
  const [num, den] = read.time_base.split('/').map(Number);
  assert.deepEqual([num, den], recorded.extension === 'webm' ? [1, 1000] : [1, 35043]);
  const expected = read.pts.map((_, k) => (recorded.extension === 'webm' ? Math.round((k * 500 * 1000) / 35043) : k * 500));
  assert.deepEqual(read.pts, expected);
  assert.ok(read.pts.at(-1) * num / den < (recorded.refreshes * 500) / 35043, 'the length is the refreshes\' alone');

  // A frame's picture against the native build's frame of the same number; a
  // frame 20 further on differs far more (the picture checked is the right one).
  const index = 100;
  const shown = recorded.frames[index];
  probe(file, index);
  const decoded = new Uint8Array(readFileSync(join(work, 'frame.rgb')));
  const same = meanDifference(decoded, nativePicture(shown));
  const other = meanDifference(decoded, nativePicture(shown + 20));
  assert.ok(same < 5, `frame ${index} (the demo's frame ${shown}) differs from the native one by ${same.toFixed(2)} a byte`);
  assert.ok(other > 2 * same, `and from frame ${shown + 20} by ${other.toFixed(2)}`);
  console.log(`# frame ${index}: ${same.toFixed(2)} from the native frame, ${other.toFixed(2)} from one 20 further; ${recorded.refreshes} refreshes, ${recorded.extension}`);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a browser without a video encoder shows no Record button', async () => {
  const page = await browser.context.newPage();
  await page.addInitScript(() => { delete window.VideoEncoder; });
  await page.goto(site.url);
  await page.waitForFunction(() => window.umbralux.shownFrame >= 5, null, { timeout: 30000 });
  assert.equal(await page.isVisible('#record'), false);
  assert.equal(await page.isVisible('#save'), true);
  await page.close();
});
