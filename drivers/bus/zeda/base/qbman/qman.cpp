/* The queue manager's data path, frame queues and congestion groups (qman.h). */
#include "qman.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "process.h"
#include "qbman_priv.h"
#include "qman_priv.h"

using namespace ovx::zeda_qbman;

// Moves frames through a portal's hardware rings and sends it management commands that set up,
// query, retire and congestion-control frame queues. The public calls mostly take the calling
// thread's portal and either fill enqueue ring lines, drain dequeue ring entries into shadow
// copies for callbacks, or write one command line and wait for its result. Producer and consumer
// agree on ring ownership through a valid bit that flips on each wrap, so an entry's body has to
// land before its verb. A 32-bit tag links hardware entries back to software queues through a
// shared table, while the retirement and congestion lists belong to a portal.
uint16_t qman_ip_rev;
uint16_t qm_channel_pool1 = 0x21;
uint16_t qm_channel_caam = 0x80;
uint16_t qm_channel_pme = 0xA0;
uint32_t zeda_svr_family;

namespace ovx::zeda_qbman {

// One portal per thread, so the ring cursors and the command line are used without a lock as long
// as a thread keeps to its own portal.
thread_local qman_portal qm_thread_portal;
// Indexed by tag. Slots are written under qm_fq_table_lock with release stores, so the receive
// loop can load them with acquire and no lock.
qman_fq **qm_fq_table;
size_t qm_fq_table_size;
ovx_spinlock_t qm_fq_table_lock = OVX_SPINLOCK_INITIALIZER;
qman_cb_dc_ern qm_dc_ern_handler;

namespace {

uint64_t dropped;
int drop_warned;

} // namespace

void qm_drop_entry(const char *what, uint32_t value)
{
	// Relaxed order is enough, as the count guards no other data.
	__atomic_add_fetch(&dropped, 1, __ATOMIC_RELAXED);
	// The exchange lets one caller in the whole process see the 0, so one message is printed
	// however many entries are dropped, and later drops show up in the counter alone.
	if (!__atomic_exchange_n(&drop_warned, 1, __ATOMIC_RELAXED))
		QBMAN_CRIT("%s 0x%x: entry dropped\n", what, value);
}

const char *qm_mcr_result_str(uint8_t r)
{
	switch (r) {
	case QM_MCR_RESULT_NULL:
		return "QM_MCR_RESULT_NULL";
	case QM_MCR_RESULT_OK:
		return "QM_MCR_RESULT_OK";
	case QM_MCR_RESULT_ERR_FQID:
		return "QM_MCR_RESULT_ERR_FQID";
	case QM_MCR_RESULT_ERR_FQSTATE:
		return "QM_MCR_RESULT_ERR_FQSTATE";
	case QM_MCR_RESULT_ERR_NOTEMPTY:
		return "QM_MCR_RESULT_ERR_NOTEMPTY";
	case QM_MCR_RESULT_PENDING:
		return "QM_MCR_RESULT_PENDING";
	case QM_MCR_RESULT_ERR_BADCOMMAND:
		return "QM_MCR_RESULT_ERR_BADCOMMAND";
	default:
		return "<unknown MCR result>";
	}
}

// Begins a management command by clearing the portal's one command line and handing it out to be
// filled. Fields a caller leaves alone are therefore zero. A second start before the first command
// is answered would overwrite it.
uint8_t *qm_mc_start(qman_portal *p)
{
	ovx_cache_line_zero(p->mc.cr);
	return p->mc.cr;
}

// Hands the filled command line to the hardware. The barrier puts the body ahead of the verb,
// because the verb with the current phase bit is what marks the line as a new command, and the
// clean then pushes the line out.
void qm_mc_commit(qman_portal *p, uint8_t verb)
{
	cena_wmb();
	cena_set_verb(p->mc.cr, static_cast<uint8_t>(verb | p->mc.vbit));
	ovx_cache_line_clean(p->mc.cr);
}

// Waits for the answer to the last committed command. The returned pointer is into the portal's
// own result line, so callers copy what they need from it before they issue further commands. Null
// means that the time ran out.
const uint8_t *qm_mc_result(qman_portal *p)
{
	// Two result lines lie 64 bytes apart and are used in turn: rridx 0 reads at offset 0, rridx 1
	// at offset 64.
	uint8_t *rr = p->mc.rr + (static_cast<unsigned>(p->mc.rridx) << 6);
	ovx_cache_line_clean_inval(rr);
	ovx_cache_line_prefetch(rr);
	const bool answered = wait_until(
		[rr] {
			// The cached copy has to go before each look, or the loop would keep reading the same
			// stale byte.
			ovx_cache_line_clean_inval(rr);
			return cena_verb(rr) != 0;
		},
		QMAN_WAIT_TIMEOUT_US);
	if (!answered) {
		QBMAN_ERR("QMan management command 0x%02x: no result within %u us\n",
			  p->mc.cr[0] & QM_MCC_VERB_MASK, QMAN_WAIT_TIMEOUT_US);
		return nullptr;
	}
	// Line and phase move on together after an answer, which keeps the next command's verb and the
	// place of its result in step.
	p->mc.rridx ^= 1;
	p->mc.vbit ^= QM_VERB_VBIT;
	return rr;
}

const uint8_t *qm_mc_run(qman_portal *p, uint8_t *cmd, uint8_t verb)
{
	(void)cmd;
	qm_mc_commit(p, verb);
	return qm_mc_result(p);
}

} // namespace ovx::zeda_qbman

/* ---- Formats ---- */

namespace {

/* The first 8 bytes of a descriptor between the two orders: bytes 0-2 stay,
 * the 40-bit address turns round. The same operation both ways. */
inline uint64_t fd_word0_swap(uint64_t w)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	// Bytes 00 05 00 12 34 56 78 9A load as a little-endian word. The swap shifted left by 24 puts
	// 0x123456789A in bits 24 to 63 and pushes the swapped copy of bytes 0 to 2 out at the top, so
	// the mask can supply them unchanged.
	return (w & 0xFFFFFFULL) | ovx_bswap64(w) << 24;
#else
	// On a big-endian load bytes 0 to 2 are already the top bits. The address is cut out below
	// them and its five bytes are mirrored: byte i goes to place 4 - i.
	const uint64_t addr = (w >> 24) & 0xFFFFFFFFFFULL;
	uint64_t r = w & 0xFFFFFF0000000000ULL;
	for (int i = 0; i < 5; i++)
		r |= ((addr >> (8 * i)) & 0xFF) << (8 * (4 - i));
	return r;
#endif
}

inline void fd_from_ring(qm_fd *fd, const uint8_t *b)
{
	uint64_t w;
	// The copy through memcpy keeps the 8-byte load free of alignment and aliasing assumptions
	// about the ring pointer.
	memcpy(&w, b, 8);
	fd->opaque_addr = fd_word0_swap(w);
	fd->opaque = get_be32(b + 8);
	fd->cmd = get_be32(b + 12);
}

/* Two big-endian words side by side, as one 8-byte store. */
inline void put_be32x2(uint8_t *b, uint32_t first, uint32_t second)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	// The first word goes in the low half since a little-endian store writes that half at the
	// lower address.
	const uint64_t w = uint64_t(ovx_bswap32(second)) << 32 | ovx_bswap32(first);
#else
	const uint64_t w = uint64_t(first) << 32 | second;
#endif
	memcpy(b, &w, 8);
}

inline void fd_to_ring(uint8_t *b, const qm_fd *fd)
{
	const uint64_t w = fd_word0_swap(fd->opaque_addr);
	memcpy(b, &w, 8);
	put_be32x2(b + 8, fd->opaque, fd->cmd);
}

} // namespace

void qm_fd_from_ring(struct qm_fd *fd, const void *p)
{
	fd_from_ring(fd, static_cast<const uint8_t *>(p));
}

void qm_fd_to_ring(void *p, const struct qm_fd *fd)
{
	fd_to_ring(static_cast<uint8_t *>(p), fd);
}


/* ---- Rings ---- */

