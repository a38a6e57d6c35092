#!/bin/sh
# /init of the guest: prepares the machine for one test program, runs it and
# hands its exit status to QEMU's isa-debug-exit port. /etc/guest.env (from
# the harness) names the modules, the bindings, the hugepages and the program.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
. /etc/guest.env

report() {
	echo "guest-init: status $1"
	# QEMU ends with (status << 1) | 1.
	printf "\\$(printf %o "$1")" | dd of=/dev/port bs=1 seek=244 count=1 2>/dev/null
	poweroff -f
}

fail() {
	echo "guest-init: $*"
	report 99
}

echo "$GUEST_HUGEPAGES" > /proc/sys/vm/nr_hugepages
got=$(cat /proc/sys/vm/nr_hugepages)
[ "$got" = "$GUEST_HUGEPAGES" ] || fail "reserved $got hugepages, not $GUEST_HUGEPAGES"
mount -t hugetlbfs -o pagesize=2M nodev /mnt/huge || fail "cannot mount hugetlbfs"

for m in $GUEST_MODULES; do
	modprobe "$m" || fail "cannot load module $m"
done

# VENDOR:DEVICE=DRIVER: every function with those ids leaves its driver and
# is bound to DRIVER.
for b in $GUEST_BIND; do
	ids=${b%%=*}
	drv=${b#*=}
	found=0
	for d in /sys/bus/pci/devices/*; do
		[ "$(cat "$d/vendor"):$(cat "$d/device")" = "0x${ids%%:*}:0x${ids#*:}" ] || continue
		bdf=${d##*/}
		[ -e "$d/driver" ] && echo "$bdf" > "$d/driver/unbind"
		echo "$drv" > "$d/driver_override"
		echo "$bdf" > "/sys/bus/pci/drivers/$drv/bind" || fail "cannot bind $bdf to $drv"
		echo > "$d/driver_override"
		echo "guest-init: $bdf ($ids) bound to $drv"
		found=1
	done
	[ $found = 1 ] || fail "no PCI function $ids"
done

echo "guest-init: run $GUEST_RUN"
$GUEST_RUN
report $?
