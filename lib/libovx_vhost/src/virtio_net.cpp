/* The data paths: packets into a guest's receive rings (enqueue) and out
 * of its transmit rings (dequeue). Ring contents are the guest's to write
 * at any time: every descriptor is read once into a local copy, every index
 * is bounded by the table it indexes, every chain by its table's size, and
 * every guest address is translated before it is touched. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "ovx_cycles.h"
#include "ovx_log.h"
#include "ovx_mbuf.h"
#include "ovx_vhost_dev.h"

namespace ovx::vhost {

namespace {

constexpr uint32_t MAX_PKT_BURST = 32;
constexpr uint32_t MAX_BATCH_LEN = 256;
constexpr unsigned BUF_VECTOR_MAX = 256;
constexpr uint32_t RARP_PKT_SIZE = 64;
constexpr uint32_t MAX_INDIRECT_LEN = 16 * VHOST_MAX_RING_SIZE;

#define VD_LOG(level, ...) ovx_log(OVX_LOG_##level, OVX_LOGTYPE_USER1, "VHOST_DATA: " __VA_ARGS__)

/* Host offload features that make the guest's transmit header meaningful:
 * CSUM, HOST_TSO4, HOST_TSO6, HOST_ECN, HOST_UFO. */
constexpr uint64_t HOST_OFFLOAD_FEATURES = (1ULL << 0) | (1ULL << 11) | (1ULL << 12) | (1ULL << 13) | (1ULL << 14);

struct buf_vec_entry {
	uint64_t buf_addr;
	uint32_t buf_len;
	uint16_t desc_idx;
};

/* An indirect table, mapped in place or copied to the heap. */
struct indirect_table {
	vring_desc *table = nullptr;
	void *heap = nullptr;
	~indirect_table() { free(heap); }
};

inline vring_desc read_desc(const vring_desc *d)
{
	vring_desc c;
	c.addr = __atomic_load_n(&d->addr, __ATOMIC_RELAXED);
	c.len = __atomic_load_n(&d->len, __ATOMIC_RELAXED);
	c.flags = __atomic_load_n(&d->flags, __ATOMIC_RELAXED);
	c.next = __atomic_load_n(&d->next, __ATOMIC_RELAXED);
	return c;
}

/* Guest buffer address to host address: contiguous length in *len. */
inline uint64_t desc_to_vva(vhost_dev *dev, vhost_vq *vq, uint64_t addr, uint64_t *len, uint8_t perm)
{
	if (has_feature(dev, VIRTIO_F_IOMMU_PLATFORM))
		return __vhost_iova_to_vva(dev, vq, addr, len, perm);
	return gpa_to_vva(dev, addr, len);
}

vring_desc *map_indirect(vhost_dev *dev, vhost_vq *vq, const vring_desc &d, indirect_table *ind)
{
	uint64_t len = d.len;
	uint64_t vva = desc_to_vva(dev, vq, d.addr, &len, VHOST_ACCESS_RO);
	if (vva == 0)
		return nullptr;
	if (len == d.len)
		return ind->table = reinterpret_cast<vring_desc *>(vva);
	/* Spread over regions: gathered into one heap copy. */
	ind->heap = malloc(d.len);
	if (ind->heap == nullptr)
		return nullptr;
	uint64_t done = 0;
	while (done < d.len) {
		len = d.len - done;
		vva = desc_to_vva(dev, vq, d.addr + done, &len, VHOST_ACCESS_RO);
		if (vva == 0 || len == 0)
			return nullptr;
		memcpy(static_cast<char *>(ind->heap) + done, reinterpret_cast<void *>(vva), len);
		done += len;
	}
	return ind->table = static_cast<vring_desc *>(ind->heap);
}

/*
 * Gathers the chain at `head` into vec[*nvec...]. The chain may not leave
 * its table, visit more descriptors than the table holds, nest indirect
 * tables, or pass the vector's room. *chain_len gets the chain's 32-bit
 * length. 0 or -1.
 */
int fill_vec_buf(vhost_dev *dev, vhost_vq *vq, uint32_t head, buf_vec_entry *vec, unsigned *nvec,
		 unsigned room, uint32_t *chain_len)
{
	if (head >= vq->size)
		return -1;
	const vring_desc *table = vq->desc;
	uint32_t nr = vq->size;
	vring_desc d = read_desc(&vq->desc[head]);
	indirect_table ind;
	if (d.flags & VRING_DESC_F_INDIRECT) {
		if (d.len == 0 || d.len % sizeof(vring_desc) != 0 || d.len > MAX_INDIRECT_LEN)
			return -1;
		table = map_indirect(dev, vq, d, &ind);
		if (table == nullptr)
			return -1;
		nr = d.len / sizeof(vring_desc);
		d = read_desc(&table[0]);
	}
	uint64_t total = 0;
	unsigned n = *nvec;
	for (uint32_t visited = 0;; visited++) {
		if (visited >= nr || n >= room || (d.flags & VRING_DESC_F_INDIRECT))
			return -1;
		vec[n++] = {d.addr, d.len, uint16_t(head)};
		total += d.len;
		if (!(d.flags & VRING_DESC_F_NEXT))
			break;
		if (d.next >= nr)
			return -1;
		d = read_desc(&table[d.next]);
	}
	*nvec = n;
	*chain_len = total > UINT32_MAX ? UINT32_MAX : uint32_t(total);
	return 0;
}

