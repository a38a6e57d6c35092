/*
 * The 82542, 82543 and 82544 on scripted register windows: the bit-banged
 * MDIO frames pin by pin, the PHY reset on a software pin, the 82542's
 * register translation, address entries and revision 2 receiver reset,
 * the flow-control limits of the 82542, TBI compatibility and its
 * statistics correction, the inverted signal sense of the 82543's fiber,
 * the 82544's VLAN filter and LED quirks, and PHY identification.
 */
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_82542.h"
#include "e1000_82543.h"
#include "e1000_api.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"
#include "e1000_responders.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ovx::model::RegWindow;
using ovx::model::Script;
using ovx::model::ScriptStep;
using ovx::model::VirtualClock;

/* The pins as the datasheet names them, written out here on their own. */
constexpr u32 MDIO = 1u << 20, MDC = 1u << 21, MDIO_OUT = 1u << 24, MDC_OUT = 1u << 25;
constexpr u32 PHY_RESET_PIN = 1u << 4, PHY_RESET_OUT = 1u << 8;
constexpr u32 VFTA = 0x5600, RCTL = 0x0100, ICS = 0x00c8, IMS = 0x00d0;

// The highest bit comes first, as on the wire, and leading zeros are kept: bits(5, 5) is "00101".
std::string bits(u32 v, int n)
{
	std::string s;
	for (int i = n - 1; i >= 0; i--)
		s += ((v >> i) & 1) ? '1' : '0';
	return s;
}

/* Clause 22 frames after the preamble: start 01, opcode, PHY, register. */
std::string read_frame(u32 phy, u32 reg)
{
	// The frame stops after the register number, at 14 bits, because the PHY drives the rest of a
	// read.
	return "01" "10" + bits(phy, 5) + bits(reg, 5);
}

std::string write_frame(u32 phy, u32 reg, u16 data)
{
	// The driver supplies the "10" turnaround itself on a write, which makes the frame a full 32
	// bits.
	return "01" "01" + bits(phy, 5) + bits(reg, 5) + "10" + bits(data, 16);
}

/* The driver drives MDIO while MDC is low, then pulses MDC; 10 us after
 * every edge. */
void drive(std::vector<ScriptStep> &s, u32 &ctrl, const std::string &frame)
{
	// Each call stands for one run of bits and begins with a single read of DEV_CTRL. The preamble
	// is passed in separately and so has a read of its own. ctrl is a reference because the pin
	// state at the end of one run is the start of the next.
	s.push_back(ScriptStep::read(DEV_CTRL, 0, 0));
	ctrl |= MDIO_OUT | MDC_OUT;
	for (char b : frame) {
		ctrl = b == '1' ? ctrl | MDIO : ctrl & ~MDIO;
		// Data is set up with the clock low, then the clock rises and falls. Three writes with 10
		// us each make 30 us a bit.
		for (u32 v : {ctrl, ctrl | MDC, ctrl}) {
			s.push_back(ScriptStep::write(DEV_CTRL, v));
			s.push_back(ScriptStep::delay(10));
		}
	}
}

/* MDIO released to the PHY, one turnaround clock, 16 data bits sampled
 * while MDC is high, one idle clock. MDIO's data bit means nothing while
 * it is an input, so the writes do not judge it. */
void sample(std::vector<ScriptStep> &s, u32 &ctrl, u16 answer)
{
	s.push_back(ScriptStep::read(DEV_CTRL, 0, 0));
	// Both the direction and the data bit are dropped. The direction matters: if the driver kept
	// driving the pin, it would fight the PHY's answer.
	ctrl &= ~(MDIO_OUT | MDIO);
	s.push_back(ScriptStep::write(DEV_CTRL, ctrl, ~MDIO));
	// A clock without data is two writes, 20 us. The lambda captures ctrl by reference but never
	// changes it, so the clock is low again afterwards.
	auto pulse = [&] {
		s.push_back(ScriptStep::write(DEV_CTRL, ctrl | MDC, ~MDIO));
		s.push_back(ScriptStep::delay(10));
		s.push_back(ScriptStep::write(DEV_CTRL, ctrl, ~MDIO));
		s.push_back(ScriptStep::delay(10));
	};
	pulse();
	for (int i = 15; i >= 0; i--) {
		s.push_back(ScriptStep::write(DEV_CTRL, ctrl | MDC, ~MDIO));
		s.push_back(ScriptStep::delay(10));
		// The mask is the MDIO pin alone, so the script supplies just the answer bit, highest
		// first, and the other pins read as they were last written.
		s.push_back(ScriptStep::read(DEV_CTRL, ((answer >> i) & 1) ? MDIO : 0, MDIO));
		s.push_back(ScriptStep::write(DEV_CTRL, ctrl, ~MDIO));
		s.push_back(ScriptStep::delay(10));
	}
	pulse();
}

