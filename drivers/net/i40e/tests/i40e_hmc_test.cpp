/*
 * The host memory cache on the controller model: the driver's tables and
 * the SDs, object bases and queue contexts the model's walker reads back
 * through the registers and host memory, with its own field tables and
 * extractor.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"
#include "log_capture.h"
#include "ovx_memzone.h"

namespace {

namespace R = ovx::model::i40e_regs;
using Walker = ovx::model::I40eHmc;
using ovx::model::I40eCtxRow;

/* The named host members, by the name the model's table gives them. */
struct Member {
	const char *name;
	size_t offset;
};
// The name is the member's own spelling and the offset comes from the compiler, so a member
// renamed in the driver's struct breaks the build here instead of silently missing its row.
#define TXM(m) {#m, offsetof(struct i40e_txq_context, m)}
#define RXM(m) {#m, offsetof(struct i40e_rxq_context, m)}

// N is deduced from the model's array, while the driver's table carries no length and ends at a
// row of width 0. The result collects every disagreement as text, and an empty string means the
// tables agree, so the caller compares it with "".
template <size_t N>
std::string compare_tables(const char *what, const i40e_ctx_field *drv, const I40eCtxRow (&mdl)[N],
			   const std::vector<Member> &named)
{
	std::string out;
	unsigned rows = 0;
	while (drv[rows].width != 0)
		rows++;
	// Must come before the row loop, which runs to N on both tables: with a shorter driver table
	// it would read past the terminating row.
	if (rows != N)
		return std::string(what) + ": driver has " + std::to_string(rows) + " rows, model " + std::to_string(N);
	for (unsigned i = 0; i < N; i++) {
		const std::string at = std::string(what) + " row " + std::to_string(i + 1) + ": ";
		// The driver gives the member's size in bytes and the model in bits, so a 2-byte member
		// has to match 16.
		if (drv[i].size_of * 8u != mdl[i].member_bits)
			out += at + "member bits " + std::to_string(drv[i].size_of * 8) + " vs " +
			       std::to_string(mdl[i].member_bits) + "\n";
		if (drv[i].width != mdl[i].width)
			out += at + "width " + std::to_string(drv[i].width) + " vs " + std::to_string(mdl[i].width) + "\n";
		if (drv[i].lsb != mdl[i].lsb)
			out += at + "lsb " + std::to_string(drv[i].lsb) + " vs " + std::to_string(mdl[i].lsb) + "\n";
		// A model row without a member name is compared by size, width and lsb alone; there is
		// nothing to look up.
		if (mdl[i].member == nullptr)
			continue;
		bool found = false;
		for (const Member &m : named)
			if (std::string(m.name) == mdl[i].member) {
				found = true;
				// Size, width and lsb can agree while the row points at a neighbouring member of
				// the same size. The offset check catches two such members swapped in the driver's
				// table.
				if (m.offset != drv[i].offset)
					out += at + "member " + m.name + " is not the driver's\n";
			}
		if (!found)
			out += at + "the driver's record has no member " + mdl[i].member + "\n";
	}
	return out;
}

TEST(I40eHmcLayout, FieldTablesAgreeRowByRow)
{
	const std::vector<Member> tx = {TXM(new_context), TXM(base), TXM(fdir_enable), TXM(head_wb_enable),
					TXM(queue_length), TXM(head_wb_addr), TXM(queue_set)};
	const std::vector<Member> rx = {RXM(base),	   RXM(queue_length), RXM(data_buf_size), RXM(hdr_buf_size),
					RXM(split_mode), RXM(desc_size),    RXM(crc_strip),	  RXM(split_types),
					RXM(max_frame)};
	EXPECT_EQ(compare_tables("tx", i40e_hmc_txq_ce_info, ovx::model::i40e_model_txq_rows, tx), "");
	EXPECT_EQ(compare_tables("rx", i40e_hmc_rxq_ce_info, ovx::model::i40e_model_rxq_rows, rx), "");
}

