#!/usr/bin/env bash
# Forwarding benchmark: rovan on packet-socket ports against the kernel's
# own IPv4 forwarding, driven by the same sender in the same topology.
#
#   h0 [e0] ──veth── [r0] rv [r1] ──veth── [e1] h1
#   sender               router               sink (counts e1's received frames)
#
# Run (a): rovan in rv with one packet-socket port on r0 and one on r1.
# Run (b): the rv kernel forwards between addresses on r0 and r1.
# The sender puts 64-byte IPv4/UDP frames for 2.1.1.2 on e0; both routers
# send them out of r1 to e1's MAC (a static neighbour, or --eth-dest), and
# the rate is what reaches e1. h1 has no address, so it drops the frames
# right after counting them.
#
# Everything lives in three namespaces made here and removed at the end;
# addresses exist only inside them. Needs root, iproute2, a C compiler and a
# built rovan (ROVAN=path, default build/release/app/rovan/rovan).
#
# Knobs (environment): DURATION seconds measured per run (5), WARMUP (1),
# ROVAN_MASTER and ROVAN_LCORE (the CPUs of rovan's master and forwarding
# lcore, 2 and 3), ROUTER_CPU (4), SINK_CPU (5), SENDERS (sender
# processes, 2) on the CPUs from SENDER_CPU (6) on, FLOWS (64).
#
# On veth the receiving side's kernel work runs in the softirq of the CPU
# that sent the frame, unless receive packet steering sends it elsewhere.
# Both runs steer the same way: what arrives on r0 is handled on ROUTER_CPU
# (run (b): the whole kernel forwarding; run (a): the delivery into rovan's
# receive rings), what arrives on e1 on SINK_CPU. So the kernel forwards on
# one CPU, not on every sender's, and neither router pays for the sink.
# Several senders make sure the source is not what limits either. STEER=0
# leaves steering off (then the kernel forwards on the sender CPUs).
#
# Each rate is also given per CPU used, over the measured seconds: for
# rovan its master lcore's and forwarding lcore's threads (user and system
# time, the system part being the kernel's packet-socket path) and the
# interrupt and softirq time of ROUTER_CPU (the delivery into rovan); for
# the kernel the interrupt and softirq time of ROUTER_CPU, where it
# forwards. Other users of ROUTER_CPU add to its figure: pick a quiet one.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
ROVAN="${ROVAN:-$repo/build/release/app/rovan/rovan}"
DURATION="${DURATION:-5}"
WARMUP="${WARMUP:-1}"
ROVAN_MASTER="${ROVAN_MASTER:-2}"
ROVAN_LCORE="${ROVAN_LCORE:-3}"
ROUTER_CPU="${ROUTER_CPU:-4}"
SINK_CPU="${SINK_CPU-5}"
SENDER_CPU="${SENDER_CPU:-6}"
SENDERS="${SENDERS:-2}"
STEER="${STEER:-1}"
FLOWS="${FLOWS:-64}"

