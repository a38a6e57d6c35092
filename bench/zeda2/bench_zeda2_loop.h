/* A software portal on plain memory and a stand-in for the queue manager
 * beside it, so a driver's own portal work runs with no model in the loop:
 * the network driver's bursts (bench_zeda2.cpp) and the security-engine
 * driver's (bench_zeda2_sec.cpp). */
#ifndef BENCH_ZEDA2_LOOP_H
#define BENCH_ZEDA2_LOOP_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"

namespace bench_zeda2 {

struct PortalMem {
	uint8_t *cena = static_cast<uint8_t *>(aligned_alloc(65536, QBMAN_CENA_MEMBACK_SIZE));
	uint8_t *cinh = static_cast<uint8_t *>(aligned_alloc(4096, QBMAN_CINH_SIZE));
	qbman_swp *swp = nullptr;
	bool memback;
	uint16_t idx; /* its own: a pull's token names the portal */
	explicit PortalMem(bool mb, uint16_t i = 0) : memback(mb), idx(i != 0 ? i : (mb ? 2 : 1))
	{
		memset(cena, 0, QBMAN_CENA_MEMBACK_SIZE);
		memset(cinh, 0, QBMAN_CINH_SIZE);
	}
	~PortalMem()
	{
		qbman_swp_finish(swp); /* its entry in the portal index map goes too */
		free(cena);
		free(cinh);
	}
	/* The access-method forms are chosen at set-up, so each case sets
	 * its portal up again before it runs. */
	qbman_swp *init()
	{
		qbman_swp_finish(swp);
		memset(cena, 0, QBMAN_CENA_MEMBACK_SIZE);
		memset(cinh, 0, QBMAN_CINH_SIZE);
		qbman_swp_desc d{};
		d.cena_area = cena;
		d.cinh_area = cinh;
		d.irq = -1;
		d.idx = idx;
		d.qman_version = QMAN_REV_5000;
		d.eqcr_mode = QBMAN_EQCR_MODE_RING;
		d.cena_access_mode = memback ? QBMAN_CENA_ACCESS_MEMBACK : 1;
		swp = qbman_swp_init(&d);
		if (swp == nullptr)
			abort();
		return swp;
	}
	/* What the manager does after taking the entries: the consumer index
	 * catches up with the producer. */
	void consume()
	{
		const uint32_t ci = swp->eqcr.pi | swp->eqcr.pi_vb;
		memcpy(cena + (memback ? QBMAN_CENA_SWP_EQCR_CI_MEMBACK : QBMAN_CENA_SWP_EQCR_CI), &ci, 4);
	}
};

/* Frames go round: what a transmit enqueues is what the next pull returns,
 * so the buffers stay the "hardware's" between the two bursts and no pool
 * is touched. The driver's own portal work runs as it is: the pull command
 * and the enqueue-ring writes on the plain-memory portal. The stand-in for
 * the manager does the hardware's part inside the timing: it answers each
 * pull by writing the results into the storage (what the hardware would
 * have written beforehand), takes the enqueued frames onto its frame queue
 * and moves the ring's consumer index. fixture_case times that part alone. */
namespace loop {
/* Room for the 64 frames going round and no more: the hardware's frame
 * queue takes no room in the core's caches, so the stand-in's should take
 * as little as it can. */
inline constexpr unsigned kRing = 128;
inline struct qbman_fd ring[kRing];
inline unsigned head, tail;
inline PortalMem *portal; /* whose enqueue ring the manager empties */
/* Frames taken are finished as the security engine finishes them: its
 * status word 0 (success) in frc. */
inline bool complete;
inline int (*orig_pull)(struct qbman_swp *, struct qbman_pull_desc *);
inline int (*orig_eq)(struct qbman_swp *, const struct qbman_eq_desc *, const struct qbman_fd *, uint32_t *, int);

/* The manager's answer to a pull of `want` frames: results from the frame
 * queue, the last marked expired (an empty queue gives one expired result
 * without a frame). */
inline void answer(struct qbman_result *res, unsigned want, uint8_t tok)
{
	const unsigned n = want < tail - head ? want : tail - head;
	for (unsigned i = 0; i < n || i == 0; i++) {
		uint8_t *b = res[i].b;
		b[0] = QBMAN_RESULT_DQ;
		b[1] = uint8_t(QBMAN_DQ_STAT_VOLATILE | (i < n ? QBMAN_DQ_STAT_VALIDFRAME : 0) |
			       (i + 1 >= n ? QBMAN_DQ_STAT_EXPIRED : 0));
		if (i < n)
			memcpy(b + 32, &ring[head++ % kRing], sizeof(struct qbman_fd));
		b[7] = tok;
	}
}

/* The manager taking `n` enqueued frames: onto the frame queue, and the
 * ring entries free again. */
inline void take(const struct qbman_fd *fd, int n)
{
	if (tail - head + unsigned(n) > kRing)
		abort(); /* more frames than went round */
	for (int i = 0; i < n; i++) {
		ring[tail++ % kRing] = fd[i];
		if (complete)
			ring[(tail - 1) % kRing].frc = 0;
	}
	portal->consume();
}

inline int pull(struct qbman_swp *s, struct qbman_pull_desc *d)
{
	const int r = orig_pull(s, d);
	if (r == 0)
		answer(reinterpret_cast<struct qbman_result *>(uintptr_t(d->rsp_addr_virt)), unsigned(d->numf) + 1,
		       d->tok);
	return r;
}

inline int enqueue(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd, uint32_t *flags, int n)
{
	const int r = orig_eq(s, d, fd, flags, n);
	if (r > 0)
		take(fd, r);
	return r;
}
} // namespace loop

/* The portal library's access-method variants: a portal's set-up switches
 * them for every portal of the process. */
struct AccessVariants {
	decltype(qbman_swp_enqueue_array_mode_ptr) array = qbman_swp_enqueue_array_mode_ptr;
	decltype(qbman_swp_enqueue_ring_mode_ptr) ring = qbman_swp_enqueue_ring_mode_ptr;
	decltype(qbman_swp_enqueue_multiple_ptr) multiple = qbman_swp_enqueue_multiple_ptr;
	decltype(qbman_swp_enqueue_multiple_fd_ptr) multiple_fd = qbman_swp_enqueue_multiple_fd_ptr;
	decltype(qbman_swp_enqueue_multiple_desc_ptr) multiple_desc = qbman_swp_enqueue_multiple_desc_ptr;
	decltype(qbman_swp_pull_ptr) pull = qbman_swp_pull_ptr;
	decltype(qbman_swp_dqrr_next_ptr) dqrr_next = qbman_swp_dqrr_next_ptr;
	decltype(qbman_swp_release_ptr) release = qbman_swp_release_ptr;
	void put_back() const
	{
		qbman_swp_enqueue_array_mode_ptr = array;
		qbman_swp_enqueue_ring_mode_ptr = ring;
		qbman_swp_enqueue_multiple_ptr = multiple;
		qbman_swp_enqueue_multiple_fd_ptr = multiple_fd;
		qbman_swp_enqueue_multiple_desc_ptr = multiple_desc;
		qbman_swp_pull_ptr = pull;
		qbman_swp_dqrr_next_ptr = dqrr_next;
		qbman_swp_release_ptr = release;
	}
};

/* The calling lcore's portal is a plain-memory one set up as a QV2280
 * DPIO's (memory-backed, 32-entry rings), the stand-in answering its pulls
 * and taking its enqueues, while this lives; the process's portals are as
 * they were after. */
struct OnPlainPortal {
	AccessVariants variants; /* taken before the plain portal's set-up */
	struct zeda2_dpio_dev &dpio;
	zeda2_io_portal_entry saved = OVX_PER_LCORE(_zeda2_io);
	uint8_t dq = zeda2_dqrr_size, eq = zeda2_eqcr_size;
	uint32_t svr = zeda2_svr_family;
	OnPlainPortal(PortalMem &mem, struct zeda2_dpio_dev &d) : dpio(d)
	{
		dpio.sw_portal = mem.init();
		loop::portal = &mem;
		loop::orig_pull = qbman_swp_pull_ptr;
		loop::orig_eq = qbman_swp_enqueue_multiple_ptr;
		qbman_swp_pull_ptr = loop::pull;
		qbman_swp_enqueue_multiple_ptr = loop::enqueue;
		OVX_PER_LCORE(_zeda2_io).dpio = &dpio;
		OVX_PER_LCORE(_zeda2_io).ethrx_dpio = &dpio;
		zeda2_dqrr_size = 32; /* the QV2280 rings */
		zeda2_eqcr_size = 32;
		zeda2_svr_family = ZEDA2_FAMILY_QV2280;
		loop::head = loop::tail = 0;
	}
	~OnPlainPortal()
	{
		zeda2_svr_family = svr;
		zeda2_dqrr_size = dq;
		zeda2_eqcr_size = eq;
		OVX_PER_LCORE(_zeda2_io) = saved;
		variants.put_back();
	}
	OnPlainPortal(const OnPlainPortal &) = delete;
	OnPlainPortal &operator=(const OnPlainPortal &) = delete;
};

} // namespace bench_zeda2

#endif
