#!/usr/bin/env bash
# Builds the web build of Umbralux (installing what it needs) into one folder of
# static files, build-web/site/, and serves it on localhost.
#   scripts/web.sh              build, then serve on http://localhost:8070/
#   scripts/web.sh --port N     serve on port N
#   scripts/web.sh --build-only build only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
bash scripts/deps.sh "${WEB_PACKAGES[@]}"

port=8070
serve=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --port) port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    --build-only) serve=0; shift ;;
    *) echo "scripts/web.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

# Debian's emscripten finds its JavaScript dependencies through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j"$(nproc)"

site=build-web/site
echo "The site: $(realpath "$site") ($(du -cb "$site"/*.html "$site"/*.js "$site"/*.css "$site"/*.wasm | tail -1 | cut -f1) bytes)"
[[ $serve -eq 1 ]] || exit 0
echo "Serving it on http://localhost:$port/ (Ctrl+C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
