/*
 * The em port on QEMU's 82540EM (e1000) or 82574L (e1000e), bound to
 * uio_pci_generic or vfio-pci by the guest's real kernel: the port probes
 * and starts through the runtime's PCI bus, its link comes up, and 10,000
 * frames of varying length go out to the host's stream back end, which
 * sends each straight back; every frame that comes in is compared byte for
 * byte with the one sent. The port's statistics are printed for the
 * harness, which compares them with what the host counted.
 *
 *   guest_em_port --token T [--frames N]
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "guest_kit.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_core.h"
#include "ovx_eal.h"
#include "ovx_mbuf.h"
#include "ovx_memory.h"

namespace {

uint64_t now_ms()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

/* Frame `seq`: broadcast, the local experimental type, the token and the
 * sequence number, then a pattern; 60 to 1514 bytes. */
std::vector<uint8_t> frame(const guest::Options &o, const ovx_ether_addr &src, uint32_t seq)
{
	const size_t len = 60 + (size_t(seq) * 37) % 1455;
	std::vector<uint8_t> f(len);
	memset(f.data(), 0xff, 6);
	memcpy(f.data() + 6, src.addr_bytes, 6);
	f[12] = 0x88;
	f[13] = 0xb5;
	memcpy(f.data() + 14, &seq, 4);
	const size_t t = o.token.size() < 16 ? o.token.size() : 16;
	memcpy(f.data() + 18, o.token.data(), t);
	for (size_t i = 34; i < len; i++)
		f[i] = uint8_t(seq + i * 13);
	return f;
}

} // namespace

