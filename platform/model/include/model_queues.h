/*
 * A queue register block: `count` queues of the same fields at base +
 * stride * q, with the doorbell fields hooked, and optionally the low
 * queues answering at a second (older) place as aliases.
 *
 *   static constexpr QueueField rx_fields[] = {
 *       {0x00, "RDBAL"}, {0x04, "RDBAH"}, {0x08, "RDLEN"}, {0x10, "RDH"},
 *       {0x18, "RDT", true},                         // the doorbell
 *   };
 *   QueueBlock rx(regs, {"rx", 0xc000, 0x40, 8, rx_fields, 0x2800, 0x100, 4});
 *   rx.declare([&](unsigned q) { receive(q); }); // a tail write of queue q
 *   uint64_t ring = rx.addr(q, 0x00, 0x04, ~0xfull);
 *
 * Each field is declared as one strided range named by the field, so a
 * report names "RDT[3]".
 */
#ifndef MODEL_QUEUES_H
#define MODEL_QUEUES_H

#include <stdint.h>

#include <functional>
#include <span>

#include <memory>
#include <vector>

#include "model_regs.h"
#include "model_ring.h"
#include "model_rxpipe.h"

namespace ovx::model {

struct QueueField {
	uint32_t off;
	const char *name;
	bool doorbell = false;
};

struct QueueBlockSpec {
	const char *name;
	uint32_t base, stride;
	unsigned count;
	std::span<const QueueField> fields;
	uint32_t alias_base = 0, alias_stride = 0; /* where the low queues also answer */
	unsigned alias_count = 0;
};

class QueueBlock {
public:
	QueueBlock(RegFile &regs, QueueBlockSpec spec) : regs_(regs), spec_(spec) {}
	const QueueBlockSpec &spec() const { return spec_; }
	/* Declares every field of every queue (and the aliases); `doorbell`
	 * runs after a driver write of a doorbell field, with the queue. */
	void declare(std::function<void(unsigned q)> doorbell);
	unsigned count() const { return spec_.count; }
	uint32_t reg(unsigned q, uint32_t field) const { return spec_.base + spec_.stride * q + field; }
	uint32_t get(unsigned q, uint32_t field) const { return regs_.get(reg(q, field)); }
	void set(unsigned q, uint32_t field, uint32_t v) { regs_.set(reg(q, field), v); }
	/* A 64-bit address from a low and a high field, low bits masked by `mask`. */
	uint64_t addr(unsigned q, uint32_t lo, uint32_t hi, uint64_t mask) const
	{
		return (uint64_t(get(q, hi)) << 32 | get(q, lo)) & mask;
	}
	/* Every word of every queue's block to 0 (a reset that reaches them). */
	void clear();

private:
	RegFile &regs_;
	QueueBlockSpec spec_;
};

/* Where a queue's ring lives: base address (low, high), length, head, tail. */
struct RingFields {
	uint32_t base_lo, base_hi, len, head, tail;
	uint64_t align = ~uint64_t(0xf); /* the bits of the base address that count */
	unsigned len_unit = 16;          /* LEN counts bytes of 16-byte descriptors; 1: descriptors */
};

/*
 * The rings of a receive and a transmit queue block on the packet engines.
 * A queue's ring is read from its registers when it is used and bound
 * afresh when they changed (a driver may set a queue up again between
 * two uses; nothing is cached across that).
 *
 *   QueueRings rings(rxq, txq, {0x00, 0x04, 0x08, 0x10, 0x18}, {...}, dma, codec);
 *   auto t = rings.transmit(q, wire);        // on the tail doorbell
 *   RxStore st = rings.receive(q, job, 2048); // the pipeline's store
 */
class QueueRings {
public:
	QueueRings(QueueBlock &rx, QueueBlock &tx, RingFields rxf, RingFields txf, Dma &dma, const PacketCodec &codec);
	RxPacketEngine &rx(unsigned q) { return *rx_[q]; }
	TxPacketEngine &tx(unsigned q) { return *tx_[q]; }
	struct Sent {
		bool ran = false; /* false: no ring, or head or tail outside it */
		unsigned head = 0, tail = 0, next = 0;
		QueueTraffic traffic;
	};
	/* Sends [head, tail) of transmit queue q to `out` and writes the new head back. */
	Sent transmit(unsigned q, Backend &out);
	/* Stores a frame in receive queue q and moves its head: stored; full when
	 * the driver has not handed enough descriptors over; drop when the ring
	 * faulted or could never hold the frame. */
	RxStore receive(unsigned q, const Frame &f, const RxWriteback &wb, size_t buf_size);
	/* Every ring unbound (a reset). */
	void forget();

private:
	unsigned bind(bool rx, unsigned q);
	QueueBlock &rxq_, &txq_;
	RingFields rxf_, txf_;
	std::vector<std::unique_ptr<RxPacketEngine>> rx_;
	std::vector<std::unique_ptr<TxPacketEngine>> tx_;
	std::vector<std::pair<uint64_t, unsigned>> rx_ring_, tx_ring_;
};

} // namespace ovx::model

#endif /* MODEL_QUEUES_H */
