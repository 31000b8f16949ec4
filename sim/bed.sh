#!/usr/bin/env bash
# The emulated test bed with its tester: run.sh and the end-to-end tests start
# both through this script, so that what a test checks is what a user gets.
#
#   bed.sh run NAME [--switch bridge|model] [--profile P] [zytarn-emu options]
#       brings up test bed NAME (sim/testbed.sh) and runs the tester emulator
#       on it in the foreground (the script becomes the emulator: its process
#       id is the emulator's). Without --switch or --profile the emulator is
#       the model switch with profile line-rate; --switch bridge sends the
#       test frames through the bed's Linux bridge. Further options go to
#       zytarn-emu as they are (they change the profile's switch).
#   bed.sh down NAME
#       removes test bed NAME (end the emulator first).
#   bed.sh check NAME
#       exit 0 when run NAME may start here; else says why, exit 1.
#
# One bed runs in a network namespace at a time: every bed's command link
# carries the same tester MAC, by which the program finds its tester, so run
# refuses while another bed is up here, or while an emulator already serves
# bed NAME.
#
# ZYTARN_EMU names the emulator program (default: build/sim/tester/zytarn-emu
# of this source tree). Needs root.
set -euo pipefail

readonly PROG=${0##*/}
readonly HERE=$(cd "$(dirname "$0")" && pwd)
readonly DEFAULT_PROFILE=line-rate

usage() {
  echo "usage: $PROG run NAME [--switch bridge|model] [--profile NAME] [zytarn-emu options]" >&2
  echo "       $PROG down NAME" >&2
  echo "       $PROG check NAME" >&2
  exit 2
}

# Fails, saying why, when bed $1 may not run here (see above).
check_alone() {
  local name=$1 line alias others=() dev_index
  [[ $name =~ ^[a-z0-9]{1,8}$ ]] || return 0  # testbed.sh says what is wrong with it
  while IFS= read -r line; do
    [[ $line == *'    alias orvix-testbed:'* ]] || continue
    alias=${line##*    alias orvix-testbed:}
    alias=${alias%%[[:space:]\\]*}
    [[ $alias == "$name" ]] || others+=("$alias")
  done < <(ip -o link show 2>/dev/null)
  if ((${#others[@]})); then
    mapfile -t others < <(printf '%s\n' "${others[@]}" | sort -u)
    echo "$PROG: test bed ${others[0]} is up in this network namespace: a second bed would answer as the same" \
      "tester (both carry its MAC). End the run.sh that uses it, or remove it: sim/bed.sh down ${others[0]}" >&2
    return 1
  fi
  # An emulator holds a packet socket on the bed's device end.
  dev_index=$(ip -o link show dev "$name-dev" 2>/dev/null) || return 0
  dev_index=${dev_index%%:*}
  if awk -v index_="$dev_index" 'NR > 1 && $5 == index_ { found = 1 } END { exit !found }' /proc/net/packet; then
    echo "$PROG: test bed $name already has a tester emulator on $name-dev (another run.sh?);" \
      "end it first, or remove the bed: sim/bed.sh down $name" >&2
    return 1
  fi
}

[[ $# -ge 2 ]] || usage
action=$1
name=$2
shift 2

case $action in
  down)
    [[ $# -eq 0 ]] || usage
    exec "$HERE/testbed.sh" down "$name"
    ;;
  check)
    [[ $# -eq 0 ]] || usage
    [[ $name =~ ^[a-z0-9]{1,8}$ ]] || exec "$HERE/testbed.sh" status "$name"  # which refuses the name
    check_alone "$name"
    exit
    ;;
  run) check_alone "$name" || exit 1 ;;
  *) usage ;;
esac

emulator=${ZYTARN_EMU:-$HERE/../build/sim/tester/zytarn-emu}
[[ -x $emulator ]] || {
  echo "$PROG: no emulator at $emulator (build it first)" >&2
  exit 1
}

# The switch: what the caller chose, else the model with the default profile.
switch_args=()
chosen=0
for arg in "$@"; do
  case $arg in
    --switch | --profile) chosen=1 ;;
  esac
done
((chosen)) || switch_args=(--switch model --profile "$DEFAULT_PROFILE")

declare -A link=()
names=$("$HERE/testbed.sh" up "$name")
while IFS='=' read -r key value; do
  [[ -n $value ]] && link[$key]=$value
done <<<"$names"

exec "$emulator" --command "${link[command-dev]}" --port-a "${link[port-a]}" --port-b "${link[port-b]}" \
  --model 301 "${switch_args[@]}" "$@"
