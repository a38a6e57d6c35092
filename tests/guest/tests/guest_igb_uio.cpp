/*
 * The igb port on QEMU's 82576 model bound to uio_pci_generic: the PCI
 * scan and probe by the port driver itself, configure, queue set-up and
 * start, the link coming up, then 10,000 frames of varied lengths sent to
 * the host's back end, which sends each one back: every frame must return
 * byte for byte, in order. Then the offloads, judged by QEMU's model and
 * the frames that come back: IPv4 and UDP checksums inserted and reported
 * good, a TCP segment cut by the device into segments with valid
 * checksums, a VLAN tag inserted and stripped again; and after a restart
 * without CRC stripping, lengths without the CRC. The port's counters must
 * match the frames moved, and the harness compares them with what the
 * host counted both ways (the "port-stats" line).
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
	unsigned extra_sent = 0; /* packets handed to the port after the echo */
	std::vector<uint64_t> iova = std::vector<uint64_t>(FRAMES); /* where frame i was sent from */
	std::vector<bool> back = std::vector<bool>(FRAMES);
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
			r.iova[r.sent + n] = m->buf_iova + m->data_off;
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
				if (unsigned(idx) < FRAMES)
					r.back[size_t(idx)] = true;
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

/* Link-state interrupts are on: the link word changes once the handler has
 * seen the device finish auto-negotiation. The link, up or after 10 s. */
ovx_eth_link wait_link(uint16_t port)
{
	ovx_eth_link link{};
	for (const double until = now() + 10; now() < until;) {
		ovx_eth_link_get_nowait(port, &link);
		if (link.link_status)
			break;
		struct timespec ms = {0, 1000000};
		nanosleep(&ms, nullptr);
	}
	return link;
}

/* ---- offloads ------------------------------------------------------------ */

uint32_t sum16(const uint8_t *p, size_t n, uint32_t s = 0)
{
	for (size_t i = 0; i + 1 < n; i += 2)
		s += uint32_t(p[i]) << 8 | p[i + 1];
	if (n & 1)
		s += uint32_t(p[n - 1]) << 8;
	return s;
}

uint16_t fold(uint32_t s)
{
	while (s >> 16)
		s = (s & 0xFFFF) + (s >> 16);
	return uint16_t(s);
}

/* True when the IPv4 header at ip and its UDP or TCP checksum are valid. */
bool checksums_valid(const uint8_t *ip, size_t l3_total)
{
	const unsigned ihl = (ip[0] & 0xF) * 4u;
	if (fold(sum16(ip, ihl)) != 0xFFFF)
		return false;
	const unsigned len = (unsigned(ip[2]) << 8 | ip[3]);
	if (len > l3_total || len < ihl)
		return false;
	uint32_t s = sum16(ip + 12, 8) + ip[9] + (len - ihl);
	return fold(sum16(ip + ihl, len - ihl, s)) == 0xFFFF;
}

constexpr unsigned L2 = 14, L3 = 20;

/* An IPv4 frame with a UDP (proto 17) or TCP (6) header and `payload`
 * bytes; checksums left zero, the L4 checksum seeded by the prepare call. */