// The window is shared by all cases of a test, so registers keep their values from one case to the
// next. That is why tests set the registers they depend on again inside their loops.
class E1000Family8254x : public testing::Test {
protected:
	e1000_hw record(u16 id)
	{
		// Only the function table and the MAC parameters are set up. Tests that need PHY or NVM
		// parameters call those steps themselves or fill in the hooks by hand.
		e1000_hw hw = {};
		hw.hw_addr = win_.view();
		hw.device_id = id;
		EXPECT_EQ(e1000_setup_init_funcs(&hw, false), E1000_SUCCESS);
		EXPECT_EQ(e1000_init_mac_params(&hw), E1000_SUCCESS);
		return hw;
	}
	u32 reg(u32 off) { return win_.regs().get(off); }
	void set(u32 off, u32 v) { win_.regs().set(off, v); }
	VirtualClock clock_;
	RegWindow win_;
};

// The expected pin traffic is built from the frame strings and compared write by write, so order,
// level and timing are all checked. The idle bits are part of each expected value, and losing one
// of them would show at the first write.
TEST_F(E1000Family8254x, BitBangedMdioFrames)
{
	const u32 idle = DEV_CTRL_SLU | DEV_CTRL_FD; /* bits the frames must keep */
	struct Case {
		const char *what;
		bool read;
		u32 phy, reg;
		u16 data;
	} cases[] = {
		{"read of the identifier at PHY 1", true, 1, PHY_ID1, 0x0141},
		{"read with every data bit set", true, 1, PHY_STATUS, 0xffff},
		{"read at PHY 7, register 31", true, 7, 31, 0xa5c3},
		{"write of 0x1234 to register 4 at PHY 1", false, 1, PHY_AUTONEG_ADV, 0x1234},
		{"write at PHY 31, register 0", false, 31, PHY_CONTROL, 0x8000},
	};
	// This checks the helper before it is relied on: 01 01 00001 00100 10 is 0x5092, followed by
	// the data 0x1234.
	ASSERT_EQ(write_frame(1, 4, 0x1234), bits(0x50921234, 32)) << "the frame of the worked example";
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		set(DEV_CTRL, idle);
		e1000_hw hw = record(0x1004);
		hw.phy.addr = c.phy;
		std::vector<ScriptStep> steps;
		u32 ctrl = idle;
		drive(steps, ctrl, std::string(32, '1'));
		if (c.read) {
			drive(steps, ctrl, read_frame(c.phy, c.reg));
			sample(steps, ctrl, c.data);
		} else {
			drive(steps, ctrl, write_frame(c.phy, c.reg, c.data));
		}
		Script script(win_.regs(), steps);
		// A read should take 46 * 30 + 18 * 20 = 1740 us and a write 64 * 30 = 1920 us. The 18 are
		// the turnaround, 16 data bits and the idle clock.
		const u64 start = clock_.now_us();
		u16 got = 0;
		if (c.read) {
			ASSERT_EQ(e1000_read_phy_reg_82543(&hw, c.reg, &got), E1000_SUCCESS);
			EXPECT_EQ(got, c.data);
		} else {
			ASSERT_EQ(e1000_write_phy_reg_82543(&hw, c.reg, c.data), E1000_SUCCESS);
		}
		EXPECT_TRUE(script.done()) << script.report();
		/* 46 bits and 18 clocks for a read, 64 bits for a write. */
		EXPECT_EQ(clock_.now_us() - start, c.read ? 46u * 30 + 18 * 20 : 64u * 30);
	}
}

TEST_F(E1000Family8254x, MdioRegisterAbove31TouchesNothing)
{
	e1000_hw hw = record(0x1004);
	// The register number has five bits in the frame, so 32 cannot be sent. The access counters
	// show that the check comes before the first touch of the pins.
	const u64 writes = win_.regs().writes(), reads = win_.regs().reads();
	u16 v = 0;
	EXPECT_EQ(e1000_read_phy_reg_82543(&hw, 32, &v), E1000_ERR_PARAM);
	EXPECT_EQ(e1000_write_phy_reg_82543(&hw, 32, 1), E1000_ERR_PARAM);
	EXPECT_EQ(win_.regs().writes(), writes);
	EXPECT_EQ(win_.regs().reads(), reads);
}

TEST_F(E1000Family8254x, PhyResetOnSoftwarePin4)
{
	e1000_hw hw = record(0x1004);
	set(DEV_CTRL_EXT, 0x00000e00 | PHY_RESET_PIN);
	// The pin starts as a high input. The expected values are 0x0f00 with the PHY held in reset
	// for 10 ms and 0x0f10 when it is let go, and the unrelated bits 0xe00 stay in both.
	Script script(win_.regs(), {
					   ScriptStep::read(DEV_CTRL_EXT, 0, 0),
					   /* an output, driven low: the PHY is in reset */
					   ScriptStep::write(DEV_CTRL_EXT, 0x00000e00 | PHY_RESET_OUT),
					   ScriptStep::delay(10000),
					   ScriptStep::write(DEV_CTRL_EXT, 0x00000e00 | PHY_RESET_OUT | PHY_RESET_PIN),
					   ScriptStep::delay(150),
				   });
	// record() does not run e1000_init_phy_params, so the hook that the reset calls at its end is
	// put in here.
	hw.phy.ops.get_cfg_done = e1000_get_cfg_done_generic;
	EXPECT_EQ(e1000_phy_hw_reset_82543(&hw), E1000_SUCCESS);
	EXPECT_TRUE(script.done()) << script.report();
}

