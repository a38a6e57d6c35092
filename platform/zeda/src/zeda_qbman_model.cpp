/*
 * The queue and buffer managers behind the zeda software portals
 * (zeda_qbman_model.h). One lock serves the whole model: portals of
 * several threads reach the same queues, and a delivery on one thread
 * writes another portal's ring.
 */
#include "zeda_qbman_model.h"

#include <errno.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "ovx_io.h"
#include "qm_gen1.h"

namespace ovx::zeda_model {

using namespace ovx::qm::gen1;

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

// Registers are kept as 32-bit words, so the one at byte offset 0x10 is regs[4].
constexpr unsigned NREGS = PORTAL_LEN / 4;
constexpr uint64_t bman_pool_size = 0xFFFFFFFFu; /* pools have no fixed size here */

// Acquire order: bytes of the line read after this one are at least as new as the valid bit it
// returned.
uint8_t ld8_acquire(const uint8_t *p)
{
	return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

void st8_release(uint8_t *p, uint8_t v)
{
	__atomic_store_n(p, v, __ATOMIC_RELEASE);
}

/* A result or ring entry: bytes 1-63 first, then byte 0, with release. */
void publish(uint8_t *dst, const uint8_t *src)
{
	// A reader polls byte 0 for a new entry, so that byte must not become visible before the rest
	// of the line.
	memcpy(dst + 1, src + 1, LINE - 1);
	st8_release(dst, src[0]);
}

/* Moves a ring index on, flipping the phase at the wrap. */
void ring_next(unsigned &idx, uint8_t &vb, unsigned size)
{
	// In a ring of 8, index 7 moves to 0 and the valid bit expected or written changes, which
	// tells entries of this lap from leftovers of the last one.
	if (++idx == size) {
		idx = 0;
		vb ^= VB;
	}
}

/* The consumer index the block stashes in a cache-enabled line. */
void stash_ci(uint8_t *line, unsigned ci)
{
	// The big-endian word is built aside and stored in one piece, so a polling reader cannot see
	// half an index.
	uint32_t word;
	put_be32(reinterpret_cast<uint8_t *>(&word), ci);
	__atomic_store_n(reinterpret_cast<uint32_t *>(line), word, __ATOMIC_RELEASE);
}

/* A management command interface: the phase it expects and the result
 * line that answers next. */
struct CmdIf {
	// Valid bit the next command must carry; it alternates with each command taken.
	uint8_t vb = VB;
	unsigned rr = 1;
	// When set, commands are consumed but get no answer.
	bool never = false;
	/* Takes the command in line c into cmd when its valid bit is the
	 * expected one: the result line it is answered on, cleared, or null
	 * (also when answers are held back). */
	uint8_t *take(const uint8_t *c, uint8_t *rr0, uint8_t *cmd, bool *phase_ok)
	{
		*phase_ok = (__atomic_load_n(c, __ATOMIC_ACQUIRE) & VB) == vb;
		// A command out of phase changes nothing: the same phase and result line are still
		// expected.
		if (!*phase_ok)
			return nullptr;
		memcpy(cmd, c, LINE);
		uint8_t *r = rr0 + rr * LINE;
		// Byte 0 goes first, so a reader cannot take the old answer while the line is being wiped.
		st8_release(r, 0);
		memset(r + 1, 0, LINE - 1);
		// Phase and result line advance even when the answer is withheld, which keeps them in step
		// with a sender that moves on after a timeout.
		vb ^= VB;
		rr ^= 1;
		return never ? nullptr : r;
	}
};

// The states stored per queue. The finer ones a query reports (active, scheduled with or without
// frames) are worked out in hw_state.
enum class Sched : uint8_t { oos, retired, parked, sched };

} // namespace

struct QbmanModel::Impl {
	// A QMan portal as the model sees it. q_reset returns all of it to these defaults except the
	// window, the bound descriptor and the mapped flag.
	struct QPortal {
		bool mapped = false;
		int irq_fd = -1;
		uint8_t *ce = nullptr;
		// Values in host byte order; ci_read and ci_write swap them at the window.
		std::array<uint32_t, NREGS> regs{};
		unsigned eq_ci = 0;
		uint8_t eq_vb = VB;
		// Lines flushed but not yet consumed. Flushes may come in any order, consumption follows
		// eq_ci.
		std::array<bool, EQCR_SIZE> eq_flushed{};
		bool eq_stalled = false;
		unsigned dq_pi = 0;
		uint8_t dq_vb = VB;
		// Entries delivered and not yet consumed; they may be consumed out of order, so a flag per
		// entry is needed besides the indexes.
		std::array<bool, DQRR_SIZE> dq_held{};
		// The queue each entry came from, needed at its consumption to release the right hold.
		std::array<uint32_t, DQRR_SIZE> dq_fqid{};
		unsigned mr_pi = 0;
		uint8_t mr_vb = VB;
		CmdIf mc;
		bool dq_stalled = false;
		// The one outstanding volatile dequeue: its queue and how many frames it may still
		// deliver.
		struct {
			bool active = false;
			uint32_t fqid = 0;
			unsigned left = 0;
		} vdq;
		unsigned sdq_next = 0; /* the channel the static dequeue tries first */
		// Counts rises of the line that were signalled on a bound descriptor, not latched sources.
		uint64_t irqs = 0;
		bool irq_up = false;
	};
	// The BMan counterpart: a release ring and a command interface, with no dequeue or message
	// ring.
	struct BPortal {
		bool mapped = false;
		int irq_fd = -1;
		uint8_t *ce = nullptr;
		std::array<uint32_t, NREGS> regs{};
		unsigned rc_ci = 0;
		uint8_t rc_vb = VB;
		std::array<bool, RCR_SIZE> rc_flushed{};
		bool rc_stalled = false;
		CmdIf mc;
	};
	// A frame queue's record. It outlives an out-of-service change, so descriptor fields stay
	// until an initialisation overwrites them.
	struct Fq {
		Sched st = Sched::oos;
		bool pending = false;      /* retirement pending */
		// Keeps a retirement pending, even with nothing held, until hold_retirement() turns it
		// off.
		bool hold_retire = false;
		// Portal owed the message when a pending retirement completes; -1 for none.
		int retire_portal = -1;
		std::array<uint8_t, FQD_LEN> fqd{};
		bool xoff = false;
		// Set once ensure_fq has created the core's queue, which happens on first need.
		bool in_engine = false;
		int orl_wait = -1;         /* retired with entries held for order: the portal told when drained */
		bool held_elsewhere = false; /* set active from outside: entries held by someone else */
	};
	/* A congestion group's settings as the commands write them; its count
	 * and state are the core's (its group of the same ID, in bytes). */
	struct Cgr {
		bool cscn_en = false, cstd_en = false;
		uint32_t targ = 0;         /* software portals: 0x80000000 >> channel (channels 0-31) */
		std::array<uint32_t, 4> targ_words{}; /* channels 0-127 */
		uint32_t dcp = 0;          /* direct-connect portals notified */
		uint32_t wr[3]{};
		uint8_t wr_en[3]{};
		uint16_t cs_thres = 0;
		uint8_t mode = 0;
	};

	explicit Impl(const QbmanConfig &c);
	~Impl();

	QbmanConfig cfg;
	qm::Engine engine;
	// Recursive because direct-connect consumers run while it is held and may call the model again
	// on the same thread.
	mutable std::recursive_mutex lock;
	size_t region_len = 0;
	uint8_t *ci_region = nullptr, *ce_region = nullptr;
	bool routed_ci = false, routed_ce = false;
	std::vector<QPortal> q;
	std::vector<BPortal> b;
	// A std::map, so a reference to one queue stays valid while a nested call adds another.
	std::map<uint32_t, Fq> fqs;
	std::array<Cgr, 256> cgrs{};
	std::map<uint16_t, DcConsumer> dc;
	QbmanViolations viol;
	std::string last;
	// Borrowed register file with the depletion thresholds; null until declare_bman_ccsr().
	model::RegFile *bccsr = nullptr;

	void violation(uint64_t &counter, const std::string &why)
	{
		counter++;
		last = why;
	}

	static uint64_t ci_read(void *ctx, uint64_t off, unsigned width);
	static void ci_write(void *ctx, uint64_t off, uint64_t v, unsigned width);
	static void ce_cache(void *ctx, uint64_t off, unsigned op);

	/* QMan */
	uint32_t qreg(unsigned p, uint32_t off) const { return q[p].regs[off / 4]; }
	// Stores the value alone; the side effects of a driver's write are in q_write.
	void set_qreg(unsigned p, uint32_t off, uint32_t v) { q[p].regs[off / 4] = v; }
	void q_reset(unsigned p);
	void q_write(unsigned p, uint32_t off, uint32_t v);
	void raise(unsigned p, uint32_t bits);
	void level(unsigned p);
	void irq_check(unsigned p);
	void eqcr_flush(unsigned p, unsigned idx);
	void eqcr_drain(unsigned p);
	void eqcr_take(unsigned p, const uint8_t *e);
	void orp_take(unsigned p, const EqcrEntry &d, const uint8_t *e);
	bool orl_present(uint32_t fqid) const { return engine.orp_waiting(fqid); }
	uint8_t admit(uint32_t fqid, const uint8_t *fd);
	void enqueue_frame(int p, uint32_t fqid, const uint8_t *fd, const uint8_t *tag_be, uint16_t seqnum);
	void ensure_fq(uint32_t fqid);
	void sync_fq(uint32_t fqid);
	void cg_sync(uint8_t cgid);
	void cg_changed(uint32_t cgid);
	bool fq_held(uint32_t fqid) const { return engine.fq_holder(fqid) != qm::NO_PORTAL; }
	void ern(int p, uint8_t rc, uint32_t fqid, const uint8_t *fd, const uint8_t *tag_be, uint16_t seqnum);
	void mr_put(unsigned p, uint8_t *entry);
	void fqs_message(unsigned p, uint8_t verb, uint8_t status, uint32_t fqid, const uint8_t *ctxb);
	// Creates an out-of-service record on first use, so callers check the FQID first; code that
	// must not create one uses fqs.find().
	Fq &fq(uint32_t fqid) { return fqs[fqid]; }
	// FQIDs are 24 bits wide and 0 is not a queue.
	bool fqid_ok(uint32_t fqid) { return fqid != 0 && fqid <= 0xFFFFFF; }
	// The destination word holds the channel above a 3-bit work queue: 0x0213 is channel 0x42,
	// work queue 3.
	uint16_t fq_channel(const Fq &f) const { return uint16_t(be16(f.fqd.data() + FQD_DEST_WQ) >> 3); }
	uint8_t fq_wq(const Fq &f) const { return f.fqd[FQD_DEST_WQ + 1] & 7; }
	uint32_t fq_frames(uint32_t fqid) const;
	uint8_t hw_state(uint32_t fqid, const Fq &f) const;
	bool fq_member(const Fq &f) const { return (be16(f.fqd.data() + FQD_FQ_CTRL) & FQ_CTRL_CGE) != 0; }
	void deliver(uint32_t fqid, int from = -1);
	void serve_all();
	void fill(unsigned p);
	bool take_static(unsigned p, uint32_t *fqid, qm::Dequeued *d);
	bool dq_room(unsigned p) const;
	void dq_write(unsigned p, uint32_t fqid, const qm::Dequeued *d, uint8_t stat, uint8_t tok);
	void dq_ack(unsigned p, unsigned idx, bool park);
	void dq_update_ci(unsigned p);
	void park(unsigned p, uint32_t fqid);
	void retire_complete(uint32_t fqid);
	void vdq_start(unsigned p, uint32_t v);
	void mc_take(unsigned p);
	void mc_answer(unsigned p, const uint8_t *c, uint8_t *r);
	bool mc_fq_answer(unsigned p, const QmCommand &d, uint8_t *r);
	bool mc_fq_alter(unsigned p, const QmCommand &d, uint8_t *r);
	void mc_group_answer(const QmCommand &d, const uint8_t *c, uint8_t *r);
	void cgr_fields(const uint8_t *c, uint16_t we, Cgr &g, bool init);
	void cgr_query(const Cgr &g, uint64_t bytes, bool congested, uint8_t *r);

