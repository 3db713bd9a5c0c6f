// The page's Stages view in Debian's chromium, headless: the paused frame after
// each drawing stage, against the native build's --stages pictures of that frame,
// the last one against the page's own canvas; Esc closes it without reaching the
// demo.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchChromium, readCanvas, serveSite, watchConsole } from './browser.mjs';
import { readIndexedPng } from './indexed_png.mjs';
import { nativeProgram, siteDirectory } from './paths.mjs';

let site;
let browser;
let pictures;

before(async () => {
  site = await serveSite(siteDirectory);
  browser = await launchChromium();
  pictures = mkdtempSync(join(tmpdir(), 'umbralux-stages-'));
});

after(async () => {
  await browser?.close();
  site?.stop();
  if (pictures) rmSync(pictures, { recursive: true, force: true });
});

// The native build's pictures of frame `frame`'s stages, in order: the stage's
// name (from the file's) and the RGB of every pixel.
function nativeStages(frame) {
  const directory = join(pictures, String(frame));
  execFileSync(nativeProgram, ['--display=headless', `--start=${frame}`, '--frames=1', `--stages=${directory}`],
    { stdio: ['ignore', 'ignore', 'inherit'] });
  return readdirSync(directory).sort().map((file) => {
    const png = readIndexedPng(join(directory, file));
    const rgb = [];
    for (const index of png.pixels) rgb.push(...png.palette.slice(index * 3, index * 3 + 3));
    return { name: /^frame-\d+-\d\d-(.+)\.png$/.exec(file)[1], rgb };
  });
}

// Where two pictures of 320x200 RGB first differ, or null.
function firstDifference(expected, actual) {
  for (let i = 0; i < 320 * 200 * 3; ++i) {
    if (expected[i] !== actual[i]) return `(${Math.floor(i / 3) % 320}, ${Math.floor(i / 960)}): ${expected.slice(i - (i % 3), i - (i % 3) + 3)} against ${actual.slice(i - (i % 3), i - (i % 3) + 3)}`;
  }
  return null;
}

// Frame 132 has the light's marker in front of the sphere, paused where the page
// was told to; the other run is paused by its button at whatever frame it is on.
const cases = [
  { name: 'frame 132, paused by pause=132', query: 'hz=0&pause=132' },
  { name: 'the frame the Pause button held', query: '', pauseAfter: 60 },
];
for (const { name, query, pauseAfter } of cases) {
  test(`the Stages view of ${name} shows the native build's pictures, the last the page's`, async () => {
    const page = await browser.context.newPage();
    const problems = watchConsole(page);
    await page.goto(`${site.url}?${query}`);
    if (pauseAfter) {
      await page.waitForFunction((n) => window.umbralux.shownFrame >= n, pauseAfter, { timeout: 30000 });
      await page.click('#pause');
      await page.waitForFunction(() => window.umbralux.paused, null, { timeout: 30000 });
    } else {
      await page.waitForFunction(() => window.umbralux.drawnFrame === 132, null, { timeout: 30000 });
    }
    // From the keyboard: the button is reachable and opens the view, pausing first
    // where the run was not.
    await page.waitForFunction(() => !document.getElementById('stages').disabled);
    await page.focus('#stages');
    await page.keyboard.press('Enter');
    await page.waitForSelector('dialog#stages-view[open]:not([aria-busy]) canvas', { timeout: 30000 });
    const frame = await page.evaluate(() => Number(document.getElementById('stages-view').dataset.frame));
    assert.equal(frame, await page.evaluate(() => window.umbralux.drawnFrame), 'the view is of the frame shown');
    if (!pauseAfter) assert.equal(frame, 132);
    const expected = nativeStages(frame);
    const shown = await page.evaluate(() => {
      const dialog = document.getElementById('stages-view');
      return {
        title: dialog.querySelector('h2').textContent,
        labelled: document.getElementById(dialog.getAttribute('aria-labelledby'))?.textContent,
        captions: [...dialog.querySelectorAll('figcaption')].map((caption) => caption.textContent),
        stages: [...dialog.querySelectorAll('canvas')].map((canvas) => {
          // As base64: an array of numbers this long is slow to hand over.
          const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
          let bytes = '';
          for (let i = 0; i < data.length; i += 4) bytes += String.fromCharCode(data[i], data[i + 1], data[i + 2]);
          return { name: canvas.dataset.stage, size: [canvas.width, canvas.height], rgb: btoa(bytes) };
        }),
      };
    });
    assert.equal(shown.title, `Frame ${frame}, stage by stage`);
    assert.equal(shown.labelled, shown.title, 'the dialog is labelled by its title');
    assert.deepEqual(shown.stages.map((stage) => stage.name), expected.map((stage) => stage.name), 'the stages in order');
    assert.deepEqual(shown.captions, expected.map((stage, i) => `${i + 1}. ${stage.name}`));
    for (const stage of shown.stages) stage.rgb = [...Buffer.from(stage.rgb, 'base64')];
    shown.stages.forEach((stage, i) => {
      assert.deepEqual(stage.size, [320, 200]);
      assert.equal(firstDifference(expected[i].rgb, stage.rgb), null, `stage ${i + 1}, ${stage.name}`);
    });
    const canvas = await readCanvas(page);
    assert.equal(canvas.blurred, 0);
    assert.equal(firstDifference(canvas.rgb, shown.stages.at(-1).rgb), null, 'the last stage is the frame the page shows');
    // Esc closes the view and goes no further: the demo is still paused on the frame.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('stages-view').open);
    await page.waitForTimeout(300);
    const after = await page.evaluate(() => ({ ...window.umbralux }));
    assert.equal(after.ended, false, 'Esc did not reach the demo');
    assert.equal(after.paused, true);
    assert.equal(after.drawnFrame, frame);
    assert.deepEqual(problems, []);
    await page.close();
  });
}
