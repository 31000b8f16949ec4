#!/usr/bin/env bash
# Exercises sim/testbed.sh: usage: testbed_test.sh PATH/TO/testbed.sh
#
# Runs in private network and mount namespaces of its own, with a private
# /run/netns, so that nothing it creates is seen by the host and everything
# vanishes with the test even when it fails. Exit 77 (skip) without root or
# without the right to unshare. Prints "ok - ..." / "FAIL - ..." per check.
#
# Checks are strings evaluated by check(), which reads RC, OUT, ERR and the
# other variables they name.
# shellcheck disable=SC2016,SC2034
set -uo pipefail

SKIP=77
SELF=$(realpath "${BASH_SOURCE[0]}")
TESTBED=$(realpath "${1:?usage: testbed_test.sh PATH/TO/testbed.sh}")

if [[ $(id -u) -ne 0 ]]; then
  echo "SKIP: needs root to create interfaces and namespaces"
  exit $SKIP
fi

if [[ -z ${TESTBED_TEST_SANDBOX:-} ]]; then
  if ! unshare --mount --net --propagation private true 2>/dev/null; then
    echo "SKIP: cannot unshare the network and mount namespaces here"
    exit $SKIP
  fi
  exec unshare --mount --net --propagation private env TESTBED_TEST_SANDBOX=1 bash "$SELF" "$TESTBED"
fi

# --- inside the sandbox ------------------------------------------------------

ip link set dev lo up

# Named namespaces are bind mounts on files in /run/netns. The mounts die with
# this mount namespace, but the files would stay behind on the host's /run:
# a private tmpfs keeps them here. Without it, unique names and the cleanup
# trap below keep the host tidy.
mkdir -p /run/netns
if mount -t tmpfs -o mode=0755 testbed-netns /run/netns 2>/dev/null; then
  echo "# namespace names are private to this test"
else
  echo "# cannot mount a private /run/netns; relying on unique names and cleanup"
fi

suffix=$(printf '%06x' $(((($$ << 15) + RANDOM) % 16777216)))
NAME=tb$suffix       # 8 characters: the longest names the script allows
OTHER=tc$suffix      # a second bed beside the first
FOREIGN=fx$suffix    # interfaces that belong to somebody else
FOREIGN_PEER=fy$suffix
MARK=orvix-testbed:$NAME