/* Gathers the chain the guest made available at ring position pos. */
bool chain_at(vhost_dev *dev, vhost_vq *vq, uint16_t pos, buf_vec_entry *vec, unsigned *nvec, uint32_t *head,
	      uint32_t *chain_len)
{
	*head = __atomic_load_n(&vq->avail->ring[pos & (vq->size - 1)], __ATOMIC_RELAXED);
	*nvec = 0;
	return fill_vec_buf(dev, vq, *head, vec, nvec, BUF_VECTOR_MAX, chain_len) == 0;
}

/* Walks a vector of guest buffers, handing out host pieces. */
struct guest_cursor {
	vhost_dev *dev;
	vhost_vq *vq;
	const buf_vec_entry *vec;
	unsigned nvec;
	unsigned i = 0;
	uint64_t off = 0;
	uint8_t perm;

	/* Next piece of at most `want` bytes: host address and length, or 0
	 * when the buffers are used up or do not translate. */
	uint64_t next(uint64_t want, uint64_t *len, uint64_t *gaddr)
	{
		while (i < nvec && off == vec[i].buf_len) {
			i++;
			off = 0;
		}
		if (i == nvec)
			return 0;
		uint64_t left = vec[i].buf_len - off;
		*len = want < left ? want : left;
		*gaddr = vec[i].buf_addr + off;
		uint64_t vva = desc_to_vva(dev, vq, *gaddr, len, perm);
		if (vva == 0 || *len == 0)
			return 0;
		off += *len;
		return vva;
	}
};

void do_copy(vhost_dev *dev, vhost_vq *vq, void *dst, const void *src, uint32_t len, uint64_t log_addr,
	     bool to_guest)
{
	if (len <= MAX_BATCH_LEN && vq->batch_copy_nb_elems < vq->size) {
		vq->batch_copy_elems[vq->batch_copy_nb_elems++] = {dst, src, len, to_guest ? log_addr : UINT64_MAX};
		return;
	}
	memcpy(dst, src, len);
	if (to_guest)
		vhost_log_write(dev, log_addr, len);
}

void flush_batch(vhost_dev *dev, vhost_vq *vq)
{
	for (uint16_t i = 0; i < vq->batch_copy_nb_elems; i++) {
		const copy_batch_item &b = vq->batch_copy_elems[i];
		memcpy(b.dst, b.src, b.len);
		if (b.log_addr != UINT64_MAX)
			vhost_log_write(dev, b.log_addr, b.len);
	}
	vq->batch_copy_nb_elems = 0;
}

/* Writes len bytes of src into the cursor's buffers. */
bool write_guest(vhost_dev *dev, vhost_vq *vq, guest_cursor &c, const uint8_t *src, uint32_t len, bool batch)
{
	while (len > 0) {
		uint64_t n, g;
		uint64_t vva = c.next(len, &n, &g);
		if (vva == 0)
			return false;
		if (batch)
			do_copy(dev, vq, reinterpret_cast<void *>(vva), src, uint32_t(n), g, true);
		else {
			memcpy(reinterpret_cast<void *>(vva), src, n);
			vhost_log_write(dev, g, n);
		}
		src += n;
		len -= uint32_t(n);
	}
	return true;
}

uint16_t ipv4_hdr_cksum(const uint8_t *ip)
{
	uint32_t sum = 0;
	for (int i = 0; i < 10; i++)
		sum += uint32_t(ip[2 * i]) | uint32_t(ip[2 * i + 1]) << 8;
	sum = (sum & 0xffff) + (sum >> 16);
	sum = (sum & 0xffff) + (sum >> 16);
	return sum == 0xffff ? 0xffff : uint16_t(~sum);
}

void notify_guest(vhost_vq *vq)
{
	__atomic_thread_fence(__ATOMIC_SEQ_CST);
	if (!(__atomic_load_n(&vq->avail->flags, __ATOMIC_RELAXED) & VRING_AVAIL_F_NO_INTERRUPT) && vq->callfd >= 0) {
		uint64_t one = 1;
		/* Non-blocking: a full counter or pipe drops the wake-up. */
		ssize_t r = write(vq->callfd, &one, sizeof(one));
		(void)r;
	}
}

/* Usable ring for a burst on `queue_id` of parity `odd`; logs otherwise. */
vhost_vq *burst_vq(vhost_dev *dev, uint16_t queue_id, bool odd, const char *fn)
{
	vhost_vq *vq = queue_id < VHOST_MAX_VRING ? dev->virtqueue[queue_id] : nullptr;
	/* A ring the front end named but never sized has no arrays. */
	if ((queue_id & 1) != odd || !vq_is_usable(vq)) {
		VD_LOG(ERR, "(%d) %s: invalid virtqueue idx %d.\n", dev->vid, fn, queue_id);
		return nullptr;
	}
	return vq;
}

/* Holds the IOTLB read lock with the IOMMU feature and makes the rings
 * valid; false leaves no lock taken. */
bool begin_rings(vhost_dev *dev, vhost_vq *vq)
{
	bool iommu = has_feature(dev, VIRTIO_F_IOMMU_PLATFORM);
	if (iommu)
		ovx_rwlock_read_lock(&vq->iotlb_lock);
	if (!vq->access_ok && vring_translate(dev, vq) < 0) {
		if (iommu)
			ovx_rwlock_read_unlock(&vq->iotlb_lock);
		return false;
	}
	return true;
}

