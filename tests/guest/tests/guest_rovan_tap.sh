#!/bin/bash
# Runs guest_rovan.py in a network namespace of its own with the two
# tap interfaces that are the back ends of the guest's virtio-net devices;
# removes both when done.
#   guest_rovan_tap.sh <python3> <guest_rovan.py> <its arguments...>
# Exit codes: 0 passed, 77 skipped (not root, no tun device, no ip tool), else failed.
set -u
# 77 (skipped), unless CI does not accept the reason.
cannot() {
	echo "guest_virtio_rovan: skipped: $*"
	python3 "$(dirname "$0")/../../../scripts/skip_policy.py" "${OVX_GUEST_TEST:-guest_virtio_rovan}" "$*"
	exit $?
}
[ "$(id -u)" = 0 ] || cannot "needs root (network namespace, tap interfaces)"
[ -c /dev/net/tun ] || cannot "/dev/net/tun is missing"
command -v ip >/dev/null || cannot "the ip tool (iproute2) is missing"
PY=$1 DRIVER=$2
shift 2
NS=kgvr$$n
trap 'ip netns del "$NS" 2>/dev/null' EXIT
trap 'exit 130' INT TERM
ip netns add "$NS" || { echo "guest_virtio_rovan: cannot create namespace $NS"; exit 1; }
ip netns exec "$NS" sh -c 'for f in all default; do echo 1 > /proc/sys/net/ipv6/conf/$f/disable_ipv6; done'
for t in vrt0 vrt1; do
	ip -n "$NS" tuntap add dev $t mode tap || { echo "guest_virtio_rovan: cannot create $t"; exit 1; }
	ip -n "$NS" link set $t up
done
ip netns exec "$NS" "$PY" "$DRIVER" "$@" --tap vrt0 --tap vrt1
