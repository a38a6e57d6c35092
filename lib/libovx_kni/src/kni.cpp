/*
 * The kernel NIC interface library: a pool of pre-reserved contexts, each
 * with its six FIFO zones and its request record; creation and release of
 * the kernel interface through "/dev/kni"; bursts that hand buffers over by
 * address; and the kernel's requests answered through the caller's handlers
 * or the Ethernet port the context stands for.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "kni_fifo.h"
#include "ovx_cxx.h"
#include "ovx_devfile.h"
#include "ovx_ethdev.h"
#include "ovx_kni.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_memzone.h"
#include "ovx_mempool.h"
#include "ovx_spinlock.h"

// Turns process-wide slots of reserved memory zones into kernel interfaces and moves packet
// buffers through their FIFOs. ovx_kni_init opens the device and lists the complete slots.
// ovx_kni_alloc takes one, fills its context and asks the kernel for an interface, and
// ovx_kni_release undoes this and returns the slot. In between, the two burst calls exchange
// buffers and also refill alloc_q or empty free_q, so the kernel's supply depends on the caller
// polling them. Create and release both go through kni_fd, so ovx_kni_close belongs after the last
// release.
#define KNI_LOG(level, ...) ovx_log(OVX_LOG_##level, OVX_LOGTYPE_KNI, "KNI: " __VA_ARGS__)

/* The context, in the zone "KNI_INFO_<slot>" of its slot. */
struct ovx_kni {
	char name[OVX_KNI_NAMESIZE];
	uint16_t group_id;
	// Index into the pool's slots array; ovx_kni_release uses it to find the slot to give back.
	uint32_t slot_id;
	struct ovx_mempool *pktmbuf_pool;
	unsigned mbuf_size;
	struct ovx_kni_fifo *tx_q;
	struct ovx_kni_fifo *rx_q;
	struct ovx_kni_fifo *alloc_q;
	struct ovx_kni_fifo *free_q;
	struct ovx_kni_fifo *req_q;
	struct ovx_kni_fifo *resp_q;
	// Address of the one request record; ovx_kni_handle_request accepts no other pointer from
	// req_q.
	void *sync_addr;
	struct ovx_kni_ops ops;
	uint8_t in_use : 1;
};

