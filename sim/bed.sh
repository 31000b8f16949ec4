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
  exit 2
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
  run) ;;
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
