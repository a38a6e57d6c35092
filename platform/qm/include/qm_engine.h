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

constexpr uint32_t NO_CHANNEL = ~0u;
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
};

struct FqConfig {
	uint32_t channel = NO_CHANNEL; /* NO_CHANNEL: parked, pulls only */
	uint8_t wq = 0;                /* work-queue priority in the channel, 0 first */
	uint64_t ctx = 0;              /* the user context results carry */
	uint32_t td_bytes = 0;         /* tail drop above this many bytes; 0: none */
};

struct Dequeued {
	Frame frame;
	uint32_t fqid = 0;
	uint64_t ctx = 0;
	uint32_t fq_frames = 0; /* left in the queue after this one */
	uint32_t fq_bytes = 0;
};

struct FqCounters {
	uint64_t enqueued = 0, dequeued = 0, rejected = 0;
};

struct Violations {
	uint64_t unknown_fq = 0;      /* enqueue, pull or command to an FQID never created */
	uint64_t unknown_bpid = 0;    /* release or acquire on a pool never created */
	uint64_t double_release = 0;  /* a buffer given back while the pool holds it */
	uint64_t pool_overflow = 0;   /* more buffers released than the pool has */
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
	 * queues of one work queue served in turn. False when it has none. */
	bool dequeue_channel(uint32_t channel, Dequeued &out);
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
	Dequeued take(uint32_t fqid, Fq &q);
	int release_locked(uint16_t bpid, const uint64_t *bufs, unsigned n);
	uint64_t in_queues_locked(uint16_t bpid) const;

	mutable std::mutex lock_;
	std::map<uint32_t, Fq> fqs_;
	std::map<uint16_t, Pool> pools_;
	std::map<uint32_t, Channel> channels_;
	Violations viol_;
	uint64_t discarded_ = 0;
};

} // namespace ovx::qm

#endif /* QM_ENGINE_H */
