/*
 * The queue-manager core: what a queue and buffer manager holds and does,
 * apart from how any generation lays its descriptors out. A portal model
 * decodes its rings into these calls and encodes the answers back.
 *
 *   qm::Engine qm;
 *   qm.bp_create(7, 64);                       // pool 7, 64 buffers in all
 *   qm.fq_create(0x100, {});                   // parked: served by pulls only
 *   qm::Frame f{}; f.bpid = 7; f.buf = addr;   // bytes of the descriptor in f.fd
 *   uint8_t rc = qm.enqueue(0x100, f);         // qm::RC_OK or a reject code
 *   qm.dequeue_fq(0x100, 16, out);
 *
 * Every call takes the engine's lock: portals of several threads, and the
 * engine loop, reach it at once. Nothing here crashes on what a driver
 * sends: a request the hardware would refuse is answered with a code and
 * counted.
 */
#ifndef QM_ENGINE_H
#define QM_ENGINE_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace ovx::qm {

/* Enqueue result codes. */
constexpr uint8_t RC_OK = 0x0E;
constexpr uint8_t RC_NO_FQ = 0x01;       /* unknown frame queue */
constexpr uint8_t RC_TAIL_DROP = 0x02;   /* the queue's byte limit */
constexpr uint8_t RC_RETIRED = 0x03;     /* queue out of service */
constexpr uint8_t RC_NO_ORP = 0x04;      /* unknown order restoration point */
constexpr uint8_t RC_LATE = 0x05;        /* strict ordering: a sequence number already passed */

constexpr uint32_t NO_CHANNEL = ~0u;
constexpr uint32_t NO_CG = ~0u;
constexpr int NO_PORTAL = -1;
constexpr unsigned WQ_PER_CHANNEL = 8;
constexpr unsigned BP_MAX_PER_CMD = 7;

/* A frame as the engine keeps it: the descriptor's bytes as the driver
 * gave them, and what the format layer decoded from them. */
struct Frame {
	std::array<uint8_t, 32> fd{};
	uint32_t bytes = 0;
	uint16_t bpid = 0;       /* 0: no pool (an event frame) */
	bool no_release = false; /* the descriptor forbids giving its buffer back */
	uint64_t buf = 0;
	/* The sender's own word, carried untouched (a portal model keeps in it
	 * what a rejection of the frame must report). */
	uint64_t cookie = 0;
	/* Where the frame came from an order definition point: its sequence
	 * number and the point's id, which the dequeue result carries. */
	uint16_t seqnum = 0, odpid = 0;
};

struct FqConfig {
	uint32_t channel = NO_CHANNEL; /* NO_CHANNEL: parked, pulls only */
	uint8_t wq = 0;                /* work-queue priority in the channel, 0 first */
	uint64_t ctx = 0;              /* the user context results carry */
	uint64_t td_bytes = 0;         /* tail drop above this many bytes; 0: none */
	/* Hold active: while a portal holds an unconsumed dequeue-ring entry
	 * of the queue, the queue's frames go to that portal only. */
	bool hold_active = false;
	uint32_t cgid = NO_CG; /* the congestion group the queue counts in */
};

/* An order restoration point: frames enqueued with a sequence number
 * leave for their queues in sequence order. A frame up to `window` - 1
 * numbers ahead of the next expected one waits; one further ahead makes
 * the numbers missing below its window holes, advanced over and counted,
 * so a frame the application dropped never stalls its flow. A number
 * that arrives after it was passed (late) goes through at once with
 * loose ordering, and is refused (RC_LATE) with strict ordering. */
struct OrpConfig {
	uint32_t window = 256; /* a power of two, at most 8192 (half the number space) */
	bool loose = false;
};

struct OrpCounters {
	uint64_t in_order = 0, held = 0, holes = 0, late = 0;
};

/* A congestion group: the frames (or bytes) of its queues together. It
 * enters congestion when they reach `entry` and leaves when they fall to
 * `exit` or below; both changes send a state-change message. With entry 0
 * the group never enters congestion. */
struct CgConfig {
	bool bytes = false; /* units: bytes, else frames */
	uint64_t entry = 0, exit = 0;
	uint64_t msg_iova = 0; /* where the message goes */
	uint64_t ctx = 0;
};

/* A state change of a congestion group, for the format layer to write. */
struct CgChange {
	uint32_t cgid = 0;
	bool congested = false;
	uint64_t msg_iova = 0, ctx = 0;
};

struct Dequeued {
	Frame frame;
	uint32_t fqid = 0;
	uint64_t ctx = 0;
	uint32_t fq_frames = 0; /* left in the queue after this one */
	uint32_t fq_bytes = 0;
	bool held = false; /* hold active: the taker holds the queue until it consumes the entry */
};