TEST_F(E1000Family8254x, PhyIdentification)
{
	struct Case {
		const char *what;
		u16 id;
		u32 phy_id;
		s32 want;
	} cases[] = {
		{"82544 with its PHY", 0x1008, M88E1000_I_PHY_ID, E1000_SUCCESS},
		{"82544 with the 82543's PHY", 0x1008, M88E1000_E_PHY_ID, E1000_ERR_PHY},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RegWindow win;
		MdicPhy phy(win.regs());
		// The identifier is spread over two 16-bit registers, upper half first.
		phy.regs[PHY_ID1] = u16(c.phy_id >> 16);
		phy.regs[PHY_ID2] = u16(c.phy_id);
		e1000_hw hw = {};
		hw.hw_addr = win.view();
		hw.device_id = c.id;
		ASSERT_EQ(e1000_setup_init_funcs(&hw, false), E1000_SUCCESS);
		ASSERT_EQ(e1000_init_mac_params(&hw), E1000_SUCCESS);
		EXPECT_EQ(e1000_init_phy_params(&hw), c.want);
		// Type, delay and access functions are expected in both cases: they are in place even when
		// the identifier turns out to be the wrong one.
		EXPECT_EQ(hw.phy.type, e1000_phy_m88);
		EXPECT_EQ(hw.phy.reset_delay_us, 10000u);
		EXPECT_EQ(hw.phy.ops.read_reg, e1000_read_phy_reg_m88);
		EXPECT_EQ(win.regs().get(DEV_CTRL) & DEV_CTRL_PHY_RST, 0u) << "the 82544 reset its PHY and let it go";
	}

	/* An 82543 told to skip the PHY reset leaves pin 4 alone; with no PHY
	 * on the pins the identifier reads 0. */
	e1000_hw hw = record(0x1004);
	hw.dev_spec._82543.skip_phy_reset = true;
	// The one step is a sentinel on the register that holds the reset pin. It must still be
	// waiting after the call.
	Script untouched(win_.regs(), {ScriptStep::read(DEV_CTRL_EXT, 0, 0)});
	EXPECT_EQ(e1000_init_phy_params(&hw), E1000_ERR_PHY);
	EXPECT_EQ(untouched.position(), 0u);
	EXPECT_FALSE(untouched.failed()) << untouched.report();

	// A fiber port has no PHY to identify, and that counts as success.
	e1000_hw fiber = record(0x1001);
	EXPECT_EQ(e1000_init_phy_params(&fiber), E1000_SUCCESS);
	EXPECT_EQ(fiber.phy.type, e1000_phy_none);
}

TEST_F(E1000Family8254x, Translation82542)
{
	const std::pair<u32, u32> cases[] = {
		{0x5400, 0x0040}, {0x0000, 0x0000}, {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2800, 0x0110},
		{0x2918, 0x0150}, {0x3418, 0x8018}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5600, 0x0600},
		{0x5404, 0x5404}, {0x2814, 0x2814},
	};
	// The match is by exact offset, not by range. 0x5400 moves to 0x0040 while 0x5404, right
	// behind it, comes back unchanged, as does any other offset in the table that has no
	// counterpart.
	for (const auto &[reg, want] : cases)
		EXPECT_EQ(e1000_translate_register_82542(reg), want) << std::hex << reg;
}

TEST_F(E1000Family8254x, AddressEntries82542)
{
	e1000_hw hw = record(0x1000);
	u8 zero[6] = {}, addr[6] = {0x00, 0x1b, 0x21, 0x3c, 0x4d, 0x5e}, tail[6] = {0, 0, 0, 0, 0, 0x01};
	set(RX_ADDR_LOW(3), 0xdeadbeef);
	set(RX_ADDR_HIGH(3), 0xffffffff);
	// Entry 3 is filled with garbage first, so the zeros prove that both halves are written and
	// that the valid bit is withheld.
	EXPECT_EQ(e1000_rar_set(&hw, zero, 3), E1000_SUCCESS);
	EXPECT_EQ(reg(RX_ADDR_LOW(3)), 0u);
	EXPECT_EQ(reg(RX_ADDR_HIGH(3)), 0u) << "an all-zero address is not valid";
	EXPECT_EQ(e1000_rar_set(&hw, addr, 1), E1000_SUCCESS);
	// Bytes go in lowest first: 00 1b 21 3c becomes 0x3c211b00, and 4d 5e becomes 0x5e4d with the
	// valid bit 31 on top.
	EXPECT_EQ(reg(RX_ADDR_LOW(1)), 0x3c211b00u);
	EXPECT_EQ(reg(RX_ADDR_HIGH(1)), 0x80005e4du);
	EXPECT_EQ(e1000_rar_set(&hw, tail, 2), E1000_SUCCESS);
	EXPECT_EQ(reg(RX_ADDR_HIGH(2)), 0x80000100u) << "one non-zero byte makes it valid";
}

