#!/bin/bash
# rovan forwarding between two zeda2 network interfaces of the board model,
# frames read from a capture file and written to capture files: no root,
# no hugepages, no network interface.
#
#   in.pcap ─▶ dpni.1 (port 0) │ rovan │ port 1 (dpni.2) ─▶ out1.pcap
#                              └─▶ out0.pcap (what leaves port 0)
#
# The board is rovan's "-d" plug-in, with the topology file beside it
# (two DPNIs, their pools and portals, a dpdmux). The script writes the
# test frames, runs rovan until every expected frame has left, prints the
# model's per-DPNI counters and checks what came out:
#   - every IPv4 frame for 2.1.1.x leaves port 1 with its time to live one
#     lower, a valid header checksum, port 1's address as source and the
#     configured next hop as destination;
#   - an IPv4 frame no route covers leaves by the port it came in on, with
#     that port's address and next hop;
#   - IPv4 headers rovan's check refuses (time to live 0 or 1) are dropped;
#   - an IPv6 frame for the route of port 1 leaves port 1;
#   - the account balances: frames in = frames out + frames dropped, with
#     no DMA fault, bad descriptor or double release.
#
#   scripts/zeda2-pcap.sh        OVX_DEMO_BUILD=<dir> to use another build
#
# Builds rovan and the plug-in (release preset) when they are missing.
# Exit codes: 0 all of the above held; 1 one did not; 77 this machine
# cannot run it (no python3).
set -u
set -o pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${OVX_DEMO_BUILD:-$ROOT/build/release}
ROVAN=$BUILD/app/rovan/rovan
PLUGIN=$BUILD/platform/zeda2/zeda2_board.so

die() { echo "zeda2-pcap: $*" >&2; exit 1; }
# A machine that cannot run it at all: exit code 77 (skipped); run as a
# test under CI, only for a reason CI accepts (scripts/skip_policy.py).
cannot() {
	echo "zeda2-pcap: cannot run here: $*" >&2
	if [ -n "${OVX_DEMO_BUILD:-}" ] && command -v python3 >/dev/null; then
		python3 "$ROOT/scripts/skip_policy.py" zeda2_pcap_script "$*"
		exit $?
	fi
	exit 77
}
command -v python3 >/dev/null || cannot "python3 is missing"
command -v timeout >/dev/null || cannot "'timeout' is missing (coreutils)"

if [ ! -x "$ROVAN" ] || [ ! -f "$PLUGIN" ]; then
	# A build the caller named is used as it stands.
	[ -n "${OVX_DEMO_BUILD:-}" ] && die "rovan or zeda2_board.so is not built in $BUILD"
	echo "== building rovan and the zeda2 board plug-in (release preset)"
	(cd "$ROOT" && cmake --preset release >/dev/null && cmake --build --preset release -j 4 --target rovan zeda2_board) ||
		die "build failed"
fi
[ -f "$PLUGIN" ] || PLUGIN=$(find "$BUILD" -name zeda2_board.so -print -quit)
[ -f "$PLUGIN" ] || die "no zeda2_board.so under $BUILD"

TAG=kz$$
DIR=$(mktemp -d /tmp/${TAG}-zeda2.XXXXXX) || die "cannot make a work directory"
LOG=$DIR/rovan.log
NEXT_HOP0=02:00:00:00:01:00
NEXT_HOP1=02:00:00:00:01:01
PID=
RUNDIR=${XDG_RUNTIME_DIR:-/tmp}
[ "$(id -u)" = 0 ] && RUNDIR=/var/run

cleanup() {
	set +e
	if [ -n "$PID" ] && kill -0 "$PID" 2>/dev/null; then
		kill -KILL "$PID" 2>/dev/null
		wait "$PID" 2>/dev/null
	fi
	[ -n "${OVX_ZEDA2_KEEP:-}" ] && echo "zeda2-pcap: files kept in $DIR" || rm -rf "$DIR"
	rm -f "$RUNDIR/.${TAG}_config" "$RUNDIR/.${TAG}_hugepage_info" "$RUNDIR/.${TAG}_mp_socket"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

. "$ROOT/scripts/zeda2-board.sh"
zeda2_board "$DIR" "$PLUGIN" "dpni.1 pcap-in=in.pcap pcap-out=out0.pcap" "dpni.2 pcap-out=out1.pcap" || die "cannot set up the board plug-in"

echo "== writing the test frames ($DIR/in.pcap)"
python3 "$ROOT/scripts/zeda2_pcap_frames.py" write "$DIR/in.pcap" >"$DIR/expect" || die "cannot write the frames"
cat "$DIR/expect"

echo "== running rovan on the board plug-in"
DPRC=dprc.2 "$ROVAN" -d "$DIR/zeda2_board.so" -l 0 --no-pci --no-huge -m 512 --file-prefix "$TAG" -- \
	-p 0x3 --config="(0,0,0),(1,0,0)" --eth-dest=0,$NEXT_HOP0 --eth-dest=1,$NEXT_HOP1 >"$LOG" 2>&1 &
PID=$!

# Runs until every frame expected out has been written (or 30 s).
WANT=$(sed -n 's/^out total \([0-9]*\)$/\1/p' "$DIR/expect")
for _ in $(seq 300); do
	kill -0 "$PID" 2>/dev/null || break
	N=$(python3 "$ROOT/scripts/zeda2_pcap_frames.py" count "$DIR/out0.pcap" "$DIR/out1.pcap" 2>/dev/null || echo 0)
	[ "$N" -ge "$WANT" ] && break
	sleep 0.1
done
sleep 0.3 # anything late still lands in the files
kill -INT "$PID" 2>/dev/null
for _ in $(seq 100); do kill -0 "$PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$PID" 2>/dev/null && { cat "$LOG"; die "rovan did not stop"; }
wait "$PID"
ROVAN_RC=$?
PID=
echo "== rovan's output"
cat "$LOG"
[ $ROVAN_RC -eq 0 ] || die "FAILED: rovan exited with $ROVAN_RC"
# The board has dpdmux.0: rovan's rule (the IP-protocol key, one entry)
# is in it, with interface 1 as the default. Its portals' interrupts are
# steered by the board's interrupt list.
grep -q "dpdmux.0: default interface 1, custom key of 1 extracts, 1 entries" "$LOG" ||
	die "FAILED: the mux does not hold rovan's rule"
! grep -q "zeda2_net: Invalid dpdmux_id" "$LOG" || die "FAILED: the mux was not found"
! grep -q "Failed to open /proc/interrupts" "$LOG" || die "FAILED: a portal's interrupt was not steered"

echo "== the model's counters"
sed -n '/zeda2 board counters:/,$p' "$LOG" | grep -E "^(dpni\.|queue manager)" >"$DIR/counters" ||
	die "FAILED: the board printed no counters"
cat "$DIR/counters"

echo "== checking what left the ports"
MAC0=$(sed -n 's/.*Initializing port 0 .* Address:\([0-9A-Fa-f:]*\).*/\1/p' "$LOG" | head -n 1)
MAC1=$(sed -n 's/.*Initializing port 1 .* Address:\([0-9A-Fa-f:]*\).*/\1/p' "$LOG" | head -n 1)
[ -n "$MAC0" ] && [ -n "$MAC1" ] || die "FAILED: rovan printed no address for its ports"
python3 "$ROOT/scripts/zeda2_pcap_frames.py" check "$DIR/in.pcap" "$DIR/out0.pcap" "$DIR/out1.pcap" \
	"$DIR/counters" "$MAC0" "$MAC1" "$NEXT_HOP0" "$NEXT_HOP1" || die "FAILED"
echo "zeda2-pcap: OK"
