# Sourced by the zeda2 scripts: the board plug-in with its topology beside it.
#
#   zeda2_board DIR PLUGIN "backend line" "backend line"
#
# copies PLUGIN into DIR as zeda2_board.so and writes DIR/zeda2.topology:
# container dprc.2 of a QV2280, its command portal, two DPNIs (rovan's
# ports 0 and 1), their buffer pools and I/O portals, a dpdmux (the
# object rovan's mux rule looks for) and 17 DPCON/DPCI pairs (the event
# device "event_zeda2" takes 16 of them), then the back-end lines given. The
# plug-in reads the topology from its own directory only.
zeda2_board() {
	local dir=$1 plugin=$2
	shift 2
	cp "$plugin" "$dir/zeda2_board.so" || return 1
	{
		printf '%s\n' "container = dprc.2" "soc = QV2280" "object = dpmcp.1" "object = dpni.1" "object = dpni.2" \
			"object = dpbp.3" "object = dpbp.5" "object = dpio.31" "object = dpio.33" "object = dpdmux.0"
		for i in $(seq 1 17); do printf 'object = dpcon.%d\nobject = dpci.%d\n' "$i" "$i"; done
		for b in "$@"; do printf 'backend = %s\n' "$b"; done
	} >"$dir/zeda2.topology"
}
