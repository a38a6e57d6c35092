/*
 * The data path of the 1 GbE models: receive and transmit queues on the
 * packet engine of the model library, in the legacy descriptor format
 * (82540EM, 82574L: one queue each way) or the advanced one (i350: eight,
 * i210: four, 82576: sixteen),
 * with the registers a driver programs them through.
 *
 *   E1000DataPath &dp = card.port(0).data();
 *   dp.capture().inject(frame);     // a frame arrives on the wire
 *   dp.pump();                      // the device moves it into the ring
 *   dp.capture().captured           // what the device sent
 *   dp.set_backend(&wire.end(0));   // or another back end
 *
 * Doorbells drive it: a transmit tail write sends [head, tail) at once; a
 * receive tail write (and pump(), or the engine thread of start()) stores
 * waiting frames in the descriptors handed over. A frame that finds too
 * few descriptors waits at the head of the line (counted once in the
 * receive-no-buffers counter) until the driver hands more over, so nothing
 * the wire delivers is lost while the ring is merely full.
 *
 * Per frame: unicast/multicast/broadcast filter (receive addresses,
 * multicast table, promiscuous bits), VLAN filter table, long-packet
 * check, VLAN strip (CTRL.VME, tag type VET), IPv4 and TCP/UDP checksum
 * checks (RXCSUM), RSS with the key and redirection table (advanced),
 * frame check sequence kept unless RCTL strips it, and the statistics
 * counters at 0x4000. Transmit: contexts, checksum insertion, TSO, VLAN
 * insertion, short-frame padding, descriptor done on report-status, head
 * write-back to memory (advanced). Interrupt causes: transmit descriptor
 * written back (bit 0), queue empty (1), receive minimum threshold (4),
 * overrun (6), receive timer (7).
 *
 * A controller with pools (SR-IOV) hooks in two places: a pool select
 * that picks the receive queue of a frame in place of RSS, and a local
 * switch that takes a transmitted frame off the wire and receives it
 * again (a destination in another local pool).
 */
#ifndef E1000_DATAPATH_H
#define E1000_DATAPATH_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <vector>

#include "model_datapath.h"
#include "model_engine.h"
#include "model_function.h"
#include "model_queues.h"
#include "model_ring.h"
#include "model_rxpipe.h"

namespace ovx::model {

class E1000DataPath : public DataPathBase {
public:
	/* `raise` sets interrupt causes on the function. */
	E1000DataPath(Function &fn, bool advanced, unsigned queues, std::function<void(uint32_t)> raise);
	/* The same on a register file and DMA translation of the caller's own. */
	E1000DataPath(RegFile &regs, Dma &dma, bool advanced, unsigned queues, std::function<void(uint32_t)> raise);
	~E1000DataPath() override;
	E1000DataPath(const E1000DataPath &) = delete;
	E1000DataPath &operator=(const E1000DataPath &) = delete;

	/* The registers of the data path, declared on the function's file. */
	void declare();
	/* A device reset: queues idle, rings forgotten, pending frame kept on the wire. */
	void reset();


	/* Whether the transmitted-octet counters include each frame's check
	 * sequence (they do but on the 82574L, whose counter QEMU's model of it
	 * keeps without). */
	void set_tx_octets_with_fcs(bool on) { tx_fcs_ = on; }

	/* The pool select (replaces RSS, advanced format) and the local
	 * switch: set_pool_select(), set_local_switch() of DataPathBase. */
	bool advanced() const { return advanced_; }
	unsigned queues() const { return rxq_.count(); }
	/* The queue the last received frame went to. */
	unsigned last_queue() const { return last_queue_; }

	/* Register offsets of queue n. */
	uint32_t rx_reg(unsigned n, uint32_t base) const { return rxq_.reg(n, base); }
	uint32_t tx_reg(unsigned n, uint32_t base) const { return txq_.reg(n, base); }

protected:
	void transmitted(const Frame &f) override;

private:
	class LegacyCodec;
	class AdvancedCodec;
	void transmit(unsigned q);
	/* The receive stages: address, size, VLAN, strip, checksum, queue, FCS. */
	void pipeline();
	RxStore store(RxJob &j);
	bool accept(const Frame &f);
	unsigned rss_queue(const Frame &f, const FrameInfo &fi, RxWriteback *wb);
	size_t buffer_size(unsigned q);

	Dma &dma_;
	bool advanced_;
	std::function<void(uint32_t)> raise_;
	QueueBlock rxq_, txq_;
	std::unique_ptr<PacketCodec> codec_;
	QueueRings rings_;
	unsigned tx_queue_ = 0; /* the queue being sent from */
	bool tx_fcs_ = true;
	unsigned last_queue_ = 0;
};

} // namespace ovx::model

#endif /* E1000_DATAPATH_H */
