/*
 * The zeda board's files under the path root: the device tree as the
 * kernel shows it (a directory per node, a file per property with its raw
 * big-endian bytes) and the sysfs nodes the bus looks for.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "zeda_board_impl.h"
#include "zeda_model_regs.h"

namespace ovx::zeda_model {

namespace {

using bytes = std::vector<uint8_t>;

// Packs each value as four big-endian bytes, so 0x401 becomes 00 00 04 01. The cast keeps only the
// low 32 bits; a wider value has to go through cells64 or its upper half is lost without an error.
bytes cells(std::initializer_list<uint64_t> v)
{
	bytes b;
	for (uint64_t c : v)
		for (int s = 24; s >= 0; s -= 8)
			b.push_back(static_cast<uint8_t>(c >> s));
	return b;
}

/* A 64-bit value as two cells. */
void cells64(bytes &b, uint64_t v)
{
	// High word first: 0xC00000 is appended as 00 00 00 00 00 C0 00 00.
	const bytes c = cells({v >> 32, v & 0xFFFFFFFF});
	b.insert(b.end(), c.begin(), c.end());
}

/* NUL-terminated strings, one after the other. */
bytes strings(std::initializer_list<std::string> v)
{
	bytes b;
	for (const std::string &s : v) {
		b.insert(b.end(), s.begin(), s.end());
		// The last string gets its NUL too, so {"ab", "c"} gives the five bytes 61 62 00 63 00.
		b.push_back(0);
	}
	return b;
}

// Lower-case digits with no 0x prefix or padding, the form used after the @ in node names: 0x4000
// gives "4000".
std::string hex(uint64_t v)
{
	char b[24];
	snprintf(b, sizeof(b), "%llx", static_cast<unsigned long long>(v));
	return b;
}

// Collects the outcome of many writes. A failure does not stop the rest; it leaves ok false for
// good, and write_tree returns that at the end.
struct Writer {
	Board::Impl &b;
	bool ok = true;
	uint32_t next_phandle = 1;
	void prop(const std::string &node, const std::string &name, const bytes &v)
	{
		// The write stands left of && so that it still runs after an earlier failure. An empty
		// node name addresses the root node, as the doubled slash in the path has no effect.
		ok = b.write_file("/proc/device-tree" + node + "/" + name, v.data(), v.size()) && ok;
	}
	void node(const std::string &node)
	{
		// Needed only for a node without properties, since write_file creates the parent
		// directories of whatever it writes. A directory that already exists is not an error.
		std::error_code ec;
		std::filesystem::create_directories(b.tree.path("/proc/device-tree" + node), ec);
		ok = !ec && ok;
	}
	uint32_t phandle(const std::string &node)
	{
		// Handles count up from 1 in call order. Call this once per node: a second call would
		// overwrite the property with a new number, while references already written keep the old
		// one.
		const uint32_t ph = next_phandle++;
		prop(node, "phandle", cells({ph}));
		return ph;
	}
};

const char *mac_compatible(MacKind k)
{
	switch (k) {
	case MacKind::g1:
		return "kyr,fman-1g-mac";
	case MacKind::g10:
		return "kyr,fman-10g-mac";
	case MacKind::memac:
		break;
	}
	return "kyr,fman-memac";
}

} // namespace

bool Board::Impl::write_file(const std::string &path, const void *data, size_t len)
{
	const std::string full = tree.path(path);
	std::error_code ec;
	std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ec);
	if (ec)
		return false;
	const int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		return false;
	// Empty data counts as success and leaves an empty file, which is how a property without a
	// value appears. A short write counts as failure.
	const bool ok = len == 0 || write(fd, data, len) == static_cast<ssize_t>(len);
	close(fd);
	return ok;
}

