// Shared by the browser tests and the figures: the site served on localhost by
// Python's http.server, and Debian's chromium driven headless by playwright-core.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

// Serves `directory` on a free port of 127.0.0.1; resolves to { url, stop }.
export function serveSite(directory) {
  return new Promise((resolve, reject) => {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1', '--directory', directory],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    let seen = '';
    const onData = (chunk) => {
      seen += chunk.toString();
      const match = /port (\d+)/.exec(seen);
      if (match) {
        server.stdout.off('data', onData);
        resolve({ url: `http://127.0.0.1:${match[1]}/`, stop: () => server.kill() });
      }
    };
    server.stdout.on('data', onData);
    server.stderr.on('data', () => {});  // the request log
    server.on('error', reject);
    server.on('exit', (code) => reject(new Error(`http.server ended with ${code}: ${seen}`)));
  });
}

// Chromium from PATH, headless, with a fresh profile (playwright makes one and
// adds --no-sandbox itself when it runs as root).
export async function launchChromium() {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium || command -v chromium-browser'])
    .toString().trim();
  const profile = mkdtempSync(join(tmpdir(), 'umbralux-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Collects what a page says on its console and every uncaught error.
export function watchConsole(page) {
  const problems = [];
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'warning') problems.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  return problems;
}

// The canvas read back 1:1: the top-left pixel of each of its whole-number blocks
// (RGB, row by row), and how many pixels differ from their block's top-left one.
export function readCanvas(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('frame');
    const kx = canvas.width / 320;
    const ky = canvas.height / 200;
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const rgb = [];
    let blurred = 0;
    for (let y = 0; y < 200; ++y) {
      for (let x = 0; x < 320; ++x) {
        const at = (y * ky * canvas.width + x * kx) * 4;
        rgb.push(data[at], data[at + 1], data[at + 2]);
        for (let dy = 0; dy < ky; ++dy) {
          for (let dx = 0; dx < kx; ++dx) {
            const other = ((y * ky + dy) * canvas.width + x * kx + dx) * 4;
            if (data[other] !== data[at] || data[other + 1] !== data[at + 1] || data[other + 2] !== data[at + 2]) ++blurred;
          }
        }
      }
    }
    return { rgb, blurred, kx, ky };
  });
}