TEST(I40eHmcLayout, RegistersAgree)
{
	// The indexed registers are taken at index 3 against the model's base plus 12, which checks
	// the 4-byte step between them as well as the base. Index 0 would pass with a wrong step.
	const std::vector<std::pair<uint32_t, uint32_t>> same = {
		{I40E_PFHMC_SDCMD, R::PFHMC_SDCMD},
		{I40E_PFHMC_SDDATALOW, R::PFHMC_SDDATALOW},
		{I40E_PFHMC_SDDATAHIGH, R::PFHMC_SDDATAHIGH},
		{I40E_PFHMC_PDINV, R::PFHMC_PDINV},
		{I40E_PFHMC_SDCMD_PMSDWR, R::SDCMD_WRITE},
		{I40E_PFHMC_SDDATALOW_PMSDVALID, R::SDDATALOW_VALID},
		{I40E_PFHMC_SDDATALOW_PMSDTYPE, R::SDDATALOW_DIRECT},
		{I40E_PFHMC_SDDATALOW_PMSDBPCOUNT_SHIFT, R::SDDATALOW_BPCOUNT_SHIFT},
		{I40E_PFHMC_PDINV_PMPDIDX_SHIFT, R::PDINV_PD_SHIFT},
		{I40E_GLHMC_LANTXOBJSZ, R::GLHMC_LANTXOBJSZ},
		{I40E_GLHMC_LANQMAX, R::GLHMC_LANQMAX},
		{I40E_GLHMC_LANRXOBJSZ, R::GLHMC_LANRXOBJSZ},
		{I40E_GLHMC_FCOEDDPOBJSZ, R::GLHMC_FCOEDDPOBJSZ},
		{I40E_GLHMC_FCOEMAX, R::GLHMC_FCOEMAX},
		{I40E_GLHMC_FCOEFOBJSZ, R::GLHMC_FCOEFOBJSZ},
		{I40E_GLHMC_LANTXBASE(3), R::GLHMC_LANTXBASE + 12},
		{I40E_GLHMC_LANTXCNT(3), R::GLHMC_LANTXCNT + 12},
		{I40E_GLHMC_LANRXBASE(3), R::GLHMC_LANRXBASE + 12},
		{I40E_GLHMC_LANRXCNT(3), R::GLHMC_LANRXCNT + 12},
		{I40E_GLHMC_FCOEDDPBASE(3), R::GLHMC_FCOEDDPBASE + 12},
		{I40E_GLHMC_FCOEDDPCNT(3), R::GLHMC_FCOEDDPCNT + 12},
		{I40E_GLHMC_FCOEFBASE(3), R::GLHMC_FCOEFBASE + 12},
		{I40E_GLHMC_FCOEFCNT(3), R::GLHMC_FCOEFCNT + 12},
		{I40E_GLHMC_BASE_UNIT, R::HMC_BASE_UNIT},
		{I40E_HMC_PD_CNT_IN_SD, R::HMC_PDS_PER_SD},
		{uint32_t(I40E_HMC_DIRECT_BP_SIZE), uint32_t(R::HMC_SD_BYTES)},
	};
	for (size_t i = 0; i < same.size(); i++)
		EXPECT_EQ(same[i].first, same[i].second) << "pair " << i;
}

// Adds to the model fixture a cache that is brought up on demand and taken down at the end. A test
// may call make() itself first and change registers before up(), because up() builds a card only
// when there is none.
class I40eHmcCache : public i40e_test::Model {
protected:
	void TearDown() override
	{
		// A test that has already shut the cache down leaves hmc_obj null, and the second shutdown
		// is skipped. The shutdown has to precede the zone count, or the cache's own zones would
		// be counted as leaked, and it needs hw_, so the base TearDown comes last.
		if (hw_.hmc.hmc_obj != nullptr)
			i40e_shutdown_lan_hmc(&hw_);
		/* Shut down, every page and block is back (zones escape ASan). */
		if (zones_before_ >= 0) {
			EXPECT_EQ(zones(), zones_before_) << "DMA zones of the cache are still held";
		}
		Model::TearDown();
	}
	static int zones()
	{
		// The walk takes a plain function pointer, so the lambda captures nothing and the counter
		// travels through the void argument.
		int n = 0;
		ovx_memzone_walk([](const ovx_memzone *, void *arg) { ++*static_cast<int *>(arg); }, &n);
		return n;
	}
	Walker &walker() { return card_->function(0).hmc(); }
	/* The cache sized and backed as the PF's initialisation does it. */
	void up(u32 tx, u32 rx, enum i40e_hmc_model model = I40E_HMC_MODEL_DIRECT_ONLY)
	{
		if (card_ == nullptr)
			make();
		// Counted after make() and before the cache is initialised, so zones taken while the card
		// was made belong to the baseline and only those of the cache have to come back.
		if (zones_before_ < 0)
			zones_before_ = zones();
		ASSERT_EQ(i40e_init_lan_hmc(&hw_, tx, rx, 0, 0), I40E_SUCCESS);
		ASSERT_EQ(i40e_configure_lan_hmc(&hw_, model), I40E_SUCCESS);
	}
	// Zone count before the cache existed. The value -1 means not taken, and TearDown then skips
	// the leak check; a test that initialises the cache without up() has to set it itself to be
	// checked.
	int zones_before_ = -1;
};