ovx_mbuf *l4_frame(ovx_mempool *mp, const ovx_ether_addr &src, uint8_t proto, unsigned payload, unsigned seq)
{
	const unsigned l4 = proto == 17 ? 8 : 20;
	const unsigned len = L2 + L3 + l4 + payload;
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	if (m == nullptr)
		return nullptr;
	uint8_t *f = reinterpret_cast<uint8_t *>(ovx_pktmbuf_append(m, uint16_t(len)));
	if (f == nullptr) {
		ovx_pktmbuf_free(m);
		return nullptr;
	}
	memset(f, 0, len);
	memset(f, 0xFF, 6);
	memcpy(f + 6, src.addr_bytes, 6);
	f[12] = 0x08;
	uint8_t *ip = f + L2;
	ip[0] = 0x45;
	ip[2] = uint8_t((len - L2) >> 8);
	ip[3] = uint8_t(len - L2);
	ip[8] = 64;
	ip[9] = proto;
	const uint8_t addrs[8] = {10, 1, 0, 1, 10, 2, 0, uint8_t(seq)};
	memcpy(ip + 12, addrs, 8);
	uint8_t *l4h = ip + L3;
	l4h[0] = 0x30;
	l4h[1] = uint8_t(seq);
	l4h[2] = 0x13;
	l4h[3] = 0x89;
	if (proto == 17) {
		l4h[4] = uint8_t((8 + payload) >> 8);
		l4h[5] = uint8_t(8 + payload);
	} else {
		l4h[12] = 0x50;
		l4h[13] = 0x18;
		l4h[14] = 0xFF;
	}
	for (unsigned k = 0; k < payload; k++)
		l4h[l4 + k] = uint8_t(k * 13 + seq);
	m->tx_offload = ovx_mbuf_tx_offload(L2, L3, l4, 0, 0, 0);
	m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | (proto == 17 ? PKT_TX_UDP_CKSUM : PKT_TX_TCP_CKSUM);
	return m;
}

/* Sends the packets (after the prepare step) and collects up to `expect`
 * frames coming back within a few seconds. */
std::vector<ovx_mbuf *> round_trip(uint16_t port, std::vector<ovx_mbuf *> pkts, unsigned expect, Run &r)
{
	uint16_t n = uint16_t(pkts.size());
	ovx_eth_dev *dev = &ovx_eth_devices[port];
	const uint16_t ok = dev->tx_prepare(dev->data->tx_queues[0], pkts.data(), n);
	guest::check(ok == n, "prepare accepted %u of %u packets", ok, n);
	uint16_t done = 0;
	for (const double until = now() + 5; done < ok && now() < until;)
		done = uint16_t(done + ovx_eth_tx_burst(port, 0, pkts.data() + done, uint16_t(ok - done)));
	for (uint16_t j = done; j < n; j++)
		ovx_pktmbuf_free(pkts[j]);
	std::vector<ovx_mbuf *> got;
	for (const double until = now() + 5; got.size() < expect && now() < until;) {
		ovx_mbuf *rx[BURST];
		const uint16_t k = ovx_eth_rx_burst(port, 0, rx, BURST);
		got.insert(got.end(), rx, rx + k);
	}
	r.extra_sent += done;
	return got;
}

std::vector<uint8_t> bytes_of(const ovx_mbuf *m)
{
	std::vector<uint8_t> buf(m->pkt_len);
	const auto *p = static_cast<const uint8_t *>(ovx_pktmbuf_read(m, 0, m->pkt_len, buf.data()));
	return std::vector<uint8_t>(p, p + m->pkt_len);
}

void free_all(std::vector<ovx_mbuf *> &v)
{
	for (ovx_mbuf *m : v)
		ovx_pktmbuf_free(m);
	v.clear();
}

void checksum_offload(uint16_t port, ovx_mempool *mp, const ovx_ether_addr &mac, Run &r)
{
	std::vector<ovx_mbuf *> pkts = {l4_frame(mp, mac, 17, 333, 1), l4_frame(mp, mac, 6, 700, 2),
					l4_frame(mp, mac, 17, 18, 3)};
	std::vector<ovx_mbuf *> back = round_trip(port, pkts, 3, r);
	guest::check(back.size() == 3, "3 checksum-offload frames came back (%zu)", back.size());
	unsigned valid = 0, flagged = 0, typed = 0;
	for (ovx_mbuf *m : back) {
		const std::vector<uint8_t> b = bytes_of(m);
		valid += b.size() > L2 + L3 && checksums_valid(b.data() + L2, b.size() - L2);
		flagged += (m->ol_flags & (PKT_RX_IP_CKSUM_MASK | PKT_RX_L4_CKSUM_MASK)) ==
			   (PKT_RX_IP_CKSUM_GOOD | PKT_RX_L4_CKSUM_GOOD);
		const uint32_t l4 = b.size() > L2 + 9 && b[L2 + 9] == 17 ? OVX_PTYPE_L4_UDP : OVX_PTYPE_L4_TCP;
		typed += m->packet_type == (OVX_PTYPE_L2_ETHER | OVX_PTYPE_L3_IPV4 | l4);
	}
	guest::check(valid == back.size(), "the device inserted valid IPv4 and L4 checksums (%u of %zu)", valid,
		     back.size());
	guest::check(flagged == back.size(), "received with IP and L4 checksums reported good (%u)", flagged);
	guest::check(typed == back.size(), "received with packet types IPv4/UDP and IPv4/TCP (%u)", typed);
	free_all(back);
}

