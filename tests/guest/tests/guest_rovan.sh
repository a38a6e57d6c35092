#!/bin/sh
# Runs in the guest: rovan forwards between the two devices that /init
# bound to uio_pci_generic (the PCI scan's order makes them ports 0 and 1).
# Once both links are up it prints "guest-rovan: forwarding" (the host then
# sends), forwards for <seconds>, with --stats has guest_port_stats print
# the ports' counters as a secondary process of rovan's, stops rovan on
# SIGINT and must see "Bye...".
#   guest_rovan.sh --token T [--stats] <seconds> <next hop MAC of port 0> <next hop MAC of port 1>
[ "$1" = --token ] && { token=$2; shift 2; }
stats=0
[ "$1" = --stats ] && { stats=1; shift; }
secs=$1 hop0=$2 hop1=$3
log=/tmp/rovan.log

# The file prefix is the one guest_port_stats attaches to. Not every port
# writes packet types, so rovan classifies in software.
/bin/rovan -l 0 --file-prefix guest --huge-dir /mnt/huge --socket-mem 384 -- \
	-p 0x3 --parse-ptype --config="(0,0,0),(1,0,0)" --eth-dest=0,$hop0 --eth-dest=1,$hop1 >$log 2>&1 &
pid=$!
up=0
for _ in $(seq 300); do
	grep -q "entering main loop" $log && up=1 && break
	kill -0 $pid 2>/dev/null || break
	sleep 0.1
done
grep -q "Port0 Link Up" $log && grep -q "Port1 Link Up" $log || up=0
if [ $up = 0 ]; then
	echo "guest-rovan: rovan did not bring both ports up"
	cat $log
	kill -KILL $pid 2>/dev/null
	exit 1
fi
echo "guest-rovan: forwarding"
sleep "$secs"
counted=0
if [ $stats = 1 ]; then
	/bin/guest_port_stats --token "$token"
	counted=$?
fi
kill -INT $pid
rc=1
for _ in $(seq 100); do
	kill -0 $pid 2>/dev/null || { wait $pid; rc=$?; break; }
	sleep 0.1
done
cat $log
grep -q "Bye..." $log || { echo "guest-rovan: rovan did not stop cleanly"; exit 1; }
echo "guest-rovan: rovan ended with status $rc"
[ $counted = 0 ] || { echo "guest-rovan: the port counters could not be read"; exit 1; }
exit $rc
