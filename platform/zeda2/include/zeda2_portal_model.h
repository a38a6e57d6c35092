/*
 * One software portal of the queue and buffer manager, in front of the
 * queue-manager core. The cache-inhibited area is a register file behind
 * the driver's mapping of it; the cache-enabled area is the driver's own
 * memory, which the model reads when the driver hands a line over: on the
 * cache callback of a clean (direct access) or on a doorbell
 * (memory-backed access). The model writes each result body first and
 * its verb or token last, with release.
 *
 *   qm::Engine qm;
 *   PortalModel portal(qm, cena, cinh, {0x05000000, 3});
 *   ... qbman_swp_init() on cena and cinh, enqueue, pull ...
 *   portal.pump();          // what no seam callback reaches
 *
 * What a driver gets wrong is counted in violations(), never a crash.
 */
#ifndef ZEDA2_PORTAL_MODEL_H
#define ZEDA2_PORTAL_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "model_regs.h"
#include "qm_engine.h"

namespace ovx::zeda2_model {

struct PortalConfig {
	uint32_t qman_version = 0x05000000;
	unsigned idx = 0;
};

struct PortalViolations {
	uint64_t out_of_phase = 0;     /* a handed-over line whose valid bit is not the expected one */
	uint64_t dca_unheld = 0;       /* consumption of a DQRR entry the driver does not hold */
	uint64_t pull_too_many = 0;    /* a pull of more than 32 frames */
	uint64_t pull_outstanding = 0; /* a pull while one is still being served */
	uint64_t unknown_verb = 0;
	uint64_t unsupported = 0;      /* targets the model does not serve (queuing destinations) */
	uint64_t pull_storage = 0;     /* a pull whose result area no memory translates: never answered */
};

class PortalModel {
public:
	/* cena: the driver's cache-enabled area (64 KiB); cinh: its mapping of
	 * the cache-inhibited one (4 KiB). Routes both through the seam. The
	 * model reads and writes the windows' memory through cena_mem and
	 * cinh_mem when given (its own mappings of the same memory, which stay
	 * when the driver unmaps its own), else through the driver's. */
	PortalModel(qm::Engine &qm, void *cena, void *cinh, const PortalConfig &cfg, void *cena_mem = nullptr,
		    void *cinh_mem = nullptr);
	~PortalModel();
	PortalModel(const PortalModel &) = delete;
	PortalModel &operator=(const PortalModel &) = delete;

	/* False when the seam refused a range. */
	bool ok() const { return routed_cena_ && routed_cinh_; }
	/* The DPIO's reset: ring indexes and valid bits back to their start. */
	void reset();
	/* A disabled portal reads its configuration back as 0. */
	void set_enabled(bool on);
	/* Serves what no callback reaches: static dequeue, interrupt timeouts,
	 * and the stores of another process that maps the same windows (no
	 * seam of this process sees them): the enqueue ring's and the command
	 * lines' valid bits, and the doorbell words it writes into the
	 * cache-inhibited window's memory. Such a process gets no allocation
	 * register (array mode, releases) and no consumption register. */
	void pump();

	/* How the model turns an IO address into memory (default: the
	 * runtime's reverse translation). */
	void set_dma(std::function<void *(uint64_t)> fn) { dma_ = std::move(fn); }
	/* Where an enqueue to a queuing destination goes: the frame queue of
	 * (queuing destination, bin, priority), 0 when there is none (the
	 * enqueue is rejected as to an unknown queue); `after` runs once the
	 * frame is in (the destination takes it from there). Unset: such
	 * enqueues are counted as unsupported. */
	using QdResolve = std::function<uint32_t(uint32_t qdid, uint16_t bin, uint8_t prio)>;
	void set_qd(QdResolve resolve, std::function<void(uint32_t fqid)> after)
	{
		qd_resolve_ = std::move(resolve);
		qd_after_ = std::move(after);
	}
	/* Runs once a frame is in frame queue `fqid` by an enqueue to that
	 * queue (a device that serves the queue takes it from there). */
	void set_fq_after(std::function<void(uint32_t fqid)> after) { fq_after_ = std::move(after); }
	/* The channel that static-dequeue bit i of SDQCR names (qm::NO_CHANNEL:
	 * none); what waits there is served at once. */
	void map_sdq_channel(unsigned i, uint32_t channel);
	/* What the DQRR interrupt raises (the DPIO's interrupt line); none
	 * by default. Runs under the portal's lock. */
	void set_irq(std::function<void()> raise);
	/* While stalled the manager takes no enqueue entry (a busy manager);
	 * on release it takes what the driver handed over meanwhile. */
	void stall_eqcr(bool on);
	/* While stalled the manager grants no release entry: every release
	 * finds the ring busy. */
	void stall_rcr(bool on);
	/* A DQRR producer index left behind by an earlier user. */
	void force_dqpi(uint32_t v);
	/* A manager that reports enqueue consumer index v (over 2 x ring
	 * size) in the cache-enabled line and the register, whatever it has
	 * consumed; -1: its own index again. */
	void force_eqcr_ci(int v);