/* Frames and bytes the segments came back as (the wire's count). */
struct Wire {
	uint64_t frames = 0, bytes = 0;
};

Wire segmentation_offload(uint16_t port, ovx_mempool *mp, const ovx_ether_addr &mac, Run &r)
{
	Wire w;
	constexpr unsigned MSS = 500, PAYLOAD = 1900; /* four segments, one buffer */
	ovx_mbuf *m = l4_frame(mp, mac, 6, PAYLOAD, 9);
	m->ol_flags = PKT_TX_IPV4 | PKT_TX_IP_CKSUM | PKT_TX_TCP_SEG;
	m->tx_offload = ovx_mbuf_tx_offload(L2, L3, 20, MSS, 0, 0);
	std::vector<ovx_mbuf *> back = round_trip(port, {m}, 4, r);
	guest::check(back.size() == 4, "a %u-byte TCP payload came back as 4 segments (%zu)", PAYLOAD, back.size());
	unsigned good = 0, total = 0;
	uint32_t next_seq = 0;
	for (ovx_mbuf *s : back) {
		const std::vector<uint8_t> b = bytes_of(s);
		if (b.size() < L2 + L3 + 20)
			continue;
		const uint8_t *tcp = b.data() + L2 + L3;
		const uint32_t seq = uint32_t(tcp[4]) << 24 | uint32_t(tcp[5]) << 16 | uint32_t(tcp[6]) << 8 | tcp[7];
		const unsigned payload = unsigned(b.size()) - L2 - L3 - 20;
		w.frames++;
		w.bytes += b.size();
		good += checksums_valid(b.data() + L2, b.size() - L2) && seq == next_seq && payload <= MSS;
		next_seq = seq + payload;
		total += payload;
	}
	guest::check(good == back.size() && total == PAYLOAD,
		     "segments at most %u bytes, in sequence, with valid checksums (%u good, %u bytes)", MSS, good,
		     total);
	free_all(back);
	return w;
}