namespace {

inline qman_portal *affine() { return &qm_thread_portal; }

inline unsigned ring_idx(const qm_ring_state &r, const uint8_t *e)
{
	// Entries are 64 bytes, so the byte distance shifted by 6 is the index: an entry 192 bytes in
	// is number 3.
	return static_cast<unsigned>(e - r.ring) >> 6;
}

/* The next line of a ring of n entries; the phase flips on the wrap. */
inline uint8_t *ring_next(qm_ring_state &r, uint8_t *e, unsigned n)
{
	e += 64;
	if (e == r.ring + 64 * n) {
		// Lines written in the last round still carry the old phase, so the flip is what tells a
		// fresh verb from a leftover one.
		r.vbit ^= QM_VERB_VBIT;
		return r.ring;
	}
	return e;
}

inline uint8_t eqcr_ci_stashed(qman_portal *p)
{
	return static_cast<uint8_t>(get_be32(p->addr_cena + QM_CL_EQCR_CI_CENA) & QM_EQCR_PI_MASK);
}

// Turns the consumer index the hardware reports into freed slots and adds them to the room left.
// With invalidate set the cached line is dropped after the read, so it is the next call that
// fetches a newer value.
inline void eqcr_update_ci(qman_portal *p, bool invalidate)
{
	const uint8_t ci = eqcr_ci_stashed(p);
	if (invalidate)
		ovx_cache_line_clean_inval(p->addr_cena + QM_CL_EQCR_CI_CENA);
	// The mask makes the difference right across a wrap. With a mask of 7, an old index of 6 and a
	// new one of 1 give (1 - 6) & 7 = 3 freed entries.
	p->eqcr.available = static_cast<uint8_t>(p->eqcr.available + ((ci - p->eqcr.ci) & QM_EQCR_PI_MASK));
	p->eqcr.ci = ci;
}

/* Room for one entry: the cursor, or null when the ring is full. */
inline uint8_t *eqcr_start(qman_portal *p)
{
	// With stashing the index is simply read when the room runs out. Without it the line is
	// prefetched while one slot is left, so that the read at zero finds it on its way.
	if (p->use_eqcr_ci_stashing) {
		if (p->eqcr.available == 0)
			eqcr_update_ci(p, false);
	} else if (p->eqcr.available == 1) {
		ovx_cache_line_prefetch(p->addr_cena + QM_CL_EQCR_CI_CENA);
	} else if (p->eqcr.available == 0) {
		eqcr_update_ci(p, true);
	}
	return p->eqcr.available != 0 ? p->eqcr.cursor : nullptr;
}

/* The DCA byte of an enqueue's flags; a slot's earlier byte is never left
 * in place, or the hardware would consume a DQRR entry nobody asked for. */
inline uint8_t dca_of(uint32_t flags, bool with_park)
{
	// Zero is a real value to store here, not a reason to skip the write: the caller puts it over
	// the slot's old byte.
	if (!(flags & QMAN_ENQUEUE_FLAG_DCA))
		return 0;
	uint8_t d = QM_EQCR_DCA_ENABLE | ((flags >> QMAN_ENQUEUE_FLAG_DCA_IDX_SHIFT) & QM_EQCR_DCA_IDXMASK);
	if (with_park && (flags & QMAN_ENQUEUE_FLAG_DCA_PARK))
		d |= QM_EQCR_DCA_PARK;
	return d;
}

inline void eqcr_fill(uint8_t *e, const qman_fq *fq, const qm_fd *fd, uint8_t dca)
{
	// Guards the combined store below, which writes the queue number and the tag as one word and
	// would hit the wrong field if the two offsets drifted apart.
	static_assert(QM_EQCR_TAG == QM_EQCR_FQID + 4, "the queue and its tag are one 8-byte word");
	e[QM_EQCR_DCA] = dca;
	// fqid_be is turned back to host order because put_be32x2 does the swap to ring order itself.
	put_be32x2(e + QM_EQCR_FQID, ovx_be_to_cpu_32(fq->fqid_be), fq->tag);
	fd_to_ring(e + QM_EQCR_FD, fd);
}

// Publishes one filled entry and moves the cursor. It takes for granted that eqcr_start has just
// found room, since available is lowered without a check.
inline void eqcr_commit(qman_portal *p, uint8_t *e, uint8_t verb)
{
	cena_wmb();
	cena_set_verb(e, static_cast<uint8_t>(verb | p->eqcr.vbit));
	ovx_cache_line_clean(e);
	p->eqcr.cursor = ring_next(p->eqcr, e, QM_EQCR_SIZE);
	p->eqcr.available--;
}

// Takes in at most one new entry per call. An entry is new when its phase bit equals the one
// expected for this round, and the expected phase flips when the index wraps to 0. Loops over the
// ring therefore call it once per entry.
inline void dqrr_pvb_update(qman_portal *p)
{
	const uint8_t *e = p->dqrr.ring + (static_cast<unsigned>(p->dqrr.pi) << 6);
	if ((cena_verb(e) & QM_VERB_VBIT) == p->dqrr.vbit) {
		p->dqrr.pi = (p->dqrr.pi + 1) & QM_DQRR_PI_MASK;
		if (p->dqrr.pi == 0)
			p->dqrr.vbit ^= QM_VERB_VBIT;
		p->dqrr.fill++;
	}
}

/* The consumer side of the DQRR keeps its own phase apart from the
 * producer's, so the cursor's wrap does not touch vbit. */
inline void dqrr_next(qman_portal *p)
{
	// Moves past the oldest entry in software: cursor, index and fill change together. The
	// hardware learns of it separately, through the DCAP write, so callers do both unless the
	// entry is deferred.
	p->dqrr.cursor += 64;
	if (p->dqrr.cursor == p->dqrr.ring + 64 * QM_DQRR_SIZE)
		p->dqrr.cursor = p->dqrr.ring;
	p->dqrr.ci = (p->dqrr.ci + 1) & QM_DQRR_PI_MASK;
	p->dqrr.fill--;
}

inline void dcap_write(qman_portal *p, uint32_t v)
{
	reg_out(p->addr_cinh, QM_REG_DQRR_DCAP, v);
}

inline void dcap_one(qman_portal *p, unsigned idx, bool park)
{
	dcap_write(p, (idx & QM_DCAP_IDX_MASK) | (park ? QM_DCAP_PARK : 0));
}

// Copies a whole ring entry into ordinary memory, then rewrites sequence number, queue number and
// descriptor in host order. The remaining bytes stay as the ring had them, contextB among them.
void to_shadow(const uint8_t *e, qm_dqrr_entry *s)
{
	memcpy(s, e, 64);
	s->seqnum = get_be16(e + QM_DQRR_SEQNUM);
	s->fqid = get_be32(e + QM_DQRR_FQID);
	fd_from_ring(&s->fd, e + QM_DQRR_FD);
}

/* The frame descriptor's first word and format word only. */
inline void to_shadow_rx(const uint8_t *e, qm_dqrr_entry *s)
{
	uint64_t w;
	memcpy(&w, e + QM_DQRR_FD, 8);
	s->fd.opaque_addr = fd_word0_swap(w);
	s->fd.opaque = get_be32(e + QM_DQRR_FD + 8);
}

inline uint32_t contextb_of(const uint8_t *e)
{
	// Read without a byte swap, matching the way context_b is copied raw into a queue's
	// descriptor, so that the tag comes back as it was stored.
	uint32_t tag;
	memcpy(&tag, e + QM_DQRR_CONTEXTB, 4);
	return tag;
}

void fq_lock(qman_fq *fq)
{
	// Locking is a per-queue choice. Without QMAN_FQ_LOCKED both helpers do nothing, and keeping
	// other threads off the queue is left to its user.
	if (fq->flags & QMAN_FQ_LOCKED)
		ovx_spinlock_lock(&fq->fqlock);
}

void fq_unlock(qman_fq *fq)
{
	if (fq->flags & QMAN_FQ_LOCKED)
		ovx_spinlock_unlock(&fq->fqlock);
}

void fq_clear(qman_fq *fq, uint64_t bits)
{
	fq_lock(fq);
	fq->flags &= ~bits;
	fq_unlock(fq);
}

// Ends a volatile dequeue: the portal may start another, and the queue loses its active flag.
// start_vdq refuses new ones with -EBUSY until both are cleared.
void vdq_end(qman_portal *p, qman_fq *fq)
{
	p->vdqcr_owned = nullptr;
	if (fq != nullptr)
		fq_clear(fq, QMAN_FQ_VDQCR_ACTIVE);
}

} // namespace

namespace ovx::zeda_qbman {

// Feeds up to limit entries to the queues' dqrr callbacks, one at a time. The callback's result
// decides how the entry goes back: consumed, parked, deferred without a DCAP, or, on stop, left at
// the cursor and uncounted. Returns the number of entries passed.
unsigned qm_poll_dqrr(qman_portal *p, unsigned limit)
{
	unsigned count = 0;
	while (count < limit) {
		dqrr_pvb_update(p);
		if (p->dqrr.fill == 0)
			break;
		const uint8_t *e = p->dqrr.cursor;
		const unsigned idx = ring_idx(p->dqrr, e);
		qm_dqrr_entry *s = &p->shadow_dqrr[idx];
		to_shadow(e, s);
		qman_cb_dqrr_result res = qman_cb_dqrr_consume;
		// Entries from a volatile dequeue go to the queue that started it, held in vdqcr_owned.
		// Scheduled entries are matched by their tag instead.
		if (s->stat & QM_DQRR_STAT_UNSCHEDULED) {
			qman_fq *fq = p->vdqcr_owned;
			if (fq == nullptr) {
				qm_drop_entry("unscheduled DQRR entry without a volatile dequeue, FQID", s->fqid);
			} else {
				if (s->stat & QM_DQRR_STAT_FQ_EMPTY)
					fq_clear(fq, QMAN_FQ_NOT_EMPTY);
				if (fq->dqrr != nullptr)
					res = fq->dqrr(p, fq, s);
				// Leaving here keeps cursor and fill as they are, so the next poll hands the same
				// entry to the callback again, and the volatile dequeue stays open if this was its
				// last entry.
				if (res == qman_cb_dqrr_stop)
					break;
				// Done after the callback, so during the callback the queue still counts as having
				// its volatile dequeue in progress.
				if (s->stat & QM_DQRR_STAT_DQCR_EXPIRED)
					vdq_end(p, fq);
			}
		} else {
			qman_fq *fq = qm_fq_lookup(s->contextB);
			if (fq == nullptr || fq->dqrr == nullptr) {
				qm_drop_entry("DQRR entry with an unknown tag", s->contextB);
			} else {
				res = fq->dqrr(p, fq, s);
				if (res == qman_cb_dqrr_stop)
					break;
			}
		}
		// A deferred entry is left for a later qman_dca, qman_dca_index or an enqueue with the DCA
		// flag, though the software cursor still moves past it.
		if (res != qman_cb_dqrr_defer)
			dcap_one(p, idx, res == qman_cb_dqrr_park);
		dqrr_next(p);
		count++;
		// Unlike stop, this result has already consumed and counted the entry before the loop
		// ends.
		if (res == qman_cb_dqrr_consume_stop)
			break;
	}
	return count;
}

} // namespace ovx::zeda_qbman

/* ---- Enqueue ---- */

int qman_enqueue(struct qman_fq *fq, const struct qm_fd *fd, uint32_t flags)
{
	// The calling thread's portal is used whatever the queue. -EBUSY means that the ring is full
	// and nothing was written, so the caller still holds the frame and may try again.
	qman_portal *p = affine();
	uint8_t *e = eqcr_start(p);
	if (e == nullptr)
		return -EBUSY;
	eqcr_fill(e, fq, fd, dca_of(flags, true));
	eqcr_commit(p, e, static_cast<uint8_t>(QM_EQCR_VERB_CMD_ENQUEUE | (flags & QM_EQCR_VERB_CALLER_MASK)));
	return 0;
}

int qman_enqueue_orp(struct qman_fq *fq, const struct qm_fd *fd, uint32_t flags, struct qman_fq *orp_fq,
		     uint16_t orp_seqnum)
{
	qman_portal *p = affine();
	uint8_t *e = eqcr_start(p);
	if (e == nullptr)
		return -EBUSY;
	// Builds the sequence field from the caller's number. NLIS is set or cleared to follow the
	// flags, and NESN is settled in the case without NLIS, so stray bits in orp_seqnum do not
	// decide it there.
	uint16_t seq = orp_seqnum;
	if (flags & QMAN_ENQUEUE_FLAG_NLIS) {
		seq |= QM_EQCR_SEQNUM_NLIS;
	} else {
		seq &= static_cast<uint16_t>(~QM_EQCR_SEQNUM_NLIS);
		if (flags & QMAN_ENQUEUE_FLAG_NESN)
			seq |= QM_EQCR_SEQNUM_NESN;
		else
			seq &= static_cast<uint16_t>(~QM_EQCR_SEQNUM_NESN);
	}
	// A hole or a next-expected-number update concerns the order restoration point alone, so those
	// two flags select the ORP-only verb instead of the one that also enqueues.
	const uint8_t verb = (flags & (QMAN_ENQUEUE_FLAG_HOLE | QMAN_ENQUEUE_FLAG_NESN)) ? QM_EQCR_VERB_ORP_ONLY
											 : QM_EQCR_VERB_ORP_ENQUEUE;
	eqcr_fill(e, fq, fd, dca_of(flags, true));
	// Written after the shared fill and before the commit, since the line belongs to the hardware
	// once its verb is out.
	put_be16(e + QM_EQCR_SEQNUM, seq);
	put_be32(e + QM_EQCR_ORP, orp_fq->fqid);
	eqcr_commit(p, e, static_cast<uint8_t>(verb | (flags & QM_EQCR_VERB_CALLER_MASK)));
	return 0;
}

