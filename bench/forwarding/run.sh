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
# REPS (3): the runs (a) and (b) alternate that many times, and every
# figure is printed as median [min-max] over them; ROVAN_MASTER and
# ROVAN_LCORE (the CPUs of rovan's master and forwarding lcore),
# ROUTER_CPU, SINK_CPU, SENDERS (sender processes, 2) on the CPUs listed
# in SENDER_CPUS, FLOWS (64). CPUs not given are chosen among those this
# script may use that were least busy at start (the forwarding lcore and
# the router CPU on the idlest); the choice and the load average at start
# and end are printed.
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
REPS="${REPS:-3}"
SENDERS="${SENDERS:-2}"
STEER="${STEER:-1}"
FLOWS="${FLOWS:-64}"

# The CPUs this process may use, least busy first over a short look at
# /proc/stat (busy = all but idle and iowait); CPUs within 5 points of each
# other in an order of this run's own, so that runs started together on a
# saturated machine spread out.
least_busy_cpus() {
	local allowed
	allowed="$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)"
	{ grep '^cpu[0-9]' /proc/stat; sleep 0.5; echo next; grep '^cpu[0-9]' /proc/stat; } |
		awk -v allowed="$allowed" -v seed="$$" '
		BEGIN {
			srand(seed)
			n = split(allowed, parts, ",")
			for (i = 1; i <= n; i++) {
				if (split(parts[i], r, "-") == 2) { for (c = r[1] + 0; c <= r[2] + 0; c++) ok[c] = 1 }
				else ok[parts[i] + 0] = 1
			}
		}
		$1 == "next" { second = 1; next }
		{
			c = substr($1, 4) + 0; t = 0
			for (i = 2; i <= NF; i++) t += $i
			b = t - $5 - $6
			if (!second) { t0[c] = t; b0[c] = b } else if (c in ok) {
				d = t - t0[c]; printf "%d %d %.6f\n", c, int(20 * (d > 0 ? (b - b0[c]) / d : 0)), rand()
			}
		}' | sort -k2,2n -k3,3n | awk '{ printf "%s%s", sep, $1; sep = " " } END { print "" }'
}
read -r -a free_cpus <<<"$(least_busy_cpus)"
[ "${#free_cpus[@]}" -gt 0 ] || { echo "forwarding bench: cannot read the CPUs this script may use" >&2; exit 2; }
pick=0
next_cpu() { # the next chosen CPU, round the list when it runs out
	echo "${free_cpus[$((pick % ${#free_cpus[@]}))]}"
}
chosen=""
choose() { # variable name: keep a given value, else take the next chosen CPU
	if [ -z "${!1+x}" ]; then
		printf -v "$1" '%s' "$(next_cpu)"
		pick=$((pick + 1))
		chosen="$chosen $1"
	fi
}
choose ROVAN_LCORE
choose ROUTER_CPU
choose SINK_CPU
choose ROVAN_MASTER
if [ -z "${SENDER_CPUS+x}" ]; then
	SENDER_CPUS=""
	for ((i = 0; i < SENDERS; i++)); do
		SENDER_CPUS="$SENDER_CPUS${SENDER_CPUS:+ }$(next_cpu)"
		pick=$((pick + 1))
	done
	chosen="$chosen SENDER_CPUS"
fi
read -r -a sender_cpus <<<"$SENDER_CPUS"
load_start="$(cut -d' ' -f1-3 /proc/loadavg)"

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
			[ "$(cat "$t/comm" 2>/dev/null)" = "lcore-slave-1" ] && fwd="$t"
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
		ip netns exec "$H0" taskset -c "${sender_cpus[$((i % ${#sender_cpus[@]}))]}" \
			timeout $((WARMUP + DURATION + 10)) \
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
# rovan would be set up. rovan's lcore 0 (master) runs on ROVAN_MASTER,
# lcore 1 (forwarding) on ROVAN_LCORE.
hz="$(getconf CLK_TCK)"
run_rovan() { # appends "rate sent master fwd own% sys% delivery" to $work/rovan.runs
	ip -n "$RV" route add blackhole default
	ip netns exec "$RV" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward'
	# Line-buffered output, so the start-up lines can be waited for.
	local unbuf=()
	command -v stdbuf >/dev/null && unbuf=(stdbuf -oL)
	ip netns exec "$RV" timeout $((WARMUP + DURATION + 60)) "${unbuf[@]}" "$ROVAN" \
		--lcores="0@$ROVAN_MASTER,1@$ROVAN_LCORE" --no-pci --no-huge -m 1024 --file-prefix "$tag" \
		--vdev=net_af_packet0,iface=r0,qpairs=2,qdisc_bypass=1 \
		--vdev=net_af_packet1,iface=r1,qpairs=2,qdisc_bypass=1 -- \
		-p 0x3 --config="(0,0,1),(0,1,1),(1,0,1)" --parse-ptype \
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
	local rate sent
	rate="$(measure)"
	sent="$(cat "$work/sent")"
	local rv_soft0 rv_mu0 rv_ms0 rv_fu0 rv_fs0 rv_soft1 rv_mu1 rv_ms1 rv_fu1 rv_fs1 span0 span1
	read -r rv_soft0 rv_mu0 rv_ms0 rv_fu0 rv_fs0 <"$work/cpu.begin"
	read -r rv_soft1 rv_mu1 rv_ms1 rv_fu1 rv_fs1 <"$work/cpu.end"
	read -r span0 span1 <"$work/cpu.span"
	rovan_proc=""
	kill -INT "$rovan_pid"
	for _ in $(seq 100); do kill -0 "$rovan_pid" 2>/dev/null || break; sleep 0.1; done
	wait "$rovan_pid" 2>/dev/null || true
	rovan_pid=""
	grep -q "Bye" "$work/rovan.log" || echo "forwarding bench: rovan did not end cleanly" >&2
	ip -n "$RV" route del blackhole default
	# CPUs used, each a share of the measured seconds. The master's time is
	# the whole process's less the forwarding thread's (the process figure
	# counts every thread; the other lcore threads idle).
	awk -v hz="$hz" -v a="$rate" -v sent="$sent" \
		-v rs="$((rv_soft1 - rv_soft0))" -v pu="$((rv_mu1 - rv_mu0))" -v ps="$((rv_ms1 - rv_ms0))" \
		-v fu="$((rv_fu1 - rv_fu0))" -v fs="$((rv_fs1 - rv_fs0))" -v s0="$span0" -v s1="$span1" 'BEGIN {
		d = (s1 - s0) * hz
		mu = pu - fu; ms = ps - fs; if (mu < 0) mu = 0; if (ms < 0) ms = 0
		own = 0; sys = 0
		if (fu + fs > 0) { own = 100 * fu / (fu + fs); sys = 100 * fs / (fu + fs) }
		printf "%s %s %.4f %.4f %.1f %.1f %.4f\n", a, sent, (mu + ms) / d, (fu + fs) / d, own, sys, rs / d
	}' >>"$work/rovan.runs"
}

