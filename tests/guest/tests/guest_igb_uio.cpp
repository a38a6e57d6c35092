/*
 * The igb port on QEMU's 82576 model bound to uio_pci_generic: the PCI
 * scan and probe by the port driver itself, configure, queue set-up and
 * start, the link coming up, then 10,000 frames of varied lengths sent to
 * the host's back end, which sends each one back: every frame must return
 * byte for byte, in order. The port's counters must match the frames
 * moved, and the harness compares the transmit counters with what the
 * host counted (the "tx-count" line).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "guest_kit.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"

namespace {

constexpr unsigned FRAMES = 10000;
constexpr uint16_t RING = 512;
constexpr unsigned BURST = 32;
constexpr unsigned MAX_IN_FLIGHT = 256;
constexpr int WAIT_S = 60;

double now()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

/* Frame i: broadcast, the port's address, the experimental ethertype, the
 * harness's token and the index, then a pattern; 60 to 1514 bytes. */
std::vector<uint8_t> frame(const guest::Options &o, const ovx_ether_addr &src, unsigned i)
{
	const unsigned len = 60 + (i * 97) % (1514 - 60 + 1);
	std::vector<uint8_t> f(len);
	memset(f.data(), 0xFF, 6);
	memcpy(f.data() + 6, src.addr_bytes, 6);
	f[12] = 0x88;
	f[13] = 0xB5;
	snprintf(reinterpret_cast<char *>(f.data() + 14), 32, "%.16s %08u", o.token.c_str(), i);
	for (unsigned k = 14 + 26; k < len; k++)
		f[k] = uint8_t(k * 7 + i);
	return f;
}

struct Run {
	unsigned sent = 0, received = 0, mismatched = 0, out_of_order = 0;
	uint64_t bytes_sent = 0, bytes_received = 0;
};

/* Index of a returned frame from its text, or -1 when it is not ours. */
long index_of(const guest::Options &o, const uint8_t *p, unsigned len)
{
	if (len < 40 || memcmp(p + 14, o.token.c_str(), std::min<size_t>(16, o.token.size())) != 0)
		return -1;
	return strtol(reinterpret_cast<const char *>(p + 14 + 17), nullptr, 10);
}

bool echo(const guest::Options &o, uint16_t port, ovx_mempool *mp, const ovx_ether_addr &mac, Run &r)
{
	const double deadline = now() + WAIT_S;
	while (r.received < FRAMES && now() < deadline) {
		ovx_mbuf *tx[BURST];
		unsigned n = 0;
		while (n < BURST && r.sent + n < FRAMES && r.sent + n - r.received < MAX_IN_FLIGHT) {
			const std::vector<uint8_t> f = frame(o, mac, r.sent + n);
			ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
			if (m == nullptr)
				break;
			memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
			tx[n++] = m;
		}
		unsigned done = 0;
		while (done < n) {
			const uint16_t k = ovx_eth_tx_burst(port, 0, tx + done, uint16_t(n - done));
			for (unsigned j = 0; j < k; j++)
				r.bytes_sent += tx[done + j]->pkt_len;
			done += k;
			if (k == 0 && now() > deadline)
				break;
		}
		r.sent += done;
		for (unsigned j = done; j < n; j++)
			ovx_pktmbuf_free(tx[j]);
		ovx_mbuf *rx[BURST];
		const uint16_t got = ovx_eth_rx_burst(port, 0, rx, BURST);
		for (unsigned j = 0; j < got; j++) {
			ovx_mbuf *m = rx[j];
			std::vector<uint8_t> buf(m->pkt_len);
			const auto *p = static_cast<const uint8_t *>(ovx_pktmbuf_read(m, 0, m->pkt_len, buf.data()));
			const std::vector<uint8_t> bytes(p, p + m->pkt_len);
			const long idx = index_of(o, bytes.data(), unsigned(bytes.size()));
			if (idx >= 0) {
				if (unsigned(idx) != r.received)
					r.out_of_order++;
				if (bytes != frame(o, mac, unsigned(idx)))
					r.mismatched++;
				r.received++;
				r.bytes_received += m->pkt_len;
			}
			ovx_pktmbuf_free(m);
		}
	}
	return r.received == FRAMES;
}

} // namespace

