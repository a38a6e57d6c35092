/*
 * The 80003es2lan on scripted and answered register windows: resource
 * bits around every PHY and KMRN access, GG82563 page selects with and
 * without read-back, KMRN access sequences, resource and configuration
 * timeouts in virtual time, the settings after link-up, cable length,
 * forced speed, and reset and initialisation.
 */
#include <deque>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_80003es2lan.h"
#include "e1000_api.h"
#include "e1000_responders.h"
#include "model_clock.h"
#include "model_script.h"

namespace {

using ovx::model::RegWindow;
using ovx::model::Script;
using ovx::model::ScriptStep;
using ovx::model::VirtualClock;

/* MDI_CTRL and KMRN_CTRL_STATUS commands, written out here on their own. */
constexpr u32 MDIC_READY = 1u << 28, MDIC_READ = 2u << 26, MDIC_WRITE = 1u << 26, KMRN_READ = 1u << 21;
// The PHY address sits above the register number and is fixed at 1 here. A write of 2 to register
// 22 is 1 << 26 | 1 << 21 | 22 << 16 | 2, or 0x04360002.
constexpr u32 mdic(u32 op, u32 reg, u16 data = 0) { return op | 1u << 21 | reg << 16 | data; }
constexpr u32 TIPG = 0x0410, TCTL = 0x0400, TCTL_EXT = 0x0404, RFCTL = 0x5008, FFLT_DBG = 0x5f04;
constexpr u32 TXDCTL0 = 0x3828, TXDCTL1 = 0x3928, TARC0 = 0x3840, TARC1 = 0x3940, EEMNGCTL = 0x1010;

/* A resource bit taken and, later, given back. */
void take(std::vector<ScriptStep> &s, u32 bit)
{
	// With a zero mask the step supplies and judges nothing, so the driver reads whatever the
	// window holds at that moment.
	s.push_back(ScriptStep::read(SWFW_SYNC, 0, 0));
	// The mask is the bit itself. Other owners' bits in the same word may have any value.
	s.push_back(ScriptStep::write(SWFW_SYNC, bit, bit));
}
void give(std::vector<ScriptStep> &s, u32 bit)
{
	// A second read belongs here because the release works on the current word. The write that
	// follows must show the bit clear.
	s.push_back(ScriptStep::read(SWFW_SYNC, 0, 0));
	s.push_back(ScriptStep::write(SWFW_SYNC, 0, bit));
}

/* One MDIC transaction: the command, 50 us, the answer with ready. */
void mdic_write(std::vector<ScriptStep> &s, u32 reg, u16 data)
{
	s.push_back(ScriptStep::write(MDI_CTRL, mdic(MDIC_WRITE, reg, data)));
	s.push_back(ScriptStep::delay(50));
	s.push_back(ScriptStep::read(MDI_CTRL, MDIC_READY, MDIC_READY));
}
void mdic_read(std::vector<ScriptStep> &s, u32 reg, u16 answer)
{
	s.push_back(ScriptStep::write(MDI_CTRL, mdic(MDIC_READ, reg)));
	s.push_back(ScriptStep::delay(50));
	// The mask covers the ready bit and all 16 data bits, so both come from the script and not
	// from the window.
	s.push_back(ScriptStep::read(MDI_CTRL, MDIC_READY | answer, MDIC_READY | 0xffff));
}

/* A port of `id` on `win`, its parameters initialised; `func` is the port
 * the status register names. */
e1000_hw port_on(RegWindow &win, u16 id = 0x1096, u32 func = 0)
{
	// The status register must name the port before the set-up runs, since hw.bus.func is filled
	// from it there and later picks the resource bit.
	win.regs().set(DEV_STATUS, func << DEV_STATUS_FUNC_SHIFT);
	e1000_hw hw = {};
	hw.hw_addr = win.view();
	hw.device_id = id;
	// EXPECT is needed because gtest's ASSERT macros return without a value and cannot stand in a
	// function that returns a record.
	EXPECT_EQ(e1000_setup_init_funcs(&hw, true), E1000_SUCCESS);
	return hw;
}

// Every record made by record() points into win_, so it is good only as long as the fixture. Tests
// that build their own RegWindow still run on clock_, which measures all waits.
class E1000Es2lan : public testing::Test {
protected:
	e1000_hw record(u16 id = 0x1096, u32 func = 0) { return port_on(win_, id, func); }
	u32 reg(u32 off) { return win_.regs().get(off); }
	void set(u32 off, u32 v) { win_.regs().set(off, v); }
	VirtualClock clock_;
	RegWindow win_;
};

// Each case builds the whole expected access from its row: resource taken, page written to the
// select register, the access itself, resource given back. Registers 30 and 31 select through 29,
// the lower ones in the table through 22.
TEST_F(E1000Es2lan, PageSelects)
{
	struct Case {
		const char *what;
		u32 func, offset;
		bool read, verify;
		u32 select, page;
	} cases[] = {
		{"page 2 register 21 selects page 2 in register 22", 0, GG82563_REG(2, 21), true, false, 22, 2},
		{"register 30 of page 0 selects through register 29", 0, 30, false, true, 29, 0},
		{"port 1 takes bit 2; page 193 register 16, verified", 1, GG82563_REG(193, 16), true, true, 22, 193},
		{"register 31 of page 5 through register 29", 0, GG82563_REG(5, 31), false, false, 29, 5},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(0x1096, c.func);
		EXPECT_EQ(hw.bus.func, c.func);
		hw.dev_spec._80003es2lan.mdic_verify = c.verify;
		// Port 0 owns bit 1 and port 1 owns bit 2, which gives the masks 0x2 and 0x4.
		const u32 bit = c.func ? 0x4 : 0x2;
		std::vector<ScriptStep> s;
		take(s, bit);
		mdic_write(s, c.select, u16(c.page));
		// With the check on, the select is read back between two waits of 200 us and a third wait
		// follows the access. With it off none of these steps may appear.
		if (c.verify) {
			s.push_back(ScriptStep::delay(200));
			mdic_read(s, c.select, u16(c.page));
			s.push_back(ScriptStep::delay(200));
		}
		// Only the low five bits go on the wire. Register 21 of page 2 is accessed as plain 21,
		// because the page has already been selected.
		if (c.read)
			mdic_read(s, c.offset & 0x1f, 0xbeef);
		else
			mdic_write(s, c.offset & 0x1f, 0x1234);
		if (c.verify)
			s.push_back(ScriptStep::delay(200));
		give(s, bit);
		// The script is attached after record(), so the register accesses of the set-up are not
		// counted as steps.
		Script script(win_.regs(), s);
		u16 v = 0;
		if (c.read) {
			EXPECT_EQ(e1000_read_phy_reg(&hw, c.offset, &v), E1000_SUCCESS);
			EXPECT_EQ(v, 0xbeef);
		} else {
			EXPECT_EQ(e1000_write_phy_reg(&hw, c.offset, 0x1234), E1000_SUCCESS);
		}
		EXPECT_TRUE(script.done()) << script.report();
	}
}

// The select writes page 2 and reads back 3. The driver must then give the resource back at once,
// with no second 200 us wait, and must not touch register 21, which would now belong to the wrong
// page.
TEST_F(E1000Es2lan, PageSelectThatDoesNotReadBack)
{
	e1000_hw hw = record();
	hw.dev_spec._80003es2lan.mdic_verify = true;
	std::vector<ScriptStep> s;
	take(s, 0x2);
	mdic_write(s, 22, 2);
	s.push_back(ScriptStep::delay(200));
	mdic_read(s, 22, 3);
	give(s, 0x2); /* released, and no access made */
	Script script(win_.regs(), s);
	u16 v;
	EXPECT_EQ(e1000_read_phy_reg(&hw, GG82563_REG(2, 21), &v), E1000_ERR_PHY);
	EXPECT_TRUE(script.done()) << script.report();
}

// A resource counts as busy when either its software bit or the firmware bit 16 places higher is
// set. Port 0's PHY is bits 1 and 17, port 1's is 2 and 18, and the KMRN registers are 3 and 19.
// That is why 0x6 | 0x60000, bits 1, 2, 17 and 18, does not hold up a KMRN access.
TEST_F(E1000Es2lan, ResourceTimeouts)
{
	struct Case {
		const char *what;
		u32 func;
		u32 held;     /* SWFW_SYNC as firmware and the other port keep it */
		bool kmrn;    /* a KMRN access instead of a PHY access */
		bool busy;
	} cases[] = {
		{"firmware holds port 0's PHY (bit 17)", 0, 1u << 17, false, true},
		{"port 0's software bit is taken (bit 1)", 0, 1u << 1, false, true},
		{"port 1 does not care about bit 17", 1, 1u << 17, false, false},
		{"firmware holds port 1's PHY (bit 18)", 1, 1u << 18, false, true},
		{"firmware holds the KMRN registers (bit 19)", 0, 1u << 19, true, true},
		{"KMRN does not care about the PHY bits", 0, 0x6u | 0x60000u, true, false},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		// A window for each case keeps held bits and PHY answers from leaking into the next one.
		RegWindow win;
		MdicPhy phy(win.regs(), true);
		e1000_hw hw = port_on(win, 0x1096, c.func);
		win.regs().set(SWFW_SYNC, c.held);
		std::vector<ScriptStep> s;
		if (c.busy)
			for (int i = 0; i < 50; i++) {
				// Fifty reads have 49 waits between them, 245000 us. The 250000 us expected below
				// include one more wait after the last failed attempt.
				if (i > 0)
					s.push_back(ScriptStep::delay(5000));
				s.push_back(ScriptStep::read(SWFW_SYNC, c.held));
			}
		/* The register behind the resource is never reached. */
		s.push_back(ScriptStep::read(c.kmrn ? KMRN_CTRL_STATUS : MDI_CTRL, 0, 0));
		// Free cases get an empty script, so the access is answered by the PHY responder or by the
		// window itself.
		Script script(win.regs(), c.busy ? s : std::vector<ScriptStep>{});
		const u64 start = clock_.now_us();
		u16 v;
		const s32 ret = c.kmrn ? e1000_read_kmrn_reg_80003es2lan(&hw, ES2LAN_KMRN_OPMODE, &v)
				       : e1000_read_phy_reg(&hw, PHY_STATUS, &v);
		if (c.busy) {
			EXPECT_EQ(ret, E1000_ERR_SWFW_SYNC);
			// The last step is a sentinel. Stopping just before it shows that all 50 attempts were
			// made and that the protected register stayed untouched.
			EXPECT_EQ(script.position(), s.size() - 1) << script.report();
			EXPECT_FALSE(script.failed()) << script.report();
			EXPECT_EQ(clock_.now_us() - start, 250000u) << "50 attempts 5 ms apart";
		} else {
			EXPECT_EQ(ret, E1000_SUCCESS);
			EXPECT_EQ(win.regs().get(SWFW_SYNC), c.held) << "taken and given back";
		}
	}

	/* The hardware semaphore never comes free: no resource bit is looked at. */
	e1000_hw hw = record();
	// The semaphore bit is held set, so the driver can never win it. The sentinel on SWFW_SYNC
	// must stay at position 0 through both acquires.
	win_.regs().hold(SW_SEMAPHORE, SW_SEMAPHORE_SMBI);
	Script untouched(win_.regs(), {ScriptStep::read(SWFW_SYNC, 0, 0)});
	EXPECT_EQ(e1000_acquire_phy_80003es2lan(&hw), E1000_ERR_SWFW_SYNC);
	EXPECT_EQ(e1000_acquire_nvm_80003es2lan(&hw), E1000_ERR_SWFW_SYNC);
	EXPECT_EQ(untouched.position(), 0u) << untouched.report();
	/* The release gives the bit back even then, within its bound. */
	win_.regs().set(SWFW_SYNC, 0x2 | (1u << 16));
	// Bit 1 is port 0's own and goes away, while bit 16 belongs to someone else and must survive.
	// The release may clear its own bit only.
	e1000_release_phy_80003es2lan(&hw);
	EXPECT_EQ(win_.regs().get(SWFW_SYNC), 1u << 16);
	win_.regs().clear_knobs();
}

// One register carries the whole access. The offset goes in from bit 16 upwards, and the low half
// holds the data of a write. A read sets bit 21 instead and collects the answer from the low half
// after 2 us. Both directions run under resource bit 3, whichever port asks.
TEST_F(E1000Es2lan, KmrnAccessSequences)
{
	struct Case {
		const char *what;
		bool read;
		u32 offset;
		u16 data;
	} cases[] = {
		{"read of the operating mode", true, ES2LAN_KMRN_OPMODE, 0x2004},
		{"read of the in-band parameters", true, ES2LAN_KMRN_INB_PARAM, 0x003f},
		{"write of the longest poll timing", false, ES2LAN_KMRN_MAC_POLL_TIMING, 0xffff},
		{"write of the FIFO bypass", false, ES2LAN_KMRN_FIFO_CTRL, 0x0808},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record();
		std::vector<ScriptStep> s;
		take(s, 0x8);
		s.push_back(ScriptStep::write(KMRN_CTRL_STATUS, c.offset << 16 | (c.read ? KMRN_READ : c.data)));
		s.push_back(ScriptStep::delay(2));
		if (c.read)
			s.push_back(ScriptStep::read(KMRN_CTRL_STATUS, c.data, 0xffff));
		give(s, 0x8);
		Script script(win_.regs(), s);
		u16 v = 0;
		if (c.read) {
			EXPECT_EQ(e1000_read_kmrn_reg_80003es2lan(&hw, c.offset, &v), E1000_SUCCESS);
			EXPECT_EQ(v, c.data);
		} else {
			EXPECT_EQ(e1000_write_kmrn_reg_80003es2lan(&hw, c.offset, c.data), E1000_SUCCESS);
		}
		EXPECT_TRUE(script.done()) << script.report();
	}
}

/* A PHY answered from a table; KMRN mode-control readings from a queue. */
std::map<u32, u16> g_phy;
// The PHY hooks receive only the hw record, so their answers live at namespace level and outlast a
// test. Each test that installs the hooks has to fill or clear both containers first.
std::deque<u16> g_kmcr;
s32 table_phy_read(e1000_hw *, u32 off, u16 *v)
{
	// Readings are used up from the front, but the last one stays and repeats, so a single entry
	// acts as a constant register. With an empty queue the table answers.
	if (off == GG82563_PHY_KMRN_MODE_CTRL && !g_kmcr.empty()) {
		*v = g_kmcr.front();
		if (g_kmcr.size() > 1)
			g_kmcr.pop_front();
		return E1000_SUCCESS;
	}
	*v = g_phy.count(off) ? g_phy[off] : 0;
	return E1000_SUCCESS;
}
// Writes go to the table even for the queued register. A test can therefore see what was written
// without disturbing the readings still to come.
s32 table_phy_write(e1000_hw *, u32 off, u16 v)
{
	g_phy[off] = v;
	return E1000_SUCCESS;
}

// The index is the low three bits of the distance register. The length is the middle of the range
// rounded down: index 1 gives (60 + 115) / 2 = 87. Indexes 6 and 7 have no range and leave the
// record's zeros in place.
TEST_F(E1000Es2lan, CableLength)
{
	struct Case {
		u16 index;
		s32 ret;
		u16 min, max, length;
	} cases[] = {
		{0, E1000_SUCCESS, 0, 60, 30},     {1, E1000_SUCCESS, 60, 115, 87}, {4, E1000_SUCCESS, 150, 180, 165},
		{5, E1000_SUCCESS, 60, 255, 157},  {6, E1000_ERR_PHY, 0, 0, 0},   {7, E1000_ERR_PHY, 0, 0, 0},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.index);
		e1000_hw hw = record();
		hw.phy.ops.read_reg = table_phy_read;
		// All bits above the index are set, so a driver that forgot to mask them would look far
		// outside its table.
		g_phy = {{GG82563_PHY_DSP_DISTANCE, u16(0xfff8 | c.index)}};
		EXPECT_EQ(e1000_get_cable_length(&hw), c.ret);
		EXPECT_EQ(hw.phy.min_cable_length, c.min);
		EXPECT_EQ(hw.phy.max_cable_length, c.max);
		EXPECT_EQ(hw.phy.cable_length, c.length);
	}
}