# ---- (b) the kernel's IPv4 forwarding ----------------------------------------
run_kernel() { # appends "rate sent forwarding-CPU" to $work/kernel.runs
	ip -n "$RV" addr add 1.1.1.254/24 dev r0
	ip -n "$RV" addr add 2.1.1.254/24 dev r1
	ip -n "$RV" neigh add 2.1.1.2 lladdr "$E1MAC" dev r1 nud permanent
	ip netns exec "$RV" sh -c 'echo 1 > /proc/sys/net/ipv4/ip_forward;
		for f in /proc/sys/net/ipv4/conf/*/rp_filter; do echo 0 > "$f"; done'
	local rate sent k_soft0 k_soft1 kspan0 kspan1
	rate="$(measure)"
	sent="$(cat "$work/sent")"
	read -r k_soft0 <"$work/cpu.begin"
	read -r k_soft1 <"$work/cpu.end"
	read -r kspan0 kspan1 <"$work/cpu.span"
	ip -n "$RV" neigh del 2.1.1.2 dev r1
	ip -n "$RV" addr del 1.1.1.254/24 dev r0
	ip -n "$RV" addr del 2.1.1.254/24 dev r1
	awk -v hz="$hz" -v a="$rate" -v sent="$sent" -v ks="$((k_soft1 - k_soft0))" \
		-v k0="$kspan0" -v k1="$kspan1" 'BEGIN { printf "%s %s %.4f\n", a, sent, ks / ((k1 - k0) * hz) }' \
		>>"$work/kernel.runs"
}

# Alternating, so that a slow moment of the machine falls on both.
: >"$work/rovan.runs"
: >"$work/kernel.runs"
for ((rep = 0; rep < REPS; rep++)); do
	run_rovan
	run_kernel
done

# median [min-max] of column c of a file, with a printf format
spread() { # file column format
	awk -v c="$2" '{ print $c }' "$1" | sort -g | awk -v f="$3" '
		{ v[NR] = $1 }
		END {
			if (NR == 0) { print "n/a"; exit }
			m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
			printf f " [" f "-" f "]\n", m, v[1], v[NR]
		}'
}
paste -d' ' "$work/rovan.runs" "$work/kernel.runs" | awk '{
	r = $1; k = $8; tr = $3 + $4 + $7; kc = $10
	printf "%s %s %s\n", (k > 0 ? r / k : 0), tr, ((tr > 0 && kc > 0 && k > 0) ? (r / tr) / (k / kc) : 0)
}' >"$work/pairs"

echo "sender: $SENDERS processes, $FLOWS flows of 64-byte IPv4/UDP frames, ${DURATION}s measured per run, $REPS runs each, alternating"
echo "load average at start: $load_start"
steer_text="r0 receive $ROUTER_CPU, e1 receive ${SINK_CPU:-not steered}"
[ "$STEER" = 1 ] || steer_text="no receive steering"
how="all as given"
[ -z "$chosen" ] || how="chosen as least busy at start:$chosen"
echo "CPUs: rovan master $ROVAN_MASTER, forwarding lcore $ROVAN_LCORE, $steer_text, senders on ${sender_cpus[*]} ($how)"
echo "median [min-max] over the runs:"
echo "rovan (packet-socket ports, 1 forwarding lcore): $(spread "$work/rovan.runs" 1 %.0f) pps (sender handed over $(spread "$work/rovan.runs" 2 %.0f))"
echo "kernel IPv4 forwarding:                          $(spread "$work/kernel.runs" 1 %.0f) pps (sender handed over $(spread "$work/kernel.runs" 2 %.0f))"
echo "ratio rovan/kernel, per pair of runs: $(spread "$work/pairs" 1 %.2f) (goal 1.50)"
echo "rovan CPUs: master lcore $(spread "$work/rovan.runs" 3 %.2f), forwarding lcore $(spread "$work/rovan.runs" 4 %.2f)" \
	"(rovan itself $(spread "$work/rovan.runs" 5 %.0f) %, kernel packet-socket path $(spread "$work/rovan.runs" 6 %.0f) %)," \
	"r0 delivery (CPU $ROUTER_CPU) $(spread "$work/rovan.runs" 7 %.2f)"
echo "kernel CPUs: forwarding (CPU $ROUTER_CPU) $(spread "$work/kernel.runs" 3 %.2f)"
echo "per CPU used, ratio rovan/kernel per pair of runs: $(spread "$work/pairs" 3 %.2f)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
