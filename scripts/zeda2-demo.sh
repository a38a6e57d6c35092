#!/bin/bash
# rovan forwarding real traffic between two zeda2 network interfaces of the
# board model: two hosts in their own network namespaces ping each other
# through rovan, whose DPNIs each have a tap of the kernel as their wire.
#
#   host0 ns                  router ns (rovan, board plug-in)       host1 ns
#   tap 1.1.1.2/24 ── dpni.1 (port 0) │ rovan │ (port 1) dpni.2 ── tap 2.1.1.2/24
#
# The board is rovan's "-d" plug-in with the topology file beside it; the
# taps are made in the router namespace when rovan loads it, and their
# kernel ends move to the host namespaces once rovan forwards. rovan
# answers no ARP: the hosts get a static neighbour for their gateway (the
# DPNI's own address), and rovan writes the hosts' fixed addresses
# (--eth-dest) into what it forwards. The namespaces have no uplink, so the
# public ranges 1.1.1.0/24 and 2.1.1.0/24 reach nothing outside them.
#
#   scripts/zeda2-demo.sh        OVX_DEMO_BUILD=<dir> to use another build
#
# Run as root. Everything it creates has a unique name and is removed on
# exit; it touches no interface it did not create.
# Exit codes: 0 ping -c5 2.1.1.2 got 5 replies with ttl 63 and rovan stopped
# cleanly; 1 it did not; 77 this machine cannot run it.
set -u
set -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${OVX_DEMO_BUILD:-$ROOT/build/release}
ROVAN=$BUILD/app/rovan/rovan
PLUGIN=$BUILD/platform/zeda2/zeda2_board.so
COUNT=5

die() { echo "zeda2-demo: $*" >&2; exit 1; }
cannot() {
	echo "zeda2-demo: cannot run here: $*" >&2
	if [ -n "${OVX_DEMO_BUILD:-}" ] && command -v python3 >/dev/null; then
		python3 "$ROOT/scripts/skip_policy.py" zeda2_demo_script "$*"
		exit $?
	fi
	exit 77
}

[ "$(id -u)" = 0 ] || cannot "must run as root (network namespaces, tap interfaces)"
[ -c /dev/net/tun ] || cannot "/dev/net/tun is missing"
for t in ip ping timeout; do
	command -v "$t" >/dev/null || cannot "'$t' is missing (iproute2, iputils-ping, coreutils)"
done

if [ ! -x "$ROVAN" ] || [ ! -f "$PLUGIN" ]; then
	[ -n "${OVX_DEMO_BUILD:-}" ] && die "rovan or zeda2_board.so is not built in $BUILD"
	echo "== building rovan and the zeda2 board plug-in (release preset)"
	(cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j 4 --target rovan zeda2_board) ||
		die "build failed"
fi

TAG=kz$$
# The hosts' fixed addresses, and the DPNIs' own (the board's primary
# address of dpni.N is 02:00:00:00:00:0N).
M0=02:00:00:00:aa:00
M1=02:00:00:00:aa:01
GW0=02:00:00:00:00:01
GW1=02:00:00:00:00:02
DIR=$(mktemp -d /tmp/${TAG}-zeda2.XXXXXX) || die "cannot make a work directory"
LOG=$DIR/rovan.log

. "$ROOT/scripts/demo-net.sh"
demo_net_init
cleanup() {
	demo_net_cleanup
	rm -rf "$DIR"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
demo_net_make

. "$ROOT/scripts/zeda2-board.sh"
zeda2_board "$DIR" "$PLUGIN" "dpni.1 tap=$T0" "dpni.2 tap=$T1" || die "cannot set up the board plug-in"

echo "== starting rovan in namespace $RNS"
DPRC=dprc.2 ip netns exec "$RNS" "$ROVAN" -d "$DIR/zeda2_board.so" -l 0 --no-pci --no-huge -m 512 \
	--file-prefix "$TAG" -- -p 0x3 --config="(0,0,0),(1,0,0)" --eth-dest=0,$M0 --eth-dest=1,$M1 >"$LOG" 2>&1 &
PID=$!

# Forwarding has started once the links were checked.
demo_net_wait "entering main loop"
demo_net_hosts $GW0 $GW1 $M0 $M1

echo "== ping from $H0 (1.1.1.2) to $H1 (2.1.1.2) through rovan"
ip netns exec "$H0" timeout 30 ping -n -c "$COUNT" -W 2 2.1.1.2 | tee "$DIR/ping"
REPLIES=$(grep -c "ttl=63 " "$DIR/ping")

echo "== packet counters of the tap interfaces (kernel side)"
ip -n "$H0" -s link show dev "$T0"
ip -n "$H1" -s link show dev "$T1"

demo_net_stop
echo "== rovan's output and the model's counters"
cat "$LOG"

[ "$REPLIES" = "$COUNT" ] || die "FAILED: $REPLIES of $COUNT replies with ttl 63"
grep -q "^Bye\.\.\." "$LOG" || die "FAILED: rovan did not end with Bye..."
[ $ROVAN_RC -eq 0 ] || die "FAILED: rovan exited with $ROVAN_RC"
echo "zeda2-demo: OK: $COUNT replies with ttl 63 crossed rovan on two DPNIs"