namespace {

using ovx::kni::kni_fifo_count;
using ovx::kni::kni_fifo_get;
using ovx::kni::kni_fifo_init;
using ovx::kni::kni_fifo_put;

// Size of the on-stack address arrays, so the largest batch per FIFO call. It must stay a power of
// two, because kni_allocate_mbufs uses it less one as a bit mask.
constexpr unsigned MAX_MBUF_BURST_NUM = 32;

// One reservable interface: the zones are looked up or reserved once in ovx_kni_init and stay with
// the slot through every alloc and release. `next` links the slot only while it is on the free
// list.
struct ovx_kni_memzone_slot {
	uint32_t id;
	uint8_t in_use : 1;
	const ovx_memzone *m_ctx;
	const ovx_memzone *m_tx_q;
	const ovx_memzone *m_rx_q;
	const ovx_memzone *m_alloc_q;
	const ovx_memzone *m_free_q;
	const ovx_memzone *m_req_q;
	const ovx_memzone *m_resp_q;
	const ovx_memzone *m_sync_addr;
	ovx_kni_memzone_slot *next;
};

// Free slots form a queue: slot_get takes from `free`, slot_put appends at `free_tail`, so a
// released slot is reused after those already waiting. Both pointers are null when the list is
// empty. `mutex` guards the list in slot_get and slot_put.
struct kni_memzone_pool {
	uint8_t initialized : 1;
	uint32_t max_ifaces;
	ovx_kni_memzone_slot *slots;
	ovx_spinlock_t mutex;
	ovx_kni_memzone_slot *free;
	ovx_kni_memzone_slot *free_tail;
};

kni_memzone_pool kni_memzone_pool_ = {};
int kni_fd = -1;

// Looks the name up before reserving, so a zone that already exists under that name is reused
// instead of being reserved twice. Null when the zone neither exists nor can be reserved.
const ovx_memzone *zone(const char *fmt, uint32_t id, size_t len)
{
	char name[OVX_MEMZONE_NAMESIZE];
	snprintf(name, sizeof(name), fmt, unsigned(id));
	const ovx_memzone *mz = ovx_memzone_lookup(name);
	if (mz == nullptr)
		mz = ovx_memzone_reserve(name, len, -1 /* any socket */, 0);
	return mz;
}

/* The IO address the kernel is given for a buffer: its header's. */
uint64_t mbuf_iova(const ovx_mbuf *m)
{
	// Applies the data buffer's offset between IO and user address to the header, which needs both
	// to lie in one IO-contiguous stretch. With the header at 0x1000, buf_addr 0x1080 and buf_iova
	// 0x9080, the result is 0x1000 + 0x8000 = 0x9000. Unsigned wrap-around keeps this right when
	// the IO address is the lower one.
	return uint64_t(uintptr_t(m)) + (m->buf_iova - uint64_t(uintptr_t(m->buf_addr)));
}

ovx_kni_memzone_slot *slot_get()
{
	ovx::spinlock_guard g(kni_memzone_pool_.mutex);
	ovx_kni_memzone_slot *s = kni_memzone_pool_.free;
	if (s == nullptr)
		return nullptr;
	kni_memzone_pool_.free = s->next;
	s->next = nullptr;
	s->in_use = 1;
	// slot_put tells an empty list by a null tail, so the tail must not go on pointing at the slot
	// just handed out.
	if (kni_memzone_pool_.free == nullptr)
		kni_memzone_pool_.free_tail = nullptr;
	return s;
}

void slot_put(ovx_kni_memzone_slot *s)
{
	ovx::spinlock_guard g(kni_memzone_pool_.mutex);
	s->in_use = 0;
	s->next = nullptr;
	if (kni_memzone_pool_.free_tail != nullptr)
		kni_memzone_pool_.free_tail->next = s;
	else
		kni_memzone_pool_.free = s;
	kni_memzone_pool_.free_tail = s;
}

void kni_allocate_mbufs(ovx_kni *kni)
{
	if (kni->pktmbuf_pool == nullptr) {
		KNI_LOG(ERR, "No valid mempool for allocating mbufs\n");
		return;
	}
	ovx_mbuf *pkts[MAX_MBUF_BURST_NUM];
	void *addrs[MAX_MBUF_BURST_NUM];
	/* Tops the FIFO up by what the kernel took: at most 31 a call. */
	unsigned n = (__atomic_load_n(&kni->alloc_q->read, __ATOMIC_ACQUIRE) - kni->alloc_q->write - 1) &
		     (MAX_MBUF_BURST_NUM - 1);
	// On a fresh FIFO, read = write = 0 gives (0 - 0 - 1) & 31 = 31 buffers. With write = 31 and
	// read still 0 the result is 0, and once the kernel has read 5 it is (5 - 31 - 1) & 31 = 5.
	unsigned got = 0;
	for (; got < n; got++) {
		pkts[got] = ovx_pktmbuf_alloc(kni->pktmbuf_pool);
		if (pkts[got] == nullptr) {
			KNI_LOG(ERR, "Out of memory\n");
			// Buffers allocated before the pool ran dry are still handed over.
			break;
		}
		addrs[got] = reinterpret_cast<void *>(uintptr_t(mbuf_iova(pkts[got])));
	}
	if (got == 0)
		return;
	unsigned put = kni_fifo_put(kni->alloc_q, addrs, got);
	// Entries from `put` on did not fit in the FIFO and are still owned here, so they go back to
	// the pool.
	for (unsigned i = put; i < got; i++)
		ovx_pktmbuf_free(pkts[i]);
}

void kni_free_mbufs(ovx_kni *kni)
{
	void *pkts[MAX_MBUF_BURST_NUM];
	// Takes at most 32 buffers a call; the rest wait for the next transmit burst. The slots hold
	// user addresses, so no translation is needed before freeing.
	unsigned n = kni_fifo_get(kni->free_q, pkts, MAX_MBUF_BURST_NUM);
	for (unsigned i = 0; i < n; i++)
		ovx_pktmbuf_free(static_cast<ovx_mbuf *>(pkts[i]));
}

/* Frees the pool's buffer whose IO address the kernel was given. */
struct iova_match {
	uint64_t iova;
	ovx_mbuf *found;
};
// Callback run over the pool's objects. alloc_q holds only IO addresses, so the way back to a
// buffer is to compute each object's address with mbuf_iova and compare.
void match_obj(ovx_mempool *, void *opaque, void *obj, unsigned)
{
	auto *m = static_cast<iova_match *>(opaque);
	auto *mb = static_cast<ovx_mbuf *>(obj);
	if (m->found == nullptr && mbuf_iova(mb) == m->iova)
		m->found = mb;
}

/* A request the library answers itself names a port it may change. */
bool port_ok(uint16_t port_id, ovx_kni_request *req)
{
	// On failure the error is stored in the request record, and the caller only leaves its switch,
	// so the kernel still gets an answer.
	if (port_id < ovx_eth_dev_count() && port_id < OVX_MAX_ETHPORTS)
		return true;
	KNI_LOG(ERR, "Invalid port id %d\n", int(port_id));
	req->result = -EINVAL;
	return false;
}

} // namespace