TEST_F(I40eHmcCache, FullQueueCountIsOneDirectBlock)
{
	// 1536 transmit contexts of 128 bytes take 196608 bytes and 1536 receive contexts of 32 bytes
	// take 49152, together 245760. Since 196608 is a multiple of 512, no padding comes between
	// them.
	EXPECT_EQ(i40e_calculate_l2fpm_size(1536, 1536, 0, 0), 245760u);
	up(1536, 1536);
	ASSERT_EQ(hw_.hmc.sd_table.sd_cnt, 1u);
	const i40e_hmc_sd_entry &sd = hw_.hmc.sd_table.sd_entry[0];
	EXPECT_EQ(sd.entry_type, u32(I40E_SD_TYPE_DIRECT));
	EXPECT_TRUE(sd.valid);
	EXPECT_EQ(sd.bp.addr.size, 245760u);
	EXPECT_EQ(sd.bp.ref_cnt, 1u);

	// From here the same facts are read from the model, which knows only what the driver wrote to
	// registers and memory. The block itself is 245760 bytes, yet the SD still announces 512
	// pages.
	const auto sds = walker().sds();
	ASSERT_EQ(sds.size(), 1u);
	EXPECT_TRUE(sds.at(0).direct);
	EXPECT_EQ(sds.at(0).bp_count, 512u);
	EXPECT_EQ(sds.at(0).addr, sd.bp.addr.pa);
	const auto tx = walker().object(Walker::lan_tx), rx = walker().object(Walker::lan_rx);
	EXPECT_EQ(tx.base, 0u);
	EXPECT_EQ(tx.count, 1536u);
	EXPECT_EQ(tx.size, 128u);
	EXPECT_EQ(rx.base, 1536u * 128);
	EXPECT_EQ(rx.count, 1536u);
	EXPECT_EQ(rx.size, 32u);
	EXPECT_EQ(walker().object(Walker::fcoe_ctx).count, 0u);

	/* Shut down: the SD is cleared in the hardware and the block freed. */
	ASSERT_EQ(i40e_shutdown_lan_hmc(&hw_), I40E_SUCCESS);
	EXPECT_TRUE(walker().sds().empty());
	// The clearing write keeps the kind of the SD: 0x802 for a direct one here, against 0x800 for
	// the paged one in CallersPageIsInvalidatedButNeverFreed.
	EXPECT_EQ(regs().get(R::PFHMC_SDDATALOW), 0x802u);
	EXPECT_EQ(hw_.hmc.hmc_obj, nullptr);
	EXPECT_EQ(hw_.hmc.sd_table.sd_entry, nullptr);
}

TEST_F(I40eHmcCache, ReceiveBaseIsAlignedTo512)
{
	// Three transmit contexts end at 3 * 128 = 384, which rounds up to 512 for the receive base.
	// Three receive contexts add 96 bytes, and the end at 608 rounds up to a full size of 1024.
	up(3, 3);
	EXPECT_EQ(hw_.hmc.hmc_obj[I40E_HMC_LAN_RX].base, 512u);
	EXPECT_EQ(walker().object(Walker::lan_rx).base, 512u);
	EXPECT_EQ(hw_.hmc.hmc_obj[I40E_HMC_LAN_FULL].cnt, 6u);
	EXPECT_EQ(hw_.hmc.hmc_obj[I40E_HMC_LAN_FULL].size, 1024u);
}

TEST_F(I40eHmcCache, CountAboveTheMaximumIsRefused)
{
	make();
	// The limit has to be lowered before i40e_init_lan_hmc, which takes the maximum from this
	// register.
	regs().set(R::GLHMC_LANQMAX, 64);
	LogCapture log;
	EXPECT_EQ(i40e_init_lan_hmc(&hw_, 64, 65, 0, 0), I40E_ERR_INVALID_HMC_OBJ_COUNT);
	EXPECT_TRUE(log.has("i40e_init_lan_hmc: Rx context: asks for 0x41 but max allowed is 0x40, returns error -50"))
		<< log.text();
	// The transmit object is filled in before the receive count is checked, so the refused call
	// leaves its count and maximum behind. In the second call the transmit count is the one over
	// the limit, and the message names Tx.
	EXPECT_EQ(hw_.hmc.hmc_obj[I40E_HMC_LAN_TX].cnt, 64u);
	EXPECT_EQ(hw_.hmc.hmc_obj[I40E_HMC_LAN_TX].max_cnt, 64u);
	EXPECT_EQ(i40e_init_lan_hmc(&hw_, 65, 1, 0, 0), I40E_ERR_INVALID_HMC_OBJ_COUNT);
	EXPECT_TRUE(log.has("Tx context: asks for 0x41")) << log.text();
}

TEST_F(I40eHmcCache, UnknownModelWritesNothing)
{
	make();
	ASSERT_EQ(i40e_init_lan_hmc(&hw_, 64, 64, 0, 0), I40E_SUCCESS);
	// Taken after the initialisation, so that the comparison covers the configure call alone. The
	// SD table exists from the initialisation on, which is why entry 0 can be read after the
	// refusal.
	const uint64_t writes = regs().writes();
	EXPECT_EQ(i40e_configure_lan_hmc(&hw_, I40E_HMC_MODEL_UNKNOWN), I40E_ERR_INVALID_SD_TYPE);
	EXPECT_EQ(regs().writes(), writes);
	EXPECT_TRUE(walker().sds().empty());
	EXPECT_FALSE(hw_.hmc.sd_table.sd_entry[0].valid);
}

/* A table of its own (two SDs) for the SD and PD operations. */
class I40eHmcTable : public I40eHmcCache {
protected:
	void SetUp() override
	{
		// The table in info_ is separate from hw_.hmc, so the shutdown in TearDown does not see
		// it. Each test has to release the SDs and pages it adds, and with zones_before_ left at
		// -1 no leak check backs it up.
		I40eHmcCache::SetUp();
		make();
		memset(entries_, 0, sizeof(entries_));
		info_.sd_table.sd_entry = entries_;
		info_.sd_table.sd_cnt = 2;
	}
	uint64_t pd(u32 sd, u32 n)
	{
		// Reads descriptor n, 8 bytes wide, from the page that belongs to the SD, assembling it
		// lowest byte first whatever the host's byte order. The SD must be a paged one whose page
		// is still allocated, otherwise the address is null.
		const u8 *p = static_cast<const u8 *>(entries_[sd].pd_table.pd_page_addr.va) + 8 * n;
		uint64_t v = 0;
		for (unsigned i = 0; i < 8; i++)
			v |= uint64_t(p[i]) << (8 * i);
		return v;
	}
	i40e_hmc_sd_entry entries_[2];
	i40e_hmc_info info_{};
};