/* Returns how many frames came back with their tag stripped. */
unsigned vlan_offload(uint16_t port, ovx_mempool *mp, const ovx_ether_addr &mac, Run &r)
{
	ovx_mbuf *m = l4_frame(mp, mac, 17, 100, 4);
	m->ol_flags = PKT_TX_VLAN_PKT;
	m->vlan_tci = 0x2064;
	const std::vector<uint8_t> sent = bytes_of(m);
	std::vector<ovx_mbuf *> back = round_trip(port, {m}, 1, r);
	bool ok = back.size() == 1;
	if (ok) {
		const std::vector<uint8_t> b = bytes_of(back[0]);
		ok = (back[0]->ol_flags & PKT_RX_VLAN_STRIPPED) && back[0]->vlan_tci == 0x2064 && b == sent;
	}
	guest::check(ok, "a VLAN tag inserted on transmit came back stripped as 0x2064, the frame unchanged");
	unsigned stripped = 0;
	for (ovx_mbuf *b : back)
		stripped += (b->ol_flags & PKT_RX_VLAN_STRIPPED) != 0;
	free_all(back);
	return stripped;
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
	conf.rxmode.hw_ip_checksum = 1;
	conf.rxmode.hw_vlan_strip = 1;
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
	ovx_eth_link link = wait_link(port);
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
	for (unsigned i = 0, shown = 0; i < r.sent && shown < 8; i++)
		if (!r.back[i]) {
			guest::info("frame %u (%zu bytes from IO address 0x%lx) did not come back", i, frame(o, mac, i).size(),
				    static_cast<unsigned long>(r.iova[i]));
			shown++;
		}

	ovx_eth_stats st{};
	ovx_eth_stats_get(port, &st);
	guest::check(st.opackets == r.sent && st.obytes == r.bytes_sent, "port sent %lu frames, %lu bytes",
		     static_cast<unsigned long>(st.opackets), static_cast<unsigned long>(st.obytes));
	guest::check(st.ipackets == r.received && st.ibytes == r.bytes_received,
		     "port received %lu frames, %lu bytes", static_cast<unsigned long>(st.ipackets),
		     static_cast<unsigned long>(st.ibytes));
	guest::check(st.ierrors == 0 && st.oerrors == 0 && st.imissed == 0, "no errors, none missed");

	checksum_offload(port, mp, mac, r);
	ovx_eth_stats before{}, after{};
	ovx_eth_stats_get(port, &before);
	const Wire wire = segmentation_offload(port, mp, mac, r);
	ovx_eth_stats_get(port, &after);
	/* QEMU's model counts a segmented packet once, at its full length,
	 * where the wire carries one frame per segment: the count the host is
	 * compared with gets the difference back. */
	const uint64_t tso_frames = after.opackets - before.opackets, tso_bytes = after.obytes - before.obytes;
	guest::info("the device counted the segmented packet as %lu sent, %lu bytes; the wire carried %lu frames, "
		    "%lu bytes", static_cast<unsigned long>(tso_frames), static_cast<unsigned long>(tso_bytes),
		    static_cast<unsigned long>(wire.frames), static_cast<unsigned long>(wire.bytes));
	const unsigned stripped = vlan_offload(port, mp, mac, r);

	/* Without CRC stripping the device leaves the 4 bytes in the buffer
	 * and the port takes them off the length. */
	ovx_eth_stats_get(port, &st);
	ovx_eth_dev_stop(port);
	conf.rxmode.hw_strip_crc = 0;
	ret = ovx_eth_dev_configure(port, 1, 1, &conf);
	ret = ret != 0 ? ret : ovx_eth_rx_queue_setup(port, 0, RING, 0, &rxc, mp);
	ret = ret != 0 ? ret : ovx_eth_tx_queue_setup(port, 0, RING, 0, &txc);
	ret = ret != 0 ? ret : ovx_eth_dev_start(port);
	guest::check(ret == 0, "restarted without CRC stripping: %d", ret);
	link = wait_link(port);
	Run plain;
	std::vector<ovx_mbuf *> pkts;
	for (unsigned i = 0; i < 64; i++) {
		const std::vector<uint8_t> f = frame(o, mac, i);
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		memcpy(ovx_pktmbuf_append(m, uint16_t(f.size())), f.data(), f.size());
		pkts.push_back(m);
	}
	std::vector<ovx_mbuf *> back = round_trip(port, pkts, 64, r);
	unsigned same = 0;
	for (ovx_mbuf *m : back) {
		const std::vector<uint8_t> b = bytes_of(m);
		const long idx = index_of(o, b.data(), unsigned(b.size()));
		same += idx >= 0 && b == frame(o, mac, unsigned(idx));
	}
	guest::check(back.size() == 64 && same == 64, "64 frames came back with their lengths less the CRC (%u of %zu)",
		     same, back.size());
	free_all(back);

	ovx_eth_stats_get(port, &st);
	/* QEMU's model counts a received frame at its length after the tag is
	 * stripped; the wire (and the host) carried the tag. */
	printf("port-stats: out %lu %lu in %lu %lu\n", static_cast<unsigned long>(st.opackets - tso_frames + wire.frames),
	       static_cast<unsigned long>(st.obytes - tso_bytes + wire.bytes), static_cast<unsigned long>(st.ipackets),
	       static_cast<unsigned long>(st.ibytes + 4 * stripped));
	fflush(stdout);

	ovx_eth_dev_stop(port);
	ovx_eth_link_get_nowait(port, &link);
	guest::check(link.link_status == 0, "link down after stop");
	ovx_eth_dev_close(port);
	return guest::finish();
}