void end_rings(vhost_dev *dev, vhost_vq *vq)
{
	if (has_feature(dev, VIRTIO_F_IOMMU_PLATFORM))
		ovx_rwlock_read_unlock(&vq->iotlb_lock);
}

/* One line per ring a second at most, with the changes of state it stands
 * for; a change the window held back is written once the second is over,
 * at the next poll, so the log ends on the ring's real state. */
void report_ring_state(vhost_dev *dev, vhost_vq *vq, uint16_t n)
{
	const uint64_t now = ovx_get_timer_cycles();
	if (vq->ring_log_cycles != 0 && now - vq->ring_log_cycles < ovx_get_timer_hz())
		return;
	vq->ring_log_cycles = now != 0 ? now : 1;
	const uint32_t changes = vq->ring_changes;
	vq->ring_changes = 0;
	if (vq->ring_broken)
		VD_LOG(ERR, "(%d) broken ring: %u entries available on a ring of %u (%u changes since the last report)\n",
		       dev->vid, n, vq->size, changes);
	else
		VD_LOG(INFO, "(%d) ring of %u entries is consistent again (%u changes since the last report)\n",
		       dev->vid, vq->size, changes);
}

/* Available entries between the guest's index and ours; a count beyond
 * the ring size is a broken ring. The index is read once: callers use the
 * checked count, never a second reading. Every change into a broken ring
 * is counted; the log is kept to one line a second. */
bool avail_count(vhost_dev *dev, vhost_vq *vq, uint16_t from, uint16_t *count)
{
	uint16_t avail_idx = __atomic_load_n(&vq->avail->idx, __ATOMIC_ACQUIRE);
	uint16_t n = uint16_t(avail_idx - from);
	const int broken = n > vq->size;
	if (broken != vq->ring_broken) {
		vq->ring_broken = broken;
		if (broken)
			__atomic_fetch_add(&vq->nr_broken_ring, 1, __ATOMIC_RELAXED);
		vq->ring_changes++;
		report_ring_state(dev, vq, n);
	} else if (vq->ring_changes != 0) {
		report_ring_state(dev, vq, n);
	}
	if (broken)
		return false;
	*count = n;
	return true;
}

void update_used_idx(vhost_dev *dev, vhost_vq *vq, uint16_t n)
{
	__atomic_fetch_add(&vq->used->idx, n, __ATOMIC_RELEASE);
	vhost_log_used_vring(dev, vq, offsetof(vring_used, idx), sizeof(uint16_t));
}

void write_used(vhost_dev *dev, vhost_vq *vq, uint16_t pos, uint32_t id, uint32_t len)
{
	uint16_t slot = pos & uint16_t(vq->size - 1);
	vq->used->ring[slot].id = id;
	vq->used->ring[slot].len = len;
	vhost_log_used_vring(dev, vq, offsetof(vring_used, ring) + slot * sizeof(vring_used_elem),
			     sizeof(vring_used_elem));
}

/* Copies one packet into the gathered buffers; the header first. */
bool copy_mbuf_to_desc(vhost_dev *dev, vhost_vq *vq, ovx_mbuf *m, const buf_vec_entry *vec, unsigned nvec,
		       uint16_t num_buffers)
{
	if (nvec == 0 || vec[0].buf_len < dev->vhost_hlen)
		return false;
	virtio_net_hdr_mrg_rxbuf hdr = {};
	virtio_enqueue_offload(m, &hdr.hdr);
	hdr.num_buffers = num_buffers;
	guest_cursor c = {dev, vq, vec, nvec, 0, 0, VHOST_ACCESS_RW};
	/* The 12-byte form carries a buffer count only with mergeable
	 * buffers; otherwise its last two bytes stay as the guest left them. */
	uint32_t hlen = num_buffers ? dev->vhost_hlen : sizeof(virtio_net_hdr);
	if (!write_guest(dev, vq, c, reinterpret_cast<const uint8_t *>(&hdr), hlen, false))
		return false;
	if (hlen < dev->vhost_hlen) {
		c.off += dev->vhost_hlen - hlen;
	}
	for (ovx_mbuf *s = m; s != nullptr; s = s->next)
		if (!write_guest(dev, vq, c, ovx_pktmbuf_mtod(s, const uint8_t *), s->data_len, true))
			return false;
	return true;
}