// The mode-control register is read in pairs until two readings agree, at most five times. Bit 11
// is then set for half duplex at 10 or 100 Mb/s and cleared otherwise. With 0x0100 read at 100
// half, 0x0900 is written. In the last row the fifth pair starts with 0x0809, which becomes 0x0009
// at gigabit speed.
TEST_F(E1000Es2lan, SettingsAfterLinkUp)
{
	struct Case {
		const char *what;
		u32 status;
		std::deque<u16> readings; /* page 193 register 16 */
		u16 hd_ctrl, written;
		u32 ipg;
	} cases[] = {
		{"100 Mb/s half duplex passes false carrier", DEV_STATUS_SPEED_100, {0x0100}, 0x0004, 0x0900, 9},
		{"100 Mb/s full duplex", DEV_STATUS_SPEED_100 | DEV_STATUS_FD, {0x0900}, 0x0004, 0x0100, 9},
		{"10 Mb/s half duplex", 0, {0x0000}, 0x0004, 0x0800, 9},
		{"1000 Mb/s", DEV_STATUS_SPEED_1000 | DEV_STATUS_FD, {0x0900}, 0x0000, 0x0100, 8},
		{"readings settle: the first of the agreeing pair is written", DEV_STATUS_SPEED_1000 | DEV_STATUS_FD,
		 {0x1111, 0x2222, 0x3333, 0x3333}, 0x0000, 0x3333, 8},
		{"never settling: the first of the fifth pair", DEV_STATUS_SPEED_1000 | DEV_STATUS_FD,
		 {1, 2, 3, 4, 5, 6, 7, 8, 0x0809, 10, 11}, 0x0000, 0x0009, 8},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RegWindow win;
		KmrnRegs kmrn(win.regs());
		e1000_hw hw = port_on(win);
		hw.phy.ops.read_reg = table_phy_read;
		hw.phy.ops.write_reg = table_phy_write;
		g_phy.clear();
		g_kmcr = c.readings;
		win.regs().set(DEV_STATUS, c.status | DEV_STATUS_LU);
		// The low field starts at 6, which neither speed class uses, so both the 9 and the 8 prove
		// that a write took place.
		win.regs().set(TIPG, 0x00602006);
		u16 speed, duplex;
		EXPECT_EQ(e1000_get_speed_and_duplex(&hw, &speed, &duplex), E1000_SUCCESS);
		EXPECT_EQ(kmrn.regs[ES2LAN_KMRN_HD_CTRL], c.hd_ctrl);
		// The half-duplex control is the only KMRN register this path may write.
		ASSERT_EQ(kmrn.writes.size(), 1u);
		EXPECT_EQ(g_phy[GG82563_PHY_KMRN_MODE_CTRL], c.written);
		EXPECT_EQ(win.regs().get(TIPG), 0x00602000u | c.ipg) << "only the gap field changes";
	}
	/* SerDes ports have nothing to set. */
	e1000_hw serdes = record(0x1098);
	EXPECT_EQ(serdes.phy.type, e1000_phy_none);
	EXPECT_EQ(e1000_cfg_on_link_up_80003es2lan(&serdes), E1000_SUCCESS);
}

