# Sourced by scripts/<family>-pcap.sh: rovan forwarding between two ports
# of PCI controller models on the board plug-in (pci_board.so), frames read
# from a capture file and written to capture files: no root, no hugepages,
# no network interface.
#
#   in.pcap ─▶ port 0 │ rovan │ port 1 ─▶ out1.pcap
#                     └─▶ out0.pcap (what leaves port 0)
#
#   pci_pcap NAME "card line" PORT0_ADDR PORT1_ADDR PORT0_MAC
#
# The card line is the topology's (pci_board_plugin.cpp gives the form); it
# must give port 0's card the address PORT0_MAC, to which the frames are
# sent. The checks are those of scripts/zeda2-pcap.sh: every IPv4 frame for
# 2.1.1.x leaves port 1 with its time to live one lower, a valid header
# checksum, port 1's address as source and the next hop as destination; a
# frame no route covers leaves by its input port; time to live 0 or 1 is
# dropped; IPv6 for port 1's route leaves port 1; frames in = frames out +
# frames dropped by rovan, none dropped by the models.
#
# OVX_DEMO_BUILD=<dir> uses another build. Exit codes: 0 all of the above
# held; 1 one did not; 77 this machine cannot run it (no python3).
pci_pcap() {
	local name=$1 cards=$2 addr0=$3 addr1=$4 mac0=$5
	local root build rovan plugin tag dir log want n rc mac_0 mac_1
	local hop0=02:00:00:00:01:00 hop1=02:00:00:00:01:01
	root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
	build=${OVX_DEMO_BUILD:-$root/build/release}
	rovan=$build/app/rovan/rovan
	plugin=$build/platform/pci_board/pci_board.so

	command -v python3 >/dev/null || pci_pcap_cannot "$name" "python3 is missing"
	command -v timeout >/dev/null || pci_pcap_cannot "$name" "'timeout' is missing (coreutils)"
	if [ ! -x "$rovan" ] || [ ! -f "$plugin" ]; then
		# A build the caller named is used as it stands.
		[ -n "${OVX_DEMO_BUILD:-}" ] && pci_pcap_die "$name" "rovan or pci_board.so is not built in $build"
		echo "== building rovan and the PCI board plug-in (release preset)"
		(cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j 4 --target rovan pci_board) ||
			pci_pcap_die "$name" "build failed"
	fi

	tag=kp$$
	dir=$(mktemp -d "/tmp/${tag}-$name.XXXXXX") || pci_pcap_die "$name" "cannot make a work directory"
	PCI_PCAP_DIR=$dir PCI_PCAP_TAG=$tag PCI_PCAP_NAME=$name PCI_PCAP_PID=
	trap pci_pcap_cleanup EXIT
	trap 'exit 130' INT TERM
	log=$dir/rovan.log

	# The plug-in reads its topology from its own directory only.
	cp "$plugin" "$dir/pci_board.so" || pci_pcap_die "$name" "cannot copy the plug-in"
	printf '%s\n' "$cards" "port = $addr0 pcap-in=in.pcap pcap-out=out0.pcap" "port = $addr1 pcap-out=out1.pcap" \
		>"$dir/pci_board.topology"
	echo "== the board"
	cat "$dir/pci_board.topology"

	echo "== writing the test frames ($dir/in.pcap)"
	python3 "$root/scripts/pci_pcap_frames.py" write "$dir/in.pcap" "$mac0" >"$dir/expect" ||
		pci_pcap_die "$name" "cannot write the frames"
	cat "$dir/expect"

	echo "== running rovan on the board plug-in"
	"$rovan" -d "$dir/pci_board.so" -l 0 --no-huge -m 512 --file-prefix "$tag" -- \
		-p 0x3 --config="(0,0,0),(1,0,0)" --eth-dest=0,$hop0 --eth-dest=1,$hop1 >"$log" 2>&1 &
	PCI_PCAP_PID=$!

	# Runs until every frame expected out has been written (or 30 s).
	want=$(sed -n 's/^out total \([0-9]*\)$/\1/p' "$dir/expect")
	for _ in $(seq 300); do
		kill -0 "$PCI_PCAP_PID" 2>/dev/null || break
		n=$(python3 "$root/scripts/pci_pcap_frames.py" count "$dir/out0.pcap" "$dir/out1.pcap" 2>/dev/null || echo 0)
		[ "$n" -ge "$want" ] && break
		sleep 0.1
	done
	sleep 0.3 # anything late still lands in the files
	kill -INT "$PCI_PCAP_PID" 2>/dev/null
	for _ in $(seq 100); do kill -0 "$PCI_PCAP_PID" 2>/dev/null || break; sleep 0.1; done
	kill -0 "$PCI_PCAP_PID" 2>/dev/null && { cat "$log"; pci_pcap_die "$name" "rovan did not stop"; }
	wait "$PCI_PCAP_PID"
	rc=$?
	PCI_PCAP_PID=
	echo "== rovan's output"
	cat "$log"
	[ $rc -eq 0 ] || pci_pcap_die "$name" "FAILED: rovan exited with $rc"

	echo "== the models' counters"
	sed -n '/pci board counters:/,$p' "$log" | grep -E "^[0-9a-f]{4}:" >"$dir/counters" ||
		pci_pcap_die "$name" "FAILED: the board printed no counters"
	cat "$dir/counters"

	echo "== checking what left the ports"
	mac_0=$(sed -n 's/.*Initializing port 0 .* Address:\([0-9A-Fa-f:]*\).*/\1/p' "$log" | head -n 1)
	mac_1=$(sed -n 's/.*Initializing port 1 .* Address:\([0-9A-Fa-f:]*\).*/\1/p' "$log" | head -n 1)
	[ -n "$mac_0" ] && [ -n "$mac_1" ] || pci_pcap_die "$name" "FAILED: rovan printed no address for its ports"
	python3 "$root/scripts/pci_pcap_frames.py" check "$dir/in.pcap" "$dir/out0.pcap" "$dir/out1.pcap" \
		"$dir/counters" "$mac_0" "$mac_1" "$hop0" "$hop1" || pci_pcap_die "$name" "FAILED"
	echo "$name: OK"
}

pci_pcap_die() { echo "$1: $2" >&2; exit 1; }

# A machine that cannot run it at all: exit code 77 (skipped); run as a
# test under CI, only for a reason CI accepts (scripts/skip_policy.py).
pci_pcap_cannot() {
	local root
	root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
	echo "$1: cannot run here: $2" >&2
	if [ -n "${OVX_DEMO_BUILD:-}" ] && command -v python3 >/dev/null; then
		python3 "$root/scripts/skip_policy.py" "${1//-/_}_script" "$2"
		exit $?
	fi
	exit 77
}

pci_pcap_cleanup() {
	local rundir=${XDG_RUNTIME_DIR:-/tmp}
	set +e
	[ "$(id -u)" = 0 ] && rundir=/var/run
	if [ -n "${PCI_PCAP_PID:-}" ] && kill -0 "$PCI_PCAP_PID" 2>/dev/null; then
		kill -KILL "$PCI_PCAP_PID" 2>/dev/null
		wait "$PCI_PCAP_PID" 2>/dev/null
	fi
	if [ -n "${OVX_PCI_PCAP_KEEP:-}" ]; then
		echo "$PCI_PCAP_NAME: files kept in $PCI_PCAP_DIR"
	else
		rm -rf "$PCI_PCAP_DIR"
	fi
	rm -f "$rundir/.${PCI_PCAP_TAG}_config" "$rundir/.${PCI_PCAP_TAG}_hugepage_info" "$rundir/.${PCI_PCAP_TAG}_mp_socket"
}