	model::RegFile &regs() { return *regs_; }
	PortalViolations violations() const;
	uint64_t interrupts() const;
	/* Channel data-availability settings the last 0x46 command left. */
	struct Cdan {
		bool enabled = false;
		uint64_t ctx = 0;
	};
	Cdan cdan(uint16_t channel) const;
	/* The last management command taken, as the driver wrote it. */
	std::array<uint8_t, 64> last_command() const;

private:
	static void cache_cb(void *ctx, uint64_t off, unsigned op);
	static uint64_t seam_read(void *ctx, uint64_t off, unsigned width);
	static void seam_write(void *ctx, uint64_t off, uint64_t v, unsigned width);
	void declare();
	bool memback() const;
	bool ring_mode() const;
	unsigned eq_size() const { return memback() ? 32 : 8; }
	uint8_t *dma(uint64_t iova) const;
	void on_clean(uint32_t off);
	void eqcr_ring_doorbell(uint32_t pi);
	void eqcr_ring_drain(bool from_clean, uint32_t cleaned);
	void eqcr_take(uint8_t *e);
	static constexpr uint8_t ORP_NO_FRAME = 0xFF; /* an order restoration entry without a frame */
	uint8_t ordered_take(const uint8_t *e, uint8_t verb, uint32_t fqid, const qm::Frame &f);
	void publish_eqcr_ci();
	void eqcr_array_take(uint32_t idx);
	void rcr_take(uint32_t idx);
	void mc_take();
	void vdq_take();
	void consume(uint32_t idx);
	void fill_dqrr();
	bool write_dqrr(const qm::Dequeued *d, uint8_t flags);
	void write_result(uint8_t *r, const qm::Dequeued *d, uint8_t flags);
	void dqrr_irq_check();
	void poll_other_process();
	uint32_t eqar_grant();
	uint32_t rar_grant();

	qm::Engine &qm_;
	uint8_t *seam_cena_, *seam_cinh_; /* the driver's mappings, routed through the seam */
	uint8_t *cena_;                   /* the memory behind them */
	uint8_t *cinh_;
	PortalConfig cfg_;
	std::vector<uint8_t> store_;
	std::unique_ptr<model::RegFile> regs_;
	bool routed_cena_ = false, routed_cinh_ = false;
	std::function<void *(uint64_t)> dma_;

	/* Everything below under regs_->lock(). */
	bool enabled_ = true;
	bool eq_stalled_ = false;
	bool rcr_stalled_ = false;
	uint32_t eq_pi_seen_ = 0; /* memory-backed: the last doorbell's producer index */
	uint32_t raw_pi_seen_ = 0; /* the producer-index word another process wrote last */
	/* Set by this process's first access through the seam since the last
	 * reset: the portal is driven here, not by another process. */
	std::atomic<bool> local_{false};
	uint32_t eq_ci_ = 0;                 /* over 2 x ring size */
	uint32_t eq_am_next_ = 0;
	std::array<int16_t, 32> eq_am_pending_{}; /* the granted valid bit + 1, 0: not granted */
	uint32_t rcr_next_ = 0;
	std::array<int16_t, 8> rcr_pending_{};
	uint8_t mc_vb_ = 0x80;
	uint8_t vdq_vb_ = 0x80;
	uint32_t dq_pi_ = 0;
	uint8_t dq_vb_ = 0x80;
	std::array<bool, 8> held_{};
	/* Per DQRR slot: the queue of a hold-active entry, 0 when none. */
	std::array<uint32_t, 8> hold_fq_{};
	uint32_t dq_pending_irq_ = 0; /* entries written since the interrupt last fired */
	uint64_t dq_first_us_ = 0;
	int dqpi_forced_ = -1;
	int eq_ci_forced_ = -1;
	struct Pull {
		bool active = false;
		uint8_t src = 0;
		uint32_t id = 0;
		unsigned left = 0;
		bool any = false;
	} pull_;
	std::array<uint32_t, 16> sdq_channel_{};
	std::map<uint16_t, Cdan> cdan_;
	std::array<uint8_t, 64> last_cmd_{};
	PortalViolations viol_;
	uint64_t irqs_ = 0;
	std::function<void()> raise_irq_;
	QdResolve qd_resolve_;
	std::function<void(uint32_t)> qd_after_;
	std::function<void(uint32_t)> fq_after_;
};

} // namespace ovx::zeda2_model

#endif /* ZEDA2_PORTAL_MODEL_H */