namespace {

/* Fills up to n entries (queue i from fqs, or fq for all), then writes
 * all verbs after one barrier and flushes the lines. */
int enqueue_multi(qman_portal *p, qman_fq *fq, qman_fq *const *fqs, const qm_fd *fd, const uint32_t *flags, int n)
{
	if (n <= 0)
		return 0;
	// The consumer index is looked at when no room is left, not on each call, so a burst may be
	// cut to the room known so far. With 3 slots known and n = 8, three frames go out and 3 is
	// returned.
	if (p->eqcr.available == 0) {
		eqcr_update_ci(p, false);
		if (p->eqcr.available == 0)
			return 0;
	}
	const int todo = n < p->eqcr.available ? n : p->eqcr.available;
	uint8_t *const ring = p->eqcr.ring;
	uint8_t *const end = ring + 64 * QM_EQCR_SIZE;
	uint8_t *const first = p->eqcr.cursor;
	uint8_t *e = first;
	for (int i = 0; i < todo; i++) {
		const qman_fq *q = fqs != nullptr ? fqs[i] : fq;
		eqcr_fill(e, q, &fd[i], flags != nullptr ? dca_of(flags[i], false) : 0);
		e += 64;
		if (e == end)
			e = ring;
	}
	/* Every body before any verb, every verb before the lines are pushed
	 * out. */
	cena_wmb();
	uint8_t vbit = p->eqcr.vbit;
	e = first;
	// The phase for the verbs is kept in a local and flips after the last slot. A burst over the
	// final two slots and the first one writes two verbs with the old phase and one with the new.
	for (int i = 0; i < todo; i++) {
		cena_set_verb(e, static_cast<uint8_t>(QM_EQCR_VERB_CMD_ENQUEUE | vbit));
		e += 64;
		if (e == end) {
			e = ring;
			vbit ^= QM_VERB_VBIT;
		}
	}
	// Stored only now, once the verbs are written. The third pass restarts at first and ends on
	// the new cursor.
	p->eqcr.vbit = vbit;
	e = first;
	for (int i = 0; i < todo; i++) {
		ovx_cache_line_clean(e);
		e += 64;
		if (e == end)
			e = ring;
	}
	p->eqcr.cursor = e;
	p->eqcr.available = static_cast<uint8_t>(p->eqcr.available - todo);
	return todo;
}

} // namespace

int qman_enqueue_multi(struct qman_fq *fq, const struct qm_fd *fd, uint32_t *flags, int frames_to_send)
{
	return enqueue_multi(affine(), fq, nullptr, fd, flags, frames_to_send);
}

int qman_enqueue_multi_fq(struct qman_fq *fq[], const struct qm_fd *fd, int frames_to_send)
{
	return enqueue_multi(affine(), nullptr, fq, fd, nullptr, frames_to_send);
}

int qman_eqcr_is_empty(void)
{
	qman_portal *p = affine();
	eqcr_update_ci(p, false);
	// Counts as empty when the room is QM_EQCR_SIZE - 1, one less than the ring's lines.
	return p->eqcr.available == QM_EQCR_SIZE - 1;
}

void qman_set_dc_ern(qman_cb_dc_ern handler, int affine_portal)
{
	// A nonzero affine_portal sets the handler for the calling thread's portal alone. Otherwise
	// the shared one is replaced, with release order so that a thread loading it with acquire also
	// sees what was set up before.
	if (affine_portal)
		affine()->cb_dc_ern = handler;
	else
		__atomic_store_n(&qm_dc_ern_handler, handler, __ATOMIC_RELEASE);
}

/* ---- Dequeue ---- */

struct qm_dqrr_entry *qman_dequeue(struct qman_fq *fq)
{
	// Gives out the next frame without consuming it. The cursor stays put, so the caller has to
	// pass the entry to qman_dqrr_consume before asking again, or it gets the same one. Null means
	// either an empty ring or an entry without a frame, which is used up here.
	qman_portal *p = affine();
	dqrr_pvb_update(p);
	if (p->dqrr.fill == 0)
		return nullptr;
	const uint8_t *e = p->dqrr.cursor;
	const unsigned idx = ring_idx(p->dqrr, e);
	const uint8_t stat = e[QM_DQRR_STAT];
	if (stat & QM_DQRR_STAT_FD_VALID) {
		qm_dqrr_entry *s = &p->shadow_dqrr[idx];
		to_shadow(e, s);
		if (stat & QM_DQRR_STAT_FQ_EMPTY)
			fq_clear(fq, QMAN_FQ_NOT_EMPTY);
		return s;
	}
	// An entry without a frame can still be the last of a volatile dequeue, so its end is recorded
	// before the entry is dropped.
	if (stat & QM_DQRR_STAT_DQCR_EXPIRED)
		vdq_end(p, p->vdqcr_owned != nullptr ? p->vdqcr_owned : fq);
	dqrr_next(p);
	dcap_one(p, idx, false);
	return nullptr;
}

void qman_dqrr_consume(struct qman_fq *fq, struct qm_dqrr_entry *dq)
{
	qman_portal *p = affine();
	// The status is read from the shadow copy made by qman_dequeue. If this was the last entry,
	// the volatile dequeue ends here and not when the frame was handed out.
	if (dq->stat & QM_DQRR_STAT_DQCR_EXPIRED)
		vdq_end(p, p->vdqcr_owned != nullptr ? p->vdqcr_owned : fq);
	// The entry's place in the shadow array is its ring index. The cursor moves by one whatever dq
	// is, so dq has to be the oldest unconsumed entry.
	const unsigned idx = static_cast<unsigned>(dq - p->shadow_dqrr) & QM_DQRR_PI_MASK;
	dqrr_next(p);
	dcap_one(p, idx, false);
}

int qman_poll_dqrr(unsigned int limit)
{
	return static_cast<int>(qm_poll_dqrr(affine(), limit));
}

namespace {

/* The push-mode receive loops: per entry a prepare step and one batch
 * callback at the end, or (the alternative microcode) one callback per
 * entry; one DCAP for all. The ring's state and the queue table live in
 * locals for the loop, so the callbacks (opaque calls) do not make every
 * entry reload them; the portal's copy is written back before the batch
 * callback. The callbacks must not poll this portal themselves. */
template <bool Ucode> int poll_rx(unsigned poll_limit, void **bufs, qman_portal *p)
{
	qm_dqrr_entry *shadow[QM_DQRR_SIZE];
	qman_fq *fq = nullptr;
	uint32_t mask = 0;
	unsigned n = 0;
	// Capped at the ring size because shadow has that many places and the mask has one bit per
	// ring index. bufs needs room for as many pointers as can be delivered.
	const unsigned limit = poll_limit < QM_DQRR_SIZE ? poll_limit : QM_DQRR_SIZE;
	qm_ring_state r = p->dqrr;
	const uint8_t *const end = r.ring + 64 * QM_DQRR_SIZE;
	qman_fq *const *const table = qm_fq_table;
	const size_t table_size = table != nullptr ? qm_fq_table_size : 0;
	const bool hooked = ovx_io_hooked() != 0;
	/* A burst mostly comes from one queue: its slot is read once. */
	uint32_t last_tag = 0;
	qman_fq *last = nullptr;
	for (unsigned seen = 0; seen < limit; seen++) {
		/* The producer's side: one more valid entry at its index. */
		const uint8_t *pe = r.ring + (static_cast<unsigned>(r.pi) << 6);
		if ((cena_verb(pe) & QM_VERB_VBIT) == r.vbit) {
			r.pi = (r.pi + 1) & QM_DQRR_PI_MASK;
			if (r.pi == 0)
				r.vbit ^= QM_VERB_VBIT;
			r.fill++;
		}
		if (r.fill == 0)
			break;
		const uint8_t *e = r.cursor;
		const unsigned idx = static_cast<unsigned>(e - r.ring) >> 6;
		r.cursor = e + 64 == end ? r.ring : r.cursor + 64;
		r.ci = (r.ci + 1) & QM_DQRR_PI_MASK;
		r.fill--;
		// The following entry's line is requested while this one is being handled, so that it is
		// nearer by the next turn.
		ovx_arch_cache_prefetch(r.cursor);
		if (hooked)
			ovx_io_model_cache(r.cursor, OVX_CACHE_OP_PREFETCH);
		// Index 0 is the top bit. Consuming entries 0 and 3 gives 0x90000000. The bit is set
		// before the queue lookup, so entries dropped below are also returned to the hardware.
		mask |= 1U << (31 - idx);
		const uint32_t tag = contextb_of(e);
		// The null test makes the first entry go through the lookup even if its tag equals the
		// starting 0, and repeats the lookup for a tag that had no queue, in case one was added
		// meanwhile.
		if (tag != last_tag || last == nullptr) {
			last_tag = tag;
			// Slot 0 is not used and table_size is 0 without a table, so the range check also
			// covers a missing table.
			last = tag != 0 && tag <= table_size ? __atomic_load_n(&table[tag], __ATOMIC_ACQUIRE) : nullptr;
		}
		qman_fq *const q = last;
		if (q == nullptr || (Ucode && q->dqrr_ucode == nullptr)) {
			qm_drop_entry("DQRR entry with an unknown tag", tag);
			continue;
		}
		qm_dqrr_entry *s = &p->shadow_dqrr[idx];
		to_shadow_rx(e, s);
		if (Ucode) {
			// n grows for delivered entries alone, so bufs has no holes after a drop, and the
			// return value can be lower than the number of entries consumed.
			q->dqrr_ucode(q, s, &bufs[n++]);
			continue;
		}
		if (q->dqrr_prepare != nullptr)
			q->dqrr_prepare(s, &bufs[n]);
		shadow[n++] = s;
		fq = q;
	}
	p->dqrr = r;
	if (!Ucode && n != 0 && fq->dqrr_batch != nullptr)
		fq->dqrr_batch(&fq, shadow, bufs, static_cast<int>(n));
	// Comes after the batch callback, so the ring lines are not given back while the callback is
	// still at work.
	dcap_write(p, QM_DCAP_MASK_MODE | mask);
	return static_cast<int>(n);
}

} // namespace