uint32_t virtio_dev_rx(vhost_dev *dev, vhost_vq *vq, ovx_mbuf **pkts, uint32_t count)
{
	uint16_t free_entries;
	if (!avail_count(dev, vq, vq->last_used_idx, &free_entries))
		return 0;
	count = count < free_entries ? count : free_entries;
	if (count > MAX_PKT_BURST)
		count = MAX_PKT_BURST;
	if (count == 0)
		return 0;
	vq->batch_copy_nb_elems = 0;
	uint32_t i;
	for (i = 0; i < count; i++) {
		uint16_t pos = uint16_t(vq->last_used_idx + i);
		buf_vec_entry vec[BUF_VECTOR_MAX];
		unsigned nvec;
		uint32_t head, chain_len;
		if (!chain_at(dev, vq, pos, vec, &nvec, &head, &chain_len))
			break;
		uint64_t need = uint64_t(pkts[i]->pkt_len) + dev->vhost_hlen;
		if (need > chain_len || !copy_mbuf_to_desc(dev, vq, pkts[i], vec, nvec, 0))
			break;
		write_used(dev, vq, pos, head, uint32_t(need));
	}
	flush_batch(dev, vq);
	if (i == 0)
		return 0;
	/* Both indexes move: the front end reads the next available index
	 * back when it stops the ring. */
	vq->last_used_idx = uint16_t(vq->last_used_idx + i);
	vq->last_avail_idx = vq->last_used_idx;
	update_used_idx(dev, vq, uint16_t(i));
	notify_guest(vq);
	return i;
}

void flush_shadow_used_ring(vhost_dev *dev, vhost_vq *vq)
{
	uint16_t n = vq->shadow_used_idx;
	uint32_t start = vq->last_used_idx & (vq->size - 1);
	uint32_t first = n < vq->size - start ? n : vq->size - start;
	memcpy(&vq->used->ring[start], vq->shadow_used_ring, first * sizeof(vring_used_elem));
	vhost_log_used_vring(dev, vq, offsetof(vring_used, ring) + start * sizeof(vring_used_elem),
			     first * sizeof(vring_used_elem));
	if (first < n) {
		memcpy(&vq->used->ring[0], vq->shadow_used_ring + first, (n - first) * sizeof(vring_used_elem));
		vhost_log_used_vring(dev, vq, offsetof(vring_used, ring), (n - first) * sizeof(vring_used_elem));
	}
	vq->last_used_idx = uint16_t(vq->last_used_idx + n);
	update_used_idx(dev, vq, n);
}

/* Reserves chains from the available ring until `need` bytes fit. */
bool reserve_avail_buf_mergeable(vhost_dev *dev, vhost_vq *vq, uint64_t need, uint16_t avail_head,
				 buf_vec_entry *vec, unsigned *nvec, uint16_t *num_buffers)
{
	uint16_t pos = vq->last_avail_idx;
	uint32_t tries = 0;
	uint16_t b = 0;
	while (need > 0) {
		/* The shadow ring holds one ring's worth for the whole burst. */
		if (pos == avail_head || tries >= vq->size || vq->shadow_used_idx >= vq->size)
			return false;
		uint32_t head = __atomic_load_n(&vq->avail->ring[pos & (vq->size - 1)], __ATOMIC_RELAXED);
		uint32_t chain_len;
		if (fill_vec_buf(dev, vq, head, vec, nvec, BUF_VECTOR_MAX, &chain_len) < 0)
			return false;
		uint32_t used = need < chain_len ? uint32_t(need) : chain_len;
		vq->shadow_used_ring[vq->shadow_used_idx++] = {head, used};
		need -= used;
		pos++;
		tries++;
		b++;
	}
	*num_buffers = b;
	return true;
}

uint32_t virtio_dev_merge_rx(vhost_dev *dev, vhost_vq *vq, ovx_mbuf **pkts, uint32_t count)
{
	if (count > MAX_PKT_BURST)
		count = MAX_PKT_BURST;
	if (count == 0)
		return 0;
	uint16_t avail;
	if (!avail_count(dev, vq, vq->last_avail_idx, &avail))
		return 0;
	vq->batch_copy_nb_elems = 0;
	vq->shadow_used_idx = 0;
	uint16_t avail_head = uint16_t(vq->last_avail_idx + avail);
	uint32_t i;
	for (i = 0; i < count; i++) {
		buf_vec_entry vec[BUF_VECTOR_MAX];
		unsigned nvec = 0;
		uint16_t nb = 0, shadow_before = vq->shadow_used_idx;
		uint64_t need = uint64_t(pkts[i]->pkt_len) + dev->vhost_hlen;
		if (!reserve_avail_buf_mergeable(dev, vq, need, avail_head, vec, &nvec, &nb) ||
		    !copy_mbuf_to_desc(dev, vq, pkts[i], vec, nvec, nb)) {
			vq->shadow_used_idx = shadow_before;
			break;
		}
		vq->last_avail_idx = uint16_t(vq->last_avail_idx + nb);
	}
	flush_batch(dev, vq);
	if (vq->shadow_used_idx > 0) {
		flush_shadow_used_ring(dev, vq);
		notify_guest(vq);
	}
	return i;
}

/* Layer lengths of a frame from its first segment only: every header
 * read stays inside the bytes the segment holds. */
void parse_ethernet(ovx_mbuf *m, uint16_t *l4_proto, uint32_t *l4_off)
{
	const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
	uint32_t len = m->data_len;
	*l4_proto = 0;
	*l4_off = 0;
	if (len < 14)
		return;
	uint32_t l2 = 14;
	uint16_t type = uint16_t(p[12] << 8 | p[13]);
	if (type == 0x8100) {
		if (len < 18)
			return;
		l2 = 18;
		type = uint16_t(p[16] << 8 | p[17]);
	}
	ovx_mbuf_set_l2_len(m, l2);
	if (type == 0x0800) {
		if (len < l2 + 20)
			return;
		uint32_t l3 = uint32_t(p[l2] & 0x0f) * 4;
		if (l3 < 20 || len < l2 + l3)
			return;
		ovx_mbuf_set_l3_len(m, l3);
		m->ol_flags |= PKT_TX_IPV4;
		*l4_proto = p[l2 + 9];
		*l4_off = l2 + l3;
	} else if (type == 0x86DD) {
		if (len < l2 + 40)
			return;
		ovx_mbuf_set_l3_len(m, 40);
		m->ol_flags |= PKT_TX_IPV6;
		*l4_proto = p[l2 + 6];
		*l4_off = l2 + 40;
	} else {
		ovx_mbuf_set_l3_len(m, 0);
	}
}