// The wait looks at one bit for each port, 18 for port 0 and 19 for port 1. A bit that is already
// set costs no time, so the test comes before the first delay. A missing one costs 100 ms and is
// reported as an error.
TEST_F(E1000Es2lan, ConfigurationDonePerPort)
{
	struct Case {
		const char *what;
		u32 func, bits;
		s32 ret;
	} cases[] = {
		{"port 0 waits for bit 18", 0, 1u << 18, E1000_SUCCESS},
		{"port 1 waits for bit 19", 1, 1u << 19, E1000_SUCCESS},
		{"port 1 does not take port 0's bit", 1, 1u << 18, E1000_ERR_RESET},
		{"nothing set", 0, 0, E1000_ERR_RESET},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record(0x1096, c.func);
		set(EEMNGCTL, c.bits);
		const u64 start = clock_.now_us();
		EXPECT_EQ(hw.phy.ops.get_cfg_done(&hw), c.ret);
		EXPECT_EQ(clock_.now_us() - start, c.ret == E1000_SUCCESS ? 0u : 100000u);
	}
}

TEST_F(E1000Es2lan, ForcedSpeedSetsTheTransmitClock)
{
	struct Case {
		const char *what;
		u8 forced;
		u16 clock;
	} cases[] = {
		{"10 Mb/s: 2.5 MHz", ADVERTISE_10_FULL, 0x4},
		{"100 Mb/s: 25 MHz", ADVERTISE_100_HALF, 0x5},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		e1000_hw hw = record();
		hw.phy.ops.read_reg = table_phy_read;
		hw.phy.ops.write_reg = table_phy_write;
		hw.mac.forced_speed_duplex = c.forced;
		// The start values contain bits that must change. 0x0068 loses bits 5 and 6 and becomes
		// 0x0008. 0x0107 loses its low three bits and gains bit 4 and the clock, so 10 Mb/s gives
		// 0x0114 and 100 Mb/s gives 0x0115.
		g_phy = {{GG82563_PHY_SPEC_CTRL, 0x0068}, {GG82563_PHY_MAC_SPEC_CTRL, 0x0107}};
		g_kmcr.clear();
		EXPECT_EQ(e1000_phy_force_speed_duplex_80003es2lan(&hw), E1000_SUCCESS);
		EXPECT_EQ(g_phy[GG82563_PHY_SPEC_CTRL], 0x0008) << "fixed crossover";
		// The table does not clear the reset bit by itself as a real PHY does, so it can still be
		// seen after the call.
		EXPECT_TRUE(g_phy[PHY_CONTROL] & MII_CR_RESET);
		EXPECT_FALSE(g_phy[PHY_CONTROL] & MII_CR_AUTO_NEG_EN);
		EXPECT_EQ(g_phy[GG82563_PHY_MAC_SPEC_CTRL], 0x0110 | c.clock);
	}
}

