// The web build's figures: one frame's drawing in headless chromium (next to the
// same program in node and natively, whose lines come in as arguments), the site's
// size raw and gzip-compressed, and the time from page load to the first frame
// after the fade-in.
//   node bench/web/figures.mjs SITE_DIR FRAME_TIMES_DIR [LABEL=LINE ...]
import { createServer } from 'node:http';
import { readFileSync, readdirSync } from 'node:fs';
import { extname, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium } from '../../tests/web/browser.mjs';
import { firstLoadFiles } from '../../tests/web/paths.mjs';

const [siteDir, benchDir, ...given] = process.argv.slice(2);
const kFrames = 5000;
const kLoads = 7;

// Served cross-origin isolated, so that the page's clock ticks in microseconds.
const types = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm' };
const benchPage = `<!doctype html><meta charset="utf-8"><title>frame times</title>
<script>var lines = []; var Module = { arguments: ['${kFrames}'], print: (t) => lines.push(t), printErr: (t) => lines.push(t) };</script>
<script src="frame_times.js"></script>`;
const server = createServer((request, response) => {
  const path = new URL(request.url, 'http://localhost').pathname;
  let body = null;
  try {
    if (path === '/bench/frame_times.html') body = Buffer.from(benchPage);
    else if (path.startsWith('/bench/')) body = readFileSync(join(benchDir, path.slice(7)));
    else body = readFileSync(join(siteDir, path === '/' ? 'index.html' : path.slice(1)));
  } catch {
    response.writeHead(404);
    response.end();
    return;
  }
  response.writeHead(200, {
    'Content-Type': types[extname(path)] ?? 'text/html',
    'Cross-Origin-Opener-Policy': 'same-origin',
    'Cross-Origin-Embedder-Policy': 'require-corp',
    'Cache-Control': 'no-store',
  });
  response.end(body);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}`;

const browser = await launchChromium();
try {
  const page = await browser.context.newPage();
  await page.goto(`${base}/bench/frame_times.html`);
  await page.waitForFunction(() => lines.length > 0, null, { timeout: 120000 });
  const isolated = await page.evaluate(() => crossOriginIsolated);
  const chromiumLine = (await page.evaluate(() => lines[0]));
  await page.close();

  const rows = [...given.map((g) => g.split('=')), [`wasm, headless chromium${isolated ? '' : ' (coarse clock)'}`, chromiumLine]];
  console.log('One frame\'s drawing (DrawFrame), frame by frame over ' + kFrames + ' frames after 3000 to warm up:');
  console.log(`  ${'where'.padEnd(44)} ${'median'.padStart(10)} ${'p99'.padStart(10)} ${'mean'.padStart(10)}`);
  for (const [label, line] of rows) {
    const f = Object.fromEntries(line.trim().split(/\s+/).reduce((pairs, v, i, all) => (i % 2 ? pairs : [...pairs, [v, all[i + 1]]]), []));
    console.log(`  ${label.padEnd(44)} ${(f.median_us + ' us').padStart(10)} ${(f.p99_us + ' us').padStart(10)} ${(f.mean_us + ' us').padStart(10)}`);
  }

  console.log('\nThe site (build-web/site), bytes:');
  let raw = 0;
  let gzip = 0;
  const firstLoad = new Set(firstLoadFiles);
  for (const name of readdirSync(siteDir).sort((a, b) => firstLoad.has(b) - firstLoad.has(a) || a.localeCompare(b))) {
    const bytes = readFileSync(join(siteDir, name));
    const packed = gzipSync(bytes, { level: 9 }).length;
    if (firstLoad.has(name)) {
      raw += bytes.length;
      gzip += packed;
    }
    const when = firstLoad.has(name) ? '' : '  (loaded when first used)';
    console.log(`  ${name.padEnd(16)} ${String(bytes.length).padStart(8)} raw ${String(packed).padStart(8)} gzip${when}`);
  }
  console.log(`  ${'first load'.padEnd(16)} ${String(raw).padStart(8)} raw ${String(gzip).padStart(8)} gzip (goal: under 300 KB raw)`);

  console.log(`\nFrom page load to the first frame after the fade-in (16 refreshes, 228 ms, of it), ${kLoads} loads:`);
  const times = [];
  for (let i = 0; i < kLoads; ++i) {
    const load = await browser.context.newPage();
    await load.goto(`${base}/`);
    await load.waitForFunction(() => window.umbralux && window.umbralux.firstFrameMs !== null, null, { timeout: 30000 });
    times.push(await load.evaluate(() => window.umbralux.firstFrameMs));
    await load.close();
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log(`  first load ${times[0].toFixed(0)} ms; median ${sorted[Math.floor(kLoads / 2)].toFixed(0)} ms, ` +
    `fastest ${sorted[0].toFixed(0)} ms, slowest ${sorted[kLoads - 1].toFixed(0)} ms (no cache between loads)`);

  // Rates above the browser timers' floor (about 4 ms, 235 Hz) are kept by waits
  // that give the page its turn through messages.
  console.log('\nRefreshes a second delivered, over 3 s of the page\'s clock:');
  for (const hz of [70.086, 250, 1000, 5000]) {
    const rated = await browser.context.newPage();
    await rated.goto(`${base}/?hz=${hz}`);
    await rated.waitForFunction(() => window.umbralux && window.umbralux.frame >= 20, null, { timeout: 30000 });
    const counted = () => rated.evaluate(() => [performance.now(), window.umbralux.frame]);
    const [from, first] = await counted();
    await rated.waitForTimeout(3000);
    const [to, last] = await counted();
    console.log(`  hz=${hz}: ${(((last - first) * 1000) / (to - from)).toFixed(0)}`);
    await rated.close();
  }
} finally {
  await browser.close();
  server.close();
}
