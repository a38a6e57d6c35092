/* The 40 GbE model's host memory cache walker (i40e_model_hmc.h). */
#include "i40e_model_hmc.h"

#include <string.h>

#include <algorithm>

#include "i40e_model_regs.h"
#include "model_function.h"

namespace ovx::model {

namespace R = i40e_regs;

/* The transmit queue context, bit by bit. */
const I40eCtxRow i40e_model_txq_rows[18] = {
	{nullptr, 16, 13, 0},
	{"new_context", 8, 1, 30},
	{"base", 64, 57, 32},
	{nullptr, 8, 1, 89},
	{nullptr, 8, 1, 90},
	{"fdir_enable", 8, 1, 91},
	{nullptr, 8, 1, 92},
	{nullptr, 8, 8, 96},
	{nullptr, 16, 13, 128},
	{"head_wb_enable", 8, 1, 160},
	{"queue_length", 16, 13, 161},
	{nullptr, 8, 1, 174},
	{nullptr, 8, 1, 175},
	{nullptr, 8, 1, 176},
	{"head_wb_addr", 64, 64, 192},
	{nullptr, 32, 32, 896},
	{"queue_set", 16, 10, 980},
	{nullptr, 8, 1, 990},
};

/* The receive queue context. */
const I40eCtxRow i40e_model_rxq_rows[21] = {
	{nullptr, 16, 13, 0},
	{nullptr, 16, 8, 13},
	{"base", 64, 57, 32},
	{"queue_length", 16, 13, 89},
	{"data_buf_size", 16, 7, 102},
	{"hdr_buf_size", 16, 5, 109},
	{"split_mode", 8, 2, 114},
	{"desc_size", 8, 1, 116},
	{"crc_strip", 8, 1, 117},
	{nullptr, 8, 1, 118},
	{nullptr, 8, 1, 119},
	{"split_types", 8, 4, 120},
	{nullptr, 8, 2, 124},
	{nullptr, 8, 1, 127},
	{"max_frame", 32, 14, 174},
	{nullptr, 8, 1, 193},
	{nullptr, 8, 1, 194},
	{nullptr, 8, 1, 195},
	{nullptr, 8, 1, 196},
	{nullptr, 16, 3, 198},
	{nullptr, 8, 1, 201},
};

namespace {

/* Row positions of the members the walker names in its records. */
enum TxRow { tx_new_context = 1, tx_base = 2, tx_fdir = 5, tx_head_wb_enable = 9, tx_qlen = 10, tx_head_wb_addr = 14,
	     // These numbers index i40e_model_txq_rows, unnamed rows included. A row added to or
	     // removed from the table shifts every later position, and the walker would then read a
	     // neighbouring field.
	     tx_queue_set = 16 };
// The same rule ties these positions to i40e_model_rxq_rows.
enum RxRow { rx_base = 2, rx_qlen = 3, rx_dbuf = 4, rx_hbuf = 5, rx_dsize = 7, rx_crc = 8, rx_max_frame = 14 };

// Gives one value per row, in row order and with the unnamed rows kept, so that the TxRow and
// RxRow positions can index the result.
template <size_t N> std::vector<uint64_t> decode(const I40eCtxRow (&rows)[N], const std::vector<uint8_t> &bytes)
{
	std::vector<uint64_t> v;
	v.reserve(N);
	for (const I40eCtxRow &r : rows)
		v.push_back(i40e_ctx_extract(bytes.data(), bytes.size(), r.lsb, r.width));
	return v;
}

} // namespace

// Bits are numbered from the lowest bit of the first byte, so a field may start and end inside a
// byte. The receive queue_length, 13 bits from bit 89, starts at bit 1 of byte 11 and ends at bit
// 5 of byte 12. Bits past the end of the buffer read as 0, and a width above 64 is cut to 64.
uint64_t i40e_ctx_extract(const uint8_t *ctx, size_t len, unsigned lsb, unsigned width)
{
	uint64_t v = 0;
	for (unsigned i = 0; i < width && i < 64; i++) {
		const unsigned bit = lsb + i;
		if (bit / 8 >= len)
			break;
		v |= uint64_t((ctx[bit / 8] >> (bit % 8)) & 1u) << i;
	}
	return v;
}

I40eHmc::I40eHmc(Function &fn) : fn_(fn)
{
}

void I40eHmc::declare()
{
	RegFile &r = fn_.regs();
	r.declare(named("PFHMC_SDDATALOW", R::PFHMC_SDDATALOW));
	r.declare(named("PFHMC_SDDATAHIGH", R::PFHMC_SDDATAHIGH));
	// A write with SDCMD_WRITE commits what the two data registers hold at that moment, so the
	// driver must fill both first. Without the valid bit in the low word the segment is removed.
	// Either way the commit counts in sd_writes_.
	r.declare(named("PFHMC_SDCMD", R::PFHMC_SDCMD), nullptr, [this](RegFile &f, uint32_t off, uint32_t v, uint32_t) {
		if ((v & R::SDCMD_WRITE) == 0)
			return;
		const uint32_t idx = v & R::SDCMD_INDEX_MASK;
		const uint32_t low = f.get(R::PFHMC_SDDATALOW), high = f.get(R::PFHMC_SDDATAHIGH);
		{
			std::lock_guard<std::mutex> g(lock_);
			sd_writes_++;
			if (low & R::SDDATALOW_VALID)
				sds_[idx] = Sd{(low & R::SDDATALOW_DIRECT) != 0,
					       (low >> R::SDDATALOW_BPCOUNT_SHIFT) & R::SDDATALOW_BPCOUNT_MASK,
					       uint64_t(high) << 32 | (low & R::SDDATALOW_ADDR_MASK)};
			else
				sds_.erase(idx);
		}
		/* The commit completes at once. */
		f.set(off, v & ~R::SDCMD_WRITE);
	});
	// Invalidations are only recorded. Nothing has to be dropped, because iova() reads the page
	// descriptor from host memory on each call.
	r.declare(named("PFHMC_PDINV", R::PFHMC_PDINV, RegKind::wo), nullptr,
		  [this](RegFile &, uint32_t, uint32_t v, uint32_t) {
			  std::lock_guard<std::mutex> g(lock_);
			  pdinv_.push_back(v);
		  });
	// Object sizes are given as powers of two, which object() expands: 7 means 128 bytes for a
	// transmit context, 5 means 32 for a receive context.
	r.declare(named("GLHMC_LANTXOBJSZ", R::GLHMC_LANTXOBJSZ, RegKind::ro, 7));
	r.declare(named("GLHMC_LANQMAX", R::GLHMC_LANQMAX, RegKind::ro, 1536));
	r.declare(named("GLHMC_LANRXOBJSZ", R::GLHMC_LANRXOBJSZ, RegKind::ro, 5));
	r.declare(named("GLHMC_FCOEDDPOBJSZ", R::GLHMC_FCOEDDPOBJSZ, RegKind::ro, 6));
	r.declare(named("GLHMC_FCOEMAX", R::GLHMC_FCOEMAX, RegKind::ro, 4096));
	r.declare(named("GLHMC_FCOEFOBJSZ", R::GLHMC_FCOEFOBJSZ, RegKind::ro, 6));
	r.declare(named("GLHMC_LANTXBASE", R::GLHMC_LANTXBASE, RegKind::rw, 0, R::HMC_FUNCTIONS));
	r.declare(named("GLHMC_LANTXCNT", R::GLHMC_LANTXCNT, RegKind::rw, 0, R::HMC_FUNCTIONS));
	r.declare(named("GLHMC_LANRXBASE", R::GLHMC_LANRXBASE, RegKind::rw, 0, R::HMC_FUNCTIONS));
	r.declare(named("GLHMC_LANRXCNT", R::GLHMC_LANRXCNT, RegKind::rw, 0, R::HMC_FUNCTIONS));
	r.declare(named("GLHMC_FCOEDDPBASE", R::GLHMC_FCOEDDPBASE, RegKind::rw, 0, R::HMC_FUNCTIONS));
	r.declare(named("GLHMC_FCOEDDPCNT", R::GLHMC_FCOEDDPCNT, RegKind::rw, 0, R::HMC_FUNCTIONS));
	r.declare(named("GLHMC_FCOEFBASE", R::GLHMC_FCOEFBASE, RegKind::rw, 0, R::HMC_FUNCTIONS));
	r.declare(named("GLHMC_FCOEFCNT", R::GLHMC_FCOEFCNT, RegKind::rw, 0, R::HMC_FUNCTIONS));
}

std::map<uint32_t, I40eHmc::Sd> I40eHmc::sds() const
{
	// The caller gets a copy made under the lock, so later segment commits do not disturb it.
	std::lock_guard<std::mutex> g(lock_);
	return sds_;
}

unsigned I40eHmc::sd_writes() const
{
	std::lock_guard<std::mutex> g(lock_);
	return sd_writes_;
}

std::vector<uint32_t> I40eHmc::pd_invalidations() const
{
	std::lock_guard<std::mutex> g(lock_);
	return pdinv_;
}

I40eHmc::Object I40eHmc::object(Type t) const
{
	RegFile &r = fn_.regs();
	// Base and count registers are arrays with one 4-byte entry per function; the size and maximum
	// registers are shared and take no offset.
	const uint32_t fn = 4 * fn_.function_number();
	uint32_t base_reg = 0, cnt_reg = 0, size_reg = 0, max_reg = 0, max_mask = ~0u;
	switch (t) {
	case lan_tx:
		base_reg = R::GLHMC_LANTXBASE, cnt_reg = R::GLHMC_LANTXCNT, size_reg = R::GLHMC_LANTXOBJSZ;
		max_reg = R::GLHMC_LANQMAX;
		break;
	case lan_rx:
		base_reg = R::GLHMC_LANRXBASE, cnt_reg = R::GLHMC_LANRXCNT, size_reg = R::GLHMC_LANRXOBJSZ;
		max_reg = R::GLHMC_LANQMAX;
		break;
	case fcoe_ctx:
		base_reg = R::GLHMC_FCOEDDPBASE, cnt_reg = R::GLHMC_FCOEDDPCNT, size_reg = R::GLHMC_FCOEDDPOBJSZ;
		max_reg = R::GLHMC_FCOEMAX;
		break;
	case fcoe_filter:
		base_reg = R::GLHMC_FCOEFBASE, cnt_reg = R::GLHMC_FCOEFCNT, size_reg = R::GLHMC_FCOEFOBJSZ;
		max_reg = R::GLHMC_FCOEFMAX, max_mask = 0xFFFF;
		break;
	}
	Object o;
	// The base register counts in HMC_BASE_UNIT, so it is widened before the multiplication to
	// keep the product from overflowing 32 bits.
	o.base = uint64_t(r.get(base_reg + fn)) * R::HMC_BASE_UNIT;
	o.count = r.get(cnt_reg + fn);
	o.size = uint64_t(1) << (r.get(size_reg) & R::OBJSZ_MASK);
	o.max = r.get(max_reg) & max_mask;
	return o;
}

// Translates an address in the function's private memory into a host one. The segment comes first;
// a direct segment is one contiguous block, while a paged one points at a table of 8-byte page
// descriptors. An absent segment, an unmapped table or an invalid descriptor gives no address.
std::optional<uint64_t> I40eHmc::iova(uint64_t fpm) const
{
	Sd sd;
	{
		std::lock_guard<std::mutex> g(lock_);
		auto it = sds_.find(uint32_t(fpm / R::HMC_SD_BYTES));
		if (it == sds_.end())
			return std::nullopt;
		// The entry is copied so that the lock can be released before the DMA mapping, and a
		// commit that erases the segment meanwhile cannot invalidate it.
		sd = it->second;
	}
	if (sd.direct)
		return sd.addr + fpm % R::HMC_SD_BYTES;
	// In a paged segment 0, address 3 * HMC_PD_BYTES + 5 selects descriptor 3, read 24 bytes into
	// the table, and keeps 5 as the offset in the page.
	const unsigned pd = unsigned((fpm / R::HMC_PD_BYTES) % R::HMC_PDS_PER_SD);
	const auto *e = static_cast<const uint8_t *>(fn_.dma().map(sd.addr + 8ull * pd, 8, "hmc page descriptor"));
	if (e == nullptr)
		return std::nullopt;
	// The descriptor is little-endian; building it byte by byte works for any host byte order and
	// alignment.
	uint64_t desc = 0;
	for (unsigned i = 0; i < 8; i++)
		desc |= uint64_t(e[i]) << (8 * i);
	if ((desc & 1) == 0)
		return std::nullopt;
	// The low bits hold flags such as the valid bit tested above, so they are masked off before
	// the page offset is added.
	return (desc & ~uint64_t(R::HMC_PD_BYTES - 1)) + fpm % R::HMC_PD_BYTES;
}

bool I40eHmc::read(uint64_t fpm, void *out, size_t len) const
{
	auto *dst = static_cast<uint8_t *>(out);
	while (len > 0) {
		// Neighbouring pages may lie far apart in host memory, so no chunk crosses a page end. A
		// read of 128 bytes that starts 16 bytes before one is done as 16 and then 112. If a later
		// chunk fails, the earlier ones have already been copied to out.
		const size_t chunk = std::min<size_t>(len, R::HMC_PD_BYTES - fpm % R::HMC_PD_BYTES);
		const std::optional<uint64_t> io = iova(fpm);
		if (!io)
			return false;
		const void *src = fn_.dma().map(*io, chunk, "hmc context");
		if (src == nullptr)
			return false;
		memcpy(dst, src, chunk);
		dst += chunk;
		fpm += chunk;
		len -= chunk;
	}
	return true;
}

bool I40eHmc::read_object(Type t, unsigned idx, std::vector<uint8_t> &bytes) const
{
	const Object o = object(t);
	// The limit is the count the driver programmed, not the device maximum. A refused index leaves
	// bytes as it was; after a failed read it has the object's size, but its content is
	// incomplete.
	if (idx >= o.count)
		return false;
	bytes.assign(o.size, 0);
	return read(o.base + uint64_t(idx) * o.size, bytes.data(), bytes.size());
}

std::optional<I40eTxContext> I40eHmc::tx_context(unsigned queue) const
{
	std::vector<uint8_t> bytes;
	if (!read_object(lan_tx, queue, bytes))
		return std::nullopt;
	I40eTxContext c;
	c.fields = decode(i40e_model_txq_rows, bytes);
	c.new_context = c.fields[tx_new_context] != 0;
	// The base is stored in units of 128 bytes: a field of 0x20 is a ring at 0x1000. The head
	// write-back address below is a full 64-bit address and is not scaled.
	c.ring_iova = c.fields[tx_base] * 128;
	c.fdir_enable = c.fields[tx_fdir] != 0;
	c.head_wb_enable = c.fields[tx_head_wb_enable] != 0;
	c.queue_length = uint32_t(c.fields[tx_qlen]);
	c.head_wb_addr = c.fields[tx_head_wb_addr];
	c.queue_set = uint32_t(c.fields[tx_queue_set]);
	return c;
}

std::optional<I40eRxContext> I40eHmc::rx_context(unsigned queue) const
{
	std::vector<uint8_t> bytes;
	if (!read_object(lan_rx, queue, bytes))
		return std::nullopt;
	I40eRxContext c;
	c.fields = decode(i40e_model_rxq_rows, bytes);
	c.ring_iova = c.fields[rx_base] * 128;
	c.queue_length = uint32_t(c.fields[rx_qlen]);
	// Buffer sizes have units of their own, 128 bytes for data and 64 for headers: fields of 16
	// and 4 mean 2048 and 256 bytes. The largest frame is already in bytes.
	c.data_buf_bytes = uint32_t(c.fields[rx_dbuf] * 128);
	c.hdr_buf_bytes = uint32_t(c.fields[rx_hbuf] * 64);
	c.desc_32byte = c.fields[rx_dsize] != 0;
	c.crc_strip = c.fields[rx_crc] != 0;
	c.max_frame = uint32_t(c.fields[rx_max_frame]);
	return c;
}

} // namespace ovx::model