/* NVM words from a table; others read as blank. */
std::map<u16, u16> g_nvm;
// Both the table and this switch outlive a test, so every test that uses table_nvm_read sets them
// before its first call.
bool g_nvm_fails;
s32 table_nvm_read(e1000_hw *, u16 off, u16 words, u16 *data)
{
	if (g_nvm_fails)
		return E1000_ERR_NVM;
	for (u16 i = 0; i < words; i++)
		data[i] = g_nvm.count(u16(off + i)) ? g_nvm[u16(off + i)] : 0xffff;
	return E1000_SUCCESS;
}

// Revision 2 must have its receiver in reset while the address entries are written, with 5 ms
// after entering and 1 ms after leaving. Revision 3 goes straight to the writes. The script names
// only the registers whose order matters.
TEST_F(E1000Family8254x, InitHw82542ReceiverResetOnRevision2)
{
	for (u8 rev : {u8(2), u8(3)}) {
		SCOPED_TRACE(int(rev));
		// NVM words hold the address with the lower byte first, so 0x1b00 gives the bytes 00 and
		// 1b.
		g_nvm = {{0, 0x1b00}, {1, 0x3c21}, {2, 0x5e4d}, {NVM_INIT_CONTROL2_REG, 0x3000}};
		g_nvm_fails = false;
		e1000_hw hw = record(0x1000);
		hw.nvm.ops.read = table_nvm_read;
		hw.revision_id = rev;
		hw.dev_spec._82542.pci_priority = true;
		ASSERT_EQ(e1000_read_mac_addr(&hw), E1000_SUCCESS);
		EXPECT_EQ(hw.mac.addr[1], 0x1b);
		EXPECT_EQ(hw.mac.addr[5], 0x5e);
		set(DEV_CTRL, 0); /* no signal on the 82542: no link polling */
		/* The receiver is held in reset around the address writes, and
		 * the multicast table comes after it is let go. */
		std::vector<ScriptStep> steps;
		if (rev == 2)
			steps = {ScriptStep::write(RCTL, RX_CTRL_RST), ScriptStep::delay(5000),
				 ScriptStep::write(RX_ADDR_LOW(0), 0x3c211b00), ScriptStep::write(RCTL, 0),
				 ScriptStep::delay(1000), ScriptStep::write(MULTICAST_TABLE, 0)};
		else
			steps = {ScriptStep::write(RX_ADDR_LOW(0), 0x3c211b00), ScriptStep::write(MULTICAST_TABLE, 0)};
		steps.push_back(ScriptStep::read(RCTL, 0, 0)); /* not reached: nothing more on RX_CTRL */
		Script script(win_.regs(), steps);
		EXPECT_EQ(e1000_init_hw(&hw), E1000_SUCCESS);
		// The final step is never meant to be used. A position just before it means that the
		// receiver control was left alone after the multicast table.
		EXPECT_EQ(script.position(), steps.size() - 1) << script.report();
		EXPECT_FALSE(script.failed()) << script.report();
		EXPECT_TRUE(reg(DEV_CTRL) & DEV_CTRL_PRIOR);
		EXPECT_EQ(reg(FC_TYPE), 0x8808u);
		// The multicast address for pause frames, 01:80:c2:00:00:01, is stored lowest byte first,
		// so its first four bytes read 0x00c28001.
		EXPECT_EQ(reg(FC_ADDR_LOW), 0x00c28001u);
	}
}

// The 82542 path always takes transmit pause out of the mode the NVM asks for, and early transmit
// reporting takes receive pause out too. So 0x3000, full, ends as receive only, or as none when
// early reporting is on.
TEST_F(E1000Family8254x, FlowControlLimits82542)
{
	struct Case {
		const char *what;
		u16 word0f;
		bool tx_early;
		e1000_fc_mode want;
	} cases[] = {
		{"full becomes receive only", 0x3000, false, e1000_fc_rx_pause},
		{"transmit only becomes none", 0x2000, false, e1000_fc_none},
		{"full with early transmit reporting becomes none", 0x3000, true, e1000_fc_none},
		{"none stays none", 0x0000, false, e1000_fc_none},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		g_nvm = {{NVM_INIT_CONTROL2_REG, c.word0f}};
		g_nvm_fails = false;
		e1000_hw hw = record(0x1000);
		hw.nvm.ops.read = table_nvm_read;
		hw.mac.report_tx_early = c.tx_early;
		hw.fc.pause_time = 0x680;
		set(DEV_CTRL, 0);
		EXPECT_EQ(e1000_setup_link(&hw), E1000_SUCCESS);
		EXPECT_EQ(hw.fc.current_mode, c.want);
		// The pause timer is written in every case, including those that end with flow control
		// off.
		EXPECT_EQ(reg(FC_TX_TIMER), 0x680u);
	}
	// A failed NVM read must stop the link set-up and come back unchanged.
	g_nvm_fails = true;
	e1000_hw hw = record(0x1000);
	hw.nvm.ops.read = table_nvm_read;
	EXPECT_EQ(e1000_setup_link(&hw), E1000_ERR_NVM);
}

