/* Reorder buffers: the window, the ready ring and the named list. */
#include <errno.h>
#include <stddef.h>
#include <string.h>

#include <initializer_list>

#include "eal_named_table.h"
#include "ovx_cxx.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_reorder.h"
#include "ovx_tailq.h"

namespace ovx::reorder {

/*
 * One ring of packet pointers; null is an empty entry. The order ring uses
 * `head` as the slot of min_seqn; the ready ring is filled at `head` and
 * drained at `tail`, and keeps one entry free to tell full from empty.
 */
struct reorder_ring {
	uint32_t size;
	uint32_t mask;
	uint32_t head;
	uint32_t tail;
	struct ovx_mbuf **entries;
} __ovx_cache_aligned;

} // namespace ovx::reorder

/*
 * The record, then the ready ring's entries, then the order ring's, all in
 * one block of OVX_REORDER_MEMSIZE(size) bytes. Each ring sits on a cache
 * line of its own. The entry pointers point into the block itself, which a
 * listed buffer has in hugepage memory at the same address in every process.
 */
struct ovx_reorder_buffer {
	char name[OVX_REORDER_NAMESIZE];
	uint32_t min_seqn; /* sequence number of the order ring's head slot */
	uint32_t memsize;
	ovx::reorder::reorder_ring ready_buf;
	ovx::reorder::reorder_ring order_buf;
	int is_initialized; /* the first insert fixed min_seqn */
} __ovx_cache_aligned;

static_assert(offsetof(struct ovx_reorder_buffer, min_seqn) == 32, "reorder layout");
static_assert(offsetof(struct ovx_reorder_buffer, ready_buf) == 64, "reorder layout");
static_assert(offsetof(struct ovx_reorder_buffer, order_buf) == 128, "reorder layout");
static_assert(sizeof(struct ovx_reorder_buffer) == 256, "record padded to 256 bytes");
static_assert(OVX_REORDER_MEMSIZE(1) ==
		      sizeof(struct ovx_reorder_buffer) + 2 * sizeof(struct ovx_mbuf *),
	      "record and two entries per slot");

static struct ovx_tailq_elem ovx_reorder_tailq = {nullptr, {nullptr, nullptr}, "OVX_REORDER"};
OVX_REGISTER_TAILQ(ovx_reorder_tailq)

namespace {

using ovx::reorder::reorder_ring;

#define REORDER_LOG(...) ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_USER1, "REORDER: " __VA_ARGS__)

/* The size checks of create and init, logged; false for a bad size. */
bool valid_size(unsigned int size)
{
	if (size == 0 || (size & (size - 1)) != 0) {
		REORDER_LOG("Invalid reorder buffer size - Not a power of 2\n");
		return false;
	}
	/* A larger size wraps the 32-bit memory size to an undersized block. */
	if (size > OVX_REORDER_MAX_SIZE) {
		REORDER_LOG("Invalid reorder buffer size - above %u\n", OVX_REORDER_MAX_SIZE);
		return false;
	}
	return true;
}

bool null_name(const char *name)
{
	if (name != nullptr)
		return false;
	REORDER_LOG("Invalid reorder buffer name ptr: NULL\n");
	return true;
}

/* Clears the block and lays out the two rings behind the record. */
void setup(struct ovx_reorder_buffer *b, unsigned int bufsize, const char *name, unsigned int size)
{
	memset(b, 0, bufsize);
	snprintf(b->name, sizeof(b->name), "%s", name);
	b->memsize = bufsize;
	auto **entries = reinterpret_cast<struct ovx_mbuf **>(b + 1);
	for (reorder_ring *r : {&b->ready_buf, &b->order_buf}) {
		r->size = size;
		r->mask = size - 1;
		r->entries = entries;
		entries += size;
	}
}

/* Names are compared over all 32 characters of the stored name, so a
 * longer name, stored cut, does not find its buffer again. */
ovx_tailq_entry *find_entry(const char *name)
{
	return ovx::eal::named_table::find_entry<ovx_reorder_buffer, OVX_REORDER_NAMESIZE>(
		ovx_reorder_tailq, name);
}

void free_packets(struct ovx_reorder_buffer *b)
{
	for (uint32_t i = 0; i < b->order_buf.size; i++) {
		ovx_pktmbuf_free(b->order_buf.entries[i]);
		ovx_pktmbuf_free(b->ready_buf.entries[i]);
	}
}

inline bool ready_has_room(const reorder_ring &r)
{
	return ((r.head + 1) & r.mask) != r.tail;
}

inline void step(uint32_t &pos, const reorder_ring &r)
{
	pos = (pos + 1) & r.mask;
}

/*
 * Moves the window on by at least n slots, as far as the ready ring has
 * room: missing packets at the front are skipped, present ones go to the
 * ready ring (and every present one right behind them too). Returns how
 * far the window moved.
 */
uint32_t move_to_ready(struct ovx_reorder_buffer *b, uint32_t n)
{
	reorder_ring &order = b->order_buf;
	reorder_ring &ready = b->ready_buf;
	uint32_t adv = 0;
	while (adv < n && ready_has_room(ready)) {
		if (order.entries[order.head] == nullptr) {
			step(order.head, order);
			adv++;
		}
		while (order.entries[order.head] != nullptr && ready_has_room(ready)) {
			ready.entries[ready.head] = order.entries[order.head];
			order.entries[order.head] = nullptr;
			step(order.head, order);
			step(ready.head, ready);
			adv++;
		}
	}
	return adv;
}

} // namespace

