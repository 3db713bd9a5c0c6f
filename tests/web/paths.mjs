// Where the tests find the builds: the native one (scripts/test.sh builds it in
// build/) and the browser one (build-web/), unless the environment says otherwise.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBuild = process.env.UMBRALUX_BUILD ?? join(sourceRoot, 'build');
export const webBuild = process.env.UMBRALUX_WEB_BUILD ?? join(sourceRoot, 'build-web');
export const nativeProgram = join(nativeBuild, 'umbralux');
export const siteDirectory = join(webBuild, 'site');