/* NVM: compatibility word and no alternate address. */
s32 blank_nvm_read(e1000_hw *, u16, u16 words, u16 *data)
{
	for (u16 i = 0; i < words; i++)
		data[i] = 0xffff;
	return E1000_SUCCESS;
}

TEST_F(E1000Es2lan, ResetHoldsThePhyResourceAroundThePulse)
{
	KmrnRegs kmrn(win_.regs());
	e1000_hw hw = record();
	hw.nvm.ops.read = blank_nvm_read;
	set(NVM_CTRL, NVM_CTRL_AUTO_RD);
	set(DEV_CTRL, DEV_CTRL_SLU);
	std::vector<ScriptStep> s = {ScriptStep::read(DEV_CTRL, 0, 0)};
	take(s, 0x2);
	// The value is compared in full: the reset bit is added to what the register held, and SLU
	// must not be lost.
	s.push_back(ScriptStep::write(DEV_CTRL, DEV_CTRL_SLU | DEV_CTRL_RST));
	give(s, 0x2);
	/* Then the far-end loopback, a KMRN read and write, each under its own bit. */
	for (int i = 0; i < 2; i++) {
		// The KMRN accesses themselves are answered by the responder and are not in the script, so
		// only the taking and giving of bit 3 shows here.
		take(s, 0x8);
		give(s, 0x8);
	}
	Script script(win_.regs(), s);
	EXPECT_EQ(e1000_reset_hw(&hw), E1000_SUCCESS);
	EXPECT_TRUE(script.done()) << script.report();
	EXPECT_TRUE(kmrn.regs[ES2LAN_KMRN_INB_PARAM] & ES2LAN_KMRN_INB_PARAM_DIS_FELPBK) << "far-end loopback off";
	EXPECT_EQ(reg(SWFW_SYNC), 0u);
}