int qman_portal_poll_rx(unsigned int poll_limit, void **bufs, struct qman_portal *p)
{
	return poll_rx<false>(poll_limit, bufs, p);
}

int qman_portal_ucode_poll_rx(unsigned int poll_limit, void **bufs, struct qman_portal *p)
{
	return poll_rx<true>(poll_limit, bufs, p);
}

int qman_portal_dequeue(struct ovx_event ev[], unsigned int poll_limit, void **bufs)
{
	qman_portal *p = affine();
	unsigned n = 0;
	// poll_limit bounds the entries taken off the ring, while n counts the events produced.
	// Dropped entries use up the limit but leave no gap in ev or bufs.
	for (unsigned seen = 0; seen < poll_limit; seen++) {
		dqrr_pvb_update(p);
		if (p->dqrr.fill == 0)
			break;
		const uint8_t *e = p->dqrr.cursor;
		const unsigned idx = ring_idx(p->dqrr, e);
		qm_dqrr_entry *s = &p->shadow_dqrr[idx];
		to_shadow(e, s);
		qman_fq *q = qm_fq_lookup(s->contextB);
		qman_cb_dqrr_result res = qman_cb_dqrr_consume;
		if (q == nullptr || q->dqrr_event == nullptr) {
			qm_drop_entry("DQRR entry with an unknown tag", s->contextB);
		} else {
			res = q->dqrr_event(&ev[n], p, q, s, &bufs[n]);
			n++;
		}
		// When the event callback answers defer, the ring slot stays held. The holder gives it
		// back later, for example with qman_dca_index.
		if (res != qman_cb_dqrr_defer)
			dcap_one(p, idx, res == qman_cb_dqrr_park);
		dqrr_next(p);
	}
	return static_cast<int>(n);
}

void qman_static_dequeue_add(uint32_t pools, struct qman_portal *qp)
{
	qman_portal *p = qp != nullptr ? qp : affine();
	// Pools outside the portal's configured set are silently ignored. The software copy holds the
	// complete setting because the register is written whole, so adding one pool keeps those
	// chosen before.
	p->sdqcr |= pools & p->config.pools;
	reg_out(p->addr_cinh, QM_REG_DQRR_SDQCR, p->sdqcr);
}

void qman_static_dequeue_del(uint32_t pools, struct qman_portal *qp)
{
	qman_portal *p = qp != nullptr ? qp : affine();
	p->sdqcr &= ~pools;
	reg_out(p->addr_cinh, QM_REG_DQRR_SDQCR, p->sdqcr);
}

uint32_t qman_static_dequeue_get(struct qman_portal *qp)
{
	return (qp != nullptr ? qp : affine())->sdqcr;
}

namespace {

int start_vdq(qman_fq *fq, uint32_t vdqcr)
{
	qman_portal *p = affine();
	// Volatile dequeues are for queues the hardware does not schedule, hence parked or retired.
	if (fq->state != qman_fq_state_parked && fq->state != qman_fq_state_retired)
		return -EINVAL;
	if ((fq->flags & QMAN_FQ_VDQCR_ACTIVE) || p->vdqcr_owned != nullptr)
		return -EBUSY;
	fq_lock(fq);
	// Asked again under the lock, as another thread may have started a dequeue on the same queue
	// since the first look.
	if (fq->flags & QMAN_FQ_VDQCR_ACTIVE) {
		fq_unlock(fq);
		return -EBUSY;
	}
	fq->flags |= QMAN_FQ_VDQCR_ACTIVE;
	fq_unlock(fq);
	// Ownership is recorded before the register write, since entries may arrive as soon as the
	// command is out and the poll finds their queue through this field.
	p->vdqcr_owned = fq;
	reg_out(p->addr_cinh, QM_REG_DQRR_VDQCR, vdqcr | fq->fqid);
	return 0;
}

} // namespace

int qman_set_vdq(struct qman_fq *fq, uint16_t num, uint32_t vdqcr_flags)
{
	/* A portal that also dequeues pool channels would hand their frames to
	 * the loop waiting for this queue's. */
	if (affine()->sdqcr & QM_SDQCR_CHANNELS_POOL_MASK) {
		static bool told;
		if (!__atomic_exchange_n(&told, true, __ATOMIC_RELAXED))
			QBMAN_ERR("volatile dequeue refused on a portal that dequeues pool channels\n");
		return -EBUSY;
	}
	// Frame counts wider than the field are cut to its low bits, and the final mask keeps the
	// flags clear of the queue number, which start_vdq adds.
	const uint32_t v = (vdqcr_flags | static_cast<uint32_t>(num & QM_VDQCR_NUMFRAMES_MASK) << QM_VDQCR_NUMFRAMES_SHIFT) &
			   QM_VDQCR_FLAGS_MASK;
	return start_vdq(fq, v);
}

int qman_volatile_dequeue(struct qman_fq *fq, uint32_t flags, uint32_t vdqcr)
{
	(void)flags;
	// The queue number comes from fq, and one already in vdqcr would be merged with it by the OR
	// into a different number.
	if (vdqcr & QM_VDQCR_FQID_MASK)
		return -EINVAL;
	return start_vdq(fq, vdqcr);
}

void qman_dca(const struct qm_dqrr_entry *dq, int park_request)
{
	qman_portal *p = affine();
	// The index is the distance from the calling thread's shadow array, so dq has to come from
	// this thread's portal. The software cursor is not touched, having moved when the entry was
	// deferred.
	dcap_one(p, static_cast<unsigned>(dq - p->shadow_dqrr), park_request != 0);
}

void qman_dca_index(uint8_t index, int park_request)
{
	dcap_one(affine(), index, park_request != 0);
}

/* ---- The frame-queue table ---- */

int qman_setup_fq_lookup_table(size_t num_entries)
{
	// One slot more than asked for, since tags run from 1 to num_entries and 0 stands for no
	// queue.
	auto **t = static_cast<qman_fq **>(calloc(num_entries + 1, sizeof(qman_fq *)));
	if (t == nullptr) {
		QBMAN_ERR("QMan: Could not allocate fq lookup table\n");
		return -ENOMEM;
	}
	qm_fq_table = t;
	qm_fq_table_size = num_entries;
	return 0;
}

struct qman_fq *qman_fq_lookup_table_get(uint32_t tag)
{
	return qm_fq_lookup(tag);
}

uint64_t qman_dropped_entries(void)
{
	return __atomic_load_n(&dropped, __ATOMIC_RELAXED);
}

namespace {

int table_add(qman_fq *fq)
{
	if (qm_fq_table == nullptr)
		return -ENOMEM;
	ovx_spinlock_lock(&qm_fq_table_lock);
	// Takes the lowest free slot, so with slots 1 and 3 in use the new queue gets tag 2. A full
	// table gives -ENOMEM.
	for (size_t i = 1; i <= qm_fq_table_size; i++) {
		if (qm_fq_table[i] == nullptr) {
			fq->tag = static_cast<uint32_t>(i);
			// The tag is stored before the pointer is released, so a reader that finds the queue
			// also sees it filled in.
			__atomic_store_n(&qm_fq_table[i], fq, __ATOMIC_RELEASE);
			ovx_spinlock_unlock(&qm_fq_table_lock);
			return 0;
		}
	}
	ovx_spinlock_unlock(&qm_fq_table_lock);
	return -ENOMEM;
}

void table_del(qman_fq *fq)
{
	if (qm_fq_table == nullptr || fq->tag == 0 || fq->tag > qm_fq_table_size)
		return;
	ovx_spinlock_lock(&qm_fq_table_lock);
	// The slot is cleared if it still holds this queue. One that has since gone to another queue
	// is left alone.
	if (qm_fq_table[fq->tag] == fq)
		__atomic_store_n(&qm_fq_table[fq->tag], nullptr, __ATOMIC_RELEASE);
	ovx_spinlock_unlock(&qm_fq_table_lock);
}

/* The retirement list, ascending FQID. -EBUSY when the FQID is on it. */
int retire_list_add(qman_portal *p, qman_fq *fq)
{
	// Stops at the first entry not below the new FQID. Adding 7 to 5 and 9 stops at 9, and 7 is
	// linked between them. If the walk runs off the end, the new entry goes after the tail.
	qman_fq *at = p->retire_head;
	while (at != nullptr && at->fqid < fq->fqid)
		at = at->node_next;
	if (at != nullptr && at->fqid == fq->fqid)
		return -EBUSY;
	fq->node_next = at;
	fq->node_prev = at != nullptr ? at->node_prev : p->retire_tail;
	if (fq->node_prev != nullptr)
		fq->node_prev->node_next = fq;
	else
		p->retire_head = fq;
	if (at != nullptr)
		at->node_prev = fq;
	else
		p->retire_tail = fq;
	return 0;
}

} // namespace

namespace ovx::zeda_qbman {

void qm_retire_list_del(qman_portal *p, qman_fq *fq)
{
	// Without a previous node the queue has to be the head. If it is not, it was not listed and
	// nothing changes, so removing twice does no harm because the links are cleared below.
	if (fq->node_prev != nullptr)
		fq->node_prev->node_next = fq->node_next;
	else if (p->retire_head == fq)
		p->retire_head = fq->node_next;
	else
		return; /* not on the list */
	if (fq->node_next != nullptr)
		fq->node_next->node_prev = fq->node_prev;
	else
		p->retire_tail = fq->node_prev;
	fq->node_next = fq->node_prev = nullptr;
}

qman_fq *qm_retire_list_find(qman_portal *p, uint32_t fqid)
{
	// The ascending order lets the search give up at the first larger FQID.
	for (qman_fq *f = p->retire_head; f != nullptr && f->fqid <= fqid; f = f->node_next)
		if (f->fqid == fqid)
			return f;
	return nullptr;
}

} // namespace ovx::zeda_qbman

/* ---- Frame queues ---- */

