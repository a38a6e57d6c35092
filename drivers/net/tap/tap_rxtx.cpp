/*
 * The tap port's queues and bursts. Every frame moves with one readv or
 * writev, behind the 4-byte tun packet-information header. Receive reads
 * straight into a chain of buffers allocated in advance and hands them
 * out, replacing each with a fresh one; transmit writes straight out of the
 * caller's buffers. Checksum offloads are done in software.
 *
 * A SIGIO trigger lets receive skip the system call while nothing has
 * arrived. SIGIO is edge-triggered: a queue only waits for the next signal
 * once a read found the queue empty; a burst that filled up, or stopped
 * for want of buffers, reads again next time.
 */
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

#include "ovx_devfile.h"
#include "ovx_ethdev_driver.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_net_ptype.h"
#include "tap_private.h"

namespace {

constexpr uint16_t TUN_PKT_CUT = 0x0001; /* the frame did not fit the buffers */
constexpr unsigned PI_LEN = 4;
constexpr unsigned TX_MAX_IOV = 1024;
/* Enough for the largest L2 + L3 header lengths and a TCP header. */
constexpr unsigned TX_HDR_SCRATCH = 127 + 511 + 20;

uint16_t be16(const uint8_t *p)
{
	return uint16_t((p[0] << 8) | p[1]);
}

void put_be16(uint8_t *p, uint16_t v)
{
	p[0] = uint8_t(v >> 8);
	p[1] = uint8_t(v);
}

/* One's-complement sum of bytes taken as big-endian 16-bit words. */
uint64_t sum_bytes(const uint8_t *p, size_t n, uint64_t sum)
{
	// The running sum comes in and goes out unfolded, so one checksum can be built from several
	// pieces. Every piece but the last must have an even length, or the words of the next piece
	// would be paired wrongly.
	while (n >= 2) {
		sum += be16(p);
		p += 2;
		n -= 2;
	}
	// An odd last byte counts as the high half of a word padded with zero: a lone 0xAB adds
	// 0xAB00.
	if (n != 0)
		sum += uint64_t(p[0]) << 8;
	return sum;
}

uint16_t fold(uint64_t sum)
{
	// One round is not always enough, as adding the carry can carry again: 0x1FFFF gives 0xFFFF +
	// 1 = 0x10000, and the second round gives 1.
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	return uint16_t(sum);
}

uint64_t pseudo_v4(const uint8_t *ip, uint8_t proto, uint32_t l4_len)
{
	// Bytes 12 to 19 of the IPv4 header are the source and destination addresses. The total stays
	// unfolded so that the caller can go on adding the L4 bytes to it.
	uint64_t s = sum_bytes(ip + 12, 8, 0);
	return s + proto + l4_len;
}

uint64_t pseudo_v6(const uint8_t *ip6, uint8_t next, uint32_t l4_len)
{
	// The two addresses fill bytes 8 to 39 of the IPv6 header. The length is a 32-bit field in
	// this pseudo-header, so it is added as two 16-bit words.
	uint64_t s = sum_bytes(ip6 + 8, 32, 0);
	return s + (l4_len >> 16) + (l4_len & 0xFFFF) + next;
}

/* ---- receive ---------------------------------------------------------- */

void rx_cksum(ovx_mbuf *m)
{
	// A frame that is too short, of another type, or whose lengths don't fit leaves this function
	// without the flag in question, which means "not checked" rather than "bad".
	const uint32_t pt = m->packet_type;
	const uint8_t *d = ovx_pktmbuf_mtod(m, const uint8_t *);
	const uint32_t seg = m->data_len;
	uint32_t l2 = 14;
	if ((pt & OVX_PTYPE_L2_MASK) == OVX_PTYPE_L2_ETHER_VLAN)
		l2 = 18;
	else if ((pt & OVX_PTYPE_L2_MASK) == OVX_PTYPE_L2_ETHER_QINQ)
		l2 = 22;
	if (seg < l2 + 20)
		return;
	const uint8_t *ip = d + l2;
	const uint32_t l3t = pt & OVX_PTYPE_L3_MASK;
	uint32_t l3_len;
	bool v4;
	if (l3t == OVX_PTYPE_L3_IPV4 || l3t == OVX_PTYPE_L3_IPV4_EXT) {
		v4 = true;
		// The low four bits of the first byte count 32-bit words: 5 means 20 bytes, 6 means 24
		// with one word of options.
		l3_len = uint32_t(ip[0] & 0x0F) * 4;
		if (seg < l2 + l3_len)
			return;
		// The sum includes the stored checksum, so an intact header folds to 0xFFFF and its
		// complement is 0.
		bool good = uint16_t(~fold(sum_bytes(ip, l3_len, 0))) == 0;
		m->ol_flags |= good ? PKT_RX_IP_CKSUM_GOOD : PKT_RX_IP_CKSUM_BAD;
	} else if (l3t == OVX_PTYPE_L3_IPV6) {
		v4 = false;
		l3_len = 40;
		if (seg < l2 + l3_len)
			return;
	} else {
		return;
	}
	const uint32_t l4t = pt & OVX_PTYPE_L4_MASK;
	// The sum below runs over contiguous memory, so an L4 checksum is only verified when the whole
	// frame sits in one buffer.
	if ((l4t != OVX_PTYPE_L4_TCP && l4t != OVX_PTYPE_L4_UDP) || m->nb_segs != 1)
		return;
	uint32_t l4_len;
	uint64_t sum;
	if (v4) {
		/* The L4 length is what follows the header, options included. */
		uint32_t total = be16(ip + 2);
		if (total < l3_len)
			return;
		// The length comes from the IP header and not from the frame, because short Ethernet
		// frames are padded. In a 60-byte frame with a total length of 28, the L4 part is 8 bytes
		// and the 18 bytes of padding stay out of the sum.
		l4_len = total - l3_len;
		if (l2 + l3_len + l4_len > seg)
			return;
		sum = pseudo_v4(ip, ip[9], l4_len);
	} else {
		l4_len = be16(ip + 4);
		if (l2 + l3_len + l4_len > seg)
			return;
		sum = pseudo_v6(ip, ip[6], l4_len);
	}
	const uint8_t *l4 = ip + l3_len;
	/* An IPv4 UDP checksum of 0 means the sender computed none. */
	if (v4 && l4t == OVX_PTYPE_L4_UDP && l4_len >= 8 && be16(l4 + 6) == 0)
		return;
	// An intact segment folds to 0xFFFF together with its pseudo-header and stored checksum, so
	// the complement is 0. That is mapped to 0xFFFF, the value the flag choice tests for.
	uint16_t r = uint16_t(~fold(sum_bytes(l4, l4_len, sum)));
	if (r == 0)
		r = 0xFFFF;
	m->ol_flags |= r == 0xFFFF ? PKT_RX_L4_CKSUM_GOOD : PKT_RX_L4_CKSUM_BAD;
}

void set_iov(iovec *v, ovx_mbuf *m, uint16_t off)
{
	// The range runs to the end of the buffer, so off decides how much room readv gets: the
	// headroom offset for a frame's first buffer, 0 for the ones after it.
	v->iov_base = static_cast<char *>(m->buf_addr) + off;
	v->iov_len = size_t(m->buf_len - off);
}

/* ---- transmit --------------------------------------------------------- */

/*
 * Writes the requested checksums into a copy of the packet's headers
 * (scratch); the buffer itself is never modified. Returns how many leading
 * bytes of the segment the copy replaces.
 */
uint32_t tx_cksum(const ovx_mbuf *m, uint8_t *scratch)
{
	const uint8_t *d = ovx_pktmbuf_mtod(m, const uint8_t *);
	const uint32_t len = m->data_len;
	const uint32_t l2 = uint32_t(ovx_mbuf_l2_len(m));
	const uint32_t l3 = uint32_t(ovx_mbuf_l3_len(m));
	const uint64_t fl = m->ol_flags;
	const uint64_t l4k = fl & PKT_TX_L4_MASK;
	// The offset is where the checksum sits in the L4 header, and l4_hdr is that header's length
	// without options. Both stay 0 when no L4 checksum is requested, which later ends the function
	// after the IP part.
	uint32_t csum_off = 0;
	uint32_t l4_hdr = 0;
	if (l4k == PKT_TX_UDP_CKSUM) {
		csum_off = 6;
		l4_hdr = 8;
	} else if (l4k == PKT_TX_TCP_CKSUM) {
		csum_off = 16;
		l4_hdr = 20;
	}
	// The copy has to cover every field that is rewritten. For Ethernet, plain IPv4 and UDP that
	// is 14 + 20 + 8 = 42 bytes; the payload is sent from the mbuf itself.
	uint32_t prefix = OVX_MIN(len, l2 + l3 + l4_hdr);
	memcpy(scratch, d, prefix);

	const bool v4 = (fl & PKT_TX_IPV4) != 0;
	if ((fl & (PKT_TX_IP_CKSUM | PKT_TX_IPV4)) && l3 >= 20 && l2 + l3 <= len) {
		uint8_t *ip = scratch + l2;
		// The checksum field is part of the header being summed, so it must be zero first; a stale
		// value would end up in the result.
		put_be16(ip + 10, 0);
		uint16_t s = fold(sum_bytes(ip, l3, 0));
		put_be16(ip + 10, s == 0xFFFF ? s : uint16_t(~s));
	}
	if (l4_hdr == 0)
		return prefix;
	const uint32_t l4off = l2 + l3;
	const uint8_t *ip = scratch + l2;
	uint32_t l4_len;
	uint64_t sum;
	if (v4) {
		if (l3 < 20 || l2 + 20 > len)
			return prefix;
		uint32_t total = be16(ip + 2);
		if (total < l3)
			return prefix;
		l4_len = total - l3;
		sum = pseudo_v4(ip, ip[9], l4_len);
	} else {
		if (l3 < 40 || l2 + 40 > len)
			return prefix;
		uint32_t payload = be16(ip + 4);
		if (payload + 40 < l3)
			return prefix;
		l4_len = payload + 40 - l3;
		/* The pseudo-header carries the upper-layer length: extension
		 * headers are not part of it. */
		sum = pseudo_v6(ip, ip[6], l4_len);
	}
	// The L4 part must reach past its checksum field and end inside this segment. This also keeps
	// the write below within the copied prefix, since the field ends at byte 8 of a UDP header and
	// byte 18 of a TCP header, both inside l4_hdr.
	if (l4_len < csum_off + 2 || l4off + l4_len > len)
		return prefix;
	put_be16(scratch + l4off + csum_off, 0);
	const uint32_t end = l4off + l4_len;
	// The headers are summed from the copy, where the checksum field is zeroed, and the rest from
	// the mbuf. When a second piece exists the first one is 8 or 20 bytes long, an even number, so
	// the 16-bit words stay aligned across the split.
	const uint32_t split = OVX_MIN(prefix, end);
	sum = sum_bytes(scratch + l4off, split - l4off, sum);
	sum = sum_bytes(d + split, end - split, sum);
	uint16_t v = uint16_t(~fold(sum));
	// A computed 0 is sent as 0xFFFF, which is equal in one's complement, because 0 in a UDP
	// header says that no checksum was computed.
	put_be16(scratch + l4off + csum_off, v == 0 ? 0xFFFF : v);
	return prefix;
}

bool wants_cksum(uint64_t fl)
{
	// The L4 request is a value within a mask, so it is compared as a whole instead of bit by bit.
	const uint64_t l4k = fl & PKT_TX_L4_MASK;
	return (fl & (PKT_TX_IP_CKSUM | PKT_TX_IPV4)) != 0 || l4k == PKT_TX_TCP_CKSUM ||
	       l4k == PKT_TX_UDP_CKSUM;
}

} // namespace