TEST_F(I40eHmcTable, DirectSdAddedTwiceHoldsOneBlock)
{
	// Two counters are at work: the second add raises the entry's own count to 2 and keeps the
	// block, while the table's count stays at 1 because it counts SDs in use, not requests.
	ASSERT_EQ(i40e_add_sd_table_entry(&hw_, &info_, 0, I40E_SD_TYPE_DIRECT, 8192), I40E_SUCCESS);
	void *const block = entries_[0].bp.addr.va;
	ASSERT_EQ(i40e_add_sd_table_entry(&hw_, &info_, 0, I40E_SD_TYPE_DIRECT, 8192), I40E_SUCCESS);
	EXPECT_EQ(entries_[0].bp.addr.va, block);
	EXPECT_EQ(entries_[0].bp.ref_cnt, 2u);
	EXPECT_EQ(info_.sd_table.ref_cnt, 1u);

	/* A PD in a direct SD changes nothing. */
	const uint64_t writes = regs().writes();
	EXPECT_EQ(i40e_add_pd_table_entry(&hw_, &info_, 3, nullptr), I40E_SUCCESS);
	EXPECT_EQ(entries_[0].pd_table.pd_entry, nullptr);
	EXPECT_EQ(entries_[0].bp.ref_cnt, 2u);
	EXPECT_EQ(regs().writes(), writes);
	EXPECT_EQ(i40e_remove_pd_bp(&hw_, &info_, 3), I40E_ERR_INVALID_SD_TYPE);

	// The test marks the entry valid and writes the SD to the hardware itself, so that the prep
	// and remove steps below have something to undo.
	entries_[0].valid = true;
	i40e_set_pf_sd_entry(&hw_, entries_[0].bp.addr.pa, 0, I40E_SD_TYPE_DIRECT);
	ASSERT_EQ(walker().sds().count(0), 1u);
	// Each prep call drops one reference. The first goes from 2 to 1, reports not ready and leaves
	// the entry valid; the second reaches 0 and allows the removal.
	EXPECT_EQ(i40e_prep_remove_sd_bp(&info_, 0), I40E_ERR_NOT_READY);
	EXPECT_TRUE(entries_[0].valid);
	EXPECT_EQ(i40e_prep_remove_sd_bp(&info_, 0), I40E_SUCCESS);
	EXPECT_FALSE(entries_[0].valid);
	EXPECT_EQ(info_.sd_table.ref_cnt, 0u);
	/* The prep step leaves hardware and memory alone. */
	EXPECT_EQ(walker().sds().count(0), 1u);
	EXPECT_EQ(entries_[0].bp.addr.va, block);
	// The last argument says whether the caller is the PF. A refusal for a non-PF must leave the
	// block in place, since the next call still has to remove it.
	EXPECT_EQ(i40e_remove_sd_bp_new(&hw_, &info_, 0, false), I40E_NOT_SUPPORTED);
	EXPECT_EQ(i40e_remove_sd_bp_new(&hw_, &info_, 0, true), I40E_SUCCESS);
	EXPECT_EQ(regs().get(R::PFHMC_SDDATALOW), 0x802u);
	EXPECT_EQ(regs().get(R::PFHMC_SDDATAHIGH), 0u);
	EXPECT_EQ(walker().sds().count(0), 0u);
	EXPECT_EQ(entries_[0].bp.addr.va, nullptr);
	/* A third release finds nothing to count down. */
	EXPECT_EQ(i40e_prep_remove_sd_bp(&info_, 0), I40E_ERR_INVALID_SD_TYPE);
}

