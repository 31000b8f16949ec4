#!/usr/bin/env bash
# Emulated test bed: the tester's command link and its two test ports, cabled
# to a Linux bridge (the switch under test) inside a network namespace.
#
#   testbed.sh up NAME      create the test bed (idempotent) and print its
#                           names: command-host=, command-dev=, port-a=,
#                           port-b=, dut-netns= (one a line)
#   testbed.sh down NAME    remove it; a missing test bed is not an error
#   testbed.sh status NAME  list its parts; exit 0 when complete, 1 when not
#
# Exit 2 on a usage error, 1 when up is refused or fails (what it made is
# removed again). Needs root.
#
# NAME is 1-8 characters of a-z and 0-9, so that every derived interface name
# fits the kernel's 15-character limit and beds can run side by side.
#
#   NAME-host <-> NAME-dev   command link; the host end carries the tester's
#                            MAC, the emulator listens on NAME-dev
#   NAME-pa   <-> NAME-dpa   Port A: emulator end <-> DUT end
#   NAME-pb   <-> NAME-dpb   Port B: emulator end <-> DUT end
#   netns NAME-dut           br0 bridging NAME-dpa and NAME-dpb
#
# Every interface it creates carries the alias "orvix-testbed:NAME"; it never
# changes or removes an interface without that mark. up refuses when one of
# the names is held by somebody else; down leaves such an interface (and a
# namespace holding one) alone, says so, and still succeeds, since nothing of
# the bed remains.
set -euo pipefail

