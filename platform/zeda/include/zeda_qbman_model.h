/*
 * The zeda queue manager (QMan) and buffer manager (BMan) behind their
 * software portals, on the queue-manager core (qm_engine.h) with the
 * first-generation formats (qm_gen1.h).
 *
 * Every portal's cache-inhibited window is carved from one region that is
 * registered with the register seam once; every cache-enabled window from
 * another region, shared memory registered with the cache callback alone.
 * So two seam ranges serve any number of portals and threads. The model
 * learns of a ring entry or a command when the driver flushes its line;
 * it writes each result's body first and its verb last, with release.
 *
 *   ovx::zeda_model::Board board(topology);     // holds a QbmanModel
 *   QbmanModel &hw = board.qbman();
 *   ... qman_thread_init(), qman_create_fq(), qman_init_fq(), enqueue ...
 *   hw.fq(0x100).frames;                        // what the queue holds
 *   hw.stall_eqcr(0, true);                     // the consumer index stops
 *
 * QMan: the EQCR (enqueue; order restoration by sequence number at the
 * point named by the entry, early entries held until their turn; the DCA
 * byte), the DQRR
 * under CFG's maximum fill from the static dequeue command's channels and
 * the volatile dequeue command, DCAP, the message ring (rejections and
 * state changes), management commands on alternating result lines, the
 * frame-queue state machine, congestion groups with tail drop and
 * state-change notifications, the portal interrupt sources (the bound
 * descriptor is written when an enabled source is raised) and a consumer
 * hook for direct-connect channels. BMan: the RCR, acquire and query
 * commands, and the pool registers of its CCSR (thresholds, free counts).
 *
 * A volatile dequeue without the exact flag is served in responses of up
 * to three frames, so it may give up to two frames more than it asks for.
 *
 * Portals are numbered as the portal device hands them out: QMan portal p
 * has dedicated channel p. A driver's fault is counted in violations(),
 * never a crash.
 */
#ifndef ZEDA_QBMAN_MODEL_H
#define ZEDA_QBMAN_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "model_regs.h"
#include "qm_engine.h"

namespace ovx::zeda_model {

struct QbmanConfig {
	unsigned qman_portals = 10, bman_portals = 10;
	uint16_t qman_rev = 0x0301;  /* from 3.0: pool channels at 0x401, CSCN update words */
	uint16_t pool_channel1 = 0x401;
	unsigned bman_pools = 64;    /* 8 on revision 2.0 */
};

struct QbmanViolations {
	uint64_t unknown_fq = 0;      /* FQID 0 or above 24 bits */
	uint64_t unknown_bpid = 0;    /* a pool at or above the pool count */
	uint64_t dca_unheld = 0;      /* DCAP or DCA of an entry the portal does not hold */
	uint64_t out_of_phase = 0;    /* a flushed ring line whose valid bit is not the expected one */
	uint64_t second_vdq = 0;      /* a volatile dequeue while one is outstanding */
	uint64_t unknown_verb = 0;    /* ring entries and commands */
	uint64_t bad_access = 0;      /* a register access not 32 bits wide, or to a portal not mapped */
	uint64_t mr_overflow = 0;     /* a message lost to a full message ring */
	uint64_t double_release = 0;  /* a buffer released while its pool holds it */
};

/* A frame queue as the hardware holds it. */
struct FqView {
	uint8_t state = 0;            /* qm::gen1::FqState, as the non-programmable query reports it */
	bool retirement_pending = false;
	uint32_t frames = 0, bytes = 0;
	std::array<uint8_t, 24> fqd{}; /* the descriptor as stored (big-endian fields) */
};

struct CgrView {
	bool cscn_en = false, cstd_en = false, congested = false;
	uint32_t cscn_targ = 0;       /* one bit per software portal: 0x80000000 >> channel */
	uint16_t cs_thres = 0;
	uint64_t bytes = 0;           /* frames' bytes in the member queues */
};

class QbmanModel {
public:
	explicit QbmanModel(const QbmanConfig &cfg);
	~QbmanModel();
	QbmanModel(const QbmanModel &) = delete;
	QbmanModel &operator=(const QbmanModel &) = delete;

