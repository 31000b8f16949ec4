#!/usr/bin/env bash
# Builds the system and starts it on the emulated test bed: veth links for
# the tester's command link and its two ports, a Linux bridge in a network
# namespace as the switch under test, and the tester emulator.
# Needs root (it creates network interfaces).
set -euo pipefail
cd "$(dirname "$0")"

# --chassis: a chassis server simulator beside the emulated tester, with a
# port of every module model; it asks the program to connect once it runs.
chassis=0
for arg in "$@"; do
  [[ "$arg" == "--chassis" ]] && chassis=1
done

./scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)"

bed=orvix
emu_pid=""
sim_pid=""
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  [[ -n "$emu_pid" ]] && kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null || true
  sim/testbed.sh down "$bed" || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

declare -A link
names=$(sim/testbed.sh up "$bed")
while IFS='=' read -r key value; do
  [[ -n "$value" ]] && link[$key]=$value
done <<<"$names"

build/sim/tester/zytarn-emu --command "${link[command-dev]}" \
  --port-a "${link[port-a]}" --port-b "${link[port-b]}" --model 301 &
emu_pid=$!
if ((chassis)); then
  build/sim/chassis/zyserver-sim --model-ports --notify-program &
  sim_pid=$!
fi

# The emulator needs a moment to open its sockets.
for _ in $(seq 50); do
  build/sim/probe/zytarn-probe --reads 0 >/dev/null 2>&1 && break
  sleep 0.1
done
build/sim/probe/zytarn-probe --reads 1000

# The program finds the tester on the test bed's command link.
program=build/app/main/Orvix-2889
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$program"
else
  echo "No display: Orvix-2889 runs on a virtual display. Press Ctrl-C to end it and remove the test bed."
  xvfb-run -a "$program"
fi