int main(int argc, char **argv)
{
	guest::Options o = guest::start(argc, argv);
	if (!guest::check(guest::eal_init(o) >= 0, "the runtime started with the PCI bus"))
		return guest::finish();
	uint16_t port = 0;
	const bool found = ovx_eth_dev_count() == 1 && ovx_eth_find_next(0) < OVX_MAX_ETHPORTS;
	if (found)
		port = ovx_eth_find_next(0);
	guest::check(found, "the port driver probed the one igb device");
	if (!found)
		return guest::finish();
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port, &info);
	guest::check(info.max_rx_queues == 16 && info.reta_size == 128, "82576 device information: %u queues, "
		     "table of %u", info.max_rx_queues, info.reta_size);

	ovx_mempool *mp = ovx_pktmbuf_pool_create("igb_guest", 4095, 64, 0, OVX_MBUF_DEFAULT_BUF_SIZE, 0);
	guest::check(mp != nullptr, "packet pool");
	ovx_eth_conf conf{};
	conf.rxmode.hw_strip_crc = 1;
	conf.intr_conf.lsc = 1;
	int ret = ovx_eth_dev_configure(port, 1, 1, &conf);
	guest::check(ret == 0, "configure: %d", ret);
	ovx_eth_rxconf rxc = info.default_rxconf;
	ret = ovx_eth_rx_queue_setup(port, 0, RING, 0, &rxc, mp);
	guest::check(ret == 0, "receive queue of %u descriptors: %d", RING, ret);
	ovx_eth_txconf txc = info.default_txconf;
	ret = ovx_eth_tx_queue_setup(port, 0, RING, 0, &txc);
	guest::check(ret == 0, "transmit queue of %u descriptors: %d", RING, ret);
	ret = ovx_eth_dev_start(port);
	if (!guest::check(ret == 0, "start: %d", ret))
		return guest::finish();
	/* Link-state interrupts are on: the link word changes when the
	 * handler has seen the model finish auto-negotiation. */
	ovx_eth_link link{};
	for (const double until = now() + 10; now() < until; ) {
		ovx_eth_link_get_nowait(port, &link);
		if (link.link_status)
			break;
		struct timespec ms = {0, 1000000};
		nanosleep(&ms, nullptr);
	}
	guest::check(link.link_status == 1 && link.link_speed == 1000 && link.link_duplex == 1,
		     "link up at %u Mb/s, %s duplex", link.link_speed, link.link_duplex ? "full" : "half");
	ovx_ether_addr mac{};
	ovx_eth_macaddr_get(port, &mac);
	ovx_eth_stats_reset(port);

	Run r;
	const double t0 = now();
	const bool all = echo(o, port, mp, mac, r);
	const double dt = now() - t0;
	guest::check(all, "%u frames sent, %u came back in %.2f s", r.sent, r.received, dt);
	guest::check(r.mismatched == 0, "every frame came back byte for byte (%u differ)", r.mismatched);
	guest::check(r.out_of_order == 0, "in the order sent (%u out of order)", r.out_of_order);

	ovx_eth_stats st{};
	ovx_eth_stats_get(port, &st);
	guest::check(st.opackets == r.sent && st.obytes == r.bytes_sent, "port sent %lu frames, %lu bytes",
		     static_cast<unsigned long>(st.opackets), static_cast<unsigned long>(st.obytes));
	guest::check(st.ipackets == r.received && st.ibytes == r.bytes_received,
		     "port received %lu frames, %lu bytes", static_cast<unsigned long>(st.ipackets),
		     static_cast<unsigned long>(st.ibytes));
	guest::check(st.ierrors == 0 && st.oerrors == 0 && st.imissed == 0, "no errors, none missed");
	printf("tx-count: %lu frames %lu bytes\n", static_cast<unsigned long>(st.opackets),
	       static_cast<unsigned long>(st.obytes));

	ovx_eth_dev_stop(port);
	ovx_eth_link_get_nowait(port, &link);
	guest::check(link.link_status == 0, "link down after stop");
	ovx_eth_dev_close(port);
	return guest::finish();
}