TMP=$(mktemp -d)
RUNAS=
# Its files vanish with this mount namespace, however the test ends.
mount -t tmpfs -o mode=0700 testbed-tmp "$TMP" 2>/dev/null
cleanup() {
  timeout 30 "$TESTBED" down "$NAME" >/dev/null 2>&1
  timeout 30 "$TESTBED" down "$OTHER" >/dev/null 2>&1
  ip link del dev "$FOREIGN" >/dev/null 2>&1
  ip netns delete "$NAME-dut" >/dev/null 2>&1
  umount "$TMP" 2>/dev/null
  rm -rf "$TMP"
  [[ -z $RUNAS ]] || rm -rf "$RUNAS"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

probe=tp$suffix
if ! ip netns add "$probe" 2>/dev/null || ! ip -n "$probe" link show dev lo >/dev/null 2>&1; then
  ip netns delete "$probe" >/dev/null 2>&1
  echo "SKIP: 'ip netns add' does not work here"
  exit $SKIP
fi
ip netns delete "$probe"

# The system's own interpreter: a version manager's shim costs a lot per call.
PYTHON=/usr/bin/python3
[[ -x $PYTHON ]] || PYTHON=$(command -v python3) || {
  echo "SKIP: needs python3"
  exit $SKIP
}

PASSED=0
FAILED=0
pass() {
  echo "ok - $1"
  PASSED=$((PASSED + 1))
}
fail() {
  echo "FAIL - $1"
  FAILED=$((FAILED + 1))
}
check() {
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

# Runs the script; sets RC, OUT, ERR.
tb() {
  timeout 30 "$TESTBED" "$@" >"$TMP/out" 2>"$TMP/err"
  RC=$?
  OUT=$(<"$TMP/out")
  ERR=$(<"$TMP/err")
}

host_links() { ip -o link show | sed -E 's/^[0-9]+: ([^:@]+).*/\1/' | sort | tr '\n' ' '; }
netns_exists() { ip netns list | awk '{print $1}' | grep -qx "$1"; }
link_exists() { ip link show dev "$1" >/dev/null 2>&1; }

expected_names() {
  printf '%s\n' "command-host=$1-host" "command-dev=$1-dev" "port-a=$1-pa" "port-b=$1-pb" "dut-netns=$1-dut"
}

# Checks a bed in detail from the kernel's own view, independently of the
# script's status. Prints one line per fault; exit 0 when there is none.
verify_bed() {
  local name=$1 inner_json ipv6_inner
  inner_json=$(ip -j -d -n "$name-dut" link show 2>/dev/null) || inner_json='[]'
  ipv6_inner=$(ip netns exec "$name-dut" sh -c \
    'for i in br0 "$0-dpa" "$0-dpb"; do echo "$i $(cat /proc/sys/net/ipv6/conf/$i/disable_ipv6 2>/dev/null)"; done' \
    "$name" 2>/dev/null)
  {
    ip -j -d link show
    echo
    echo "$inner_json"
    echo
    ip -j addr show
    echo
    ip -j -n "$name-dut" addr show 2>/dev/null || echo '[]'
    echo
    echo "$ipv6_inner"
  } >"$TMP/state"
  "$PYTHON" - "$name" "$TMP/state" <<'EOF'
import json, os, sys

name, state_file = sys.argv[1], sys.argv[2]
outer_text, inner_text, outer_addr, inner_addr, ipv6_inner = open(state_file).read().split("\n\n")
outer = {l["ifname"]: l for l in json.loads(outer_text)}
inner = {l["ifname"]: l for l in json.loads(inner_text)}
mark = "orvix-testbed:" + name
faults = []

def expect(cond, text):
    if not cond:
        faults.append(text)

def common(links, ifname, kind):
    l = links.get(ifname)
    if l is None:
        faults.append(f"{ifname}: missing")
        return None
    info = l.get("linkinfo", {})
    expect(info.get("info_kind") == kind, f"{ifname}: kind {info.get('info_kind')}, want {kind}")
    expect(l.get("mtu") == 16200, f"{ifname}: mtu {l.get('mtu')}")
    expect("UP" in l.get("flags", []) and l.get("operstate") == "UP",
           f"{ifname}: not up ({l.get('flags')}, {l.get('operstate')})")
    expect(l.get("ifalias") == mark, f"{ifname}: alias {l.get('ifalias')!r}")
    return l

host = common(outer, f"{name}-host", "veth")
dev = common(outer, f"{name}-dev", "veth")
if host:
    expect(host.get("address") == "02:5e:c1:ff:03:01", f"host end MAC {host.get('address')}")
    expect(host.get("link") == f"{name}-dev", f"host end peer {host.get('link')}")
if dev:
    expect(dev.get("link") == f"{name}-host", f"device end peer {dev.get('link')}")

for port in ("pa", "pb"):
    tester = common(outer, f"{name}-{port}", "veth")
    dut = common(inner, f"{name}-d{port}", "veth")
    expect(f"{name}-d{port}" not in outer, f"{name}-d{port} is outside the DUT namespace")
    if tester and dut:
        expect("link_netnsid" in tester and tester.get("link_index") == dut["ifindex"]
               and dut.get("link_index") == tester["ifindex"],
               f"{name}-{port} and {name}-d{port} are not a veth pair")
    if dut:
        info = dut.get("linkinfo", {})
        expect(dut.get("master") == "br0", f"{name}-d{port}: master {dut.get('master')}")
        expect(info.get("info_slave_kind") == "bridge"
               and info.get("info_slave_data", {}).get("state") == "forwarding",
               f"{name}-d{port}: bridge port state {info.get('info_slave_data', {}).get('state')}")

bridge = common(inner, "br0", "bridge")
if bridge:
    data = bridge.get("linkinfo", {}).get("info_data", {})
    expect(data.get("stp_state") == 0, f"br0: stp_state {data.get('stp_state')}")
    expect(data.get("forward_delay") == 0, f"br0: forward_delay {data.get('forward_delay')}")
expect(set(inner) == {"lo", "br0", f"{name}-dpa", f"{name}-dpb"}, f"DUT namespace holds {sorted(inner)}")

for ifname in (f"{name}-host", f"{name}-dev", f"{name}-pa", f"{name}-pb"):
    path = f"/proc/sys/net/ipv6/conf/{ifname}/disable_ipv6"
    if os.path.exists("/proc/sys/net/ipv6"):
        value = open(path).read().strip() if os.path.exists(path) else "missing"
        expect(value == "1", f"{ifname}: disable_ipv6 {value}")
if os.path.exists("/proc/sys/net/ipv6"):
    for line in ipv6_inner.strip().splitlines():
        ifname, _, value = line.partition(" ")
        expect(value == "1", f"{ifname} (DUT): disable_ipv6 {value or 'missing'}")

for text, where in ((outer_addr, "outside"), (inner_addr, "DUT")):
    for l in json.loads(text):
        if l["ifname"] == "lo":
            continue
        addrs = [a["local"] for a in l.get("addr_info", [])]
        expect(not addrs, f"{l['ifname']} ({where}) has addresses {addrs}")

for f in faults:
    print(f)
sys.exit(1 if faults else 0)
EOF
}

# Sends frames from the Port A tester end to Port B and back through the
# bridge: a broadcast and a full-MTU frame one way, a unicast to the learned
# address the other way. Prints what went wrong; exit 0 when all arrived.
exchange_frames() {
  timeout 20 "$PYTHON" - "$1-pa" "$1-pb" <<'EOF'
import os, select, socket, sys, time

ETHERTYPE = 0x88B5  # local experimental
PACKET_OUTGOING = 4
port_a, port_b = sys.argv[1], sys.argv[2]
mac_a = bytes.fromhex("02000000aa01")
mac_b = bytes.fromhex("02000000bb01")

def open_port(ifname):
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETHERTYPE))
    s.bind((ifname, ETHERTYPE))
    return s

def frame(dst, src, token, size):
    head = dst + src + ETHERTYPE.to_bytes(2, "big") + token
    return head + bytes(i & 0xFF for i in range(size - len(head)))

def expect(sock, wanted, what, deadline_s=3.0):
    deadline = time.monotonic() + deadline_s
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([sock], [], [], left)[0]:
            print(f"{what}: not received")
            return False
        data, addr = sock.recvfrom(65536)
        if addr[2] == PACKET_OUTGOING:
            continue
        if data == wanted:
            return True
        if data[14:30] == wanted[14:30]:
            print(f"{what}: arrived altered ({len(data)} of {len(wanted)} bytes)")
            return False

a, b = open_port(port_a), open_port(port_b)
ok = True
tests = [
    (a, b, frame(b"\xff" * 6, mac_a, os.urandom(16), 60), "broadcast A->B"),
    (a, b, frame(mac_b, mac_a, os.urandom(16), 14 + 16200), "full-MTU frame A->B"),
    (b, a, frame(mac_a, mac_b, os.urandom(16), 128), "unicast B->A to the learned address"),
]
for tx, rx, data, what in tests:
    tx.send(data)
    ok = expect(rx, data, what) and ok
sys.exit(0 if ok else 1)
EOF
}

