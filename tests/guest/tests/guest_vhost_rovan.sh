#!/bin/bash
# rovan between a guest's virtio-net interface and a tap interface:
#
#   QEMU guest (TCG)                     namespace of this test
#   virtio_net 2.1.1.2 ── vhost-user ── vhost port 1 │ rovan │ tap port 0 ── tap 1.1.1.2
#
# The guest kernel's own virtio-net driver is the vhost port's front end:
# QEMU connects as the vhost-user client to the socket the port listens
# on. The guest pings the tap's address through rovan and counts the
# replies (guest_vhost_ping.sh). Both ends carry a static neighbour for
# their gateway, since rovan answers no ARP; --eth-dest names each side's
# MAC. rovan must then stop cleanly on SIGINT.
#
#   guest_vhost_rovan.sh <rovan> <guest.py> <guest cache> <guest script> [msix]
#
# The device interrupts by INTx: QEMU 7.2 (bookworm) ends with SIGSEGV in
# its own MSI-X notifier set-up when a vhost-user network device starts,
# before it sends the back end its memory table. With "msix" the guest
# runs on QEMU 10 from the backports suite instead, with MSI-X, the
# driver's usual interrupts (skipped when that QEMU cannot be had).
#
# Exit codes: 0 passed, 77 skipped (not root, no tun device, no QEMU), else failed.
set -u
ROVAN=$1 GUEST_PY=$2 CACHE=$3 SCRIPT=$4 MODE=${5:-intx}
COUNT=5

# 77 (skipped), unless CI does not accept the reason.
cannot() {
	echo "guest_vhost_rovan: skipped: $*"
	python3 "$(dirname "$0")/../../../scripts/skip_policy.py" "${OVX_GUEST_TEST:-guest_vhost_rovan}" "$*"
	exit $?
}
[ "$(id -u)" = 0 ] || cannot "needs root (network namespace, tap interface)"
[ -c /dev/net/tun ] || cannot "/dev/net/tun is missing"
command -v ip >/dev/null || cannot "the ip tool (iproute2) is missing"
command -v "${OVX_GUEST_QEMU:-qemu-system-x86_64}" >/dev/null ||
	cannot "qemu-system-x86_64 is not installed (tests/guest/setup.sh installs it)"

TAG=kgv$$
NS=${TAG}n
TAP=${TAG}t            # at most 15 characters
TAP_MAC=02:00:00:00:00:02  # given to the tap's kernel end
GUEST_MAC=52:54:00:6b:76:01
GW_MAC=02:00:00:00:00:fe  # rovan does not look at destination MACs
TMP=$(mktemp -d /tmp/${TAG}.XXXXXX)
SOCK=$TMP/vhost.sock
LOG=$TMP/rovan.log
PID=

fail() {
	echo "guest_vhost_rovan: FAILED: $*"
	echo "----- tap $TAP (kernel side) -----"
	ip -n "$NS" -s link show dev "$TAP" 2>&1
	echo "----- rovan -----"
	cat "$LOG"
	exit 1
}
cleanup() {
	if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
		kill -INT "$PID"
		for _ in $(seq 50); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
		kill -KILL "$PID" 2>/dev/null
		wait "$PID" 2>/dev/null
	fi
	ip netns del "$NS" 2>/dev/null
	rm -rf "$TMP"
	rm -f "/var/run/.${TAG}_config" "/var/run/.${TAG}_hugepage_info" "/var/run/.${TAG}_mp_socket"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

ip netns add "$NS" || fail "cannot create namespace $NS"
ip -n "$NS" link set lo up
ip netns exec "$NS" sh -c 'for f in all default; do echo 1 > /proc/sys/net/ipv6/conf/$f/disable_ipv6; done'

# Tap first: port 0 whether the ports are numbered by argument or by name.
# One lcore: rovan gives each port a transmit queue per lcore, and the
# vhost port has one queue pair.
ip netns exec "$NS" "$ROVAN" -l 1 --no-pci --no-huge -m 512 --file-prefix "$TAG" \
	--vdev=net_tap0,iface=$TAP,mac=fixed --vdev=net_vhost0,iface=$SOCK -- \
	-p 0x3 --parse-ptype --config="(0,0,1),(1,0,1)" --eth-dest=0,$TAP_MAC --eth-dest=1,$GUEST_MAC >"$LOG" 2>&1 &
PID=$!

# The tap interface and the socket exist from the ports' probe on, but the
# tap port sets the interface's MAC address while it is still being set up:
# configure the interface only once rovan has reached its main loop, or a
# slow start-up puts the port's own address back over the one given below
# and the kernel drops every frame rovan sends it.
for _ in $(seq 300); do
	grep -q "entering main loop" "$LOG" && break
	kill -0 "$PID" 2>/dev/null || fail "rovan stopped during start-up"
	sleep 0.1
done
grep -q "entering main loop" "$LOG" || fail "rovan did not reach its main loop"
[ -S "$SOCK" ] || fail "the vhost port does not listen on $SOCK"
ip -n "$NS" link show "$TAP" >/dev/null 2>&1 || fail "the tap port made no interface $TAP"
ip -n "$NS" link set "$TAP" address $TAP_MAC || fail "cannot configure $TAP"
ip -n "$NS" addr add 1.1.1.2/24 dev "$TAP" || fail "cannot configure $TAP"
ip -n "$NS" link set "$TAP" up
ip -n "$NS" neigh replace 1.1.1.254 lladdr $GW_MAC dev "$TAP" nud permanent
ip -n "$NS" route add 2.1.1.0/24 via 1.1.1.254 dev "$TAP"

if [ "$MODE" = msix ]; then
	BOOT=(--qemu10 --device "virtio-net-pci,mac=$GUEST_MAC")
else
	BOOT=(--device "virtio-net-pci,mac=$GUEST_MAC,vectors=0")
fi
start=$SECONDS
python3 "$GUEST_PY" run --cache "$CACHE" --program "$SCRIPT" --timeout 150 \
	--machine pc "${BOOT[@]}" --vhost-user "$SOCK" \
	--modules virtio_pci,virtio_net -- 2.1.1.2/24 2.1.1.254 $GW_MAC 1.1.1.0/24 1.1.1.2 $COUNT
rc=$?
echo "guest_vhost_rovan: guest ended with status $rc after $((SECONDS - start)) s"
[ $rc = 77 ] && exit 77
[ $rc = 0 ] || fail "the guest's pings through rovan did not all come back (status $rc)"
echo "----- tap $TAP (kernel side) -----"
ip -n "$NS" -s link show dev "$TAP"

kill -INT "$PID"
for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PID" 2>/dev/null && fail "rovan did not stop on SIGINT"
wait "$PID"
ROVAN_RC=$?
PID=
[ $ROVAN_RC = 0 ] || fail "rovan ended with status $ROVAN_RC"
cat "$LOG"
echo "guest_vhost_rovan: passed"