void vhost_dequeue_offload(const virtio_net_hdr &hdr, ovx_mbuf *m)
{
	if (hdr.flags == 0 && hdr.gso_type == VIRTIO_NET_HDR_GSO_NONE)
		return;
	uint16_t proto;
	uint32_t l4_off;
	parse_ethernet(m, &proto, &l4_off);
	if (l4_off == 0)
		return;
	if (hdr.flags == VIRTIO_NET_HDR_F_NEEDS_CSUM && hdr.csum_start == l4_off) {
		if (hdr.csum_offset == 16 && proto == 6)
			m->ol_flags |= PKT_TX_TCP_CKSUM;
		else if (hdr.csum_offset == 6 && proto == 17)
			m->ol_flags |= PKT_TX_UDP_CKSUM;
		else if (hdr.csum_offset == 8 && proto == 132)
			m->ol_flags |= PKT_TX_SCTP_CKSUM;
	}
	if (hdr.gso_type != VIRTIO_NET_HDR_GSO_NONE) {
		uint8_t t = hdr.gso_type & ~VIRTIO_NET_HDR_GSO_ECN;
		if ((t == VIRTIO_NET_HDR_GSO_TCPV4 || t == VIRTIO_NET_HDR_GSO_TCPV6) && proto == 6 &&
		    l4_off + 13 <= m->data_len) {
			m->ol_flags |= PKT_TX_TCP_SEG;
			ovx_mbuf_set_tso_segsz(m, hdr.gso_size);
			ovx_mbuf_set_l4_len(m, (ovx_pktmbuf_mtod(m, const uint8_t *)[l4_off + 12] & 0xF0) >> 2);
		} else if (t != VIRTIO_NET_HDR_GSO_TCPV4 && t != VIRTIO_NET_HDR_GSO_TCPV6) {
			VD_LOG(WARNING, "unsupported gso type %u.\n", hdr.gso_type);
		}
	}
}

bool mbuf_is_consumed(const ovx_mbuf *m)
{
	for (; m != nullptr; m = m->next)
		if (ovx_mbuf_refcnt_read(m) > 1)
			return false;
	return true;
}

/* The offload header at the front of a transmit chain: read when the
 * offload features give it a meaning, else all zero. */
bool read_tx_hdr(vhost_dev *dev, vhost_vq *vq, const buf_vec_entry *vec, unsigned nvec, virtio_net_hdr *hdr)
{
	*hdr = {};
	if (nvec == 0 || vec[0].buf_len < dev->vhost_hlen)
		return false;
	if (!(dev->features & HOST_OFFLOAD_FEATURES))
		return true;
	guest_cursor c = {dev, vq, vec, nvec, 0, 0, VHOST_ACCESS_RO};
	uint8_t *h = reinterpret_cast<uint8_t *>(hdr);
	uint32_t got = 0;
	while (got < sizeof(*hdr)) {
		uint64_t n, g;
		uint64_t vva = c.next(sizeof(*hdr) - got, &n, &g);
		if (vva == 0)
			return false;
		memcpy(h + got, reinterpret_cast<void *>(vva), n);
		got += uint32_t(n);
	}
	return true;
}

/* Copies one guest packet, after its header hdr, into m (and buffers
 * chained to it). */
bool copy_desc_to_mbuf(vhost_dev *dev, vhost_vq *vq, const buf_vec_entry *vec, unsigned nvec,
		       const virtio_net_hdr &hdr, ovx_mbuf *m, ovx_mempool *pool)
{
	guest_cursor c = {dev, vq, vec, nvec, 0, 0, VHOST_ACCESS_RO};
	bool have_hdr = dev->features & HOST_OFFLOAD_FEATURES;
	c.i = 0;
	c.off = dev->vhost_hlen;
	ovx_mbuf *cur = m;
	uint32_t pkt_len = 0;
	bool zcopy = dev->dequeue_zero_copy;
	for (;;) {
		uint32_t room = ovx_pktmbuf_tailroom(cur);
		if (room == 0 || (zcopy && cur->data_len > 0)) {
			ovx_mbuf *nm = ovx_pktmbuf_alloc(pool);
			if (nm == nullptr) {
				VD_LOG(ERR, "Failed to allocate memory for mbuf.\n");
				return false;
			}
			if (zcopy)
				ovx_mbuf_refcnt_update(nm, 1);
			cur->next = nm;
			cur = nm;
			m->nb_segs++;
			room = ovx_pktmbuf_tailroom(cur);
		}
		uint64_t n, g;
		uint64_t vva = c.next(room, &n, &g);
		if (vva == 0) {
			/* Done when every buffer is consumed, else a failure. */
			while (c.i < c.nvec && c.off == c.vec[c.i].buf_len) {
				c.i++;
				c.off = 0;
			}
			if (c.i < c.nvec)
				return false;
			break;
		}
		uint64_t hpa = zcopy ? gpa_to_hpa(dev, g, n) : 0;
		if (hpa != 0) {
			/* The buffer covers exactly the guest's piece, so neither an
			 * append nor a prepend reaches past it. */
			cur->buf_addr = reinterpret_cast<void *>(vva);
			cur->buf_iova = hpa;
			cur->data_off = 0;
			cur->buf_len = uint16_t(n);
			cur->data_len = uint16_t(n);
		} else {
			do_copy(dev, vq, ovx_pktmbuf_mtod_offset(cur, void *, cur->data_len), reinterpret_cast<void *>(vva),
				uint32_t(n), 0, false);
			cur->data_len = uint16_t(cur->data_len + n);
		}
		pkt_len += uint32_t(n);
	}
	m->pkt_len = pkt_len;
	if (have_hdr) {
		/* The frame must be in place before its headers are parsed. */
		flush_batch(dev, vq);
		vhost_dequeue_offload(hdr, m);
	}
	return true;
}