# A netlink dump that other tests' link changes interrupt comes back short:
# asked again a few times before the entry counts as missing.
fdb_has() {
  local try
  for try in 1 2 3 4 5; do
    bridge -n "$1-dut" fdb show br br0 | grep -qiE "^$2 dev $3 (.* )?master br0( |$)" && return 0
    sleep 0.2
  done
  return 1
}

nothing_left() {
  local links
  links=$(host_links)
  [[ $links == "lo " ]] || { echo "  links left: $links"; return 1; }
  ! netns_exists "$NAME-dut" || { echo "  netns $NAME-dut left"; return 1; }
}

# --- refusing bad input ------------------------------------------------------

bad_names=("" "A" "Tb1" "abc-d" "abcdefghi" "a b" "../x" "x;y" $'ab\n' "a.b" "a_b" "-n")
for bad in "${bad_names[@]}"; do
  for action in up down status; do
    tb "$action" "$bad"
    check "$action refuses name $(printf '%q' "$bad")" \
      eval '[[ $RC -eq 2 && $ERR == *invalid* && -z $OUT ]]'
  done
done
for args in "" "up" "start $NAME" "up $NAME extra"; do
  # shellcheck disable=SC2086 # split on purpose
  tb $args
  check "usage error for '$args'" eval '[[ $RC -eq 2 && $ERR == *usage* ]]'