/* A frame an order restoration point lets go, for a caller that places
 * frames itself. */
struct Released {
	uint32_t fqid = 0;
	Frame frame;
};

struct FqCounters {
	uint64_t enqueued = 0, dequeued = 0, rejected = 0;
};

struct Violations {
	uint64_t unknown_fq = 0;      /* enqueue, pull or command to an FQID never created */
	uint64_t unknown_bpid = 0;    /* release or acquire on a pool never created */
	uint64_t double_release = 0;  /* a buffer given back while the pool holds it */
	uint64_t pool_overflow = 0;   /* more buffers released than the pool has */
	uint64_t unknown_orp = 0;     /* an ordered enqueue to a point never created */
};

class Engine {
public:
	/* Frame queues. 0, or -EEXIST / -EINVAL (FQID 0 or above 24 bits). */
	int fq_create(uint32_t fqid, const FqConfig &cfg);
	bool fq_exists(uint32_t fqid) const;
	/* RC_OK or a reject code; a rejected frame stays with the caller. */
	uint8_t enqueue(uint32_t fqid, const Frame &f);
	/* Up to max frames of one queue, oldest first; how many were taken. */
	size_t dequeue_fq(uint32_t fqid, unsigned max, std::vector<Dequeued> &out);
	/* The next frame of a channel: its lowest work queue with a frame, and
	 * queues of one work queue served in turn. False when it has none.
	 * `portal` is the dequeue ring it goes to (hold active), NO_PORTAL for
	 * a pull into storage. */
	bool dequeue_channel(uint32_t channel, Dequeued &out, int portal = NO_PORTAL);
	/* The portal holds one more entry of the queue (a generation where
	 * every dequeue-ring entry holds its queue marks them itself): until it
	 * consumes them, channel dequeues give the queue's frames to no other
	 * portal. */
	void hold(uint32_t fqid, int portal);
	/* The portal consumed an entry it held (Dequeued::held, or hold()). */
	void hold_release(uint32_t fqid, int portal);
	/* A portal that holds the queue, or NO_PORTAL. */
	int fq_holder(uint32_t fqid) const;
	/* The queue's channel and work queue from now on (NO_CHANNEL: parked,
	 * pulls only); it keeps its frames and its turn data. */
	bool fq_set_dest(uint32_t fqid, uint32_t channel, uint8_t wq);
	/* The user context the queue's results carry from now on, and its
	 * hold-active mode. */
	bool fq_set_ctx(uint32_t fqid, uint64_t ctx, bool hold_active);
	/* The congestion group the queue counts in from now on (NO_CG: none):
	 * the frames it holds leave the old group's count and join the new. */
	bool fq_set_cg(uint32_t fqid, uint32_t cgid);

	/* Order restoration points (an ID of up to 24 bits: a generation may
	 * name a point by its queue). 0, -EEXIST, -EINVAL (window). */
	int orp_create(uint32_t orpid, const OrpConfig &cfg);
	/* A frame for `fqid` with sequence number `seq` (14 bits): RC_OK once
	 * taken (enqueued now or held for its turn), or a reject code.
	 * `incomplete`: more frames of this number follow (the number is not
	 * done with this one). With `out`, the frames the point lets go (this
	 * one or held ones, in order) are appended there for the caller to
	 * place instead of being enqueued, and the queue is not looked at. */
	uint8_t enqueue_ordered(uint32_t fqid, uint32_t orpid, uint16_t seq, bool incomplete, const Frame &f,
				std::vector<Released> *out = nullptr);
	/* The number is done without a frame (the application dropped it);
	 * `incomplete`: a later entry finishes it. */
	uint8_t orp_skip(uint32_t orpid, uint16_t seq, bool incomplete = false, std::vector<Released> *out = nullptr);
	/* The point expects `seq` next from now on (what waits stays). */
	bool orp_restart(uint32_t orpid, uint16_t seq);
	/* Whether anything waits at the point for its turn. */
	bool orp_waiting(uint32_t orpid) const;
	bool orp_counters(uint32_t orpid, OrpCounters *c) const;

	/* Congestion groups. 0, -EEXIST, -EINVAL (exit above entry). */
	int cg_create(uint32_t cgid, const CgConfig &cfg);
	/* New settings for a group, created when there is none: it keeps its
	 * count, and its state follows the new thresholds at once (a change
	 * is notified). 0 or -EINVAL. */
	int cg_modify(uint32_t cgid, const CgConfig &cfg);
	bool cg_congested(uint32_t cgid) const;
	/* The frames or bytes the group counts; 0 for an unknown one. */
	uint64_t cg_level(uint32_t cgid) const;
	/* Told of every state change, under the engine's lock: it must not
	 * call the engine. */
	void set_cg_notify(std::function<void(const CgChange &)> fn);
	/* Frames and bytes held; false for an unknown queue. */
	bool fq_query(uint32_t fqid, uint32_t *frames, uint32_t *bytes) const;
	/* XOFF keeps a queue's frames from channel dequeue until XON. */
	bool fq_xoff(uint32_t fqid, bool off);
	bool fq_counters(uint32_t fqid, FqCounters *c) const;