TEST_F(E1000Family8254x, PinDirectionsFromTheNvm)
{
	g_nvm = {{NVM_INIT_CONTROL2_REG, 0x00a0}};
	g_nvm_fails = false;
	e1000_hw hw = record(0x1001); /* fiber 82543 */
	hw.nvm.ops.read = table_nvm_read;
	set(DEV_CTRL_EXT, 0xffffffff);
	set(DEV_CTRL, DEV_CTRL_SWDPIN1);
	EXPECT_EQ(e1000_setup_link(&hw), E1000_SUCCESS);
	// The NVM's pin bits land four places higher, 0xa0 << 4 = 0xa00. The register was all ones
	// before, so it is replaced and not merged.
	EXPECT_EQ(reg(DEV_CTRL_EXT), 0x00000a00u);
	g_nvm_fails = true;
	EXPECT_EQ(e1000_setup_link(&hw), E1000_ERR_NVM);
}

// Both parts run with pci_priority set, but only the 82543 may turn it into the control bit. The
// 82544 must ignore it.
TEST_F(E1000Family8254x, InitHwReceivePriorityOnlyOn82543)
{
	g_nvm = {};
	g_nvm_fails = false;
	for (u16 id : {u16(0x1001), u16(0x1009)}) {
		SCOPED_TRACE(id);
		e1000_hw hw = record(id);
		hw.nvm.ops.read = table_nvm_read;
		hw.dev_spec._82543.pci_priority = true;
		set(DEV_CTRL, DEV_CTRL_SWDPIN1);
		set(VLAN_ETHER_TYPE, 0x8100);
		/* Every multicast word is cleared, once, in order. */
		std::vector<ScriptStep> steps;
		// The steps are matched in order, so a skipped, repeated or swapped word breaks the
		// script.
		for (u32 n = 0; n < 128; n++)
			steps.push_back(ScriptStep::write(MULTICAST_TABLE_REG(n), 0));
		Script script(win_.regs(), steps);
		EXPECT_EQ(e1000_init_hw(&hw), E1000_SUCCESS);
		EXPECT_TRUE(script.done()) << script.report();
		EXPECT_EQ(bool(reg(DEV_CTRL) & DEV_CTRL_PRIOR), hw.mac.type == e1000_82543);
		EXPECT_EQ(reg(VLAN_ETHER_TYPE), 0u);
	}
}

TEST_F(E1000Family8254x, FiberSignalIsActiveLow)
{
	struct Case {
		const char *what;
		u32 ctrl;
		bool second_forces;
	} cases[] = {
		{"signal (pin 1 low), silent partner: forced on the second check", 0, true},
		{"no signal (pin 1 high): nothing forced", DEV_CTRL_SWDPIN1, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(0x1001);
		// The transmit configuration word normally comes from the link set-up, which is not run
		// here. The checks work from this saved copy.
		hw.mac.txcw = TXCW_ANE | TXCW_FD;
		set(DEV_CTRL, c.ctrl);
		set(DEV_STATUS, 0);
		set(RX_CONFIG_WORD, 0);
		EXPECT_EQ(e1000_check_for_link(&hw), E1000_SUCCESS);
		// One failed check may only mean that negotiation is still under way, so the link is
		// forced on the second.
		EXPECT_EQ(reg(DEV_CTRL), c.ctrl) << "the first check only notes the failure";
		(void)e1000_check_for_link(&hw);
		EXPECT_EQ(bool(reg(DEV_CTRL) & DEV_CTRL_SLU), c.second_forces);
		if (c.second_forces) {
			EXPECT_TRUE(reg(DEV_CTRL) & DEV_CTRL_FD);
			EXPECT_EQ(reg(TX_CONFIG_WORD), TXCW_FD) << "auto-negotiation off";
		}
	}
	/* The partner starts negotiating: back to auto-negotiation. */
	e1000_hw hw = record(0x1001);
	// SLU stands for a link forced earlier, and RXCW_C says that configuration words are arriving.
	// The check must undo the force and restore the full saved word.
	hw.mac.txcw = TXCW_ANE | TXCW_FD;
	set(DEV_CTRL, DEV_CTRL_SLU);
	set(RX_CONFIG_WORD, RXCW_C);
	EXPECT_EQ(e1000_check_for_link(&hw), E1000_SUCCESS);
	EXPECT_EQ(reg(DEV_CTRL) & DEV_CTRL_SLU, 0u);
	EXPECT_EQ(reg(TX_CONFIG_WORD), TXCW_ANE | TXCW_FD);
	EXPECT_TRUE(hw.mac.serdes_has_link);
}

TEST_F(E1000Family8254x, LedPolarity)
{
	struct Case {
		const char *what;
		u16 id;
		u32 on, off; /* pin 0 data and direction */
	} cases[] = {
		{"copper 82544: on drives the pin low", 0x1008, DEV_CTRL_SWDPIO0, DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0},
		{"fiber 82544", 0x1009, DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0, DEV_CTRL_SWDPIO0},
		{"copper 82543", 0x1004, DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0, DEV_CTRL_SWDPIO0},
		{"82542", 0x1000, DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0, DEV_CTRL_SWDPIO0},
	};
	// Data and direction are judged together. The pin has to be an output in both states, since
	// only then does its data bit set the level.
	const u32 pins = DEV_CTRL_SWDPIN0 | DEV_CTRL_SWDPIO0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(c.id);
		set(DEV_CTRL, DEV_CTRL_SLU);
		EXPECT_EQ(e1000_led_on(&hw), E1000_SUCCESS);
		EXPECT_EQ(reg(DEV_CTRL), DEV_CTRL_SLU | c.on);
		EXPECT_EQ(e1000_led_off(&hw), E1000_SUCCESS);
		EXPECT_EQ(reg(DEV_CTRL) & pins, c.off);
	}
}