/* ---- bursts ------------------------------------------------------------ */

uint16_t pmd_rx_burst(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *rxq = static_cast<tap_rx_queue *>(queue);
	// The trigger is sampled before the first read. A signal that arrives during the burst then
	// differs from the value stored at the end, and the next burst reads again instead of missing
	// frames.
	const uint32_t trigger = __atomic_load_n(&tap_trigger, __ATOMIC_RELAXED);
	if (trigger != 0 && rxq->seen_trigger == trigger)
		return 0;

	// Entry 0 takes the packet-information header. Without scatter just one buffer follows it, so
	// a longer frame comes back marked as cut.
	const int iovcnt = rxq->rxmode->enable_scatter ? int(rxq->desc_count) + 1 : 2;
	const bool cksum = rxq->rxmode->hw_ip_checksum;
	uint16_t num = 0;
	uint64_t bytes = 0;
	bool drained = false;
	while (num < nb_pkts) {
		ovx_mbuf *head = rxq->spare_chain;
		uint16_t off = head->data_off;
		ssize_t got = readv(rxq->fd, rxq->iov, iovcnt);
		if (got < ssize_t(PI_LEN)) {
			// Only "would block" proves the queue empty. Other errors and short reads also end the
			// burst but leave seen_trigger alone, so the next call tries again.
			drained = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
			break;
		}
		uint16_t pi_flags;
		memcpy(&pi_flags, rxq->pi_hdr, sizeof(pi_flags));
		if (pi_flags & TUN_PKT_CUT) {
			rxq->stats.errors.add(1);
			// No buffer has left the spare chain yet, so the next readv simply overwrites the cut
			// frame.
			continue;
		}
		int32_t len = int32_t(got - PI_LEN);
		head->pkt_len = uint32_t(len);
		head->port = rxq->port_id;

		// Each turn moves one filled buffer from the spare chain to the frame and puts a fresh one
		// in its place. seg is the last buffer of the frame, tail the last replacement. With room
		// for 256 bytes in the first buffer and 384 in later ones, an 800-byte frame takes three
		// turns: 256, 384 and 160.
		ovx_mbuf *seg = nullptr;
		ovx_mbuf *tail = nullptr;
		bool stop = false;
		for (;;) {
			// The replacement is allocated before the filled buffer is taken. If the first
			// allocation fails, the chain is untouched and the frame is dropped by being
			// overwritten later.
			ovx_mbuf *buf = ovx_pktmbuf_alloc(rxq->pool);
			if (buf == nullptr) {
				rxq->stats.no_mbuf.add(1);
				if (seg != nullptr) {
					/* The frame is lost; the chain keeps its length. */
					seg->next = nullptr;
					ovx_pktmbuf_free(head);
				}
				stop = true;
				break;
			}
			seg = seg != nullptr ? seg->next : head;
			if (rxq->spare_chain == head)
				rxq->spare_chain = buf;
			if (tail != nullptr)
				tail->next = buf;
			tail = buf;
			// The replacement points at the rest of the old chain, so the spare chain is complete
			// after every turn, even if the next allocation fails.
			buf->next = seg->next;
			// nb_segs counts the frame's buffers so far, which is also the index of the entry to
			// refill: 1 for the head, 2 for the next. Entry i must describe the i-th buffer of the
			// spare chain.
			set_iov(&rxq->iov[head->nb_segs], buf, off);
			seg->data_len = uint16_t(OVX_MIN(int32_t(seg->buf_len - off), len));
			seg->data_off = off;
			len -= seg->data_len;
			if (len <= 0)
				break;
			head->nb_segs++;
			off = 0;
		}
		if (stop)
			break;
		// The last buffer still points into the spare chain; without this cut, freeing the frame
		// would free buffers that readv is about to fill.
		seg->next = nullptr;
		head->packet_type = ovx_net_get_ptype(head, nullptr, OVX_PTYPE_ALL_MASK);
		if (cksum)
			rx_cksum(head);
		bufs[num++] = head;
		bytes += head->pkt_len;
	}
	/* Only an empty queue waits for the next signal. */
	if (drained && trigger != 0)
		rxq->seen_trigger = trigger;
	rxq->stats.packets.add(num);
	rxq->stats.bytes.add(bytes);
	return num;
}

