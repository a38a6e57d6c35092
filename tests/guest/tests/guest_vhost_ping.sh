#!/bin/sh
# Runs in the guest: the kernel's own virtio-net driver is the front end of
# the host's vhost port. Configures the interface, gives the next hop a
# static neighbour entry (rovan answers no ARP) and pings an address behind
# rovan. Exits 0 only when every counted echo request got its reply.
#   guest_vhost_ping.sh --token T <own address/len> <next hop> <next hop MAC> <target net/len> <target> <count>
[ "$1" = --token ] && shift 2
addr=$1 hop=$2 hop_mac=$3 net=$4 target=$5 count=$6

dev=
for d in /sys/class/net/*; do
	[ "$(readlink "$d/device/driver" 2>/dev/null | sed 's|.*/||')" = virtio_net ] && dev=${d##*/} && break
done
[ -n "$dev" ] || { echo "guest-ping: no interface of the virtio_net driver"; exit 1; }
echo "guest-ping: $dev is driven by virtio_net, mac $(cat /sys/class/net/$dev/address)"

ip link set lo up
ip addr add "$addr" dev "$dev" || exit 1
ip link set "$dev" up || exit 1
# busybox ip has no "neigh add"; its arp sets a permanent entry.
arp -i "$dev" -s "$hop" "$hop_mac" || exit 1
ip route add "$net" via "$hop" dev "$dev" || exit 1

# The carrier follows the back end's link; rovan forwards once its start-up
# is done. Until one echo comes back nothing is counted.
i=0
until ping -c 1 -W 1 "$target" >/dev/null 2>&1; do
	i=$((i + 1))
	[ $i -lt 60 ] || { echo "guest-ping: no reply from $target in 60 tries"; cat /proc/net/dev; exit 1; }
done
echo "guest-ping: first reply after $i lost tries"

# Small echoes, then frames of the full 1500-byte MTU. The wait for the
# last replies only runs out when one is late: on a loaded host a reply
# through the emulated guest and rovan may take seconds, and is still a reply.
rc=0
for size in 56 1472; do
	out=$(ping -c "$count" -s $size -W 10 "$target")
	echo "$out"
	got=$(echo "$out" | sed -n 's/.* \([0-9]*\) packets received.*/\1/p')
	echo "guest-ping: $got of $count replies of $size bytes"
	[ "$got" = "$count" ] || rc=1
done
cat /proc/net/dev
exit $rc
