#!/usr/bin/env bash
# Builds the web build of Umbralux (installing what it needs) into one folder of
# static files, build-web/site/, and serves it on localhost.
#   scripts/web.sh              build, then serve on http://localhost:8070/
#   scripts/web.sh --port N     serve on port N
#   scripts/web.sh --bind ADDRESS  serve on that address of this machine instead of
#                               127.0.0.1 (0.0.0.0 or :: for all, so that a phone on
#                               the same network can open it)
#   scripts/web.sh --build-only build only
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/arguments.sh
source scripts/packages.sh

usage="usage: bash scripts/web.sh [--port N] [--bind ADDRESS] [--build-only]"
port=8070
address=127.0.0.1
serve=1
while [[ $# -gt 0 ]]; do
  case "$1" in
    --port) need_value "$@"; port="$2"; shift 2 ;;
    --port=*) port="${1#--port=}"; shift ;;
    --bind) need_value "$@"; address="$2"; shift 2 ;;
    --bind=*) address="${1#--bind=}"; shift ;;
    --build-only) serve=0; shift ;;
    -h|--help) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) usage_error "unknown argument $1" ;;
  esac
done
[[ "$port" =~ ^[0-9]{1,5}$ && "$port" -ge 1 && "$port" -le 65535 ]] || usage_error "--port needs a port number, 1 to 65535"
[[ -n "$address" ]] || usage_error "--bind needs an address"

# Serves `site` on `address`:`port` until Ctrl+C; with `check`, only makes sure
# that the port can be had there. A port or address that cannot be had is said in
# one line.
serve() {
  python3 - "$port" "$address" "$1" "${2:-}" <<'PYTHON'
import errno, functools, http.server, socket, sys
port, address, site, check = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4] == "check"
handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
try:
    family = socket.getaddrinfo(address, port, type=socket.SOCK_STREAM, flags=socket.AI_PASSIVE | socket.AI_NUMERICHOST)[0][0]
except (socket.gaierror, UnicodeError) as error:
    sys.exit(f"web.sh: cannot serve on port {port} of {address}: not a numeric IPv4 or IPv6 address")
class Server(http.server.ThreadingHTTPServer):
    address_family = family
try:
    server = Server((address, port), handler)
except OSError as error:
    hint = ("another program may be serving there (choose another port with --port N)"
            if error.errno == errno.EADDRINUSE else "choose an address of this machine with --bind ADDRESS")
    sys.exit(f"web.sh: cannot serve on port {port} of {address}: {error.strerror}; {hint}")
if check:
    sys.exit(0)
if address in ("0.0.0.0", "::"):
    where = f"http://localhost:{port}/ and on port {port} of every address of this machine"
else:
    shown = f"[{address}]" if ":" in address else address
    where = f"http://{shown}:{port}/"
print(f"Serving it on {where} (Ctrl+C stops)", flush=True)
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
PYTHON
}
# Before the build, so that a port in use is said at once.
[[ $serve -eq 0 ]] || serve . check

bash scripts/deps.sh "${WEB_PACKAGES[@]}"
# The page's recording muxers come from npm (package.json), with the browser tests'
# playwright-core (no browser download).
command -v npm >/dev/null || bash scripts/deps.sh npm
if [[ ! -f node_modules/webm-muxer/build/webm-muxer.mjs || ! -f node_modules/mp4-muxer/build/mp4-muxer.mjs ]]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error
fi
# Debian's emscripten finds its JavaScript dependencies through NODE_PATH.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-web -j"$(nproc)"

site=build-web/site
echo "The site: $(realpath "$site") ($(du -cb "$site"/*.html "$site"/*.js "$site"/*.css "$site"/*.wasm | tail -1 | cut -f1) bytes)"
[[ $serve -eq 1 ]] || exit 0
serve "$site"