die() { echo "forwarding bench: $*" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || die "needs root (namespaces and packet sockets)"
command -v ip >/dev/null || die "needs ip (iproute2)"
command -v taskset >/dev/null || die "needs taskset (util-linux)"
[ -x "$ROVAN" ] || die "no rovan at $ROVAN (build it: cmake --preset release && cmake --build build/release --target rovan)"
CC="${CC:-cc}"

tag="kvfwd$$"
H0="${tag}h0"; RV="${tag}rv"; H1="${tag}h1"
work="$(mktemp -d)"
rovan_pid=""
sender_pid=""

cleanup() {
	set +e
	[ -n "$sender_pid" ] && kill $sender_pid 2>/dev/null
	if [ -n "$rovan_pid" ] && kill -0 "$rovan_pid" 2>/dev/null; then
		kill -INT "$rovan_pid"
		for _ in $(seq 50); do kill -0 "$rovan_pid" 2>/dev/null || break; sleep 0.1; done
		kill -KILL "$rovan_pid" 2>/dev/null
	fi
	for ns in "$H0" "$RV" "$H1"; do ip netns del "$ns" 2>/dev/null; done
	rm -rf "$work"
	rm -f "/var/run/.${tag}_config" "/var/run/.${tag}_hugepage_info" "/var/run/.${tag}_mp_socket"
}
trap cleanup EXIT INT TERM

"$CC" -O2 -Wall -o "$work/fwd_sender" "$here/fwd_sender.c" || die "cannot build the sender"

# ---- topology ---------------------------------------------------------------
for ns in "$H0" "$RV" "$H1"; do
	ip netns add "$ns"
	ip netns exec "$ns" sh -c 'echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6;
		echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6'
	ip -n "$ns" link set lo up
done
ip link add r0 netns "$RV" type veth peer name e0 netns "$H0"
ip link add r1 netns "$RV" type veth peer name e1 netns "$H1"
for l in r0 r1; do ip -n "$RV" link set "$l" up; done
ip -n "$H0" link set e0 up
ip -n "$H1" link set e1 up

steer() { # namespace interface cpu
	ip netns exec "$1" sh -c "echo $(printf '%x' $((1 << $3))) > /sys/class/net/$2/queues/rx-0/rps_cpus"
}
if [ "$STEER" = 1 ]; then
	steer "$RV" r0 "$ROUTER_CPU"
	[ -n "$SINK_CPU" ] && steer "$H1" e1 "$SINK_CPU"
fi

mac() { ip netns exec "$1" cat "/sys/class/net/$2/address"; }
R0MAC="$(mac "$RV" r0)"; E0MAC="$(mac "$H0" e0)"; E1MAC="$(mac "$H1" e1)"

sink_count() { ip netns exec "$H1" cat /sys/class/net/e1/statistics/rx_packets; }
now() { date +%s.%N; }

# CPU time in clock ticks: "irq+softirq" of ROUTER_CPU, then, when rovan
# runs, user and system of its master thread and of its forwarding lcore's.
rovan_proc=""
cpu_ticks() {
	local line
	line="$(grep "^cpu$ROUTER_CPU " /proc/stat)"
	echo "$line" | awk '{ printf "%d", $7 + $8 }'
	if [ -n "$rovan_proc" ]; then
		local t fwd=""
		for t in /proc/"$rovan_proc"/task/*; do
			[ "$(cat "$t/comm" 2>/dev/null)" = "lcore-slave-$ROVAN_LCORE" ] && fwd="$t"
		done
		awk '{ sub(/.*\) /, ""); printf " %d %d", $12, $13 }' "/proc/$rovan_proc/stat"
		if [ -n "$fwd" ]; then
			awk '{ sub(/.*\) /, ""); printf " %d %d", $12, $13 }' "$fwd/stat"
		else
			printf " 0 0"
		fi
	fi
	echo
}

# Runs the sender for WARMUP + DURATION seconds and prints the rate that
# reached e1 during the last DURATION seconds.
measure() {
	local pids=() i
	for ((i = 0; i < SENDERS; i++)); do
		ip netns exec "$H0" taskset -c $((SENDER_CPU + i)) timeout $((WARMUP + DURATION + 10)) \
			"$work/fwd_sender" e0 "$R0MAC" 1.1.1.2 2.1.1.2 $((WARMUP + DURATION)) "$FLOWS" \
			>"$work/sent.$i" &
		pids+=($!)
	done
	sender_pid="${pids[*]}"
	sleep "$WARMUP"
	local c1 t1 c2 t2
	c1="$(sink_count)"; t1="$(now)"; cpu_ticks >"$work/cpu.begin"
	sleep "$DURATION"
	c2="$(sink_count)"; t2="$(now)"; cpu_ticks >"$work/cpu.end"
	echo "$t1 $t2" >"$work/cpu.span"
	wait "${pids[@]}" || true
	sender_pid=""
	cat "$work"/sent.* | awk '{ s += $1 } END { print s }' >"$work/sent"
	rm -f "$work"/sent.*
	awk -v a="$c1" -v b="$c2" -v s="$t1" -v e="$t2" 'BEGIN { printf "%.0f\n", (b - a) / (e - s) }'
}

# ---- (a) rovan on packet-socket ports ---------------------------------------
# The rv kernel sees the frames on r0 too. With no route at all it would
# build and free an error route for each of them on ROUTER_CPU; a blackhole
# route makes it drop them at once, as a host that leaves forwarding to
# rovan would be set up.
ip -n "$RV" route add blackhole default
ip netns exec "$RV" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward'
# Line-buffered output, so the start-up lines can be waited for.
unbuf=()
command -v stdbuf >/dev/null && unbuf=(stdbuf -oL)
ip netns exec "$RV" timeout $((WARMUP + DURATION + 60)) "${unbuf[@]}" "$ROVAN" \
	-l "$ROVAN_MASTER,$ROVAN_LCORE" --no-pci --no-huge -m 1024 --file-prefix "$tag" \
	--vdev=net_af_packet0,iface=r0,qpairs=2,qdisc_bypass=1 \
	--vdev=net_af_packet1,iface=r1,qpairs=2,qdisc_bypass=1 -- \
	-p 0x3 --config="(0,0,$ROVAN_LCORE),(0,1,$ROVAN_LCORE),(1,0,$ROVAN_LCORE)" --parse-ptype \
	--eth-dest=0,"$E0MAC" --eth-dest=1,"$E1MAC" >"$work/rovan.log" 2>&1 &
rovan_pid=$!
for _ in $(seq 200); do
	grep -q "Checking link status.*done" "$work/rovan.log" 2>/dev/null && break
	kill -0 "$rovan_pid" 2>/dev/null || { cat "$work/rovan.log" >&2; die "rovan ended at start-up"; }
	sleep 0.1
done
grep -q "Checking link status.*done" "$work/rovan.log" || { cat "$work/rovan.log" >&2; die "rovan did not come up"; }
sleep 0.5
# The framework process: the child of the timeout that ip netns exec runs.
rovan_proc="$(ps -o pid= --ppid "$rovan_pid" | head -n1 | tr -d ' ')"
rovan_rate="$(measure)"
rovan_sent="$(cat "$work/sent")"
# CPUs used, each a share of the measured seconds.
hz="$(getconf CLK_TCK)"
read -r rv_soft0 rv_mu0 rv_ms0 rv_fu0 rv_fs0 <"$work/cpu.begin"
read -r rv_soft1 rv_mu1 rv_ms1 rv_fu1 rv_fs1 <"$work/cpu.end"
read -r span0 span1 <"$work/cpu.span"
rovan_proc=""
kill -INT "$rovan_pid"
for _ in $(seq 100); do kill -0 "$rovan_pid" 2>/dev/null || break; sleep 0.1; done
wait "$rovan_pid" 2>/dev/null || true
rovan_pid=""
grep -q "Bye" "$work/rovan.log" || echo "forwarding bench: rovan did not end cleanly" >&2

# ---- (b) the kernel's IPv4 forwarding ----------------------------------------
ip -n "$RV" route del blackhole default
ip -n "$RV" addr add 1.1.1.254/24 dev r0
ip -n "$RV" addr add 2.1.1.254/24 dev r1
ip -n "$RV" neigh add 2.1.1.2 lladdr "$E1MAC" dev r1 nud permanent
ip netns exec "$RV" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward;
	for f in /proc/sys/net/ipv4/conf/*/rp_filter; do echo 0 > "$f"; done'
kernel_rate="$(measure)"
kernel_sent="$(cat "$work/sent")"
read -r k_soft0 <"$work/cpu.begin"
read -r k_soft1 <"$work/cpu.end"
read -r kspan0 kspan1 <"$work/cpu.span"

echo "sender: $SENDERS processes, $FLOWS flows of 64-byte IPv4/UDP frames, ${DURATION}s measured per run"
if [ "$STEER" = 1 ]; then
	echo "CPUs: rovan lcores $ROVAN_MASTER,$ROVAN_LCORE, r0 receive $ROUTER_CPU, e1 receive ${SINK_CPU:-not steered}, senders from $SENDER_CPU"
else
	echo "CPUs: rovan lcores $ROVAN_MASTER,$ROVAN_LCORE, senders from $SENDER_CPU (no receive steering)"
fi
echo "rovan (packet-socket ports, 1 forwarding lcore): $rovan_rate pps (sender handed over $rovan_sent)"
echo "kernel IPv4 forwarding:                          $kernel_rate pps (sender handed over $kernel_sent)"
awk -v a="$rovan_rate" -v b="$kernel_rate" \
	'BEGIN { if (b > 0) printf "ratio rovan/kernel: %.2f (goal 1.50)\n", a / b; else print "ratio rovan/kernel: n/a (kernel forwarded nothing)" }'
# The master's time is the whole process's less the forwarding thread's
# (the process figure counts every thread; the other lcore threads idle).
awk -v hz="$hz" -v a="$rovan_rate" -v b="$kernel_rate" \
	-v rs="$((rv_soft1 - rv_soft0))" -v pu="$((rv_mu1 - rv_mu0))" -v ps="$((rv_ms1 - rv_ms0))" \
	-v fu="$((rv_fu1 - rv_fu0))" -v fs="$((rv_fs1 - rv_fs0))" -v ks="$((k_soft1 - k_soft0))" \
	-v s0="$span0" -v s1="$span1" -v k0="$kspan0" -v k1="$kspan1" 'BEGIN {
	d = (s1 - s0) * hz; kd = (k1 - k0) * hz
	mu = pu - fu; ms = ps - fs; if (mu < 0) mu = 0; if (ms < 0) ms = 0
	master = (mu + ms) / d; fwd = (fu + fs) / d; deliv = rs / d; kern = ks / kd
	own = 0; sys = 0
	if (fu + fs > 0) { own = 100 * fu / (fu + fs); sys = 100 * fs / (fu + fs) }
	printf "rovan CPUs: master lcore %.2f, forwarding lcore %.2f (rovan itself %.0f %%, kernel packet-socket path %.0f %%), r0 delivery (CPU '"$ROUTER_CPU"') %.2f\n",
		master, fwd, own, sys, deliv
	tr = master + fwd + deliv
	printf "kernel CPUs: forwarding (CPU '"$ROUTER_CPU"') %.2f\n", kern
	if (tr > 0 && kern > 0) {
		printf "per CPU used: rovan %.0f pps over %.2f CPUs, kernel %.0f pps over %.2f CPUs; ratio %.2f\n",
			a / tr, tr, b / kern, kern, (a / tr) / (b / kern)
	}
}'