	/* Buffer pools. size: the buffers the pool has in all (its software
	 * side's count). 0, -EEXIST, -EINVAL (bpid 0 or above 14 bits). */
	int bp_create(uint16_t bpid, uint32_t size);
	bool bp_exists(uint16_t bpid) const;
	/* Takes 1 to 7 buffers; 0, -ENOENT (no pool), -EINVAL (count),
	 * -EEXIST (one of them is already free in the pool: none is taken). */
	int release(uint16_t bpid, const uint64_t *bufs, unsigned n);
	/* All n (1 to 7) or none: the number given, 0 when fewer are free,
	 * -ENOENT, -EINVAL. Oldest released first. */
	int acquire(uint16_t bpid, uint64_t *bufs, unsigned n);
	/* Free buffers, or -ENOENT. */
	long bp_free(uint16_t bpid) const;
	/* free + in frame queues + held by software = size: whether the pool's
	 * buffers are all accounted for, given how many software holds. */
	bool account(uint16_t bpid, uint64_t held_by_software) const;
	/* Buffers of the pool that frames in queues carry. */
	uint64_t bp_in_queues(uint16_t bpid) const;

	/* A frame nobody may keep (a rejected enqueue with nowhere to report):
	 * its buffer goes back to its pool; an event frame (pool 0) or one
	 * marked not to be released is dropped and counted. */
	void discard(const Frame &f);
	uint64_t discarded() const;

	Violations violations() const;
	void count_unknown_fq();

private:
	struct Fq {
		FqConfig cfg;
		std::deque<Frame> frames;
		uint64_t bytes = 0;
		bool xoff = false;
		FqCounters cnt;
		/* The portals holding unconsumed entries, with how many each. */
		std::vector<std::pair<int, unsigned>> holders;
		bool held_by_other(int portal) const
		{
			for (const auto &h : holders)
				if (h.first != portal)
					return true;
			return false;
		}
	};
	struct Orp {
		OrpConfig cfg;
		uint16_t next = 0; /* the next expected sequence number */
		/* Frames waiting for their turn, by sequence number; `done` once
		 * the last frame of the number arrived. */
		struct Slot {
			std::vector<std::pair<uint32_t, Frame>> frames;
			bool done = false;
		};
		std::map<uint16_t, Slot> waiting;
		OrpCounters cnt;
	};
	struct Cg {
		CgConfig cfg;
		uint64_t level = 0;
		bool congested = false;
	};
	struct Pool {
		uint32_t size = 0;
		std::deque<uint64_t> free;
		std::set<uint64_t> free_set; /* the debug set: catches a double release */
	};
	struct Channel {
		std::array<std::vector<uint32_t>, WQ_PER_CHANNEL> wq; /* FQIDs */
		std::array<size_t, WQ_PER_CHANNEL> next{};
	};
	Fq *fq(uint32_t fqid);
	const Fq *fq(uint32_t fqid) const;
	Fq *known_fq(uint32_t fqid);
	Dequeued take(uint32_t fqid, Fq &q);
	void hold_locked(Fq &q, int portal);
	uint8_t enqueue_locked(uint32_t fqid, const Frame &f);
	uint8_t place_locked(uint32_t fqid, const Frame &f, std::vector<Released> *out);
	void orp_advance(Orp &o, std::vector<Released> *out);
	uint8_t ordered_locked(uint32_t fqid, uint32_t orpid, uint16_t seq, bool incomplete, const Frame *f,
			       std::vector<Released> *out);
	void cg_count(Fq &q, const Frame &f, bool in);
	void cg_add(uint32_t cgid, uint64_t n, bool in);
	void cg_eval(uint32_t cgid);
	int release_locked(uint16_t bpid, const uint64_t *bufs, unsigned n);
	uint64_t in_queues_locked(uint16_t bpid) const;
	void discard_locked(const Frame &f);

	mutable std::mutex lock_;
	std::map<uint32_t, Fq> fqs_;
	std::map<uint16_t, Pool> pools_;
	std::map<uint32_t, Channel> channels_;
	std::map<uint32_t, Orp> orps_;
	std::map<uint32_t, Cg> cgs_;
	std::function<void(const CgChange &)> cg_notify_;
	Violations viol_;
	uint64_t discarded_ = 0;
};

} // namespace ovx::qm

#endif /* QM_ENGINE_H */