	/* BMan */
	void b_reset(unsigned p);
	void b_write(unsigned p, uint32_t off, uint32_t v);
	void rcr_flush(unsigned p, unsigned idx);
	void rcr_drain(unsigned p);
	void bm_release(const RcrEntry &e);
	void bm_take(unsigned p);
	// The core's pool identifiers are shifted by one: BPID 0 is core pool 1.
	uint16_t bm_pool(uint8_t bpid) const { return uint16_t(bpid + 1); }
};

QbmanModel::Impl::Impl(const QbmanConfig &c) : cfg(c), q(c.qman_portals), b(c.bman_portals)
{
	// Both regions have one layout, QMan portals first and BMan portals after them. With 4 QMan
	// portals, BMan portal 1 is at slot 5.
	region_len = size_t(c.qman_portals + c.bman_portals) * PORTAL_LEN;
	// Without portals both regions stay null and ok() is false.
	if (region_len == 0)
		return;
	void *ci = mmap(nullptr, region_len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	void *ce = mmap(nullptr, region_len, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	// Either mapping may fail alone, so the one that succeeded is released. The null regions then
	// make portal_cinh() and portal_cena() return null.
	if (ci == MAP_FAILED || ce == MAP_FAILED) {
		if (ci != MAP_FAILED)
			munmap(ci, region_len);
		if (ce != MAP_FAILED)
			munmap(ce, region_len);
		return;
	}
	ci_region = static_cast<uint8_t *>(ci);
	ce_region = static_cast<uint8_t *>(ce);
	for (unsigned p = 0; p < q.size(); p++) {
		// The window address must be set first, since q_reset clears that memory.
		q[p].ce = ce_region + size_t(p) * PORTAL_LEN;
		q_reset(p);
	}
	for (unsigned p = 0; p < b.size(); p++) {
		b[p].ce = ce_region + size_t(q.size() + p) * PORTAL_LEN;
		b_reset(p);
	}
	for (unsigned i = 0; i < c.bman_pools; i++)
		engine.bp_create(bm_pool(uint8_t(i)), bman_pool_size);
	// Brings the core's 256 groups in line with the default settings before changes are reported.
	for (unsigned i = 0; i < cgrs.size(); i++)
		cg_sync(uint8_t(i));
	/* Under the engine's lock, from a call this model made under its own. */
	engine.set_cg_notify([this](const qm::CgChange &ch) { cg_changed(ch.cgid); });
	/* The registers answer through one range; the rings and command lines
	 * are memory the model reads when the driver flushes a line. */
	routed_ci = ovx_io_model_register(ci_region, region_len, ci_read, ci_write, this) == 0;
	routed_ce = ovx_io_model_register_cached(ce_region, region_len, nullptr, nullptr, ce_cache, this) == 0;
}

QbmanModel::Impl::~Impl()
{
	// The ranges are withdrawn before the memory goes, so no access can be routed to an unmapped
	// window.
	if (routed_ci)
		ovx_io_model_unregister(ci_region);
	if (routed_ce)
		ovx_io_model_unregister(ce_region);
	if (ci_region != nullptr)
		munmap(ci_region, region_len);
	if (ce_region != nullptr)
		munmap(ce_region, region_len);
}

/* ---- the seam ---- */

uint64_t QbmanModel::Impl::ci_read(void *ctx, uint64_t off, unsigned width)
{
	Impl *m = static_cast<Impl *>(ctx);
	guard g(m->lock);
	const size_t p = off / PORTAL_LEN;
	const uint32_t reg = uint32_t(off % PORTAL_LEN);
	const bool qman = p < m->q.size();
	// Slots past the QMan portals belong to BMan, hence the subtraction.
	const bool mapped = qman ? m->q[p].mapped : m->b[p - m->q.size()].mapped;
	// Checked before the register array is used; a refused read yields 0.
	if (width != 4 || reg % 4 != 0 || !mapped) {
		m->violation(m->viol.bad_access, "a portal register read not 32 bits wide or of a portal not mapped");
		return 0;
	}
	const uint32_t v = qman ? m->q[p].regs[reg / 4] : m->b[p - m->q.size()].regs[reg / 4];
	// The registers are big-endian to the driver and in host order here.
	return __builtin_bswap32(v);
}

void QbmanModel::Impl::ci_write(void *ctx, uint64_t off, uint64_t v, unsigned width)
{
	Impl *m = static_cast<Impl *>(ctx);
	guard g(m->lock);
	const size_t p = off / PORTAL_LEN;
	const uint32_t reg = uint32_t(off % PORTAL_LEN);
	const bool qman = p < m->q.size();
	const bool mapped = qman ? m->q[p].mapped : m->b[p - m->q.size()].mapped;
	if (width != 4 || reg % 4 != 0 || !mapped) {
		m->violation(m->viol.bad_access, "a portal register write not 32 bits wide or of a portal not mapped");
		return;
	}
	// The inverse of the swap in ci_read, so the handlers below work on host-order values.
	const uint32_t val = __builtin_bswap32(uint32_t(v));
	if (qman)
		m->q_write(unsigned(p), reg, val);
	else
		m->b_write(unsigned(p - m->q.size()), reg, val);
}

void QbmanModel::Impl::ce_cache(void *ctx, uint64_t off, unsigned op)
{
	Impl *m = static_cast<Impl *>(ctx);
	guard g(m->lock);
	const size_t p = off / PORTAL_LEN;
	// An operation may name any byte of a line; the handlers want the line's start.
	const uint32_t line = uint32_t(off % PORTAL_LEN) & ~(LINE - 1);
	if (p < m->q.size()) {
		if (!m->q[p].mapped)
			return m->violation(m->viol.bad_access, "a cache operation on a portal not mapped");
		/* A clean hands a line over; an invalidate or a prefetch is the
		 * driver reading (it may look at a line it has not written yet). */
		if (op == OVX_CACHE_OP_CLEAN) {
			if (line < QCE_EQCR + EQCR_SIZE * LINE)
				m->eqcr_flush(unsigned(p), line / LINE);
			else if (line == QCE_CR)
				m->mc_take(unsigned(p));
		}
		/* The driver looks at its DQRR: serve what waits. */
		if ((op == OVX_CACHE_OP_CLEAN_INVAL || op == OVX_CACHE_OP_PREFETCH) && line >= QCE_DQRR &&
		    line < QCE_DQRR + DQRR_SIZE * LINE)
			m->fill(unsigned(p));
		return;
	}
	const unsigned bp = unsigned(p - m->q.size());
	if (!m->b[bp].mapped)
		return m->violation(m->viol.bad_access, "a cache operation on a portal not mapped");
	// Reading a BMan line triggers no work, so only a clean matters here.
	if (op != OVX_CACHE_OP_CLEAN)
		return;
	if (line >= BCE_RCR && line < BCE_RCR + RCR_SIZE * LINE)
		m->rcr_flush(bp, (line - BCE_RCR) / LINE);
	else if (line == BCE_CR)
		m->bm_take(bp);
}

/* ---- QMan: registers and interrupts ---- */

void QbmanModel::Impl::q_reset(unsigned p)
{
	// What must survive is saved, the rest goes back to the defaults. That also ends stalls and
	// withheld answers and returns all phases to their starting value.
	QPortal &s = q[p];
	uint8_t *ce = s.ce;
	const int fd = s.irq_fd;
	const bool mapped = s.mapped;
	s = QPortal{};
	s.ce = ce;
	s.irq_fd = fd;
	s.mapped = mapped;
	memset(ce, 0, PORTAL_LEN);
	// The producer registers carry the phase just above the index: bit 0x8 for the EQCR and
	// message ring, 0x10 for the DQRR. Index 0 in the first phase thus reads 0x8 or 0x10.
	set_qreg(p, QCI_EQCR_PI, 0x8);
	set_qreg(p, QCI_DQRR_PI, 0x10);
	set_qreg(p, QCI_MR_PI, 0x8);
}

/* The portal's interrupt line: up while an enabled source is latched and
 * nothing inhibits it; the bound descriptor is written as it goes up. */
void QbmanModel::Impl::irq_check(unsigned p)
{
	QPortal &s = q[p];
	const bool up = (qreg(p, QCI_ISR) & qreg(p, QCI_IER)) != 0 && qreg(p, QCI_IIR) == 0;
	// Only the change from down to up signals, so further sources latched while the line is up
	// cause no second write.
	const bool rising = up && !s.irq_up;
	s.irq_up = up;
	// The line's state is already recorded above, so binding a descriptor while the line is up
	// does not signal by itself.
	if (!rising || s.irq_fd < 0)
		return;
	s.irqs++;
	eventfd_write(s.irq_fd, 1);
}

/* The ring sources are levels: a clear of a status bit whose condition
 * still holds (entries left) sets it again. */
void QbmanModel::Impl::level(unsigned p)
{
	const QPortal &s = q[p];
	uint32_t bits = 0;
	unsigned held = 0;
	for (bool h : s.dq_held)
		held += h ? 1 : 0;
	// Held entries are counted instead of subtracting indexes, because consumption may leave gaps.
	if (held > (qreg(p, QCI_DQRR_ITR) & 0xF))
		bits |= QIRQ_DQRI;
	// The mask handles the wrap: in a ring of 8 with producer 1 and consumer 6, (1 - 6) & 7 gives
	// 3 waiting messages.
	if (((s.mr_pi - qreg(p, QCI_MR_CI)) & (MR_SIZE - 1)) > (qreg(p, QCI_MR_ITR) & 7))
		bits |= QIRQ_MRI;
	if (bits != 0)
		raise(p, bits);
}

void QbmanModel::Impl::raise(unsigned p, uint32_t bits)
{
	// Sources disabled in ISDR are not latched at all. Those merely not enabled in IER are latched
	// and raise the line when IER admits them later.
	bits &= ~qreg(p, QCI_ISDR) & QIRQ_VISIBLE;
	if (bits == 0)
		return;
	set_qreg(p, QCI_ISR, qreg(p, QCI_ISR) | bits);
	irq_check(p);
}

void QbmanModel::Impl::q_write(unsigned p, uint32_t off, uint32_t v)
{
	switch (off) {
	case QCI_EQCR_PI:
	case QCI_EQCR_CI:
	case QCI_DQRR_PI:
	case QCI_DQRR_CI:
	case QCI_MR_PI:
		return; /* the block's own indexes */
	case QCI_DQRR_DCAP:
		// In the mask form the top bit is entry 0, so 0xA0000000 in the mask names entries 0 and
		// 2. This form cannot park a queue.
		if (v & DCAP_MASK_FORM) {
			for (unsigned i = 0; i < DQRR_SIZE; i++)
				if (v & (0x80000000u >> i))
					dq_ack(p, i, false);
		} else {
			dq_ack(p, v & DCAP_IDX, (v & DCAP_PARK) != 0);
		}
		// The consumer index is recomputed once after all consumptions; then the freed room is
		// filled.
		dq_update_ci(p);
		fill(p);
		return;
	case QCI_DQRR_VDQCR:
		vdq_start(p, v);
		return;
	case QCI_ISR:
		// Writing ones clears bits. The line is evaluated before level() latches lasting
		// conditions again, so entries still waiting produce a new rise and a new signal.
		set_qreg(p, off, qreg(p, off) & ~v);
		irq_check(p);
		level(p);
		return;
	case QCI_MR_CI:
		set_qreg(p, off, v & (MR_SIZE - 1));
		return;
	default:
		break;
	}
	set_qreg(p, off, v);
	// A new channel selection or a larger fill limit may let waiting frames in; enabling or
	// uninhibiting may raise the line for sources already latched.
	if (off == QCI_DQRR_SDQCR || off == QCI_CFG)
		fill(p);
	else if (off == QCI_IER || off == QCI_IIR)
		irq_check(p);
}

/* ---- QMan: enqueue ---- */

void QbmanModel::Impl::eqcr_flush(unsigned p, unsigned idx)
{
	// The flag is kept during a stall, so the entries flushed meanwhile are taken when the stall
	// ends.
	q[p].eq_flushed[idx] = true;
	if (!q[p].eq_stalled)
		eqcr_drain(p);
}

void QbmanModel::Impl::eqcr_drain(unsigned p)
{
	QPortal &s = q[p];
	while (s.eq_flushed[s.eq_ci]) {
		s.eq_flushed[s.eq_ci] = false;
		uint8_t *e = s.ce + QCE_EQCR + s.eq_ci * LINE;
		// The index does not move, so the same line is expected again, this time with the right
		// phase.
		if ((ld8_acquire(e) & VB) != s.eq_vb) {
			violation(viol.out_of_phase, "an EQCR line flushed with its valid bit out of phase");
			break;
		}
		// Copied before the consumer index is published, because the driver may refill the line as
		// soon as it sees the index.
		uint8_t copy[LINE];
		memcpy(copy, e, LINE);
		ring_next(s.eq_ci, s.eq_vb, EQCR_SIZE);
		set_qreg(p, QCI_EQCR_CI, s.eq_ci);
		set_qreg(p, QCI_EQCR_PI, s.eq_ci | (s.eq_vb ? 0x8 : 0));
		stash_ci(s.ce + QCE_EQCR_CI, s.eq_ci);
		eqcr_take(p, copy);
		raise(p, QIRQ_EQCI);
		/* Below the threshold: fewer entries waiting than it names. */
		const uint32_t ithresh = qreg(p, QCI_EQCR_ITR) & 7;
		// With a threshold of 3, two waiting entries raise the source; a threshold of 0 never
		// does.
		unsigned waiting = 0;
		for (bool f : s.eq_flushed)
			waiting += f ? 1 : 0;
		if (waiting < ithresh)
			raise(p, QIRQ_EQRI);
	}
}

void QbmanModel::Impl::eqcr_take(unsigned p, const uint8_t *e)
{
	const EqcrEntry d = decode_eqcr(e);
	if (!d.known) {
		violation(viol.unknown_verb, "an EQCR entry with command 0");
		return;
	}
	if (d.cmd == EQCR_ENQUEUE)
		enqueue_frame(int(p), d.fqid, d.fd, e + 12, d.seqnum);
	else
		orp_take(p, d, e);
	// An enqueue may also consume a DQRR entry. That comes after the frame is placed, so the
	// entry's queue is still held by this portal until then.
	if (d.dca) {
		dq_ack(p, d.dca_idx, d.dca_park);
		dq_update_ci(p);
		fill(p);
	}
}

/* Order restoration on the core's point named by the entry's ORP FQID,
 * with a window of half the 14-bit space and loose ordering: an entry
 * whose sequence number is the next one goes through (with the early ones
 * it releases); one ahead of it within half the space waits; one behind it
 * (late, or a repeat) goes through at once. An entry with "not last in
 * sequence" keeps the number for the next fragment; "next expected"
 * restarts the point at its number; an order-restoration-only entry
 * (command 2) fills its number's hole. Frames the point lets go are
 * placed here, so a rejection reaches the portal that sent the frame. */
void QbmanModel::Impl::orp_take(unsigned p, const EqcrEntry &d, const uint8_t *e)
{
	// The frame is not lost for want of an order point: an enqueue goes ahead unordered, and a
	// pure order entry has nothing more to do.
	if (!fqid_ok(d.orp)) {
		violation(viol.unknown_fq, "an order-restoration point of FQID 0");
		if (d.cmd == EQCR_ORP_ENQUEUE)
			enqueue_frame(int(p), d.fqid, d.fd, e + 12, d.seqnum);
		return;
	}
	engine.orp_create(d.orp, {0x2000, true}); /* -EEXIST after the first entry */
	const uint16_t sn = d.seqnum & EQCR_SEQ_NUM;
	const bool nlis = (d.seqnum & EQCR_SEQ_NLIS) != 0;
	// The restart precedes the entry's own processing, so this entry is the expected one.
	if (d.seqnum & EQCR_SEQ_NESN)
		engine.orp_restart(d.orp, sn);
	std::vector<qm::Released> out;
	if (d.cmd == EQCR_ORP_ENQUEUE) {
		qm::Frame f = frame_from_fd(d.fd);
		/* Who sent it, for its rejection: the portal, the sequence word
		 * and the tag as the entry carries it. */
		uint32_t tag;
		memcpy(&tag, e + 12, 4);
		// Portal in bits 48-63, sequence word in 32-47, tag in 0-31: portal 3 with sequence 0x12
		// gives 0x00030012 in the upper half. The tag is copied bytewise, so it goes back out in
		// the same byte order.
		f.cookie = uint64_t(p) << 48 | uint64_t(d.seqnum) << 32 | tag;
		engine.enqueue_ordered(d.fqid, d.orp, sn, nlis, f, &out);
	} else {
		engine.orp_skip(d.orp, sn, nlis, &out);
	}
	// An entry may release frames that other portals sent earlier, so the sender comes from the
	// cookie and not from p.
	for (const qm::Released &r : out) {
		const uint32_t tag = uint32_t(r.frame.cookie);
		enqueue_frame(int(r.frame.cookie >> 48), r.fqid, r.frame.fd.data(), reinterpret_cast<const uint8_t *>(&tag),
			      uint16_t(r.frame.cookie >> 32));
	}
	/* A retired queue's list drained. */
	if (!engine.orp_waiting(d.orp)) {
		// Looked up without creating a record: an order point need not be a known frame queue.
		auto f = fqs.find(d.orp);
		if (f != fqs.end() && f->second.st == Sched::retired && f->second.orl_wait >= 0) {
			fqs_message(unsigned(f->second.orl_wait), MR_VERB_FQRL, 0, d.orp, nullptr);
			// Cleared so the message is sent once per retirement.
			f->second.orl_wait = -1;
		}
	}
}

void QbmanModel::Impl::mr_put(unsigned p, uint8_t *entry)
{
	QPortal &s = q[p];
	const unsigned ci = qreg(p, QCI_MR_CI) & (MR_SIZE - 1);
	// One slot stays empty so that a full ring differs from an empty one; a ring of 8 holds 7
	// messages. On overflow the message is dropped and counted.
	if (((s.mr_pi - ci) & (MR_SIZE - 1)) == MR_SIZE - 1) {
		violation(viol.mr_overflow, "a message lost to a full message ring");
		return;
	}
	// The valid bit is set here, so callers pass a verb without caring about the phase.
	entry[0] = uint8_t((entry[0] & ~VB) | s.mr_vb);
	publish(s.ce + QCE_MR + s.mr_pi * LINE, entry);
	ring_next(s.mr_pi, s.mr_vb, MR_SIZE);
	set_qreg(p, QCI_MR_PI, s.mr_pi | (s.mr_vb ? 0x8 : 0));
	/* Not empty: more entries than the threshold. */
	if (((s.mr_pi - ci) & (MR_SIZE - 1)) > (qreg(p, QCI_MR_ITR) & 7))
		raise(p, QIRQ_MRI);
}

void QbmanModel::Impl::ern(int p, uint8_t rc, uint32_t fqid, const uint8_t *fd, const uint8_t *tag_be, uint16_t seqnum)
{
	// Nobody can be told, so the frame is discarded through the core.
	if (p < 0 || !q[unsigned(p)].mapped) {
		engine.discard(frame_from_fd(fd));
		return;
	}
	uint8_t m[LINE] = {};
	m[0] = MR_VERB_ERN;
	put_be16(m + MR_OFF_SEQNUM, seqnum);
	m[MR_OFF_RC] = rc;
	put_be32(m + MR_OFF_FQID, fqid);
	if (tag_be != nullptr)
		memcpy(m + MR_OFF_TAG, tag_be, 4);
	memcpy(m + MR_OFF_FD, fd, 16);
	// mr_put has no return value; a change of the overflow count shows that the rejection was
	// lost. The frame then has no owner left and is discarded.
	const uint64_t before = viol.mr_overflow;
	mr_put(unsigned(p), m);
	if (viol.mr_overflow != before)
		engine.discard(frame_from_fd(fd));
}

void QbmanModel::Impl::fqs_message(unsigned p, uint8_t verb, uint8_t status, uint32_t fqid, const uint8_t *ctxb)
{
	// A portal of -1 becomes a huge unsigned number here and is dropped like any other unknown
	// one.
	if (p >= q.size() || !q[p].mapped)
		return;
	uint8_t m[LINE] = {};
	m[0] = verb;
	m[1] = status;
	put_be32(m + MR_OFF_FQID, fqid);
	if (ctxb != nullptr)
		memcpy(m + MR_OFF_TAG, ctxb, 4);
	mr_put(p, m);
}

uint32_t QbmanModel::Impl::fq_frames(uint32_t fqid) const
{
	uint32_t frames = 0, bytes = 0;
	// A queue the core does not know counts as empty.
	return engine.fq_query(fqid, &frames, &bytes) ? frames : 0;
}

uint8_t QbmanModel::Impl::hw_state(uint32_t fqid, const Fq &f) const
{
	switch (f.st) {
	case Sched::oos:
		return FQ_OOS;
	case Sched::retired:
		return FQ_RETIRED;
	case Sched::parked:
		return FQ_PARKED;
	case Sched::sched:
		break;
	}
	// Being held outranks the frame count: a held queue is active whether or not frames remain.
	if (fq_held(fqid) || f.held_elsewhere)
		return FQ_ACTIVE;
	return fq_frames(fqid) > 0 ? FQ_TRU_SCHED : FQ_TEN_SCHED;
}

/* The core's group follows the settings: congested above the threshold,
 * in bytes, never with a threshold of 0. */
void QbmanModel::Impl::cg_sync(uint8_t cgid)
{
	const uint64_t thres = cs_thres_bytes(cgrs[cgid].cs_thres);
	qm::CgConfig c;
	c.bytes = true;
	// For a threshold of 4096 bytes, entry is set to 4097 and exit to 4096.
	c.entry = thres != 0 ? thres + 1 : 0;
	c.exit = thres;
	engine.cg_modify(cgid, c);
}

/* A group's state changed: the portals it targets are told. */
void QbmanModel::Impl::cg_changed(uint32_t cgid)
{
	if (cgid >= cgrs.size())
		return;
	const Cgr &g = cgrs[cgid];
	if (!g.cscn_en)
		return;
	for (unsigned p = 0; p < q.size(); p++) {
		// Portal p is bit p % 32 of word p / 32, counted from the top: portal 33 is 0x40000000 in
		// word 1.
		const bool targeted = p < 128 && (g.targ_words[p / 32] & (0x80000000u >> (p % 32))) != 0;
		if (targeted && q[p].mapped)
			raise(p, QIRQ_CSCI);
	}
}

/* Queues a frame: 0, or the code it is rejected with (the frame stays
 * with the caller). */
uint8_t QbmanModel::Impl::admit(uint32_t fqid, const uint8_t *fd)
{
	// Checks the FQID, the queue's state, its group's tail drop and then its own. The first
	// failure decides the code, and nothing is queued before all have passed.
	if (!fqid_ok(fqid)) {
		violation(viol.unknown_fq, "an enqueue to FQID " + std::to_string(fqid));
		return ERN_RC_NO_FQ;
	}
	Fq &f = fq(fqid);
	if (f.st == Sched::oos || f.st == Sched::retired)
		return ERN_RC_OOS;
	const qm::Frame fr = frame_from_fd(fd);
	if (fq_member(f) && cgrs[f.fqd[FQD_CGID]].cstd_en && engine.cg_congested(f.fqd[FQD_CGID]))
		return ERN_RC_CGR_TAILDROP;
	const uint16_t td = be16(f.fqd.data() + FQD_TD);
	if (td != 0) {
		uint32_t frames = 0, bytes = 0;
		engine.fq_query(fqid, &frames, &bytes);
		// The new frame counts towards the limit: with 2000 allowed and 1900 queued, 100 bytes
		// pass and 101 are rejected.
		if (uint64_t(bytes) + fr.bytes > cs_thres_bytes(td))
			return ERN_RC_FQ_TAILDROP;
	}
	// The core's queue must have its current channel and group before the frame is added and
	// counted.
	sync_fq(fqid);
	if (engine.enqueue(fqid, fr) != qm::RC_OK)
		return ERN_RC_NO_FQ;
	return 0;
}

/* The core's queue follows the descriptor and the state: scheduled ones
 * on their channel and work queue, the others parked there; the
 * congestion group of a member. */
void QbmanModel::Impl::ensure_fq(uint32_t fqid)
{
	Fq &f = fq(fqid);
	if (!f.in_engine) {
		// Created with default settings; sync_fq gives it its destination.
		engine.fq_create(fqid, {});
		f.in_engine = true;
	}
}

void QbmanModel::Impl::sync_fq(uint32_t fqid)
{
	// To be called after a change to the state, the descriptor or xoff, since the core does not
	// see those fields. Without a channel, a queue that is not scheduled is out of reach of
	// channel dequeues, but a volatile dequeue still names it directly.
	ensure_fq(fqid);
	const Fq &f = fq(fqid);
	engine.fq_set_dest(fqid, f.st == Sched::sched ? fq_channel(f) : qm::NO_CHANNEL, fq_wq(f));
	engine.fq_xoff(fqid, f.xoff);
	engine.fq_set_cg(fqid, fq_member(f) ? f.fqd[FQD_CGID] : qm::NO_CG);
}

void QbmanModel::Impl::enqueue_frame(int p, uint32_t fqid, const uint8_t *fd, const uint8_t *tag_be, uint16_t seqnum)
{
	const uint8_t rc = admit(fqid, fd);
	if (rc != 0)
		return ern(p, rc, fqid, fd, tag_be, seqnum);
	// Only the portal that sent the frame is passed on, so a consumer's refusal can be reported to
	// it.
	deliver(fqid, p);
}

/* Serves a queue that may have become eligible: its direct-connect
 * consumer takes its frames (a refusal goes back to portal `from` as a
 * rejection, or to the frame's pool when there is no such portal), or the
 * portals that may dequeue it look at their channels. */
void QbmanModel::Impl::deliver(uint32_t fqid, int from)
{
	Fq &f = fq(fqid);
	// Frames of such a queue stay where they are; the command that schedules or resumes it calls
	// here again.
	if (f.st != Sched::sched || f.xoff)
		return;
	const uint16_t ch = fq_channel(f);
	auto it = dc.find(ch);
	if (it != dc.end()) {
		std::vector<qm::Dequeued> out;
		while (engine.dequeue_fq(fqid, 1, out) == 1) {
			const qm::Dequeued d = out.back();
			out.clear();
			// A copy, because the consumer may replace or remove its own registration while it
			// runs.
			DcConsumer fn = it->second;
			if (!fn(fqid, d.frame.fd.data())) {
				if (from < 0 || !q[unsigned(from)].mapped) {
					engine.discard(d.frame);
				} else {
					uint8_t m[LINE] = {};
					m[0] = MR_VERB_DC_ERN;
					put_be32(m + MR_OFF_FQID, fqid);
					memcpy(m + MR_OFF_FD, d.frame.fd.data(), 16);
					// As in ern(): a refusal lost to a full ring leaves the frame without an
					// owner.
					const uint64_t before = viol.mr_overflow;
					mr_put(unsigned(from), m);
					if (viol.mr_overflow != before)
						engine.discard(d.frame);
				}
			}
			// The call may have changed the registrations or the queue's state, so both are looked
			// up again before the next frame.
			it = dc.find(ch);
			if (it == dc.end() || fq(fqid).st != Sched::sched)
				break;
		}
		return;
	}
	const int holder = engine.fq_holder(fqid);
	// A queue held by one portal is not given to others, so only its holder is worth filling.
	if (holder >= 0) {
		fill(unsigned(holder));
		return;
	}
	// Portals are tried in ascending order and each takes what its channels and its room allow.
	for (unsigned p = 0; p < q.size(); p++)
		if (q[p].mapped)
			fill(p);
}

void QbmanModel::Impl::serve_all()
{
	// Consumers' queues go first; the static dequeue skips their channels, so the portals would
	// not drain them.
	for (auto &kv : fqs)
		if (kv.second.st == Sched::sched && dc.count(fq_channel(kv.second)) != 0)
			deliver(kv.first);
	for (unsigned p = 0; p < q.size(); p++)
		if (q[p].mapped)
			fill(p);
}

/* ---- QMan: dequeue ---- */

bool QbmanModel::Impl::dq_room(unsigned p) const
{
	const QPortal &s = q[p];
	unsigned held = 0;
	for (bool h : s.dq_held)
		held += h ? 1 : 0;
	// The limit comes from the CFG register. After a reset it is 0, so nothing is delivered until
	// the driver sets it.
	const unsigned maxfill = (qreg(p, QCI_CFG) >> CFG_DQRR_MF_SHIFT) & CFG_DQRR_MF_MASK;
	// The second test covers gaps: if the oldest entry alone is still held and the producer has
	// come round to it, there is no room although only one entry is held.
	return held < maxfill && !s.dq_held[s.dq_pi];
}

void QbmanModel::Impl::dq_write(unsigned p, uint32_t fqid, const qm::Dequeued *d, uint8_t stat, uint8_t tok)
{
	QPortal &s = q[p];
	uint8_t e[LINE] = {};
	e[0] = uint8_t(DQRR_VERB_DEQUEUE | s.dq_vb);
	e[DQRR_OFF_STAT] = stat;
	e[DQRR_OFF_TOK] = tok;
	put_be32(e + DQRR_OFF_FQID, fqid);
	// Entries with FQID 0, as stale_dqrr writes them, hold no queue.
	if (fqid_ok(fqid)) {
		Fq &f = fq(fqid);
		memcpy(e + DQRR_OFF_CONTEXTB, f.fqd.data() + FQD_CONTEXT_B, 4);
		/* Every entry holds its queue (active) until it is consumed. */
		ensure_fq(fqid);
		// Each entry adds its own hold; dq_ack gives it back.
		engine.hold(fqid, int(p));
	}
	if (d != nullptr)
		memcpy(e + DQRR_OFF_FD, d->frame.fd.data(), 16);
	publish(s.ce + QCE_DQRR + s.dq_pi * LINE, e);
	s.dq_held[s.dq_pi] = true;
	// Recorded here because the driver can overwrite the line in memory, and dq_ack must still
	// find the right queue.
	s.dq_fqid[s.dq_pi] = fqid;
	ring_next(s.dq_pi, s.dq_vb, DQRR_SIZE);
	set_qreg(p, QCI_DQRR_PI, s.dq_pi | (s.dq_vb ? 0x10 : 0));
	unsigned held = 0;
	for (bool h : s.dq_held)
		held += h ? 1 : 0;
	if (held > (qreg(p, QCI_DQRR_ITR) & 0xF))
		raise(p, QIRQ_DQRI);
}

bool QbmanModel::Impl::take_static(unsigned p, uint32_t *fqid, qm::Dequeued *d)
{
	const uint32_t sdqcr = qreg(p, QCI_DQRR_SDQCR);
	std::vector<uint16_t> chans;
	// The candidates are the portal's own channel, then the selected pool channels. Bit 0x4000 is
	// the first pool channel, so 0x6000 selects the first two.
	if (sdqcr & SDQCR_DEDICATED)
		chans.push_back(uint16_t(p));
	for (unsigned i = 0; i < 15; i++)
		if (sdqcr & (0x4000u >> i))
			chans.push_back(uint16_t(cfg.pool_channel1 + i));
	if (chans.empty())
		return false;
	QPortal &s = q[p];
	for (size_t k = 0; k < chans.size(); k++) {
		const uint16_t ch = chans[(s.sdq_next + k) % chans.size()];
		if (dc.count(ch) != 0)
			continue;
		/* The core's channel: the lowest work queue with a frame, its
		 * queues served in turn, a queue active in another portal held
		 * back. */
		if (!engine.dequeue_channel(ch, *d, int(p)))
			continue;
		*fqid = d->fqid;
		// Starting after the channel just served shares the portal among them: with 3 channels and
		// channel 1 served, the next search begins at 2.
		s.sdq_next = unsigned((s.sdq_next + k + 1) % chans.size());
		return true;
	}
	return false;
}

void QbmanModel::Impl::fill(unsigned p)
{
	QPortal &s = q[p];
	if (!s.mapped || s.dq_stalled)
		return;
	// The token of the static dequeue command is also put into volatile answers.
	const uint8_t tok = uint8_t(qreg(p, QCI_DQRR_SDQCR) >> SDQCR_TOKEN_SHIFT);
	while (dq_room(p)) {
		// An outstanding volatile dequeue is served before the channels and bypasses scheduling,
		// so it also reaches parked or retired queues.
		if (s.vdq.active) {
			const uint32_t fqid = s.vdq.fqid;
			std::vector<qm::Dequeued> out;
			// One frame per entry. A request for 0 frames or an empty queue gives got == false and
			// a single entry without a frame.
			const bool got = s.vdq.left > 0 && fqid_ok(fqid) && engine.dequeue_fq(fqid, 1, out) == 1;
			uint8_t stat = DQRR_STAT_UNSCHEDULED;
			if (got) {
				s.vdq.left--;
				stat |= DQRR_STAT_FD_VALID;
				if (out.front().fq_frames == 0)
					stat |= DQRR_STAT_FQ_EMPTY;
				// Expires at the count or when the queue runs dry: asking for 3 from a queue of 2
				// gives one plain entry, then one marked empty and expired.
				if (s.vdq.left == 0 || out.front().fq_frames == 0)
					stat |= DQRR_STAT_EXPIRED;
			} else {
				stat |= DQRR_STAT_EXPIRED | DQRR_STAT_FQ_EMPTY;
			}
			// The driver may start a new volatile dequeue once it sees the expired flag, so the
			// old one is closed before the entry is published.
			if (stat & DQRR_STAT_EXPIRED)
				s.vdq.active = false;
			dq_write(p, fqid, got ? &out.front() : nullptr, stat, tok);
			continue;
		}
		uint32_t fqid = 0;
		qm::Dequeued d;
		if (!take_static(p, &fqid, &d))
			break;
		uint8_t stat = DQRR_STAT_FD_VALID;
		if (d.fq_frames == 0)
			stat |= DQRR_STAT_FQ_EMPTY;
		dq_write(p, fqid, &d, stat, tok);
	}
}

void QbmanModel::Impl::dq_ack(unsigned p, unsigned idx, bool do_park)
{
	QPortal &s = q[p];
	// A second consumption of an entry would release a hold that is not there, so it is counted
	// and ignored.
	if (!s.dq_held[idx]) {
		violation(viol.dca_unheld, "consumption of DQRR entry " + std::to_string(idx) + ", which is not held");
		return;
	}
	s.dq_held[idx] = false;
	const uint32_t fqid = s.dq_fqid[idx];
	if (!fqid_ok(fqid))
		return;
	Fq &f = fq(fqid);
	// The hold goes first, since the test for a waiting retirement below asks whether any hold
	// remains.
	engine.hold_release(fqid, int(p));
	if (do_park)
		park(p, fqid);
	// Consuming the last held entry completes a retirement that had to wait for it.
	if (!fq_held(fqid) && f.pending && !f.hold_retire)
		retire_complete(fqid);
}

void QbmanModel::Impl::dq_update_ci(unsigned p)
{
	QPortal &s = q[p];
	// With nothing held, consumer and producer index are equal.
	unsigned ci = s.dq_pi;
	/* The oldest held entry: the first held one from the producer index on. */
	for (unsigned k = 0; k < DQRR_SIZE; k++) {
		// In a ring of 16 with producer 3 and entries 1 and 14 held, the search from 3 meets 14
		// first; that one is the oldest.
		const unsigned i = (s.dq_pi + k) % DQRR_SIZE;
		if (s.dq_held[i]) {
			ci = i;
			break;
		}
	}
	set_qreg(p, QCI_DQRR_CI, ci);
}

void QbmanModel::Impl::park(unsigned p, uint32_t fqid)
{
	Fq &f = fq(fqid);
	// A queue that is already parked or retired is left alone and no message is sent.
	if (f.st != Sched::sched)
		return;
	f.st = Sched::parked;
	sync_fq(fqid);
	fqs_message(p, MR_VERB_FQPN, 0, fqid, f.fqd.data() + FQD_CONTEXT_B);
}

void QbmanModel::Impl::retire_complete(uint32_t fqid)
{
	Fq &f = fq(fqid);
	if (!f.pending)
		return;
	f.pending = false;
	f.st = Sched::retired;
	// Taking the queue off its channel comes before the status is read, so the count reported is
	// that of the retired queue.
	sync_fq(fqid);
	uint8_t status = fq_frames(fqid) > 0 ? MR_FQS_NOTEMPTY : 0;
	// Without a recorded portal this is -1, which fqs_message drops.
	const unsigned p = unsigned(f.retire_portal);
	f.retire_portal = -1;
	if (orl_present(fqid)) {
		status |= MR_FQS_ORLPRESENT;
		// The order list still holds entries, so orp_take owes this portal a further message once
		// they have gone.
		f.orl_wait = int(p);
	}
	fqs_message(p, MR_VERB_FQRN, status, fqid, nullptr);
}

void QbmanModel::Impl::vdq_start(unsigned p, uint32_t v)
{
	QPortal &s = q[p];
	const uint32_t fqid = v & VDQCR_FQID;
	/* 0 is no command (portal set-up clears the register). */
	if (v == 0)
		return;
	// There is one slot per portal; a second command is counted and dropped, and the first goes
	// on.
	if (s.vdq.active) {
		violation(viol.second_vdq, "a volatile dequeue while one is outstanding");
		return;
	}
	if (fqid == 0) {
		violation(viol.unknown_fq, "a volatile dequeue of FQID 0");
		return;
	}
	unsigned num = (v >> VDQCR_NUM_SHIFT) & VDQCR_NUM_MASK;
	/* Without the exact flag the block answers in responses of up to
	 * three frames, so it may give up to two more than asked. */
	if (!(v & VDQCR_EXACT))
		num = (num + 2) / 3 * 3;
	s.vdq.active = true;
	s.vdq.fqid = fqid;
	s.vdq.left = num;
	// Answers at once if the ring has room; otherwise the command waits for the next fill.
	fill(p);
}

/* ---- QMan: management commands ---- */

void QbmanModel::Impl::mc_take(unsigned p)
{
	QPortal &s = q[p];
	uint8_t cmd[LINE];
	bool phase_ok;
	// The command is copied and the result line cleared before any work is done.
	uint8_t *rr = s.mc.take(s.ce + QCE_CR, s.ce + QCE_RR0, cmd, &phase_ok);
	if (!phase_ok)
		return violation(viol.out_of_phase, "a management command with its valid bit out of phase");
	if (rr == nullptr)
		return;
	// The answer is built aside and published whole; byte 0 repeats the verb without the valid
	// bit.
	uint8_t r[LINE] = {};
	r[0] = cmd[0] & 0x7F;
	mc_answer(p, cmd, r);
	publish(rr, r);
}

void QbmanModel::Impl::cgr_fields(const uint8_t *c, uint16_t we, Cgr &g, bool init)
{
	if (init) {
		/* The targets are kept: the update word adds or removes one. */
		const Cgr old = g;
		g = Cgr{};
		g.dcp = old.dcp;
		g.targ_words = old.targ_words;
		g.targ = old.targ;
	}
	// A modify command takes a field only when its bit is set in we; an initialisation takes it
	// regardless.
	if (init || (we & CGR_WE_WR_G))
		g.wr[0] = be32(c + CGR_OFF_WR_G);
	if (init || (we & CGR_WE_WR_Y))
		g.wr[1] = be32(c + CGR_OFF_WR_Y);
	if (init)
		g.wr[2] = be32(c + CGR_OFF_WR_R);
	if (init || (we & CGR_WE_WR_EN))
		memcpy(g.wr_en, c + CGR_OFF_WR_EN, 3);
	if (init || (we & CGR_WE_CSCN_EN))
		g.cscn_en = c[CGR_OFF_CSCN_EN] != 0;
	if (init || (we & CGR_WE_CSTD_EN))
		g.cstd_en = c[CGR_OFF_CSTD_EN] != 0;
	if (init || (we & CGR_WE_CS_THRES))
		g.cs_thres = be16(c + CGR_OFF_CS_THRES);
	if (init || (we & CGR_WE_MODE))
		g.mode = c[CGR_OFF_MODE];
	if (!(we & CGR_WE_CSCN_TARG))
		return;
	const uint32_t t = be32(c + CGR_OFF_CSCN_TARG);
	// From this revision on, the word is an update that adds or removes a single target and leaves
	// the others. Identifier 33 is bit 0x40000000 of word 1. Earlier revisions replace the whole
	// first word.
	if (cfg.qman_rev >= 0x0300) {
		const uint32_t upd = t >> 16;
		const uint32_t id = upd & CSCN_TARG_UPD_ID;
		const bool add = (upd & CSCN_TARG_UPD_ADD) != 0;
		if (upd & CSCN_TARG_UPD_DCP) {
			if (id < 32)
				g.dcp = add ? g.dcp | (1u << id) : g.dcp & ~(1u << id);
		} else if (id < 128) {
			const uint32_t bit = 0x80000000u >> (id % 32);
			g.targ_words[id / 32] = add ? g.targ_words[id / 32] | bit : g.targ_words[id / 32] & ~bit;
		}
	} else {
		g.targ_words[0] = t;
	}
	// Mirrors the first word, whichever form changed it.
	g.targ = g.targ_words[0];
}

void QbmanModel::Impl::cgr_query(const Cgr &g, uint64_t bytes, bool congested, uint8_t *r)
{
	put_be32(r + CGR_OFF_WR_G, g.wr[0]);
	put_be32(r + CGR_OFF_WR_Y, g.wr[1]);
	put_be32(r + CGR_OFF_WR_R, g.wr[2]);
	memcpy(r + CGR_OFF_WR_EN, g.wr_en, 3);
	r[CGR_OFF_CSCN_EN] = g.cscn_en ? 1 : 0;
	put_be32(r + CGR_OFF_CSCN_TARG, g.targ_words[0]);
	r[CGR_OFF_CSTD_EN] = g.cstd_en ? 1 : 0;
	r[CGR_OFF_CS] = congested ? 1 : 0;
	put_be16(r + CGR_OFF_CS_THRES, g.cs_thres);
	r[CGR_OFF_MODE] = g.mode;
	/* The instantaneous byte count, 40 bits at bytes 35-39. */
	r[35] = uint8_t(bytes >> 32);
	put_be32(r + 36, uint32_t(bytes));
	for (unsigned w = 0; w < 4; w++)
		put_be32(r + CGR_OFF_CSCN_WORDS + 4 * w, g.targ_words[w]);
}

/* A frame queue's initialisation or query; false for a verb that is neither. */
bool QbmanModel::Impl::mc_fq_answer(unsigned p, const QmCommand &d, uint8_t *r)
{
	uint8_t &rc = r[MR_OFF_RESULT];
	switch (d.verb) {
	case MCC_INITFQ_PARKED:
	case MCC_INITFQ_SCHED: {
		Fq &f = fq(d.fqid);
		// A queue that is scheduled or retired must first be taken out of service or parked; the
		// command changes nothing.
		if (f.st != Sched::oos && f.st != Sched::parked) {
			rc = MCR_ERR_FQSTATE;
			return true;
		}
		struct Field {
			uint16_t bit;
			uint32_t off, len;
		};
		static constexpr Field fields[] = {
			{WE_CONTEXTA, FQD_CONTEXT_A, 8}, {WE_CONTEXTB, FQD_CONTEXT_B, 4}, {WE_TDTHRESH, FQD_TD, 2},
			{WE_DESTWQ, FQD_DEST_WQ, 2},     {WE_FQCTRL, FQD_FQ_CTRL, 2},     {WE_CGID, FQD_CGID, 1},
		};
		// Fields whose bit is not set keep their earlier contents, even those from before the
		// queue went out of service.
		for (const Field &fl : fields)
			if (d.we_mask & fl.bit)
				memcpy(f.fqd.data() + fl.off, d.fqd + fl.off, fl.len);
		f.st = d.verb == MCC_INITFQ_SCHED ? Sched::sched : Sched::parked;
		/* Its bytes follow it into its congestion group. */
		sync_fq(d.fqid);
		// Frames queued while it was parked can move now.
		if (f.st == Sched::sched)
			deliver(d.fqid, int(p));
		return true;
	}
	case MCC_QUERYFQ:
		memcpy(r + MR_OFF_QUERYFQ_FQD, fq(d.fqid).fqd.data(), FQD_LEN);
		return true;
	case MCC_QUERYFQ_NP: {
		const Fq &f = fq(d.fqid);
		r[MR_OFF_NP_STATE] = uint8_t(hw_state(d.fqid, f) | (f.pending ? NP_RETIRE_PENDING : 0));
		// The count is a 24-bit big-endian field: 0x012345 is written as 01, 23, 45.
		const uint32_t n = fq_frames(d.fqid) & 0xFFFFFF;
		r[MR_OFF_NP_FRM_CNT] = uint8_t(n >> 16);
		r[MR_OFF_NP_FRM_CNT + 1] = uint8_t(n >> 8);
		r[MR_OFF_NP_FRM_CNT + 2] = uint8_t(n);
		return true;
	}
	default:
		return false;
	}
}

/* A frame queue's change of state; false for a verb that is none. */
bool QbmanModel::Impl::mc_fq_alter(unsigned p, const QmCommand &d, uint8_t *r)
{
	uint8_t &rc = r[MR_OFF_RESULT];
	switch (d.verb) {
	case MCC_ALTER_SCHED: {
		Fq &f = fq(d.fqid);
		if (f.st != Sched::parked) {
			rc = MCR_ERR_FQSTATE;
			return true;
		}
		f.st = Sched::sched;
		sync_fq(d.fqid);
		deliver(d.fqid, int(p));
		return true;
	}
	case MCC_ALTER_RETIRE: {
		Fq &f = fq(d.fqid);
		// Only a parked or scheduled queue without a retirement under way can be retired.
		if ((f.st != Sched::parked && f.st != Sched::sched) || f.pending) {
			rc = MCR_ERR_FQSTATE;
			return true;
		}
		// Entries still held delay the change. The answer says pending, and retire_complete sends
		// the message when the last one is consumed.
		if (f.hold_retire || (f.st == Sched::sched && (fq_held(d.fqid) || f.held_elsewhere))) {
			f.pending = true;
			f.retire_portal = int(p);
			rc = MCR_PENDING;
			return true;
		}
		f.st = Sched::retired;
		sync_fq(d.fqid);
		uint8_t status = fq_frames(d.fqid) > 0 ? MR_FQS_NOTEMPTY : 0;
		if (orl_present(d.fqid)) {
			status |= MR_FQS_ORLPRESENT;
			f.orl_wait = int(p);
		}
		// For an immediate retirement the status goes out twice, in the answer and in a message to
		// the same portal.
		r[MR_OFF_RETIRE_FQS] = status;
		fqs_message(p, MR_VERB_FQRNI, status, d.fqid, nullptr);
		return true;
	}
	case MCC_ALTER_OOS: {
		Fq &f = fq(d.fqid);
		if (f.st != Sched::retired) {
			rc = MCR_ERR_FQSTATE;
			return true;
		}
		// Frames must be drained first, for example by volatile dequeues, which still reach a
		// retired queue.
		if (fq_frames(d.fqid) > 0) {
			rc = MCR_ERR_NOTEMPTY;
			return true;
		}
		f.st = Sched::oos;
		sync_fq(d.fqid);
		return true;
	}
	case MCC_ALTER_FQXON:
	case MCC_ALTER_FQXOFF: {
		Fq &f = fq(d.fqid);
		if (f.st != Sched::sched) {
			rc = MCR_ERR_FQSTATE;
			return true;
		}
		f.xoff = d.verb == MCC_ALTER_FQXOFF;
		// The core learns the new setting before deliver() asks it for frames.
		sync_fq(d.fqid);
		if (!f.xoff)
			deliver(d.fqid, int(p));
		return true;
	}
	default:
		return false;
	}
}

/* A work-queue, congestion-group or congestion-state command. */
void QbmanModel::Impl::mc_group_answer(const QmCommand &d, const uint8_t *c, uint8_t *r)
{
	uint8_t &rc = r[MR_OFF_RESULT];
	switch (d.verb) {
	case MCC_QUERYWQ:
	case MCC_QUERYWQ_DEDICATED: {
		memcpy(r + MC_OFF_WQ_CHANNEL, c + MC_OFF_WQ_CHANNEL, 2);
		uint32_t len[8] = {};
		// Counts the scheduled queues with frames on this channel, per work queue, and not the
		// frames themselves.
		for (auto &kv : fqs)
			if (kv.second.st == Sched::sched && fq_channel(kv.second) == d.wq_channel &&
			    fq_frames(kv.first) > 0)
				len[fq_wq(kv.second)]++;
		for (unsigned i = 0; i < 8; i++)
			put_be32(r + MR_OFF_WQ_LEN + 4 * i, len[i]);
		return;
	}
	case MCC_INITCGR:
	case MCC_MODIFYCGR: {
		/* The group keeps its count and state; the new threshold may
		 * change the state at once. */
		cgr_fields(c, d.we_mask, cgrs[d.cgid], d.verb == MCC_INITCGR);
		cg_sync(d.cgid);
		return;
	}
	case MCC_CGRTESTWRITE: {
		// Reports what the group would say at the byte count given in the command, without
		// changing the group.
		const Cgr &g = cgrs[d.cgid];
		const uint64_t thres = cs_thres_bytes(g.cs_thres);
		cgr_query(g, d.i_bcnt, thres != 0 && d.i_bcnt > thres, r);
		return;
	}
	case MCC_QUERYCGR:
		cgr_query(cgrs[d.cgid], engine.cg_level(d.cgid), engine.cg_congested(d.cgid), r);
		return;
	case MCC_QUERYCONGESTION:
		// Group 0 is the top bit of byte 0; group 10 is 0x20 in byte 1.
		for (unsigned i = 0; i < 256; i++)
			if (engine.cg_congested(i))
				r[MR_OFF_CONGESTION + i / 8] |= uint8_t(0x80 >> (i % 8));
		return;
	default:
		rc = MCR_ERR_BADCOMMAND;
		return;
	}
}

void QbmanModel::Impl::mc_answer(unsigned p, const uint8_t *c, uint8_t *r)
{
	const QmCommand d = decode_qm_command(c);
	uint8_t &rc = r[MR_OFF_RESULT];
	// Success is the default; the handlers write the result code only for errors and pending
	// retirements.
	rc = MCR_OK;
	if (!d.known) {
		violation(viol.unknown_verb, "management command verb " + std::to_string(d.verb));
		rc = MCR_ERR_BADCOMMAND;
		return;
	}
	const bool fq_cmd = d.verb <= MCC_ALTER_FQXOFF && d.verb != MCC_QUERYWQ && d.verb != MCC_QUERYWQ_DEDICATED;
	// The full 32-bit word is checked, so 0x01000001 is refused.
	if (fq_cmd && !fqid_ok(be32(c + 4))) {
		violation(viol.unknown_fq, "a management command on FQID " + std::to_string(be32(c + 4)));
		rc = MCR_ERR_FQID;
		return;
	}
	// Each handler returns false for a verb that is not its own, so the next one gets it; the last
	// answers bad command for what remains.
	if (!mc_fq_answer(p, d, r) && !mc_fq_alter(p, d, r))
		mc_group_answer(d, c, r);
}

/* ---- BMan ---- */

void QbmanModel::Impl::b_reset(unsigned p)
{
	// Like q_reset: window, descriptor and mapped flag survive, while phases, flags and registers
	// start over.
	BPortal &s = b[p];
	uint8_t *ce = s.ce;
	const int fd = s.irq_fd;
	const bool mapped = s.mapped;
	s = BPortal{};
	s.ce = ce;
	s.irq_fd = fd;
	s.mapped = mapped;
	memset(ce, 0, PORTAL_LEN);
	// Index 0 with the first phase, in the same form as the QMan ring registers.
	s.regs[BCI_RCR_PI / 4] = 0x8;
}

void QbmanModel::Impl::b_write(unsigned p, uint32_t off, uint32_t v)
{
	BPortal &s = b[p];
	// The ring indexes are the block's own and ignore writes, status bits are cleared by ones, and
	// the rest is plain storage.
	switch (off) {
	case BCI_RCR_PI:
	case BCI_RCR_CI:
		return;
	case BCI_ISR:
		s.regs[off / 4] &= ~v;
		return;
	default:
		s.regs[off / 4] = v;
		return;
	}
}

void QbmanModel::Impl::rcr_flush(unsigned p, unsigned idx)
{
	b[p].rc_flushed[idx] = true;
	if (!b[p].rc_stalled)
		rcr_drain(p);
}

void QbmanModel::Impl::bm_release(const RcrEntry &e)
{
	if (e.bpid >= cfg.bman_pools) {
		violation(viol.unknown_bpid, "a release to pool " + std::to_string(e.bpid));
		return;
	}
	// The core takes a limited number of buffers per call, so a release is split; with a limit of
	// 5, a release of 7 goes as 5 and 2.
	for (unsigned i = 0; i < e.count; i += qm::BP_MAX_PER_CMD) {
		const unsigned n = e.count - i < qm::BP_MAX_PER_CMD ? e.count - i : qm::BP_MAX_PER_CMD;
		if (engine.release(bm_pool(e.bpid), e.addr.data() + i, n) == -EEXIST)
			violation(viol.double_release, "a buffer released while its pool holds it");
	}
}

void QbmanModel::Impl::rcr_drain(unsigned p)
{
	BPortal &s = b[p];
	while (s.rc_flushed[s.rc_ci]) {
		s.rc_flushed[s.rc_ci] = false;
		const uint8_t *e = s.ce + BCE_RCR + s.rc_ci * LINE;
		// As in eqcr_drain, the index stays put and the same line is expected again.
		if ((ld8_acquire(e) & VB) != s.rc_vb) {
			violation(viol.out_of_phase, "an RCR line flushed with its valid bit out of phase");
			break;
		}
		uint8_t copy[LINE];
		// The line may be refilled once the new index is visible, so it is copied first.
		memcpy(copy, e, LINE);
		ring_next(s.rc_ci, s.rc_vb, RCR_SIZE);
		s.regs[BCI_RCR_CI / 4] = s.rc_ci;
		s.regs[BCI_RCR_PI / 4] = s.rc_ci | (s.rc_vb ? 0x8 : 0);
		stash_ci(s.ce + BCE_RCR_CI, s.rc_ci);
		const RcrEntry d = decode_rcr(copy);
		if (!d.known) {
			violation(viol.unknown_verb, "an RCR entry with verb " + std::to_string(copy[0]));
			// An unknown entry is skipped; its slot is already consumed, so the following ones are
			// still served.
			continue;
		}
		bm_release(d);
	}
}

void QbmanModel::Impl::bm_take(unsigned p)
{
	BPortal &s = b[p];
	uint8_t cmd[LINE];
	bool phase_ok;
	uint8_t *rr = s.mc.take(s.ce + BCE_CR, s.ce + BCE_RR0, cmd, &phase_ok);
	if (!phase_ok)
		return violation(viol.out_of_phase, "a BMan command with its valid bit out of phase");
	if (rr == nullptr)
		return;
	const BmCommand d = decode_bm_command(cmd);
	uint8_t r[LINE] = {};
	if (!d.known) {
		violation(viol.unknown_verb, "a BMan command with verb " + std::to_string(d.verb));
		// Take() cleared byte 0, so an answer that left it at 0 would look as if it had not
		// arrived; verb 0 therefore gets a nonzero value.
		r[0] = d.verb == 0 ? MCC_QUERY : d.verb;
		publish(rr, r);
		return;
	}
	if (d.query) {
		r[0] = MCC_QUERY;
		// One bit per pool from the top of each byte: pool 9 is 0x40 in byte 1.
		for (unsigned n = 0; n < cfg.bman_pools && n < 64; n++) {
			const long freeb = engine.bp_free(bm_pool(uint8_t(n)));
			const uint8_t bit = uint8_t(0x80 >> (n % 8));
			if (freeb > 0)
				r[BMR_OFF_AVAIL + n / 8] |= bit;
			const uint32_t det = bccsr != nullptr ? bccsr->get(BCCSR_SWDET + 4 * n) : 0;
			// A threshold of 0 switches depletion off for the pool; otherwise it is depleted below
			// the decoded count.
			if (det != 0 && uint64_t(freeb) < bm_thresh_count(det))
				r[BMR_OFF_DEPLETION + n / 8] |= bit;
		}
		publish(rr, r);
		return;
	}
	unsigned got = 0;
	uint64_t bufs[BM_MAX_BUFS] = {};
	if (d.bpid >= cfg.bman_pools) {
		violation(viol.unknown_bpid, "an acquire from pool " + std::to_string(d.bpid));
	} else if (engine.bp_free(bm_pool(d.bpid)) >= long(d.count)) {
		for (unsigned i = 0; i < d.count; i += qm::BP_MAX_PER_CMD) {
			const unsigned n = d.count - i < qm::BP_MAX_PER_CMD ? d.count - i : qm::BP_MAX_PER_CMD;
			if (engine.acquire(bm_pool(d.bpid), bufs + i, n) == int(n))
				got += n;
		}
	}
	for (unsigned i = 0; i < got; i++)
		put_be64(r + 8 * i, bufs[i] & BM_ADDR_MASK);
	// The number of buffers sits in the low bits of the verb, which is how the driver learns how
	// many addresses are valid.
	r[0] = uint8_t(MCC_ACQUIRE | got);
	r[1] = d.bpid;
	publish(rr, r);
}

/* ---- the interface ---- */

QbmanModel::QbmanModel(const QbmanConfig &cfg) : impl_(std::make_unique<Impl>(cfg)) {}
QbmanModel::~QbmanModel() = default;

// False as well when there are no portals or a mapping failed, since then nothing was registered.
bool QbmanModel::ok() const
{
	return impl_->routed_ci && impl_->routed_ce;
}

// The reference gives direct access without this model's lock.
qm::Engine &QbmanModel::engine()
{
	return impl_->engine;
}

const QbmanConfig &QbmanModel::config() const
{
	return impl_->cfg;
}

void *QbmanModel::portal_cinh(unsigned type, unsigned p)
{
	// Type 0 indexes the QMan slots, type 1 the BMan slots after them. Region and counts are fixed
	// at construction, so no lock is taken.
	const size_t base = type == 0 ? p : impl_->q.size() + p;
	if ((type == 0 && p >= impl_->q.size()) || (type == 1 && p >= impl_->b.size()) || type > 1 ||
	    impl_->ci_region == nullptr)
		return nullptr;
	return impl_->ci_region + base * PORTAL_LEN;
}

void *QbmanModel::portal_cena(unsigned type, unsigned p)
{
	const size_t base = type == 0 ? p : impl_->q.size() + p;
	if ((type == 0 && p >= impl_->q.size()) || (type == 1 && p >= impl_->b.size()) || type > 1 ||
	    impl_->ce_region == nullptr)
		return nullptr;
	return impl_->ce_region + base * PORTAL_LEN;
}

void QbmanModel::portal_attach(unsigned type, unsigned p, bool mapped)
{
	guard g(impl_->lock);
	if (type == 0 && p < impl_->q.size()) {
		/* A portal given back is reset: the entries its DQRR held are
		 * dropped with it. What an earlier user left (stale_dqrr, put_mr)
		 * stays until then. */
		auto &s = impl_->q[p];
		// Cleared first, so messages caused by the consumptions below are not written to the ring
		// of a portal being given back.
		s.mapped = mapped;
		if (mapped)
			return;
		// Resetting alone would drop the entries but leave their queues held; consuming them
		// releases the holds and lets pending retirements complete.
		for (unsigned i = 0; i < DQRR_SIZE; i++)
			if (s.dq_held[i])
				impl_->dq_ack(p, i, false);
		impl_->q_reset(p);
	} else if (type == 1 && p < impl_->b.size()) {
		impl_->b[p].mapped = mapped;
		if (!mapped)
			impl_->b_reset(p);
	}
}

// A descriptor of -1 unbinds. The number is borrowed: the model writes to it and does not close
// it.
void QbmanModel::portal_irq_fd(unsigned type, unsigned p, int fd)
{
	guard g(impl_->lock);
	if (type == 0 && p < impl_->q.size())
		impl_->q[p].irq_fd = fd;
	else if (type == 1 && p < impl_->b.size())
		impl_->b[p].irq_fd = fd;
}

// Gives everything waiting another chance, for callers that changed the core's state directly.
void QbmanModel::pump()
{
	guard g(impl_->lock);
	impl_->serve_all();
}

FqView QbmanModel::fq(uint32_t fqid) const
{
	guard g(impl_->lock);
	FqView v;
	// Looks up without creating, so a view of an unknown FQID is the default one and leaves no
	// record.
	auto it = impl_->fqs.find(fqid);
	if (it == impl_->fqs.end())
		return v;
	v.state = impl_->hw_state(fqid, it->second);
	v.retirement_pending = it->second.pending;
	impl_->engine.fq_query(fqid, &v.frames, &v.bytes);
	v.fqd = it->second.fqd;
	return v;
}

void QbmanModel::set_fq(uint32_t fqid, uint8_t state, bool retirement_pending)
{
	guard g(impl_->lock);
	if (!impl_->fqid_ok(fqid))
		return;
	Impl::Fq &f = impl_->fq(fqid);
	// All three scheduled variants are stored as sched; which one is reported depends on holds and
	// frame count.
	switch (state & NP_STATE_MASK) {
	case FQ_RETIRED:
		f.st = Sched::retired;
		break;
	case FQ_TEN_SCHED:
	case FQ_TRU_SCHED:
	case FQ_ACTIVE:
		f.st = Sched::sched;
		break;
	case FQ_PARKED:
		f.st = Sched::parked;
		break;
	default:
		f.st = Sched::oos;
		break;
	}
	// Lets the queue report active with no entry held in any portal, until hold_retirement() is
	// turned off.
	f.held_elsewhere = (state & NP_STATE_MASK) == FQ_ACTIVE;
	impl_->sync_fq(fqid);
	f.pending = retirement_pending;
	// Otherwise the next consumption would complete the retirement just set up.
	if (retirement_pending)
		f.hold_retire = true;
}

// Enqueues without a portal: a rejection is returned and the frame stays with the caller, but one
// refused later by a direct-connect consumer is discarded.
uint8_t QbmanModel::enqueue(uint32_t fqid, const uint8_t fd[16])
{
	guard g(impl_->lock);
	const uint8_t rc = impl_->admit(fqid, fd);
	if (rc != 0)
		return rc;
	impl_->deliver(fqid);
	return qm::RC_OK;
}

void QbmanModel::hold_retirement(uint32_t fqid, bool on)
{
	guard g(impl_->lock);
	if (!impl_->fqid_ok(fqid))
		return;
	Impl::Fq &f = impl_->fq(fqid);
	f.hold_retire = on;
	if (on)
		return;
	// Ends the outside hold too, so a pending retirement completes here unless a portal still
	// holds entries.
	f.held_elsewhere = false;
	if (f.pending && !impl_->fq_held(fqid))
		impl_->retire_complete(fqid);
}

void QbmanModel::stall_eqcr(unsigned p, bool on)
{
	guard g(impl_->lock);
	if (p >= impl_->q.size())
		return;
	// Flushed lines pile up while this is set and are taken in ring order when it is cleared.
	impl_->q[p].eq_stalled = on;
	if (!on && impl_->q[p].mapped)
		impl_->eqcr_drain(p);
}

void QbmanModel::stall_dqrr(unsigned p, bool on)
{
	guard g(impl_->lock);
	if (p >= impl_->q.size())
		return;
	impl_->q[p].dq_stalled = on;
	if (!on)
		impl_->fill(p);
}

void QbmanModel::never_answer(unsigned p, bool on)
{
	guard g(impl_->lock);
	if (p < impl_->q.size())
		impl_->q[p].mc.never = on;
}

// Writes leftover entries without a queue or a frame. They skip the room check, so the count is
// capped one below the ring's size.
void QbmanModel::stale_dqrr(unsigned p, unsigned n)
{
	guard g(impl_->lock);
	if (p >= impl_->q.size())
		return;
	for (unsigned i = 0; i < n && i < DQRR_SIZE - 1; i++)
		impl_->dq_write(p, 0, nullptr, 0, 0);
}

void QbmanModel::put_mr(unsigned p, const uint8_t entry[64])
{
	guard g(impl_->lock);
	if (p >= impl_->q.size())
		return;
	// A copy, because mr_put replaces the valid bit in the entry it is given.
	uint8_t m[LINE];
	memcpy(m, entry, LINE);
	impl_->mr_put(p, m);
}

uint32_t QbmanModel::qman_reg(unsigned p, uint32_t off) const
{
	guard g(impl_->lock);
	// An unaligned offset is rounded down to its register, so 0x13 reads the one at 0x10.
	return p < impl_->q.size() && off < PORTAL_LEN ? impl_->qreg(p, off & ~3u) : 0;
}

// Bypasses q_write: nothing is filled, cleared or signalled by the change.
void QbmanModel::set_qman_reg(unsigned p, uint32_t off, uint32_t v)
{
	guard g(impl_->lock);
	if (p < impl_->q.size() && off < PORTAL_LEN)
		impl_->set_qreg(p, off & ~3u, v);
}

unsigned QbmanModel::dqrr_held(unsigned p) const
{
	guard g(impl_->lock);
	unsigned n = 0;
	if (p < impl_->q.size())
		for (bool h : impl_->q[p].dq_held)
			n += h ? 1 : 0;
	return n;
}

uint64_t QbmanModel::interrupts(unsigned p) const
{
	guard g(impl_->lock);
	return p < impl_->q.size() ? impl_->q[p].irqs : 0;
}

CgrView QbmanModel::cgr(uint8_t cgrid) const
{
	guard g(impl_->lock);
	// The 8-bit identifier cannot exceed the 256 groups, so no range check is needed.
	const Impl::Cgr &c = impl_->cgrs[cgrid];
	CgrView v;
	v.cscn_en = c.cscn_en;
	v.cstd_en = c.cstd_en;
	v.congested = impl_->engine.cg_congested(cgrid);
	v.cscn_targ = c.targ_words[0];
	v.cs_thres = c.cs_thres;
	v.bytes = impl_->engine.cg_level(cgrid);
	return v;
}

void QbmanModel::set_dc_consumer(uint16_t channel, DcConsumer fn)
{
	guard g(impl_->lock);
	// An empty function removes the consumer, and the channel goes back to the portals.
	if (fn)
		impl_->dc[channel] = std::move(fn);
	else
		impl_->dc.erase(channel);
	// Frames queued before the consumer came are handed to it at once.
	if (impl_->dc.count(channel) != 0)
		impl_->serve_all();
}

int QbmanModel::bman_seed(uint8_t bpid, const uint64_t *addrs, unsigned n)
{
	guard g(impl_->lock);
	if (bpid >= impl_->cfg.bman_pools)
		return -EINVAL;
	for (unsigned i = 0; i < n; i += qm::BP_MAX_PER_CMD) {
		const unsigned k = n - i < qm::BP_MAX_PER_CMD ? n - i : qm::BP_MAX_PER_CMD;
		const int r = impl_->engine.release(impl_->bm_pool(bpid), addrs + i, k);
		// Chunks already released stay in the pool when a later one fails.
		if (r < 0)
			return r;
	}
	return 0;
}

long QbmanModel::bman_free(uint8_t bpid) const
{
	return impl_->engine.bp_free(impl_->bm_pool(bpid));
}

void QbmanModel::stall_rcr(unsigned p, bool on)
{
	// Works like stall_eqcr, for the release ring.
	guard g(impl_->lock);
	if (p >= impl_->b.size())
		return;
	impl_->b[p].rc_stalled = on;
	if (!on && impl_->b[p].mapped)
		impl_->rcr_drain(p);
}

void QbmanModel::bman_never_answer(unsigned p, bool on)
{
	guard g(impl_->lock);
	if (p < impl_->b.size())
		impl_->b[p].mc.never = on;
}

uint32_t QbmanModel::bman_reg(unsigned p, uint32_t off) const
{
	guard g(impl_->lock);
	return p < impl_->b.size() && off < PORTAL_LEN ? impl_->b[p].regs[off / 4] : 0;
}

void QbmanModel::declare_bman_ccsr(model::RegFile &ccsr)
{
	{
		guard g(impl_->lock);
		// Only the address is kept, so the register file must outlive the model's use of it.
		impl_->bccsr = &ccsr;
	}
	const unsigned n = impl_->cfg.bman_pools;
	ccsr.declare(model::named("BMAN_SWDET", BCCSR_SWDET, model::RegKind::rw, 0, n));
	ccsr.declare(model::named("BMAN_HWDET", BCCSR_HWDET, model::RegKind::rw, 0, n));
	ccsr.declare(model::named("BMAN_SWDXT", BCCSR_SWDXT, model::RegKind::rw, 0, n));
	ccsr.declare(model::named("BMAN_HWDXT", BCCSR_HWDXT, model::RegKind::rw, 0, n));
	/* Read live from the pools (the engine's lock only: never this
	 * model's, which is taken before the file's). */
	ccsr.declare(model::named("BMAN_CONTENT", BCCSR_CONTENT, model::RegKind::ro, 0, n), [this](model::RegFile &, uint32_t off, uint32_t) {
		// One 32-bit register per pool: offset 8 from the start is pool 2.
		const long v = impl_->engine.bp_free(impl_->bm_pool(uint8_t((off - BCCSR_CONTENT) / 4)));
		// A negative answer from the core reads as an empty pool.
		return v < 0 ? 0u : uint32_t(v);
	});
}

// Returns a copy taken under the lock, so the counters belong to one moment.
QbmanViolations QbmanModel::violations() const
{
	guard g(impl_->lock);
	return impl_->viol;
}

std::string QbmanModel::last_violation() const
{
	guard g(impl_->lock);
	return impl_->last;
}

} // namespace ovx::zeda_model