namespace {

const uint8_t *alter_fq(qman_portal *p, uint8_t verb, uint32_t fqid)
{
	uint8_t *cmd = qm_mc_start(p);
	put_be32(cmd + QM_MCC_ALTERFQ_FQID, fqid);
	cmd[QM_MCC_ALTERFQ_COUNT] = 0;
	return qm_mc_run(p, cmd, verb);
}

/* A query of fqid's descriptor (0x44) or non-programmable fields (0x45):
 * the result line, or null after its message when none came. */
const uint8_t *query_fq(qman_portal *p, uint8_t verb, uint32_t fqid)
{
	uint8_t *cmd = qm_mc_start(p);
	put_be32(cmd + QM_MCC_ALTERFQ_FQID, fqid);
	return qm_mc_run(p, cmd, verb);
}

void fqd_from_result(const uint8_t *b, qm_fqd *fqd)
{
	// The fields sit packed at fixed byte offsets, so they are read one by one instead of through
	// a struct. context_b is copied raw, which keeps the tag as it was written.
	fqd->orpc = b[0];
	fqd->cgid = b[1];
	fqd->fq_ctrl = get_be16(b + 2);
	fqd->dest_wq = get_be16(b + 4);
	fqd->ics_cred = get_be16(b + 6);
	fqd->td = get_be16(b + 8);
	memcpy(&fqd->context_b, b + 10, 4);
	fqd->context_a = get_be64(b + 14);
}

void fqd_to_cmd(uint8_t *b, const qm_fqd *fqd)
{
	// The exact mirror of fqd_from_result. A change to an offset or a byte order in one has to be
	// made in the other as well.
	b[0] = fqd->orpc;
	b[1] = fqd->cgid;
	put_be16(b + 2, fqd->fq_ctrl);
	put_be16(b + 4, fqd->dest_wq);
	put_be16(b + 6, fqd->ics_cred);
	put_be16(b + 8, fqd->td);
	memcpy(b + 10, &fqd->context_b, 4);
	put_be64(b + 14, fqd->context_a);
}

uint32_t frm_cnt_of(const uint8_t *rr)
{
	// A 24-bit big-endian count: bytes 01 02 03 give 0x010203, or 66051 frames.
	return static_cast<uint32_t>(rr[QM_MCR_QUERYFQ_NP_FRM_CNT]) << 16 |
	       static_cast<uint32_t>(rr[QM_MCR_QUERYFQ_NP_FRM_CNT + 1]) << 8 | rr[QM_MCR_QUERYFQ_NP_FRM_CNT + 2];
}

} // namespace

int qman_create_fq(uint32_t fqid, uint32_t flags, struct qman_fq *fq)
{
	// With the dynamic flag the fqid passed in is replaced by an allocated one, and the failure
	// paths below give it back.
	if (flags & QMAN_FQ_DYNAMIC_FQID) {
		const int r = qman_alloc_fqid_range(&fqid, 1, 0, 0);
		if (r < 0)
			return r;
	}
	fq->fqid = fqid;
	// Kept in ring order alongside fqid and used by the enqueue path.
	fq->fqid_be = ovx_cpu_to_be_32(fqid);
	fq->flags = flags;
	fq->state = qman_fq_state_oos;
	ovx_spinlock_init(&fq->fqlock);
	fq->cgr_groupid = 0;
	fq->node_next = fq->node_prev = nullptr;
	if (table_add(fq) != 0) {
		QBMAN_MSG("", "Find empty table entry failed\n");
		if (flags & QMAN_FQ_DYNAMIC_FQID)
			qman_release_fqid_range(fqid, 1);
		return -ENOMEM;
	}
	// A plain queue starts out of service without a hardware query. With QMAN_FQ_AS_IS and no
	// QMAN_FQ_NO_MODIFY, its real state is read back instead.
	if (!(flags & QMAN_FQ_AS_IS) || (flags & QMAN_FQ_NO_MODIFY))
		return 0;
	qman_portal *p = affine();
	const uint8_t *rr = query_fq(p, QM_MCC_VERB_QUERYFQ, fqid);
	if (rr == nullptr || rr[1] != QM_MCR_RESULT_OK) {
		QBMAN_ERR("QUERYFQ failed: %s\n", rr != nullptr ? qm_mcr_result_str(rr[1]) : "time-out");
		if (flags & QMAN_FQ_DYNAMIC_FQID)
			qman_release_fqid_range(fqid, 1);
		return -EIO;
	}
	// The descriptor is copied out before the second query starts a new command, as rr points into
	// the portal.
	qm_fqd fqd;
	fqd_from_result(rr + QM_MCR_QUERYFQ_FQD, &fqd);
	fq->cgr_groupid = fqd.cgid;
	rr = query_fq(p, QM_MCC_VERB_QUERYFQ_NP, fqid);
	if (rr == nullptr || rr[1] != QM_MCR_RESULT_OK) {
		QBMAN_ERR("QUERYFQ_NP failed: %s\n", rr != nullptr ? qm_mcr_result_str(rr[1]) : "time-out");
		if (flags & QMAN_FQ_DYNAMIC_FQID)
			qman_release_fqid_range(fqid, 1);
		return -EIO;
	}
	const uint8_t st = rr[QM_MCR_QUERYFQ_NP_STATE];
	switch (st & QM_MCR_NP_STATE_MASK) {
	case QM_MCR_NP_STATE_RETIRED:
		fq->state = qman_fq_state_retired;
		if (frm_cnt_of(rr) != 0)
			fq->flags |= QMAN_FQ_NOT_EMPTY;
		break;
	// Tentatively scheduled, truly scheduled and active all count as scheduled in software. The R
	// bit on top marks a change still in progress.
	case QM_MCR_NP_STATE_TEN_SCHED:
	case QM_MCR_NP_STATE_TRU_SCHED:
	case QM_MCR_NP_STATE_ACTIVE:
		fq->state = qman_fq_state_sched;
		if (st & QM_MCR_NP_STATE_R)
			fq->flags |= QMAN_FQ_CHANGING;
		break;
	case QM_MCR_NP_STATE_PARKED:
		fq->state = qman_fq_state_parked;
		break;
	default:
		break;
	}
	if (fqd.fq_ctrl & QM_FQCTRL_CGE)
		fq->flags |= QMAN_FQ_CGR_ENABLED;
	return 0;
}

void qman_destroy_fq(struct qman_fq *fq)
{
	// A queue in another state is left untouched and the caller is not told, so a scheduled queue
	// has to be retired and taken out of service first.
	if (fq->state != qman_fq_state_oos && fq->state != qman_fq_state_parked)
		return;
	if (fq->flags & QMAN_FQ_DYNAMIC_FQID)
		qman_release_fqid_range(fq->fqid, 1);
	table_del(fq);
}

uint32_t qman_fq_fqid(struct qman_fq *fq)
{
	return fq->fqid;
}

void qman_fq_state(struct qman_fq *fq, enum qman_fq_state *state, uint32_t *flags)
{
	if (state != nullptr)
		*state = static_cast<enum qman_fq_state>(fq->state);
	if (flags != nullptr)
		*flags = static_cast<uint32_t>(fq->flags);
}

int qman_init_fq(struct qman_fq *fq, uint32_t flags, struct qm_mcc_initfq *opts)
{
	if (fq->state != qman_fq_state_oos && fq->state != qman_fq_state_parked)
		return -EINVAL;
	// The two write-enable bits exclude each other, so a request that has both is turned down
	// before a command is built.
	if (opts != nullptr && (opts->we_mask & QM_INITFQ_WE_OAC) && (opts->we_mask & QM_INITFQ_WE_TDTHRESH))
		return -EINVAL;
	qman_portal *p = affine();
	fq_lock(fq);
	// The state is checked a second time under the lock. A queue that changed in between gives
	// -EBUSY, where the unlocked check gives -EINVAL.
	if ((fq->flags & QMAN_FQ_CHANGING) || fq->state == qman_fq_state_sched ||
	    fq->state == qman_fq_state_retired) {
		fq_unlock(fq);
		return -EBUSY;
	}
	// Works on a copy, so the tag, address and work queue filled in below do not show up in the
	// caller's opts. Null opts means all fields zero.
	qm_mcc_initfq o{};
	if (opts != nullptr)
		o = *opts;
	o.fqid = fq->fqid;
	o.count = 0;
	if (!(fq->flags & QMAN_FQ_DC_PORTAL)) {
		// Makes the hardware return the tag with each frame, and it is by the tag that the receive
		// paths find the queue. It overrides a context_b given by the caller.
		o.we_mask |= QM_INITFQ_WE_CONTEXTB;
		o.fqd.context_b = fq->tag;
		if (o.we_mask & QM_INITFQ_WE_CONTEXTA) {
			// The caller keeps the bits outside the address mask, while the address itself is
			// replaced by that of the queue object. Without a caller's context A, zero is written
			// so that no earlier value remains.
			o.fqd.context_a = (o.fqd.context_a & ~QM_FQD_CONTEXTA_ADDR_MASK) |
					  (static_cast<uint64_t>(ovx_io_dma_addr(fq)) & QM_FQD_CONTEXTA_ADDR_MASK);
		} else {
			o.we_mask |= QM_INITFQ_WE_CONTEXTA;
			o.fqd.context_a = 0;
		}
	}
	// Directs the queue to this portal's own channel. A work queue chosen by the caller is kept,
	// otherwise number 4 is used.
	if (flags & QMAN_INITFQ_FLAG_LOCAL) {
		o.fqd.dest_wq = static_cast<uint16_t>(p->config.channel << QM_FQD_CHAN_SHIFT | (o.fqd.dest_wq & QM_FQD_WQ_MASK));
		if (!(o.we_mask & QM_INITFQ_WE_DESTWQ)) {
			o.fqd.dest_wq = static_cast<uint16_t>((o.fqd.dest_wq & ~QM_FQD_WQ_MASK) | 4);
			o.we_mask |= QM_INITFQ_WE_DESTWQ;
		}
	}
	uint8_t *cmd = qm_mc_start(p);
	put_be16(cmd + QM_MCC_INITFQ_WE_MASK, o.we_mask);
	put_be32(cmd + QM_MCC_INITFQ_FQID, o.fqid);
	put_be16(cmd + QM_MCC_INITFQ_COUNT, 0);
	fqd_to_cmd(cmd + QM_MCC_INITFQ_FQD, &o.fqd);
	const uint8_t verb = (flags & QMAN_INITFQ_FLAG_SCHED) ? QM_MCC_VERB_INITFQ_SCHED : QM_MCC_VERB_INITFQ_PARKED;
	const uint8_t *rr = qm_mc_run(p, cmd, verb);
	if (rr == nullptr || rr[1] != QM_MCR_RESULT_OK) {
		fq_unlock(fq);
		return rr == nullptr ? -ETIMEDOUT : -EIO;
	}
	// The software copy follows only after the hardware accepted the command, and only for fields
	// whose write-enable bit was set.
	if (o.we_mask & QM_INITFQ_WE_FQCTRL) {
		if (o.fqd.fq_ctrl & QM_FQCTRL_CGE)
			fq->flags |= QMAN_FQ_CGR_ENABLED;
		else
			fq->flags &= ~QMAN_FQ_CGR_ENABLED;
	}
	if (o.we_mask & QM_INITFQ_WE_CGID)
		fq->cgr_groupid = o.fqd.cgid;
	fq->state = (flags & QMAN_INITFQ_FLAG_SCHED) ? qman_fq_state_sched : qman_fq_state_parked;
	fq_unlock(fq);
	return 0;
}

