/*
 * The security engine behind the zeda queue manager: frames scheduled to
 * the engine's direct-connect channel (0x80, 0x840 from QMan 3.0) run on
 * the engine model (sec_model::Engine::run_shared) and go back, with the
 * outcome in their status word, to the queue the input queue names.
 *
 *   input FQ's descriptor  context A ─► CDB: word 0 bits 24-30 the length
 *                                            word 1, then the shared
 *                                            descriptor (big-endian words)
 *                          context B ─► the output FQID
 *   frame descriptor       format 1 (compound), length 32, address of
 *                          entry 0; cmd 0x80000000 | L: the override word
 *   entry 0 (16 bytes)     the output   (the engine's output length is
 *                                        written back into it when the
 *                                        descriptor runs a protocol)
 *   entry 1 (16 bytes)     the input
 *
 *   SG entry, big-endian   bytes 0-7   address, low 40 bits
 *                          bytes 8-11  0x80000000 extension (the address
 *                                      is a table of further entries),
 *                                      0x40000000 final, 30-bit length
 *                          byte 13     pool id; bytes 14-15 13-bit offset
 *
 *   ovx::zeda_model::SecEngine sec(board);     // after start-up
 *   ... the driver enqueues to its session's input queue ...
 *   sec.frames(); sec.bad_frames(); sec.last_failure();
 *
 * Tables are resolved through the runtime's memory segments (DMA
 * translation). A frame the engine cannot read still goes back, with
 * status::BAD_FRAME; one whose output queue refuses it (or a queue with
 * no output queue) is rejected to the enqueuing portal's message ring.
 * This is the model's own reading; it includes no driver header.
 */
#ifndef ZEDA_SEC_ENGINE_H
#define ZEDA_SEC_ENGINE_H

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model_dma.h"
#include "sec_model.h"
#include "zeda_model.h"

namespace ovx::zeda_model {

namespace secfe {
constexpr unsigned SG_BYTES = 16, SG_ADDR = 0, SG_VAL = 8, SG_BPID = 13, SG_OFFSET = 14;
constexpr uint64_t SG_ADDR_MASK = 0xFFFFFFFFFFull;
constexpr uint32_t SG_EXT = 0x80000000u, SG_FINAL = 0x40000000u, SG_LEN_MASK = 0x3FFFFFFFu;
constexpr uint16_t SG_OFFSET_MASK = 0x1FFF;
/* A table longer than this is taken as one without its final entry. */
constexpr unsigned SG_MAX_TABLE = 64;
constexpr unsigned FD_ADDR = 0, FD_FORMAT = 8, FD_STATUS = 12;
constexpr unsigned FD_FORMAT_SHIFT = 29;
constexpr uint32_t FD_FORMAT_COMPOUND = 1, FD_LEN20_MASK = 0xFFFFF, COMPOUND_LEN = 32;
constexpr unsigned CDB_HEADER_BYTES = 8, CDB_LEN_SHIFT = 24;
constexpr uint32_t CDB_LEN_MASK = 0x7F, CDB_MAX_WORDS = 64;
constexpr uint64_t CONTEXT_A_MASK = 0xFFFFFFFFFFull;
constexpr uint32_t CONTEXT_B_MASK = 0xFFFFFF;
constexpr uint16_t CHANNEL_REV2 = 0x80, CHANNEL_REV3 = 0x840;
} // namespace secfe

/* The status word a returned frame carries (0: success). */
namespace secst = sec_model::status;

class SecEngine {
public:
	explicit SecEngine(Board &board);
	~SecEngine();
	SecEngine(const SecEngine &) = delete;
	SecEngine &operator=(const SecEngine &) = delete;

	uint16_t channel() const { return channel_; }
	uint64_t frames() const { return frames_.load(); }
	/* Frames the engine could not read (format, tables, CDB). */
	uint64_t bad_frames() const { return bad_frames_.load(); }
	/* Frames whose output queue refused them (rejected to the portal). */
	uint64_t refused() const { return refused_.load(); }
	sec_model::Engine &engine() { return *engine_; }
	std::string last_failure() const;
	/* Stops taking frames (false) and takes them again: the frames wait
	 * on their input queues meanwhile. */
	void serve(bool on);

private:
	bool consume(uint32_t fqid, const uint8_t fd[16]);
	uint32_t run(uint64_t ctx_a, uint8_t fd[16]);
	bool entry_segments(uint64_t entry, std::vector<sec_model::segment> *out);
	bool table_segments(uint64_t table, std::vector<sec_model::segment> *out);
	void fail(const std::string &why);

	Board &board_;
	uint16_t channel_;
	model::Dma dma_;
	std::unique_ptr<sec_model::Engine> engine_;
	mutable std::mutex lock_;
	std::string last_failure_;
	std::atomic<uint64_t> frames_{0}, bad_frames_{0}, refused_{0};
};

} // namespace ovx::zeda_model

#endif /* ZEDA_SEC_ENGINE_H */
