#!/usr/bin/env bash
# Builds the system and starts it on the emulated test bed: veth links for
# the tester's command link and its two ports, the tester emulator, and the
# switch under test (sim/bed.sh).
#
#   ./run.sh                     the emulator's model switch, profile line-rate
#   ./run.sh --profile NAME      the model switch with another profile
#                                (zytarn-emu --help lists them)
#   ./run.sh --switch bridge     a real Linux bridge in a network namespace;
#                                set both ports to 100M in Port Configuration
#   ./run.sh --chassis           also a chassis server simulator with a port of
#                                every module model; it asks the program to connect
#
# Needs root (it creates network interfaces). It stays in the program until
# the program ends, then removes the test bed. Without a display (DISPLAY and
# WAYLAND_DISPLAY unset) the program runs on a virtual X display that no
# screen shows: start it with DISPLAY set (a desktop session, ssh -X) to see
# it. One copy runs on a host at a time: a second one is refused.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  sed -n '5,18s/^# \{0,1\}//p' "$0" >&2
  exit 2
}

bed_args=()
chassis=0
while (($#)); do
  case $1 in
    --switch)
      [[ ${2:-} == bridge || ${2:-} == model ]] || usage
      bed_args+=(--switch "$2")
      shift 2
      ;;
    --profile)
      [[ -n ${2:-} ]] || usage
      bed_args+=(--profile "$2")
      shift 2
      ;;
    --chassis)
      chassis=1
      shift
      ;;
    -h | --help) usage ;;
    *) usage ;;
  esac
done

bed=orvix
./scripts/deps.sh
# Before the build, and before anything here could remove the bed of a copy
# that already runs.
sim/bed.sh check "$bed"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only what runs here: the program (with both libraries, its language files
# and the default configuration), the tester emulator, the chassis server
# simulator and the probe. The tests, fuzzers and benchmarks are test.sh's.
cmake --build build --parallel "$(nproc)" --target Orvix-2889 zytarn-emu zyserver-sim zytarn-probe

emu_pid=""
sim_pid=""
cleanup() {
  [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null || true
  [[ -n "$emu_pid" ]] && kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null || true
  sim/bed.sh down "$bed" || true
}
# Again: another copy may have come up during the build, and its bed is not
# this copy's to remove.
sim/bed.sh check "$bed"
trap cleanup EXIT
trap 'exit 130' INT TERM

sim/bed.sh run "$bed" "${bed_args[@]}" &
emu_pid=$!
if ((chassis)); then
  build/sim/chassis/zyserver-sim --model-ports --notify-program &
  sim_pid=$!
fi

# The emulator needs a moment to open its sockets.
for _ in $(seq 50); do
  build/sim/probe/zytarn-probe --reads 0 >/dev/null 2>&1 && break
  kill -0 "$emu_pid" 2>/dev/null || exit 1  # bed.sh said why
  sleep 0.1
done
# On a busy host a read may miss the library's 10 ms reply wait; the
# program copes with that, so it starts all the same.
build/sim/probe/zytarn-probe --reads 1000 || echo "run.sh: not every register read was answered in time; starting the program anyway"
if [[ " ${bed_args[*]} " == *" --switch bridge "* ]]; then
  echo "Linux bridge: the emulated tester sends at 100 Mbit/s line rate but well below 1 Gbit/s."
  echo "Set Port A and Port B to 100M in Port Configuration before Run, or the loads are not what was offered."
fi

# The program finds the tester on the test bed's command link.
program=build/app/main/Orvix-2889
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  "$program"
else
  echo "No display: Orvix-2889 runs on a virtual display. Press Ctrl-C to end it and remove the test bed."
  xvfb-run -a "$program"
fi
