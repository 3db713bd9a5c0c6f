// The site as it is hosted: the page's files and the program beside them, together
// small enough for a slow link (under 300 KB before any compression).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { siteDirectory } from './paths.mjs';

test('the site holds its five files, under 300 KB in all', () => {
  const names = readdirSync(siteDirectory).sort();
  assert.deepEqual(names, ['index.html', 'page.css', 'page.js', 'umbralux.js', 'umbralux.wasm']);
  const sizes = names.map((name) => `${name} ${statSync(join(siteDirectory, name)).size}`);
  const total = names.reduce((sum, name) => sum + statSync(join(siteDirectory, name)).size, 0);
  assert.ok(total < 300000, `the site is ${total} bytes: ${sizes.join(', ')}`);
});
