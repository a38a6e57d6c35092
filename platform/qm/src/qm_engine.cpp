/* The queue-manager core. */
#include "qm_engine.h"

#include <errno.h>

namespace ovx::qm {

using guard = std::lock_guard<std::mutex>;

// The caller must hold lock_ for as long as it uses the pointer. A miss is not counted here;
// known_fq() does that.
Engine::Fq *Engine::fq(uint32_t fqid)
{
	auto it = fqs_.find(fqid);
	return it == fqs_.end() ? nullptr : &it->second;
}

const Engine::Fq *Engine::fq(uint32_t fqid) const
{
	auto it = fqs_.find(fqid);
	return it == fqs_.end() ? nullptr : &it->second;
}

/* The queue, or null counted as a request for a queue never created. */
Engine::Fq *Engine::known_fq(uint32_t fqid)
{
	Fq *q = fq(fqid);
	if (q == nullptr)
		viol_.unknown_fq++;
	return q;
}

int Engine::fq_create(uint32_t fqid, const FqConfig &cfg)
{
	if (fqid == 0 || fqid > 0xFFFFFF || cfg.wq >= WQ_PER_CHANNEL)
		return -EINVAL;
	guard g(lock_);
	if (fqs_.count(fqid) != 0)
		return -EEXIST;
	fqs_[fqid].cfg = cfg;
	if (cfg.channel != NO_CHANNEL)
		channels_[cfg.channel].wq[cfg.wq].push_back(fqid);
	return 0;
}

bool Engine::fq_exists(uint32_t fqid) const
{
	guard g(lock_);
	return fq(fqid) != nullptr;
}

uint8_t Engine::enqueue(uint32_t fqid, const Frame &f)
{
	guard g(lock_);
	return enqueue_locked(fqid, f);
}

// Expects lock_ held. On any code but RC_OK nothing was kept, so the frame is still the caller's.
uint8_t Engine::enqueue_locked(uint32_t fqid, const Frame &f)
{
	Fq *q = known_fq(fqid);
	if (q == nullptr)
		return RC_NO_FQ;
	// A limit of 0 means none. The limit itself may be reached: with 200, two frames of 100 bytes
	// fit and one more byte is refused.
	if (q->cfg.td_bytes != 0 && q->bytes + f.bytes > q->cfg.td_bytes) {
		q->cnt.rejected++;
		return RC_TAIL_DROP;
	}
	q->frames.push_back(f);
	q->bytes += f.bytes;
	q->cnt.enqueued++;
	cg_count(*q, f, true);
	return RC_OK;
}

// The queue must not be empty; both callers test that first. The fill reported is what remains:
// the first of three frames says fq_frames 2.
Dequeued Engine::take(uint32_t fqid, Fq &q)
{
	Dequeued d;
	d.frame = q.frames.front();
	q.frames.pop_front();
	q.bytes -= d.frame.bytes;
	q.cnt.dequeued++;
	cg_count(q, d.frame, false);
	d.fqid = fqid;
	d.ctx = q.cfg.ctx;
	d.fq_frames = uint32_t(q.frames.size());
	d.fq_bytes = uint32_t(q.bytes);
	return d;
}

// Serves the queue whatever its xoff flag or holders say; those bind dequeue_channel() only.
size_t Engine::dequeue_fq(uint32_t fqid, unsigned max, std::vector<Dequeued> &out)
{
	guard g(lock_);
	Fq *q = known_fq(fqid);
	if (q == nullptr)
		return 0;
	size_t n = 0;
	for (; n < max && !q->frames.empty(); n++)
		out.push_back(take(fqid, *q));
	return n;
}

// Takes one frame. Work queues are scanned from 0 upwards, so higher ones wait while a lower one
// has something to give.
bool Engine::dequeue_channel(uint32_t channel, Dequeued &out, int portal)
{
	guard g(lock_);
	auto it = channels_.find(channel);
	if (it == channels_.end())
		return false;
	Channel &ch = it->second;
	for (unsigned w = 0; w < WQ_PER_CHANNEL; w++) {
		auto &list = ch.wq[w];
		for (size_t k = 0; k < list.size(); k++) {
			// Starts at the queue whose turn it is and wraps: with three queues and next 2, it
			// tries 2, 0, 1.
			const size_t i = (ch.next[w] + k) % list.size();
			Fq &q = fqs_[list[i]];
			if (q.xoff || q.frames.empty())
				continue;
			/* Held by another portal's unconsumed entry: that portal's only. */
			if (q.held_by_other(portal))
				continue;
			ch.next[w] = (i + 1) % list.size();
			out = take(list[i], q);
			if (q.cfg.hold_active && portal != NO_PORTAL) {
				hold_locked(q, portal);
				out.held = true;
			}
			return true;
		}
	}
	return false;
}

void Engine::hold_locked(Fq &q, int portal)
{
	for (auto &h : q.holders)
		if (h.first == portal) {
			h.second++;
			return;
		}
	q.holders.emplace_back(portal, 1u);
}

void Engine::hold(uint32_t fqid, int portal)
{
	guard g(lock_);
	Fq *q = known_fq(fqid);
	if (q == nullptr)
		return;
	if (portal != NO_PORTAL)
		hold_locked(*q, portal);
}

// Undoes one hold; a portal that took two stays a holder until the second release. An unknown
// queue is ignored, not counted as a violation.
void Engine::hold_release(uint32_t fqid, int portal)
{
	guard g(lock_);
	Fq *q = fq(fqid);
	if (q == nullptr)
		return;
	for (auto it = q->holders.begin(); it != q->holders.end(); ++it)
		if (it->first == portal) {
			if (--it->second == 0)
				q->holders.erase(it);
			return;
		}
}

int Engine::fq_holder(uint32_t fqid) const
{
	guard g(lock_);
	const Fq *q = fq(fqid);
	return q == nullptr || q->holders.empty() ? NO_PORTAL : q->holders.front().first;
}

bool Engine::fq_set_dest(uint32_t fqid, uint32_t channel, uint8_t wq)
{
	if (wq >= WQ_PER_CHANNEL)
		return false;
	guard g(lock_);
	Fq *q = known_fq(fqid);
	if (q == nullptr)
		return false;
	// Returning here keeps the queue's place in the list; removing and re-adding it would send it
	// to the back.
	if (q->cfg.channel == channel && q->cfg.wq == wq)
		return true;
	if (q->cfg.channel != NO_CHANNEL) {
		Channel &ch = channels_[q->cfg.channel];
		auto &list = ch.wq[q->cfg.wq];
		size_t &next = ch.next[q->cfg.wq];
		for (size_t i = 0; i < list.size(); i++)
			if (list[i] == fqid) {
				list.erase(list.begin() + long(i));
				// Removing an earlier entry shifts the rest down, so next follows its queue: with
				// next 2, removing index 0 makes it 1. Removing index 2 itself leaves next on the
				// successor that slid into place.
				if (next > i)
					next--;
				break;
			}
		if (next >= list.size())
			next = 0;
	}
	q->cfg.channel = channel;
	q->cfg.wq = wq;
	if (channel != NO_CHANNEL)
		channels_[channel].wq[wq].push_back(fqid);
	return true;
}

bool Engine::fq_set_ctx(uint32_t fqid, uint64_t ctx, bool hold_active)
{
	guard g(lock_);
	Fq *q = known_fq(fqid);
	if (q == nullptr)
		return false;
	q->cfg.ctx = ctx;
	q->cfg.hold_active = hold_active;
	return true;
}

bool Engine::fq_set_cg(uint32_t fqid, uint32_t cgid)
{
	guard g(lock_);
	Fq *q = known_fq(fqid);
	if (q == nullptr)
		return false;
	if (q->cfg.cgid == cgid)
		return true;
	// Each group counts in its own unit: two queued frames of 100 bytes are 200 in a byte group
	// and 2 in a frame group.
	auto units = [&](uint32_t id) -> uint64_t {
		auto it = cgs_.find(id);
		if (it == cgs_.end())
			return 0;
		return it->second.cfg.bytes ? q->bytes : q->frames.size();
	};
	if (q->cfg.cgid != NO_CG)
		cg_add(q->cfg.cgid, units(q->cfg.cgid), false);
	q->cfg.cgid = cgid;
	if (cgid != NO_CG)
		cg_add(cgid, units(cgid), true);
	return true;
}

namespace {

constexpr uint16_t SEQ_MASK = 0x3FFF;   /* 14-bit sequence numbers */
constexpr uint16_t SEQ_BEHIND = 0x2000; /* a distance of half the space or more: already passed */

} // namespace

int Engine::orp_create(uint32_t orpid, const OrpConfig &cfg)
{
	// A power of two shares no bit with itself minus one: 4 & 3 is 0, 3 & 2 is not. The ceiling is
	// 0x2000 because a number that far ahead already reads as passed.
	if (cfg.window == 0 || (cfg.window & (cfg.window - 1)) != 0 || cfg.window > SEQ_BEHIND)
		return -EINVAL;
	guard g(lock_);
	if (orps_.count(orpid) != 0)
		return -EEXIST;
	orps_[orpid].cfg = cfg;
	return 0;
}

/* Sends the frames of the next expected number on, and moves past every
 * number that is done. */
uint8_t Engine::place_locked(uint32_t fqid, const Frame &f, std::vector<Released> *out)
{
	// With out given, the frame goes back to the caller and fqid is only a label, not looked up
	// here.
	if (out == nullptr)
		return enqueue_locked(fqid, f);
	out->push_back(Released{fqid, f});
	return RC_OK;
}

// Walks the run of consecutive numbers in waiting from next on. With next 3 and numbers 3, 4 and 6
// done, it sends 3 and 4 and stops with next at 5.
void Engine::orp_advance(Orp &o, std::vector<Released> *out)
{
	for (auto it = o.waiting.find(o.next); it != o.waiting.end(); it = o.waiting.find(o.next)) {
		for (const auto &[fqid, f] : it->second.frames)
			if (place_locked(fqid, f, out) != RC_OK)
				discard_locked(f); /* tail drop on its release: nobody holds it to report to */
		it->second.frames.clear();
		// An unfinished number has sent what it had, but its emptied slot stays and blocks the
		// numbers after it.
		if (!it->second.done)
			return;
		o.waiting.erase(it);
		o.next = uint16_t((o.next + 1) & SEQ_MASK);
	}
}

uint8_t Engine::enqueue_ordered(uint32_t fqid, uint32_t orpid, uint16_t seq, bool incomplete, const Frame &f,
				std::vector<Released> *out)
{
	guard g(lock_);
	return ordered_locked(fqid, orpid, seq, incomplete, &f, out);
}

uint8_t Engine::orp_skip(uint32_t orpid, uint16_t seq, bool incomplete, std::vector<Released> *out)
{
	guard g(lock_);
	return ordered_locked(0, orpid, seq, incomplete, nullptr, out);
}

bool Engine::orp_restart(uint32_t orpid, uint16_t seq)
{
	guard g(lock_);
	auto it = orps_.find(orpid);
	if (it == orps_.end()) {
		viol_.unknown_orp++;
		return false;
	}
	it->second.next = uint16_t(seq & SEQ_MASK);
	return true;
}

bool Engine::orp_waiting(uint32_t orpid) const
{
	guard g(lock_);
	auto it = orps_.find(orpid);
	if (it == orps_.end())
		return false;
	/* The number expected next, begun and not done, holds nothing back. */
	for (const auto &[seq, slot] : it->second.waiting)
		if (seq != it->second.next || !slot.frames.empty())
			return true;
	return false;
}

/* `f` null: the number is done without a frame. */
uint8_t Engine::ordered_locked(uint32_t fqid, uint32_t orpid, uint16_t seq, bool incomplete, const Frame *f,
			       std::vector<Released> *out)
{
	auto oi = orps_.find(orpid);
	if (oi == orps_.end()) {
		viol_.unknown_orp++;
		return RC_NO_ORP;
	}
	// Checked before the sequence is touched, so a frame refused for its queue does not use up its
	// number.
	if (f != nullptr && out == nullptr && known_fq(fqid) == nullptr)
		return RC_NO_FQ;
	Orp &o = oi->second;
	seq &= SEQ_MASK;
	// Distance ahead of next in the 14-bit space: with next 0x3FFE, number 1 is 3 ahead; with next
	// 1, number 0x3FFE gives 0x3FFD, over half the space, hence late. It is computed anew at each
	// call because next moves below.
	auto dist = [&] { return uint16_t((seq - o.next) & SEQ_MASK); };
	if (dist() >= SEQ_BEHIND) {
		o.cnt.late++;
		if (f == nullptr)
			return RC_OK;
		// Loose ordering sends the late frame on at once, out of order; strict ordering refuses it
		// and the caller keeps it.
		return o.cfg.loose ? place_locked(fqid, *f, out) : RC_LATE;
	}
	/* Beyond the window: the numbers below it are given up on. */
	while (dist() >= o.cfg.window) {
		// With window 4, next 0 and number 5, numbers 0 and 1 become holes and next stops at 2,
		// where 5 is 3 ahead.
		auto it = o.waiting.find(o.next);
		if (it == o.waiting.end()) {
			o.cnt.holes++;
			o.next = uint16_t((o.next + 1) & SEQ_MASK);
		} else {
			it->second.done = true; /* an unfinished number: what came of it goes */
			orp_advance(o, out);
		}
	}
	// The expected number needs no slot if it has none yet. An incomplete one leaves next in
	// place, so its further frames take this path too.
	if (dist() == 0 && o.waiting.count(seq) == 0) {
		o.cnt.in_order++;
		const uint8_t rc = f != nullptr ? place_locked(fqid, *f, out) : RC_OK;
		// A tail drop in rc does not stop the sequence: the caller learns of it, but the number is
		// spent.
		if (!incomplete) {
			o.next = uint16_t((o.next + 1) & SEQ_MASK);
			orp_advance(o, out);
		}
		return rc;
	}
	// Either a number ahead of next, or next itself with a slot that orp_advance() left open. From
	// here the frame is no longer the caller's: RC_OK is returned even if a tail drop discards it
	// on release.
	Orp::Slot &slot = o.waiting[seq];
	if (f != nullptr)
		slot.frames.emplace_back(fqid, *f);
	// Or-ed, so an incomplete frame arriving after the finishing one cannot reopen the number.
	slot.done |= !incomplete;
	if (dist() == 0)
		o.cnt.in_order++;
	else
		o.cnt.held++;
	orp_advance(o, out);
	return RC_OK;
}

bool Engine::orp_counters(uint32_t orpid, OrpCounters *c) const
{
	guard g(lock_);
	auto it = orps_.find(orpid);
	if (it == orps_.end())
		return false;
	*c = it->second.cnt;
	return true;
}

int Engine::cg_create(uint32_t cgid, const CgConfig &cfg)
{
	if (cfg.exit > cfg.entry)
		return -EINVAL;
	guard g(lock_);
	if (cgs_.count(cgid) != 0)
		return -EEXIST;
	cgs_[cgid].cfg = cfg;
	return 0;
}

int Engine::cg_modify(uint32_t cgid, const CgConfig &cfg)
{
	if (cfg.exit > cfg.entry)
		return -EINVAL;
	guard g(lock_);
	// Creates the group if it does not exist, unlike cg_create(). Evaluating at once applies a new
	// threshold without waiting for traffic.
	cgs_[cgid].cfg = cfg;
	cg_eval(cgid);
	return 0;
}

uint64_t Engine::cg_level(uint32_t cgid) const
{
	guard g(lock_);
	auto it = cgs_.find(cgid);
	return it == cgs_.end() ? 0 : it->second.level;
}

bool Engine::cg_congested(uint32_t cgid) const
{
	guard g(lock_);
	auto it = cgs_.find(cgid);
	return it != cgs_.end() && it->second.congested;
}

void Engine::set_cg_notify(std::function<void(const CgChange &)> fn)
{
	guard g(lock_);
	cg_notify_ = std::move(fn);
}

void Engine::cg_count(Fq &q, const Frame &f, bool in)
{
	if (q.cfg.cgid == NO_CG)
		return;
	auto it = cgs_.find(q.cfg.cgid);
	if (it == cgs_.end())
		return;
	cg_add(q.cfg.cgid, it->second.cfg.bytes ? f.bytes : 1, in);
}

void Engine::cg_add(uint32_t cgid, uint64_t n, bool in)
{
	auto it = cgs_.find(cgid);
	if (it == cgs_.end())
		return;
	Cg &cg = it->second;
	// Stops at 0, since an unsigned level would wrap to a huge value and look congested.
	cg.level = in ? cg.level + n : (cg.level >= n ? cg.level - n : 0);
	cg_eval(cgid);
}

void Engine::cg_eval(uint32_t cgid)
{
	auto it = cgs_.find(cgid);
	if (it == cgs_.end())
		return;
	Cg &cg = it->second;
	bool change;
	// With entry 3 and exit 1, a level rising to 3 enters, 2 changes nothing and 1 leaves, so
	// small swings send no messages. Entry 0 never enters, and takes a congested group out.
	if (!cg.congested)
		change = cg.cfg.entry != 0 && cg.level >= cg.cfg.entry;
	else
		change = cg.cfg.entry == 0 || cg.level <= cg.cfg.exit;
	if (!change)
		return;
	cg.congested = !cg.congested;
	// Runs with lock_ held, and the mutex is not recursive: the callback must not call a method
	// that takes lock_.
	if (cg_notify_)
		cg_notify_(CgChange{it->first, cg.congested, cg.cfg.msg_iova, cg.cfg.ctx});
}

bool Engine::fq_query(uint32_t fqid, uint32_t *frames, uint32_t *bytes) const
{
	guard g(lock_);
	const Fq *q = fq(fqid);
	if (q == nullptr)
		return false;
	*frames = uint32_t(q->frames.size());
	*bytes = uint32_t(q->bytes);
	return true;
}

bool Engine::fq_xoff(uint32_t fqid, bool off)
{
	guard g(lock_);
	Fq *q = known_fq(fqid);
	if (q == nullptr)
		return false;
	q->xoff = off;
	return true;
}

bool Engine::fq_counters(uint32_t fqid, FqCounters *c) const
{
	guard g(lock_);
	const Fq *q = fq(fqid);
	if (q == nullptr)
		return false;
	*c = q->cnt;
	return true;
}

int Engine::bp_create(uint16_t bpid, uint32_t size)
{
	// Pool 0 cannot be created; discard_locked() reads that ID as a frame without a pool.
	if (bpid == 0 || bpid > 0x3FFF)
		return -EINVAL;
	guard g(lock_);
	if (pools_.count(bpid) != 0)
		return -EEXIST;
	pools_[bpid].size = size;
	return 0;
}

bool Engine::bp_exists(uint16_t bpid) const
{
	guard g(lock_);
	return pools_.count(bpid) != 0;
}

int Engine::release_locked(uint16_t bpid, const uint64_t *bufs, unsigned n)
{
	if (n == 0 || n > BP_MAX_PER_CMD)
		return -EINVAL;
	auto it = pools_.find(bpid);
	if (it == pools_.end()) {
		viol_.unknown_bpid++;
		return -ENOENT;
	}
	Pool &p = it->second;
	for (unsigned i = 0; i < n; i++) {
		// The whole batch is checked against the free set and against itself before anything is
		// added, so one duplicate leaves the pool unchanged.
		bool dup = p.free_set.count(bufs[i]) != 0;
		for (unsigned j = 0; j < i && !dup; j++)
			dup = bufs[j] == bufs[i];
		if (dup) {
			viol_.double_release++;
			return -EEXIST;
		}
	}
	if (p.free.size() + n > p.size)
		viol_.pool_overflow++;
	for (unsigned i = 0; i < n; i++) {
		p.free.push_back(bufs[i]);
		p.free_set.insert(bufs[i]);
	}
	return 0;
}

int Engine::release(uint16_t bpid, const uint64_t *bufs, unsigned n)
{
	guard g(lock_);
	return release_locked(bpid, bufs, n);
}

int Engine::acquire(uint16_t bpid, uint64_t *bufs, unsigned n)
{
	if (n == 0 || n > BP_MAX_PER_CMD)
		return -EINVAL;
	guard g(lock_);
	auto it = pools_.find(bpid);
	if (it == pools_.end()) {
		viol_.unknown_bpid++;
		return -ENOENT;
	}
	Pool &p = it->second;
	// All or nothing: with 1 free and 3 asked, the result is 0 and bufs stays unwritten. Errors
	// are negative.
	if (p.free.size() < n)
		return 0;
	for (unsigned i = 0; i < n; i++) {
		bufs[i] = p.free.front();
		p.free.pop_front();
		p.free_set.erase(bufs[i]);
	}
	return int(n);
}

long Engine::bp_free(uint16_t bpid) const
{
	guard g(lock_);
	auto it = pools_.find(bpid);
	return it == pools_.end() ? -ENOENT : long(it->second.free.size());
}

uint64_t Engine::in_queues_locked(uint16_t bpid) const
{
	uint64_t n = 0;
	for (const auto &kv : fqs_)
		for (const Frame &f : kv.second.frames)
			n += f.bpid == bpid ? 1 : 0;
	return n;
}

uint64_t Engine::bp_in_queues(uint16_t bpid) const
{
	guard g(lock_);
	return in_queues_locked(bpid);
}

bool Engine::account(uint16_t bpid, uint64_t held_by_software) const
{
	guard g(lock_);
	auto it = pools_.find(bpid);
	if (it == pools_.end())
		return false;
	// Each buffer is free, queued or held by software. A pool of 8 with 1 free and none queued
	// balances at 7 held, not at 6.
	return it->second.free.size() + in_queues_locked(bpid) + held_by_software == it->second.size;
}

void Engine::discard(const Frame &f)
{
	guard g(lock_);
	discard_locked(f);
}

void Engine::discard_locked(const Frame &f)
{
	// The release is tried only for a frame that has a pool and may be released. Success returns
	// the buffer uncounted; a refusal counts here and in the violations.
	if (f.bpid == 0 || f.no_release || release_locked(f.bpid, &f.buf, 1) != 0)
		discarded_++;
}

uint64_t Engine::discarded() const
{
	guard g(lock_);
	return discarded_;
}

Violations Engine::violations() const
{
	guard g(lock_);
	return viol_;
}

void Engine::count_unknown_fq()
{
	guard g(lock_);
	viol_.unknown_fq++;
}

} // namespace ovx::qm
