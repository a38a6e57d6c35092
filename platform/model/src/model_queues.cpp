/* Queue register blocks (model_queues.h). */
#include "model_queues.h"

#include <string>

namespace ovx::model {

void QueueBlock::declare(std::function<void(unsigned q)> doorbell)
{
	// A copy of the spec, because the doorbell handlers capture it by value and may outlive this
	// call.
	const QueueBlockSpec s = spec_;
	for (const QueueField &f : s.fields) {
		RegSpec r{s.base + f.off, 0, RegKind::rw, s.count, s.stride};
		r.name = f.name;
		if (f.doorbell && doorbell)
			regs_.declare(r, nullptr, [s, doorbell](RegFile &, uint32_t off, uint32_t, uint32_t) {
				// Recovers the queue from the offset; the field's place within the stride vanishes
				// in the division. With base 0x1000 and stride 0x40, offset 0x1098 gives 0x98 /
				// 0x40 = queue 2.
				doorbell((off - s.base) / s.stride);
			});
		else
			regs_.declare(r);
		// Only queues that exist get an alias. A write to an alias is carried out on the real
		// register, so it rings the doorbell too.
		for (unsigned q = 0; q < s.alias_count && q < s.count; q++)
			regs_.declare({s.alias_base + s.alias_stride * q + f.off, 0, RegKind::alias, 1, 4, ~0u,
				       reg(q, f.off)});
	}
}

void QueueBlock::clear()
{
	// Held across the whole loop so the block is cleared in one step; set() takes the same
	// recursive lock again. Since set() runs no write handler, no doorbell rings.
	std::lock_guard<std::recursive_mutex> g(regs_.lock());
	for (unsigned q = 0; q < spec_.count; q++)
		for (uint32_t f = 0; f < spec_.stride; f += 4)
			regs_.set(reg(q, f), 0);
}

QueueRings::QueueRings(QueueBlock &rx, QueueBlock &tx, RingFields rxf, RingFields txf, Dma &dma,
		       const PacketCodec &codec)
	: rxq_(rx), txq_(tx), rxf_(rxf), txf_(txf)
{
	auto field_name = [](const QueueBlock &b, uint32_t off) {
		for (const QueueField &f : b.spec().fields)
			if (f.off == off)
				return std::string(f.name);
		return std::string(b.spec().name);
	};
	for (unsigned q = 0; q < rx.count(); q++) {
		rx_.push_back(std::make_unique<RxPacketEngine>(dma, codec));
		rx_.back()->set_name(field_name(rx, rxf.base_lo) + "[" + std::to_string(q) + "]");
	}
	for (unsigned q = 0; q < tx.count(); q++) {
		tx_.push_back(std::make_unique<TxPacketEngine>(dma, codec));
		tx_.back()->set_name(field_name(tx, txf.base_lo) + "[" + std::to_string(q) + "]");
	}
	forget();
}

// The engines and the remembered pairs are zeroed together; bind() relies on the two agreeing.
void QueueRings::forget()
{
	for (auto &e : rx_)
		e->set_ring(0, 0);
	for (auto &e : tx_)
		e->set_ring(0, 0);
	rx_ring_.assign(rx_.size(), {0, 0});
	tx_ring_.assign(tx_.size(), {0, 0});
}

// Reads base and length from the registers at each use and calls set_ring() only if they differ
// from what the engine holds. The length is converted to descriptors: 4096 with a len_unit of 16
// makes 256.
unsigned QueueRings::bind(bool rx, unsigned q)
{
	const QueueBlock &b = rx ? rxq_ : txq_;
	const RingFields &f = rx ? rxf_ : txf_;
	const uint64_t iova = b.addr(q, f.base_lo, f.base_hi, f.align);
	const unsigned count = b.get(q, f.len) / f.len_unit;
	std::pair<uint64_t, unsigned> &held = rx ? rx_ring_[q] : tx_ring_[q];
	if (held != std::make_pair(iova, count)) {
		if (rx)
			rx_[q]->set_ring(iova, count);
		else
			tx_[q]->set_ring(iova, count);
		held = {iova, count};
	}
	return count;
}

QueueRings::Sent QueueRings::transmit(unsigned q, Backend &out)
{
	Sent s;
	if (q >= tx_.size())
		return s;
	const unsigned count = bind(false, q);
	s.head = txq_.get(q, txf_.head);
	s.tail = txq_.get(q, txf_.tail);
	// An unset ring or an index outside it runs nothing: ran stays unset and the head register is
	// untouched.
	if (count == 0 || s.head >= count || s.tail >= count)
		return s;
	s.ran = true;
	s.next = tx_[q]->transmit(s.head, s.tail, out, &s.traffic);
	txq_.set(q, txf_.head, s.next);
	return s;
}

RxStore QueueRings::receive(unsigned q, const Frame &f, const RxWriteback &wb, size_t buf_size)
{
	if (q >= rx_.size())
		return RxStore::drop;
	const unsigned count = bind(true, q);
	unsigned head = rxq_.get(q, rxf_.head);
	// The head register moves only when the frame was stored. On failure, full is reported if the
	// engine is not stopped and the frame needs fewer descriptors than the ring has; a frame too
	// large for the ring is a drop, since waiting for free descriptors would not help.
	if (!rx_[q]->receive(f, wb, &head, rxq_.get(q, rxf_.tail), buf_size))
		return !rx_[q]->stopped() && RxPacketEngine::needed(f.size(), buf_size) < count ? RxStore::full
												 : RxStore::drop;
	rxq_.set(q, rxf_.head, head);
	return RxStore::stored;
}

} // namespace ovx::model
