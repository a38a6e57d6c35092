/*
 * The software portal: rings, volatile dequeue, releases, management
 * commands and the portal's registers. Two access methods: direct (entries
 * written into the cache-enabled area and pushed out line by line, the
 * valid bit last) and memory-backed (the same entries at other offsets,
 * handed over by a doorbell in the cache-inhibited area).
 */
#include "qbman_portal.h"

// The code below copies these records by byte offset, so a type that changed its size would leave
// part of an entry unwritten or run into the next one.
static_assert(sizeof(struct qbman_eq_desc) == 32, "enqueue descriptor is bytes 0-31 of an entry");
static_assert(sizeof(struct qbman_fd) == 32, "frame descriptor is bytes 32-63 of an entry");
static_assert(sizeof(struct qbman_pull_desc) == 64, "pull command is one line");
static_assert(sizeof(struct qbman_release_desc) == 64, "release command is one line");
static_assert(sizeof(struct qbman_result) == 64, "a result is one line");

extern "C" {
// Leads from a result's token back to its portal: qbman_check_command_complete looks up token - 1.
// qbman_swp_init fills a slot and qbman_swp_finish clears it; a portal with an index outside 0 to
// 63 is not entered.
struct qbman_swp *portal_idx_map[64];
// The unmasked version of the portal set up last; each qbman_swp_init overwrites it.
uint32_t qman_version;
}