void make_rarp_packet(ovx_mbuf *m, const uint8_t *mac)
{
	uint8_t *p = ovx_pktmbuf_mtod(m, uint8_t *);
	memset(p, 0, RARP_PKT_SIZE);
	memset(p, 0xff, 6);
	memcpy(p + 6, mac, 6);
	p[12] = 0x80;
	p[13] = 0x35;
	uint8_t arp[8] = {0, 1, 0x08, 0x00, 6, 4, 0, 3};
	memcpy(p + 14, arp, 8);
	memcpy(p + 22, mac, 6);
	memcpy(p + 32, mac, 6);
	m->data_len = RARP_PKT_SIZE;
	m->pkt_len = RARP_PKT_SIZE;
}

zcopy_slot *get_zmbuf(vhost_vq *vq)
{
	for (uint32_t pass = 0; pass < 2; pass++) {
		uint16_t from = pass == 0 ? vq->last_zmbuf_idx : 0;
		uint16_t to = pass == 0 ? vq->zmbuf_size : vq->last_zmbuf_idx;
		for (uint16_t i = from; i < to; i++) {
			if (!vq->zmbufs[i].in_use) {
				vq->zmbufs[i].in_use = 1;
				vq->last_zmbuf_idx = uint16_t(i + 1);
				return &vq->zmbufs[i];
			}
		}
	}
	return nullptr;
}

/* A packet that is not handed out: its buffers go back whole. */
void drop_packet(ovx_mbuf *m, bool zcopy)
{
	if (zcopy)
		zcopy_restore_mbuf(m);
	for (ovx_mbuf *s = m; s != nullptr; s = s->next)
		ovx_mbuf_refcnt_set(s, 1);
	ovx_pktmbuf_free(m);
}

void reclaim_zmbufs(vhost_dev *dev, vhost_vq *vq)
{
	uint16_t n = 0;
	zcopy_slot *s = TAILQ_FIRST(&vq->zmbuf_list);
	while (s != nullptr) {
		zcopy_slot *nx = TAILQ_NEXT(s, next);
		if (mbuf_is_consumed(s->mbuf)) {
			write_used(dev, vq, vq->last_used_idx, s->desc_idx, 0);
			vq->last_used_idx++;
			n++;
			TAILQ_REMOVE(&vq->zmbuf_list, s, next);
			zcopy_restore_mbuf(s->mbuf);
			ovx_pktmbuf_free(s->mbuf);
			s->mbuf = nullptr;
			s->in_use = 0;
			vq->nr_zmbuf--;
		}
		s = nx;
	}
	if (n > 0) {
		update_used_idx(dev, vq, n);
		notify_guest(vq);
	}
}

/* What a dequeue burst holds that a guest memory fault must give back:
 * the packet being filled and the packets already stored. Written with
 * volatile stores so that the fault handler's jump sees them. */
struct dequeue_progress {
	ovx_mbuf *volatile inflight = nullptr;
	volatile uint32_t done = 0;
};

void mark(dequeue_progress *p, ovx_mbuf *inflight, uint32_t done)
{
	p->inflight = inflight;
	p->done = done;
	__atomic_signal_fence(__ATOMIC_SEQ_CST);
}

/* Longest frame the burst takes from this guest: the socket's limit, or
 * for a segmentation-offload frame (which a guest builds up to 64 KiB) the
 * larger of that and 64 KiB with a tagged Ethernet header. */
uint32_t max_frame(const vhost_dev *dev, const virtio_net_hdr &hdr)
{
	constexpr uint32_t MAX_GSO_FRAME = 65536 + 18;
	uint32_t lim = dev->limits != nullptr ? __atomic_load_n(&dev->limits->max_pkt_len, __ATOMIC_RELAXED) : 0;
	if (lim == 0 || (hdr.gso_type != VIRTIO_NET_HDR_GSO_NONE && lim < MAX_GSO_FRAME))
		return MAX_GSO_FRAME;
	return lim;
}

/* The transmit chains of one burst into packets. A chain longer than the
 * guest may send is dropped whole (given back as used with length 0) and
 * counted, without taking a buffer. */