uint16_t pmd_tx_burst(void *queue, ovx_mbuf **bufs, uint16_t nb_pkts)
{
	auto *txq = static_cast<tap_tx_queue *>(queue);
	const uint32_t max_len = uint32_t(*txq->mtu) + 22; /* Ethernet header, VLAN tag, CRC */
	static const uint8_t pi[PI_LEN] = {0, 0, 0, 0};
	uint16_t sent = 0;
	uint64_t bytes = 0;
	for (; sent < nb_pkts; sent++) {
		ovx_mbuf *m = bufs[sent];
		// With an MTU of 1500, a frame of 1522 bytes goes out and one of 1523 ends the burst.
		// Packets from index sent onwards remain the caller's.
		if (m->pkt_len > max_len)
			break;
		iovec iov[TX_MAX_IOV];
		uint8_t scratch[TX_HDR_SCRATCH];
		iov[0].iov_base = const_cast<uint8_t *>(pi);
		iov[0].iov_len = PI_LEN;
		int n = 1;
		if (wants_cksum(m->ol_flags)) {
			// tx_cksum only sees the first segment, so a chained packet that asks for checksums
			// ends the burst.
			if (m->nb_segs > 1)
				break;
			uint32_t prefix = tx_cksum(m, scratch);
			iov[n].iov_base = scratch;
			iov[n++].iov_len = prefix;
			if (prefix < m->data_len) {
				iov[n].iov_base = ovx_pktmbuf_mtod_offset(m, char *, prefix);
				iov[n++].iov_len = m->data_len - prefix;
			}
		} else {
			// One entry is taken by the packet-information header, which leaves room for 1023
			// segments.
			if (m->nb_segs >= TX_MAX_IOV)
				break;
			for (ovx_mbuf *s = m; s != nullptr && n < int(TX_MAX_IOV); s = s->next) {
				iov[n].iov_base = ovx_pktmbuf_mtod(s, char *);
				iov[n++].iov_len = s->data_len;
			}
		}
		if (writev(txq->fd, iov, n) <= 0)
			break;
		bytes += m->pkt_len;
		// The mbuf is freed only after a successful write, and its length has to be read before
		// that.
		ovx_pktmbuf_free(m);
	}
	txq->stats.packets.add(sent);
	txq->stats.errors.add(uint64_t(nb_pkts - sent));
	txq->stats.bytes.add(bytes);
	return sent;
}

