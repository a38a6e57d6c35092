#!/bin/bash
# The PCI board plug-in refuses a topology it cannot lay out with one line
# that says why, a case per row. rovan runs with --no-pci: these runs probe
# nothing, whatever the plug-in did.
#
#   topology_errors.sh BUILD_DIR
set -u
BUILD=$1
ROVAN=$BUILD/app/rovan/rovan
PLUGIN=$BUILD/platform/pci_board/pci_board.so
[ -x "$ROVAN" ] && [ -f "$PLUGIN" ] || { echo "rovan or pci_board.so is not built in $BUILD" >&2; exit 1; }
DIR=$(mktemp -d /tmp/kpt$$.XXXXXX) || exit 1
RUNDIR=${XDG_RUNTIME_DIR:-/tmp}
[ "$(id -u)" = 0 ] && RUNDIR=/var/run
trap 'rm -rf "$DIR" "$RUNDIR"/.kpt$$_*' EXIT
cp "$PLUGIN" "$DIR/pci_board.so" || exit 1

# Each case: the topology (rows split by '|'; "-" for no file) and the line expected.
CASES=(
	"-|pci board: cannot read $DIR/pci_board.topology"
	"# only a comment|pci board: $DIR/pci_board.topology: no card"
	"a line of no entry|line 1: not an entry"
	"card = ixgbe backplane 8:00.0|line 1: a card needs a family, a variant and a PCI address"
	"card = ixgbe fiber 0000:08:00.0|pci board: unknown ixgbe variant fiber"
	"card = e1000x i350 0000:08:00.0|pci board: unknown family e1000x (ixgbe, i40e or e1000)"
	"card = ixgbe backplane 0000:08:00.0 speed=10|line 1: unknown card option speed=10"
	"card = i40e x722 0000:0a:00.0 functions=9|line 1: functions must be 1 to 8: functions=9"
	"card = ixgbe backplane 0000:08:00.0 functions=1|pci board: an 82599 card has two functions"
	"card = ixgbe backplane 0000:08:00.0|port = 0000:08:00.2 pcap-out=o.pcap|pci board: no bound function at 0000:08:00.2"
	"card = ixgbe backplane 0000:08:00.0|port = 0000:08:00.0 pcap-in=none.pcap|pci board: cannot read $DIR/none.pcap"
	"card = ixgbe backplane 0000:08:00.0|port = 0000:08:00.0 tap=kpt0 pcap-out=o.pcap|line 2: port 0000:08:00.0: a tap or capture files, not both"
	"card = ixgbe backplane 0000:08:00.0|port = 0000:08:00.0 pcap-out=o.pcap|port = 0000:08:00.0 pcap-out=p.pcap|pci board: two port lines for 0000:08:00.0"
	"card = e1000 i350 0000:07:00.0 functions=2|port = 0000:07:00.2 pcap-out=o.pcap|pci board: no bound function at 0000:07:00.2"
)
FAILED=0
for c in "${CASES[@]}"; do
	want=${c##*|}
	rows=${c%|*}
	rm -f "$DIR/pci_board.topology"
	[ "$rows" = "-" ] || tr '|' '\n' <<<"$rows" >"$DIR/pci_board.topology"
	out=$(timeout 30 "$ROVAN" -d "$DIR/pci_board.so" -l 0 --no-pci --no-huge -m 64 --file-prefix kpt$$ -- -p 0x3 2>&1)
	rc=$?
	if ! grep -qF -- "$want" <<<"$out" || [ $rc -eq 0 ]; then
		echo "FAILED: [$rows] (exit $rc) did not say: $want" >&2
		grep "pci board" <<<"$out" >&2
		FAILED=1
	fi
done
[ $FAILED -eq 0 ] && echo "topology errors: OK (${#CASES[@]} cases)"
exit $FAILED