done
check "refused calls created nothing" nothing_left

if command -v setpriv >/dev/null; then
  # A copy the unprivileged caller can reach: TMPDIR may be private to root.
  RUNAS=$(mktemp -d /run/testbed-test.XXXXXX)
  chmod 0755 "$RUNAS"
  cp "$TESTBED" "$RUNAS/testbed.sh"
  chmod 0755 "$RUNAS/testbed.sh"
  setpriv --reuid=65534 --regid=65534 --clear-groups "$RUNAS/testbed.sh" up "$NAME" >"$TMP/out" 2>"$TMP/err"
  RC=$?
  ERR=$(<"$TMP/err")
  check "a non-root caller is told it needs root" eval '[[ $RC -eq 1 && $ERR == *root* ]]'
  check "a non-root call created nothing" nothing_left
fi

# --- up ----------------------------------------------------------------------

tb up "$NAME"
check "up succeeds" eval '[[ $RC -eq 0 ]]'
check "up prints the names" eval '[[ $OUT == "$(expected_names "$NAME")" ]]'
if faults=$(verify_bed "$NAME"); then pass "up builds every link with its MAC, MTU, mark and bridge port"; else
  fail "up builds every link with its MAC, MTU, mark and bridge port"
  printf '  %s\n' "$faults"
fi
tb status "$NAME"
check "status reports a complete bed" eval '[[ $RC -eq 0 && $OUT == *"state=complete"* ]]'

if faults=$(exchange_frames "$NAME"); then pass "frames cross the bridge both ways"; else
  fail "frames cross the bridge both ways"
  printf '  %s\n' "$faults"
fi
check "bridge learned the Port A source" fdb_has "$NAME" 02:00:00:00:aa:01 "$NAME-dpa"
check "bridge learned the Port B source" fdb_has "$NAME" 02:00:00:00:bb:01 "$NAME-dpb"

tb up "$NAME"
check "up on a complete bed succeeds and prints the names" \
  eval '[[ $RC -eq 0 && $OUT == "$(expected_names "$NAME")" ]]'
check "the bed is still complete after a second up" verify_bed "$NAME"

# A second bed beside the first; removing it leaves the first alone.
tb up "$OTHER"
check "a second bed comes up beside the first" eval '[[ $RC -eq 0 ]]'
check "the second bed is complete" verify_bed "$OTHER"
tb down "$OTHER"
check "the second bed goes down" eval '[[ $RC -eq 0 ]] && ! netns_exists "$OTHER-dut" && ! link_exists "$OTHER-host"'
check "the first bed survives the second's down" verify_bed "$NAME"

# bed.sh runs one bed in a namespace: every bed's command link carries the
# tester's MAC, so a second bed (a second run.sh) is refused, and so is a bed
# that an emulator already serves.
bed() {
  ZYTARN_EMU=$TMP/fake-emu timeout 30 "$BED" "$@" >"$TMP/out" 2>"$TMP/err"
  RC=$?
  OUT=$(<"$TMP/out")
  ERR=$(<"$TMP/err")
}
BED=$(dirname "$TESTBED")/bed.sh
printf '#!/bin/sh\necho "emulator $*"\n' >"$TMP/fake-emu"
chmod 0755 "$TMP/fake-emu"
bed check "$OTHER"
check "bed.sh check refuses a second bed and names the first" \
  eval '[[ $RC -eq 1 && $ERR == *"test bed $NAME is up"* && $ERR == *"bed.sh down $NAME"* ]]'