namespace {

uint32_t cinh_read(const struct qbman_swp *s, uint32_t off)
{
	return ovx_io_read32(s->cinh + off);
}

void cinh_write(struct qbman_swp *s, uint32_t off, uint32_t v)
{
	ovx_io_write32(s->cinh + off, v);
}

// The first four bytes hold the verb and are written to an entry last. Callers OR the valid bit
// in, so a descriptor must come with that bit clear: an OR cannot take it out again.
uint32_t word0(const void *desc)
{
	uint32_t w;
	memcpy(&w, desc, 4);
	return w;
}

/* Distance from first to last on a ring whose indexes run over 2 x size. */
uint8_t qm_cyc_diff(uint8_t ringsize, uint8_t first, uint8_t last)
{
	// Running over twice the size is what tells a full ring from an empty one: with size 8, 3 to 3
	// is 0 and 3 to 11 is 8. Past the wrap, 14 to 2 gives 2 + 16 - 14 = 4. A result above the size
	// means that `last` is really behind `first`.
	if (first <= last)
		return uint8_t(last - first);
	return uint8_t((last + 2 * ringsize - first) & 0xFF);
}

/* Bytes 4-31 of the descriptor and the frame descriptor into an entry. */
void fill_entry(uint8_t *p, const struct qbman_eq_desc *d, const struct qbman_fd *fd)
{
	// Bytes 0 to 3 are left to the caller, because the valid bit in them is what marks the entry
	// as new.
	memcpy(p + 4, reinterpret_cast<const uint8_t *>(d) + 4, 28);
	memcpy(p + 32, fd, sizeof(*fd));
}

uint32_t eqcr_ci_offset(const struct qbman_swp *s)
{
	return s->memback ? QBMAN_CENA_SWP_EQCR_CI_MEMBACK : QBMAN_CENA_SWP_EQCR_CI;
}

/* Counts one refused index of the manager; true for the first of its kind,
 * which the caller prints. */
bool refuse(uint32_t *count)
{
	// Stops at the maximum: a counter that wrapped would pass 1 again and print the message a
	// second time.
	if (*count != UINT32_MAX)
		++*count;
	return *count == 1;
}

/* Entries handed to the manager and not yet consumed. */
uint8_t eqcr_in_flight(const struct qbman_swp *s)
{
	return qm_cyc_diff(uint8_t(s->eqcr.pi_ring_size), uint8_t(s->eqcr.ci & 0xFF), uint8_t(s->eqcr.pi & 0xFF));
}

/* Only when no entry is left: what the hardware consumed since. A consumer
 * index is the manager's progress only from the last one up to the
 * producer; one beyond would count entries the manager never read as free,
 * and the next enqueues would overwrite them. */
void eqcr_refresh(struct qbman_swp *s)
{
	const uint8_t *ci_line = s->cena + eqcr_ci_offset(s);
	// In direct access the line may still sit in the cache from the last look, so it is dropped
	// before the load.
	if (!s->memback)
		ovx_cache_line_clean_inval(ci_line);
	const uint32_t ci = qbman_cena_load32(ci_line) & s->eqcr.pi_ci_mask;
	const uint8_t size = uint8_t(s->eqcr.pi_ring_size);
	const uint8_t old = uint8_t(s->eqcr.ci & 0xFF), pi = uint8_t(s->eqcr.pi & 0xFF);
	// Example with size 8, old index 14 and producer 4, so 6 in flight: a reported 1 is 3 steps on
	// and accepted, leaving 3 in flight and 5 free. A reported 6 would be 8 steps on, past the
	// producer, and is refused.
	if (qm_cyc_diff(size, old, uint8_t(ci & 0xFF)) <= qm_cyc_diff(size, old, pi))
		s->eqcr.ci = ci;
	else if (refuse(&s->refused.eqcr_ci))
		qbman_err("qbman portal %d: EQCR consumer index %u is not between %u and the producer index %u, ignored\n",
			  s->idx, ci, unsigned(old), unsigned(pi));
	// Computed after a refusal too; the old index then yields the old count.
	s->eqcr.available = int(size) - eqcr_in_flight(s);
}

int enqueue_ring_mode_direct(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd)
{
	// The free count is kept in software, so the consumer index is fetched just when that count
	// has run out and not for every frame.
	if (s->eqcr.available == 0) {
		eqcr_refresh(s);
		if (s->eqcr.available == 0)
			return -EBUSY;
	}
	// The producer index runs over two laps and its low bits pick the slot: index 11 in a ring of
	// 8 is slot 3.
	uint8_t *p = s->cena + QBMAN_CENA_SWP_EQCR(s->eqcr.pi & (s->eqcr.pi_ring_size - 1));
	fill_entry(p, d, fd);
	// The body has to be visible before the word with the valid bit; otherwise the manager could
	// take up a half-written entry.
	ovx_wmb();
	qbman_cena_store32(p, word0(d) | s->eqcr.pi_vb);
	ovx_cache_line_clean(p);
	s->eqcr.pi = (s->eqcr.pi + 1) & s->eqcr.pi_ci_mask;
	s->eqcr.available--;
	// The valid bit changes meaning on every lap, so an entry left over from the lap before does
	// not look new.
	if ((s->eqcr.pi & (s->eqcr.pi_ring_size - 1)) == 0)
		s->eqcr.pi_vb ^= QB_VALID_BIT;
	return 0;
}

int enqueue_ring_mode_mem_back(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd)
{
	if (s->eqcr.available == 0) {
		eqcr_refresh(s);
		if (s->eqcr.available == 0)
			return -EBUSY;
	}
	uint8_t *p = s->cena + QBMAN_CENA_SWP_EQCR(s->eqcr.pi & (s->eqcr.pi_ring_size - 1));
	fill_entry(p, d, fd);
	// No barrier is needed ahead of this store: in this mode the doorbell hands the entry over,
	// and the barrier before the doorbell covers the whole entry.
	qbman_cena_store32(p, word0(d) | s->eqcr.pi_vb);
	s->eqcr.pi = (s->eqcr.pi + 1) & s->eqcr.pi_ci_mask;
	s->eqcr.available--;
	if ((s->eqcr.pi & (s->eqcr.pi_ring_size - 1)) == 0)
		s->eqcr.pi_vb ^= QB_VALID_BIT;
	ovx_mb();
	// The register takes the index after the increment and the valid bit after any flip. When slot
	// 31 has been filled, it gets index 32 with the new bit.
	cinh_write(s, QBMAN_CINH_SWP_EQCR_PI, s->eqcr.pi | s->eqcr.pi_vb | QBMAN_RT_MODE);
	return 0;
}

// In array mode the manager names the slot to fill. The software's producer index, free count and
// valid bit take no part, and the valid bit comes with the grant.
int enqueue_array_mode(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd, bool memback)
{
	const uint32_t eqar = cinh_read(s, QBMAN_CINH_SWP_EQAR);
	// Without a grant no slot is ours to write, so nothing has been touched and the caller can try
	// again.
	if ((eqar & QBMAN_ALLOC_GRANTED) == 0)
		return -EBUSY;
	const uint32_t idx = eqar & QBMAN_EQAR_IDX_MASK;
	/* The field has room for 32 entries; in direct access the ring has 8,
	 * and the lines after it are the dequeue ring and the commands. */
	if (idx >= s->eqcr.pi_ring_size) {
		if (refuse(&s->refused.eqcr_grant))
			qbman_err("qbman portal %d: EQCR entry %u granted outside the ring of %u, ignored\n", s->idx, idx,
				  s->eqcr.pi_ring_size);
		return -EBUSY;
	}
	uint8_t *p = s->cena + QBMAN_CENA_SWP_EQCR(idx);
	fill_entry(p, d, fd);
	if (!memback) {
		// Same duty as the write barrier in ring mode: the body goes ahead of the valid bit.
		ovx_mb();
		qbman_cena_store32(p, word0(d) | (eqar & QBMAN_ALLOC_VB));
		ovx_cache_line_clean(p);
		return 0;
	}
	qbman_cena_store32(p, word0(d) | (eqar & QBMAN_ALLOC_VB));
	ovx_mb();
	// Each slot has a doorbell word of its own, in two banks of 16. Slot 5 rings at offset 20 of
	// the first bank, slot 18 at offset 8 of the second.
	cinh_write(s, idx < 16 ? QBMAN_CINH_SWP_EQCR_AM_RT + 4 * idx : QBMAN_CINH_SWP_EQCR_AM_RT2 + 4 * (idx - 16),
		   QBMAN_RT_MODE);
	return 0;
}

// Fixes the last argument so that the function fits the signature of the dispatch pointers; the
// memory-backed twin does the same.
int enqueue_array_mode_direct(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd)
{
	return enqueue_array_mode(s, d, fd, false);
}

int enqueue_array_mode_mem_back(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd)
{
	return enqueue_array_mode(s, d, fd, true);
}

/* The three multiple forms differ only in where each frame's descriptor
 * and frame come from. */
template <typename Desc, typename Fd>
int enqueue_multiple_direct(struct qbman_swp *s, Desc desc_of, Fd fd_of, const uint32_t *flags, int num_frames)
{
	// A full ring returns 0 here and not -EBUSY: the multiple forms return how many frames they
	// took, which may be fewer than asked, and the caller keeps the rest.
	if (s->eqcr.available == 0) {
		eqcr_refresh(s);
		if (s->eqcr.available == 0)
			return 0;
	}
	const int n = num_frames < s->eqcr.available ? num_frames : s->eqcr.available;
	// Also catches a zero or negative num_frames before any state changes.
	if (n <= 0)
		return 0;
	s->eqcr.available -= n;
	const uint32_t mask = s->eqcr.pi_ring_size - 1;
	uint32_t pi = s->eqcr.pi;
	// First pass: all bodies go in without their first word, so that one barrier can serve the
	// whole batch.
	for (int i = 0; i < n; i++, pi++)
		fill_entry(s->cena + QBMAN_CENA_SWP_EQCR(pi & mask), desc_of(i), fd_of(i));
	ovx_wmb();
	pi = s->eqcr.pi;
	for (int i = 0; i < n; i++) {
		uint8_t *p = s->cena + QBMAN_CENA_SWP_EQCR(pi & mask);
		uint32_t w = word0(desc_of(i)) | s->eqcr.pi_vb;
		// The flag overrides the descriptor's own byte 1 for this frame: bits 8 to 15 are cleared,
		// then filled with the index from the flags and the enable bit. A null flags array leaves
		// the descriptor's byte in force.
		if (flags != nullptr && (flags[i] & QBMAN_ENQUEUE_FLAG_DCA) != 0)
			w = (w & ~0xFF00u) | (((flags[i] & QBMAN_ENQUEUE_FLAG_DCA_IDX) | QBMAN_EQ_DCA_ENABLE) << 8);
		qbman_cena_store32(p, w);
		/* Each line goes out once its valid bit is in it. */
		ovx_cache_line_clean(p);
		pi++;
		// The flip sits inside the loop because a batch may cross the end of the ring. Four frames
		// from index 6 in a ring of 8 fill slots 6 and 7 with the old bit, then 0 and 1 with the
		// new one.
		if ((pi & mask) == 0)
			s->eqcr.pi_vb ^= QB_VALID_BIT;
	}
	// Advanced once for the batch and wrapped at two laps: 14 plus 4 in a ring of 8 becomes 2.
	s->eqcr.pi = (s->eqcr.pi + uint32_t(n)) & s->eqcr.pi_ci_mask;
	return n;
}

template <typename Desc, typename Fd>
int enqueue_multiple_mem_back(struct qbman_swp *s, Desc desc_of, Fd fd_of, const uint32_t *flags, int num_frames)
{
	if (s->eqcr.available == 0) {
		eqcr_refresh(s);
		if (s->eqcr.available == 0)
			return 0;
	}
	int n = num_frames < s->eqcr.available ? num_frames : s->eqcr.available;
	// A negative count becomes 0 and does not return early: the loops are skipped and the doorbell
	// repeats the unchanged index.
	if (n < 0)
		n = 0;
	s->eqcr.available -= n;
	const uint32_t mask = s->eqcr.pi_ring_size - 1;
	uint32_t pi = s->eqcr.pi;
	// One pass is enough here, since the manager learns of the entries through the doorbell after
	// the loop and not from their valid bits alone.
	for (int i = 0; i < n; i++) {
		uint8_t *p = s->cena + QBMAN_CENA_SWP_EQCR(pi & mask);
		fill_entry(p, desc_of(i), fd_of(i));
		uint32_t w = word0(desc_of(i)) | s->eqcr.pi_vb;
		if (flags != nullptr && (flags[i] & QBMAN_ENQUEUE_FLAG_DCA) != 0)
			w = (w & ~0xFF00u) | (((flags[i] & QBMAN_ENQUEUE_FLAG_DCA_IDX) | QBMAN_EQ_DCA_ENABLE) << 8);
		qbman_cena_store32(p, w);
		pi++;
		if ((pi & mask) == 0)
			s->eqcr.pi_vb ^= QB_VALID_BIT;
	}
	s->eqcr.pi = (s->eqcr.pi + uint32_t(n)) & s->eqcr.pi_ci_mask;
	// All entries must be in memory before the doorbell announces them. The batch costs one
	// barrier and one register write, however many frames it holds.
	ovx_mb();
	cinh_write(s, QBMAN_CINH_SWP_EQCR_PI, s->eqcr.pi | s->eqcr.pi_vb | QBMAN_RT_MODE);
	return n;
}

// One descriptor for all frames, and the frames lie next to each other in an array.
int enqueue_multiple_direct_c(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd,
			      uint32_t *flags, int n)
{
	return enqueue_multiple_direct(s, [d](int) { return d; }, [fd](int i) { return fd + i; }, flags, n);
}

int enqueue_multiple_mem_back_c(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd,
				uint32_t *flags, int n)
{
	return enqueue_multiple_mem_back(s, [d](int) { return d; }, [fd](int i) { return fd + i; }, flags, n);
}

// As above, but the frames are reached through an array of pointers, so they may lie anywhere.
int enqueue_multiple_fd_direct(struct qbman_swp *s, const struct qbman_eq_desc *d, struct qbman_fd **fd,
			       uint32_t *flags, int n)
{
	return enqueue_multiple_direct(s, [d](int) { return d; }, [fd](int i) { return fd[i]; }, flags, n);
}

int enqueue_multiple_fd_mem_back(struct qbman_swp *s, const struct qbman_eq_desc *d, struct qbman_fd **fd,
				 uint32_t *flags, int n)
{
	return enqueue_multiple_mem_back(s, [d](int) { return d; }, [fd](int i) { return fd[i]; }, flags, n);
}

// Descriptor i goes with frame i. No flags are passed, so each descriptor's own DCA byte stands.
int enqueue_multiple_desc_direct(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd, int n)
{
	return enqueue_multiple_direct(s, [d](int i) { return d + i; }, [fd](int i) { return fd + i; }, nullptr, n);
}

int enqueue_multiple_desc_mem_back(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd,
				   int n)
{
	return enqueue_multiple_mem_back(s, [d](int i) { return d + i; }, [fd](int i) { return fd + i; }, nullptr, n);
}

/* Takes the volatile dequeue, or says another is outstanding. */
bool vdq_take(struct qbman_swp *s)
{
	// The credit is 1 when free. The caller that brings it to 0 owns the dequeue; one that ends on
	// another value puts its unit back and reports busy.
	if (__atomic_sub_fetch(&s->vdq.available, 1, __ATOMIC_SEQ_CST) != 0) {
		__atomic_add_fetch(&s->vdq.available, 1, __ATOMIC_SEQ_CST);
		return false;
	}
	return true;
}

/* Only a pull that is outstanding gives its credit back: an expired
 * result nobody asked for (stale, or written twice) would otherwise raise
 * the credit to 2, and every later pull would be refused as busy. */
void vdq_give_back(struct qbman_swp *s)
{
	uint32_t taken = 0;
	__atomic_compare_exchange_n(&s->vdq.available, &taken, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

int qbman_swp_pull_direct(struct qbman_swp *s, struct qbman_pull_desc *d)
{
	if (!vdq_take(s))
		return -EBUSY;
	// Index plus one, so that 0 can mean that no result has been written yet: portal 0 uses token
	// 1. This replaces a token set earlier with qbman_pull_desc_set_token.
	d->tok = uint8_t(s->idx + 1);
	// Noted before the command goes out, because the result may arrive at once and the completion
	// checks compare against this pointer. It is null when the results go to the dequeue ring.
	s->vdq.storage = reinterpret_cast<struct qbman_result *>(static_cast<uintptr_t>(d->rsp_addr_virt));
	uint8_t *p = s->cena + QBMAN_CENA_SWP_VDQCR;
	// The portal gets 16 bytes: these 12, then the first word. The rest of the descriptor, which
	// serves the software, stays behind.
	memcpy(p + 4, reinterpret_cast<const uint8_t *>(d) + 4, 12);
	ovx_wmb();
	qbman_cena_store32(p, word0(d) | s->vdq.valid_bit);
	// The command has a single slot, so its valid bit flips on every pull and not once per lap.
	s->vdq.valid_bit ^= QB_VALID_BIT;
	ovx_cache_line_clean(p);
	return 0;
}

int qbman_swp_pull_mem_back(struct qbman_swp *s, struct qbman_pull_desc *d)
{
	if (!vdq_take(s))
		return -EBUSY;
	d->tok = uint8_t(s->idx + 1);
	s->vdq.storage = reinterpret_cast<struct qbman_result *>(static_cast<uintptr_t>(d->rsp_addr_virt));
	uint8_t *p = s->cena + QBMAN_CENA_SWP_VDQCR_MEM;
	memcpy(p + 4, reinterpret_cast<const uint8_t *>(d) + 4, 12);
	qbman_cena_store32(p, word0(d) | s->vdq.valid_bit);
	s->vdq.valid_bit ^= QB_VALID_BIT;
	// The command must be complete in memory before the doorbell tells the manager to read it.
	ovx_mb();
	cinh_write(s, QBMAN_CINH_SWP_VDQCR_RT, QBMAN_RT_MODE);
	return 0;
}

const struct qbman_result *dqrr_next(struct qbman_swp *s, bool memback)
{
	// During the first lap on the affected revisions the valid bits are not enough to tell a new
	// entry, so the producer index must first show that there is one.
	if (!memback && s->dqrr.reset_bug) {
		const uint32_t pi = cinh_read(s, QBMAN_CINH_SWP_DQPI) & QBMAN_DQPI_MASK;
		if (pi == s->dqrr.next_idx)
			return nullptr;
		/* The field has room for 16 entries, the ring 4: an index past the
		 * ring tells nothing of which entries are new. */
		if (pi >= s->dqrr.dqrr_size) {
			if (refuse(&s->refused.dqrr_pi))
				qbman_err("qbman portal %d: DQRR producer index %u outside the ring of %u, ignored\n", s->idx,
					  pi, unsigned(s->dqrr.dqrr_size));
			return nullptr;
		}
		// Once the last slot of the first lap is reached the workaround ends, and from then on the
		// valid bit alone decides.
		if (s->dqrr.next_idx == uint32_t(s->dqrr.dqrr_size - 1))
			s->dqrr.reset_bug = 0;
	}
	const uint32_t off =
		memback ? QBMAN_CENA_SWP_DQRR_MEM(s->dqrr.next_idx) : QBMAN_CENA_SWP_DQRR(s->dqrr.next_idx);
	const uint8_t *p = s->cena + off;
	if (!memback) {
		// Drops a cached copy from an earlier look, which would hide an entry written since, then
		// fetches the line again.
		ovx_cache_line_clean_inval(p);
		ovx_cache_line_prefetch(p);
	}
	const uint8_t verb = qbman_cena_load8(p);
	// An entry is new when its valid bit equals the one expected for this lap. Otherwise nothing
	// moves, and the next call looks at the same slot.
	if ((verb & QB_VALID_BIT) != s->dqrr.valid_bit)
		return nullptr;
	// The software steps on at once, so an entry is handed out one time. The slot itself returns
	// to the manager later, through qbman_swp_dqrr_consume or a DCA enqueue, and the caller may
	// read the entry until then.
	s->dqrr.next_idx++;
	if (s->dqrr.next_idx == s->dqrr.dqrr_size) {
		s->dqrr.next_idx = 0;
		// The next lap carries the opposite bit: if slots 0 to 7 came with it set, slot 0 is new
		// again when it is clear.
		s->dqrr.valid_bit = (verb & QB_VALID_BIT) ^ QB_VALID_BIT;
	}
	const uint8_t flags = p[1];
	// Both flags together mark the last result of a volatile dequeue, which frees the portal for
	// the next pull. Other results leave the credit alone.
	if ((verb & QBMAN_RESULT_MASK) == QBMAN_RESULT_DQ &&
	    (flags & (QBMAN_DQ_STAT_EXPIRED | QBMAN_DQ_STAT_VOLATILE)) ==
		    (QBMAN_DQ_STAT_EXPIRED | QBMAN_DQ_STAT_VOLATILE))
		vdq_give_back(s);
	return reinterpret_cast<const struct qbman_result *>(p);
}

const struct qbman_result *dqrr_next_direct(struct qbman_swp *s)
{
	return dqrr_next(s, false);
}

const struct qbman_result *dqrr_next_mem_back(struct qbman_swp *s)
{
	return dqrr_next(s, true);
}

// `n` is used as given for the copy, so the caller must keep it within the line: 8 bytes of header
// leave room for 7 addresses of 8 bytes.
int release(struct qbman_swp *s, const struct qbman_release_desc *d, const uint64_t *buffers, unsigned int n,
	    bool memback)
{
	const uint32_t rar = cinh_read(s, QBMAN_CINH_SWP_RAR);
	// Refused before anything is written, so the caller still owns its buffers and can try again.
	if ((rar & QBMAN_ALLOC_GRANTED) == 0)
		return -EBUSY;
	const uint32_t i = rar & QBMAN_RAR_IDX_MASK;
	uint8_t *p = s->cena + (memback ? QBMAN_CENA_SWP_RCR_MEM(i) : QBMAN_CENA_SWP_RCR(i));
	memcpy(p + 4, reinterpret_cast<const uint8_t *>(d) + 4, 4);
	memcpy(p + 8, buffers, n * sizeof(uint64_t));
	ovx_wmb();
	// The count shares the first byte with the verb, and the valid bit comes from the grant. This
	// word goes last, since it makes the command valid.
	qbman_cena_store32(p, word0(d) | (n & QBMAN_RELEASE_NUM_MASK) | (rar & QBMAN_ALLOC_VB));
	if (!memback) {
		ovx_cache_line_clean(p);
		return 0;
	}
	ovx_wmb();
	// One doorbell word per slot: slot 3 rings at offset 12.
	cinh_write(s, QBMAN_CINH_SWP_RCR_AM_RT + 4 * i, QBMAN_RT_MODE);
	return 0;
}

int release_direct(struct qbman_swp *s, const struct qbman_release_desc *d, const uint64_t *b, unsigned int n)
{
	return release(s, d, b, n, false);
}

int release_mem_back(struct qbman_swp *s, const struct qbman_release_desc *d, const uint64_t *b, unsigned int n)
{
	return release(s, d, b, n, true);
}

uint16_t b16(const struct qbman_result *r, unsigned off)
{
	// A memcpy reads the field without assuming that the byte array may be accessed as a wider
	// type; the value is in the host's byte order.
	uint16_t v;
	memcpy(&v, r->b + off, 2);
	return v;
}

uint32_t b32(const struct qbman_result *r, unsigned off)
{
	uint32_t v;
	memcpy(&v, r->b + off, 4);
	return v;
}

uint64_t b64(const struct qbman_result *r, unsigned off)
{
	uint64_t v;
	memcpy(&v, r->b + off, 8);
	return v;
}

int result_type(const struct qbman_result *r)
{
	// The mask leaves the type, so the valid bit of the current lap does not disturb the
	// comparison.
	return qbman_cena_load8(r->b) & QBMAN_RESULT_MASK;
}

uint32_t mc_cmd_offset(const struct qbman_swp *s)
{
	return s->memback ? QBMAN_CENA_SWP_CR_MEM : QBMAN_CENA_SWP_CR;
}

/* Sends the command built in the shadow and waits for its answer. */
uint8_t *mc_complete(struct qbman_swp *s, uint8_t *cmd, uint8_t verb)
{
	// The wait is bounded by a number of polls and not by time; null means that no answer came.
	// The pointer returned leads into the shadow, so the caller has to take what it needs before a
	// later command's answer overwrites it.
	qbman_swp_mc_submit(s, cmd, verb);
	for (int i = 0; i < QBMAN_MC_POLLS; i++) {
		void *r = qbman_swp_mc_result(s);
		if (r != nullptr)
			return static_cast<uint8_t *>(r);
	}
	return nullptr;
}

} // namespace

extern "C" {

// One set of pointers serves the whole process, starting with the direct forms. Each
// qbman_swp_init sets all of them for its own access method, so portals in use at the same time
// must share one method.
int (*qbman_swp_enqueue_array_mode_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
					 const struct qbman_fd *) = enqueue_array_mode_direct;
int (*qbman_swp_enqueue_ring_mode_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
					const struct qbman_fd *) = enqueue_ring_mode_direct;
int (*qbman_swp_enqueue_multiple_ptr)(struct qbman_swp *, const struct qbman_eq_desc *, const struct qbman_fd *,
				       uint32_t *, int) = enqueue_multiple_direct_c;
int (*qbman_swp_enqueue_multiple_fd_ptr)(struct qbman_swp *, const struct qbman_eq_desc *, struct qbman_fd **,
					  uint32_t *, int) = enqueue_multiple_fd_direct;
int (*qbman_swp_enqueue_multiple_desc_ptr)(struct qbman_swp *, const struct qbman_eq_desc *,
					    const struct qbman_fd *, int) = enqueue_multiple_desc_direct;
int (*qbman_swp_pull_ptr)(struct qbman_swp *, struct qbman_pull_desc *) = qbman_swp_pull_direct;
const struct qbman_result *(*qbman_swp_dqrr_next_ptr)(struct qbman_swp *) = dqrr_next_direct;
int (*qbman_swp_release_ptr)(struct qbman_swp *, const struct qbman_release_desc *, const uint64_t *,
			      unsigned int) = release_direct;

// Order matters here: the record is prepared, the memory is cleared, the configuration is written,
// and the indexes are read back last. Null means that memory ran out, the portal did not come up,
// or its dequeue ring was already in use. The mapped areas stay the caller's, as failure and
// qbman_swp_finish free just the record and the shadow.
struct qbman_swp *qbman_swp_init(const struct qbman_swp_desc *d)
{
	struct qbman_swp *p = static_cast<struct qbman_swp *>(qbman_zalloc_aligned(sizeof(*p)));
	if (p == nullptr)
		return nullptr;
	// Copied, so the caller's descriptor need not outlive this call.
	p->desc = *d;
	p->mc_valid_bit = QB_VALID_BIT;
	p->sdq = QBMAN_SDQCR_INIT;
	const uint32_t rev = d->qman_version & QMAN_REV_MASK;
	// Asking for memory-backed access on a revision before 5000 quietly gives direct access.
	p->memback = rev >= QMAN_REV_5000 && d->cena_access_mode == QBMAN_CENA_ACCESS_MEMBACK;
	qman_version = d->qman_version;
	uint32_t fill;
	// Three groups: from 5000 on and from 4100 up to 5000 the ring has 8 entries; below 4100 it
	// has 4 and needs the first-lap workaround in dqrr_next.
	if (rev >= QMAN_REV_5000) {
		p->dqrr.reset_bug = 0;
		p->dqrr.dqrr_size = 8;
		fill = QBMAN_CFG_FILL;
		p->mr_valid_bit = p->memback ? QB_VALID_BIT : 0;
	} else if (rev < QMAN_REV_4100) {
		p->dqrr.dqrr_size = 4;
		p->dqrr.reset_bug = 1;
		fill = QBMAN_CFG_FILL_REV4000;
	} else {
		p->dqrr.dqrr_size = 8;
		p->dqrr.reset_bug = 0;
		fill = QBMAN_CFG_FILL;
	}
	// The shadow mirrors the cache-enabled area, so one offset serves both.
	p->shadow_size = p->memback ? QBMAN_CENA_MEMBACK_SIZE : QBMAN_CENA_DIRECT_SIZE;
	// One credit: a portal can have one volatile dequeue outstanding.
	p->vdq.available = 1;
	p->vdq.valid_bit = QB_VALID_BIT;
	// The first lap is expected with the bit set, so a zeroed slot reads as empty.
	p->dqrr.valid_bit = QB_VALID_BIT;
	p->cena = d->cena_area;
	p->cinh = d->cinh_area;
	p->idx = d->idx;
	p->eqcr_mode = d->eqcr_mode;

	p->shadow = static_cast<uint8_t *>(qbman_zalloc_aligned(p->shadow_size));
	if (p->shadow == nullptr) {
		qbman_err("Could not allocate page for cena shadow");
		qbman_err("qbman_swp_sys_init() failed %d\n", -1);
		free(p);
		return nullptr;
	}
	// Done before the configuration is written, so that neither old memory contents nor stale
	// cache lines can later pass for new entries.
	if (p->memback) {
		memset(p->cena, 0, QBMAN_CENA_MEMBACK_SIZE);
	} else {
		for (uint32_t off = 0; off < QBMAN_CENA_DIRECT_SIZE; off += 64)
			ovx_cache_line_clean_inval(p->cena + off);
	}
	uint32_t cfg;
	if (p->eqcr_mode == QBMAN_EQCR_MODE_ARRAY)
		cfg = fill | QBMAN_CFG_ARRAY | (p->memback ? QBMAN_CFG_ARRAY_MEMBACK : 0);
	else
		cfg = fill | (p->memback ? QBMAN_CFG_RING_MEMBACK : QBMAN_CFG_RING);
	cinh_write(p, QBMAN_CINH_SWP_CFG, cfg);
	// Reading back 0 after a nonzero write shows that the portal did not accept its configuration.
	if (cinh_read(p, QBMAN_CINH_SWP_CFG) == 0) {
		qbman_err("The portal %d is not enabled!\n", p->idx);
		free(p->shadow);
		free(p);
		qbman_err("qbman_swp_sys_init() failed %d\n", -1);
		return nullptr;
	}
	if (p->memback) {
		cinh_write(p, QBMAN_CINH_SWP_EQCR_PI, QBMAN_RT_MODE);
		cinh_write(p, QBMAN_CINH_SWP_RCR_PI, QBMAN_RT_MODE);
	}
	// The software starts reading at slot 0, so a producer that already stands elsewhere would put
	// the two out of step.
	if ((cinh_read(p, QBMAN_CINH_SWP_DQPI) & QBMAN_DQPI_MASK) != 0) {
		qbman_err("qbman DQRR PI is not zero, portal is not clean\n");
		/* The shadow goes with the record: a refused portal leaks nothing. */
		free(p->shadow);
		free(p);
		return nullptr;
	}
	// Push dequeues stay off until qbman_swp_push_set writes the value kept in sdq.
	cinh_write(p, QBMAN_CINH_SWP_SDQCR, 0);
	p->eqcr.pi_ring_size = 8;
	if (p->memback) {
		qbman_swp_enqueue_array_mode_ptr = enqueue_array_mode_mem_back;
		qbman_swp_enqueue_ring_mode_ptr = enqueue_ring_mode_mem_back;
		qbman_swp_enqueue_multiple_ptr = enqueue_multiple_mem_back_c;
		qbman_swp_enqueue_multiple_fd_ptr = enqueue_multiple_fd_mem_back;
		qbman_swp_enqueue_multiple_desc_ptr = enqueue_multiple_desc_mem_back;
		qbman_swp_pull_ptr = qbman_swp_pull_mem_back;
		qbman_swp_dqrr_next_ptr = dqrr_next_mem_back;
		qbman_swp_release_ptr = release_mem_back;
		p->eqcr.pi_ring_size = 32;
	} else {
		/* A direct portal set up after a memory-backed one (a process
		 * that has served both) must not keep the memory-backed forms,
		 * which read its rings at the wrong offsets. */
		qbman_swp_enqueue_array_mode_ptr = enqueue_array_mode_direct;
		qbman_swp_enqueue_ring_mode_ptr = enqueue_ring_mode_direct;
		qbman_swp_enqueue_multiple_ptr = enqueue_multiple_direct_c;
		qbman_swp_enqueue_multiple_fd_ptr = enqueue_multiple_fd_direct;
		qbman_swp_enqueue_multiple_desc_ptr = enqueue_multiple_desc_direct;
		qbman_swp_pull_ptr = qbman_swp_pull_direct;
		qbman_swp_dqrr_next_ptr = dqrr_next_direct;
		qbman_swp_release_ptr = release_direct;
	}
	// Indexes run over two laps: the mask is 15 for the ring of 8 and 63 for the ring of 32.
	p->eqcr.pi_ci_mask = 2 * p->eqcr.pi_ring_size - 1;
	const uint32_t pi_reg = cinh_read(p, QBMAN_CINH_SWP_EQCR_PI);
	// The producer is taken from the register and not assumed to be 0, so the software goes on
	// where the hardware stands.
	p->eqcr.pi = pi_reg & p->eqcr.pi_ci_mask;
	p->eqcr.pi_vb = pi_reg & QB_VALID_BIT;
	// In memory-backed mode the consumer is set equal to the producer, so the ring starts out
	// empty with 32 entries free. In direct mode the consumer has its own register.
	p->eqcr.ci = (p->memback ? pi_reg : cinh_read(p, QBMAN_CINH_SWP_EQCR_CI)) & p->eqcr.pi_ci_mask;
	/* A consumer index ahead of the producer says nothing true of the
	 * ring: nothing is taken as free until the manager reports progress. */
	if (eqcr_in_flight(p) > p->eqcr.pi_ring_size) {
		if (refuse(&p->refused.eqcr_ci))
			qbman_err("qbman portal %d: EQCR consumer index %u is ahead of the producer index %u, ignored\n",
				  p->idx, p->eqcr.ci, p->eqcr.pi);
		// One full ring behind the producer: with producer 3 and size 8 this is (3 - 8) & 15 = 11,
		// and the distance from 11 to 3 is 8, so nothing is free.
		p->eqcr.ci = (p->eqcr.pi - p->eqcr.pi_ring_size) & p->eqcr.pi_ci_mask;
	}
	p->eqcr.available = int(p->eqcr.pi_ring_size) - eqcr_in_flight(p);
	if (p->idx >= 0 && p->idx < 64)
		portal_idx_map[p->idx] = p;
	return p;
}

// Accepts null. The hardware is not touched, so the caller stops its use of the portal first;
// pointers into the shadow, such as management answers, die here too.
void qbman_swp_finish(struct qbman_swp *p)
{
	if (p == nullptr)
		return;
	// Clears the slot just when it still holds this portal, so that another portal registered
	// since under the same index keeps its entry.
	if (p->idx >= 0 && p->idx < 64 && portal_idx_map[p->idx] == p)
		portal_idx_map[p->idx] = nullptr;
	free(p->shadow);
	free(p);
}

const struct qbman_swp_desc *qbman_swp_get_desc(struct qbman_swp *p)
{
	// Points into the portal's record, so it is good until qbman_swp_finish.
	return &p->desc;
}

void qbman_eq_desc_clear(struct qbman_eq_desc *d)
{
	memset(d, 0, sizeof(*d));
}

// The response bits are added and not replaced, so start from qbman_eq_desc_clear: a second call
// with another choice would mix the two.
void qbman_eq_desc_set_no_orp(struct qbman_eq_desc *d, int respond_success)
{
	d->verb &= uint8_t(~QBMAN_EQ_VERB_ORP);
	d->verb |= respond_success ? QBMAN_EQ_RESP_ALWAYS : QBMAN_EQ_RESP_REJECTS;
}

void qbman_eq_desc_set_orp(struct qbman_eq_desc *d, int respond_success, uint16_t opr_id, uint16_t seqnum,
			   int incomplete)
{
	d->verb |= QBMAN_EQ_VERB_ORP | (respond_success ? QBMAN_EQ_RESP_ALWAYS : QBMAN_EQ_RESP_REJECTS);
	d->orpid = opr_id;
	// The NLIS flag shares the field with the number. It follows `incomplete` alone, whatever the
	// caller's number has in that bit.
	d->seqnum = incomplete ? uint16_t(seqnum | QBMAN_EQ_SEQ_NLIS) : uint16_t(seqnum & ~QBMAN_EQ_SEQ_NLIS);
}

// Drops the response request that an earlier call may have left, and strips the flag bits from the
// number. The nesn form below differs by setting the NESN flag.
void qbman_eq_desc_set_orp_hole(struct qbman_eq_desc *d, uint16_t opr_id, uint16_t seqnum)
{
	d->verb = uint8_t((d->verb & ~QBMAN_EQ_RESP_MASK) | QBMAN_EQ_VERB_ORP);
	d->orpid = opr_id;
	d->seqnum = uint16_t(seqnum & QBMAN_EQ_SEQ_MASK);
}

void qbman_eq_desc_set_orp_nesn(struct qbman_eq_desc *d, uint16_t opr_id, uint16_t seqnum)
{
	d->verb = uint8_t((d->verb & ~QBMAN_EQ_RESP_MASK) | QBMAN_EQ_VERB_ORP);
	d->orpid = opr_id;
	d->seqnum = uint16_t((seqnum & QBMAN_EQ_SEQ_MASK) | QBMAN_EQ_SEQ_NESN);
}

void qbman_eq_desc_set_response(struct qbman_eq_desc *d, uint64_t storage_phys, int stash)
{
	d->rsp_addr = storage_phys;
	d->wae = uint8_t(stash);
}

void qbman_eq_desc_set_token(struct qbman_eq_desc *d, uint8_t token)
{
	d->rspid = token;
}

void qbman_eq_desc_set_fq(struct qbman_eq_desc *d, uint32_t fqid)
{
	// tgtid holds either a frame queue or a queuing destination, and the QD bit says which.
	// Whichever of this and qbman_eq_desc_set_qd is called last wins.
	d->verb &= uint8_t(~QBMAN_EQ_VERB_QD);
	d->tgtid = fqid;
}

void qbman_eq_desc_set_qd(struct qbman_eq_desc *d, uint32_t qdid, uint16_t qd_bin, uint8_t qd_prio)
{
	d->verb |= QBMAN_EQ_VERB_QD;
	d->tgtid = qdid;
	d->qdbin = qd_bin;
	d->qpri = qd_prio;
}

void qbman_eq_desc_set_eqdi(struct qbman_eq_desc *d, int enable)
{
	if (enable)
		d->verb |= QBMAN_EQ_VERB_EQDI;
	else
		d->verb &= uint8_t(~QBMAN_EQ_VERB_EQDI);
}

void qbman_eq_desc_set_dca(struct qbman_eq_desc *d, int enable, uint8_t dqrr_idx, int park)
{
	if (!enable) {
		// Clears the enable bit alone; the index and the park bit keep their old values.
		d->dca &= uint8_t(~QBMAN_EQ_DCA_ENABLE);
		return;
	}
	// The index is not masked, so it must fit below the park and enable bits.
	uint8_t v = dqrr_idx;
	v = park ? uint8_t(v | QBMAN_EQ_DCA_PARK) : uint8_t(v & ~QBMAN_EQ_DCA_PARK);
	d->dca = uint8_t(v | QBMAN_EQ_DCA_ENABLE);
}

int qbman_swp_enqueue(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd)
{
	// The mode belongs to the portal and is fixed at qbman_swp_init. Either way the frame is taken
	// whole or -EBUSY comes back.
	if (s->eqcr_mode == QBMAN_EQCR_MODE_ARRAY)
		return qbman_swp_enqueue_array_mode_ptr(s, d, fd);
	return qbman_swp_enqueue_ring_mode_ptr(s, d, fd);
}

int qbman_swp_enqueue_multiple(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd,
			       uint32_t *flags, int num_frames)
{
	// This and the two calls below work on the ring-mode indexes and do not look at eqcr_mode.
	return qbman_swp_enqueue_multiple_ptr(s, d, fd, flags, num_frames);
}

int qbman_swp_enqueue_multiple_fd(struct qbman_swp *s, const struct qbman_eq_desc *d, struct qbman_fd **fd,
				  uint32_t *flags, int num_frames)
{
	return qbman_swp_enqueue_multiple_fd_ptr(s, d, fd, flags, num_frames);
}

int qbman_swp_enqueue_multiple_desc(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd,
				    int num_frames)
{
	return qbman_swp_enqueue_multiple_desc_ptr(s, d, fd, num_frames);
}

void qbman_pull_desc_clear(struct qbman_pull_desc *d)
{
	memset(d, 0, sizeof(*d));
}

void qbman_pull_desc_set_storage(struct qbman_pull_desc *d, struct qbman_result *storage, uint64_t storage_phys,
				 int stash)
{
	d->rsp_addr_virt = reinterpret_cast<uintptr_t>(storage);
	// Without storage the results go to the dequeue ring. rsp_addr keeps its old value, which the
	// cleared RLS bit leaves unused.
	if (storage == nullptr) {
		d->verb &= uint8_t(~QBMAN_VDQ_RLS);
		return;
	}
	d->verb |= QBMAN_VDQ_RLS;
	if (stash)
		d->verb |= QBMAN_VDQ_WAE;
	else
		d->verb &= uint8_t(~QBMAN_VDQ_WAE);
	d->rsp_addr = storage_phys;
}

void qbman_pull_desc_set_numframes(struct qbman_pull_desc *d, uint8_t numframes)
{
	// Stored as count minus one, so 1 becomes 0 and 16 becomes 15. The count must be at least 1,
	// as 0 would wrap to 255.
	d->numf = uint8_t(numframes - 1);
}

void qbman_pull_desc_set_token(struct qbman_pull_desc *d, uint8_t token)
{
	d->tok = token;
}

void qbman_pull_desc_set_fq(struct qbman_pull_desc *d, uint32_t fqid)
{
	// The source bits are added to the verb, so a descriptor takes one source between two calls of
	// qbman_pull_desc_clear.
	d->verb |= QBMAN_VDQ_DCT_FQ | QBMAN_VDQ_SRC_FQ;
	d->dq_src = fqid;
}

void qbman_pull_desc_set_wq(struct qbman_pull_desc *d, uint32_t wqid, uint32_t dct)
{
	d->verb |= uint8_t(dct | QBMAN_VDQ_SRC_WQ);
	d->dq_src = wqid;
}

void qbman_pull_desc_set_channel(struct qbman_pull_desc *d, uint32_t chid, uint32_t dct)
{
	// Sets no source bit of its own and relies on those of a cleared descriptor.
	d->verb |= uint8_t(dct);
	d->dq_src = chid;
}

void qbman_pull_desc_set_rad(struct qbman_pull_desc *d, int rad)
{
	// qbman_pull_desc_set_storage has to come first, since it sets RLS. Without that bit the call
	// prints a line and changes nothing.
	if ((d->verb & QBMAN_VDQ_RLS) == 0) {
		printf("The RAD feature is not valid when RLS = 0\n");
		fflush(stdout);
		return;
	}
	if (rad)
		d->verb |= QBMAN_VDQ_RAD;
	else
		d->verb &= uint8_t(~QBMAN_VDQ_RAD);
}

int qbman_swp_pull(struct qbman_swp *s, struct qbman_pull_desc *d)
{
	return qbman_swp_pull_ptr(s, d);
}

int qbman_result_has_new_result(struct qbman_swp *s, struct qbman_result *dq)
{
	// Byte 7 receives the token, which is never 0 after a pull, so 0 means that the result has not
	// arrived. The storage must therefore hold 0 there before the pull.
	if (qbman_cena_load8(&dq->b[7]) == 0)
		return 0;
	// Zeroed so that the same storage can serve another pull; a second call on the same result
	// therefore returns 0.
	dq->b[7] = 0;
	// storage points to the first result of the pull, so a pull with several results gives its
	// credit back once.
	if (s->vdq.storage == dq) {
		s->vdq.storage = nullptr;
		vdq_give_back(s);
	}
	return 1;
}

// Works without a portal at hand by finding it through the token. Unlike
// qbman_result_has_new_result it leaves the token in place, so it goes on returning 1 until the
// caller clears the byte.
int qbman_check_command_complete(struct qbman_result *dq)
{
	const uint8_t t = qbman_cena_load8(&dq->b[7]);
	if (t == 0)
		return 0;
	// Token 3 belongs to portal 2. A token above 64 or one for an empty slot finds no portal; the
	// result still counts as complete, but no credit is returned.
	struct qbman_swp *s = t <= 64 ? portal_idx_map[t - 1] : nullptr;
	if (s != nullptr && s->vdq.storage == dq) {
		s->vdq.storage = nullptr;
		vdq_give_back(s);
	}
	return 1;
}

const struct qbman_result *qbman_swp_dqrr_next(struct qbman_swp *s)
{
	return qbman_swp_dqrr_next_ptr(s);
}

void qbman_swp_prefetch_dqrr_next(struct qbman_swp *s)
{
	ovx_cache_line_prefetch(s->cena + QBMAN_CENA_SWP_DQRR(s->dqrr.next_idx));
}

void qbman_swp_dqrr_consume(struct qbman_swp *s, const struct qbman_result *dq)
{
	// `dq` must be a ring entry, because its slot is worked out from its address.
	cinh_write(s, QBMAN_CINH_SWP_DCAP, qbman_get_dqrr_idx(dq));
}

void qbman_swp_dqrr_idx_consume(struct qbman_swp *s, uint8_t dqrr_index)
{
	cinh_write(s, QBMAN_CINH_SWP_DCAP, dqrr_index);
}

uint8_t qbman_get_dqrr_idx(const struct qbman_result *dqrr)
{
	// Entries are 64 bytes long, so bits 6 to 8 of the address give the slot: an address ending in
	// 0x140 is slot 5. This needs a ring that starts on a multiple of 512 bytes.
	return uint8_t((reinterpret_cast<uintptr_t>(dqrr) >> 6) & 7);
}

struct qbman_result *qbman_get_dqrr_from_idx(struct qbman_swp *s, uint8_t idx)
{
	/* The ring sits where the portal's access method puts it. */
	const uint32_t off = s->memback ? QBMAN_CENA_SWP_DQRR_MEM(idx & 7) : QBMAN_CENA_SWP_DQRR(idx & 7);
	if (!s->memback)
		ovx_cache_line_clean_inval(s->cena + off);
	// The caller gets a copy, which later changes to the ring do not reach; the next call for the
	// same slot overwrites it.
	memcpy(s->shadow + off, s->cena + off, 64);
	return reinterpret_cast<struct qbman_result *>(s->shadow + off);
}

int qbman_result_is_DQ(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_DQ; }
int qbman_result_is_FQDAN(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_FQDAN; }
int qbman_result_is_CDAN(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_CDAN; }
int qbman_result_is_CSCN(const struct qbman_result *dq)
{
	// This notification has two type codes, one for each way it can arrive, so both must be
	// tested.
	return result_type(dq) == QBMAN_RESULT_CSCN_MEM || result_type(dq) == QBMAN_RESULT_CSCN_WQ;
}
int qbman_result_is_BPSCN(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_BPSCN; }
int qbman_result_is_CGCU(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_CGCU; }
int qbman_result_is_FQRN(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_FQRN; }
int qbman_result_is_FQRNI(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_FQRNI; }
int qbman_result_is_FQPN(const struct qbman_result *dq) { return result_type(dq) == QBMAN_RESULT_FQPN; }
// These readers pick fields at fixed offsets and do not check the type, so the caller first asks
// the matching qbman_result_is_ function.
uint16_t qbman_result_DQ_seqnum(const struct qbman_result *dq) { return b16(dq, 2); }
uint16_t qbman_result_DQ_odpid(const struct qbman_result *dq) { return b16(dq, 4); }
uint32_t qbman_result_DQ_fqid(const struct qbman_result *dq) { return b32(dq, 8); }
uint32_t qbman_result_DQ_byte_count(const struct qbman_result *dq) { return b32(dq, 16); }
uint32_t qbman_result_DQ_frame_count(const struct qbman_result *dq) { return b32(dq, 20); }
uint64_t qbman_result_DQ_fqd_ctx(const struct qbman_result *dq) { return b64(dq, 24); }
uint8_t qbman_result_SCN_state(const struct qbman_result *scn) { return qbman_cena_load8(&scn->b[2]); }
uint32_t qbman_result_SCN_rid(const struct qbman_result *scn) { return b32(scn, 4); }
uint64_t qbman_result_SCN_ctx(const struct qbman_result *scn) { return b64(scn, 8); }
// The pool id takes the low 14 bits of the word; the mask drops what lies above.
uint16_t qbman_result_bpscn_bpid(const struct qbman_result *scn) { return uint16_t(b32(scn, 4) & 0x3FFF); }
int qbman_result_bpscn_has_free_bufs(const struct qbman_result *scn)
{
	return (qbman_result_SCN_state(scn) & QBMAN_BPSCN_NO_FREE) == 0;
}
int qbman_result_bpscn_is_depleted(const struct qbman_result *scn)
{
	return (qbman_result_SCN_state(scn) & QBMAN_BPSCN_DEPLETED) != 0;
}
int qbman_result_bpscn_is_surplus(const struct qbman_result *scn)
{
	return (qbman_result_SCN_state(scn) & QBMAN_BPSCN_SURPLUS) != 0;
}
uint64_t qbman_result_bpscn_ctx(const struct qbman_result *scn) { return b64(scn, 8); }
uint16_t qbman_result_cgcu_cgid(const struct qbman_result *scn) { return b16(scn, 4); }
uint64_t qbman_result_cgcu_icnt(const struct qbman_result *scn) { return b64(scn, 8); }
struct qbman_fd *qbman_result_eqresp_fd(struct qbman_result *eqresp)
{
	// The frame lies in bytes 32 to 63, as in an enqueue entry; the pointer leads into the
	// response and is no copy.
	return reinterpret_cast<struct qbman_fd *>(eqresp->b + 32);
}
void qbman_result_eqresp_set_rspid(struct qbman_result *eqresp, uint8_t val)
{
	qbman_cena_store8(&eqresp->b[23], val);
}
uint8_t qbman_result_eqresp_rspid(struct qbman_result *eqresp) { return qbman_cena_load8(&eqresp->b[23]); }
int qbman_result_eqresp_rc(struct qbman_result *eqresp)
{
	// The hardware's code is folded to 0 or -1; read byte 7 for the code itself.
	return qbman_cena_load8(&eqresp->b[7]) == QBMAN_EQRESP_RC_OK ? 0 : -1;
}

void qbman_release_desc_clear(struct qbman_release_desc *d)
{
	memset(d, 0, sizeof(*d));
	// The verb is set here, so a descriptor that was merely zeroed is no release command. Call
	// this before the other setters, which would otherwise be wiped.
	d->verb = QBMAN_RELEASE_VERB;
}

void qbman_release_desc_set_bpid(struct qbman_release_desc *d, uint16_t bpid)
{
	d->bpid = bpid;
}

void qbman_release_desc_set_rcdi(struct qbman_release_desc *d, int enable)
{
	if (enable)
		d->verb |= QBMAN_RELEASE_RCDI;
	else
		d->verb &= uint8_t(~QBMAN_RELEASE_RCDI);
}

int qbman_swp_release(struct qbman_swp *s, const struct qbman_release_desc *d, const uint64_t *buffers,
		      unsigned int num_buffers)
{
	return qbman_swp_release_ptr(s, d, buffers, num_buffers);
}

void *qbman_swp_mc_start(struct qbman_swp *p)
{
	if (p->shadow == nullptr)
		return nullptr;
	uint8_t *cmd = p->shadow + mc_cmd_offset(p);
	// Zeroed so that fields the caller does not set go out as 0 and not as leftovers. A portal has
	// one such line, so a second command may not be started before the first is answered.
	ovx_cache_line_zero(cmd);
	return cmd;
}

void qbman_swp_mc_submit(struct qbman_swp *p, void *cmd, uint8_t cmd_verb)
{
	uint8_t *c = static_cast<uint8_t *>(cmd);
	uint8_t *hw = p->cena + mc_cmd_offset(p);
	// The two access methods follow different valid bits: mc_valid_bit in direct mode,
	// mr_valid_bit in memory-backed mode. qbman_swp_mc_result flips the matching one once an
	// answer is in.
	if (!p->memback) {
		ovx_mb();
		c[0] = uint8_t(cmd_verb | p->mc_valid_bit);
	} else {
		c[0] = uint8_t(cmd_verb | p->mr_valid_bit);
	}
	// Bytes 4 to 63 go first and the word with the verb and valid bit after the barrier, so the
	// command becomes valid when it is complete.
	memcpy(hw + 4, c + 4, 60);
	ovx_wmb();
	qbman_cena_store32(hw, word0(c));
	ovx_cache_line_clean(hw);
	if (!p->memback) {
		ovx_cache_line_clean(c);
		return;
	}
	ovx_mb();
	cinh_write(p, QBMAN_CINH_SWP_CR_RT, QBMAN_RT_MODE);
}

void *qbman_swp_mc_result(struct qbman_swp *p)
{
	if (!p->memback) {
		// Direct access has two answer slots, chosen by the valid bit of the command just sent.
		const uint32_t off = QBMAN_CENA_SWP_RR(p->mc_valid_bit);
		uint8_t *hw = p->cena + off;
		ovx_cache_line_clean_inval(hw);
		ovx_cache_line_prefetch(hw);
		// The first word is loaded once and that same value goes into the shadow, so the copy the
		// caller sees matches the one tested below.
		const uint32_t w = qbman_cena_load32(hw);
		memcpy(p->shadow + off + 4, hw + 4, 60);
		memcpy(p->shadow + off, &w, 4);
		// Zero apart from the valid bit means no answer yet. The partial copy in the shadow does
		// no harm, as the next poll writes it again.
		if ((w & ~uint32_t(QB_VALID_BIT)) == 0)
			return nullptr;
		// Flipped on an answer and not on submission: after a timeout the next command goes out
		// with the same bit.
		p->mc_valid_bit ^= QB_VALID_BIT;
		return p->shadow + off;
	}
	uint8_t *hw = p->cena + QBMAN_CENA_SWP_RR_MEM;
	const uint32_t w = qbman_cena_load32(hw);
	memcpy(p->shadow + QBMAN_CENA_SWP_RR_MEM + 4, hw + 4, 60);
	memcpy(p->shadow + QBMAN_CENA_SWP_RR_MEM, &w, 4);
	// There is a single answer slot in this mode, so the answer before is still in it. The valid
	// bit tells the two apart, and the second test rejects an empty line.
	if ((w & QB_VALID_BIT) != p->mr_valid_bit || (w & ~uint32_t(QB_VALID_BIT)) == 0)
		return nullptr;
	p->mr_valid_bit ^= QB_VALID_BIT;
	return p->shadow + QBMAN_CENA_SWP_RR_MEM;
}

// Returns the number of buffers obtained, which can be less than asked, or a negative errno.
// `buffers` is written on success alone.
int qbman_swp_acquire(struct qbman_swp *s, uint16_t bpid, uint64_t *buffers, unsigned int num_buffers)
{
	if (num_buffers == 0 || num_buffers > QBMAN_RELEASE_MAX)
		return -EINVAL;
	uint8_t *cmd = static_cast<uint8_t *>(qbman_swp_mc_start(s));
	if (cmd == nullptr)
		return -EBUSY;
	memcpy(cmd + 2, &bpid, 2);
	cmd[4] = uint8_t(num_buffers);
	const uint8_t *r = mc_complete(s, cmd, QBMAN_MC_ACQUIRE);
	if (r == nullptr) {
		qbman_err("qbman: acquire from BPID %d failed, no response\n", bpid);
		return -EIO;
	}
	if (r[1] != QBMAN_MC_RSLT_OK) {
		qbman_err("Acquire buffers from BPID 0x%x failed, code=0x%02x\n", bpid, r[1]);
		return -EIO;
	}
	/* The count is the hardware's: never more than the caller has room for. */
	const unsigned n = r[4] < num_buffers ? r[4] : num_buffers;
	memcpy(buffers, r + 8, n * sizeof(uint64_t));
	return int(n);
}

int qbman_swp_alt_fq_state(struct qbman_swp *s, uint32_t fqid, uint8_t alt_fq_verb)
{
	uint8_t *cmd = static_cast<uint8_t *>(qbman_swp_mc_start(s));
	if (cmd == nullptr)
		return -EBUSY;
	// The id is cut to its valid bits here, while the message below prints the caller's value.
	const uint32_t id = fqid & QBMAN_FQID_MASK;
	memcpy(cmd + 4, &id, 4);
	const uint8_t *r = mc_complete(s, cmd, alt_fq_verb);
	if (r == nullptr) {
		qbman_err("qbman: mgmt cmd failed, no response (verb=0x%x)\n", alt_fq_verb);
		return -EIO;
	}
	// Byte 1 is the result code. An answer that reports failure and a missing answer both become
	// -EIO, and just the printed line tells them apart.
	if (r[1] != QBMAN_MC_RSLT_OK) {
		qbman_err("ALT FQID %d failed: verb = 0x%08x, code = 0x%02x\n", fqid, alt_fq_verb, r[1]);
		return -EIO;
	}
	return 0;
}

int qbman_swp_fq_schedule(struct qbman_swp *s, uint32_t fqid) { return qbman_swp_alt_fq_state(s, fqid, QBMAN_FQ_SCHEDULE); }
int qbman_swp_fq_force(struct qbman_swp *s, uint32_t fqid) { return qbman_swp_alt_fq_state(s, fqid, QBMAN_FQ_FORCE); }
int qbman_swp_fq_xon(struct qbman_swp *s, uint32_t fqid) { return qbman_swp_alt_fq_state(s, fqid, QBMAN_FQ_XON); }
int qbman_swp_fq_xoff(struct qbman_swp *s, uint32_t fqid) { return qbman_swp_alt_fq_state(s, fqid, QBMAN_FQ_XOFF); }

int qbman_swp_CDAN_set(struct qbman_swp *s, uint16_t channelid, uint8_t we_mask, uint8_t cdan_en, uint64_t ctx)
{
	uint8_t *cmd = static_cast<uint8_t *>(qbman_swp_mc_start(s));
	if (cmd == nullptr)
		return -EBUSY;
	memcpy(cmd + 2, &channelid, 2);
	// The mask names the fields that the command is to change, so the wrappers below can pass 0
	// for the one they leave alone.
	cmd[4] = we_mask;
	cmd[5] = cdan_en;
	memcpy(cmd + 8, &ctx, 8);
	const uint8_t *r = mc_complete(s, cmd, QBMAN_WQCHAN_CONFIGURE);
	if (r == nullptr) {
		qbman_err("qbman: wqchan config failed, no response");
		return -EIO;
	}
	if (r[1] != QBMAN_MC_RSLT_OK) {
		qbman_err("CDAN cQID %d failed: code = 0x%02x\n", channelid, r[1]);
		return -EIO;
	}
	return 0;
}

int qbman_swp_CDAN_set_context(struct qbman_swp *s, uint16_t channelid, uint64_t ctx)
{
	return qbman_swp_CDAN_set(s, channelid, QBMAN_CDAN_WE_CTX, 0, ctx);
}

int qbman_swp_CDAN_enable(struct qbman_swp *s, uint16_t channelid)
{
	return qbman_swp_CDAN_set(s, channelid, QBMAN_CDAN_WE_EN, 1, 0);
}

int qbman_swp_CDAN_disable(struct qbman_swp *s, uint16_t channelid)
{
	return qbman_swp_CDAN_set(s, channelid, QBMAN_CDAN_WE_EN, 0, 0);
}

int qbman_swp_CDAN_set_context_enable(struct qbman_swp *s, uint16_t channelid, uint64_t ctx)
{
	// Both mask bits in one command, so the context and the enable take effect together.
	return qbman_swp_CDAN_set(s, channelid, QBMAN_CDAN_WE_EN | QBMAN_CDAN_WE_CTX, 1, ctx);
}

int qbman_fq_query_state(struct qbman_swp *s, uint32_t fqid, struct qbman_result *state)
{
	uint8_t *cmd = static_cast<uint8_t *>(qbman_swp_mc_start(s));
	if (cmd == nullptr)
		return -EBUSY;
	const uint32_t id = fqid & QBMAN_FQID_MASK;
	memcpy(cmd + 4, &id, 4);
	const uint8_t *r = mc_complete(s, cmd, QBMAN_FQ_QUERY_NP);
	if (r == nullptr) {
		qbman_err("qbman: FQ query of FQID 0x%x failed, no response\n", fqid);
		return -EIO;
	}
	// Copied before the code is checked, so after a refusal `state` holds the refusing answer;
	// when no answer came it is untouched.
	memcpy(state, r, sizeof(*state));
	if (r[1] != QBMAN_MC_RSLT_OK) {
		qbman_err("Query NP fields of FQID 0x%x failed, code=0x%02x\n", fqid, r[1]);
		return -EIO;
	}
	return 0;
}

// The frame count takes 24 bits of its word, so the top byte is masked off.
uint32_t qbman_fq_state_frame_count(const struct qbman_result *state) { return b32(state, 24) & 0xFFFFFF; }
uint32_t qbman_fq_state_byte_count(const struct qbman_result *state) { return b32(state, 28); }

void qbman_swp_push_set(struct qbman_swp *s, uint8_t channel_idx, int enable)
{
	// The index is cut to 4 bits: channel 2 gives bit 0x4, and 18 would name the same channel.
	const uint32_t bit = 1u << (channel_idx & 15);
	if (enable)
		s->sdq |= bit;
	else
		s->sdq &= ~bit;
	// With no channel left, the register gets 0 and not the remaining settings, which stops push
	// dequeues. sdq keeps those settings for the next enable.
	cinh_write(s, QBMAN_CINH_SWP_SDQCR, (s->sdq & QBMAN_SDQCR_CHANNELS) != 0 ? s->sdq : 0);
}

// Answers from the software copy in sdq and does not read the register.
void qbman_swp_push_get(struct qbman_swp *s, uint8_t channel_idx, int *enabled)
{
	*enabled = (s->sdq & (1u << (channel_idx & 15))) != 0;
}

uint32_t qbman_swp_interrupt_get_vanish(struct qbman_swp *p) { return cinh_read(p, QBMAN_CINH_SWP_ISDR); }
void qbman_swp_interrupt_set_vanish(struct qbman_swp *p, uint32_t mask) { cinh_write(p, QBMAN_CINH_SWP_ISDR, mask); }
uint32_t qbman_swp_interrupt_read_status(struct qbman_swp *p) { return cinh_read(p, QBMAN_CINH_SWP_ISR); }
void qbman_swp_interrupt_clear_status(struct qbman_swp *p, uint32_t mask) { cinh_write(p, QBMAN_CINH_SWP_ISR, mask); }
uint32_t qbman_swp_dqrr_thrshld_read_status(struct qbman_swp *p) { return cinh_read(p, QBMAN_CINH_SWP_DQRR_ITR); }
void qbman_swp_dqrr_thrshld_write(struct qbman_swp *p, uint32_t mask) { cinh_write(p, QBMAN_CINH_SWP_DQRR_ITR, mask); }
uint32_t qbman_swp_intr_timeout_read_status(struct qbman_swp *p) { return cinh_read(p, QBMAN_CINH_SWP_ITPR); }
void qbman_swp_intr_timeout_write(struct qbman_swp *p, uint32_t mask) { cinh_write(p, QBMAN_CINH_SWP_ITPR, mask); }
uint32_t qbman_swp_interrupt_get_trigger(struct qbman_swp *p) { return cinh_read(p, QBMAN_CINH_SWP_IER); }
void qbman_swp_interrupt_set_trigger(struct qbman_swp *p, uint32_t mask) { cinh_write(p, QBMAN_CINH_SWP_IER, mask); }
int qbman_swp_interrupt_get_inhibit(struct qbman_swp *p) { return int(cinh_read(p, QBMAN_CINH_SWP_IIR)); }
void qbman_swp_interrupt_set_inhibit(struct qbman_swp *p, int inhibit)
{
	// Writes all ones or all zeros, so any nonzero argument inhibits every source at once.
	cinh_write(p, QBMAN_CINH_SWP_IIR, inhibit ? 0xFFFFFFFFu : 0);
}

} /* extern "C" */