	/* False when the seam refused a region. */
	bool ok() const;
	/* The core behind the portals (pools, queues, points, groups). Its
	 * congestion-group changes reach the portals' interrupt registers
	 * from inside its calls: change queues through the portals or this
	 * model, and read the core here. */
	qm::Engine &engine();
	const QbmanConfig &config() const;

	/* ---- The portal device's side (type 0 QMan, 1 BMan) ---- */
	void *portal_cinh(unsigned type, unsigned p);
	void *portal_cena(unsigned type, unsigned p);
	/* A portal given back (mapped false) returns to its reset state (rings
	 * empty, indexes 0, phases 1) and refuses its registers until mapped
	 * again; what stale_dqrr() and put_mr() left before a mapping is there
	 * when it comes. */
	void portal_attach(unsigned type, unsigned p, bool mapped);
	/* The descriptor its interrupt writes (-1: none). */
	void portal_irq_fd(unsigned type, unsigned p, int fd);

	/* Serves what no callback reaches (frames on channels a portal
	 * subscribes to, interrupts); the data path needs no pump. */
	void pump();

	/* ---- QMan ---- */
	FqView fq(uint32_t fqid) const;
	/* A queue left in a state by someone else: a hardware state 0-5, with
	 * the retirement-pending bit. Active (5) means entries held by someone
	 * else: a retirement stays pending until hold_retirement(fqid, false). */
	void set_fq(uint32_t fqid, uint8_t state, bool retirement_pending = false);
	/* A frame straight onto a queue, as another block enqueues it (the
	 * same state, tail-drop and congestion checks as a portal's):
	 * qm::RC_OK, or the rejection code a portal's message would carry
	 * (qm_gen1.h ERN_RC_*); a rejected frame stays with the caller. */
	uint8_t enqueue(uint32_t fqid, const uint8_t fd[16]);
	/* Retirements of fqid answer "pending" while on; off completes a
	 * pending one (the notification goes to the portal that asked) once
	 * this model's portals hold none of its entries. */
	void hold_retirement(uint32_t fqid, bool on);
	/* The consumer index of portal p's EQCR stops (entries stay in the
	 * ring); off takes what was flushed meanwhile. */
	void stall_eqcr(unsigned p, bool on);
	/* Portal p's DQRR produces nothing while on (a drain that never ends). */
	void stall_dqrr(unsigned p, bool on);
	/* Management commands of portal p are taken and never answered. */
	void never_answer(unsigned p, bool on);
	/* n entries an earlier user left in portal p's DQRR. */
	void stale_dqrr(unsigned p, unsigned n);
	/* A message in portal p's MR (byte 0's valid bit is the model's). */
	void put_mr(unsigned p, const uint8_t entry[64]);
	/* A register of QMan portal p as the model holds it. */
	uint32_t qman_reg(unsigned p, uint32_t off) const;
	void set_qman_reg(unsigned p, uint32_t off, uint32_t v);
	/* DQRR entries portal p holds unacknowledged. */
	unsigned dqrr_held(unsigned p) const;
	/* Interrupt writes to portal p's descriptor. */
	uint64_t interrupts(unsigned p) const;
	CgrView cgr(uint8_t cgrid) const;
	/* The consumer of a direct-connect channel (a frame manager's transmit
	 * channel, the security engine's): frames scheduled to it go there.
	 * False from the consumer: rejected (a message to the enqueuing
	 * portal). A null fn removes it. */
	using DcConsumer = std::function<bool(uint32_t fqid, const uint8_t fd[16])>;
	void set_dc_consumer(uint16_t channel, DcConsumer fn);

	/* ---- BMan ---- */
	/* Buffers straight into pool bpid (as the frame manager gives them back). */
	int bman_seed(uint8_t bpid, const uint64_t *addrs, unsigned n);
	long bman_free(uint8_t bpid) const;
	void stall_rcr(unsigned p, bool on);
	void bman_never_answer(unsigned p, bool on);
	uint32_t bman_reg(unsigned p, uint32_t off) const;
	/* Declares the pool registers on the BMan register block's file
	 * (mapped through "/dev/mem"): thresholds, free counts read live. */
	void declare_bman_ccsr(model::RegFile &ccsr);

	QbmanViolations violations() const;
	std::string last_violation() const;

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

} // namespace ovx::zeda_model

#endif /* ZEDA_QBMAN_MODEL_H */
