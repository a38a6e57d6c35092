/*
 * A security-engine interface of the board (a DPSECI): frames the driver
 * enqueues to its transmit queue i run on the engine model
 * (sec_model::Engine::run_shared) and come back on receive queue i.
 *
 *   transmit FQ  base | 0x40 | i  ──►  flow context ─► shared descriptor
 *                                      frame list  ─► input, output
 *   receive FQ   base | i        ◄──  the same descriptor, its length the
 *                                      output's, frc 0 or the outcome
 *
 *   compound frame (format 1)            flow context (64 bytes, at flc)
 *   addr - 32  entry 0: never read       byte 4     descriptor length (words)
 *   addr       entry 1: the output       bytes 8-15 response flow context
 *   addr + 32  entry 2: the input        bytes 36-37 signed output offset
 *   an entry with the list format bit    +64        the descriptor
 *   points at further entries, the last
 *   with the final bit
 *
 * Format 0 (a single buffer) is the in-place protocol frame: the engine
 * reads the buffer's data and writes the result at the data offset plus
 * the flow context's signed output offset.
 *
 * The tables below are this model's own reading of the frame list and the
 * flow context, never the driver's; a driver test compares the two.
 */
#ifndef ZEDA2_DPSECI_MODEL_H
#define ZEDA2_DPSECI_MODEL_H

#include <stddef.h>
#include <stdint.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model_dma.h"
#include "qm_engine.h"
#include "sec_model.h"

namespace ovx::zeda2_model {

/* A frame-list entry (32 bytes, little-endian words). */
namespace fle {
constexpr unsigned BYTES = 32, ADDR = 0, LEN = 8, FLAGS = 12, FRC = 16;
constexpr uint32_t FINAL = 0x80000000u;
constexpr uint32_t FORMAT_MASK = 0x30000000u, FORMAT_LIST = 0x20000000u;
constexpr unsigned OFFSET_SHIFT = 16;
constexpr uint32_t OFFSET_MASK = 0xFFF;
constexpr uint32_t INVALID_POOL = 0x4000u;
/* A list longer than this is taken as one without its final entry. */
constexpr unsigned MAX_LIST = 128;
} // namespace fle

/* The flow context in front of the shared descriptor. */
namespace flc {
constexpr unsigned BYTES = 64, DESC_LEN = 4, RESPONSE = 8, OUT_OFFSET = 36;
constexpr unsigned DESC = 64; /* the descriptor follows the context */
constexpr unsigned MAX_WORDS = 64;
} // namespace flc

/* Frame descriptor fields the engine reads and writes. */
namespace secfd {
constexpr unsigned ADDR = 0, LEN = 8, FLAGS = 12, FRC = 16, FLC = 24;
constexpr unsigned FORMAT_SHIFT = 28;
constexpr uint32_t FORMAT_MASK = 0x3, FORMAT_SINGLE = 0, FORMAT_LIST = 1;
constexpr unsigned OFFSET_SHIFT = 16;
constexpr uint32_t OFFSET_MASK = 0xFFF;
/* Room the engine may write behind an in-place frame's data (padding,
 * trailer and ICV of a protocol frame). */
constexpr uint32_t TRAILER_ROOM = 64;
} // namespace secfd

/* The outcome words a completed frame carries in frc (0: success). */
namespace secst = sec_model::status;

/* The seven engine counters, in the order the firmware reports them. */
namespace seccnt {
constexpr unsigned DEQUEUED = 0, OB_ENC_REQ = 1, IB_DEC_REQ = 2, OB_ENC_BYTES = 3, OB_PROT_BYTES = 4,
		   IB_DEC_BYTES = 5, IB_VALID_BYTES = 6, COUNT = 7;
}

class DpseciModel {
public:
	using DmaTranslate = std::function<void *(uint64_t iova, size_t len)>;
	static constexpr unsigned MAX_QUEUES = 16;
	DpseciModel(qm::Engine &qm, uint32_t id, DmaTranslate dma);
	~DpseciModel();
	DpseciModel(const DpseciModel &) = delete;
	DpseciModel &operator=(const DpseciModel &) = delete;

	uint32_t id() const { return id_; }
	/* The frame queue ids the firmware's get-queue commands report. */
	static uint32_t fq_base(uint32_t id);
	static uint32_t rx_fqid(uint32_t id, unsigned q) { return fq_base(id) | (q & 0x3F); }
	static uint32_t tx_fqid(uint32_t id, unsigned q) { return fq_base(id) | 0x40 | (q & 0x3F); }

	/* Told by the firmware of an enable, disable or reset. */
	void firmware_state(bool enabled, bool reset);
	/* Runs what the transmit queues hold (only while enabled); frames run. */
	unsigned pump(unsigned budget = 256);
	/* The seven counters (seccnt), as dpseci_get_sec_counters answers. */
	void counters(uint64_t out[seccnt::COUNT]) const;
	/* Frames the engine could not read (bad format, a list without its
	 * final entry, an address outside the container's map). */
	uint64_t bad_frames() const { return bad_frames_.load(); }
	sec_model::Engine &engine() { return *engine_; }
	/* What the engine objected to in the last frame that failed. */
	std::string last_failure() const;

	/* One frame run as the engine does it: the descriptor to send back. */
	std::array<uint8_t, 32> run(const std::array<uint8_t, 32> &fd);

private:
	bool entry_segments(uint64_t entry_iova, std::vector<sec_model::segment> *out, uint32_t *len);
	bool list_segments(uint64_t list_iova, std::vector<sec_model::segment> *out);
	void count(const std::vector<uint32_t> &words, uint32_t in_len, const sec_model::result &r);

	qm::Engine &qm_;
	uint32_t id_;
	model::Dma dma_;
	std::unique_ptr<sec_model::Engine> engine_;
	mutable std::mutex lock_;
	std::atomic<bool> enabled_{false};
	std::array<std::atomic<uint64_t>, seccnt::COUNT> cnt_{};
	std::atomic<uint64_t> bad_frames_{0};
	std::string last_failure_;
};

} // namespace ovx::zeda2_model

#endif /* ZEDA2_DPSECI_MODEL_H */