uint32_t dequeue_chains(vhost_dev *dev, vhost_vq *vq, ovx_mempool *pool, ovx_mbuf **pkts, uint32_t count, bool zcopy,
			dequeue_progress *prog)
{
	uint16_t free_entries = 0;
	if (!avail_count(dev, vq, vq->last_avail_idx, &free_entries) || free_entries == 0)
		return 0;
	uint32_t n = count < free_entries ? count : free_entries;
	if (n > MAX_PKT_BURST)
		n = MAX_PKT_BURST;
	uint32_t taken = 0, got = 0;
	uint16_t nused = 0;
	for (; taken < n; taken++) {
		buf_vec_entry vec[BUF_VECTOR_MAX];
		unsigned nvec;
		uint32_t head, chain_len;
		virtio_net_hdr hdr;
		if (!chain_at(dev, vq, uint16_t(vq->last_avail_idx + taken), vec, &nvec, &head, &chain_len) ||
		    !read_tx_hdr(dev, vq, vec, nvec, &hdr))
			break;
		if (chain_len - dev->vhost_hlen > max_frame(dev, hdr)) {
			__atomic_fetch_add(&vq->nr_oversized, 1, __ATOMIC_RELAXED);
			write_used(dev, vq, uint16_t(vq->last_used_idx + nused++), head, 0);
			continue;
		}
		ovx_mbuf *m = ovx_pktmbuf_alloc(pool);
		if (m == nullptr) {
			VD_LOG(ERR, "Failed to allocate memory for mbuf.\n");
			break;
		}
		mark(prog, m, got);
		if (zcopy)
			ovx_mbuf_refcnt_update(m, 1);
		/* Copies still batched for a packet that is dropped would land
		 * in a freed buffer. */
		uint16_t batched = vq->batch_copy_nb_elems;
		if (!copy_desc_to_mbuf(dev, vq, vec, nvec, hdr, m, pool)) {
			vq->batch_copy_nb_elems = batched;
			mark(prog, nullptr, got);
			drop_packet(m, zcopy);
			break;
		}
		if (zcopy) {
			zcopy_slot *slot = get_zmbuf(vq);
			if (slot == nullptr) {
				mark(prog, nullptr, got);
				drop_packet(m, zcopy);
				break;
			}
			slot->mbuf = m;
			slot->desc_idx = uint16_t(head);
			vq->nr_zmbuf++;
			TAILQ_INSERT_TAIL(&vq->zmbuf_list, slot, next);
		} else {
			write_used(dev, vq, uint16_t(vq->last_used_idx + nused++), head, 0);
		}
		pkts[got] = m;
		mark(prog, nullptr, got + 1);
		got++;
	}
	/* The chains count as taken only once their bytes are copied: after a
	 * fault in the flush they are still the guest's. */
	flush_batch(dev, vq);
	vq->last_avail_idx = uint16_t(vq->last_avail_idx + taken);
	if (nused > 0) {
		vq->last_used_idx = uint16_t(vq->last_used_idx + nused);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		update_used_idx(dev, vq, nused);
		notify_guest(vq);
	}
	return got;
}

/* After a guest memory fault: every buffer of the burst goes back (their
 * data may be incomplete), zero-copy slots included. */
void undo_dequeue(vhost_vq *vq, ovx_mbuf **pkts, bool zcopy, dequeue_progress *prog)
{
	if (ovx_mbuf *m = prog->inflight) {
		/* A zero-copy packet being filled holds no slot yet. */
		drop_packet(m, zcopy);
	}
	for (uint32_t k = prog->done; k-- > 0;) {
		if (zcopy) {
			zcopy_slot *s = TAILQ_LAST(&vq->zmbuf_list, zcopy_slot_list);
			if (s != nullptr && s->mbuf == pkts[k]) {
				TAILQ_REMOVE(&vq->zmbuf_list, s, next);
				s->mbuf = nullptr;
				s->in_use = 0;
				vq->nr_zmbuf--;
			}
		}
		drop_packet(pkts[k], zcopy);
	}
	vq->batch_copy_nb_elems = 0;
}

} // namespace

void virtio_enqueue_offload(ovx_mbuf *m, virtio_net_hdr *hdr)
{
	uint64_t csum_l4 = m->ol_flags & PKT_TX_L4_MASK;
	if (m->ol_flags & PKT_TX_TCP_SEG)
		csum_l4 |= PKT_TX_TCP_CKSUM;
	if (csum_l4) {
		hdr->flags = VIRTIO_NET_HDR_F_NEEDS_CSUM;
		hdr->csum_start = uint16_t(ovx_mbuf_l2_len(m) + ovx_mbuf_l3_len(m));
		switch (csum_l4) {
		case PKT_TX_TCP_CKSUM:
			hdr->csum_offset = 16;
			break;
		case PKT_TX_UDP_CKSUM:
			hdr->csum_offset = 6;
			break;
		case PKT_TX_SCTP_CKSUM:
			hdr->csum_offset = 8;
			break;
		}
	} else {
		hdr->flags = 0;
		hdr->csum_start = 0;
		hdr->csum_offset = 0;
	}
	if (m->ol_flags & PKT_TX_IP_CKSUM) {
		uint32_t l2 = uint32_t(ovx_mbuf_l2_len(m));
		/* Only inside the bytes the first segment holds. */
		if (l2 + 20 <= m->data_len) {
			uint8_t *ip = ovx_pktmbuf_mtod_offset(m, uint8_t *, l2);
			uint16_t ck = ipv4_hdr_cksum(ip);
			memcpy(ip + 10, &ck, sizeof(ck));
		}
	}
	if (m->ol_flags & PKT_TX_TCP_SEG) {
		hdr->gso_type = (m->ol_flags & PKT_TX_IPV4) ? VIRTIO_NET_HDR_GSO_TCPV4 : VIRTIO_NET_HDR_GSO_TCPV6;
		hdr->gso_size = uint16_t(ovx_mbuf_tso_segsz(m));
		hdr->hdr_len = uint16_t(ovx_mbuf_l2_len(m) + ovx_mbuf_l3_len(m) + ovx_mbuf_l4_len(m));
	} else {
		hdr->gso_type = 0;
		hdr->gso_size = 0;
		hdr->hdr_len = 0;
	}
}

} // namespace ovx::vhost

