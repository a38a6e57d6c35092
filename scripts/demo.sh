#!/bin/bash
# rovan forwarding real traffic: two hosts in their own network namespaces
# ping each other through rovan, which runs in a third namespace on two tap
# ports.
#
#   host0 ns                 router ns (rovan)                host1 ns
#   tap rvt0 1.1.1.2/24 ── tap port 0 │ rovan │ tap port 1 ── tap rvt1 2.1.1.2/24
#
# rovan creates the tap interfaces inside the router namespace; once it is
# forwarding, their kernel ends move to the host namespaces. rovan answers
# no ARP, so the hosts get a static neighbour for their gateway, and rovan
# writes the hosts' own MAC addresses (--eth-dest) into what it forwards.
#
# Run as root on a fresh machine: builds rovan (release preset) when it is
# missing. Everything it creates has a unique name and is removed on exit;
# it touches no interface it did not create. Exits non-zero when the ping
# fails.
#
#   scripts/demo.sh              OVX_DEMO_BUILD=<dir> to use another build
#
# Exit codes: 0 the ping crossed rovan and rovan stopped cleanly; 1 it did
# not; 77 this machine cannot run it (not root, no tun device, no ping).
set -u
set -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${OVX_DEMO_BUILD:-$ROOT/build/release}
ROVAN=$BUILD/app/rovan/rovan
COUNT=${OVX_DEMO_PINGS:-3}

die() { echo "demo: $*" >&2; exit 1; }
# A machine that cannot run the demo at all: exit code 77 (skipped); run
# as a test under CI, only for a reason CI accepts (scripts/skip_policy.py).
cannot() {
	echo "demo: cannot run here: $*" >&2
	if [ -n "${OVX_DEMO_BUILD:-}" ] && command -v python3 >/dev/null; then
		python3 "$ROOT/scripts/skip_policy.py" demo_script "$*"
		exit $?
	fi
	exit 77
}

[ "$(id -u)" = 0 ] || cannot "must run as root (network namespaces, tap interfaces)"
[ -c /dev/net/tun ] || cannot "/dev/net/tun is missing"
# A fresh machine gets the compiler, build tools, iproute2 and ping first.
if command -v apt-get >/dev/null && [ -z "${OVX_DEMO_NO_INSTALL:-}" ]; then
	"$ROOT/scripts/install-packages.sh" demo || die "cannot install the packages the demo needs"
fi
for t in ip ping timeout; do
	command -v "$t" >/dev/null || cannot "'$t' is missing (iproute2, iputils-ping, coreutils)"
done

if [ ! -x "$ROVAN" ]; then
	echo "== building rovan (release preset)"
	(cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release --target rovan) ||
		die "build failed"
fi

TAG=kd$$
# The taps' fixed MACs (mac=fixed): rovan's probes number them from 0.
M0=00:64:74:61:70:00
M1=00:64:74:61:70:01
GW_MAC=02:00:00:00:00:fe # any unicast address: rovan ignores destination MACs
LOG=$(mktemp /tmp/${TAG}-rovan.XXXXXX)

. "$ROOT/scripts/demo-net.sh"
demo_net_init
cleanup() {
	demo_net_cleanup
	rm -f "$LOG"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
demo_net_make

echo "== starting rovan in namespace $RNS"
ip netns exec "$RNS" "$ROVAN" -l 0-2 --no-pci --no-huge -m 1024 --file-prefix "$TAG" \
	--vdev=net_tap0,iface=$T0,mac=fixed --vdev=net_tap1,iface=$T1,mac=fixed -- \
	-p 0x3 --config="(0,0,1),(1,0,2)" --eth-dest=0,$M0 --eth-dest=1,$M1 >"$LOG" 2>&1 &
PID=$!

# Forwarding has started once the links were checked.
demo_net_wait "Checking link status.*done"
sleep 0.5
demo_net_hosts $GW_MAC $GW_MAC

echo "== ping from $H0 (1.1.1.2) to $H1 (2.1.1.2) through rovan"
ip netns exec "$H0" timeout 30 ping -n -c "$COUNT" -W 2 2.1.1.2
PING_RC=$?

echo "== packet counters of the tap interfaces (kernel side)"
ip -n "$H0" -s link show dev "$T0"
ip -n "$H1" -s link show dev "$T1"

demo_net_stop
echo "== rovan's output"
cat "$LOG"

if [ $PING_RC -ne 0 ]; then
	echo "demo: FAILED: the ping through rovan got no replies" >&2
	exit 1
fi
tail -n 1 "$LOG" | grep -q "Bye..." || { echo "demo: FAILED: rovan did not end with Bye..." >&2; exit 1; }
[ $ROVAN_RC -eq 0 ] || { echo "demo: FAILED: rovan exited with $ROVAN_RC" >&2; exit 1; }
echo "demo: OK: replies crossed rovan (TTL lowered), rovan ended with Bye..."
