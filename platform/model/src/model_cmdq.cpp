#include "model_cmdq.h"

#include <string.h>

#include "model_clock.h"

namespace ovx::model {

namespace {

using guard = std::lock_guard<std::recursive_mutex>;

uint16_t rd16(const uint8_t *p, unsigned at)
{
	return uint16_t(p[at] | p[at + 1] << 8);
}
uint32_t rd32(const uint8_t *p, unsigned at)
{
	return uint32_t(rd16(p, at)) | uint32_t(rd16(p, at + 2)) << 16;
}
void wr16(uint8_t *p, unsigned at, uint16_t v)
{
	p[at] = uint8_t(v);
	p[at + 1] = uint8_t(v >> 8);
}
void wr32(uint8_t *p, unsigned at, uint32_t v)
{
	wr16(p, at, uint16_t(v));
	wr16(p, at + 2, uint16_t(v >> 16));
}

} // namespace

CmdQueue::CmdQueue(RegFile &regs, Dma &dma, const CmdLayout &layout, const CmdRingRegs &send,
		   const CmdRingRegs &recv)
	: regs_(regs), dma_(dma), l_(layout), send_(send), recv_(recv)
{
	unknown_ = [](Cmd &c) { c.retval = 0xffff; };
	guard g(regs_.lock());
	regs_.declare(named(send_.name, send_.tail), nullptr,
		      [this](RegFile &, uint32_t, uint32_t v, uint32_t) { on_tail(v); });
	regs_.declare(named(send_.name, send_.head),
		      [this](RegFile &, uint32_t, uint32_t stored) { return head_read(stored); },
		      [this](RegFile &, uint32_t, uint32_t v, uint32_t) {
			      /* The driver (re)programs the ring: what was in flight is gone. */
			      next_ = v & send_.index_mask;
			      pending_.clear();
		      });
	regs_.declare(named(send_.name, send_.len), nullptr, [this](RegFile &, uint32_t, uint32_t v, uint32_t) {
		if ((v & send_.enable) == 0)
			pending_.clear();
	});
	regs_.declare(named(recv_.name, recv_.head),
		      [this](RegFile &, uint32_t, uint32_t stored) { return recv_fault_.seen(stored); });
	regs_.declare(named(recv_.name, recv_.tail), nullptr,
		      [this](RegFile &, uint32_t, uint32_t, uint32_t) { on_recv_tail(); });
}

uint32_t CmdQueue::HeadFault::seen(uint32_t stored)
{
	if (!on)
		return stored;
	if (after > 0) {
		after--;
		return stored;
	}
	return value;
}

void CmdQueue::on_recv_tail()
{
	if (storm_ == 0 || last_desc_.empty())
		return;
	storm_--;
	const std::vector<uint8_t> desc = last_desc_, data = last_data_;
	(void)post_event(desc, data.data(), data.size());
}

CmdQueue::~CmdQueue()
{
	guard g(regs_.lock());
	if (timer_ != 0 && VirtualClock::current() != nullptr)
		VirtualClock::current()->cancel(timer_);
}

void CmdQueue::handle(uint16_t opcode, Handler h)
{
	guard g(regs_.lock());
	handlers_[opcode] = std::move(h);
}

uint64_t CmdQueue::ring_base(const CmdRingRegs &r) const
{
	return uint64_t(regs_.get(r.base_high)) << 32 | regs_.get(r.base_low);
}

bool CmdQueue::enabled(const CmdRingRegs &r) const
{
	return (regs_.get(r.len) & r.enable) != 0;
}

uint32_t CmdQueue::entries(const CmdRingRegs &r) const
{
	return regs_.get(r.len) & r.count_mask;
}

void CmdQueue::on_tail(uint32_t tail)
{
	if (!enabled(send_) || faulted_)
		return;
	const uint32_t n = entries(send_);
	if (n == 0)
		return;
	tail &= send_.index_mask;
	if (tail >= n)
		return;
	while (next_ != tail && !faulted_) {
		run(next_);
		next_ = (next_ + 1) % n;
	}
	publish_ready();
}

void CmdQueue::run(uint32_t slot)
{
	const uint64_t at = ring_base(send_) + uint64_t(slot) * l_.desc_size;
	auto *d = static_cast<uint8_t *>(dma_.map(at, l_.desc_size, send_.name));
	if (d == nullptr) {
		faulted_ = true;
		return;
	}
	Pending p{slot, Cmd{}, 0, false};
	Cmd &c = p.cmd;
	c.desc.assign(d, d + l_.desc_size);
	c.opcode = rd16(d, l_.opcode_at);
	c.flags = rd16(d, l_.flags_at);
	if (c.flags & l_.buf_flag) {
		size_t len = rd16(d, l_.datalen_at);
		if (len > l_.buf_max)
			len = l_.buf_max;
		p.buf_iova = uint64_t(rd32(d, l_.addr_high_at)) << 32 | rd32(d, l_.addr_low_at);
		if (len > 0) {
			auto *b = static_cast<uint8_t *>(dma_.map(p.buf_iova, len, "command buffer"));
			if (b == nullptr) {
				faulted_ = true;
				return;
			}
			c.buf.assign(b, b + len);
		}
	}
	commands_++;
	counts_[c.opcode]++;
	std::vector<Cmd> &seen = log_[c.opcode];
	if (seen.size() == 256)
		seen.erase(seen.begin());
	seen.push_back(c);

	auto inj = inject_.find(c.opcode);
	if (inj == inject_.end())
		inj = inject_.find(any_opcode);
	if (inj != inject_.end() && inj->second.second > 0) {
		c.retval = inj->second.first;
		if (--inj->second.second == 0)
			inject_.erase(inj);
	} else {
		auto h = handlers_.find(c.opcode);
		if (h != handlers_.end())
			h->second(c);
		else
			unknown_(c);
	}
	if (chaos_)
		chaos_answer(c);
	if (drop_ > 0) {
		drop_--;
		p.dropped = true;
	}
	pending_.push_back(std::move(p));
}

void CmdQueue::chaos_answer(Cmd &c)
{
	auto pick = [this](uint64_t n) { return n == 0 ? 0 : rng_() % n; };
	/* Mostly plausible answers, often not: the parsers meet both. */
	switch (pick(4)) {
	case 0:
		c.retval = uint16_t(pick(24));
		break;
	case 1:
		c.retval = uint16_t(rng_());
		break;
	default:
		c.retval = 0;
		break;
	}
	if (pick(3) == 0)
		c.datalen = int(pick(2) ? pick(0x10000) : pick(c.buf.size() + 64));
	for (unsigned at = 8; at + 4 <= c.desc.size(); at += 4)
		if (pick(2))
			c.set32(at, pick(2) ? uint32_t(rng_()) : uint32_t(pick(64)));
	if (pick(4) == 0)
		c.set16(l_.flags_at, uint16_t(rng_()));
	for (auto &b : c.buf)
		if (pick(4) == 0)
			b = uint8_t(rng_());
}

uint32_t CmdQueue::head_read(uint32_t)
{
	if (reads_left_ > 0 && --reads_left_ == 0) {
		armed_ = false;
		gate_open_ = true;
		publish_ready();
	}
	return send_fault_.seen(regs_.get(send_.head));
}

void CmdQueue::arm_gate()
{
	if (armed_)
		return;
	armed_ = true;
	if (after_reads_ > 0) {
		reads_left_ = after_reads_;
	} else if (VirtualClock::current() != nullptr) {
		timer_ = VirtualClock::current()->after(after_us_, [this] {
			guard g(regs_.lock());
			timer_ = 0;
			armed_ = false;
			gate_open_ = true;
			publish_ready();
		});
	} else {
		armed_ = false;
		gate_open_ = true;
	}
}

void CmdQueue::publish_ready()
{
	/* In ring order: a completion behind a dropped one waits for it. */
	while (!stall_ && !pending_.empty() && !pending_[0].dropped) {
		if (after_reads_ > 0 || after_us_ > 0) {
			if (!gate_open_) {
				arm_gate();
				if (!gate_open_)
					return;
			}
			gate_open_ = false;
		}
		publish(pending_[0]);
		pending_.erase(pending_.begin());
	}
}

void CmdQueue::publish(const Pending &p)
{
	const uint32_t n = entries(send_);
	const uint64_t at = ring_base(send_) + uint64_t(p.slot) * l_.desc_size;
	auto *d = static_cast<uint8_t *>(dma_.map(at, l_.desc_size, send_.name));
	if (d == nullptr || n == 0) {
		faulted_ = true;
		return;
	}
	std::vector<uint8_t> out = p.cmd.desc;
	uint16_t flags = uint16_t(rd16(out.data(), l_.flags_at) | l_.done_flags);
	if (p.cmd.retval != 0)
		flags |= l_.err_flag;
	wr16(out.data(), l_.flags_at, flags);
	wr16(out.data(), l_.retval_at, p.cmd.retval);
	if (p.cmd.datalen >= 0)
		wr16(out.data(), l_.datalen_at, uint16_t(p.cmd.datalen));
	if (!p.cmd.buf.empty()) {
		auto *b = static_cast<uint8_t *>(dma_.map(p.buf_iova, p.cmd.buf.size(), "command buffer"));
		if (b == nullptr) {
			faulted_ = true;
			return;
		}
		memcpy(b, p.cmd.buf.data(), p.cmd.buf.size());
	}
	/* The address fields stay the driver's: they name its buffer. */
	if (p.cmd.flags & l_.buf_flag) {
		wr32(out.data(), l_.addr_high_at, rd32(d, l_.addr_high_at));
		wr32(out.data(), l_.addr_low_at, rd32(d, l_.addr_low_at));
	}
	memcpy(d, out.data(), l_.desc_size);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	regs_.set(send_.head, (p.slot + 1) % n);
}

bool CmdQueue::post_event(const std::vector<uint8_t> &desc, const void *data, size_t len)
{
	guard g(regs_.lock());
	if (!enabled(recv_))
		return false;
	const uint32_t n = entries(recv_);
	if (n == 0)
		return false;
	const uint32_t head = regs_.get(recv_.head) & recv_.index_mask;
	const uint32_t tail = regs_.get(recv_.tail) & recv_.index_mask;
	if (head >= n || head == tail)
		return false; /* nothing armed */
	const uint64_t at = ring_base(recv_) + uint64_t(head) * l_.desc_size;
	auto *d = static_cast<uint8_t *>(dma_.map(at, l_.desc_size, recv_.name));
	if (d == nullptr) {
		faulted_ = true;
		return false;
	}
	const size_t armed = rd16(d, l_.datalen_at);
	const uint64_t buf = uint64_t(rd32(d, l_.addr_high_at)) << 32 | rd32(d, l_.addr_low_at);
	const size_t copy = len < armed ? len : armed;
	if (copy > 0 && data != nullptr) {
		auto *b = static_cast<uint8_t *>(dma_.map(buf, copy, "event buffer"));
		if (b == nullptr) {
			faulted_ = true;
			return false;
		}
		memcpy(b, data, copy);
	}
	std::vector<uint8_t> out(l_.desc_size, 0);
	if (!desc.empty())
		memcpy(out.data(), desc.data(), desc.size() < out.size() ? desc.size() : out.size());
	wr16(out.data(), l_.flags_at, uint16_t(rd16(out.data(), l_.flags_at) | l_.done_flags));
	wr16(out.data(), l_.datalen_at, uint16_t(event_len_ >= 0 ? unsigned(event_len_) : unsigned(copy)));
	wr32(out.data(), l_.addr_high_at, uint32_t(buf >> 32));
	wr32(out.data(), l_.addr_low_at, uint32_t(buf));
	memcpy(d, out.data(), l_.desc_size);
	__atomic_thread_fence(__ATOMIC_RELEASE);
	regs_.set(recv_.head, (head + 1) % n);
	events_++;
	last_desc_ = desc;
	const auto *bytes = static_cast<const uint8_t *>(data);
	last_data_.assign(bytes, bytes + (data != nullptr ? copy : 0));
	if (on_event_)
		defer(on_event_);
	return true;
}

void CmdQueue::defer(std::function<void()> fn)
{
	regs_.after_unlock(std::move(fn));
}

void CmdQueue::complete_after_reads(unsigned n)
{
	guard g(regs_.lock());
	after_reads_ = n;
	reads_left_ = 0;
}

void CmdQueue::complete_after_us(uint64_t us)
{
	guard g(regs_.lock());
	after_us_ = us;
}

void CmdQueue::drop(unsigned n)
{
	guard g(regs_.lock());
	drop_ = n;
}

void CmdQueue::release_dropped()
{
	guard g(regs_.lock());
	for (auto &p : pending_)
		p.dropped = false;
	drop_ = 0;
	publish_ready();
}

void CmdQueue::stall(bool on)
{
	guard g(regs_.lock());
	stall_ = on;
	if (!on)
		publish_ready();
}

void CmdQueue::inject(int opcode, uint16_t rc, unsigned times)
{
	guard g(regs_.lock());
	inject_[opcode] = {rc, times};
}

void CmdQueue::head_fault(Ring ring, unsigned after, uint32_t value)
{
	guard g(regs_.lock());
	(ring == Ring::send ? send_fault_ : recv_fault_) = HeadFault{true, after, value};
}

void CmdQueue::head_sane(Ring ring)
{
	guard g(regs_.lock());
	(ring == Ring::send ? send_fault_ : recv_fault_) = HeadFault{};
}

void CmdQueue::event_storm(unsigned n)
{
	guard g(regs_.lock());
	storm_ = n;
}

void CmdQueue::chaos(uint64_t seed)
{
	guard g(regs_.lock());
	chaos_ = true;
	rng_.seed(seed);
}

void CmdQueue::clear_knobs()
{
	guard g(regs_.lock());
	after_reads_ = reads_left_ = 0;
	after_us_ = 0;
	armed_ = gate_open_ = false;
	if (timer_ != 0 && VirtualClock::current() != nullptr)
		VirtualClock::current()->cancel(timer_);
	timer_ = 0;
	drop_ = 0;
	stall_ = false;
	inject_.clear();
	event_len_ = -1;
	send_fault_ = recv_fault_ = HeadFault{};
	storm_ = 0;
	chaos_ = false;
	for (auto &p : pending_)
		p.dropped = false;
	publish_ready();
}

unsigned CmdQueue::commands() const
{
	guard g(regs_.lock());
	return commands_;
}

unsigned CmdQueue::count(uint16_t opcode) const
{
	guard g(regs_.lock());
	auto it = counts_.find(opcode);
	return it == counts_.end() ? 0 : it->second;
}

std::vector<uint16_t> CmdQueue::opcodes() const
{
	guard g(regs_.lock());
	std::vector<uint16_t> v;
	for (auto &[op, n] : counts_)
		v.push_back(op);
	return v;
}

Cmd CmdQueue::last(uint16_t opcode) const
{
	guard g(regs_.lock());
	auto it = log_.find(opcode);
	return it == log_.end() || it->second.empty() ? Cmd{} : it->second.back();
}

std::vector<Cmd> CmdQueue::log(uint16_t opcode) const
{
	guard g(regs_.lock());
	auto it = log_.find(opcode);
	return it == log_.end() ? std::vector<Cmd>{} : it->second;
}

unsigned CmdQueue::held() const
{
	guard g(regs_.lock());
	return unsigned(pending_.size());
}

} // namespace ovx::model