using namespace ovx::vhost;

extern "C" {

uint16_t ovx_vhost_enqueue_burst(int vid, uint16_t queue_id, struct ovx_mbuf **pkts, uint16_t count)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr)
		return 0;
	bool merge = has_feature(dev, VIRTIO_NET_F_MRG_RXBUF);
	vhost_vq *vq = burst_vq(dev, queue_id, false, merge ? "virtio_dev_merge_rx" : "virtio_dev_rx");
	if (vq == nullptr)
		return 0;
	ovx_spinlock_lock(&vq->access_lock);
	uint32_t n = 0;
	if (vq->enabled && vq_is_usable(vq) && !__atomic_load_n(&dev->broken, __ATOMIC_ACQUIRE) &&
	    begin_rings(dev, vq)) {
		/* After a fault the caller keeps every packet and the ring
		 * indexes are as the burst found them. */
		uint16_t avail0 = vq->last_avail_idx, used0 = vq->last_used_idx;
		if (!guest_access(dev, [&] {
			    n = merge ? virtio_dev_merge_rx(dev, vq, pkts, count) : virtio_dev_rx(dev, vq, pkts, count);
		    })) {
			n = 0;
			vq->last_avail_idx = avail0;
			vq->last_used_idx = used0;
		}
		end_rings(dev, vq);
	}
	ovx_spinlock_unlock(&vq->access_lock);
	return uint16_t(n);
}

uint16_t ovx_vhost_dequeue_burst(int vid, uint16_t queue_id, struct ovx_mempool *pool, struct ovx_mbuf **pkts,
				 uint16_t count)
{
	vhost_dev *dev = get_device(vid);
	if (dev == nullptr)
		return 0;
	vhost_vq *vq = burst_vq(dev, queue_id, true, "ovx_vhost_dequeue_burst");
	if (vq == nullptr)
		return 0;
	if (!ovx_spinlock_trylock(&vq->access_lock))
		return 0;
	if (!vq->enabled || !vq_is_usable(vq) || __atomic_load_n(&dev->broken, __ATOMIC_ACQUIRE) ||
	    !begin_rings(dev, vq)) {
		ovx_spinlock_unlock(&vq->access_lock);
		return 0;
	}
	vq->batch_copy_nb_elems = 0;
	bool zcopy = dev->dequeue_zero_copy && vq->zmbufs != nullptr;

	ovx_mbuf *rarp = nullptr;
	if (__atomic_load_n(&dev->broadcast_rarp, __ATOMIC_ACQUIRE) == 1) {
		uint16_t one = 1;
		if (__atomic_compare_exchange_n(&dev->broadcast_rarp, &one, uint16_t(0), false, __ATOMIC_ACQ_REL,
						__ATOMIC_RELAXED)) {
			rarp = ovx_pktmbuf_alloc(pool);
			if (rarp == nullptr) {
				VD_LOG(ERR, "Failed to allocate memory for mbuf.\n");
				end_rings(dev, vq);
				ovx_spinlock_unlock(&vq->access_lock);
				return 0;
			}
			if (ovx_pktmbuf_tailroom(rarp) < RARP_PKT_SIZE) {
				VD_LOG(WARNING, "failed to make RARP; mbuf size too small %u (< %d)\n",
				       ovx_pktmbuf_tailroom(rarp), int(RARP_PKT_SIZE));
				ovx_pktmbuf_free(rarp);
				rarp = nullptr;
			} else if (count == 0) {
				ovx_pktmbuf_free(rarp);
				rarp = nullptr;
			} else {
				make_rarp_packet(rarp, dev->mac);
				count--;
			}
		}
	}

	dequeue_progress prog;
	uint32_t i = 0;
	if (!guest_access(dev, [&] {
		    if (zcopy)
			    reclaim_zmbufs(dev, vq);
		    i = dequeue_chains(dev, vq, pool, pkts, count, zcopy, &prog);
	    })) {
		undo_dequeue(vq, pkts, zcopy, &prog);
		i = 0;
	}
	end_rings(dev, vq);
	ovx_spinlock_unlock(&vq->access_lock);
	if (rarp != nullptr) {
		memmove(&pkts[1], &pkts[0], i * sizeof(pkts[0]));
		pkts[0] = rarp;
		i++;
	}
	return uint16_t(i);
}

} // extern "C"
