/*
 * The packet-forwarding engine's hardware layer on a plain register window
 * (no runtime): the MAC, packet-interface and host-interface accessors,
 * the ordered configuration sequences against scripts, and the driver's
 * register reading beside the model's own.
 */
#include <gtest/gtest.h>

#include "model_script.h"
#include "pfe_hal.h"
#include "pfe_model_regs.h"
#include "pfe_regs.h"

namespace {

using namespace ovx::pfe;
using ovx::model::Script;
using ovx::model::ScriptStep;
namespace m = ovx::zeda_model::pfe_regs;

/* The blocks the layer touches, up to the end of the HIF no-copy block. */
constexpr size_t window_len = 0x360000;

// Each test gets its own register window, and the driver's globals are pointed at it. Registers
// are set up and checked through the model's side of the window, while the functions under test
// reach the same words through CBUS_ADDR, so a wrong address or byte order shows up as a mismatch.
class PfeHal : public ::testing::Test {
protected:
	void SetUp() override
	{
		// A failed assertion in SetUp makes gtest skip the test body, so no accessor runs on a
		// window that could not be made.
		ASSERT_TRUE(win.ok());
		// CBUS_ADDR yields addresses in this window after this call, so it has to come before any
		// use of gemac() or of the hif functions.
		pfe_lib_init(win.view(), nullptr, 0, 0);
		pfe_svr = 0x87040011; /* a revision after the first */
	}
	// pfe_svr is a global that outlives the fixture. Putting a fixed value back keeps one test's
	// revision from deciding the limits that a later test sees.
	void TearDown() override { pfe_svr = SVR_LS1012A_REV1; }
	uint32_t get(uint32_t off) { return win.regs().get(off); }
	// The MAC functions take a base address rather than a port number, and this is the first MAC's
	// base in the current window.
	void *gemac() { return CBUS_ADDR(EMAC1_BASE_ADDR); }

