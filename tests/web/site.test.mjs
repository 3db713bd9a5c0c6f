// The site as it is hosted: the page's files and the program beside them, what a
// first visit loads together small enough for a slow link (under 300 KB before any
// compression). The modules of Save PNG, of recording and of the Stages view load
// when first used.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { firstLoadFiles as firstLoad, onUseFiles as onUse, siteDirectory } from './paths.mjs';

test('the site holds its files, the first load under 300 KB in all', () => {
  const names = readdirSync(siteDirectory).sort();
  assert.deepEqual(names, [...firstLoad, ...onUse].sort());
  const sizes = firstLoad.map((name) => `${name} ${statSync(join(siteDirectory, name)).size}`);
  const total = firstLoad.reduce((sum, name) => sum + statSync(join(siteDirectory, name)).size, 0);
  assert.ok(total < 300000, `the first load is ${total} bytes: ${sizes.join(', ')}`);
});