/* ---- queue set-up ------------------------------------------------------ */

int tap_setup_queue(ovx_eth_dev *dev, tap_port_private *pmd, uint16_t qid, int is_rx)
{
	int *fd = is_rx ? &pmd->rx[qid].fd : &pmd->tx[qid].fd;
	// Both directions of a queue pair share one kernel queue: the second one set up duplicates the
	// first one's descriptor. Each can then be closed without closing the other.
	const int other = is_rx ? pmd->tx[qid].fd : pmd->rx[qid].fd;
	const char *dir = is_rx ? "rx" : "tx";
	if (*fd != -1) {
		TAP_LOG(DEBUG, "%s: fd %d for %s queue qid %d exists\n",
			pmd->tap_name, *fd, dir, int(qid));
	} else if (other != -1) {
		*fd = dup(other);
		if (*fd < 0) {
			*fd = -1;
			TAP_LOG(ERR, "%s: dup() failed.\n", pmd->tap_name);
			return -1;
		}
		TAP_LOG(DEBUG, "%s: dup fd %d for %s queue qid %d (%d)\n",
			pmd->tap_name, other, dir, int(qid), *fd);
	} else {
		*fd = tun_alloc(pmd);
		if (*fd < 0) {
			int err = errno; /* the probe tells a taken name apart */
			*fd = -1;
			TAP_LOG(ERR, "%s: tun_alloc() failed.\n",
				pmd->tap_name);
			errno = err;
			return -1;
		}
		TAP_LOG(DEBUG, "%s: add %s queue for qid %d fd %d\n",
			pmd->tap_name, dir, int(qid), *fd);
	}
	// These are pointers into the device data, so the bursts see a changed MTU or receive mode
	// without another queue set-up. Setting up either direction fills in both.
	pmd->tx[qid].mtu = &dev->data->mtu;
	pmd->rx[qid].rxmode = &dev->data->conf.rxmode;
	return *fd;
}