TEST_F(E1000Family8254x, VlanFilterOddEntryOf82544)
{
	// For an odd entry on the 82544 the entry before it is read first and written back last. The
	// order matters because the value has to be saved before the odd write can disturb it.
	struct Case {
		const char *what;
		u16 id;
		u32 index;
		std::vector<ScriptStep> steps;
	} cases[] = {
		{"82544 entry 5 rewrites entry 4 afterwards", 0x1008, 5,
		 {ScriptStep::read(VFTA + 16, 0xaaaa), ScriptStep::write(VFTA + 20, 0x1234),
		  ScriptStep::write(VFTA + 16, 0xaaaa)}},
		{"82544 entry 4 is a plain write", 0x1008, 4, {ScriptStep::write(VFTA + 16, 0x1234)}},
		{"82543 entry 5 is a plain write", 0x1004, 5, {ScriptStep::write(VFTA + 20, 0x1234)}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(c.id);
		// Two sentinels follow the case's own steps, so one more access to either neighbour would
		// move the position past c.steps.size().
		std::vector<ScriptStep> steps = c.steps;
		/* Neither neighbour is touched again. */
		steps.push_back(ScriptStep::read(VFTA + 16, 0, 0));
		steps.push_back(ScriptStep::read(VFTA + 20, 0, 0));
		Script script(win_.regs(), steps);
		e1000_write_vfta(&hw, c.index, 0x1234);
		EXPECT_EQ(script.position(), c.steps.size()) << script.report();
		EXPECT_FALSE(script.failed()) << script.report();
	}
}

/* A PHY answered from a table, for the link checks. */
std::map<u32, u16> g_phy;
// The all-ones value matches no register, which means that no read fails.
u32 g_phy_fail_reg = ~0u;
s32 table_phy_read(e1000_hw *, u32 off, u16 *v)
{
	if (off == g_phy_fail_reg)
		return E1000_ERR_PHY;
	*v = g_phy.count(off) ? g_phy[off] : 0;
	return E1000_SUCCESS;
}
// Writes succeed even for the failing register, so an error in a test can only come from a read.
s32 table_phy_write(e1000_hw *, u32 off, u16 v)
{
	g_phy[off] = v;
	return E1000_SUCCESS;
}

TEST_F(E1000Family8254x, TbiStoreBadPacketsFollowsTheSpeed)
{
	// In pssr the two top bits give the speed, 0x8000 for 1000 Mb/s and 0x4000 for 100, and 0x2000
	// is full duplex. The failing register in the third case is read for flow control, after the
	// speed has been handled, so the setting must change although an error is returned.
	struct Case {
		const char *what;
		u16 pssr;       /* PHY specific status: speed, duplex */
		u32 status;     /* DEV_STATUS speed */
		bool sbp_before;
		bool sbp_after;
		u32 ctrl_speed;
		u32 fail_reg;
		s32 want;
	} cases[] = {
		{"1000 Mb/s link turns it on", 0x8000 | 0x2000, DEV_STATUS_SPEED_1000, false, true, DEV_CTRL_SPD_1000,
		 ~0u, E1000_SUCCESS},
		{"100 Mb/s link turns it off", 0x4000 | 0x2000, DEV_STATUS_SPEED_100, true, false, DEV_CTRL_SPD_100,
		 ~0u, E1000_SUCCESS},
		{"a flow-control failure is still reported", 0x8000 | 0x2000, DEV_STATUS_SPEED_1000, false, true,
		 DEV_CTRL_SPD_1000, PHY_AUTONEG_ADV, E1000_ERR_PHY},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		g_phy = {{PHY_STATUS, MII_SR_LINK_STATUS | MII_SR_AUTONEG_COMPLETE},
			 {M88E1000_PHY_SPEC_STATUS, c.pssr}};
		g_phy_fail_reg = c.fail_reg;
		e1000_hw hw = record(0x1004);
		hw.phy.type = e1000_phy_m88;
		hw.phy.ops.read_reg = table_phy_read;
		hw.phy.ops.write_reg = table_phy_write;
		hw.mac.autoneg = true;
		hw.mac.get_link_status = true;
		// Compatibility is only the permission. Whether bad packets are really stored is a second
		// flag, which the link check turns on and off with the speed.
		e1000_set_tbi_compatibility_82543(&hw, true);
		if (c.sbp_before)
			hw.dev_spec._82543.tbi_flags |= TBI_SBP_ENABLED;
		set(RX_CTRL, c.sbp_before ? RX_CTRL_SBP : 0);
		set(DEV_STATUS, c.status | DEV_STATUS_LU | DEV_STATUS_FD);
		EXPECT_EQ(e1000_check_for_link(&hw), c.want);
		EXPECT_EQ(e1000_tbi_sbp_enabled_82543(&hw), c.sbp_after);
		EXPECT_EQ(bool(reg(RX_CTRL) & RX_CTRL_SBP), c.sbp_after);
		EXPECT_EQ(reg(DEV_CTRL) & (DEV_CTRL_SPD_SEL | DEV_CTRL_FD | DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX),
			  c.ctrl_speed | DEV_CTRL_FD | DEV_CTRL_FRCSPD | DEV_CTRL_FRCDPX)
			<< "the MAC took the PHY's speed and duplex";
	}
	// The variable is shared by the whole file, and a failure left in it would break later reads.
	g_phy_fail_reg = ~0u;

	/* The switches do nothing on other MAC types; a reset turns it off. */
	e1000_hw other = record(0x1008);
	e1000_set_tbi_compatibility_82543(&other, true);
	EXPECT_EQ(other.dev_spec._82543.tbi_flags, 0u);
	e1000_hw hw = record(0x1004);
	hw.dev_spec._82543.tbi_flags = TBI_COMPAT_ENABLED | TBI_SBP_ENABLED;
	EXPECT_EQ(e1000_reset_hw(&hw), E1000_SUCCESS);
	EXPECT_FALSE(e1000_tbi_sbp_enabled_82543(&hw));
	// The window does not clear the reset bit the way hardware does, so it remains as proof that
	// the reset was issued.
	EXPECT_EQ(reg(DEV_CTRL) & DEV_CTRL_RST, DEV_CTRL_RST);
	e1000_hw fiber = record(0x1001);
	EXPECT_FALSE(fiber.dev_spec._82543.tbi_flags & TBI_COMPAT_ENABLED);
}

// With a forced 10 Mb/s link the check runs the workaround with interrupts masked. Reading the
// causes would lose them, so those other than the link change are raised again: 0x7 without bit 2
// is 0x3. The PHY registers it used end at 0.
TEST_F(E1000Family8254x, ForcedTenMegabitLinkRunsTheWorkaroundAndRestoresInterrupts)
{
	g_phy = {{PHY_STATUS, MII_SR_LINK_STATUS | 0x7800}};
	e1000_hw hw = record(0x1004);
	hw.phy.type = e1000_phy_m88;
	hw.phy.ops.read_reg = table_phy_read;
	hw.phy.ops.write_reg = table_phy_write;
	hw.mac.autoneg = false;
	hw.mac.forced_speed_duplex = ADVERTISE_10_HALF;
	hw.mac.get_link_status = true;
	set(INT_CAUSE, 0x7);
	const u64 start = clock_.now_us();
	EXPECT_EQ(e1000_check_for_link(&hw), E1000_ERR_CONFIG) << "forced links always answer so";
	EXPECT_EQ(reg(ICS), 0x3u) << "causes other than the link change are raised again";
	EXPECT_EQ(reg(IMS), 0x9du);
	EXPECT_EQ(g_phy[M88E1000_PHY_GEN_CONTROL], 0x0000) << "transmitter on again";
	EXPECT_EQ(g_phy[M88E1000_PHY_PAGE_SELECT], 0x0000);
	EXPECT_GE(clock_.now_us() - start, 1150000u);
	EXPECT_LE(clock_.now_us() - start, 5200000u);

	/* At 100 Mb/s no workaround runs. */
	g_phy.clear();
	g_phy[PHY_STATUS] = MII_SR_LINK_STATUS;
	hw.mac.forced_speed_duplex = ADVERTISE_100_FULL;
	// The flag asks for a fresh look at the link, so it is raised again before the second check.
	hw.mac.get_link_status = true;
	set(IMS, 0);
	EXPECT_EQ(e1000_check_for_link(&hw), E1000_ERR_CONFIG);
	EXPECT_EQ(reg(IMS), 0u);
	// count() is used because operator[] would create the entry and hide that it was never
	// written.
	EXPECT_EQ(g_phy.count(M88E1000_PHY_GEN_CONTROL), 0u);
}

// A stored frame carries one byte too many and was counted as a CRC error. The correction shortens
// it by one and moves it to the good counters: 65 bytes become 64, the count leaves prc127 for
// prc64, and 64 is added to the bytes. Counters already at 0 are not taken below it.
TEST_F(E1000Family8254x, TbiStatisticsCorrection)
{
	u8 unicast[6] = {0x00, 0x1b, 0x21, 0, 0, 1}, broadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff},
	   multicast[6] = {0x01, 0x00, 0x5e, 0, 0, 1};
	struct Case {
		const char *what;
		u32 len;
		u8 *dst;
		e1000_hw_stats before, after;
	};
	// Each record starts zeroed and only the named counters are filled, so every other counter is
	// expected to be 0.
	auto with = [](auto fill) {
		e1000_hw_stats s = {};
		fill(s);
		return s;
	};
	const Case cases[] = {
		{"65 bytes: one count from 65..127 to 64", 65, unicast,
		 with([](e1000_hw_stats &s) { s.crcerrs = 1, s.prc127 = 1; }),
		 with([](e1000_hw_stats &s) { s.rx_good_packets = 1, s.rx_good_bytes = 64, s.prc64 = 1; })},
		{"broadcast of 128 bytes", 128, broadcast,
		 with([](e1000_hw_stats &s) { s.crcerrs = 2, s.prc255 = 1; }),
		 with([](e1000_hw_stats &s) { s.crcerrs = 1, s.rx_good_packets = 1, s.rx_good_bytes = 127, s.bprc = 1, s.prc127 = 1; })},
		{"multicast of 1523 bytes at the largest frame", 1523, multicast,
		 with([](e1000_hw_stats &s) { s.crcerrs = 1, s.roc = 1; }),
		 with([](e1000_hw_stats &s) { s.rx_good_packets = 1, s.rx_good_bytes = 1522, s.mprc = 1, s.prc1522 = 1; })},
		{"counts the driver has not gathered yet stay at 0", 65, nullptr, {},
		 with([](e1000_hw_stats &s) { s.rx_good_packets = 1, s.rx_good_bytes = 64, s.prc64 = 1; })},
		{"an empty frame changes nothing", 0, unicast, {}, {}},
	};
	e1000_hw hw = record(0x1004);
	hw.dev_spec._82543.tbi_flags = TBI_COMPAT_ENABLED | TBI_SBP_ENABLED;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw_stats s = c.before;
		e1000_tbi_adjust_stats_82543(&hw, &s, c.len, c.dst, 1522);
		// The whole record is compared, so a change in a counter that no case mentions is caught
		// as well.
		EXPECT_EQ(memcmp(&s, &c.after, sizeof(s)), 0)
			<< "crc " << s.crcerrs << " gprc " << s.rx_good_packets << " gorc " << s.rx_good_bytes << " 64 " << s.prc64
			<< " 127 " << s.prc127 << " 255 " << s.prc255 << " roc " << s.roc;
	}
	/* Without store-bad-packets nothing is corrected. */
	hw.dev_spec._82543.tbi_flags = TBI_COMPAT_ENABLED;
	// Compatibility alone is not enough. Without the second flag the frame was never stored, so
	// its CRC error has to stand.
	e1000_hw_stats s = {};
	s.crcerrs = 1;
	e1000_tbi_adjust_stats_82543(&hw, &s, 65, unicast, 1522);
	EXPECT_EQ(s.crcerrs, 1u);
	EXPECT_EQ(s.rx_good_packets, 0u);
}