namespace {

/* Schedule, out of service and flow control: state checked, the alter
 * command sent, the new state set on success. */
int alter_simple(qman_fq *fq, uint32_t need, uint64_t busy, uint8_t verb, int new_state)
{
	// A wrong state gives -EINVAL at once. Under the lock the same test or a busy flag gives
	// -EBUSY. On success a new_state below 0 leaves the state as it is, which flow control relies
	// on.
	if (fq->state != need)
		return -EINVAL;
	fq_lock(fq);
	if ((fq->flags & busy) || fq->state != need) {
		fq_unlock(fq);
		return -EBUSY;
	}
	const uint8_t *rr = alter_fq(affine(), verb, fq->fqid);
	int ret = 0;
	if (rr == nullptr)
		ret = -ETIMEDOUT;
	else if (rr[1] != QM_MCR_RESULT_OK)
		ret = -EIO;
	else if (new_state >= 0)
		fq->state = static_cast<uint32_t>(new_state);
	fq_unlock(fq);
	return ret;
}

} // namespace

int qman_schedule_fq(struct qman_fq *fq)
{
	return alter_simple(fq, qman_fq_state_parked, QMAN_FQ_CHANGING, QM_MCC_VERB_ALTER_SCHED, qman_fq_state_sched);
}

int qman_oos_fq(struct qman_fq *fq)
{
	// Besides a change in progress, remaining frames or an order-restoration list hold the queue
	// back, so it has to be drained before it can go out of service.
	return alter_simple(fq, qman_fq_state_retired, QMAN_FQ_CHANGING | QMAN_FQ_NOT_EMPTY | QMAN_FQ_ORL,
			    QM_MCC_VERB_ALTER_OOS, qman_fq_state_oos);
}

int qman_fq_flow_control(struct qman_fq *fq, int xon)
{
	return alter_simple(fq, qman_fq_state_sched, QMAN_FQ_CHANGING,
			    xon ? QM_MCC_VERB_ALTER_FQXON : QM_MCC_VERB_ALTER_FQXOFF, -1);
}

// Returns 0 when the retirement is complete, 1 when the hardware will finish it later with a
// message, or a negative error. With 1 the state and the caller's flags are not updated yet, and
// QMAN_FQ_CHANGING blocks other operations.
int qman_retire_fq(struct qman_fq *fq, uint32_t *flags)
{
	if (fq->state != qman_fq_state_parked && fq->state != qman_fq_state_sched)
		return -EINVAL;
	qman_portal *p = affine();
	fq_lock(fq);
	if ((fq->flags & QMAN_FQ_CHANGING) || (fq->state != qman_fq_state_parked && fq->state != qman_fq_state_sched)) {
		fq_unlock(fq);
		return -EBUSY;
	}
	// Listed before the command goes out, so that qm_retire_list_find can match a later message to
	// the queue. A failed command takes it off again.
	if (retire_list_add(p, fq) != 0) {
		QBMAN_ERR("ERROR: double FQ-retirement %d\n", fq->fqid);
		fq_unlock(fq);
		return -EBUSY;
	}
	const uint8_t *rr = alter_fq(p, QM_MCC_VERB_ALTER_RETIRE, fq->fqid);
	if (rr == nullptr || (rr[1] != QM_MCR_RESULT_OK && rr[1] != QM_MCR_RESULT_PENDING)) {
		qm_retire_list_del(p, fq);
		fq_unlock(fq);
		return rr == nullptr ? -ETIMEDOUT : -EIO;
	}
	if (rr[1] == QM_MCR_RESULT_PENDING) {
		fq->flags |= QMAN_FQ_CHANGING;
		fq_unlock(fq);
		return 1;
	}
	const uint8_t fqs = rr[QM_MCR_ALTERFQ_FQS];
	if (fqs & QM_MCR_FQS_NOTEMPTY)
		fq->flags |= QMAN_FQ_NOT_EMPTY;
	// With an order-restoration list outstanding the queue stays on the retirement list, since
	// more is still to come for it.
	if (fqs & QM_MCR_FQS_ORLPRESENT)
		fq->flags |= QMAN_FQ_ORL;
	else
		qm_retire_list_del(p, fq);
	if (flags != nullptr)
		*flags = static_cast<uint32_t>(fq->flags);
	fq->state = qman_fq_state_retired;
	fq_unlock(fq);
	// A retirement that ends at once is reported to the callback through a message built here, so
	// the user handles both cases in one place. The lock is already released, so the callback may
	// take it.
	if (fq->fqs != nullptr) {
		qm_mr_entry msg{};
		msg.verb = QM_MR_VERB_FQRNI;
		msg.fqs = fqs;
		msg.fqid = fq->fqid;
		msg.tag = fq->tag;
		fq->fqs(p, fq, &msg);
	}
	return 0;
}

int qman_query_fq(struct qman_fq *fq, struct qm_fqd *fqd)
{
	const uint8_t *rr = query_fq(affine(), QM_MCC_VERB_QUERYFQ, fq->fqid);
	if (rr == nullptr)
		return -ETIMEDOUT;
	if (rr[1] != QM_MCR_RESULT_OK)
		return -EIO;
	fqd_from_result(rr + QM_MCR_QUERYFQ_FQD, fqd);
	return 0;
}

int qman_query_fq_np(struct qman_fq *fq, struct qm_mcr_queryfq_np *np)
{
	const uint8_t *rr = query_fq(affine(), QM_MCC_VERB_QUERYFQ_NP, fq->fqid);
	if (rr == nullptr)
		return -ETIMEDOUT;
	// An FQID the hardware does not accept gets its own error code, so a caller walking over queue
	// numbers can tell the end of the range from a failure.
	if (rr[1] == QM_MCR_RESULT_ERR_FQID)
		return -ERANGE;
	if (rr[1] != QM_MCR_RESULT_OK)
		return -EIO;
	memcpy(np->raw, rr + 2, sizeof(np->raw));
	np->state = rr[QM_MCR_QUERYFQ_NP_STATE];
	np->frm_cnt = frm_cnt_of(rr);
	return 0;
}

int qman_query_fq_frm_cnt(struct qman_fq *fq, uint32_t *frm_cnt)
{
	qm_mcr_queryfq_np np;
	const int r = qman_query_fq_np(fq, &np);
	if (r == 0)
		*frm_cnt = np.frm_cnt;
	return r;
}

int qman_query_fq_has_pkts(struct qman_fq *fq)
{
	uint32_t n = 0;
	// A failed query also gives 0, so 0 does not prove that the queue is empty.
	return qman_query_fq_frm_cnt(fq, &n) == 0 && n != 0;
}

int qman_query_wq(uint8_t query_dedicated, struct qm_mcr_querywq *wq)
{
	qman_portal *p = affine();
	uint8_t *cmd = qm_mc_start(p);
	put_be16(cmd + QM_MCC_QUERYWQ_CHANNEL, wq->channel_id);
	const uint8_t *rr = qm_mc_run(p, cmd, query_dedicated ? QM_MCC_VERB_QUERYWQ_DEDICATED : QM_MCC_VERB_QUERYWQ);
	if (rr == nullptr || rr[1] != QM_MCR_RESULT_OK) {
		QBMAN_ERR("QUERYWQ failed: %s\n", rr != nullptr ? qm_mcr_result_str(rr[1]) : "time-out");
		return rr == nullptr ? -ETIMEDOUT : -EIO;
	}
	// channel_id is both input and output: the queried channel goes in, and the hardware's answer
	// replaces it.
	wq->channel_id = get_be16(rr + QM_MCC_QUERYWQ_CHANNEL);
	for (unsigned i = 0; i < 8; i++)
		wq->wq_len[i] = get_be32(rr + QM_MCR_QUERYWQ_WQ + 4 * i);
	return 0;
}

/* ---- Shutdown of any FQID ---- */

namespace {

// Separate bits, so that results of several drain passes can be joined with OR.
constexpr unsigned drain_fq_empty = 1, drain_expired = 2, drain_any = 4;

/* Consumes every DQRR entry present, one DCAP each: what was seen. */
unsigned drain_dqrr(qman_portal *p, uint32_t fqid)
{
	unsigned seen = 0;
	for (;;) {
		dqrr_pvb_update(p);
		if (p->dqrr.fill == 0)
			return seen;
		const uint8_t *e = p->dqrr.cursor;
		seen |= drain_any;
		// The empty mark is taken from entries of the wanted queue alone, though entries of other
		// queues are consumed as well, without reaching their callbacks. The portal should carry
		// no live traffic at this time.
		if (get_be32(e + QM_DQRR_FQID) == fqid && (e[QM_DQRR_STAT] & QM_DQRR_STAT_FQ_EMPTY))
			seen |= drain_fq_empty;
		if (e[QM_DQRR_STAT] & QM_DQRR_STAT_DQCR_EXPIRED)
			seen |= drain_expired;
		dcap_one(p, ring_idx(p->dqrr, e), false);
		dqrr_next(p);
	}
}

/* Consumes every MR entry present; true when one has the notification
 * verb. */
bool drain_mr(qman_portal *p, uint8_t verb)
{
	bool found = false;
	for (;;) {
		const uint8_t *e = p->mr.ring + (static_cast<unsigned>(p->mr.pi) << 6);
		if ((cena_verb(e) & QM_VERB_VBIT) != p->mr.vbit)
			break;
		if ((e[0] & QM_MR_VERB_TYPE_MASK) == verb)
			found = true;
		// Producer and consumer sides move together, because the message is used up as soon as it
		// has been looked at. The index written to the register frees the slot.
		p->mr.pi = (p->mr.pi + 1) & QM_MR_PI_MASK;
		if (p->mr.pi == 0)
			p->mr.vbit ^= QM_VERB_VBIT;
		p->mr.cursor += 64;
		if (p->mr.cursor == p->mr.ring + 64 * QM_MR_SIZE)
			p->mr.cursor = p->mr.ring;
		p->mr.ci = (p->mr.ci + 1) & QM_MR_PI_MASK;
		reg_out(p->addr_cinh, QM_REG_MR_CI_CINH, p->mr.ci);
	}
	return found;
}

int shutdown_timeout(const char *what, uint32_t fqid)
{
	QBMAN_ERR("qman_shutdown_fq: %s of FQID 0x%x did not end within %u us\n", what, fqid, QMAN_WAIT_TIMEOUT_US);
	return -ETIMEDOUT;
}

} // namespace