TEST_F(I40eHmcTable, CallersPageIsInvalidatedButNeverFreed)
{
	ASSERT_EQ(i40e_add_sd_table_entry(&hw_, &info_, 1, I40E_SD_TYPE_PAGED, 0), I40E_SUCCESS);
	i40e_dma_region page{};
	ASSERT_EQ(i40e_allocate_dma_mem_d(&hw_, &page, 4096, 4096), I40E_SUCCESS);
	// PD indexes run through all SDs, 512 to each: 515 / 512 selects SD 1 and 515 % 512 its
	// descriptor 3.
	const u32 idx = 512 + 3;
	ASSERT_EQ(i40e_add_pd_table_entry(&hw_, &info_, idx, &page), I40E_SUCCESS);
	ASSERT_EQ(i40e_add_pd_table_entry(&hw_, &info_, idx, &page), I40E_SUCCESS);
	// The page is aligned to 4096, so the low bits of its address are zero and bit 0 is free to
	// mark the descriptor valid.
	EXPECT_EQ(pd(1, 3), page.pa | 1);
	EXPECT_EQ(entries_[1].pd_table.ref_cnt, 1u);
	EXPECT_EQ(entries_[1].pd_table.pd_entry[3].bp.ref_cnt, 2u);
	EXPECT_TRUE(entries_[1].pd_table.pd_entry[3].rsrc_pg);

	/* Referenced twice: the first removal only counts down. */
	EXPECT_EQ(i40e_remove_pd_bp(&hw_, &info_, idx), I40E_SUCCESS);
	EXPECT_EQ(pd(1, 3), page.pa | 1);
	EXPECT_TRUE(walker().pd_invalidations().empty());
	EXPECT_EQ(i40e_prep_remove_pd_page(&info_, 1), I40E_ERR_NOT_READY);

	EXPECT_EQ(i40e_remove_pd_bp(&hw_, &info_, idx), I40E_SUCCESS);
	EXPECT_EQ(pd(1, 3), 0u);
	// The shift binds tighter than the or, so this is SD 1 in the low bits and the full index 515,
	// not the 3 within the SD, from bit 16: 0x02030001. One entry shows that only the last removal
	// invalidated.
	EXPECT_EQ(walker().pd_invalidations(), std::vector<uint32_t>{1u | idx << 16});
	// With the last PD gone its bookkeeping array is freed, but the descriptor page stays until
	// i40e_remove_pd_page_new; that is why pd() could still read it above.
	EXPECT_EQ(entries_[1].pd_table.pd_entry, nullptr);
	/* The page is still the caller's: writable, freed by the caller. */
	memset(page.va, 0xA5, 4096);
	EXPECT_EQ(i40e_free_dma_mem_d(&hw_, &page), I40E_SUCCESS);
	EXPECT_EQ(i40e_remove_pd_bp(&hw_, &info_, idx), I40E_ERR_INVALID_PAGE_DESC_INDEX);

	EXPECT_EQ(i40e_prep_remove_pd_page(&info_, 1), I40E_SUCCESS);
	EXPECT_EQ(i40e_remove_pd_page_new(&hw_, &info_, 1, false), I40E_NOT_SUPPORTED);
	EXPECT_EQ(i40e_remove_pd_page_new(&hw_, &info_, 1, true), I40E_SUCCESS);
	EXPECT_EQ(regs().get(R::PFHMC_SDDATALOW), 0x800u);
	EXPECT_EQ(entries_[1].pd_table.pd_page_addr.va, nullptr);
}

TEST_F(I40eHmcTable, LastSdPassesAndTheNextFails)
{
	ASSERT_EQ(i40e_add_sd_table_entry(&hw_, &info_, 1, I40E_SD_TYPE_PAGED, 0), I40E_SUCCESS);
	EXPECT_EQ(i40e_add_sd_table_entry(&hw_, &info_, 2, I40E_SD_TYPE_PAGED, 0), I40E_ERR_INVALID_SD_INDEX);
	// PD 1023 is descriptor 511 of SD 1, the last one a table of two SDs has room for; 1024 would
	// fall in SD 2. With a null page the driver supplies the backing page itself.
	EXPECT_EQ(i40e_add_pd_table_entry(&hw_, &info_, 1023, nullptr), I40E_SUCCESS);
	EXPECT_EQ(i40e_add_pd_table_entry(&hw_, &info_, 1024, nullptr), I40E_ERR_INVALID_PAGE_DESC_INDEX);
	EXPECT_EQ(i40e_remove_pd_bp(&hw_, &info_, 1024), I40E_ERR_INVALID_PAGE_DESC_INDEX);
	EXPECT_NE(pd(1, 511) & 1, 0u);
	EXPECT_EQ(i40e_remove_pd_bp(&hw_, &info_, 1023), I40E_SUCCESS);
	EXPECT_EQ(i40e_prep_remove_pd_page(&info_, 1), I40E_SUCCESS);
	EXPECT_EQ(i40e_remove_pd_page_new(&hw_, &info_, 1, true), I40E_SUCCESS);
	/* An SD of neither kind is refused before anything is allocated. */
	EXPECT_EQ(i40e_add_sd_table_entry(&hw_, &info_, 0, i40e_sd_entry_type(3), 0), I40E_ERR_INVALID_SD_TYPE);
	EXPECT_EQ(info_.sd_table.ref_cnt, 0u);
	i40e_hmc_info none{};
	// A zeroed table has both a null entry array and a count of 0. The expected code shows that
	// the pointer is checked before the index.
	EXPECT_EQ(i40e_add_sd_table_entry(&hw_, &none, 0, I40E_SD_TYPE_DIRECT, 0), I40E_ERR_BAD_PTR);
}

/* Host records and the model's reading of them, member for member. */
uint64_t member(const u8 *rec, const i40e_ctx_field &f)
{
	uint64_t v = 0;
	// The record is host memory, so the member is read at its declared size in host byte order.
	// Reading 8 bytes at every offset would pull in the neighbours and could run past the end of
	// the record.
	switch (f.size_of) {
	case 1:
		v = rec[f.offset];
		break;
	case 2: {
		uint16_t x;
		memcpy(&x, rec + f.offset, 2);
		v = x;
		break;
	}
	case 4: {
		uint32_t x;
		memcpy(&x, rec + f.offset, 4);
		v = x;
		break;
	}
	default:
		memcpy(&v, rec + f.offset, 8);
	}
	// Bits above the field's width do not reach the context and are dropped before comparing; a
	// 13-bit field keeps the low bits under 0x1FFF. Width 64 is handled apart, because shifting a
	// 64-bit value by 64 is undefined.
	return f.width >= 64 ? v : v & ((uint64_t(1) << f.width) - 1);
}

