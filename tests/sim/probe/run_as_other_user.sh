#!/usr/bin/env bash
# Runs a built program as another user (default: nobody, with no groups and
# no capabilities), from a copy that user may read: the checkout may lie
# below a folder only root may enter (root's home, a `mktemp -d` folder), where
# the other user could neither load the program nor its libraries.
#
# usage: run_as_other_user.sh PROGRAM [ARGUMENT...]
# Exits 77 (a skip) without root or setpriv, since only root may change user;
# else with the program's status, after removing the copy.
set -uo pipefail
(($# >= 1)) || { echo "usage: $0 PROGRAM [ARGUMENT...]" >&2; exit 2; }
program=$1
shift
if [[ $(id -u) -ne 0 ]]; then echo "skipped: only root may run a program as another user"; exit 77; fi
if ! command -v setpriv >/dev/null; then echo "skipped: setpriv (util-linux) is missing"; exit 77; fi
uid=${RUN_AS_UID:-65534} gid=${RUN_AS_GID:-65534}

# In /tmp, not $TMPDIR: a TMPDIR may itself be private to root.
copy=$(mktemp -d /tmp/run-as-other-user.XXXXXX) || exit 1
trap 'rm -rf "$copy"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
chmod 0755 "$copy"
install -m 0755 "$program" "$copy/"
# Every library the program loads from outside the system's folders (the
# build's own ones), under the name the loader asks for.
while read -r name _ path _; do
  [[ $path == /* ]] || continue
  case $path in /lib/* | /lib64/* | /usr/*) continue ;; esac
  install -m 0644 "$path" "$copy/$name"
done < <(ldd "$program")

cd "$copy" || exit 1
LD_LIBRARY_PATH="$copy${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  setpriv --reuid="$uid" --regid="$gid" --clear-groups --inh-caps=-all "$copy/$(basename "$program")" "$@"