void ovx::net_tap::rxq_free_buffers(tap_rx_queue *rxq)
{
	ovx_mbuf *m = rxq->spare_chain;
	// The spare buffers are separate mbufs that are merely linked, not one packet, so each is
	// unlinked and freed by itself.
	while (m != nullptr) {
		ovx_mbuf *next = m->next;
		m->next = nullptr;
		ovx_pktmbuf_free_seg(m);
		m = next;
	}
	rxq->spare_chain = nullptr;
	rxq->desc_count = 0;
	ovx_free(rxq->iov);
	rxq->iov = nullptr;
}

int tap_rx_queue_setup(ovx_eth_dev *dev, uint16_t rx_queue_id, uint16_t nb_rx_desc,
		       unsigned int socket_id, const ovx_eth_rxconf *, ovx_mempool *mp)
{
	tap_port_private *pmd = static_cast<tap_port_private *>(dev->data->dev_private);
	long iov_max = sysconf(_SC_IOV_MAX);
	if (iov_max <= 1)
		iov_max = 1024;
	/* A queue needs one buffer at least to read into. */
	uint16_t nb = uint16_t(OVX_MAX(1L, OVX_MIN(long(nb_rx_desc), iov_max - 1)));
	if (rx_queue_id >= dev->data->nb_rx_queues || mp == nullptr ||
	    rx_queue_id >= TAP_MAX_QUEUES) {
		TAP_LOG(WARNING,
			"nb_rx_queues %d too small or mempool NULL\n",
			int(dev->data->nb_rx_queues));
		return -1;
	}
	tap_rx_queue *rxq = &pmd->rx[rx_queue_id];
	// A queue may be set up again, so the buffers and iovec array of an earlier set-up are
	// released before new ones replace them.
	ovx::net_tap::rxq_free_buffers(rxq);
	rxq->pool = mp;
	rxq->seen_trigger = 1;
	rxq->port_id = dev->data->port_id;
	rxq->desc_count = nb;
	rxq->iov = static_cast<iovec *>(
		ovx_zmalloc_socket("tap_rx_iov", sizeof(iovec) * (nb + 1U), 0, int(socket_id)));
	if (rxq->iov == nullptr) {
		TAP_LOG(WARNING, "%s: Couldn't allocate %d RX descriptors\n",
			dev->data->name, int(nb));
		rxq->desc_count = 0;
		return -ENOMEM;
	}
	dev->data->rx_queues[rx_queue_id] = rxq;
	if (tap_setup_queue(dev, pmd, rx_queue_id, 1) < 0) {
		ovx::net_tap::rxq_free_buffers(rxq);
		return -1;
	}
	rxq->iov[0].iov_base = rxq->pi_hdr;
	rxq->iov[0].iov_len = PI_LEN;
	ovx_mbuf **link = &rxq->spare_chain;
	for (unsigned i = 1; i <= nb; i++) {
		ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
		if (m == nullptr) {
			TAP_LOG(WARNING,
				"%s: couldn't allocate memory for queue %d\n", dev->data->name,
				int(rx_queue_id));
			ovx::net_tap::rxq_free_buffers(rxq);
			return -ENOMEM;
		}
		*link = m;
		link = &m->next;
		// Only the first buffer keeps its headroom; the others are filled from their start, as
		// pmd_rx_burst expects when it sets data_off.
		set_iov(&rxq->iov[i], m, i == 1 ? m->data_off : 0);
	}
	TAP_LOG(DEBUG, "  RX TAP device name %s, qid %d on fd %d\n",
		pmd->tap_name, int(rx_queue_id), rxq->fd);
	return 0;
}