TEST_F(E1000Family8254x, ParametersOfTheFamilies)
{
	struct Case {
		u16 id;
		e1000_mac_type type;
		e1000_media_type media;
	} cases[] = {
		{0x1000, e1000_82542, e1000_media_type_fiber},  {0x1001, e1000_82543, e1000_media_type_fiber},
		{0x1004, e1000_82543, e1000_media_type_copper}, {0x1008, e1000_82544, e1000_media_type_copper},
		{0x1009, e1000_82544, e1000_media_type_fiber},  {0x100d, e1000_82544, e1000_media_type_copper},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.id);
		e1000_hw hw = record(c.id);
		// record() leaves the NVM parameters out, so they are set up here. The six address bits
		// match the 64 words, 1 << 6.
		ASSERT_EQ(e1000_init_nvm_params(&hw), E1000_SUCCESS);
		EXPECT_EQ(hw.mac.type, c.type);
		EXPECT_EQ(hw.phy.media_type, c.media);
		EXPECT_EQ(hw.mac.rar_entry_count, 15u);
		EXPECT_EQ(hw.mac.mta_reg_count, 128u);
		EXPECT_EQ(hw.nvm.type, e1000_nvm_eeprom_microwire);
		EXPECT_EQ(hw.nvm.word_size, 64u);
		EXPECT_EQ(hw.nvm.address_bits, 6u);
		EXPECT_EQ(hw.nvm.delay_usec, 50u);
		// The release hook tells the families apart: it is e1000_stop_nvm on the 82542 and
		// something else on the other two.
		EXPECT_EQ(hw.nvm.ops.release == e1000_stop_nvm, c.type == e1000_82542);
	}
}

} // namespace