struct ovx_reorder_buffer *ovx_reorder_init(struct ovx_reorder_buffer *b, unsigned int bufsize,
					    const char *name, unsigned int size)
{
	if (b == nullptr) {
		REORDER_LOG("Invalid reorder buffer parameter: NULL\n");
		ovx_errno = EINVAL;
		return nullptr;
	}
	if (!valid_size(size) || null_name(name)) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	if (bufsize < OVX_REORDER_MEMSIZE(size)) {
		REORDER_LOG("Invalid reorder buffer memory size: %u, minimum required: %u\n", bufsize,
			    OVX_REORDER_MEMSIZE(size));
		ovx_errno = EINVAL;
		return nullptr;
	}
	setup(b, bufsize, name, size);
	return b;
}

struct ovx_reorder_buffer *ovx_reorder_create(const char *name, int socket_id, unsigned int size)
{
	if (!valid_size(size) || null_name(name)) {
		ovx_errno = EINVAL;
		return nullptr;
	}
	ovx::write_guard lock(*ovx::eal::named_table::list_lock());
	ovx_tailq_entry *te = find_entry(name);
	if (te != nullptr)
		return static_cast<struct ovx_reorder_buffer *>(te->data);

	te = static_cast<ovx_tailq_entry *>(
		ovx_zmalloc("REORDER_TAILQ_ENTRY", sizeof(*te), 0));
	if (te == nullptr) {
		REORDER_LOG("Failed to allocate tailq entry\n");
		ovx_errno = ENOMEM;
		return nullptr;
	}
	const unsigned int bufsize = OVX_REORDER_MEMSIZE(size);
	auto *b = static_cast<struct ovx_reorder_buffer *>(
		ovx_zmalloc_socket("REORDER_BUFFER", bufsize, 0, socket_id));
	if (b == nullptr) {
		REORDER_LOG("Memzone allocation failed\n");
		ovx_free(te);
		ovx_errno = ENOMEM;
		return nullptr;
	}
	setup(b, bufsize, name, size);
	te->data = b;
	ovx_tailq_insert_tail(ovx::eal::named_table::entries(ovx_reorder_tailq), te);
	return b;
}

struct ovx_reorder_buffer *ovx_reorder_find_existing(const char *name)
{
	return ovx::eal::named_table::find_existing<ovx_reorder_buffer, OVX_REORDER_NAMESIZE>(
		ovx_reorder_tailq, name);
}

void ovx_reorder_reset(struct ovx_reorder_buffer *b)
{
	if (b == nullptr)
		return;
	free_packets(b);
	char name[OVX_REORDER_NAMESIZE];
	memcpy(name, b->name, sizeof(name));
	setup(b, b->memsize, name, b->order_buf.size);
}

void ovx_reorder_free(struct ovx_reorder_buffer *b)
{
	if (b == nullptr)
		return;
	ovx_tailq_entry *te = ovx::eal::named_table::unlink(ovx_reorder_tailq, b);
	if (te == nullptr)
		return;
	free_packets(b);
	ovx_free(b);
	ovx_free(te);
}

int ovx_reorder_insert(struct ovx_reorder_buffer *b, struct ovx_mbuf *mbuf)
{
	if (b == nullptr || mbuf == nullptr) {
		ovx_errno = EINVAL;
		return -1;
	}
	reorder_ring &order = b->order_buf;
	const uint32_t seqn = mbuf->seqn;
	if (!b->is_initialized) {
		b->min_seqn = seqn;
		b->is_initialized = 1;
	}
	uint32_t offset = seqn - b->min_seqn;
	if (offset >= order.size) {
		/* Also a number that was skipped already: it lies almost 2^32
		 * ahead. */
		if ((uint64_t)offset >= 2 * (uint64_t)order.size) {
			ovx_errno = ERANGE;
			return -1;
		}
		const uint32_t n = offset - order.size + 1;
		const uint32_t adv = move_to_ready(b, n);
		b->min_seqn += adv;
		if (adv < n) {
			ovx_errno = ENOSPC;
			return -1;
		}
		offset = seqn - b->min_seqn;
	}
	struct ovx_mbuf **slot = &order.entries[(order.head + offset) & order.mask];
	/* Taking a second packet with a held number would lose the first to
	 * nobody; the caller keeps it instead, like the other refusals. */
	if (*slot != nullptr) {
		ovx_errno = EEXIST;
		return -1;
	}
	*slot = mbuf;
	return 0;
}

unsigned int ovx_reorder_drain(struct ovx_reorder_buffer *b, struct ovx_mbuf **mbufs,
			       unsigned int max_mbufs)
{
	if (b == nullptr || mbufs == nullptr)
		return 0;
	reorder_ring &ready = b->ready_buf;
	reorder_ring &order = b->order_buf;
	unsigned int n = 0;
	while (n < max_mbufs && ready.tail != ready.head) {
		mbufs[n++] = ready.entries[ready.tail];
		ready.entries[ready.tail] = nullptr;
		step(ready.tail, ready);
	}
	while (n < max_mbufs && order.entries[order.head] != nullptr) {
		mbufs[n++] = order.entries[order.head];
		order.entries[order.head] = nullptr;
		step(order.head, order);
		b->min_seqn++;
	}
	return n;
}