int tap_tx_queue_setup(ovx_eth_dev *dev, uint16_t tx_queue_id, uint16_t, unsigned int,
		       const ovx_eth_txconf *)
{
	tap_port_private *pmd = static_cast<tap_port_private *>(dev->data->dev_private);
	if (tx_queue_id >= dev->data->nb_tx_queues || tx_queue_id >= TAP_MAX_QUEUES)
		return -1;
	dev->data->tx_queues[tx_queue_id] = &pmd->tx[tx_queue_id];
	if (tap_setup_queue(dev, pmd, tx_queue_id, 0) < 0)
		return -1;
	TAP_LOG(DEBUG, "  TX TAP device name %s, qid %d on fd %d\n",
		pmd->tap_name, int(tx_queue_id), pmd->tx[tx_queue_id].fd);
	return 0;
}

void tap_rx_queue_release(void *queue)
{
	auto *rxq = static_cast<tap_rx_queue *>(queue);
	if (rxq == nullptr)
		return;
	if (rxq->fd >= 0) {
		ovx_devfile_close(rxq->fd);
		rxq->fd = -1;
	}
	ovx::net_tap::rxq_free_buffers(rxq);
}

void tap_tx_queue_release(void *queue)
{
	auto *txq = static_cast<tap_tx_queue *>(queue);
	if (txq == nullptr || txq->fd < 0)
		return;
	ovx_devfile_close(txq->fd);
	txq->fd = -1;
}
