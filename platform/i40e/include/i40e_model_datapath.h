/*
 * The 40 GbE model's queues and switch: the function's receive and
 * transmit queues on the packet engine of the model library, enabled
 * through their QRX_ENA / QTX_ENA handshakes from the queue contexts the
 * host memory cache holds, and the embedded switch that picks a frame's
 * VSI and queue.
 *
 *   I40eDataPath &dp = card.function(0).data();
 *   dp.capture().inject(frame);     // a frame arrives on the wire
 *   dp.pump();                      // the switch and the rings take it
 *   dp.capture().captured           // what the function sent
 *   dp.set_backend(&tap);           // or another back end; start() pumps it
 *   dp.never_enable(true, 3);       // receive queue 3's status never comes
 *   dp.rx_ring(3)                   // the ring the enable took from the context
 *
 * Queue enable: a request bit written to QRX_ENA / QTX_ENA makes the model
 * read the queue's context through the cache walker and set its engine's
 * ring from it (base, length, buffer size, CRC strip, maximum frame, head
 * write-back); then the status bit follows. A queue without a valid
 * context stays off. Clearing the request stops the queue and clears the
 * status.
 *
 * Receive: destination MAC (and VLAN) -> every VSI whose MAC-VLAN filters
 * (as the firmware holds them) match, broadcast to the VSIs that take
 * broadcast, multicast and unicast to the VSIs promiscuous for them; the
 * first such VSI takes the frame. Its queue: with the frame's classifier
 * type enabled in PFQF_HENA, the Toeplitz hash under PFQF_HKEY picks a
 * PFQF_HLUT entry, the VSI's queue map turns it into a function queue.
 * The write-back gives the hardware packet type, checksum errors and the
 * hash. Transmit: a tail write sends [head, tail) at once. Every frame
 * moves the port's counters and those of the VSI that took or sent it
 * (I40eFunction::count_rx / count_tx).
 */
#ifndef I40E_MODEL_DATAPATH_H
#define I40E_MODEL_DATAPATH_H

#include <stdint.h>

#include <array>
#include <memory>
#include <vector>

#include "i40e_model_desc.h"
#include "i40e_model_fdir.h"
#include "model_datapath.h"
#include "model_function.h"

namespace ovx::model {

class I40eFunction;

class I40eDataPath : public DataPathBase {
public:
	I40eDataPath(I40eFunction &fn, unsigned queues);
	~I40eDataPath() override;
	I40eDataPath(const I40eDataPath &) = delete;
	I40eDataPath &operator=(const I40eDataPath &) = delete;
	void declare();

	/* The status bit of queue q (receive or transmit) never comes. */
	void never_enable(bool rx, unsigned q);

	/* What an enable took from a queue's context. */
	struct RxRing {
		bool on = false;
		uint64_t iova = 0;
		unsigned count = 0, head = 0;
		size_t buf = 0;
		bool crc_strip = true;
		uint32_t max_frame = 0;
	};
	struct TxRing {
		bool on = false;
		uint64_t iova = 0;
		unsigned count = 0, head = 0;
		uint32_t queue_set = 0;
		bool head_wb = false;
		uint64_t head_wb_addr = 0;
		bool fdir = false; /* a programming queue of the flow director */
	};
	RxRing rx_ring(unsigned q) const;
	TxRing tx_ring(unsigned q) const;
	/* Frames dropped by the switch or for a queue that is off: dropped(). */
	const char *last_drop() const { return pipe_.last_drop(); }
	/* The queue the last received frame went to. */
	unsigned last_queue() const { return last_queue_; }
	/* Frames and bytes (with frame check sequence) the function sent and received. */
	uint64_t tx_frames() const { return tx_frames_; }
	uint64_t rx_frames() const { return rx_frames_; }
	/* The flow director's table and knobs. */
	I40eFlowDirector &fdir() { return *fd_; }

protected:
	void transmitted(const Frame &f) override;

private:
	struct Queue;
	void enable(bool rx, unsigned q, uint32_t value);
	void transmit(unsigned q);
	/* The flow director's programming queue q, up to its tail. */
	void program_fdir(unsigned q, unsigned tail);
	void post_fdir_status(unsigned q, const i40e_desc::I40eFdProgram &p, unsigned err);
	/* The first queue of a VSI's traffic class 0. */
	static unsigned vsi_first_queue(const std::array<uint8_t, 128> &info);
	void pipeline();
	int pick_queue(RxJob &j);
	/* The statistics index of the VSI that owns transmit queue q (-1: none). */
	int tx_stat(unsigned q) const;
	/* A frame from the wire that nothing took, counted as received and discarded. */
	void count_dropped(const RxJob &j, int stat);

	I40eFunction &fn_;
	std::vector<std::unique_ptr<Queue>> rxq_, txq_;
	i40e_desc::I40eRxCodec rx_codec_;
	std::unique_ptr<I40eFlowDirector> fd_;
	unsigned last_queue_ = 0;
	int rx_stat_ = -1, tx_stat_ = -1; /* of the frame in progress */
	uint64_t tx_frames_ = 0, rx_frames_ = 0;
};

} // namespace ovx::model

#endif /* I40E_MODEL_DATAPATH_H */
