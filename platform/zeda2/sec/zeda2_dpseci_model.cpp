/* The security-engine interface model of the board (zeda2_dpseci_model.h). */
#include "zeda2_dpseci_model.h"

#include <string.h>

#include "qm_gen2.h"
#include "zeda2_model_cmds.h"

namespace ovx::zeda2_model {

namespace {

using qm::gen2::le32;
using qm::gen2::le64;

// Stores the low byte first whatever the host's byte order, so le32() reads the same value back:
// 0x11223344 becomes 44 33 22 11.
void put32(uint8_t *p, uint32_t v)
{
	for (unsigned i = 0; i < 4; i++)
		p[i] = uint8_t(v >> (8 * i));
}

/* The OPERATION command as this model reads it, for the counters only. */
namespace op {
// The top five bits tell an OPERATION from other words. 0x82000001 masks to CMD, its type is 2
// (CLASS1) and its low bit is ENCRYPT, so count() takes it as outbound.
constexpr uint32_t CMD_MASK = 0xF8000000u, CMD = 0x80000000u;
constexpr unsigned TYPE_SHIFT = 24;
constexpr uint32_t TYPE_MASK = 0x7, CLASS1 = 2, CLASS2 = 4, DECAP = 6, ENCAP = 7;
constexpr uint32_t ENCRYPT = 0x1, ICV_CHECK = 0x2;
} // namespace op

} // namespace

DpseciModel::DpseciModel(qm::Engine &qm, uint32_t id, DmaTranslate dma) : qm_(qm), id_(id)
{
	dma_.use_memsegs(false);
	dma_.set_iommu(std::move(dma));
	engine_ = std::make_unique<sec_model::Engine>(dma_);
	for (unsigned q = 0; q < MAX_QUEUES; q++) {
		(void)qm_.fq_create(rx_fqid(id_, q), {});
		(void)qm_.fq_create(tx_fqid(id_, q), {});
	}
}

DpseciModel::~DpseciModel() = default;

// Each interface owns 128 consecutive queue ids: id 3 starts 0x180 above id 0. The nine id bits
// fill exactly the space below the type, so id 512 would share the range of id 0.
// Board::seci_after() clears the low seven bits to find the interface, so the base must keep them
// zero.
uint32_t DpseciModel::fq_base(uint32_t id)
{
	return 0x800000u | uint32_t(T_DPSECI) << 16 | (id & 0x1FF) << 7; /* the firmware's range for the type */
}

void DpseciModel::firmware_state(bool enabled, bool reset)
{
	// Reset wins over enabled. The flag is stored before the lock is taken: a later pump() returns
	// at once, and one already running finishes its batch before the engine forgets its state.
	enabled_.store(enabled && !reset);
	if (reset) {
		std::lock_guard<std::mutex> g(lock_);
		engine_->forget();
	}
}

std::string DpseciModel::last_failure() const
{
	// run() assigns the string under this lock, from whichever thread pumps.
	std::lock_guard<std::mutex> g(lock_);
	return last_failure_;
}

void DpseciModel::counters(uint64_t out[seccnt::COUNT]) const
{
	for (unsigned i = 0; i < seccnt::COUNT; i++)
		out[i] = cnt_[i].load(std::memory_order_relaxed);
}

/* The segments of one list of entries; false without a final entry or
 * outside the map. */
bool DpseciModel::list_segments(uint64_t list_iova, std::vector<sec_model::segment> *out)
{
	// The bound ends the walk when no entry carries FINAL.
	for (unsigned i = 0; i < fle::MAX_LIST; i++) {
		auto *e = static_cast<const uint8_t *>(dma_.map(list_iova + i * fle::BYTES, fle::BYTES, "frame list"));
		if (e == nullptr)
			return false;
		const uint32_t flags = le32(e + fle::FLAGS);
		if ((flags & fle::FORMAT_MASK) != 0)
			return false; /* a list inside a list */
		const uint64_t at = le64(e + fle::ADDR) + ((flags >> fle::OFFSET_SHIFT) & fle::OFFSET_MASK);
		const uint32_t len = le32(e + fle::LEN);
		// An empty entry adds no segment, but its FINAL flag still ends the list.
		if (len != 0)
			out->push_back({at, len});
		if (flags & fle::FINAL)
			return true;
	}
	return false;
}

/* Entry 1 or 2 of a compound frame: its segments and its length. */
bool DpseciModel::entry_segments(uint64_t entry_iova, std::vector<sec_model::segment> *out, uint32_t *len)
{
	auto *e = static_cast<const uint8_t *>(dma_.map(entry_iova, fle::BYTES, "frame list"));
	if (e == nullptr)
		return false;
	const uint32_t flags = le32(e + fle::FLAGS);
	const uint64_t addr = le64(e + fle::ADDR);
	*len = le32(e + fle::LEN);
	// For a list, *len stays the outer entry's length; it is not summed from the segments.
	if ((flags & fle::FORMAT_MASK) == fle::FORMAT_LIST)
		return list_segments(addr, out);
	if ((flags & fle::FORMAT_MASK) != 0)
		return false;
	out->push_back({addr + ((flags >> fle::OFFSET_SHIFT) & fle::OFFSET_MASK), *len});
	return true;
}

/* Outbound when the last OPERATION encapsulates, encrypts or generates. */
void DpseciModel::count(const std::vector<uint32_t> &words, uint32_t in_len, const sec_model::result &r)
{
	cnt_[seccnt::DEQUEUED].fetch_add(1, std::memory_order_relaxed);
	if (r.status != sec_model::outcome::ok)
		return;
	// A class 2 operation decides only while no class 1 or protocol operation has been seen, so in
	// a cipher-plus-authentication descriptor the cipher sets the direction in either order. With
	// no OPERATION at all the frame counts as inbound.
	bool outbound = false, seen = false;
	for (uint32_t w : words) {
		if ((w & op::CMD_MASK) != op::CMD)
			continue;
		const uint32_t t = (w >> op::TYPE_SHIFT) & op::TYPE_MASK;
		if (t == op::ENCAP || t == op::DECAP) {
			outbound = t == op::ENCAP;
			seen = true;
		} else if (t == op::CLASS1) {
			outbound = (w & op::ENCRYPT) != 0;
			seen = true;
		} else if (t == op::CLASS2 && !seen) {
			outbound = (w & op::ICV_CHECK) == 0;
		}
	}
	const auto add = [this](unsigned i, uint64_t v) { cnt_[i].fetch_add(v, std::memory_order_relaxed); };
	// The lengths swap roles with the direction: the ENC and DEC byte counters take the
	// unprotected side, input when outbound and output when inbound.
	if (outbound) {
		add(seccnt::OB_ENC_REQ, 1);
		add(seccnt::OB_ENC_BYTES, in_len);
		add(seccnt::OB_PROT_BYTES, r.out_len);
	} else {
		add(seccnt::IB_DEC_REQ, 1);
		add(seccnt::IB_DEC_BYTES, r.out_len);
		add(seccnt::IB_VALID_BYTES, in_len);
	}
}

// Runs with lock_ held by pump(). The answer starts as a copy of the request, so the fields not
// rewritten here return to the driver unchanged.
std::array<uint8_t, 32> DpseciModel::run(const std::array<uint8_t, 32> &fd)
{
	std::array<uint8_t, 32> back = fd;
	const uint64_t addr = le64(fd.data() + secfd::ADDR);
	const uint32_t fd_len = le32(fd.data() + secfd::LEN), flags = le32(fd.data() + secfd::FLAGS);
	const uint32_t frc = le32(fd.data() + secfd::FRC);
	const uint64_t flc_iova = le64(fd.data() + secfd::FLC);
	const uint32_t format = (flags >> secfd::FORMAT_SHIFT) & secfd::FORMAT_MASK;
	// These frames never reach count(), so the dequeue is counted here.
	auto fail = [&](uint32_t word) {
		bad_frames_.fetch_add(1, std::memory_order_relaxed);
		cnt_[seccnt::DEQUEUED].fetch_add(1, std::memory_order_relaxed);
		put32(back.data() + secfd::FRC, word);
		return back;
	};
	auto *ctx = static_cast<const uint8_t *>(dma_.map(flc_iova, flc::BYTES, "flow context"));
	if (ctx == nullptr)
		return fail(secst::DMA_FAULT);
	const uint32_t words = ctx[flc::DESC_LEN];
	auto *desc = static_cast<const uint32_t *>(dma_.map(flc_iova + flc::DESC, words * 4u, "shared descriptor"));
	if (words == 0 || words > flc::MAX_WORDS || desc == nullptr)
		return fail(secst::MALFORMED);
	std::vector<sec_model::segment> in, out;
	uint32_t in_len = 0;
	if (format == secfd::FORMAT_LIST) {
		// The output entry comes first in the compound frame, the input entry second.
		uint32_t out_len = 0;
		if (!entry_segments(addr, &out, &out_len) || !entry_segments(addr + fle::BYTES, &in, &in_len))
			return fail(secst::BAD_FRAME);
	} else if (format == secfd::FORMAT_SINGLE) {
		int16_t shift;
		memcpy(&shift, ctx + flc::OUT_OFFSET, 2);
		const uint64_t data = addr + ((flags >> secfd::OFFSET_SHIFT) & secfd::OFFSET_MASK);
		in_len = fd_len;
		in.push_back({data, fd_len});
		// The shift is signed. With addr 0x1000, offset 0x80 and shift -16, output starts at
		// 0x1070; a shift of -200 would land before the buffer and is refused.
		const int64_t start = int64_t(data) + shift;
		if (start < int64_t(addr))
			return fail(secst::BAD_FRAME);
		// A negative shift lengthens the output by the same amount, so TRAILER_ROOM is still
		// counted from the end of the input.
		out.push_back({uint64_t(start), uint32_t(fd_len + uint32_t(shift < 0 ? -shift : 0) + secfd::TRAILER_ROOM)});
	} else {
		return fail(secst::BAD_FRAME);
	}
	const std::vector<uint32_t> copy(desc, desc + words);
	const sec_model::result r = engine_->run_shared({flc_iova + flc::DESC, words, {true, false}}, in, out, frc);
	count(copy, in_len, r);
	if (r.status != sec_model::outcome::ok)
		last_failure_ = std::string(sec_model::outcome_name(r.status)) + ": " + r.why;
	put32(back.data() + secfd::FRC, secst::of(r));
	// A failed frame keeps the length it was sent with.
	if (r.status == sec_model::outcome::ok)
		put32(back.data() + secfd::LEN, r.out_len);
	return back;
}

unsigned DpseciModel::pump(unsigned budget)
{
	if (!enabled_.load())
		return 0;
	// The engine loop and a sending thread can both pump; the lock lets one batch run at a time.
	std::lock_guard<std::mutex> g(lock_);
	std::vector<qm::Dequeued> got;
	unsigned n = 0;
	for (unsigned q = 0; q < MAX_QUEUES && n < budget; q++) {
		got.clear();
		// The budget is shared, lower queues first: with 32, if queue 0 gives 20, queue 1 is asked
		// for at most 12.
		if (qm_.dequeue_fq(tx_fqid(id_, q), budget - n, got) == 0)
			continue;
		for (const qm::Dequeued &d : got) {
			qm::Frame f = d.frame;
			f.fd = run(d.frame.fd);
			f.bytes = le32(f.fd.data() + secfd::LEN);
			/* the frame lists and buffers are the driver's: nothing is released */
			f.no_release = true;
			if (qm_.enqueue(rx_fqid(id_, q), f) != qm::RC_OK)
				bad_frames_.fetch_add(1, std::memory_order_relaxed);
			n++;
		}
	}
	return n;
}

} // namespace ovx::zeda2_model
