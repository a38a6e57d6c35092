# The network namespaces the ping demos run in, sourced by demo.sh and
# zeda2-demo.sh: rovan in a router namespace, two hosts in their own, each
# host holding the kernel end of one of rovan's taps.
#
# The caller sets TAG (a prefix unique to the run) and defines die(); then
#   demo_net_init           names RNS H0 H1 and the taps T0 T1 after TAG
#   demo_net_cleanup        stops rovan if it runs, deletes the namespaces
#                           made and rovan's run-time files (for the exit trap)
#   demo_net_make           makes the three namespaces, IPv4 only
#   demo_net_wait PATTERN   until rovan's log $LOG shows PATTERN (30 s)
#   demo_net_hosts GW0 GW1 [MAC0 MAC1]
#                           moves the taps to the hosts: 1.1.1.2/24 and
#                           2.1.1.2/24, each with a route to the other's
#                           network through a static gateway neighbour
#                           GW0/GW1; MAC0/MAC1 set the hosts' addresses
#   demo_net_stop           SIGINT, then waits up to 10 s; ROVAN_RC is its
#                           exit code
# rovan runs in the background with its pid in PID.

demo_net_init() {
	RNS=${TAG}r
	H0=${TAG}h0
	H1=${TAG}h1
	T0=${TAG}t0 # tap interface names: at most 15 characters
	T1=${TAG}t1
	PID=
	CREATED=()
}

demo_net_cleanup() {
	set +e
	if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
		kill -INT "$PID" 2>/dev/null
		for _ in $(seq 50); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
		kill -KILL "$PID" 2>/dev/null
		wait "$PID" 2>/dev/null
	fi
	for ns in "${CREATED[@]}"; do
		ip netns del "$ns" 2>/dev/null
	done
	# rovan's run-time files for its prefix (root's run-time directory is
	# /var/run); it runs without hugepages, so no hugepage files exist.
	rm -f "/var/run/.${TAG}_config" "/var/run/.${TAG}_hugepage_info" "/var/run/.${TAG}_mp_socket"
}

demo_net_make() {
	for ns in "$RNS" "$H0" "$H1"; do
		ip netns add "$ns" || die "cannot create namespace $ns"
		CREATED+=("$ns")
		ip -n "$ns" link set lo up
		# IPv4 only: no IPv6 chatter in the counters (rovan would reflect it).
		ip netns exec "$ns" sh -c 'for f in all default; do
			echo 1 > /proc/sys/net/ipv6/conf/$f/disable_ipv6; done' 2>/dev/null
	done
}

demo_net_wait() {
	for _ in $(seq 300); do
		grep -q "$1" "$LOG" && return 0
		kill -0 "$PID" 2>/dev/null || { cat "$LOG"; die "rovan stopped during start-up"; }
		sleep 0.1
	done
	cat "$LOG"
	die "rovan did not finish start-up"
}

demo_net_hosts() {
	echo "== handing the taps' kernel ends to the hosts"
	ip -n "$RNS" link set "$T0" netns "$H0" || die "cannot move $T0"
	ip -n "$RNS" link set "$T1" netns "$H1" || die "cannot move $T1"
	for h in "$H0 $T0 1.1.1.2 2.1.1.0 1.1.1.254 $1 ${3:-}" "$H1 $T1 2.1.1.2 1.1.1.0 2.1.1.254 $2 ${4:-}"; do
		set -- $h
		[ -n "${7:-}" ] && ip -n "$1" link set "$2" address "$7"
		ip -n "$1" addr add "$3/24" dev "$2"
		ip -n "$1" link set "$2" up
		ip -n "$1" neigh replace "$5" lladdr "$6" dev "$2" nud permanent
		ip -n "$1" route add "$4/24" via "$5" dev "$2"
	done
	sleep 0.5 # let the links settle
}

demo_net_stop() {
	echo "== stopping rovan (SIGINT)"
	kill -INT "$PID"
	for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
	if kill -0 "$PID" 2>/dev/null; then
		cat "$LOG"
		die "rovan did not stop"
	fi
	wait "$PID"
	ROVAN_RC=$?
	PID=
}