TEST_F(E1000Es2lan, ResetRefusedWhileThePhyIsBusy)
{
	e1000_hw hw = record();
	set(SWFW_SYNC, 1u << 17);
	set(DEV_CTRL, 0);
	// Firmware holds port 0's PHY for good, so the reset has to spend all 50 attempts of 5 ms and
	// then return without ever setting the reset bit.
	const u64 start = clock_.now_us();
	EXPECT_EQ(e1000_reset_hw(&hw), E1000_ERR_SWFW_SYNC);
	EXPECT_EQ(reg(DEV_CTRL) & DEV_CTRL_RST, 0u);
	EXPECT_GE(clock_.now_us() - start, 250000u);
	EXPECT_EQ(reg(SWFW_SYNC), 1u << 17);

	/* A NVM that never finishes its auto-read fails the reset. */
	set(SWFW_SYNC, 0);
	set(NVM_CTRL, 0);
	// The PHY resource is free this time, but the auto-read flag stays clear, and the reset fails
	// on that instead.
	EXPECT_EQ(e1000_reset_hw(&hw), E1000_ERR_RESET);
}

// Only the value 01 in bits 3..2 of the operating mode turns the page-select check off. Most
// registers start with all bits set, so the expected values show exactly which fields
// initialisation clears or replaces.
TEST_F(E1000Es2lan, InitHwDecidesThePageSelectCheck)
{
	struct Case {
		const char *what;
		u16 opmode;
		bool verify;
	} cases[] = {
		{"in-band MDIO (bits 3..2 = 01): no check", 0x0004, false},
		{"bits 3..2 = 00", 0x0000, true},
		{"bits 3..2 = 11", 0x000c, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		RegWindow win;
		MdicPhy phy(win.regs(), true);
		KmrnRegs kmrn(win.regs());
		kmrn.regs[ES2LAN_KMRN_OPMODE] = c.opmode;
		e1000_hw hw = port_on(win);
		hw.nvm.ops.read = blank_nvm_read;
		hw.mac.autoneg = true;
		auto &r = win.regs();
		// Multiple requests are switched on beforehand because the handling of bit 28 in TARC1
		// depends on it.
		r.set(TCTL, TX_CTRL_MULR);
		r.set(TARC0, 0xffffffff);
		r.set(TARC1, 0x10000000);
		r.set(TCTL_EXT, 0xffffffff);
		r.set(TIPG, 0xffffffff);
		r.set(FFLT_DBG, 0xffffffff);
		EXPECT_EQ(e1000_init_hw(&hw), E1000_SUCCESS);
		EXPECT_EQ(bool(hw.dev_spec._80003es2lan.mdic_verify), c.verify);
		/* The controller's transmit settings. */
		EXPECT_EQ(r.get(TXDCTL0), 0x01410000u | TX_DESC_CTRL_COUNT_DESC);
		EXPECT_EQ(r.get(TXDCTL1), 0x01410000u | TX_DESC_CTRL_COUNT_DESC);
		EXPECT_EQ(r.get(TARC0), 0x87ffffffu) << "bits 30..27 cleared, copper keeps bit 20";
		EXPECT_EQ(r.get(TARC1), 0u) << "bit 28 cleared with multiple requests on";
		EXPECT_EQ(r.get(RFCTL) & 0x30000u, 0x30000u);
		EXPECT_EQ(r.get(TCTL) & 0x01000000u, 0x01000000u);
		// Bits 19..10 are replaced by 0x40, which is 0x10000 in place, and the bits on either side
		// keep their ones.
		EXPECT_EQ(r.get(TCTL_EXT), 0xfff10000u | 0x3ffu);
		// The gap field is ten bits wide: 0xffffffff loses its low ten bits and gets 8.
		EXPECT_EQ(r.get(TIPG), 0xfffffc08u);
		EXPECT_EQ(r.get(FFLT_DBG), 0xffefffffu);
		/* The copper set-up through KMRN and the GG82563 pages. */
		EXPECT_EQ(kmrn.regs[ES2LAN_KMRN_MAC_POLL_TIMING], 0xffff);
		EXPECT_EQ(kmrn.regs[ES2LAN_KMRN_FIFO_CTRL], 0x0808);
		EXPECT_EQ(kmrn.regs[ES2LAN_KMRN_INB_PARAM], 0x023f);
		EXPECT_EQ(kmrn.regs[ES2LAN_KMRN_INB_CTRL], 0x0010);
		EXPECT_TRUE(kmrn.regs[ES2LAN_KMRN_OPMODE] & ES2LAN_KMRN_OPMODE_E_IDLE);
		EXPECT_EQ(phy.regs[GG82563_PHY_MAC_SPEC_CTRL], 0x0017);
		EXPECT_EQ(phy.regs[GG82563_PHY_SPEC_CTRL] & 0x0062, 0x0060) << "automatic crossover";
		EXPECT_EQ(phy.regs[GG82563_PHY_PWR_MGMT_CTRL], 0x0001) << "no management firmware owns it";
		EXPECT_EQ(phy.regs[GG82563_PHY_INBAND_CTRL], 0x0010);
		EXPECT_TRUE(phy.regs[PHY_CONTROL] & MII_CR_RESTART_AUTO_NEG);
		EXPECT_EQ(r.get(SWFW_SYNC), 0u) << "every resource given back";
	}
}

// The size field starts at bit 11 and counts powers of two from 64 words. A 2 gives 1 << (2 + 6) =
// 256, and a 9 would give 32768 and is cut to 16384. NVM_CTRL and FW_SEMAPHORE must be set before
// record(), which reads them.
TEST_F(E1000Es2lan, Parameters)
{
	struct Case {
		const char *what;
		u16 id;
		u32 nvm_ctrl, fwsm;
		e1000_media_type media;
		u16 words, address_bits;
		bool arc;
	} cases[] = {
		{"copper, small SPI", 0x1096, 2u << 11, 0, e1000_media_type_copper, 256, 8, false},
		{"SerDes, large SPI capped at 16384 words", 0x1098, 9u << 11 | NVM_CTRL_ADDR_BITS, 0x4,
		 e1000_media_type_internal_serdes, 16384, 16, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		set(NVM_CTRL, c.nvm_ctrl);
		set(FW_SEMAPHORE, c.fwsm);
		e1000_hw hw = record(c.id);
		EXPECT_EQ(hw.phy.media_type, c.media);
		EXPECT_EQ(hw.nvm.type, e1000_nvm_eeprom_spi);
		EXPECT_EQ(hw.nvm.word_size, c.words);
		EXPECT_EQ(hw.nvm.address_bits, c.address_bits);
		EXPECT_EQ(bool(hw.mac.arc_subsystem_valid), c.arc);
		EXPECT_TRUE(hw.mac.has_fwsm);
		EXPECT_EQ(hw.phy.type, c.media == e1000_media_type_copper ? e1000_phy_gg82563 : e1000_phy_none);
		EXPECT_EQ(hw.mac.ops.check_for_link, c.media == e1000_media_type_copper
							     ? e1000_check_for_copper_link_generic
							     : e1000_check_for_serdes_link_generic);
	}
}

} // namespace
