/*
 * A software portal on ordinary memory whose queue manager is the test:
 * pulls are answered at once, in the calling thread, from a list of frames
 * the test fills; enqueues are recorded and taken up to a room the test
 * sets, and the frames taken are released as the hardware would after
 * sending them.
 *
 *   zeda2_test::FakePortal io(3);        // DPIO index 3, bound to this thread
 *   io.frames.push_back(fd);             // what the next pull (on any portal) returns
 *   ... a burst ...
 *   io.pulls                             // frame counts asked, in order
 *   io.batches                           // enqueue calls: frames and flag words
 *
 * The portal's own pull and enqueue functions are replaced for the whole
 * process while any FakePortal lives (a portal of another kind would
 * still reach the originals).
 */
#ifndef ZEDA2_FAKE_PORTAL_H
#define ZEDA2_FAKE_PORTAL_H

#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>
#include <vector>

#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "zeda2_fd.h"

namespace zeda2_test {

struct Batch {
	std::vector<struct qbman_fd> fds;
	std::vector<uint32_t> flags;
	std::vector<struct qbman_eq_desc> descs;
};

class FakePortal;

namespace portal_detail {
struct Hooks {
	int (*pull)(struct qbman_swp *, struct qbman_pull_desc *) = nullptr;
	int (*eq)(struct qbman_swp *, const struct qbman_eq_desc *, const struct qbman_fd *, uint32_t *, int) = nullptr;
	int (*eq_fd)(struct qbman_swp *, const struct qbman_eq_desc *, struct qbman_fd **, uint32_t *, int) = nullptr;
	int (*eq_desc)(struct qbman_swp *, const struct qbman_eq_desc *, const struct qbman_fd *, int) = nullptr;
	std::map<struct qbman_swp *, FakePortal *> portals;
	std::deque<struct qbman_fd> frames; /* the one frame queue every pull reads */
};
inline Hooks &hooks()
{
	static Hooks h;
	return h;
}
} // namespace portal_detail

class FakePortal {
public:
	explicit FakePortal(int idx, bool bind_now = true)
	{
		cena_ = static_cast<uint8_t *>(aligned_alloc(65536, QBMAN_CENA_MEMBACK_SIZE));
		cinh_ = static_cast<uint8_t *>(aligned_alloc(4096, QBMAN_CINH_SIZE));
		memset(cena_, 0, QBMAN_CENA_MEMBACK_SIZE);
		memset(cinh_, 0, QBMAN_CINH_SIZE);
		struct qbman_swp_desc d = {};
		d.cena_area = cena_;
		d.cinh_area = cinh_;
		d.irq = -1;
		d.idx = idx;
		d.qman_version = QMAN_REV_5000;
		d.eqcr_mode = QBMAN_EQCR_MODE_RING;
		d.cena_access_mode = 1;
		swp_ = qbman_swp_init(&d);
		memset(&dpio, 0, sizeof(dpio));
		dpio.index = uint16_t(idx);
		dpio.sw_portal = swp_;
		dpio.eqresp = static_cast<struct qbman_result *>(
			aligned_alloc(64, sizeof(struct qbman_result) * ZEDA2_EQRESP_RING));
		memset(dpio.eqresp, 0, sizeof(struct qbman_result) * ZEDA2_EQRESP_RING);
		dpio.eqresp_meta = static_cast<struct zeda2_eqresp_metadata *>(
			calloc(ZEDA2_EQRESP_RING, sizeof(struct zeda2_eqresp_metadata)));
		auto &h = portal_detail::hooks();
		/* A portal's set-up chooses the access functions again: the
		 * hooks go back in after every one. */
		if (h.portals.empty() || qbman_swp_pull_ptr != pull_hook) {
			h.pull = qbman_swp_pull_ptr;
			h.eq = qbman_swp_enqueue_multiple_ptr;
			h.eq_fd = qbman_swp_enqueue_multiple_fd_ptr;
			h.eq_desc = qbman_swp_enqueue_multiple_desc_ptr;
		}
		qbman_swp_pull_ptr = pull_hook;
		qbman_swp_enqueue_multiple_ptr = eq_hook;
		qbman_swp_enqueue_multiple_fd_ptr = eq_fd_hook;
		qbman_swp_enqueue_multiple_desc_ptr = eq_desc_hook;
		h.portals[swp_] = this;
		if (bind_now)
			bind();
	}
	~FakePortal()
	{
		unbind();
		auto &h = portal_detail::hooks();
		h.portals.erase(swp_);
		if (h.portals.empty()) {
			qbman_swp_pull_ptr = h.pull;
			qbman_swp_enqueue_multiple_ptr = h.eq;
			qbman_swp_enqueue_multiple_fd_ptr = h.eq_fd;
			qbman_swp_enqueue_multiple_desc_ptr = h.eq_desc;
		}
		if (ovx_global_active_dqs_list_entry() != nullptr)
			*ovx_global_active_dqs_list_entry() = nullptr;
		qbman_swp_finish(swp_);
		free(dpio.eqresp);
		free(dpio.eqresp_meta);
		free(cena_);
		free(cinh_);
	}
	FakePortal(const FakePortal &) = delete;
	FakePortal &operator=(const FakePortal &) = delete;

