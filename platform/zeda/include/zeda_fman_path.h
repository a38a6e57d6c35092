/*
 * The frame manager's data path on the zeda board, MAC by MAC: a frame
 * that arrives at a MAC goes, when the MAC receives and its filter takes
 * it, into a buffer of the receive port's BMI pool (data at the port's
 * frame offset, the 32-byte parse result at +16, a hash at +56) and onto
 * the MAC's default frame queue; a frame the queue manager schedules to a
 * MAC's transmit channel is read from memory (contiguous or a
 * scatter-gather table), gets the checksums its prepended request asks
 * for, goes to the MAC's back end, and every buffer not marked 0xFF goes
 * back to its pool.
 *
 *   ovx::zeda_model::FmanPath path(board);       // after start-up
 *   ovx::model::Wire w;
 *   path.attach(0, 0, &w.end(0));                // fm1-mac1
 *   path.attach(0, 1, &w.end(1));                // fm1-mac3 (topology order)
 *   ... tx burst on one port; path.pump(); rx burst on the other ...
 *
 * Only what attach() named is served; nothing runs by itself (pump()).
 * attach() on the control thread; then receive() may run on one thread
 * while the queue manager transmits on another.
 * What the path cannot do is counted, never a crash. The model reads its
 * own register table (zeda_model_regs.h), no driver header.
 */
#ifndef ZEDA_FMAN_PATH_H
#define ZEDA_FMAN_PATH_H

#include <stdint.h>

#include <map>
#include <memory>
#include <utility>

#include "model_dma.h"
#include "model_ring.h"
#include "zeda_model.h"

namespace ovx::zeda_model {

struct MacCounters {
	uint64_t rx = 0, rx_disabled = 0, rx_filtered = 0, rx_too_long = 0, rx_no_buffer = 0, rx_rejected = 0;
	uint64_t tx = 0, tx_bad = 0;
};

class FmanPath {
public:
	explicit FmanPath(Board &board);
	~FmanPath();
	FmanPath(const FmanPath &) = delete;
	FmanPath &operator=(const FmanPath &) = delete;

	/* MAC m of FMan f sends to and receives from b; null detaches it. */
	void attach(unsigned f, unsigned m, model::Backend *b);
	/* A frame arriving at the MAC: true when it was queued. */
	bool receive(unsigned f, unsigned m, const model::Frame &frame);
	/* Takes every frame the attached back ends have for their MACs. */
	void pump();
	MacCounters counters(unsigned f, unsigned m) const;
	/* The outside tool's scheme: n (1 to 4) queues per MAC at 0x400 +
	 * MAC index x 0x100 + the frame's hash mod n; 0 (the default): the
	 * MAC's default queue from the tree. */
	void set_fmc_queues(unsigned n) { fmc_queues_ = n; }
	model::Dma &dma() { return dma_; }

private:
	bool transmit(unsigned f, unsigned m, const uint8_t fd[16]);
	Board &board_;
	model::Dma dma_;
	unsigned fmc_queues_ = 0;
	std::map<std::pair<unsigned, unsigned>, model::Backend *> ends_;
	std::map<std::pair<unsigned, unsigned>, MacCounters> counters_;
};

} // namespace ovx::zeda_model

#endif /* ZEDA_FMAN_PATH_H */