	ovx::model::RegWindow win{window_len};
};

TEST_F(PfeHal, SetRxWritesTheMaximumFrameAndKeepsTheOtherBits)
{
	const uint32_t rcntrl = EMAC1_BASE_ADDR + EMAC_RCNTRL;
	// The length field is the 14 bits from bit 16. With 1536 in it the register starts as
	// 0xC600402F, and 1518 (0x5EE) must turn it into 0xC5EE402F. Bits 30 and 31 are set so that a
	// mask reaching past the field is caught.
	win.regs().set(rcntrl, 0xC000402F | (1536u << 16));
	EXPECT_EQ(gemac_set_rx(gemac(), 1518), 0);
	EXPECT_EQ((get(rcntrl) >> 16) & 0x3FFF, 1518u);
	EXPECT_EQ(get(rcntrl) & ~(0x3FFFu << 16), 0xC000402Fu);
	struct Row {
		int len, ret;
	} const rows[] = {{63, -1}, {64, 0}, {10258, 0}, {10259, -1}, {-1, -1}};
	// The rows sit on both sides of the limits: 64 and 10258 are the shortest and longest lengths
	// taken, 63 and 10259 are refused, and -1 must not pass as a huge unsigned length. The
	// register goes back to 1518 for each row, so a refused length has to leave exactly that value
	// behind.
	for (const Row &r : rows) {
		win.regs().set(rcntrl, 0x4024 | (1518u << 16));
		EXPECT_EQ(gemac_set_rx(gemac(), r.len), r.ret) << r.len;
		EXPECT_EQ((get(rcntrl) >> 16) & 0x3FFF, r.ret == 0 ? uint32_t(r.len) : 1518u) << r.len;
	}
}

TEST_F(PfeHal, TheFirstRevisionRefusesLongFramesAndTruncatesAt1896)
{
	// The revision is read when a length is set, so changing it after SetUp is enough. 1900 lies
	// well inside the general limit of 10258 and is refused purely because of the revision, while
	// 1896 is still accepted.
	pfe_svr = SVR_LS1012A_REV1;
	EXPECT_EQ(gemac_set_rx(gemac(), 1900), -1);
	EXPECT_EQ(gemac_set_rx(gemac(), 1896), 0);
	// The script uses the model's base and plain offsets, so it does not depend on the driver's
	// register names. Where a write has a third value, that value names the bits to compare:
	// 0x4024 under 0x4025 means bit 0, which the read before it supplied as set, has to be cleared
	// while the 0x4024 bits are set.
	const uint32_t b = m::emac1;
	/* The configuration's writes in their order (1 Gb/s, full duplex). */
	Script s(win.regs(), {
		ScriptStep::write(b + 0x144, 4),
		ScriptStep::write(b + 0x190, 5),
		ScriptStep::write(b + 0x1B0, 1896),
		ScriptStep::write(b + 0x1A0, 48),
		ScriptStep::write(b + 0x64, 0),
		ScriptStep::read(b + 0x84, 0x1),
		ScriptStep::write(b + 0x84, 0x4024, 0x4025),
		ScriptStep::read(b + 0x24, 0),
		ScriptStep::write(b + 0x24, 0x20, 0x20),
		ScriptStep::read(b + 0x84, 0x200, 0x200),
		ScriptStep::write(b + 0x84, 0, 0x200),
		ScriptStep::read(b + 0xC4, 0),
		ScriptStep::write(b + 0xC4, 0x4, 0x4),
		ScriptStep::read(b + 0x84, 0x2, 0x2),
		ScriptStep::write(b + 0x84, 0, 0x2),
	});
	// Speed and duplex are changed by separate read-modify-write pairs after the fixed setup, so a
	// reordered or merged access breaks the script.
	const gemac_cfg cfg = {SPEED_1000M, DUPLEX_FULL};
	gemac_set_config(gemac(), &cfg);
	// Checking done() catches a sequence that stops early, which has no wrong access to report.
	EXPECT_TRUE(s.done()) << s.report();
}

TEST_F(PfeHal, LaterRevisionsTruncateAtTheFieldsLimitAndTakeJumboFrames)
{
	// The slower half-duplex setting is used here, but the truncation length depends on the
	// revision and not on the link mode.
	const gemac_cfg cfg = {SPEED_100M, DUPLEX_HALF};
	gemac_set_config(gemac(), &cfg);
	// 0x3FFF is the largest value 14 bits can hold, in place of the 1896 written for the first
	// revision.
	EXPECT_EQ(get(m::emac1 + m::gemac_trunc), 0x3FFFu);
	// Jumbo reception raises the maximum to 10258, the same upper bound that gemac_set_rx accepts.
	gemac_enable_rx_jmb(gemac());
	EXPECT_EQ((get(m::emac1 + m::gemac_rx_ctrl) >> 16) & 0x3FFF, 10258u);
}

TEST_F(PfeHal, AddressSlotsOneToFourOnly)
{
	const uint8_t mac[6] = {0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
	// Counting writes shows that a refused slot touches no register at all, which reading back a
	// few chosen registers could not prove.
	const uint64_t before = win.regs().writes();
	gemac_set_laddrN(gemac(), mac, 5);
	gemac_set_laddrN(gemac(), mac, 0);
	EXPECT_EQ(win.regs().writes(), before) << "slots 0 and 5 do not exist";
	gemac_set_laddrN(gemac(), mac, 3);
	// A slot takes two writes. The first four address bytes go into the low register in order,
	// giving 0x000A0B0C. The last two fill the upper half of the high register, 0x0D0E, above the
	// fixed tag 0x8808.
	EXPECT_EQ(win.regs().writes(), before + 2);
	EXPECT_EQ(get(m::emac1 + 0x508), 0x000A0B0Cu);
	EXPECT_EQ(get(m::emac1 + 0x50C), 0x0D0E8808u);
	// Slot 1 has registers of its own apart from those of slot 3, so its address calculation is
	// checked separately.
	gemac_set_laddrN(gemac(), mac, 1);
	EXPECT_EQ(get(m::emac1 + m::gemac_laddr1_lo), 0x000A0B0Cu);
	EXPECT_EQ(get(m::emac1 + m::gemac_laddr1_hi), 0x0D0E8808u);
	// Clearing zeroes the high register as a whole, so the 0x8808 tag goes along with the address.
	gemac_clear_laddrN(gemac(), 3);
	EXPECT_EQ(get(m::emac1 + 0x508), 0u);
	EXPECT_EQ(get(m::emac1 + 0x50C), 0u);
}

TEST_F(PfeHal, ReceiveDisableLeavesOnlyTheReceivePacketInterrupt)
{
	// Both directions are enabled first, so the combined interrupt mask 0x15 (bits 0, 2 and 4)
	// shows that the second call adds its bits to those of the first.
	hif_rx_enable();
	hif_tx_enable();
	EXPECT_EQ(get(m::hif + m::hif_int_enable), 0x15u);
	EXPECT_EQ(get(m::hif + m::hif_rx_ctrl), 5u);
	EXPECT_EQ(get(m::hif + m::hif_tx_ctrl), 1u);
	hif_rx_disable();
	// From 0x15, bits 0 and 4 go and bit 2 stays, even though hif_tx_disable was not called.
	EXPECT_EQ(get(m::hif + m::hif_int_enable), 0x4u);
	EXPECT_EQ(get(m::hif + m::hif_rx_ctrl), 0u);
	hif_init();
	// The poll register holds 0x400 in both its upper and its lower half.
	EXPECT_EQ(get(m::hif + m::hif_poll_ctrl), 0x04000400u);
}

TEST_F(PfeHal, MacFilterAndPauseBits)
{
	const uint32_t rc = m::emac1 + m::gemac_rx_ctrl;
	// A row gives the register, the bits the function must set and the bits it must clear.
	struct Row {
		void (*fn)(void *);
		uint32_t off, set, clear;
	} const rows[] = {
		{gemac_enable_copy_all, rc, m::gemac_rx_copy_all, 0},  {gemac_disable_copy_all, rc, 0, m::gemac_rx_copy_all},
		{gemac_no_broadcast, rc, m::gemac_rx_no_bcast, 0},      {gemac_allow_broadcast, rc, 0, m::gemac_rx_no_bcast},
		{gemac_enable_pause_rx, rc, m::gemac_rx_pause, 0},      {gemac_disable_pause_rx, rc, 0, m::gemac_rx_pause},
		{gemac_enable, m::emac1 + m::gemac_ctrl, m::gemac_ctrl_enable, 0},
		{gemac_disable, m::emac1 + m::gemac_ctrl, 0, m::gemac_ctrl_enable},
	};
	for (const Row &r : rows) {
		// The bits to be cleared are put in beforehand, so a disable function that does nothing
		// fails. The 0x4024 bits stand for unrelated settings that must survive the change.
		win.regs().set(r.off, 0x00004024 | r.clear);
		r.fn(gemac());
		EXPECT_EQ(get(r.off), (0x00004024u | r.set) & ~r.clear) << std::hex << r.off;
	}
	gemac_enable_pause_tx(gemac());
	// Pause transmission is a plain write of the whole register, not an added bit, and turning it
	// off writes zero.
	EXPECT_EQ(get(m::emac1 + 0x194), 0x10006u);
	gemac_disable_pause_tx(gemac());
	EXPECT_EQ(get(m::emac1 + 0x194), 0u);
	// The two words differ so that swapping low and high would be noticed.
	const uint32_t hash[2] = {0x11111111, 0x22222222};
	gemac_set_hash(gemac(), hash);
	EXPECT_EQ(get(m::emac1 + m::gemac_hash_low), 0x11111111u);
	EXPECT_EQ(get(m::emac1 + m::gemac_hash_high), 0x22222222u);
}

TEST_F(PfeHal, PacketInterfaceConfigurationInOrder)
{
	const uint32_t g = m::egpi1;
	// The values that come from gpi_cfg are 8 in the upper half at 0x8, 0x40 at 0x4C, 0x10 at 0x50
	// and 0x33 at 0x74. The other writes are the same for any configuration.
	std::vector<ScriptStep> steps = {
		ScriptStep::write(g + 0x8, (8u << 16) | 3), ScriptStep::write(g + 0xC, 0x01000010),
		ScriptStep::write(g + 0x10, 0x08000080),    ScriptStep::write(g + 0x14, 0xC0240030),
		ScriptStep::write(g + 0x18, 0xC0240034),    ScriptStep::write(g + 0x1C, 0xC0250030),
		ScriptStep::write(g + 0x20, 0xC0250034),    ScriptStep::write(g + 0x24, 0xC0320010),
		ScriptStep::write(g + 0x34, 0x100),         ScriptStep::write(g + 0x38, 0x10),
		ScriptStep::write(g + 0x60, 0),             ScriptStep::write(g + 0x64, 0),
		ScriptStep::write(g + 0x4C, 0x40),          ScriptStep::write(g + 0x50, 0x10),
		ScriptStep::write(g + 0x68, 1),             ScriptStep::write(g + 0x74, 0x33),
		ScriptStep::write(g + 0x5C, 2000),
	};
	// gpi_init writes 2 and then 0 to the control register before configuring. The order matters
	// to the script, which would fail if the configuration came first.
	std::vector<ScriptStep> init = {ScriptStep::write(g + m::gpi_ctrl, 2), ScriptStep::write(g + m::gpi_ctrl, 0)};
	init.insert(init.end(), steps.begin(), steps.end());
	Script s(win.regs(), init);
	const gpi_cfg cfg = {8, 0x40, 0x10, 0x33};
	gpi_init(CBUS_ADDR(EGPI1_BASE_ADDR), &cfg);
	EXPECT_TRUE(s.done()) << s.report();
	/* Without the extra value, neither of its two writes. */
	win.regs().set(g + 0x74, 0);
	const gpi_cfg plain = {8, 0x40, 0x10, 0};
	// gpi_set_config is called directly, without the control writes of gpi_init. The register was
	// zeroed above because the first configuration had put 0x33 there.
	gpi_set_config(CBUS_ADDR(EGPI1_BASE_ADDR), &plain);
	EXPECT_EQ(get(g + 0x74), 0u);
}

TEST_F(PfeHal, LocalMemoryCopiesSwapEachWord)
{
	const uint32_t src[2] = {0x11223344, 0xAABBCCDD};
	// The length is in bytes, so 8 copies two words. Bytes are reversed inside a word but the
	// words keep their order.
	copy_to_lmem(static_cast<volatile uint32_t *>(CBUS_ADDR(0x1000)), src, sizeof(src));
	EXPECT_EQ(get(0x1000), 0x44332211u);
	EXPECT_EQ(get(0x1004), 0xDDCCBBAAu);
}

/* The driver's register reading beside the model's, the one place they meet. */
TEST(PfeTables, DriverAndModelReadTheSameRegisters)
{
	// Values are widened to 64 bits so that addresses, bit masks and ioctl numbers fit one table.
	// They are constants, so the test needs no window and no fixture.
	struct Pair {
		uint64_t drv, model;
		const char *name;
	} const pairs[] = {
		{CBUS_SIZE, m::cbus_len, "CBUS"},
		{EMAC1_BASE_ADDR, m::emac1, "EMAC1"},
		{EGPI1_BASE_ADDR, m::egpi1, "EGPI1"},
		{EMAC2_BASE_ADDR, m::emac2, "EMAC2"},
		{EGPI2_BASE_ADDR, m::egpi2, "EGPI2"},
		{BMU1_BASE_ADDR, m::bmu1, "BMU1"},
		{BMU2_BASE_ADDR, m::bmu2, "BMU2"},
		{HIF_BASE_ADDR, m::hif, "HIF"},
		{HGPI_BASE_ADDR, m::hgpi, "HGPI"},
		{TMU_BASE_ADDR, m::tmu, "TMU"},
		{CLASS_BASE_ADDR, m::classifier, "CLASS"},
		{HIF_NOCPY_BASE_ADDR, m::hif_nocpy, "HIF_NOCPY"},
		{BMU_ALLOC_CTRL, m::bmu_alloc, "BMU alloc"},
		{CLASS_INQ_PKTPTR, m::class_inq_pktptr, "CLASS inq"},
		{CBUS_BASE_ENGINE, m::engine_base, "engine base"},
		{HIF_TX_CTRL, m::hif_tx_ctrl, "HIF_TX_CTRL"},
		{HIF_TX_BDP_ADDR, m::hif_tx_bdp_addr, "HIF_TX_BDP_ADDR"},
		{HIF_RX_CTRL, m::hif_rx_ctrl, "HIF_RX_CTRL"},
		{HIF_RX_BDP_ADDR, m::hif_rx_bdp_addr, "HIF_RX_BDP_ADDR"},
		{HIF_RX_STATUS, m::hif_rx_status, "HIF_RX_STATUS"},
		{HIF_INT_SRC, m::hif_int_src, "HIF_INT_SRC"},
		{HIF_INT_ENABLE, m::hif_int_enable, "HIF_INT_ENABLE"},
		{HIF_POLL_CTRL, m::hif_poll_ctrl, "HIF_POLL_CTRL"},
		{HIF_CTRL_WALK, m::hif_ctrl_walk, "walk"},
		{BDP_CSR_RX_DMA_ACTV, m::hif_rx_dma_active, "DMA active"},
		{HIF_RXPKT_INT, m::hif_int_rxpkt, "receive interrupt"},
		{EMAC_NETWORK_CONTROL, m::gemac_ctrl, "GEMAC control"},
		{EMAC_RCNTRL, m::gemac_rx_ctrl, "receive control"},
		{EMAC_TCNTRL, m::gemac_tx_ctrl, "transmit control"},
		{EMAC_PHY_ADDR_LOW, m::gemac_laddr1_lo, "slot 1 low"},
		{EMAC_PHY_ADDR_HIGH, m::gemac_laddr1_hi, "slot 1 high"},
		{EMAC_GAUR, m::gemac_hash_high, "hash high"},
		{EMAC_GALR, m::gemac_hash_low, "hash low"},
		{EMAC_TFWR_STR_FWD, m::gemac_tx_fifo, "watermark"},
		{EMAC_TX_PAUSE, m::gemac_pause, "pause"},
		{EMAC_TRUNC_FL, m::gemac_trunc, "truncation"},
		{EMAC_SPEC2_ADD_BOT, m::gemac_laddr2_lo, "slot 2 low"},
		{EMAC_ECNTRL_ETHER_EN, m::gemac_ctrl_enable, "enable"},
		{EMAC_RCNTRL_PROM, m::gemac_rx_copy_all, "copy all"},
		{EMAC_RCNTRL_BC_REJ, m::gemac_rx_no_bcast, "reject broadcast"},
		{EMAC_RCNTRL_FCE, m::gemac_rx_pause, "pause frames"},
		{EMAC_RCNTRL_MAX_FL_SHIFT, m::gemac_rx_maxfrm_shift, "maximum frame shift"},
		{EMAC_ADDR_TYPE, m::gemac_laddr_tag, "slot tag"},
		{GPI_CTRL, m::gpi_ctrl, "GPI control"},
		{BD_CTRL_BUFLEN_MASK, m::bd_len_mask, "descriptor length"},
		{BD_CTRL_DESC_EN, m::bd_enabled, "descriptor enabled"},
		{BD_CTRL_LIFM, m::bd_last, "last buffer"},
		{BD_CTRL_RX_IDLE, m::bd_rx_idle, "idle"},
		{HIF_ADDR_MASK, m::addr_mask, "address mask"},
		{HIF_RX_HDR_SIZE, m::rx_hdr_len, "receive header"},
		{HIF_RX_HDR_CLIENT, m::rx_hdr_client, "header client"},
		{HIF_RX_HDR_QNO, m::rx_hdr_queue, "header queue"},
		{HIF_RX_HDR_CTRL, m::rx_hdr_ctrl, "header control"},
		{HIF_RX_HDR_PTYPE, m::rx_hdr_ptype, "header packet type"},
		{HIF_TX_HDR_SIZE, m::tx_hdr_len, "transmit header"},
		{PFE_CDEV_ETH0_STATE_GET, m::cdev_link_gem0, "link 0"},
		{PFE_CDEV_ETH1_STATE_GET, m::cdev_link_gem1, "link 1"},
		{PFE_CDEV_HIF_INTR_EN, m::cdev_intr_fd, "interrupt fd"},
	};
	// EXPECT rather than ASSERT lets one run list all the differences by name. Other tests mix
	// driver and model names and rely on the two agreeing here.
	for (const Pair &p : pairs)
		EXPECT_EQ(p.drv, p.model) << p.name;
	/* Armed descriptors: enabled, and the last buffer of a frame where the data is valid. */
	EXPECT_TRUE(BD_RX_ARM & m::bd_enabled);
	// A descriptor with data must be both enabled and marked as the last buffer, while one without
	// data must not carry the last mark, or it would end a frame.
	EXPECT_TRUE(BD_TX_DATA_VALID & m::bd_enabled);
	EXPECT_TRUE(BD_TX_DATA_VALID & m::bd_last);
	EXPECT_FALSE(BD_TX_NO_DATA & m::bd_last);
}

} // namespace