std::string mismatches(const i40e_ctx_field *table, const u8 *rec, const std::vector<uint64_t> &model)
{
	std::string out;
	// The bound test comes first and guards model[i]: a model that returned fewer fields yields
	// named rows, not a read past its end. Rows are numbered from 1, as in compare_tables.
	for (unsigned i = 0; table[i].width != 0; i++)
		if (i >= model.size() || member(rec, table[i]) != model[i])
			out += "row " + std::to_string(i + 1) + " (lsb " + std::to_string(table[i].lsb) + ") ";
	return out;
}

i40e_txq_context own_tx(uint64_t ring, bool fdir)
{
	i40e_txq_context c{};
	c.new_context = 1;
	// The context holds the ring address in units of 128 bytes, so the ring must be 128-byte
	// aligned for the model to give back the same address.
	c.base = ring / 128;
	c.fdir_enable = fdir;
	c.queue_length = 512;
	c.queue_set = 0x2A5;
	return c;
}

i40e_rxq_context own_rx(uint64_t ring)
{
	i40e_rxq_context c{};
	c.base = ring / 128;
	c.queue_length = 1024;
	// The two buffer sizes have different units: 2048 / 128 gives 16 for data, 256 / 64 gives 4
	// for headers. The model turns both back into bytes.
	c.data_buf_size = 2048 / 128;
	c.hdr_buf_size = 256 / 64;
	c.desc_size = 1;
	c.crc_strip = 1;
	c.l2tag_select = 1;
	c.max_frame = 9728;
	c.tph_desc = c.tph_write_desc = c.tph_data = c.tph_header = 1;
	c.low_rx_queue_threshold = 2;
	c.prefetch_enable = 1;
	return c;
}

// Runs each context test once per backing model, so the same records have to come through a direct
// block and through paged memory alike.
class I40eHmcContext : public I40eHmcCache, public testing::WithParamInterface<i40e_hmc_model> {};

TEST_P(I40eHmcContext, DriversOwnValuesReachTheModel)
{
	up(64, 64, GetParam());
	const uint64_t ring = 0x12345678000ull;
	// First, middle and last of the 64 queues. Ring addresses differ per queue, and only queue 17
	// sets fdir_enable, so a context written to another queue's slot shows up.
	for (u16 q : {u16(0), u16(17), u16(63)}) {
		ASSERT_EQ(i40e_clear_lan_tx_queue_context(&hw_, q), I40E_SUCCESS);
		i40e_txq_context tx = own_tx(ring + q * 0x1000, q == 17);
		ASSERT_EQ(i40e_set_lan_tx_queue_context(&hw_, q, &tx), I40E_SUCCESS);
		const auto m = walker().tx_context(q);
		ASSERT_TRUE(m.has_value());
		EXPECT_EQ(m->ring_iova, ring + q * 0x1000);
		EXPECT_EQ(m->queue_length, 512u);
		EXPECT_TRUE(m->new_context);
		EXPECT_FALSE(m->head_wb_enable);
		EXPECT_EQ(m->queue_set, 0x2A5u);
		EXPECT_EQ(m->fdir_enable, q == 17);
		EXPECT_EQ(mismatches(i40e_hmc_txq_ce_info, reinterpret_cast<u8 *>(&tx), m->fields), "");

		ASSERT_EQ(i40e_clear_lan_rx_queue_context(&hw_, q), I40E_SUCCESS);
		i40e_rxq_context rx = own_rx(ring + q * 0x2000);
		ASSERT_EQ(i40e_set_lan_rx_queue_context(&hw_, q, &rx), I40E_SUCCESS);
		const auto r = walker().rx_context(q);
		ASSERT_TRUE(r.has_value());
		EXPECT_EQ(r->ring_iova, ring + q * 0x2000);
		EXPECT_EQ(r->queue_length, 1024u);
		EXPECT_EQ(r->data_buf_bytes, 2048u);
		EXPECT_EQ(r->hdr_buf_bytes, 256u);
		EXPECT_TRUE(r->desc_32byte);
		EXPECT_TRUE(r->crc_strip);
		EXPECT_EQ(r->max_frame, 9728u);
		EXPECT_EQ(mismatches(i40e_hmc_rxq_ce_info, reinterpret_cast<u8 *>(&rx), r->fields), "");
	}
	/* Neighbours keep their contexts. */
	EXPECT_EQ(walker().tx_context(0)->ring_iova, ring);
	EXPECT_EQ(walker().rx_context(17)->ring_iova, ring + 17 * 0x2000);
}

// Every byte is random, so members carry bits above their field widths. The driver has to mask
// them, or they would spill into neighbouring fields. T must be a plain struct that may be filled
// bytewise.
template <class T> T random_record(std::mt19937_64 &rng)
{
	T rec;
	auto *b = reinterpret_cast<u8 *>(&rec);
	for (size_t i = 0; i < sizeof(T); i++)
		b[i] = u8(rng());
	return rec;
}

