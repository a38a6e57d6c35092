/*
 * The igb VF port against the guest kernel's own igb PF driver, on QEMU's
 * 82576 with SR-IOV. The kernel binds the PF; this program brings its
 * interface up, enables two VFs, gives VF 0 an address from the PF side
 * (the netlink request `ip link set <pf> vf 0 mac` sends), binds VF 0 to
 * the driver named by --driver and leaves VF 1 unbound. Then the VF port
 * probes VF 0: its mailbox handshake with the kernel (reset, then the
 * address message) must give it the address the PF assigned, the link
 * must come up, and frames must pass both ways: what the port sends must
 * reach the host's back end, which returns each frame with its addresses
 * swapped, so that it comes back to the VF's address through the PF's
 * switch. A VLAN added through the PF must let tagged frames of that VLAN
 * in; a multicast list must be accepted. A reset of the PF must leave its
 * reset notice in VF 0's mailbox. The kernel must have logged no refused
 * address request; its log lines about the PF and its VFs are printed at
 * the end.
 *
 *   guest_igb_sriov [--driver uio_pci_generic|vfio-pci]
 */
#include <stdio.h>
#include <string.h>
#include <sys/klog.h>
#include <time.h>

#include <string>
#include <vector>

#include "guest_kit.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"

namespace {

constexpr unsigned FRAMES = 32;
constexpr uint16_t RING = 256;
constexpr uint16_t VLAN_ADDED = 100, VLAN_OTHER = 200;
/* Where the VF sends: a unicast address nobody in the guest owns, so the
 * PF's switch passes the frames to the wire. */
constexpr uint8_t PEER_MAC[6] = {0x02, 0x4b, 0x56, 0x00, 0x00, 0xfe};
/* What the PF assigns to VF 0. */
constexpr uint8_t VF0_MAC[6] = {0x02, 0x4b, 0x56, 0x46, 0x00, 0x01};

double now()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void sleep_ms(long ms)
{
	timespec ts = {ms / 1000, (ms % 1000) * 1000000};
	nanosleep(&ts, nullptr);
}

/* ---- frames ------------------------------------------------------------------------ */

/* Frame i from the VF to the peer: the experimental ethertype, the
 * harness's token and the index, then a pattern; 60 to 1000 bytes. */
std::vector<uint8_t> vf_frame(const guest::Options &o, const uint8_t *src, unsigned i)
{
	const unsigned len = 60 + (i * 131) % (1000 - 60 + 1);
	std::vector<uint8_t> f(len);
	memcpy(f.data(), PEER_MAC, 6);
	memcpy(f.data() + 6, src, 6);
	f[12] = 0x88;
	f[13] = 0xB5;
	snprintf(reinterpret_cast<char *>(f.data() + 14), 32, "%.16s %08u", o.token.c_str(), i);
	for (unsigned k = 14 + 26; k < len; k++)
		f[k] = uint8_t(k * 5 + i);
	return f;
}

/* What the peer returns: the same frame, addresses swapped. */
std::vector<uint8_t> swapped(std::vector<uint8_t> f)
{
	for (unsigned k = 0; k < 6; k++)
		std::swap(f[k], f[6 + k]);
	return f;
}

std::vector<uint8_t> bytes_of(const ovx_mbuf *m)
{
	std::vector<uint8_t> buf(m->pkt_len);
	const auto *p = static_cast<const uint8_t *>(ovx_pktmbuf_read(m, 0, m->pkt_len, buf.data()));
	return std::vector<uint8_t>(p, p + m->pkt_len);
}

ovx_mbuf *packet(ovx_mempool *mp, const std::vector<uint8_t> &f)
{
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	if (m != nullptr)
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
	return m;
}

/* Sends the packets and collects what comes back within `wait_s`
 * seconds, up to `expect` frames. */
std::vector<std::vector<uint8_t>> round_trip(uint16_t port, std::vector<ovx_mbuf *> pkts, unsigned expect,
					     double wait_s, std::vector<ovx_mbuf *> *kept = nullptr)
{
	unsigned done = 0;
	for (const double until = now() + 5; done < pkts.size() && now() < until;)
		done += ovx_eth_tx_burst(port, 0, pkts.data() + done, uint16_t(pkts.size() - done));
	for (unsigned j = done; j < pkts.size(); j++)
		ovx_pktmbuf_free(pkts[j]);
	guest::check(done == pkts.size(), "the port took %u of %zu frames to send", done, pkts.size());
	std::vector<std::vector<uint8_t>> got;
	for (const double until = now() + wait_s; got.size() < expect && now() < until;) {
		ovx_mbuf *rx[32];
		const uint16_t k = ovx_eth_rx_burst(port, 0, rx, 32);
		for (uint16_t j = 0; j < k; j++) {
			got.push_back(bytes_of(rx[j]));
			if (kept != nullptr)
				kept->push_back(rx[j]);
			else
				ovx_pktmbuf_free(rx[j]);
		}
		if (k == 0)
			sleep_ms(1);
	}
	return got;
}

ovx_eth_link wait_link(uint16_t port)
{
	ovx_eth_link link{};
	for (const double until = now() + 10; now() < until; sleep_ms(10)) {
		ovx_eth_link_get_nowait(port, &link);
		if (link.link_status)
			break;
	}
	return link;
}

/* The kernel's log, one line each. */
std::vector<std::string> kernel_log()
{
	std::vector<char> buf(1 << 18);
	const int n = klogctl(3 /* read all */, buf.data(), int(buf.size()));
	std::vector<std::string> lines;
	const std::string all(buf.data(), size_t(n > 0 ? n : 0));
	for (size_t at = 0; at < all.size();) {
		size_t end = all.find('\n', at);
		if (end == std::string::npos)
			end = all.size();
		lines.push_back(all.substr(at, end - at));
		at = end + 1;
	}
	return lines;
}

unsigned kernel_log_count(const char *text)
{
	unsigned n = 0;
	for (const std::string &l : kernel_log())
		n += l.find(text) != std::string::npos;
	return n;
}

/* The kernel's log lines that name the PF or its VFs. */
void print_kernel_log(const std::string &pf)
{
	for (const std::string &line : kernel_log())
		if (line.find(pf) != std::string::npos || line.find("VF") != std::string::npos ||
		    line.find("uio_pci_generic") != std::string::npos || line.find("vfio") != std::string::npos)
			printf("kernel: %s\n", line.c_str());
	fflush(stdout);
}

int resets = 0;

int count_reset(uint16_t, ovx_eth_event_type, void *, void *)
{
	resets++;
	return 0;
}

/* The PF's interface down and up again resets the PF, which then tells
 * its VFs with the notice word 0x100 in their mailboxes. QEMU's model
 * clears the VF's interrupt registers with the PF's reset, so the notice
 * raises no interrupt there; the mailbox itself is read here. */
void pf_reset_notice(uint16_t port, const std::string &pf)
{
	ovx_eth_dev_callback_register(port, OVX_ETH_EVENT_INTR_RESET, count_reset, nullptr);
	const std::string ifname = guest::interface_of(pf);
	const bool ok = guest::set_interface_up(ifname, false) && guest::set_interface_up(ifname, true);
	guest::check(ok, "the PF's interface %s went down and up", ifname.c_str());
	const ovx_pci_device *vf = OVX_DEV_TO_PCI(ovx_eth_devices[port].device);
	volatile uint32_t *vmmb = guest::bar0_reg(vf, 0x0C40), *word0 = guest::bar0_reg(vf, 0x0800);
	uint32_t seen = 0; /* the PF's status bits clear on read */
	for (const double until = now() + 5; !(seen & 0x10) && now() < until; sleep_ms(10))
		seen |= *vmmb;
	const uint32_t notice = *word0;
	guest::check((seen & 0x10) && notice == 0x100,
		     "after its reset the PF left the notice 0x%08x in VF 0's mailbox (status bits 0x%02x)", notice,
		     seen);
	guest::info("the port's reset event was raised %d times", resets);
}

int vf_port(const guest::Options &o, const std::string &pf, const std::string &vf0)
{
	if (!guest::check(guest::eal_init(o) >= 0, "the runtime started with the PCI bus"))
		return guest::finish();
	const bool one = ovx_eth_dev_count() == 1;
	const uint16_t port = one ? uint16_t(ovx_eth_find_next(0)) : 0;
	if (!guest::check(one, "one port probed (%u): VF 0, not the kernel's PF nor the unbound VF 1",
			  ovx_eth_dev_count()))
		return guest::finish();
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port, &info);
	guest::check(info.driver_name != nullptr && strcmp(info.driver_name, "net_e1000_igb_vf") == 0,
		     "VF 0 (%s) runs the driver %s", vf0.c_str(), info.driver_name ? info.driver_name : "(none)");
	guest::check(!guest::log_has("not assigned by Host PF"),
		     "the kernel's PF answered the reset with an address (no random one)");