// Brings a queue out of service knowing just its number: retire, wait for the message, drain the
// frames, wait for the order-restoration list, then take it out of service. Steps that do not
// apply are passed over, and a queue already out of service returns 0 at once.
int qman_shutdown_fq(uint32_t fqid)
{
	qman_portal *p = affine();
	const uint8_t *rr = query_fq(p, QM_MCC_VERB_QUERYFQ_NP, fqid);
	if (rr == nullptr)
		return -ETIMEDOUT;
	// State, channel and retirement result are copied into locals, because the following commands
	// reuse the portal's result lines.
	const uint8_t state = rr[QM_MCR_QUERYFQ_NP_STATE] & QM_MCR_NP_STATE_MASK;
	if (state == QM_MCR_NP_STATE_OOS)
		return 0;
	rr = query_fq(p, QM_MCC_VERB_QUERYFQ, fqid);
	if (rr == nullptr)
		return -ETIMEDOUT;
	const uint16_t dest_wq = get_be16(rr + QM_MCR_QUERYFQ_FQD + 4);
	const uint16_t channel = dest_wq >> QM_FQD_CHAN_SHIFT;
	if (state == QM_MCR_NP_STATE_RETIRED) {
		rr = alter_fq(p, QM_MCC_VERB_ALTER_OOS, fqid);
		if (rr == nullptr)
			return -ETIMEDOUT;
		if (rr[1] != QM_MCR_RESULT_OK) {
			QBMAN_ERR("OOS Failed on FQID 0x%x\n", fqid);
			return -1;
		}
		return 0;
	}
	if (state < QM_MCR_NP_STATE_TEN_SCHED || state > QM_MCR_NP_STATE_ACTIVE)
		return -1;
	rr = alter_fq(p, QM_MCC_VERB_ALTER_RETIRE, fqid);
	if (rr == nullptr)
		return -ETIMEDOUT;
	const uint8_t res = rr[1];
	const uint8_t fqs = rr[QM_MCR_ALTERFQ_FQS];
	if (res != QM_MCR_RESULT_OK && res != QM_MCR_RESULT_PENDING) {
		QBMAN_ERR("qman_retire_fq failed on FQ 0x%x, result=0x%x\n", fqid, res);
		return -1;
	}
	const bool pending = res == QM_MCR_RESULT_PENDING;
	bool orl = (fqs & QM_MCR_FQS_ORLPRESENT) != 0;
	if (pending) {
		/* A channel past the pool channels (a direct-connect one) has no
		 * bit here; the drain below still reaches its frames. */
		uint32_t chans = 0;
		// Picks the channel the queue feeds, so that its remaining entries can flow out and let
		// the retirement finish. With qm_channel_pool1 at 0x21, channel 0x23 becomes pool 3.
		if (channel < qm_channel_pool1)
			chans = QM_SDQCR_CHANNELS_DEDICATED;
		else if (channel - qm_channel_pool1 < QM_SDQCR_POOL_CHANNELS)
			chans = QM_SDQCR_CHANNELS_POOL(channel - qm_channel_pool1 + 1);
		reg_out(p->addr_cinh, QM_REG_DQRR_SDQCR, QM_SDQCR_TYPE_ACTIVE | chans);
		bool found = false;
		const bool ok = wait_until(
			[&] {
				drain_dqrr(p, fqid);
				/* A pending answer cannot tell of an order-restoration
				 * list; the notification's status byte does. */
				const uint8_t *e = p->mr.ring + (static_cast<unsigned>(p->mr.pi) << 6);
				if ((cena_verb(e) & QM_VERB_VBIT) == p->mr.vbit &&
				    (e[0] & QM_MR_VERB_TYPE_MASK) == QM_MR_VERB_FQRN && get_be32(e + QM_MR_FQID) == fqid)
					orl = orl || (e[QM_MR_FQRN_FQS] & QM_MCR_FQS_ORLPRESENT) != 0;
				// The call comes first in the OR so that the ring is drained on each turn.
				found = drain_mr(p, QM_MR_VERB_FQRN) || found;
				return found;
			},
			QMAN_WAIT_TIMEOUT_US);
		if (!ok) {
			reg_out(p->addr_cinh, QM_REG_DQRR_SDQCR, 0);
			return shutdown_timeout("the retirement", fqid);
		}
	}
	if (pending || (fqs & QM_MCR_FQS_NOTEMPTY)) {
		/* Volatile dequeues of three frames, each waited for to its
		 * last entry, until one says the queue is empty. */
		bool empty = false, stuck = false;
		const bool ok = wait_until(
			[&] {
				// One command fetches at most three frames, so a queue of seven takes several
				// rounds. Waiting for the expired mark keeps the next command from being written
				// while the last is still running.
				reg_out(p->addr_cinh, QM_REG_DQRR_VDQCR, fqid | 3U << QM_VDQCR_NUMFRAMES_SHIFT);
				unsigned seen = 0;
				if (!wait_until(
					    [&] {
						    seen |= drain_dqrr(p, fqid);
						    return (seen & drain_expired) != 0;
					    },
					    QMAN_WAIT_TIMEOUT_US))
					stuck = true;
				empty = (seen & drain_fq_empty) != 0;
				return stuck || empty;
			},
			QMAN_WAIT_TIMEOUT_US);
		if (!ok || stuck) {
			reg_out(p->addr_cinh, QM_REG_DQRR_SDQCR, 0);
			return shutdown_timeout("the drain", fqid);
		}
	}
	reg_out(p->addr_cinh, QM_REG_DQRR_SDQCR, 0);
	if (orl) {
		bool found = false;
		// The message saying that the order-restoration list is gone has to arrive before the
		// queue may go out of service.
		if (!wait_until(
			    [&] {
				    found = drain_mr(p, QM_MR_VERB_FQRL) || found;
				    return found;
			    },
			    QMAN_WAIT_TIMEOUT_US))
			return shutdown_timeout("the order-restoration drain", fqid);
	}
	rr = alter_fq(p, QM_MCC_VERB_ALTER_OOS, fqid);
	if (rr == nullptr)
		return -ETIMEDOUT;
	if (rr[1] != QM_MCR_RESULT_OK) {
		QBMAN_ERR("OOS after drain Failed on FQID 0x%x, result 0x%x\n", fqid, rr[1]);
		return -1;
	}
	return 0;
}

/* ---- Congestion groups ---- */

namespace {

// Packs the group settings at their command offsets. initcgr_from_result reads the same offsets
// back, so both have to change together.
void initcgr_to_cmd(uint8_t *cmd, const qm_mcc_initcgr &o)
{
	put_be16(cmd + QM_CGR_WE_MASK, o.we_mask);
	put_be32(cmd + QM_CGR_WR_PARM_G, o.wr_parm_g);
	put_be32(cmd + QM_CGR_WR_PARM_Y, o.wr_parm_y);
	put_be32(cmd + QM_CGR_WR_PARM_R, o.wr_parm_r);
	cmd[QM_CGR_WR_PARM_R + 4] = o.wr_en_g;
	cmd[QM_CGR_WR_PARM_R + 5] = o.wr_en_y;
	cmd[QM_CGR_WR_PARM_R + 6] = o.wr_en_r;
	cmd[QM_CGR_CSCN_EN] = o.cscn_en;
	put_be32(cmd + QM_CGR_CSCN_TARG, o.cscn_targ);
	cmd[QM_CGR_CSTD_EN] = o.cstd_en;
	cmd[QM_CGR_CS] = o.cs;
	put_be16(cmd + QM_CGR_CS_THRES, o.cs_thres);
	cmd[QM_CGR_MODE] = o.mode;
	cmd[QM_MCC_CGR_CGID] = o.cgid;
}

void initcgr_from_result(const uint8_t *rr, qm_mcc_initcgr *o)
{
	o->we_mask = get_be16(rr + QM_CGR_WE_MASK);
	o->wr_parm_g = get_be32(rr + QM_CGR_WR_PARM_G);
	o->wr_parm_y = get_be32(rr + QM_CGR_WR_PARM_Y);
	o->wr_parm_r = get_be32(rr + QM_CGR_WR_PARM_R);
	o->wr_en_g = rr[QM_CGR_WR_PARM_R + 4];
	o->wr_en_y = rr[QM_CGR_WR_PARM_R + 5];
	o->wr_en_r = rr[QM_CGR_WR_PARM_R + 6];
	o->cscn_en = rr[QM_CGR_CSCN_EN];
	o->cscn_targ = get_be32(rr + QM_CGR_CSCN_TARG);
	o->cstd_en = rr[QM_CGR_CSTD_EN];
	o->cs = rr[QM_CGR_CS];
	o->cs_thres = get_be16(rr + QM_CGR_CS_THRES);
	o->mode = rr[QM_CGR_MODE];
	o->cgid = rr[QM_MCC_CGR_CGID];
}

int send_cgr(qman_portal *p, uint8_t cgid, uint32_t flags, const qm_mcc_initcgr *opts)
{
	// Null opts sends a zeroed command with no write-enable bits. The group number is filled in
	// here, so the caller's cgid has no effect.
	qm_mcc_initcgr o{};
	if (opts != nullptr)
		o = *opts;
	o.cgid = cgid;
	uint8_t *cmd = qm_mc_start(p);
	initcgr_to_cmd(cmd, o);
	// The flag chooses between initialising the group and modifying the fields named in we_mask.
	const uint8_t *rr = qm_mc_run(p, cmd, (flags & QMAN_CGR_FLAG_USE_INIT) ? QM_MCC_VERB_INITCGR : QM_MCC_VERB_MODIFYCGR);
	if (rr == nullptr)
		return -ETIMEDOUT;
	return rr[1] == QM_MCR_RESULT_OK ? 0 : -EIO;
}

int query_cgr(qman_portal *p, uint8_t cgid, qm_mcr_querycgr *q)
{
	uint8_t *cmd = qm_mc_start(p);
	cmd[QM_MCC_CGR_CGID] = cgid;
	const uint8_t *rr = qm_mc_run(p, cmd, QM_MCC_VERB_QUERYCGR);
	if (rr == nullptr || rr[1] != QM_MCR_RESULT_OK) {
		QBMAN_ERR("QUERY_CGR failed: %s\n", rr != nullptr ? qm_mcr_result_str(rr[1]) : "time-out");
		return rr == nullptr ? -ETIMEDOUT : -EIO;
	}
	// Host-order fields are unpacked first, and the rest of the line is also kept as it came, from
	// byte 2 on.
	initcgr_from_result(rr, &q->cgr);
	memcpy(q->raw, rr + 2, sizeof(q->raw));
	for (unsigned i = 0; i < 4; i++)
		q->cscn_targ_swp[i] = get_be32(rr + QM_MCR_QUERYCGR_CSCN_TARG_SWP + 4 * i);
	return 0;
}

bool cgr_state_bit(const qman_cgrs *c, uint32_t cgrid)
{
	// Bits count from the top of each word: group 37 is in word 1 at bit 31 - 5 = 26.
	return (c->state[cgrid / 32] >> (31 - cgrid % 32)) & 1;
}

void cgr_list_append(qman_portal *p, qman_cgr *cgr)
{
	// Like cgr_list_del it takes no lock itself. The callers hold the portal's cgr_lock.
	cgr->next = nullptr;
	cgr->prev = p->cgr_tail;
	if (p->cgr_tail != nullptr)
		p->cgr_tail->next = cgr;
	else
		p->cgr_head = cgr;
	p->cgr_tail = cgr;
}

void cgr_list_del(qman_portal *p, qman_cgr *cgr)
{
	if (cgr->prev != nullptr)
		cgr->prev->next = cgr->next;
	else
		p->cgr_head = cgr->next;
	if (cgr->next != nullptr)
		cgr->next->prev = cgr->prev;
	else
		p->cgr_tail = cgr->prev;
	cgr->next = cgr->prev = nullptr;
}

} // namespace