int main(int argc, char **argv)
{
	guest::Options o = guest::start(argc, argv);
	unsigned total = 10000;
	for (size_t i = 0; i + 1 < o.rest.size(); i++)
		if (o.rest[i] == "--frames")
			total = unsigned(strtoul(o.rest[i + 1].c_str(), nullptr, 0));
	if (!guest::check(guest::eal_init(o) >= 0, "runtime started with the PCI bus"))
		return guest::finish();
	if (!guest::check(ovx_eth_dev_count() == 1, "one port (%u)", ovx_eth_dev_count()))
		return guest::finish();
	const uint16_t port = 0;
	ovx_eth_dev_info info = {};
	ovx_eth_dev_info_get(port, &info);
	guest::check(info.driver_name != nullptr && strcmp(info.driver_name, "net_e1000_em") == 0,
		     "probed by %s", info.driver_name != nullptr ? info.driver_name : "(none)");
	ovx_mempool *pool = ovx_pktmbuf_pool_create("guest_em", 2047, 0, 0, 2048 + 128, 0);
	if (!guest::check(pool != nullptr, "packet pool"))
		return guest::finish();
	/*
	 * QEMU's models read a transmit buffer as one range of guest memory:
	 * one over a 2 MB boundary whose pages lie apart there is dropped. With
	 * virtual IO addresses the pool places no buffer over a boundary; with
	 * physical ones a buffer over one is contiguous. Every buffer of the
	 * pool is used in the run.
	 */
	unsigned across = 0, apart = 0, buffers = 0;
	uintptr_t lowest = UINTPTR_MAX, highest = 0;
	std::vector<ovx_mbuf *> all;
	for (ovx_mbuf *m; (m = ovx_pktmbuf_alloc(pool)) != nullptr;)
		all.push_back(m);
	for (ovx_mbuf *m : all) {
		const auto *start = static_cast<const uint8_t *>(m->buf_addr);
		const uintptr_t a = reinterpret_cast<uintptr_t>(start);
		if ((a >> 21) != ((a + m->buf_len - 1) >> 21)) {
			across++;
			apart += ovx_mem_virt2phy(start + m->buf_len - 1) != ovx_mem_virt2phy(start) + m->buf_len - 1;
		}
		lowest = a < lowest ? a : lowest;
		highest = a > highest ? a : highest;
		buffers++;
		ovx_pktmbuf_free(m);
	}
	const bool virt = ovx_eal_iova_mode() == OVX_IOVA_VA;
	guest::check(buffers == 2047 && apart == 0 && (!virt || across == 0),
		     "of the pool's %u packet buffers in %lu 2 MB pages, %u cross a boundary, %u of them "
		     "over pages apart in memory (IO addresses %s)",
		     buffers, (unsigned long)((highest >> 21) - (lowest >> 21) + 1), across, apart,
		     virt ? "virtual" : "physical");
	ovx_eth_conf conf = {};
	conf.rxmode.hw_strip_crc = 1;
	ovx_eth_rxconf rxc = {};
	ovx_eth_txconf txc = {};
	if (!guest::check(ovx_eth_dev_configure(port, 1, 1, &conf) == 0 &&
			  ovx_eth_rx_queue_setup(port, 0, 512, 0, &rxc, pool) == 0 &&
			  ovx_eth_tx_queue_setup(port, 0, 512, 0, &txc) == 0 && ovx_eth_dev_start(port) == 0,
			  "port configured and started"))
		return guest::finish();
	ovx_eth_link link = {};
	ovx_eth_link_get(port, &link);
	guest::check(link.link_status == 1, "link up at %u Mb/s, %s duplex", link.link_speed,
		     link.link_duplex ? "full" : "half");
	/* The receive packet buffer start wrote (20 KB on the 82574L, 40 KB on
	 * the 82540EM) outlives the reset that follows it. */
	ovx_eth_fc_conf fc = {};
	const uint32_t pba_kb = guest::find_device(0x8086, 0x10d3) != nullptr ? 20 : 40;
	guest::check(ovx_eth_dev_flow_ctrl_get(port, &fc) == 0 && fc.high_water == pba_kb * 1024 - 3072 &&
			     fc.low_water == fc.high_water - 1500 && fc.pause_time == 0x680,
		     "flow control from a %u KB buffer: high water %u, low water %u, pause time 0x%x", pba_kb,
		     fc.high_water, fc.low_water, fc.pause_time);
	ovx_eth_stats_reset(port);
	ovx_ether_addr mac;
	ovx_eth_macaddr_get(port, &mac);

	unsigned sent = 0, received = 0, mismatched = 0, out_of_order = 0, gaps = 0;
	std::vector<bool> seen(total);
	uint32_t next = 0;
	const uint64_t deadline = now_ms() + 150000;
	uint64_t last_progress = now_ms();
	/* A pause without frames ends the run early only once it is far longer
	 * than a loaded host may hold the emulated machine or the host's peer. */
	while (received < total && now_ms() < deadline && now_ms() - last_progress < 20000) {
		if (sent < total && sent - received < 256) {
			ovx_mbuf *b[32];
			unsigned n = 0;
			for (; n < 32 && sent + n < total; n++) {
				const std::vector<uint8_t> f = frame(o, mac, sent + n);
				b[n] = ovx_pktmbuf_alloc(pool);
				if (b[n] == nullptr)
					break;
				memcpy(ovx_pktmbuf_mtod(b[n], uint8_t *), f.data(), f.size());
				b[n]->data_len = uint16_t(f.size());
				b[n]->pkt_len = uint32_t(f.size());
			}
			const uint16_t done = ovx_eth_tx_burst(port, 0, b, uint16_t(n));
			for (unsigned i = done; i < n; i++)
				ovx_pktmbuf_free(b[i]);
			sent += done;
		}
		ovx_mbuf *r[32];
		const uint16_t got = ovx_eth_rx_burst(port, 0, r, 32);
		for (uint16_t i = 0; i < got; i++) {
			ovx_mbuf *m = r[i];
			uint32_t seq = 0;
			if (m->data_len >= 18)
				memcpy(&seq, ovx_pktmbuf_mtod(m, uint8_t *) + 14, 4);
			if (seq != next && gaps++ < 5)
				guest::info("frame %u came back where %u was due (%u back so far, %u sent)", seq, next,
					    received, sent);
			if (seq < next)
				out_of_order++;
			next = seq + 1;
			if (seq < total) {
				if (seen[seq])
					out_of_order++;
				seen[seq] = true;
			}
			last_progress = now_ms();
			const std::vector<uint8_t> want = frame(o, mac, seq);
			if (m->nb_segs != 1 || m->pkt_len != want.size() ||
			    memcmp(ovx_pktmbuf_mtod(m, uint8_t *), want.data(), want.size()) != 0) {
				if (mismatched++ < 3)
					guest::info("frame %u came back as %u bytes in %u segments", seq, m->pkt_len,
						    m->nb_segs);
			}
			received++;
			ovx_pktmbuf_free(m);
		}
	}
	guest::check(sent == total, "%u of %u frames sent", sent, total);
	guest::check(received == total, "%u of %u frames came back", received, total);
	guest::check(mismatched == 0 && out_of_order == 0, "each byte for byte and in order (%u differ, %u out of order)",
		     mismatched, out_of_order);
	ovx_eth_stats st = {};
	guest::check(ovx_eth_stats_get(port, &st) == 0 && st.ierrors == 0 && st.imissed == 0,
		     "statistics read, no errors (%lu) or misses (%lu)", (unsigned long)st.ierrors,
		     (unsigned long)st.imissed);
	printf("port-stats: out %lu %lu in %lu %lu\n", (unsigned long)st.opackets, (unsigned long)st.obytes,
	       (unsigned long)st.ipackets, (unsigned long)st.ibytes);
	fflush(stdout);
	ovx_eth_dev_stop(port);
	ovx_eth_dev_close(port);
	return guest::finish();
}