extern "C" {

void ovx_kni_init(unsigned int max_kni_ifaces)
{
	kni_memzone_pool &pool = kni_memzone_pool_;
	if (pool.initialized) {
		KNI_LOG(WARNING, "Double call to ovx_kni_init()");
		/* The pool lives for the process, but ovx_kni_close() may have
		 * closed the device since: without it no interface is made. */
		if (kni_fd < 0) {
			kni_fd = ovx_devfile_open("/dev/" OVX_KNI_DEVICE, O_RDWR);
			if (kni_fd < 0)
				KNI_LOG(ERR, "Can not open /dev/%s\n", OVX_KNI_DEVICE);
		}
		return;
	}
	// Rejected before the device is opened, so a failed call with 0 leaves no state behind and
	// init can be called again.
	if (max_kni_ifaces == 0) {
		KNI_LOG(ERR, "Invalid number of max_kni_ifaces %d\n", int(max_kni_ifaces));
		KNI_LOG(ERR, "Unable to initialize KNI\n");
		return;
	}
	if (kni_fd < 0) {
		kni_fd = ovx_devfile_open("/dev/" OVX_KNI_DEVICE, O_RDWR);
		if (kni_fd < 0) {
			KNI_LOG(ERR, "Can not open /dev/%s\n", OVX_KNI_DEVICE);
			return;
		}
	}
	pool.slots = static_cast<ovx_kni_memzone_slot *>(
		ovx_zmalloc(nullptr, sizeof(ovx_kni_memzone_slot) * max_kni_ifaces, 0));
	if (pool.slots == nullptr) {
		KNI_LOG(ERR, "Unable to allocate memory for max_kni_ifaces:%d.Increase the amount of hugepages memory\n",
			int(max_kni_ifaces));
		return;
	}
	// Set before the zones are reserved: if they run out at slot 5 of 8, slots 0 to 4 remain
	// usable, max_ifaces stays 8, and a later init only reopens the device if needed.
	pool.initialized = 1;
	pool.max_ifaces = max_kni_ifaces;
	pool.free = nullptr;
	pool.free_tail = nullptr;
	ovx_spinlock_init(&pool.mutex);
	for (uint32_t i = 0; i < max_kni_ifaces; i++) {
		ovx_kni_memzone_slot *s = &pool.slots[i];
		s->id = i;
		s->m_ctx = zone("KNI_INFO_%u", i, sizeof(ovx_kni));
		// Each zone is tried only if the one before it succeeded, so a single null test on the
		// last, m_sync_addr, covers all eight.
		s->m_tx_q = s->m_ctx ? zone("kni_tx_%u", i, OVX_KNI_FIFO_SIZE) : nullptr;
		s->m_rx_q = s->m_tx_q ? zone("kni_rx_%u", i, OVX_KNI_FIFO_SIZE) : nullptr;
		s->m_alloc_q = s->m_rx_q ? zone("kni_alloc_%u", i, OVX_KNI_FIFO_SIZE) : nullptr;
		s->m_free_q = s->m_alloc_q ? zone("kni_free_%u", i, OVX_KNI_FIFO_SIZE) : nullptr;
		s->m_req_q = s->m_free_q ? zone("kni_req_%u", i, OVX_KNI_FIFO_SIZE) : nullptr;
		s->m_resp_q = s->m_req_q ? zone("kni_resp_%u", i, OVX_KNI_FIFO_SIZE) : nullptr;
		s->m_sync_addr = s->m_resp_q ? zone("kni_sync_%u", i, OVX_KNI_FIFO_SIZE) : nullptr;
		if (s->m_sync_addr == nullptr) {
			/* The free list ends at the last complete slot: no
			 * context without its zones is ever handed out. */
			KNI_LOG(ERR,
				"Unable to allocate memory for max_kni_ifaces:%d.Increase the amount of hugepages memory\n",
				int(max_kni_ifaces));
			return;
		}
		if (pool.free_tail != nullptr)
			pool.free_tail->next = s;
		else
			pool.free = s;
		pool.free_tail = s;
	}
}

struct ovx_kni *ovx_kni_alloc(struct ovx_mempool *pktmbuf_pool, const struct ovx_kni_conf *conf,
			      struct ovx_kni_ops *ops)
{
	if (pktmbuf_pool == nullptr || conf == nullptr || conf->name[0] == '\0')
		return nullptr;
	if (!kni_memzone_pool_.initialized) {
		KNI_LOG(ERR, "KNI subsystem has not been initialized. Invoke ovx_kni_init() first\n");
		return nullptr;
	}
	ovx_kni_memzone_slot *slot = slot_get();
	if (slot == nullptr) {
		KNI_LOG(ERR,
			"Cannot allocate more KNI interfaces; increase the number of max_kni_ifaces(current %d) or release unused ones.\n",
			int(kni_memzone_pool_.max_ifaces));
		return nullptr;
	}
	auto *ctx = static_cast<ovx_kni *>(slot->m_ctx->addr);
	if (ctx->in_use) {
		KNI_LOG(ERR, "KNI %s is in use\n", ctx->name);
		return nullptr;
	}
	memset(ctx, 0, sizeof(*ctx));
	// The handlers are copied, so the caller's struct may go away afterwards. Without them the
	// port must be set explicitly: the zeroed context would otherwise name port 0, a real port.
	if (ops != nullptr)
		ctx->ops = *ops;
	else
		ctx->ops.port_id = OVX_KNI_NO_PORT;

	ovx_kni_device_info dev_info;
	memset(&dev_info, 0, sizeof(dev_info));
	dev_info.bus = conf->addr.bus;
	dev_info.devid = conf->addr.devid;
	dev_info.function = conf->addr.function;
	dev_info.vendor_id = conf->id.vendor_id;
	dev_info.device_id = conf->id.device_id;
	dev_info.core_id = conf->core_id;
	dev_info.force_bind = conf->force_bind;
	dev_info.group_id = conf->group_id;
	dev_info.mbuf_size = conf->mbuf_size;
	dev_info.mtu = conf->mtu;
	memcpy(dev_info.mac_addr, conf->mac_addr, sizeof(dev_info.mac_addr));
	snprintf(ctx->name, OVX_KNI_NAMESIZE, "%s", conf->name);
	// Copied from the context so both sides hold the same, possibly truncated, name:
	// ovx_kni_release identifies the interface to the kernel by name alone.
	snprintf(dev_info.name, OVX_KNI_NAMESIZE, "%s", ctx->name);
	KNI_LOG(INFO, "pci: %02x:%02x:%02x \t %02x:%02x\n", dev_info.bus, dev_info.devid, dev_info.function,
		dev_info.vendor_id, dev_info.device_id);

	// The three arrays run in parallel, in the order tx, rx, alloc, free, req, resp. An entry
	// moved in one must move in all, or the kernel and the library would use different zones for
	// the same FIFO.
	const ovx_memzone *fifo_zones[] = {slot->m_tx_q, slot->m_rx_q, slot->m_alloc_q,
					   slot->m_free_q, slot->m_req_q, slot->m_resp_q};
	ovx_kni_fifo **fifos[] = {&ctx->tx_q, &ctx->rx_q, &ctx->alloc_q, &ctx->free_q, &ctx->req_q, &ctx->resp_q};
	uint64_t *phys[] = {&dev_info.tx_phys, &dev_info.rx_phys, &dev_info.alloc_phys,
			    &dev_info.free_phys, &dev_info.req_phys, &dev_info.resp_phys};
	for (unsigned i = 0; i < 6; i++) {
		*fifos[i] = static_cast<ovx_kni_fifo *>(fifo_zones[i]->addr);
		// Done on every allocation, since a reused slot's zones carry the state of their last use,
		// and before the create request gives the kernel their addresses.
		kni_fifo_init(*fifos[i], OVX_KNI_FIFO_COUNT_MAX);
		*phys[i] = fifo_zones[i]->iova;
	}
	ctx->sync_addr = slot->m_sync_addr->addr;
	dev_info.sync_va = uint64_t(uintptr_t(slot->m_sync_addr->addr));
	dev_info.sync_phys = slot->m_sync_addr->iova;

	ctx->pktmbuf_pool = pktmbuf_pool;
	ctx->group_id = conf->group_id;
	ctx->slot_id = slot->id;
	ctx->mbuf_size = conf->mbuf_size;

	// On failure the context's in_use is still 0 from the memset, so the slot can go straight back
	// to the list.
	if (ovx_devfile_ioctl(kni_fd, OVX_KNI_IOCTL_CREATE, &dev_info) < 0) {
		slot_put(slot);
		return nullptr;
	}
	ctx->in_use = 1;
	// Gives the kernel its first empty buffers, up to 31; later refills come from
	// ovx_kni_rx_burst.
	kni_allocate_mbufs(ctx);
	return ctx;
}

int ovx_kni_release(struct ovx_kni *kni)
{
	if (kni == nullptr || !kni->in_use)
		return -1;
	ovx_kni_device_info dev_info;
	memset(&dev_info, 0, sizeof(dev_info));
	snprintf(dev_info.name, sizeof(dev_info.name), "%s", kni->name);
	// The interface is removed before any queue is emptied. If that fails, the context stays in
	// use with its buffers, and the call can be repeated.
	if (ovx_devfile_ioctl(kni_fd, OVX_KNI_IOCTL_RELEASE, &dev_info) < 0) {
		KNI_LOG(ERR, "Fail to release kni device\n");
		return -1;
	}
	// Gives rx_q up to five sleeps of 1 ms to empty, and stops waiting as soon as it has.
	for (int i = 0; i < 5 && kni_fifo_count(kni->rx_q) != 0; i++)
		usleep(1000);
	if (kni_fifo_count(kni->rx_q) != 0)
		KNI_LOG(ERR, "Fail to free all Rx-q items\n");

	void *e;
	// The library, normally the producer of alloc_q, now consumes it. Each entry costs a walk over
	// the pool to turn its IO address back into a buffer.
	while (kni_fifo_get(kni->alloc_q, &e, 1) == 1) {
		iova_match m = {uint64_t(uintptr_t(e)), nullptr};
		ovx_mempool_obj_iter(kni->pktmbuf_pool, match_obj, &m);
		if (m.found != nullptr)
			ovx_pktmbuf_free(m.found);
	}
	while (kni_fifo_get(kni->tx_q, &e, 1) == 1)
		ovx_pktmbuf_free(static_cast<ovx_mbuf *>(e));
	while (kni_fifo_get(kni->free_q, &e, 1) == 1)
		ovx_pktmbuf_free(static_cast<ovx_mbuf *>(e));

	// Read before the memset, which wipes the whole context including this id and in_use.
	uint32_t slot_id = kni->slot_id;
	memset(kni, 0, sizeof(*kni));
	/* Slot ids run from 0 to max_ifaces - 1. */
	if (slot_id >= kni_memzone_pool_.max_ifaces) {
		KNI_LOG(ERR, "KNI pool: corrupted slot ID: %d, max: %d\n", int(slot_id),
			int(kni_memzone_pool_.max_ifaces));
		return -1;
	}
	slot_put(&kni_memzone_pool_.slots[slot_id]);
	return 0;
}

int ovx_kni_handle_request(struct ovx_kni *kni)
{
	if (kni == nullptr)
		return -1;
	void *entry = nullptr;
	// An empty queue is the normal idle case and counts as success, so the call can be polled.
	if (kni_fifo_get(kni->req_q, &entry, 1) != 1)
		return 0;
	// Compared before it is dereferenced; a foreign pointer is dropped from the queue with no
	// answer sent.
	if (entry != kni->sync_addr) {
		KNI_LOG(ERR, "Wrong req pointer %p\n", entry);
		return -1;
	}
	auto *req = static_cast<ovx_kni_request *>(entry);
	const ovx_kni_ops &ops = kni->ops;
	switch (req->req_id) {
	case OVX_KNI_REQ_CHANGE_MTU:
		// MTU and up/down requests have no fallback to the port: without a handler, `result` goes
		// back just as it stood in the record.
		if (ops.change_mtu != nullptr)
			req->result = ops.change_mtu(ops.port_id, req->new_mtu);
		break;
	case OVX_KNI_REQ_CFG_NETWORK_IF:
		if (ops.config_network_if != nullptr)
			req->result = ops.config_network_if(ops.port_id, req->if_up);
		break;
	case OVX_KNI_REQ_CHANGE_MAC_ADDR:
		if (ops.config_mac_address != nullptr) {
			req->result = ops.config_mac_address(ops.port_id, req->mac_addr);
		} else if (ops.port_id != OVX_KNI_NO_PORT) {
			if (!port_ok(ops.port_id, req))
				break;
			KNI_LOG(INFO, "Configure mac address of %d", int(ops.port_id));
			ovx_ether_addr a;
			memcpy(a.addr_bytes, req->mac_addr, sizeof(a.addr_bytes));
			int ret = ovx_eth_dev_default_mac_addr_set(ops.port_id, &a);
			if (ret < 0)
				KNI_LOG(ERR, "Failed to config mac_addr for port %d\n", int(ops.port_id));
			req->result = ret;
		}
		break;
	case OVX_KNI_REQ_CHANGE_PROMISC:
		if (ops.config_promiscusity != nullptr) {
			req->result = ops.config_promiscusity(ops.port_id, req->promiscusity);
		} else if (ops.port_id != OVX_KNI_NO_PORT) {
			if (!port_ok(ops.port_id, req))
				break;
			KNI_LOG(INFO, "Configure promiscuous mode of %d to %d\n", int(ops.port_id),
				int(req->promiscusity));
			if (req->promiscusity)
				ovx_eth_promiscuous_enable(ops.port_id);
			else
				ovx_eth_promiscuous_disable(ops.port_id);
			req->result = 0;
		}
		break;
	default:
		KNI_LOG(ERR, "Unknown request id %u\n", unsigned(req->req_id));
		req->result = -EINVAL;
		break;
	}
	// The same record pointer is the answer, put only after `result` is final. Unknown ids and
	// invalid ports reach this point too, carrying -EINVAL.
	if (kni_fifo_put(kni->resp_q, &entry, 1) != 1) {
		KNI_LOG(ERR, "Fail to put the muf back to resp_q\n");
		return -1;
	}
	return 0;
}

unsigned ovx_kni_tx_burst(struct ovx_kni *kni, struct ovx_mbuf **mbufs, unsigned num)
{
	void *addrs[MAX_MBUF_BURST_NUM];
	unsigned sent = 0;
	while (sent < num) {
		// A burst of 70 goes out as 32, 32 and 6. A short put means the FIFO is full, so the loop
		// stops there and mbufs[sent] onward remain with the caller.
		unsigned n = OVX_MIN(num - sent, MAX_MBUF_BURST_NUM);
		for (unsigned i = 0; i < n; i++)
			addrs[i] = reinterpret_cast<void *>(uintptr_t(mbuf_iova(mbufs[sent + i])));
		unsigned put = kni_fifo_put(kni->rx_q, addrs, n);
		sent += put;
		if (put < n)
			break;
	}
	kni_free_mbufs(kni);
	return sent;
}

unsigned ovx_kni_rx_burst(struct ovx_kni *kni, struct ovx_mbuf **mbufs, unsigned num)
{
	// tx_q holds user addresses, so they land directly in the caller's array as buffer pointers.
	unsigned n = kni_fifo_get(kni->tx_q, reinterpret_cast<void **>(mbufs), num);
	if (n > 0)
		kni_allocate_mbufs(kni);
	return n;
}

struct ovx_kni *ovx_kni_get(const char *name)
{
	if (name == nullptr || name[0] == '\0' || !kni_memzone_pool_.initialized)
		return nullptr;
	for (uint32_t i = 0; i < kni_memzone_pool_.max_ifaces; i++) {
		const ovx_kni_memzone_slot *s = &kni_memzone_pool_.slots[i];
		// Skips slots whose zone holds no live context.
		if (!s->in_use || s->m_ctx == nullptr)
			continue;
		auto *kni = static_cast<ovx_kni *>(s->m_ctx->addr);
		if (strncmp(kni->name, name, OVX_KNI_NAMESIZE) == 0)
			return kni;
	}
	return nullptr;
}

const char *ovx_kni_get_name(const struct ovx_kni *kni)
{
	return kni != nullptr ? kni->name : nullptr;
}

int ovx_kni_register_handlers(struct ovx_kni *kni, struct ovx_kni_ops *ops)
{
	if (ops == nullptr) {
		KNI_LOG(ERR, "Invalid KNI request operation.\n");
		return -1;
	}
	if (kni == nullptr) {
		KNI_LOG(ERR, "Invalid kni info.\n");
		return -1;
	}
	const ovx_kni_ops &o = kni->ops;
	// Only the four function pointers count as registered, so a context allocated with just a port
	// id can still take handlers; that port is then replaced by the one in `ops`.
	if (o.change_mtu || o.config_network_if || o.config_mac_address || o.config_promiscusity) {
		KNI_LOG(ERR, "The KNI request operation has already registered.\n");
		return -1;
	}
	kni->ops = *ops;
	return 0;
}

int ovx_kni_unregister_handlers(struct ovx_kni *kni)
{
	if (kni == nullptr) {
		KNI_LOG(ERR, "Invalid kni info.\n");
		return -1;
	}
	// With all four pointers null, ovx_kni_register_handlers accepts a new set.
	memset(&kni->ops, 0, sizeof(kni->ops));
	return 0;
}

void ovx_kni_close(void)
{
	if (kni_fd < 0)
		return;
	ovx_devfile_close(kni_fd);
	// Makes a second close harmless and lets a later ovx_kni_init see that the device must be
	// reopened; the slot pool is kept.
	kni_fd = -1;
}

} // extern "C"
