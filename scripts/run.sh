#!/usr/bin/env bash
# Installs the dependencies, builds the debug program and the developer tools, starts the dev
# backend and then the program against it. Closing the window or Ctrl+C stops both.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/run.sh [--fresh] [--lan]

Builds the debug program, the dev backend and the gateway simulator, starts the dev backend on
http://localhost:3000 with the database in .telvane-dev/, then starts the program against it.
The program's settings for this run are kept in .telvane-dev/config/ too, so the sign-in here
never touches the settings of an installed Telvane Desktop.

  --fresh    start over: delete the database and the settings of earlier runs
  --lan      let a real phone on this network reach the dev backend (for pairing by QR code);
             it has no authentication, so only on a network you trust
EOF
}

fresh=false
host=127.0.0.1
for arg in "$@"; do
  case "$arg" in
    --fresh) fresh=true ;;
    --lan) host=0.0.0.0 ;;
    -h | --help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTELVANE_API_BASE_URL=http://localhost:3000
cmake --build build --target telvane-desktop telvane-dev-backend telvane-gateway-sim

data=.telvane-dev
$fresh && rm -rf "$data"
mkdir -p "$data/config"
backend_log="$data/backend.log"
: >"$backend_log"

backend=""
desktop=""
stop() {
  trap - EXIT INT TERM
  for pid in $desktop $backend; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $desktop $backend; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The backend's lines go to the terminal, marked, and to the log that is watched below.
./build/tools/dev-backend/telvane-dev-backend --db "$data/telvane-dev.db" --host "$host" --port 3000 \
  > >(tee -a "$backend_log" | sed -u 's/^/[dev-backend] /') 2>&1 &
backend=$!

until grep -q "listening on " "$backend_log"; do
  if ! kill -0 "$backend" 2>/dev/null; then
    echo "run.sh: the dev backend did not start (is port 3000 taken?); see $backend_log" >&2
    exit 1
  fi
  sleep 0.2
done

email=$(sed -n 's/.*demo agent: \([^ ]*\) .*/\1/p' "$backend_log" | head -n 1)
gateway=$(sed -n 's/.*demo agent: .*, gateway \(.*\)$/\1/p' "$backend_log" | head -n 1)
cat <<EOF

  Sign in with:  $email
  Then ring the desktop from another terminal:
    ./scripts/demo-call.sh            plays the demo calls (add --pair to pair first)
    ./build/tools/gateway-sim/telvane-gateway-sim --url ws://127.0.0.1:8765 --gateway-id $gateway
                                      types the phone's events yourself (help lists them)

EOF

XDG_CONFIG_HOME="$PWD/$data/config" ./build/app/telvane-desktop &
desktop=$!
status=0
wait "$desktop" || status=$?
desktop=""
exit "$status"