int qman_query_cgr(struct qman_cgr *cgr, struct qm_mcr_querycgr *result)
{
	return query_cgr(affine(), static_cast<uint8_t>(cgr->cgrid), result);
}

int qman_query_congestion(struct qm_mcr_querycongestion *congestion)
{
	return qm_query_congestion(affine(), congestion);
}

namespace ovx::zeda_qbman {

int qm_query_congestion(qman_portal *p, qm_mcr_querycongestion *congestion)
{
	uint8_t *cmd = qm_mc_start(p);
	const uint8_t *rr = qm_mc_run(p, cmd, QM_MCC_VERB_QUERYCONGESTION);
	if (rr == nullptr || rr[1] != QM_MCR_RESULT_OK) {
		QBMAN_ERR("QUERY_CONGESTION failed: %s\n", rr != nullptr ? qm_mcr_result_str(rr[1]) : "time-out");
		return rr == nullptr ? -ETIMEDOUT : -EIO;
	}
	for (unsigned i = 0; i < 8; i++)
		congestion->state[i] = get_be32(rr + QM_MCR_QUERYCONGESTION_STATE + 4 * i);
	return 0;
}

} // namespace ovx::zeda_qbman

int qman_testwrite_cgr(struct qman_cgr *cgr, uint64_t i_bcnt, struct qm_mcr_cgrtestwrite *result)
{
	qman_portal *p = affine();
	uint8_t *cmd = qm_mc_start(p);
	// The byte count is 40 bits wide: 0x0102030405 is sent as the byte 01 and then the word
	// 02030405. Higher bits are dropped.
	cmd[QM_CGR_TESTWRITE_I_BCNT] = static_cast<uint8_t>(i_bcnt >> 32);
	put_be32(cmd + QM_CGR_TESTWRITE_I_BCNT + 1, static_cast<uint32_t>(i_bcnt));
	cmd[QM_MCC_CGR_CGID] = static_cast<uint8_t>(cgr->cgrid);
	const uint8_t *rr = qm_mc_run(p, cmd, QM_MCC_VERB_CGRTESTWRITE);
	if (rr == nullptr || rr[1] != QM_MCR_RESULT_OK) {
		QBMAN_ERR("CGR TEST WRITE failed: %s\n", rr != nullptr ? qm_mcr_result_str(rr[1]) : "time-out");
		return rr == nullptr ? -ETIMEDOUT : -EIO;
	}
	memcpy(result->raw, rr + 2, sizeof(result->raw));
	return 0;
}

int qman_modify_cgr(struct qman_cgr *cgr, uint32_t flags, struct qm_mcc_initcgr *opts)
{
	return send_cgr(affine(), static_cast<uint8_t>(cgr->cgrid), flags, opts);
}

int qman_create_cgr(struct qman_cgr *cgr, uint32_t flags, struct qm_mcc_initcgr *opts)
{
	// The command holds the group number in one byte, and a larger one would be cut to a different
	// group.
	if (cgr->cgrid > 255)
		return -EINVAL;
	qman_portal *p = affine();
	const uint8_t cgid = static_cast<uint8_t>(cgr->cgrid);
	// Remembered so that qman_delete_cgr can refuse a call from another portal, whose list does
	// not hold this object.
	cgr->chan = p->config.channel;
	ovx_spinlock_lock(&p->cgr_lock);
	if (opts != nullptr) {
		qm_mcr_querycgr q;
		int r = query_cgr(p, cgid, &q);
		if (r != 0) {
			ovx_spinlock_unlock(&p->cgr_lock);
			return r;
		}
		qm_mcc_initcgr o = *opts;
		// From revision 0x0300 the upper half names one portal together with a write bit. Before
		// that the field is a bitmap, so the current value is read first and this portal's bit
		// added: channel 3 sets 0x10000000.
		if (qman_ip_rev >= 0x0300)
			o.cscn_targ = (o.cscn_targ & 0xFFFF) | static_cast<uint32_t>(QM_CGR_TARG_UDP_CTRL_WRITE_BIT | p->config.channel) << 16;
		else
			o.cscn_targ = q.cgr.cscn_targ | (0x80000000U >> (p->config.channel & 31));
		o.we_mask |= QM_CGR_WE_CSCN_TARG;
		r = send_cgr(p, cgid, flags, &o);
		if (r != 0) {
			ovx_spinlock_unlock(&p->cgr_lock);
			return r;
		}
	}
	// Added once the hardware has accepted the settings, so a failure above leaves no trace on the
	// list.
	cgr_list_append(p, cgr);
	qm_mcr_querycgr q;
	if (query_cgr(p, cgid, &q) != 0) {
		QBMAN_CRIT("CGR HW state partially modified\n");
	} else if (cgr->cb != nullptr && q.cgr.cscn_en && cgr_state_bit(&p->cgrs[1], cgid)) {
		cgr->cb(p, cgr, 1);
	}
	ovx_spinlock_unlock(&p->cgr_lock);
	return 0;
}

int qman_create_cgr_to_dcp(struct qman_cgr *cgr, uint32_t flags, uint16_t dcp_portal, struct qm_mcc_initcgr *opts)
{
	if (qman_ip_rev < 0x0300) {
		QBMAN_WARN("QMan version doesn't support CSCN => DCP portal\n");
		return -EINVAL;
	}
	if (cgr->cgrid > 255)
		return -EINVAL;
	qman_portal *p = affine();
	qm_mcr_querycgr q;
	// The answer serves as a check that the group can be reached. Its contents are not merged into
	// the new settings.
	const int r = query_cgr(p, static_cast<uint8_t>(cgr->cgrid), &q);
	if (r != 0)
		return r == -ETIMEDOUT ? r : -EIO;
	qm_mcc_initcgr o{};
	if (opts != nullptr)
		o = *opts;
	o.we_mask |= QM_CGR_WE_CSCN_TARG;
	// The caller's lower 16 bits stay, and the upper half names the direct-connect portal with the
	// write and DCP bits. No list entry is made, since the notices do not come to this portal.
	o.cscn_targ = (o.cscn_targ & 0xFFFF) |
		      static_cast<uint32_t>(QM_CGR_TARG_UDP_CTRL_WRITE_BIT | QM_CGR_TARG_UDP_CTRL_DCP | dcp_portal) << 16;
	return send_cgr(p, static_cast<uint8_t>(cgr->cgrid), opts != nullptr ? flags : 0, &o);
}

int qman_delete_cgr(struct qman_cgr *cgr)
{
	qman_portal *p = affine();
	if (cgr->chan != p->config.channel) {
		QBMAN_CRIT("Attempting to delete cgr from different portal than it was create: create 0x%x, delete 0x%x\n",
			   cgr->chan, p->config.channel);
		return -EINVAL;
	}
	ovx_spinlock_lock(&p->cgr_lock);
	// Unlinked first, so that the search below finds other users of the group and not this one.
	cgr_list_del(p, cgr);
	for (qman_cgr *i = p->cgr_head; i != nullptr; i = i->next) {
		// Another object on this portal still wants notices for the same group, so the hardware
		// target stays as it is.
		if (i->cgrid == cgr->cgrid && i->cb != nullptr) {
			ovx_spinlock_unlock(&p->cgr_lock);
			return 0;
		}
	}
	qm_mcr_querycgr q;
	int r = query_cgr(p, static_cast<uint8_t>(cgr->cgrid), &q);
	if (r == 0) {
		qm_mcc_initcgr o{};
		o.we_mask = QM_CGR_WE_CSCN_TARG;
		// The channel without the write bit removes this portal as a target on newer revisions. On
		// older ones its bit is cleared from the bitmap just read, leaving the other portals' bits
		// set.
		if (qman_ip_rev >= 0x0300)
			o.cscn_targ = static_cast<uint32_t>(p->config.channel) << 16;
		else
			o.cscn_targ = q.cgr.cscn_targ & ~(0x80000000U >> (p->config.channel & 31));
		r = send_cgr(p, static_cast<uint8_t>(cgr->cgrid), 0, &o);
	}
	// The hardware may still send notices for the group, so the object goes back on the list, at
	// its tail, and the caller must keep it alive.
	if (r != 0)
		cgr_list_append(p, cgr);
	ovx_spinlock_unlock(&p->cgr_lock);
	return r;
}