TEST_P(I40eHmcContext, RandomRecordsRoundTrip)
{
	up(64, 64, GetParam());
	// The fixed seed makes a failing record number reproducible, and the loop stops at the first
	// bad record so that its message is the one reported.
	std::mt19937_64 rng(0x46a);
	std::string bad;
	for (unsigned n = 0; n < 10000 && bad.empty(); n++) {
		const u16 q = u16(rng() % 64);
		if (n % 2 == 0) {
			i40e_txq_context rec = random_record<i40e_txq_context>(rng);
			ASSERT_EQ(i40e_set_lan_tx_queue_context(&hw_, q, &rec), I40E_SUCCESS);
			const auto m = walker().tx_context(q);
			ASSERT_TRUE(m.has_value());
			bad = mismatches(i40e_hmc_txq_ce_info, reinterpret_cast<u8 *>(&rec), m->fields);
			/* The driver's own reverse gives the members masked to their widths. */
			i40e_txq_context back{};
			ASSERT_EQ(i40e_get_lan_tx_queue_context(&hw_, q, &back), I40E_SUCCESS);
			if (bad.empty())
				bad = mismatches(i40e_hmc_txq_ce_info, reinterpret_cast<u8 *>(&back), m->fields);
			// mismatches() masks the record it is given, so it cannot see stray high bits in what
			// the driver read back. This looks at the raw members: 13 bits of queue length, and a
			// base of at most 57 bits, as a 64-bit address in units of 128 needs.
			if (bad.empty() && (back.queue_length != (rec.queue_length & 0x1FFF) || back.base >> 57 != 0))
				bad = "get";
		} else {
			i40e_rxq_context rec = random_record<i40e_rxq_context>(rng);
			ASSERT_EQ(i40e_set_lan_rx_queue_context(&hw_, q, &rec), I40E_SUCCESS);
			const auto m = walker().rx_context(q);
			ASSERT_TRUE(m.has_value());
			bad = mismatches(i40e_hmc_rxq_ce_info, reinterpret_cast<u8 *>(&rec), m->fields);
			i40e_rxq_context back{};
			ASSERT_EQ(i40e_get_lan_rx_queue_context(&hw_, q, &back), I40E_SUCCESS);
			if (bad.empty())
				bad = mismatches(i40e_hmc_rxq_ce_info, reinterpret_cast<u8 *>(&back), m->fields);
		}
		if (!bad.empty())
			bad = "record " + std::to_string(n) + ": " + bad;
	}
	EXPECT_EQ(bad, "");
}

TEST_P(I40eHmcContext, QueueAtTheCountWritesNothing)
{
	make();
	// The cache is brought up here without up(), so the baseline for the leak check is set by
	// hand.
	zones_before_ = zones();
	/* Before the FPM is backed there is nowhere to write. */
	ASSERT_EQ(i40e_init_lan_hmc(&hw_, 64, 64, 0, 0), I40E_SUCCESS);
	i40e_txq_context tx = own_tx(0x1000, false);
	i40e_rxq_context rx = own_rx(0x1000);
	EXPECT_EQ(i40e_set_lan_tx_queue_context(&hw_, 0, &tx), I40E_ERR_BAD_PTR);
	ASSERT_EQ(i40e_configure_lan_hmc(&hw_, GetParam()), I40E_SUCCESS);

	// 64 transmit contexts take 8192 bytes, already a multiple of 512, so the receive contexts
	// follow without a gap and 10240 bytes cover them all. Queue 64 would be the first context
	// past the end of either array.
	std::vector<uint8_t> before(64 * 128 + 64 * 32), after(before.size());
	ASSERT_TRUE(walker().read(0, before.data(), before.size()));
	EXPECT_EQ(i40e_set_lan_tx_queue_context(&hw_, 64, &tx), I40E_ERR_INVALID_HMC_OBJ_INDEX);
	EXPECT_EQ(i40e_set_lan_rx_queue_context(&hw_, 64, &rx), I40E_ERR_INVALID_HMC_OBJ_INDEX);
	EXPECT_EQ(i40e_clear_lan_tx_queue_context(&hw_, 64), I40E_ERR_INVALID_HMC_OBJ_INDEX);
	EXPECT_EQ(i40e_clear_lan_rx_queue_context(&hw_, 64), I40E_ERR_INVALID_HMC_OBJ_INDEX);
	EXPECT_EQ(i40e_get_lan_rx_queue_context(&hw_, 64, &rx), I40E_ERR_INVALID_HMC_OBJ_INDEX);
	ASSERT_TRUE(walker().read(0, after.data(), after.size()));
	EXPECT_EQ(before, after);
	EXPECT_FALSE(walker().tx_context(64).has_value());

	ASSERT_EQ(i40e_shutdown_lan_hmc(&hw_), I40E_SUCCESS);
	EXPECT_EQ(i40e_set_lan_tx_queue_context(&hw_, 0, &tx), I40E_ERR_BAD_PTR);
	EXPECT_EQ(i40e_clear_lan_rx_queue_context(&hw_, 0), I40E_ERR_BAD_PTR);
}

INSTANTIATE_TEST_SUITE_P(Backing, I40eHmcContext,
			 testing::Values(I40E_HMC_MODEL_DIRECT_ONLY, I40E_HMC_MODEL_PAGED_ONLY),
			 [](const testing::TestParamInfo<i40e_hmc_model> &p) {
				 // These strings end up in the test names, which must be unique within the suite;
				 // a further model in the list needs its own string.
				 return std::string(p.param == I40E_HMC_MODEL_DIRECT_ONLY ? "direct" : "paged");
			 });