	/* The calling thread's general and Ethernet-receive DPIO. */
	void bind()
	{
		OVX_PER_LCORE(_zeda2_io).dpio = &dpio;
		OVX_PER_LCORE(_zeda2_io).ethrx_dpio = &dpio;
	}
	void unbind()
	{
		if (OVX_PER_LCORE(_zeda2_io).dpio == &dpio)
			OVX_PER_LCORE(_zeda2_io).dpio = nullptr;
		if (OVX_PER_LCORE(_zeda2_io).ethrx_dpio == &dpio)
			OVX_PER_LCORE(_zeda2_io).ethrx_dpio = nullptr;
	}
	struct qbman_swp *swp() { return swp_; }

	struct zeda2_dpio_dev dpio;
	/* The frames the next pulls return, whichever portal pulls. */
	std::deque<struct qbman_fd> &frames = portal_detail::hooks().frames;
	std::vector<unsigned> pulls;        /* frame count of each pull */
	std::vector<Batch> batches;         /* each enqueue call that took frames */
	int room = -1;                      /* entries one enqueue call takes, -1: all */
	bool release_sent = true;           /* give the frames taken back as the hardware would */
	int stall_at = -1;                  /* a pull's results from this one on are never written */

	/* The buffers of a sent frame back to their pools, as the hardware
	 * does after sending (never those marked not to release). */
	static void hw_release(const struct qbman_fd *fd)
	{
		auto put = [](uint64_t addr, uint32_t word) {
			if (word & ZEDA2_FD_IVP)
				return;
			const struct zeda2_bp_info *bi = zeda2_bp_info_of(word & ZEDA2_FD_BPID_MASK);
			if (bi == nullptr)
				return;
			auto *m = reinterpret_cast<struct ovx_mbuf *>(uintptr_t(addr) - bi->meta_size);
			ovx_mempool_ops_enqueue_bulk(m->pool, reinterpret_cast<void *const *>(&m), 1);
		};
		if (zeda2_fd_format(fd) == ZEDA2_FD_SG) {
			const auto *sge =
				reinterpret_cast<const struct qbman_sge *>(uintptr_t(fd->addr) + zeda2_fd_offset(fd));
			for (unsigned i = 0;; i++) {
				put(sge[i].addr, sge[i].fin_bpid_offset);
				if (sge[i].fin_bpid_offset & ZEDA2_SG_FINAL)
					break;
			}
		}
		put(fd->addr, fd->bpid_offset);
	}

private:
	struct qbman_result **ovx_global_active_dqs_list_entry();