bed run "$OTHER"
check "bed.sh run refuses a second bed and creates nothing" \
  eval '[[ $RC -eq 1 && -z $OUT ]] && ! link_exists "$OTHER-host" && ! netns_exists "$OTHER-dut"'
bed check "$NAME"
check "bed.sh check lets an idle bed run again" eval '[[ $RC -eq 0 && -z $ERR ]]'
"$PYTHON" -c '
import socket, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, 0)
s.bind((sys.argv[1], 0))
open(sys.argv[2], "w").close()
time.sleep(60)' "$NAME-dev" "$TMP/holding" &
holder=$!
for _ in $(seq 100); do [[ -e $TMP/holding ]] && break; sleep 0.05; done
bed check "$NAME"
check "bed.sh check refuses a bed that an emulator serves" \
  eval '[[ $RC -eq 1 && $ERR == *"emulator on $NAME-dev"* ]]'
bed run "$NAME"
check "bed.sh run refuses a bed that an emulator serves" eval '[[ $RC -eq 1 && -z $OUT ]]'
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
bed run "$NAME"
check "bed.sh run starts the emulator on an idle bed" \
  eval '[[ $RC -eq 0 && $OUT == "emulator --command $NAME-dev --port-a $NAME-pa --port-b $NAME-pb "* ]]'
check "the bed is still complete after bed.sh" verify_bed "$NAME"

# A bed with a part missing is reported and rebuilt.
ip link del dev "$NAME-pb"
tb status "$NAME"
check "status reports a bed with a missing port as incomplete" \
  eval '[[ $RC -eq 1 && $OUT == *"state=incomplete"* ]]'
tb up "$NAME"
check "up rebuilds an incomplete bed" eval '[[ $RC -eq 0 ]] && verify_bed "$NAME" >/dev/null'

# --- down --------------------------------------------------------------------

tb down "$NAME"
check "down succeeds" eval '[[ $RC -eq 0 ]]'
check "down removes every interface and the namespace" nothing_left
tb status "$NAME"
check "status reports a removed bed as absent" eval '[[ $RC -eq 1 && $OUT == *"state=absent"* ]]'
tb down "$NAME"
check "down of a missing bed succeeds quietly" eval '[[ $RC -eq 0 && -z $OUT && -z $ERR ]]'

# --- a failure half-way through up leaves nothing behind -----------------------