	ovx_ether_addr mac{};
	ovx_eth_macaddr_get(port, &mac);
	guest::check(memcmp(mac.addr_bytes, VF0_MAC, 6) == 0, "the VF's address %s is the one the PF assigned (%s)",
		     guest::mac_text(mac.addr_bytes).c_str(), guest::mac_text(VF0_MAC).c_str());

	ovx_mempool *mp = ovx_pktmbuf_pool_create("igbvf_guest", 1023, 32, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
	guest::check(mp != nullptr, "packet pool");
	ovx_eth_conf conf{};
	conf.rxmode.hw_strip_crc = 1;
	conf.rxmode.hw_vlan_filter = 1;
	conf.rxmode.offloads |= OVX_ETH_RX_OFFLOAD_VLAN_FILTER;
	int ret = ovx_eth_dev_configure(port, 1, 1, &conf);
	guest::check(ret == 0, "configure: %d", ret);
	ovx_eth_rxconf rxc = info.default_rxconf;
	ret = ovx_eth_rx_queue_setup(port, 0, RING, 0, &rxc, mp);
	guest::check(ret == 0, "receive queue: %d", ret);
	ovx_eth_txconf txc = info.default_txconf;
	ret = ovx_eth_tx_queue_setup(port, 0, RING, 0, &txc);
	guest::check(ret == 0, "transmit queue: %d", ret);
	ret = ovx_eth_dev_start(port);
	if (!guest::check(ret == 0, "start (a second reset through the PF): %d", ret))
		return guest::finish();
	const ovx_eth_link link = wait_link(port);
	guest::check(link.link_status == 1, "link up at %u Mb/s, %s duplex", link.link_speed,
		     link.link_duplex ? "full" : "half");
	ovx_eth_macaddr_get(port, &mac);
	guest::check(memcmp(mac.addr_bytes, VF0_MAC, 6) == 0, "the address after start is still %s",
		     guest::mac_text(mac.addr_bytes).c_str());

	/* Out to the host and back to the VF's address through the PF's switch. */
	std::vector<ovx_mbuf *> pkts;
	std::vector<std::vector<uint8_t>> sent;
	for (unsigned i = 0; i < FRAMES; i++) {
		sent.push_back(vf_frame(o, mac.addr_bytes, i));
		pkts.push_back(packet(mp, sent.back()));
	}
	std::vector<std::vector<uint8_t>> back = round_trip(port, pkts, FRAMES, 30);
	for (const std::vector<uint8_t> &f : sent)
		guest::print_frame_sent(f);
	unsigned same = 0;
	for (size_t i = 0; i < back.size() && i < sent.size(); i++)
		same += back[i] == swapped(sent[i]);
	guest::check(back.size() == FRAMES && same == FRAMES,
		     "the host returned %u frames to the VF's address, %u of them byte for byte and in order "
		     "(%zu received)",
		     FRAMES, same, back.size());

	/* A VLAN through the PF: tagged frames of it come back to the VF. */
	/* The PF's last answer stays in the mailbox's first word. */
	volatile uint32_t *answer = guest::bar0_reg(OVX_DEV_TO_PCI(ovx_eth_devices[port].device), 0x0800);
	ret = ovx_eth_dev_vlan_filter(port, VLAN_ADDED, 1);
	guest::check(ret == 0, "the PF accepted VLAN %u for the VF: %d (answer 0x%08x)", VLAN_ADDED, ret, *answer);
	for (const uint16_t vid : {VLAN_ADDED, VLAN_OTHER}) {
		ovx_mbuf *m = packet(mp, vf_frame(o, mac.addr_bytes, 1000 + vid));
		m->ol_flags |= PKT_TX_VLAN_PKT;
		m->vlan_tci = vid;
		std::vector<ovx_mbuf *> kept;
		/* The frame that must come back gets room for a loaded host; the
		 * other is only reported, so its wait (which runs out when the
		 * frame is filtered) stays short. */
		std::vector<std::vector<uint8_t>> tagged = round_trip(port, {m}, 1, vid == VLAN_ADDED ? 15 : 3, &kept);
		bool tag = false;
		for (size_t i = 0; i < kept.size(); i++) {
			const std::vector<uint8_t> &b = tagged[i];
			tag = tag || (kept[i]->ol_flags & PKT_RX_VLAN_STRIPPED && (kept[i]->vlan_tci & 0xFFF) == vid) ||
			      (b.size() > 16 && b[12] == 0x81 && b[13] == 0x00 && ((b[14] & 0xF) << 8 | b[15]) == vid);
			ovx_pktmbuf_free(kept[i]);
		}
		if (vid == VLAN_ADDED)
			guest::check(tag, "a frame of VLAN %u came back to the VF (%zu received)", vid, kept.size());
		else
			guest::info("a frame of VLAN %u, not added, %s", vid,
				    tag ? "came back as well (the model does not filter it)" : "was filtered");
	}
	ret = ovx_eth_dev_vlan_filter(port, VLAN_ADDED, 0);
	guest::check(ret == 0, "the PF accepted the removal of VLAN %u: %d", VLAN_ADDED, ret);

	/* A multicast list through the PF (the VF layer reads its answer only
	 * for the acknowledgement); the mailbox stays usable after it. */
	ovx_ether_addr mc[2] = {{{0x01, 0x00, 0x5e, 0x12, 0x77, 0x31}}, {{0x33, 0x33, 0x00, 0x00, 0xC9, 0xAB}}};
	ret = ovx_eth_dev_set_mc_addr_list(port, mc, 2);
	guest::check(ret == 0 && (*answer & 0xC000FFFF) == 0x80000003, "multicast list of 2 addresses: %d (answer 0x%08x)",
		     ret, *answer);
	ret = ovx_eth_dev_vlan_filter(port, VLAN_OTHER, 1);
	guest::check(ret == 0, "a VLAN request after the multicast list is answered: %d", ret);

	/* The receive modes: the port keeps no answer, the mailbox does. */
	ovx_eth_allmulticast_enable(port);
	guest::info("the PF answered multicast promiscuous with 0x%08x", *answer);
	ovx_eth_promiscuous_enable(port);
	guest::info("the PF answered unicast and multicast promiscuous with 0x%08x", *answer);
	ovx_eth_promiscuous_disable(port);
	ovx_eth_allmulticast_disable(port);
	guest::info("the PF answered promiscuous off with 0x%08x", *answer);

	ovx_eth_stats st{};
	ovx_eth_stats_get(port, &st);
	guest::info("VF counters: %lu frames out, %lu in", static_cast<unsigned long>(st.opackets),
		    static_cast<unsigned long>(st.ipackets));
	guest::check(st.opackets >= FRAMES && st.ipackets >= FRAMES, "the VF's counters saw the frames");

	pf_reset_notice(port, pf);

	/* The PF assigned the address: asking it for that address again would
	 * be refused and logged as an attempt to override it. */
	guest::check(kernel_log_count("attempted to override") == 0,
		     "the PF saw no request to change the address it assigned");

	ovx_eth_dev_stop(port);
	ovx_eth_dev_close(port);
	print_kernel_log(pf);
	return guest::finish();
}

} // namespace

int main(int argc, char **argv)
{
	guest::Options o = guest::start(argc, argv);
	std::string driver = "uio_pci_generic";
	for (size_t i = 0; i + 1 < o.rest.size(); i++)
		if (o.rest[i] == "--driver")
			driver = o.rest[i + 1];

	guest::IgbVfs vfs;
	if (!guest::igb_vfs(driver, VF0_MAC, &vfs)) {
		print_kernel_log(vfs.pf);
		return guest::finish();
	}
	return vf_port(o, vfs.pf, vfs.vf0);
}
