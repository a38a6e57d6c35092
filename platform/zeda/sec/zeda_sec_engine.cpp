/* The security engine behind the zeda queue manager (zeda_sec_engine.h). */
#include "zeda_sec_engine.h"

#include <stdio.h>
#include <string.h>

#include "qm_engine.h"
#include "qm_gen1.h"

namespace ovx::zeda_model {

namespace {

// Assembles the word a byte at a time, so p needs no alignment and the host's byte order plays no
// part.
uint32_t be32(const uint8_t *p)
{
	return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint64_t be64(const uint8_t *p)
{
	return uint64_t(be32(p)) << 32 | be32(p + 4);
}

uint16_t be16(const uint8_t *p)
{
	return uint16_t(p[0] << 8 | p[1]);
}

void put_be32(uint8_t *p, uint32_t v)
{
	for (unsigned i = 0; i < 4; i++)
		p[i] = uint8_t(v >> (24 - 8 * i));
}

/* The OPERATION command as this model reads it: a protocol's type. */
constexpr uint32_t OP_CMD_MASK = 0xF8000000u, OP_CMD = 0x80000000u;
// The type is the low three bits of the command's first byte: a word 0x87000000 passes the command
// mask and gives type 7, encapsulation, and 0x86000000 gives type 6.
constexpr unsigned OP_TYPE_SHIFT = 24;
constexpr uint32_t OP_TYPE_MASK = 0x7, OP_DECAP = 6, OP_ENCAP = 7;

// Tells run() whether the produced length must go back into the output entry; it has no influence
// on how the engine executes the descriptor.
bool runs_protocol(const uint8_t *desc, uint32_t words)
{
	for (uint32_t i = 0; i < words; i++) {
		const uint32_t w = be32(desc + 4 * i);
		const uint32_t t = (w >> OP_TYPE_SHIFT) & OP_TYPE_MASK;
		if ((w & OP_CMD_MASK) == OP_CMD && (t == OP_DECAP || t == OP_ENCAP))
			return true;
	}
	return false;
}

} // namespace

// Revision 0x0301 picks channel 0x840 and 0x0101 picks 0x80.
SecEngine::SecEngine(Board &board)
	: board_(board),
	  channel_(board.qbman().config().qman_rev >= 0x0300 ? secfe::CHANNEL_REV3 : secfe::CHANNEL_REV2)
{
	engine_ = std::make_unique<sec_model::Engine>(dma_);
	// Comes last, because consume() may be called once the consumer is set and it needs engine_.
	serve(true);
}

SecEngine::~SecEngine()
{
	// The registered lambda holds this, so it is withdrawn before any member is destroyed.
	board_.qbman().set_dc_consumer(channel_, nullptr);
}

void SecEngine::serve(bool on)
{
	if (!on) {
		board_.qbman().set_dc_consumer(channel_, nullptr);
		return;
	}
	board_.qbman().set_dc_consumer(channel_,
				       [this](uint32_t fqid, const uint8_t fd[16]) { return consume(fqid, fd); });
}

std::string SecEngine::last_failure() const
{
	std::lock_guard<std::mutex> g(lock_);
	return last_failure_;
}

void SecEngine::fail(const std::string &why)
{
	std::lock_guard<std::mutex> g(lock_);
	last_failure_ = why;
}

/* The segments of a table of entries; false without a final entry, with
 * a table inside the table or outside memory. */
bool SecEngine::table_segments(uint64_t table, std::vector<sec_model::segment> *out)
{
	for (unsigned i = 0; i < secfe::SG_MAX_TABLE; i++) {
		// Each entry is mapped by itself, so a short table near the end of a memory segment is not
		// refused for the entries it doesn't have.
		auto *e = static_cast<const uint8_t *>(dma_.map(table + i * secfe::SG_BYTES, secfe::SG_BYTES, "sg table"));
		if (e == nullptr)
			return false;
		const uint32_t val = be32(e + secfe::SG_VAL);
		if (val & secfe::SG_EXT)
			return false;
		// The offset is added after the address is cut to 40 bits: address 0x1000 with offset 0x80
		// gives a segment at 0x1080.
		const uint64_t at = (be64(e + secfe::SG_ADDR) & secfe::SG_ADDR_MASK) +
				    (be16(e + secfe::SG_OFFSET) & secfe::SG_OFFSET_MASK);
		// An entry of length 0 adds no segment, yet its final bit still ends the table.
		if ((val & secfe::SG_LEN_MASK) != 0)
			out->push_back({at, val & secfe::SG_LEN_MASK});
		if (val & secfe::SG_FINAL)
			return true;
	}
	// Entry 64 may still be the final one. Segments already pushed stay in *out, so a caller must
	// discard the vector on false, as run() does.
	return false;
}

/* Entry 0 or 1 of a compound frame: one buffer or a table. */
bool SecEngine::entry_segments(uint64_t entry, std::vector<sec_model::segment> *out)
{
	auto *e = static_cast<const uint8_t *>(dma_.map(entry, secfe::SG_BYTES, "compound frame"));
	if (e == nullptr)
		return false;
	const uint32_t val = be32(e + secfe::SG_VAL);
	const uint64_t addr = be64(e + secfe::SG_ADDR) & secfe::SG_ADDR_MASK;
	// For an extension only the address is used; the lengths come from the table's own entries.
	if (val & secfe::SG_EXT)
		return table_segments(addr, out);
	if ((val & secfe::SG_LEN_MASK) != 0)
		out->push_back({addr + (be16(e + secfe::SG_OFFSET) & secfe::SG_OFFSET_MASK), val & secfe::SG_LEN_MASK});
	// A length of 0 is no error and leaves the list empty.
	return true;
}

/* Runs one frame: the status word to send back. */
uint32_t SecEngine::run(uint64_t ctx_a, uint8_t fd[16])
{
	// Counts the frame, records the reason and yields the status, so each check below is a single
	// return.
	auto bad = [this](const char *why) {
		bad_frames_.fetch_add(1, std::memory_order_relaxed);
		fail(std::string("bad frame: ") + why);
		return secst::BAD_FRAME;
	};
	auto *cdb = static_cast<const uint8_t *>(dma_.map(ctx_a, secfe::CDB_HEADER_BYTES, "context descriptor block"));
	if (cdb == nullptr)
		return bad("context A outside memory");
	// A first word of 0x0D000000 means 13 descriptor words, 52 bytes from context A + 8.
	const uint32_t words = (be32(cdb) >> secfe::CDB_LEN_SHIFT) & secfe::CDB_LEN_MASK;
	auto *desc = static_cast<const uint8_t *>(
		dma_.map(ctx_a + secfe::CDB_HEADER_BYTES, words * 4u, "shared descriptor"));
	// The 7-bit field can hold up to 127, so the limit of 64 has to be tested apart from the
	// mapping.
	if (words == 0 || words > secfe::CDB_MAX_WORDS || desc == nullptr)
		return bad("descriptor length");
	const uint32_t format = be32(fd + secfe::FD_FORMAT);
	// A format word of 0x20000020 passes: its top three bits are 1 and its low 20 bits are 32, the
	// size of the two entries.
	if (format >> secfe::FD_FORMAT_SHIFT != secfe::FD_FORMAT_COMPOUND ||
	    (format & secfe::FD_LEN20_MASK) != secfe::COMPOUND_LEN)
		return bad("not a compound frame");
	const uint64_t addr = be64(fd + secfe::FD_ADDR) & secfe::SG_ADDR_MASK;
	std::vector<sec_model::segment> in, out;
	if (!entry_segments(addr, &out) || !entry_segments(addr + secfe::SG_BYTES, &in))
		return bad("entries");
	// Decided before the engine runs, so nothing the run writes to memory can change the answer.
	const bool proto = runs_protocol(desc, words);
	const sec_model::result r = engine_->run_shared({ctx_a + secfe::CDB_HEADER_BYTES, words, {true, true}}, in, out,
							be32(fd + secfe::FD_STATUS));
	if (r.status != sec_model::outcome::ok) {
		// An engine failure is not counted in bad_frames_, and entry 0 keeps the length the driver
		// gave it.
		fail(std::string(sec_model::outcome_name(r.status)) + ": " + r.why);
		return secst::of(r);
	}
	if (proto) {
		auto *e0 = static_cast<uint8_t *>(dma_.map(addr, secfe::SG_BYTES, "compound frame"));
		if (e0 != nullptr) {
			const uint32_t val = be32(e0 + secfe::SG_VAL);
			// Only the 30 length bits are replaced: 0x40000800 with 100 bytes produced becomes
			// 0x40000064, still marked final.
			put_be32(e0 + secfe::SG_VAL, (val & ~secfe::SG_LEN_MASK) | (r.out_len & secfe::SG_LEN_MASK));
		}
	}
	return 0;
}

bool SecEngine::consume(uint32_t fqid, const uint8_t fd[16])
{
	const FqView v = board_.qbman().fq(fqid);
	const uint64_t ctx_a = be64(v.fqd.data() + qm::gen1::FQD_CONTEXT_A) & secfe::CONTEXT_A_MASK;
	const uint32_t ctx_b = be32(v.fqd.data() + qm::gen1::FQD_CONTEXT_B) & secfe::CONTEXT_B_MASK;
	// FQID 0 is no queue. The frame is refused before it is run, so it counts in refused_ but not
	// in frames_.
	if (ctx_b == 0) {
		refused_.fetch_add(1, std::memory_order_relaxed);
		return false;
	}
	frames_.fetch_add(1, std::memory_order_relaxed);
	uint8_t back[16];
	memcpy(back, fd, 16);
	// run() reads the override word from the status field of back before its result replaces it
	// there; the other fields return as they came, apart from nothing but this word.
	put_be32(back + secfe::FD_STATUS, run(ctx_a, back));
	// The engine has already run here, so the output buffer may be written even though the frame
	// is rejected; such a frame counts in both frames_ and refused_.
	if (board_.qbman().enqueue(ctx_b, back) != qm::RC_OK) {
		refused_.fetch_add(1, std::memory_order_relaxed);
		return false;
	}
	return true;
}

} // namespace ovx::zeda_model