real_ip=$(command -v ip)
# An ip that fails the command holding $FAIL_ON, given as arguments or as a
# line of a batch on stdin; a batch runs up to that line, as ip's own does.
mkdir -p "$TMP/bin"
cat >"$TMP/bin/ip" <<'EOF'
#!/usr/bin/env bash
injected() {
  echo "ip: injected failure" >&2
  exit 2
}
if [[ " $* " == *" -batch - "* ]]; then
  done_lines=()
  while IFS= read -r line; do
    if [[ -n ${FAIL_ON:-} && " $line " == *" $FAIL_ON "* ]]; then
      if ((${#done_lines[@]})); then
        printf '%s\n' "${done_lines[@]}" | "$REAL_IP" "$@" || exit
      fi
      injected
    fi
    done_lines+=("$line")
  done
  printf '%s\n' "${done_lines[@]}" | "$REAL_IP" "$@"
  exit
fi
[[ -n ${FAIL_ON:-} && " $* " == *" $FAIL_ON "* ]] && injected
exec "$REAL_IP" "$@"
EOF
chmod 0755 "$TMP/bin/ip"
# One fault in each stage: making the links, the bridge, bringing them up.
for fault in "peer name $NAME-dpb" "master br0" "dev $NAME-pb up"; do
  PATH=$TMP/bin:$PATH REAL_IP=$real_ip FAIL_ON=$fault timeout 30 "$TESTBED" up "$NAME" >"$TMP/out" 2>"$TMP/err"
  RC=$?
  check "up fails when '$fault' fails" eval '[[ $RC -ne 0 ]]'
  check "that failed up left nothing behind" nothing_left
  timeout 30 "$TESTBED" down "$NAME" >/dev/null 2>&1
done

# --- names held by somebody else -----------------------------------------------

# Each case: a foreign interface under one of the bed's names, made by "ip"
# arguments; the alias one is another bed's mark.
foreign_cases=(
  "host|link add $NAME-host type veth peer name $FOREIGN_PEER"
  "dev|link add $NAME-dev type veth peer name $FOREIGN_PEER"
  "pa|link add $NAME-pa type veth peer name $FOREIGN_PEER"
  "pb|link add $NAME-pb type veth peer name $FOREIGN_PEER"
  "dpa|link add $NAME-dpa type veth peer name $FOREIGN_PEER"
  "dpb|link add $NAME-dpb type bridge"
  "host-marked-for-other|link add $NAME-host type veth peer name $FOREIGN_PEER alias orvix-testbed:$OTHER"
)
for case in "${foreign_cases[@]}"; do
  label=${case%%|*}
  read -r -a args <<<"${case#*|}"
  alias_arg=
  if [[ ${args[-2]} == alias ]]; then
    alias_arg=${args[-1]}
    unset 'args[-1]' 'args[-2]'
  fi
  ip "${args[@]}"
  victim=${args[2]}
  [[ -z $alias_arg ]] || ip link set dev "$victim" alias "$alias_arg"
  before=$(ip -d link show dev "$victim")
  links_before=$(host_links)

  tb up "$NAME"
  check "up refuses when $label is foreign" eval '[[ $RC -eq 1 && $ERR == *"$victim"* && -z $OUT ]]'
  check "up changed nothing ($label foreign)" \
    eval '[[ $(host_links) == "$links_before" ]] && ! netns_exists "$NAME-dut"'
  check "up left the foreign $label alone" eval '[[ $(ip -d link show dev "$victim") == "$before" ]]'
  tb status "$NAME"
  check "status is not complete with a foreign $label" eval '[[ $RC -eq 1 ]]'
  tb down "$NAME"
  check "down succeeds and leaves the foreign $label alone" \
    eval '[[ $RC -eq 0 && $(ip -d link show dev "$victim") == "$before" ]]'
  ip link del dev "$victim"
done

# Part of our bed exists next to a foreign interface: down removes ours only.
tb up "$NAME"
ip link del dev "$NAME-host"
ip link add "$NAME-host" type veth peer name "$FOREIGN_PEER"
before=$(ip -d link show dev "$NAME-host")
tb down "$NAME"
check "down removes the marked parts beside a foreign one" \
  eval '[[ $RC -eq 0 ]] && ! link_exists "$NAME-pa" && ! link_exists "$NAME-pb" && ! netns_exists "$NAME-dut"'
check "down leaves the foreign interface beside them alone" \
  eval '[[ $(ip -d link show dev "$NAME-host") == "$before" ]]'
ip link del dev "$NAME-host"

# A foreign namespace under the bed's namespace name.
ip netns add "$NAME-dut"
ip link add "$FOREIGN" type veth peer name "$FOREIGN_PEER" netns "$NAME-dut"
tb up "$NAME"
check "up refuses a namespace holding foreign interfaces" \
  eval '[[ $RC -eq 1 && $ERR == *"$NAME-dut"* ]] && [[ $(host_links) == "$FOREIGN lo " ]]'
tb down "$NAME"
check "down leaves a foreign namespace and its interfaces alone" \
  eval '[[ $RC -eq 0 ]] && netns_exists "$NAME-dut" && ip -n "$NAME-dut" link show dev "$FOREIGN_PEER" >/dev/null 2>&1'
ip link del dev "$FOREIGN"
ip netns delete "$NAME-dut"

# An empty namespace of that name (a leftover) is taken over and removed.
ip netns add "$NAME-dut"
tb up "$NAME"
check "up builds the bed in an empty leftover namespace" eval '[[ $RC -eq 0 ]] && verify_bed "$NAME" >/dev/null'
tb down "$NAME"
check "down removes it all again" nothing_left

echo "$PASSED passed, $FAILED failed"
((FAILED == 0))