/* An FPM of two segments: 14000 queue pairs need 2,240,000 bytes. */
constexpr u32 big = 14000;

TEST_F(I40eHmcCache, TwoSegmentsDirectEachCoverTheirSegment)
{
	make();
	// The limit must be at least the 14000 queues requested and must be set before up(), which
	// keeps the card made above.
	regs().set(R::GLHMC_LANQMAX, 16384);
	up(big, big);
	ASSERT_EQ(hw_.hmc.sd_table.sd_cnt, 2u);
	const auto sds = walker().sds();
	ASSERT_EQ(sds.size(), 2u);
	EXPECT_LE(hw_.hmc.sd_table.sd_entry[0].bp.addr.size, I40E_HMC_DIRECT_BP_SIZE);
	/* The last receive context lies in the second segment. */
	i40e_rxq_context rx = own_rx(0xABC00000ull);
	// The receive base is 14000 * 128 = 1792000, so the last context starts at 1792000 + 13999 *
	// 32 = 2239968, beyond the 2097152 bytes that 512 pages of 4096 cover.
	ASSERT_EQ(i40e_set_lan_rx_queue_context(&hw_, big - 1, &rx), I40E_SUCCESS);
	const auto r = walker().rx_context(big - 1);
	ASSERT_TRUE(r.has_value());
	EXPECT_EQ(r->ring_iova, 0xABC00000ull);
}

/* Zone slots taken until only `left` remain; released on destruction. */
class ZoneSlots {
public:
	explicit ZoneSlots(unsigned left)
	{
		char name[32];
		// Reserves until a request fails, whatever the limit is, then gives `left` zones back. The
		// running number keeps the names distinct.
		for (;;) {
			snprintf(name, sizeof(name), "hmc_fill_%zu", held_.size());
			const ovx_memzone *z = ovx_memzone_reserve(name, 64, -1, 0);
			if (z == nullptr)
				break;
			held_.push_back(z);
		}
		for (unsigned i = 0; i < left && !held_.empty(); i++) {
			ovx_memzone_free(held_.back());
			held_.pop_back();
		}
	}
	~ZoneSlots()
	{
		for (const ovx_memzone *z : held_)
			ovx_memzone_free(z);
	}
	/* Whether `n` more zones can be had now. */
	static bool room_for(unsigned n)
	{
		std::vector<const ovx_memzone *> got;
		char name[32];
		for (unsigned i = 0; i < n; i++) {
			snprintf(name, sizeof(name), "hmc_room_%u", i);
			const ovx_memzone *z = ovx_memzone_reserve(name, 64, -1, 0);
			if (z == nullptr)
				break;
			got.push_back(z);
		}
		// The zones are freed before returning, so the probe itself uses up nothing. Its names
		// differ from those of the constructor, whose zones are still held at that time.
		const bool ok = got.size() == n;
		for (const ovx_memzone *z : got)
			ovx_memzone_free(z);
		return ok;
	}

private:
	std::vector<const ovx_memzone *> held_;
};

TEST_F(I40eHmcCache, PageFailureInALaterSegmentUndoesTheEarlierOnes)
{
	make();
	regs().set(R::GLHMC_LANQMAX, 16384);
	zones_before_ = zones();
	ASSERT_EQ(i40e_init_lan_hmc(&hw_, big, big, 0, 0), I40E_SUCCESS);
	ASSERT_EQ(hw_.hmc.sd_table.sd_cnt, 2u);
	/* Room for SD 0's page and its 512 PDs, SD 1's page and 3 of its PDs. */
	const unsigned room = 1 + 512 + 1 + 3;
	int ret;
	{
		// The scope limits the shortage to the failing call and the probe; the slots are free
		// again before the retry below. The failure comes at the fourth PD of SD 1, when SD 0 is
		// already complete and valid in the hardware.
		ZoneSlots slots(room);
		ret = i40e_configure_lan_hmc(&hw_, I40E_HMC_MODEL_PAGED_ONLY);
		// All 517 zones must be available again, which holds only if the failed call gave back the
		// pages of both SDs.
		EXPECT_TRUE(ZoneSlots::room_for(room)) << "a page of the failed request is still held";
	}
	EXPECT_EQ(ret, I40E_ERR_NO_MEMORY);
	EXPECT_TRUE(walker().sds().empty()) << "SD 0 stays valid in the hardware";
	EXPECT_EQ(walker().sd_writes(), 3u); /* SD 0 written and cleared, SD 1 cleared */
	for (u32 j = 0; j < 2; j++) {
		EXPECT_FALSE(hw_.hmc.sd_table.sd_entry[j].valid);
		EXPECT_EQ(hw_.hmc.sd_table.sd_entry[j].pd_table.pd_entry, nullptr);
	}
	EXPECT_EQ(hw_.hmc.sd_table.ref_cnt, 0u);
	/* With memory back, the same request succeeds. */
	ASSERT_EQ(i40e_configure_lan_hmc(&hw_, I40E_HMC_MODEL_PAGED_ONLY), I40E_SUCCESS);
	EXPECT_EQ(walker().sds().size(), 2u);
}

} // namespace
