// Where the tests find the builds: the native one (scripts/test.sh builds it in
// build/) and the browser one (build-web/), unless the environment says otherwise.
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const nativeBuild = process.env.UMBRALUX_BUILD ?? join(sourceRoot, 'build');
export const webBuild = process.env.UMBRALUX_WEB_BUILD ?? join(sourceRoot, 'build-web');
export const nativeProgram = join(nativeBuild, 'umbralux');
export const siteDirectory = join(webBuild, 'site');
// The site's files: those a first visit loads, and the modules loaded when first
// used (Save PNG's, a recording's, the Stages view's, and text mode's at the end
// of a run).
export const firstLoadFiles = ['index.html', 'page.css', 'page.js', 'umbralux.js', 'umbralux.wasm'];
export const onUseFiles = ['png.mjs', 'record.mjs', 'stages.mjs', 'text.mjs', 'text-font.mjs', 'webm-muxer.mjs', 'mp4-muxer.mjs'];
export const videoProbe = join(nativeBuild, 'tests', 'web', 'video_probe');
export const textPicture = join(nativeBuild, 'tests', 'web', 'text_picture');