	static FakePortal *of(struct qbman_swp *s)
	{
		auto &h = portal_detail::hooks();
		auto it = h.portals.find(s);
		return it == h.portals.end() ? nullptr : it->second;
	}
	static int pull_hook(struct qbman_swp *s, struct qbman_pull_desc *d)
	{
		const int r = portal_detail::hooks().pull(s, d);
		FakePortal *p = of(s);
		if (r != 0 || p == nullptr)
			return r;
		const unsigned numf = unsigned(d->numf) + 1;
		p->pulls.push_back(numf);
		auto *res = reinterpret_cast<struct qbman_result *>(uintptr_t(d->rsp_addr_virt));
		const unsigned n = numf < p->frames.size() ? numf : unsigned(p->frames.size());
		for (unsigned i = 0; i < n || i == 0; i++) {
			if (p->stall_at >= 0 && i >= unsigned(p->stall_at))
				break;
			memset(&res[i], 0, sizeof(res[i]));
			res[i].b[0] = QBMAN_RESULT_DQ;
			res[i].b[1] = QBMAN_DQ_STAT_VOLATILE;
			if (i < n) {
				res[i].b[1] |= QBMAN_DQ_STAT_VALIDFRAME;
				memcpy(&res[i].b[32], &p->frames.front(), sizeof(struct qbman_fd));
				p->frames.pop_front();
			}
			if (i + 1 >= n)
				res[i].b[1] |= QBMAN_DQ_STAT_EXPIRED;
			res[i].b[7] = d->tok;
		}
		return 0;
	}
	/* Takes what the room allows of n frames: recorded, and released
	 * when asked. */
	template <typename Fd, typename Desc> int record(int n, Fd fd, const uint32_t *flags, Desc desc)
	{
		const int t = room < 0 || room > n ? n : room;
		if (t <= 0)
			return 0;
		Batch b;
		for (int i = 0; i < t; i++) {
			b.fds.push_back(*fd(i));
			b.flags.push_back(flags != nullptr ? flags[i] : 0);
			b.descs.push_back(*desc(i));
		}
		batches.push_back(b);
		if (release_sent)
			for (int i = 0; i < t; i++)
				hw_release(fd(i));
		return t;
	}
	static int eq_hook(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd, uint32_t *flags,
			   int n)
	{
		FakePortal *p = of(s);
		if (p == nullptr)
			return portal_detail::hooks().eq(s, d, fd, flags, n);
		return p->record(n, [&](int i) { return &fd[i]; }, flags, [&](int) { return d; });
	}
	static int eq_fd_hook(struct qbman_swp *s, const struct qbman_eq_desc *d, struct qbman_fd **fd, uint32_t *flags,
			      int n)
	{
		FakePortal *p = of(s);
		if (p == nullptr)
			return portal_detail::hooks().eq_fd(s, d, fd, flags, n);
		return p->record(n, [&](int i) { return fd[i]; }, flags, [&](int) { return d; });
	}
	static int eq_desc_hook(struct qbman_swp *s, const struct qbman_eq_desc *d, const struct qbman_fd *fd, int n)
	{
		FakePortal *p = of(s);
		if (p == nullptr)
			return portal_detail::hooks().eq_desc(s, d, fd, n);
		return p->record(n, [&](int i) { return &fd[i]; }, nullptr, [&](int i) { return &d[i]; });
	}

	uint8_t *cena_ = nullptr, *cinh_ = nullptr;
	struct qbman_swp *swp_ = nullptr;
};

} // namespace zeda2_test

#include "zeda2_rxtx.h"

inline struct qbman_result **zeda2_test::FakePortal::ovx_global_active_dqs_list_entry()
{
	return dpio.index < 64 ? &ovx_global_active_dqs_list[dpio.index].global_active_dqs : nullptr;
}

#endif /* ZEDA2_FAKE_PORTAL_H */
