/* The queue-manager core. */
#include "qm_engine.h"

#include <errno.h>

namespace ovx::qm {

using guard = std::lock_guard<std::mutex>;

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
	Fq *q = fq(fqid);
	if (q == nullptr) {
		viol_.unknown_fq++;
		return RC_NO_FQ;
	}
	if (q->cfg.td_bytes != 0 && q->bytes + f.bytes > q->cfg.td_bytes) {
		q->cnt.rejected++;
		return RC_TAIL_DROP;
	}
	q->frames.push_back(f);
	q->bytes += f.bytes;
	q->cnt.enqueued++;
	return RC_OK;
}

Dequeued Engine::take(uint32_t fqid, Fq &q)
{
	Dequeued d;
	d.frame = q.frames.front();
	q.frames.pop_front();
	q.bytes -= d.frame.bytes;
	q.cnt.dequeued++;
	d.fqid = fqid;
	d.ctx = q.cfg.ctx;
	d.fq_frames = uint32_t(q.frames.size());
	d.fq_bytes = uint32_t(q.bytes);
	return d;
}

size_t Engine::dequeue_fq(uint32_t fqid, unsigned max, std::vector<Dequeued> &out)
{
	guard g(lock_);
	Fq *q = fq(fqid);
	if (q == nullptr) {
		viol_.unknown_fq++;
		return 0;
	}
	size_t n = 0;
	for (; n < max && !q->frames.empty(); n++)
		out.push_back(take(fqid, *q));
	return n;
}

bool Engine::dequeue_channel(uint32_t channel, Dequeued &out)
{
	guard g(lock_);
	auto it = channels_.find(channel);
	if (it == channels_.end())
		return false;
	Channel &ch = it->second;
	for (unsigned w = 0; w < WQ_PER_CHANNEL; w++) {
		auto &list = ch.wq[w];
		for (size_t k = 0; k < list.size(); k++) {
			const size_t i = (ch.next[w] + k) % list.size();
			Fq &q = fqs_[list[i]];
			if (q.xoff || q.frames.empty())
				continue;
			ch.next[w] = (i + 1) % list.size();
			out = take(list[i], q);
			return true;
		}
	}
	return false;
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
	Fq *q = fq(fqid);
	if (q == nullptr) {
		viol_.unknown_fq++;
		return false;
	}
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
	return it->second.free.size() + in_queues_locked(bpid) + held_by_software == it->second.size;
}

void Engine::discard(const Frame &f)
{
	guard g(lock_);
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