readonly TESTER_HOST_MAC=02:5e:c1:ff:03:01
readonly LINK_MTU=16200
readonly BRIDGE=br0
readonly PROG=${0##*/}

usage() {
  echo "usage: $PROG up|down|status NAME   (NAME: 1-8 characters a-z 0-9)" >&2
  exit 2
}

die() {
  echo "$PROG: $*" >&2
  exit 1
}

note() {
  echo "$PROG: $*" >&2
}

[[ $# -eq 2 ]] || usage
action=$1
name=$2
case $action in
  up | down | status) ;;
  *) usage ;;
esac
if ! [[ $name =~ ^[a-z0-9]{1,8}$ ]]; then
  printf '%s: invalid test bed name %q: use 1-8 characters a-z 0-9\n' "$PROG" "$name" >&2
  exit 2
fi
[[ $(id -u) -eq 0 ]] || die "must be run as root: it creates network interfaces and a network namespace"
command -v ip >/dev/null || die "the 'ip' command (iproute2) is missing"

readonly MARK="orvix-testbed:$name"
readonly HOST_IF=$name-host DEV_IF=$name-dev
readonly PA_IF=$name-pa DPA_IF=$name-dpa
readonly PB_IF=$name-pb DPB_IF=$name-dpb
readonly NETNS=$name-dut
# Names this bed uses in the caller's network namespace. The DUT ends live in
# NETNS, but a stray copy of them out here would be as confusing as a clash.
readonly OUTER_NAMES=("$HOST_IF" "$DEV_IF" "$PA_IF" "$PB_IF" "$DPA_IF" "$DPB_IF")
readonly INNER_NAMES=("$DPA_IF" "$DPB_IF" "$BRIDGE")

# --- inspecting links --------------------------------------------------------

# ip in the caller's namespace (NS empty) or in NS.
ipns() {
  local ns=$1
  shift
  if [[ -n $ns ]]; then
    ip -n "$ns" "$@"
  else
    ip "$@"
  fi
}

# One snapshot of each namespace's links ("ip -o -d link show" lines by name),
# taken by snapshot() and read by read_link(); NETNS_STATE is one of
#   absent | stale (a name left without a namespace behind it) | ours | foreign
declare -A OUTER_LINKS=() INNER_LINKS=()
NETNS_STATE=absent

load_links() {
  local -n into=$1
  local ns=$2 out line head
  into=()
  out=$(ipns "$ns" -o -d link show 2>/dev/null) || return 1
  while IFS= read -r line; do
    [[ -n $line ]] || continue
    head=${line#*: }
    head=${head%%: <*}
    # shellcheck disable=SC2034 # a nameref to the caller's array
    into[${head%%@*}]=$line
  done <<<"$out"
}

netns_listed() {
  local n _
  while read -r n _; do
    [[ $n == "$NETNS" ]] && return 0
  done < <(ip netns list 2>/dev/null)
  return 1
}

snapshot() {
  local ifn
  load_links OUTER_LINKS "" || die "cannot list network interfaces"
  INNER_LINKS=()
  NETNS_STATE=absent
  netns_listed || return 0
  if ! load_links INNER_LINKS "$NETNS" || [[ -z ${INNER_LINKS[lo]-} ]]; then
    NETNS_STATE=stale
    return 0
  fi
  NETNS_STATE=ours
  for ifn in "${!INNER_LINKS[@]}"; do
    [[ $ifn == lo ]] && continue
    read_link "$NETNS" "$ifn"
    is_marked || NETNS_STATE=foreign
  done
}

# Sets LINK and its parsed fields for link $2 of namespace $1 (empty: the
# caller's) from the snapshot; fails when there is no such link.
LINK='' L_INDEX='' L_PEER='' L_FLAGS='' L_ALIAS=''
read_link() {
  local head
  if [[ -n $1 ]]; then LINK=${INNER_LINKS[$2]-}; else LINK=${OUTER_LINKS[$2]-}; fi
  L_INDEX='' L_PEER='' L_FLAGS='' L_ALIAS=''
  [[ -n $LINK ]] || return 1
  L_INDEX=${LINK%%:*}
  # "NAME-pa@if7" -> "if7"; "NAME-host@NAME-dev" -> "NAME-dev"
  head=${LINK#*: }
  head=${head%%: <*}
  [[ $head != *@* ]] || L_PEER=${head#*@}
  L_FLAGS=${LINK#*<}
  L_FLAGS=,${L_FLAGS%%>*},
  if [[ $LINK == *'\    alias '* ]]; then
    L_ALIAS=${LINK#*\\    alias }
    L_ALIAS=${L_ALIAS%%\\*}
    L_ALIAS=${L_ALIAS%"${L_ALIAS##*[![:space:]]}"}
  fi
  return 0
}

link_has() { [[ "$LINK " == *" $1 "* ]]; }

is_marked() { [[ $L_ALIAS == "$MARK" ]]; }

# Links of namespace $1 that carry the mark, from the snapshot.
marked_links() {
  local ifn names
  if [[ -n $1 ]]; then names=("${!INNER_LINKS[@]}"); else names=("${!OUTER_LINKS[@]}"); fi
  for ifn in "${names[@]}"; do
    if read_link "$1" "$ifn" && is_marked; then printf '%s\n' "$ifn"; fi
  done
}

# shellcheck disable=SC2016 # scripts for sh, expanded there
# Prints disable_ipv6 for each named link of namespace $1, one a line:
# "-" where the kernel has no IPv6, "missing" where the link has no entry.
# /proc/sys/net shows the namespace of the reader, hence the exec.
readonly IPV6_READ='for i in "$@"; do f=/proc/sys/net/ipv6/conf/$i/disable_ipv6
  if [ -r "$f" ]; then cat "$f"; elif [ -d /proc/sys/net/ipv6 ]; then echo missing; else echo -; fi; done' \
  IPV6_OFF='for i in "$@"; do f=/proc/sys/net/ipv6/conf/$i/disable_ipv6
  [ -e "$f" ] || continue; echo 1 > "$f"; done'

ipv6_disabled_values() {
  local ns=$1
  shift
  if [[ -n $ns ]]; then
    ip netns exec "$ns" sh -c "$IPV6_READ" sh "$@"
  else
    sh -c "$IPV6_READ" sh "$@"
  fi
}

disable_ipv6() {
  local ns=$1
  shift
  if [[ -n $ns ]]; then
    ip netns exec "$ns" sh -c "$IPV6_OFF" sh "$@"
  else
    sh -c "$IPV6_OFF" sh "$@"
  fi
}

# --- status ------------------------------------------------------------------

REPORT=()
PROBLEMS=0
PRESENT=0

problem() {
  REPORT+=("$1")
  PROBLEMS=$((PROBLEMS + 1))
}

# check_link NS IFNAME KIND [expected peer]: adds one report line.
check_link() {
  local ns=$1 ifn=$2 kind=$3 peer=${4:-}
  local where=${ns:+ (netns $ns)} issues=()
  if ! read_link "$ns" "$ifn"; then
    problem "$ifn$where: missing"
    return
  fi
  if ! is_marked; then
    problem "$ifn$where: not created by this test bed (alias '$L_ALIAS')"
    return
  fi
  PRESENT=$((PRESENT + 1))
  [[ $LINK == *'\    '"$kind"' '* ]] || issues+=("not a $kind")
  link_has "mtu $LINK_MTU" || issues+=("mtu is not $LINK_MTU")
  [[ $L_FLAGS == *,UP,* ]] || issues+=("down")
  if [[ -n $peer && $L_PEER != "$peer" ]]; then issues+=("peer is '$L_PEER', not '$peer'"); fi
  case $ifn in
    "$HOST_IF") link_has "link/ether $TESTER_HOST_MAC" || issues+=("MAC is not $TESTER_HOST_MAC") ;;
    "$PA_IF" | "$PB_IF") link_has "link-netns $NETNS" || issues+=("peer is not in netns $NETNS") ;;
    "$DPA_IF" | "$DPB_IF")
      link_has "master $BRIDGE" || issues+=("not a port of $BRIDGE")
      link_has "bridge_slave state forwarding" || issues+=("bridge port not forwarding")
      ;;
    "$BRIDGE")
      link_has "stp_state 0" || issues+=("STP is on")
      link_has "forward_delay 0" || issues+=("forward delay is not 0")
      ;;
  esac
  if ((${#issues[@]})); then
    local joined
    printf -v joined '%s, ' "${issues[@]}"
    problem "$ifn$where: ${joined%, }"
  else
    REPORT+=("$ifn$where: ok")
  fi
}

# Each end of a cross-namespace veth pair names the other's index.
check_cross_peer() {
  local outer=$1 inner=$2 outer_index outer_peer
  read_link "" "$outer" && is_marked || return 0
  outer_index=$L_INDEX
  outer_peer=$L_PEER
  read_link "$NETNS" "$inner" && is_marked || return 0
  if [[ $outer_peer != "if$L_INDEX" || $L_PEER != "if$outer_index" ]]; then
    problem "$outer <-> $inner: not a veth pair"
  fi
}

# check_ipv6 NS: IPv6 must be off on every marked link of NS.
check_ipv6() {
  local ns=$1 values i=0 ifn
  local -a links vals
  mapfile -t links < <(marked_links "$ns")
  ((${#links[@]})) || return 0
  values=$(ipv6_disabled_values "$ns" "${links[@]}" 2>/dev/null) || values=
  mapfile -t vals <<<"$values"
  for ifn in "${links[@]}"; do
    case ${vals[i]:-} in
      1 | -) ;;
      *) problem "$ifn${ns:+ (netns $ns)}: IPv6 enabled" ;;
    esac
    i=$((i + 1))
  done
}

# Fills REPORT from the snapshot; PROBLEMS counts the faults, PRESENT the
# parts of the bed found.
inspect_bed() {
  local ifn
  REPORT=()
  PROBLEMS=0
  PRESENT=0
  check_link "" "$HOST_IF" veth "$DEV_IF"
  check_link "" "$DEV_IF" veth "$HOST_IF"
  check_link "" "$PA_IF" veth
  check_link "" "$PB_IF" veth
  for ifn in "$DPA_IF" "$DPB_IF"; do
    read_link "" "$ifn" || continue
    problem "$ifn: outside netns $NETNS"
    if is_marked; then PRESENT=$((PRESENT + 1)); fi
  done
  check_ipv6 ""
  case $NETNS_STATE in
    absent)
      problem "netns $NETNS: missing"
      return
      ;;
    stale)
      problem "netns $NETNS: a name left without a namespace"
      PRESENT=$((PRESENT + 1))
      return
      ;;
    foreign) problem "netns $NETNS: holds interfaces not created by this test bed" ;;
    ours)
      REPORT+=("netns $NETNS: ok")
      PRESENT=$((PRESENT + 1))
      ;;
  esac
  check_link "$NETNS" "$BRIDGE" bridge
  check_link "$NETNS" "$DPA_IF" veth
  check_link "$NETNS" "$DPB_IF" veth
  check_ipv6 "$NETNS"
  check_cross_peer "$PA_IF" "$DPA_IF"
  check_cross_peer "$PB_IF" "$DPB_IF"
}

# --- removing ----------------------------------------------------------------

# Removes every part of the bed that carries the mark, and the namespace when
# nothing else lives in it. Anything else is left alone, with a note.
remove_bed() {
  local ifn inner=()
  case $NETNS_STATE in
    absent) ;;
    stale)
      ip netns delete "$NETNS" 2>/dev/null || note "cannot remove the stale netns name $NETNS"
      ;;
    ours | foreign)
      mapfile -t inner < <(marked_links "$NETNS")
      if ((${#inner[@]})); then
        printf 'link del dev %s\n' "${inner[@]}" | ip -n "$NETNS" -force -batch - ||
          die "cannot delete the test bed's links in netns $NETNS"
      fi
      if [[ $NETNS_STATE == ours ]]; then
        ip netns delete "$NETNS" || die "cannot delete netns $NETNS"
      else
        note "left netns $NETNS alone: it holds interfaces not created by test bed $name"
      fi
      ;;
  esac
  # Deleting a veth end takes its peer along: look again after each.
  load_links OUTER_LINKS "" || die "cannot list network interfaces"
  for ifn in "${OUTER_NAMES[@]}"; do
    read_link "" "$ifn" || continue
    if is_marked; then
      ip link del dev "$ifn" || die "cannot delete $ifn"
      load_links OUTER_LINKS "" || die "cannot list network interfaces"
    else
      note "left $ifn alone: not created by test bed $name"
    fi
  done
  snapshot
}

# --- creating ----------------------------------------------------------------

UP_DONE=0
CREATING=0

# create_bed starts only when none of the bed's names exist, so whatever
# carries them after a failure was made by this run.
rollback() {
  local status=$? ifn
  ((UP_DONE || !CREATING)) && return 0
  trap - EXIT
  set +e
  note "up failed; removing what it created"
  for ifn in "$HOST_IF" "$PA_IF" "$PB_IF" "$DPA_IF" "$DPB_IF"; do
    ip link del dev "$ifn" 2>/dev/null
  done
  if netns_listed; then
    ip -n "$NETNS" link del dev "$BRIDGE" 2>/dev/null
    ip netns delete "$NETNS" 2>/dev/null
  fi
  ((status)) || status=1
  exit "$status"
}

wait_for_forwarding() {
  local tries=50 ifn ok
  while ((tries--)); do
    load_links INNER_LINKS "$NETNS" || return 1
    ok=1
    for ifn in "$DPA_IF" "$DPB_IF"; do
      read_link "$NETNS" "$ifn" && link_has "bridge_slave state forwarding" || ok=0
    done
    ((ok)) && return 0
    sleep 0.1
  done
  return 1
}

create_bed() {
  local ifn
  for ifn in "${OUTER_NAMES[@]}"; do
    ! read_link "" "$ifn" || die "$ifn is still there; nothing was created"
  done
  [[ $NETNS_STATE == absent ]] || die "netns $NETNS is still there; nothing was created"

  trap rollback EXIT
  trap 'exit 130' INT TERM HUP
  CREATING=1

  ip netns add "$NETNS"
  printf '%s\n' \
    "link add $HOST_IF address $TESTER_HOST_MAC mtu $LINK_MTU type veth peer name $DEV_IF mtu $LINK_MTU" \
    "link add $PA_IF mtu $LINK_MTU type veth peer name $DPA_IF mtu $LINK_MTU netns $NETNS" \
    "link add $PB_IF mtu $LINK_MTU type veth peer name $DPB_IF mtu $LINK_MTU netns $NETNS" \
    "link set dev $HOST_IF alias $MARK" \
    "link set dev $DEV_IF alias $MARK" \
    "link set dev $PA_IF alias $MARK" \
    "link set dev $PB_IF alias $MARK" |
    ip -batch -
  printf '%s\n' \
    "link add $BRIDGE mtu $LINK_MTU type bridge stp_state 0 forward_delay 0" \
    "link set dev $BRIDGE alias $MARK" \
    "link set dev $DPA_IF alias $MARK" \
    "link set dev $DPB_IF alias $MARK" \
    "link set dev $DPA_IF master $BRIDGE" \
    "link set dev $DPB_IF master $BRIDGE" |
    ip -n "$NETNS" -batch -
  # No router solicitations or MLD reports on the links: IPv6 goes off
  # before any of them comes up ("all" covers every link in the namespace).
  disable_ipv6 "" "$HOST_IF" "$DEV_IF" "$PA_IF" "$PB_IF"
  disable_ipv6 "$NETNS" all default
  # A switch forwards what it gets: the host firewall must not see bridged
  # frames (it drops runts and malformed IP test frames).
  for table in iptables ip6tables arptables; do
    ip netns exec "$NETNS" sh -c "f=/proc/sys/net/bridge/bridge-nf-call-$table; [ ! -e \$f ] || echo 0 > \$f"
  done
  printf 'link set dev %s up\n' "${INNER_NAMES[@]}" | ip -n "$NETNS" -batch -
  printf 'link set dev %s up\n' "$HOST_IF" "$DEV_IF" "$PA_IF" "$PB_IF" | ip -batch -

  wait_for_forwarding || note "the bridge ports did not reach the forwarding state"
  snapshot
  inspect_bed
  if ((PROBLEMS)); then
    printf '  %s\n' "${REPORT[@]}" >&2
    die "test bed $name is incomplete after creation"
  fi
  UP_DONE=1
  trap - EXIT INT TERM HUP
}

print_names() {
  printf '%s\n' "command-host=$HOST_IF" "command-dev=$DEV_IF" \
    "port-a=$PA_IF" "port-b=$PB_IF" "dut-netns=$NETNS"
}

# Prints the names of this bed that somebody else holds, one a line.
foreign_parts() {
  local ifn
  for ifn in "${OUTER_NAMES[@]}"; do
    if read_link "" "$ifn" && ! is_marked; then
      echo "interface $ifn exists and was not created by test bed $name"
    fi
  done
  if [[ $NETNS_STATE == foreign ]]; then
    echo "netns $NETNS exists and holds interfaces not created by test bed $name"
  fi
}

# --- main --------------------------------------------------------------------

snapshot
case $action in
  up)
    foreign=$(foreign_parts)
    if [[ -n $foreign ]]; then
      printf '%s: refusing to create test bed %s; nothing was changed:\n' "$PROG" "$name" >&2
      printf '  %s\n' "$foreign" >&2
      exit 1
    fi
    inspect_bed
    if ((PROBLEMS == 0)); then
      note "test bed $name is already up"
    else
      if ((PRESENT)); then
        note "replacing the incomplete test bed $name"
        remove_bed
      fi
      create_bed
    fi
    print_names
    ;;
  down)
    remove_bed
    ;;
  status)
    inspect_bed
    printf '%s\n' "${REPORT[@]}"
    if ((PROBLEMS == 0)); then
      echo "state=complete"
    elif ((PRESENT == 0)); then
      echo "state=absent"
      exit 1
    else
      echo "state=incomplete"
      exit 1
    fi
    ;;
esac