// The order matters where nodes refer to each other: a phandle exists only once its node has been
// written, so pools come before interfaces, ports before their MAC, and the MAC before its
// interface node.
bool Board::Impl::write_tree()
{
	Writer w{*this};
	/* The first node in listing order, as on the boards: a search from the
	 * start never sees it. */
	w.node("/aliases");
	w.prop("", "#address-cells", cells({2}));
	w.prop("", "#size-cells", cells({2}));
	w.prop("", "compatible", strings({"kyr,zeda-board", "kyr,zeda"}));
	w.prop("", "model", strings({"zeda model board"}));

	/* The SoC bus: one address cell below, two above, at 0. */
	w.prop("/soc", "#address-cells", cells({1}));
	w.prop("/soc", "#size-cells", cells({1}));
	w.prop("/soc", "compatible", strings({"simple-bus"}));
	w.prop("/soc", "ranges", cells({0, 0, 0, 0x10000000}));

	// Indexed by position in topo.pools, not by bpid.
	std::vector<uint32_t> pool_ph;
	for (size_t i = 0; i < topo.pools.size(); i++) {
		const Pool &p = topo.pools[i];
		const std::string n = "/bpool" + std::to_string(p.bpid);
		w.prop(n, "compatible", strings({"kyr,bpool", "kyr,bman-pool"}));
		w.prop(n, "kyr,bpid", cells({p.bpid}));
		// The property is three 64-bit values, 24 bytes in all, and is absent for a pool without
		// cfg.
		if (p.cfg) {
			bytes cfg;
			cells64(cfg, p.count);
			cells64(cfg, p.size);
			cells64(cfg, p.base);
			w.prop(n, "kyr,bpool-ethernet-cfg", cfg);
		}
		pool_ph.push_back(w.phandle(n));
	}

	// Runs on across all fmans to keep the /zeda/ethernet@ names unique, whereas the MAC index m
	// restarts at 0 for each fman.
	unsigned iface = 0;
	for (size_t f = 0; f < topo.fmans.size(); f++) {
		const Fman &fm = topo.fmans[f];
		const std::string fn = "/soc/fman@" + hex(fm.ccsr);
		w.prop(fn, "compatible", strings({"kyr,fman", "simple-bus"}));
		w.prop(fn, "cell-index", cells({fm.cell_index}));
		w.prop(fn, "reg", cells({fm.ccsr, regs::fman_ccsr_len}));
		w.prop(fn, "#address-cells", cells({1}));
		w.prop(fn, "#size-cells", cells({1}));
		// Child address 0 maps to fm.ccsr, so the reg values of the ports and MACs below are
		// offsets into this block, not bus addresses.
		w.prop(fn, "ranges", cells({0, fm.ccsr, regs::fman_ccsr_len}));
		for (size_t m = 0; m < fm.macs.size(); m++) {
			const Mac &mac = fm.macs[m];
			const std::string rx = fn + "/port@" + hex(Board::rx_port_of(mac));
			const std::string tx = fn + "/port@" + hex(Board::tx_port_of(mac));
			w.prop(rx, "compatible", strings({"kyr,fman-v3-port-rx", "kyr,fman-port-1g-rx"}));
			w.prop(rx, "reg", cells({Board::rx_port_of(mac), regs::port_block_len}));
			const uint32_t rx_ph = w.phandle(rx);
			w.prop(tx, "compatible", strings({"kyr,fman-v3-port-tx", "kyr,fman-port-1g-tx"}));
			w.prop(tx, "reg", cells({Board::tx_port_of(mac), regs::port_block_len}));
			w.prop(tx, "kyr,qman-channel-id", cells({mac.tx_channel}));
			const uint32_t tx_ph = w.phandle(tx);

			const std::string mn = fn + "/ethernet@" + hex(mac.reg);
			w.prop(mn, "compatible", strings({mac_compatible(mac.kind)}));
			w.prop(mn, "reg", cells({mac.reg, regs::mac_block_len}));
			w.prop(mn, "cell-index", cells({m}));
			w.prop(mn, "local-mac-address", bytes(mac.addr.begin(), mac.addr.end()));
			/* Both names the boards use for the pair. */
			w.prop(mn, m % 2 == 0 ? "kyr,port-handles" : "kyr,fman-ports", cells({rx_ph, tx_ph}));
			if (mac.kind == MacKind::memac && !mac.phy.empty())
				w.prop(mn, "phy-connection-type", strings({mac.phy}));
			const uint32_t mac_ph = w.phandle(mn);

			const std::string en = "/zeda/ethernet@" + std::to_string(iface++);
			w.prop(en, "compatible", strings({"kyr,zedp-ethernet-init"}));
			w.prop(en, "kyr,fman-mac", cells({mac_ph}));
			w.prop(en, "kyr,qman-frame-queues-rx", cells({mac.rx_err_fqid, 1, mac.rx_def_fqid, 1}));
			w.prop(en, "kyr,qman-frame-queues-tx", cells({mac.tx_err_fqid, 1, mac.tx_conf_fqid, 1}));
			bytes pools;
			// Entries are indexes into topo.pools, turned into phandles here; one past the end is
			// dropped. With handles {1, 2, 3}, the entries {2, 7} yield the single cell 3.
			for (unsigned p : mac.pools)
				if (p < pool_ph.size()) {
					const bytes c = cells({pool_ph[p]});
					pools.insert(pools.end(), c.begin(), c.end());
				}
			w.prop(en, "kyr,bman-buffer-pools", pools);
			// An enabled interface carries no status property at all.
			if (mac.disabled)
				w.prop(en, "status", strings({"disabled"}));
		}
	}
	w.prop("/zeda", "compatible", strings({"kyr,zedp"}));

	w.prop("/soc/qman@" + hex(qman_ccsr_pa), "compatible", strings({"kyr,qman"}));
	w.prop("/soc/qman@" + hex(qman_ccsr_pa), "reg", cells({qman_ccsr_pa, regs::qman_ccsr_len}));
	w.prop("/soc/qman@" + hex(qman_ccsr_pa), "clock-frequency", cells({700000000}));
	w.prop("/soc/bman@" + hex(bman_ccsr_pa), "compatible", strings({"kyr,bman"}));
	w.prop("/soc/bman@" + hex(bman_ccsr_pa), "reg", cells({bman_ccsr_pa, regs::bman_ccsr_len}));
	// rfind with position 0 is a prefix test: "3.1" selects 0x401, while "31.0" or "2.3." selects
	// 0x21.
	const uint32_t pool1 = topo.qman_portal_rev.rfind("3.", 0) == 0 ? 0x401 : 0x21;
	w.prop("/qman-pools/pool-channel-range", "compatible", strings({"kyr,pool-channel-range"}));
	w.prop("/qman-pools/pool-channel-range", "kyr,pool-channel-range", cells({pool1, 15}));
	for (unsigned p = 0; p < topo.qman_portals; p++) {
		// Unit addresses step by 0x4000 in hex, so portal 3 is qman-portal@c000.
		const std::string n = "/qman-portals/qman-portal@" + hex(p * 0x4000);
		w.prop(n, "compatible",
		       strings({"kyr,qman-portal-" + topo.qman_portal_rev, "kyr,qman-portal"}));
		w.prop(n, "cell-index", cells({p}));
	}
	for (unsigned p = 0; p < topo.bman_portals; p++) {
		const std::string n = "/bman-portals/bman-portal@" + hex(p * 0x4000);
		w.prop(n, "compatible",
		       strings({"kyr,bman-portal-" + topo.bman_portal_rev, "kyr,bman-portal"}));
		w.prop(n, "cell-index", cells({p}));
	}
	if (topo.sec) {
		w.prop("/soc/crypto@300000", "compatible", strings({"kyr,sec-v4.0"}));
		w.prop("/soc/crypto@300000", "reg", cells({0x300000, 0x10000}));
		w.prop("/soc/crypto@300000", "kyr,sec-era", cells({topo.sec_era}));
	}
	if (topo.pfe) {
		w.prop("/pfe@4000000", "compatible", strings({"kyr,pfe"}));
		// This node sits directly under the root, which has two address and two size cells, so
		// each address and length takes 64 bits, unlike the single cells used under /soc.
		bytes reg;
		cells64(reg, pfe_cbus_pa);
		cells64(reg, 0xC00000);
		cells64(reg, topo.pfe_ddr_iova);
		cells64(reg, topo.pfe_ddr_size);
		w.prop("/pfe@4000000", "reg", reg);
		w.prop("/pfe@4000000", "kyr,pfe-num-interfaces", cells({2}));
		for (uint32_t g = 0; g < 2; g++) {
			const std::string n = "/pfe@4000000/ethernet@" + std::to_string(g);
			w.prop(n, "reg", cells({g}));
			// The index as last byte gives the two interfaces different addresses.
			w.prop(n, "local-mac-address", bytes{0x00, 0x0A, 0x0B, 0x0C, 0x0D, static_cast<uint8_t>(g)});
			w.prop(n, "kyr,gemac-bus-id", cells({g}));
			w.prop(n, "kyr,gemac-phy-id", cells({g}));
			w.prop(n, "kyr,mdio-mux-val", cells({0}));
			w.prop(n, "kyr,pfe-phy-if-flags", cells({1}));
		}
	}

	w.node("/aliases");
	std::error_code ec;
	// Outside the device tree, so Writer::node cannot be used and the error is merged into ok by
	// hand.
	std::filesystem::create_directories(tree.path("/sys/devices/platform/soc/soc:kyr,zeda"), ec);
	w.ok = w.ok && !ec;
	char svr[32];
	// The longest text for a 32-bit id is 13 characters, so it always fits, and n is the exact
	// length to write without the NUL.
	const int n = snprintf(svr, sizeof(svr), "svr:%x\n", topo.soc_id);
	w.ok = write_file("/sys/devices/soc0/soc_id", svr, static_cast<size_t>(n)) && w.ok;
	return w.ok;
}

} // namespace ovx::zeda_model
