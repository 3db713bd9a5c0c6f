#!/usr/bin/env bash
# Builds the web build of Umbralux (installing what it needs) into one folder of
# static files, build-web/site/, and serves it on localhost.
#   scripts/web.sh              build, then serve on http://localhost:8070/
#   scripts/web.sh --port N     serve on port N
#   scripts/web.sh --build-only build only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
source scripts/packages.sh

usage="usage: bash scripts/web.sh [--port N] [--build-only]"
port=8070
serve=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --port) need_value "$@"; port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    --build-only) serve=0; shift ;;
    -h|--help) sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ "$port" =~ ^[0-9]{1,5}$ && "$port" -ge 1 && "$port" -le 65535 ]] || usage_error "--port needs a port number, 1 to 65535"

# Serves `site` on 127.0.0.1:`port` until Ctrl+C; with `check`, only makes sure
# that the port can be had. A port that cannot be had is said in one line.
serve() {
  python3 - "$port" "$1" "${2:-}" <<'PYTHON'
import functools, http.server, sys
port, site, check = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "check"
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
except OSError as error:
    sys.exit(f"web.sh: cannot serve on port {port}: {error.strerror}; "
             f"another program may be serving there (choose another port with --port N)")
if check:
    sys.exit(0)
print(f"Serving it on http://localhost:{port}/ (Ctrl+C stops)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PYTHON
}
# Before the build, so that a port in use is said at once.
[[ $serve -eq 0 ]] || serve . check

bash scripts/deps.sh "${WEB_PACKAGES[@]}"
# Debian's emscripten finds its JavaScript dependencies through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j"$(nproc)"

site=build-web/site
echo "The site: $(realpath "$site") ($(du -cb "$site"/*.html "$site"/*.js "$site"/*.css "$site"/*.wasm | tail -1 | cut -f1) bytes)"
[[ $serve -eq 1 ]] || exit 0
serve "$site"
