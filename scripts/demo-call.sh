#!/usr/bin/env bash
# Plays the demo calls with the gateway simulator against the program that scripts/run.sh
# started: an incoming call answered and ended, a missed call, and the call-back.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'EOF'
Usage: scripts/demo-call.sh [--pair]

Connects the gateway simulator to the desktop on this machine as the demo agent's phone and plays
tools/gateway-sim/demo.scenario. Sign in first (scripts/run.sh prints the e-mail address). The
first call is picked up on the phone; the call-back waits for you to click "Call back" on the
missed call, which comes with the dashboard page (until then, Ctrl+C ends the script there).

  --pair     pair first, as the phone does after scanning the pairing QR code: fetch the demo
             agent's pairing secret from the dev backend and register with it. The payload names
             this machine's loopback address, where the dev backend listens, rather than the LAN
             address the desktop's QR code carries for a real phone.
EOF
}

pair=false
for arg in "$@"; do
  case "$arg" in
    --pair) pair=true ;;
    -h | --help) usage; exit 0 ;;
    *) echo "demo-call.sh: unknown option $arg" >&2; usage >&2; exit 2 ;;
  esac
done

sim=./build/tools/gateway-sim/telvane-gateway-sim
if [ ! -x "$sim" ]; then
  echo "demo-call.sh: $sim is not built; run ./scripts/run.sh first" >&2
  exit 1
fi

api=http://127.0.0.1:3000
agent=demo-agent
gateway=demo-gateway
phone=+12025550100

# The desktop listens on the port stored in its settings ("ws_port"), 8765 unless changed.
settings=".telvane-dev/config/Telvane/Telvane Desktop.conf"
port=8765
if [ -f "$settings" ]; then
  stored=$(sed -n 's/^ws_port=\([0-9][0-9]*\)$/\1/p' "$settings" | head -n 1)
  port=${stored:-$port}
fi

scenario=tools/gateway-sim/demo.scenario
if ! $pair; then
  exec "$sim" --url "ws://127.0.0.1:$port" --gateway-id "$gateway" --script "$scenario"
fi

# The backend answers {"agent_id":...,"pairing_secret":...}; the payload wraps those two keys in
# the pairing code's order. The secret goes straight down the pipe, never to the terminal.
if ! answer=$(curl -sSf "$api/api/agents/$agent/pairing-secret"); then
  echo "demo-call.sh: could not fetch the pairing secret from $api (is scripts/run.sh running?)" >&2
  exit 1
fi
printf '%s\n' "$answer" |
  sed -e "s|^{|{\"api_url\":\"$api\",|" -e "s|}\$|,\"desktop_ip\":\"127.0.0.1\",\"ws_port\":\"$port\"}|" |
  "$sim" --pair - --phone "$phone" --script "$scenario"
