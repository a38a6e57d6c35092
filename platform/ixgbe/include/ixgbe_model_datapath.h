/*
 * The data path of the 82599 model: receive queues 0-63 (first bank) and
 * transmit queues 0-127 on the packet engines of the model library, in the
 * controller's advanced descriptor format, with the registers a driver
 * programs them through.
 *
 *   Ixgbe82599DataPath &dp = card.function(0).data();
 *   dp.capture().inject(frame);     // a frame arrives on the wire
 *   dp.pump();                      // the controller moves it into a ring
 *   dp.capture().captured           // what the controller sent
 *   dp.send_pause(true, 3);         // three XOFF frames, as flow control sends them
 *
 * Receive, per frame: RXCTRL enable; FCTRL unicast/multicast promiscuous
 * and broadcast accept, receive addresses with their valid bit, the
 * multicast table (and the unicast hash table) under MCSTCTRL's type and
 * enable; the VLAN filter table when VLNCTRL enables it (tag type in
 * VLNCTRL bits 0-15); the frame-size limit (1518 bytes, or MHADD's when
 * HLREG0 enables jumbo frames; a tag adds 4), oversize frames counted;
 * the queue from RSS (MRQC hash types, RSSRK, RETA) or the pool select;
 * per-queue tag stripping (RXDCTL bit 30); IPv4 and TCP/UDP checksum
 * checks; the frame check sequence kept unless HLREG0 strips it; SRRCTL's
 * buffer size (frames longer than a buffer span several descriptors) and
 * drop enable (a frame for a ring without free descriptors is dropped
 * and counted, else it waits at the head of the line). Receive
 * coalescing (RSC_CTL bit 0): back-to-back TCP/IPv4 segments of one flow
 * at consecutive sequence numbers become one packet over linked
 * descriptors (coalescing count and next index in each), closed at the
 * end of a burst, by another flow, or at RSC_CTL's descriptor limit.
 * Write-back: RSS type and hash, packet-type bits, done / end of packet /
 * tag present, IP and L4 checksum errors (bits 31, 30), length and tag,
 * the status word stored last with release order.
 *
 * Transmit: data and context descriptors (two context slots per queue),
 * VLAN insertion (tag type DMATXCTL bits 16-31), IPv4 and TCP/UDP checksum
 * insertion, TSO by the context's MSS, short-frame padding (HLREG0 bit
 * 10), done written only on report-status descriptors, head write-back
 * (TDWBAL bit 0); DMATXCTL and TXDCTL enables. With HLREG0's loop-back bit
 * the frames sent are received again instead of leaving.
 *
 * Counters (clear on read; byte counters are 36-bit pairs whose high
 * word read clears both): good, total, broadcast, multicast frames and
 * the size buckets both ways, good and total octets, the 16 per-queue
 * counters by the RQSMR/TQSM mapping, queue drops, oversize frames, link
 * XON/XOFF sent. Received octets count what the buffers hold (with the
 * check sequence when it is kept); total received and sent octets count
 * the wire's frame with its check sequence; per-queue sent octets count
 * without it.
 *
 * A seeded chaos mode spoils a share of the receive write-backs with the
 * faults a driver must survive (lengths not above the check sequence or
 * above the buffer, a next index outside the ring, end of packet never
 * set, packet-type and RSS fields of no meaning) and counts each kind.
 */
#ifndef IXGBE_MODEL_DATAPATH_H
#define IXGBE_MODEL_DATAPATH_H

#include <limits.h>
#include <stdint.h>

#include <array>
#include <functional>
#include <memory>

#include "model_datapath.h"
#include "model_queues.h"
#include "model_ring.h"
#include "model_rxpipe.h"

namespace ovx::model {

class Ixgbe82599DataPath : public DataPathBase {
public:
	static constexpr unsigned rx_queues = 64, tx_queues = 128;

	Ixgbe82599DataPath(RegFile &regs, Dma &dma);
	~Ixgbe82599DataPath() override;
	Ixgbe82599DataPath(const Ixgbe82599DataPath &) = delete;
	Ixgbe82599DataPath &operator=(const Ixgbe82599DataPath &) = delete;

	/* The queue blocks (doorbells hooked) and the data path's own registers. */
	void declare();
	/* A device reset: rings forgotten, looped frames gone, a frame on the wire kept. */
	void reset();

	/* capture(), set_backend(), pump(), start(), stop() and the pool hooks
	 * (the pool select replaces RSS) are DataPathBase's. */

	/* Sends `n` link flow-control frames (XOFF, else XON) from the station
	 * address in RAR 0, counted as the MAC counts the pause frames it sends. */
	void send_pause(bool xoff, unsigned n);

	/* Chaos: every receive write-back is spoiled with probability
	 * `percent` / 100 by one of the kinds in `kinds`, drawn from `seed`. */
	enum ChaosKind : unsigned {
		chaos_short = 1,     /* a length not above the check sequence (0-3, or 0 when stripped) */
		chaos_long = 2,      /* a length above the buffer */
		chaos_next = 4,      /* first descriptor: coalesced, next index outside the ring */
		chaos_no_eop = 8,    /* no descriptor of the frame has end of packet */
		chaos_type = 16,     /* packet type, RSS type and hash of no meaning */
	};
	static constexpr unsigned chaos_kinds = 5;
	void set_chaos(uint64_t seed, unsigned percent, unsigned kinds);
	/* Write-backs spoiled so far, by kind (index: bit number of the kind). */
	std::array<uint64_t, chaos_kinds> chaos_counts() const;

	/* The pool select's answer that leaves a frame to RSS (virtualisation off). */
	static constexpr int no_pool = INT_MIN;
	/* The pools' checks of a frame sent from queue q (insert, anti-spoofing):
	 * false drops it; it may change the frame. Null: none. */
	using TxPool = std::function<bool(Frame &, unsigned q)>;
	void set_tx_pool(TxPool fn);

	const char *last_drop() const { return pipe_.last_drop(); }
	unsigned last_queue() const { return last_queue_; }

	uint32_t rx_reg(unsigned q, uint32_t field) const { return rxq_.reg(q, field); }
	uint32_t tx_reg(unsigned q, uint32_t field) const { return txq_.reg(q, field); }

protected:
	void transmitted(const Frame &f) override;

private:
	class Codec;
	struct Chaos;
	struct Coalescing;
	void transmit(unsigned q);
	void count_and_send(const Frame &f);
	void pipeline();
	RxStore store(RxJob &j);
	void count_received(const RxJob &j);
	bool coalesce(RxJob &j);
	void close_coalesced(unsigned q);
	unsigned free_descriptors(unsigned q) const;
	size_t buffer_size(unsigned q) const;
	unsigned stat_index(bool rx, unsigned q) const;
	uint32_t rxdctl(unsigned q) const;
	uint16_t rx_tpid() const;

	Dma &dma_;
	QueueBlock rxq_, txq_;
	std::unique_ptr<Codec> codec_;
	QueueRings rings_;
	unsigned tx_queue_ = 0;
	std::unique_ptr<Chaos> chaos_;
	std::unique_ptr<Coalescing> rsc_;
	unsigned last_queue_ = 0;
	TxPool tx_pool_;
};

} // namespace ovx::model

#endif /* IXGBE_MODEL_DATAPATH_H */
