/*
 * A multiplexer of the board (a DPDMUX): one uplink and its downstream
 * interfaces 1 to n, each a network interface of the board (the mux is
 * then its back end) or a back end of the model library.
 *
 *   model::CaptureBackend wire;
 *   DpdmuxModel mux(fw, 0);
 *   mux.set_uplink(&wire);
 *   mux.connect(1, board.dpni("dpni.1"));
 *   mux.connect(2, board.dpni("dpni.2"));
 *   ... board.engine().pump() ...
 *
 * A frame from the uplink is steered by the firmware's custom key (the
 * fields it extracts, in extract order) and entries (key, mask over the
 * entry's size) in the order they were added; no entry matches: the
 * default interface (none set: dropped). Whatever an interface sends goes
 * out of the uplink. Per interface (0 the uplink) the mux counts frames
 * and bytes in and out (mux_counter::*), which the firmware's counter
 * command reads.
 */
#ifndef ZEDA2_DPDMUX_MODEL_H
#define ZEDA2_DPDMUX_MODEL_H

#include <stdint.h>

#include <array>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "model_ring.h"
#include "zeda2_model.h"

namespace ovx::zeda2_model {

class DpniModel;

class DpdmuxModel {
public:
	static constexpr unsigned MAX_IFS = 16;

	DpdmuxModel(Firmware &fw, uint32_t id);
	DpdmuxModel(const DpdmuxModel &) = delete;
	DpdmuxModel &operator=(const DpdmuxModel &) = delete;

	uint32_t id() const { return id_; }
	void set_uplink(model::Backend *b);
	/* Interface `ifc` (1 to MAX_IFS - 1); false for another number. */
	bool connect(unsigned ifc, DpniModel *n);
	bool connect(unsigned ifc, model::Backend *b);

	/* One engine pass: up to `budget` frames from the uplink, then what the
	 * back-end interfaces hold. */
	void pump(unsigned budget = 256);
	/* Steers one frame from the uplink: the interface it left through (0: dropped). */
	unsigned from_uplink(const model::Frame &f);
	/* The interface a frame goes to under a multiplexer's state (0: none). */
	static unsigned classify(const DpdmuxState &st, const model::Frame &f);
	uint64_t counter(unsigned ifc, uint8_t type) const;

private:
	/* What a network interface behind the mux sees as its back end. */
	struct Port : model::Backend {
		DpdmuxModel *mux = nullptr;
		unsigned ifc = 0;
		std::mutex lock;
		std::deque<model::Frame> waiting; /* steered to the interface */
		void transmit(const model::Frame &f) override;
		bool receive(model::Frame *f) override;
	};
	void up(unsigned ifc, const model::Frame &f);
	void count(unsigned ifc, bool in, size_t bytes);

	Firmware &fw_;
	uint32_t id_;
	std::mutex lock_;
	DpdmuxState st_;
	uint64_t gen_ = ~0ull;
	model::Backend *uplink_ = nullptr;
	std::array<model::Backend *, MAX_IFS> ends_{};        /* back-end interfaces */
	std::array<std::unique_ptr<Port>, MAX_IFS> ports_{};  /* network-interface ones */
	std::array<std::array<std::atomic<uint64_t>, mux_counter::COUNT>, MAX_IFS> counters_{};
};

} // namespace ovx::zeda2_model

#endif /* ZEDA2_DPDMUX_MODEL_H */
