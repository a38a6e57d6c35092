/*
 * PHY access and identification (MDIC, M88, IGP paged, KMRN, GS40G paged,
 * I2C, SFP bytes), link set-up, forcing, resets and power, and PHY status
 * (link test, downshift, polarity, cable length, PHY information).
 */
#include "e1000_phy.h"

#include "e1000_api.h"

/* Null operations */

s32 e1000_null_read_reg(struct e1000_hw *, u32, u16 *) { return E1000_SUCCESS; }
// Reports success although the value is dropped, so a caller cannot tell from the status that no
// PHY was written.
s32 e1000_null_write_reg(struct e1000_hw *, u32, u16) { return E1000_SUCCESS; }
s32 e1000_null_set_page(struct e1000_hw *, u16) { return E1000_SUCCESS; }
s32 e1000_null_lplu_state(struct e1000_hw *, bool) { return E1000_SUCCESS; }
void e1000_null_phy_generic(struct e1000_hw *) {}
// Leaves the output byte untouched, as the null register read does, so a caller has to initialise
// its variable before relying on it.
s32 e1000_read_i2c_byte_null(struct e1000_hw *, u8, u8, u8 *) { return E1000_SUCCESS; }
s32 e1000_write_i2c_byte_null(struct e1000_hw *, u8, u8, u8) { return E1000_SUCCESS; }

// Fills the slots with do-nothing functions so that they can be called without a null test. It
// overwrites what was there, so it has to run before a MAC or PHY installs its own operations.
void e1000_init_phy_ops_generic(struct e1000_hw *hw)
{
	struct e1000_phy_operations *phy = &hw->phy.ops;
	phy->init_params = e1000_null_ops_generic;
	// A filled acquire slot matters to with_phy, which skips the access altogether when the slot
	// is null.
	phy->acquire = e1000_null_ops_generic;
	phy->cfg_on_link_up = e1000_null_ops_generic;
	phy->check_polarity = e1000_null_ops_generic;
	phy->check_reset_block = e1000_null_ops_generic;
	phy->commit = e1000_null_ops_generic;
	phy->force_speed_duplex = e1000_null_ops_generic;
	phy->get_cfg_done = e1000_null_ops_generic;
	phy->get_cable_length = e1000_null_ops_generic;
	phy->get_info = e1000_null_ops_generic;
	phy->set_page = e1000_null_set_page;
	phy->read_reg = e1000_null_read_reg;
	phy->read_reg_locked = e1000_null_read_reg;
	phy->read_reg_page = e1000_null_read_reg;
	phy->release = e1000_null_phy_generic;
	phy->reset = e1000_null_ops_generic;
	phy->set_d0_lplu_state = e1000_null_lplu_state;
	phy->set_d3_lplu_state = e1000_null_lplu_state;
	phy->write_reg = e1000_null_write_reg;
	phy->write_reg_locked = e1000_null_write_reg;
	phy->write_reg_page = e1000_null_write_reg;
	phy->power_up = e1000_null_phy_generic;
	phy->power_down = e1000_null_phy_generic;
	phy->read_i2c_byte = e1000_read_i2c_byte_null;
	phy->write_i2c_byte = e1000_write_i2c_byte_null;
}

/* MDIC */

namespace {

// Runs one MDIO transaction: the command word carries register, PHY address, direction and, for a
// write, the data. It takes no semaphore, so the caller must hold it or be the only user. *data is
// changed only by a successful read.
s32 mdic(struct e1000_hw *hw, u32 offset, bool read, u16 *data)
{
	// A larger offset would spill into the PHY address field next to the register number.
	if (offset > MAX_PHY_REG_ADDRESS)
		return E1000_ERR_PARAM;
	u32 cmd = offset << MDI_CTRL_REG_SHIFT | hw->phy.addr << MDI_CTRL_PHY_SHIFT;
	cmd |= read ? MDI_CTRL_OP_READ : (MDI_CTRL_OP_WRITE | *data);
	E1000_WRITE_REG(hw, MDI_CTRL, cmd);
	u32 mdic = 0;
	unsigned i = 0;
	for (; i < E1000_GEN_POLL_TIMEOUT; i++) {
		// The wait comes before the first look at the register, so even the fastest access costs
		// 50 us.
		usec_delay(50);
		mdic = E1000_READ_REG(hw, MDI_CTRL);
		if (mdic & MDI_CTRL_READY)
			break;
	}
	if (!(mdic & MDI_CTRL_READY))
		return E1000_ERR_PHY;
	if (mdic & MDI_CTRL_ERROR)
		return E1000_ERR_PHY;
	// The register number is read back with the result; a mismatch means the answer belongs to
	// another transaction and its data must not be used.
	if (((mdic & MDI_CTRL_REG_MASK) >> MDI_CTRL_REG_SHIFT) != offset)
		return E1000_ERR_PHY;
	if (read)
		*data = u16(mdic);
	// This MAC gets an extra 100 us after each successful access before the next may start.
	if (hw->mac.type == e1000_pch2lan)
		usec_delay(100);
	return E1000_SUCCESS;
}

/* Runs an access between the PHY semaphore's acquire and release; with no
 * acquire slot at all there is nothing to arbitrate and nothing is done. */
template <typename F>
s32 with_phy(struct e1000_hw *hw, F access)
{
	if (hw->phy.ops.acquire == nullptr)
		return E1000_SUCCESS;
	// When acquire fails nothing is held, so the access and the release are both skipped.
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// The result of the access is kept across the release, so its error reaches the caller and the
	// semaphore is given back either way.
	ret = access();
	hw->phy.ops.release(hw);
	return ret;
}

} // namespace

// The bare access, without the semaphore; the paged functions use it for page selects inside a
// section they already hold.
s32 e1000_read_phy_reg_mdic(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return mdic(hw, offset, true, data);
}

s32 e1000_write_phy_reg_mdic(struct e1000_hw *hw, u32 offset, u16 data)
{
	return mdic(hw, offset, false, &data);
}

s32 e1000_read_phy_reg_m88(struct e1000_hw *hw, u32 offset, u16 *data)
{
	// Masking drops the upper offset bits, so this path cannot run into the range check in mdic.
	return with_phy(hw, [&] { return mdic(hw, offset & MAX_PHY_REG_ADDRESS, true, data); });
}

s32 e1000_write_phy_reg_m88(struct e1000_hw *hw, u32 offset, u16 data)
{
	return with_phy(hw, [&] { return mdic(hw, offset & MAX_PHY_REG_ADDRESS, false, &data); });
}

/* IGP paged */

constexpr u32 IGP01E1000_PHY_PAGE_SELECT = 0x1f;
// Registers up to this one are reached without a page select; igp_access writes the page only
// above it.
constexpr u32 MAX_PHY_MULTI_PAGE_REG = 0xf;

s32 e1000_set_page_igp(struct e1000_hw *hw, u16 page)
{
	// The page register is written at PHY address 1, and hw->phy.addr keeps that value after the
	// call.
	hw->phy.addr = 1;
	return e1000_write_phy_reg_mdic(hw, IGP01E1000_PHY_PAGE_SELECT, page);
}

namespace {

s32 igp_access(struct e1000_hw *hw, u32 offset, bool read, u16 *data)
{
	// The whole offset goes to the page select register, and its low bits then pick the register
	// within the page. Both steps have to run under one hold of the semaphore, or another user
	// could change the page in between.
	if (offset > MAX_PHY_MULTI_PAGE_REG) {
		const s32 ret = e1000_write_phy_reg_mdic(hw, IGP01E1000_PHY_PAGE_SELECT, u16(offset));
		if (ret != E1000_SUCCESS)
			return E1000_ERR_PHY;
	}
	return mdic(hw, offset & MAX_PHY_REG_ADDRESS, read, data);
}

} // namespace

s32 e1000_read_phy_reg_igp(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return with_phy(hw, [&] { return igp_access(hw, offset, true, data); });
}

s32 e1000_write_phy_reg_igp(struct e1000_hw *hw, u32 offset, u16 data)
{
	return with_phy(hw, [&] { return igp_access(hw, offset, false, &data); });
}

// For callers that already hold the semaphore; the plain form would try to acquire it a second
// time.
s32 e1000_read_phy_reg_igp_locked(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return igp_access(hw, offset, true, data);
}

s32 e1000_write_phy_reg_igp_locked(struct e1000_hw *hw, u32 offset, u16 data)
{
	return igp_access(hw, offset, false, &data);
}

/* KMRN */

constexpr u32 KMRN_OFFSET_SHIFT = 16;
// Limits the offset to five bits. Offset 0x20 shifted by 16 is 0x00200000, the same bit as
// KMRN_REN, so without the mask such a write would be taken for a read.
constexpr u32 KMRN_OFFSET_MASK = 0x001f0000;
constexpr u32 KMRN_REN = 0x00200000;

s32 e1000_read_kmrn_reg_locked(struct e1000_hw *hw, u32 offset, u16 *data)
{
	// A read is started by a write with KMRN_REN set. The flush makes sure the request has left
	// before the 2 us count, after which the data is taken from the same register.
	E1000_WRITE_REG(hw, KMRN_CTRL_STATUS, ((offset << KMRN_OFFSET_SHIFT) & KMRN_OFFSET_MASK) | KMRN_REN);
	E1000_WRITE_FLUSH(hw);
	usec_delay(2);
	*data = u16(E1000_READ_REG(hw, KMRN_CTRL_STATUS));
	return E1000_SUCCESS;
}

s32 e1000_write_kmrn_reg_locked(struct e1000_hw *hw, u32 offset, u16 data)
{
	// Without KMRN_REN the low 16 bits are stored as data. No completion bit is polled, so the
	// result is success in every case.
	E1000_WRITE_REG(hw, KMRN_CTRL_STATUS, ((offset << KMRN_OFFSET_SHIFT) & KMRN_OFFSET_MASK) | data);
	E1000_WRITE_FLUSH(hw);
	usec_delay(2);
	return E1000_SUCCESS;
}

// Wraps the locked form in the semaphore; code that holds it already calls the locked form
// directly.
s32 e1000_read_kmrn_reg_generic(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return with_phy(hw, [&] { return e1000_read_kmrn_reg_locked(hw, offset, data); });
}

s32 e1000_write_kmrn_reg_generic(struct e1000_hw *hw, u32 offset, u16 data)
{
	return with_phy(hw, [&] { return e1000_write_kmrn_reg_locked(hw, offset, data); });
}

s32 e1000_read_kmrn_reg(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return e1000_read_kmrn_reg_generic(hw, offset, data);
}

s32 e1000_write_kmrn_reg(struct e1000_hw *hw, u32 offset, u16 data)
{
	return e1000_write_kmrn_reg_generic(hw, offset, data);
}

/* GS40G paged */


namespace {

s32 gs40g_access(struct e1000_hw *hw, u32 offset, bool read, u16 *data)
{
	// Page select and register access share one hold of the semaphore, so nobody else can switch
	// the page between them. The offset carries the page in its upper bits and the register in its
	// lower ones.
	return with_phy(hw, [&]() -> s32 {
		if (e1000_write_phy_reg_mdic(hw, GS40G_PAGE_SELECT, u16(offset >> GS40G_PAGE_SHIFT_BITS)) != E1000_SUCCESS)
			return E1000_ERR_PHY;
		const u32 reg = offset & GS40G_OFFSET_MASK;
		if (reg > MAX_PHY_REG_ADDRESS)
			return E1000_ERR_PARAM;
		return mdic(hw, reg, read, data);
	});
}

} // namespace

s32 e1000_read_phy_reg_gs40g(struct e1000_hw *hw, u32 offset, u16 *data)
{
	return gs40g_access(hw, offset, true, data);
}

s32 e1000_write_phy_reg_gs40g(struct e1000_hw *hw, u32 offset, u16 data)
{
	return gs40g_access(hw, offset, false, &data);
}

/* I2C and SFP */

namespace {

/* Waits for the I2C command to finish; its last value in *cmd. */
s32 i2c_wait(struct e1000_hw *hw, u32 *cmd)
{
	// Polls 50 us apart, up to E1000_I2C_POLL_TIMEOUT times. The caller takes its read data from
	// the last value left in *cmd.
	for (unsigned i = 0; i < E1000_I2C_POLL_TIMEOUT; i++) {
		usec_delay(50);
		*cmd = E1000_READ_REG(hw, I2C_CMD);
		if (*cmd & I2C_CMD_READY)
			break;
	}
	// A command can be ready and still have failed, so both bits are tested.
	if (!(*cmd & I2C_CMD_READY) || (*cmd & I2C_CMD_ERROR))
		return E1000_ERR_PHY;
	return E1000_SUCCESS;
}

// The I2C side carries the two bytes of a register in the opposite order: 0x1234 travels as
// 0x3412.
u16 swap16(u16 v) { return u16(v << 8 | v >> 8); }

} // namespace

// Takes no semaphore itself, and *data is stored only when the command ends without error.
s32 e1000_read_phy_reg_i2c(struct e1000_hw *hw, u32 offset, u16 *data)
{
	E1000_WRITE_REG(hw, I2C_CMD,
			offset << I2C_CMD_REG_SHIFT | hw->phy.addr << I2C_CMD_PHY_ADDR_SHIFT | I2C_CMD_OP_READ);
	u32 cmd = 0;
	const s32 ret = i2c_wait(hw, &cmd);
	if (ret != E1000_SUCCESS)
		return ret;
	*data = swap16(u16(cmd));
	return E1000_SUCCESS;
}

s32 e1000_write_phy_reg_i2c(struct e1000_hw *hw, u32 offset, u16 data)
{
	// Only PHY addresses 1 to 7 are accepted for writes, and the test comes before the command
	// register is touched.
	if (hw->phy.addr == 0 || hw->phy.addr > 7)
		return E1000_ERR_CONFIG;
	E1000_WRITE_REG(hw, I2C_CMD,
			offset << I2C_CMD_REG_SHIFT | hw->phy.addr << I2C_CMD_PHY_ADDR_SHIFT | swap16(data));
	u32 cmd = 0;
	return i2c_wait(hw, &cmd);
}

constexpr u16 E1000_I2CCMD_SFP_DIAG_ADDR_MAX = 511;

s32 e1000_read_sfp_data_byte(struct e1000_hw *hw, u16 offset, u8 *data)
{
	if (offset > E1000_I2CCMD_SFP_DIAG_ADDR_MAX)
		return E1000_ERR_PHY;
	// The command carries only the byte offset, not hw->phy.addr, and the requested byte comes
	// back in the lowest eight bits.
	E1000_WRITE_REG(hw, I2C_CMD, u32(offset) << I2C_CMD_REG_SHIFT | I2C_CMD_OP_READ);
	u32 cmd = 0;
	const s32 ret = i2c_wait(hw, &cmd);
	if (ret != E1000_SUCCESS)
		return ret;
	*data = u8(cmd);
	return E1000_SUCCESS;
}

s32 e1000_write_sfp_data_byte(struct e1000_hw *hw, u16 offset, u8 data)
{
	if (offset > E1000_I2CCMD_SFP_DIAG_ADDR_MAX)
		return E1000_ERR_PHY;
	/* The interface is 16 bits wide: read the word, then write it back
	 * with the new byte; one poll budget covers both phases. */
	E1000_WRITE_REG(hw, I2C_CMD, u32(offset) << I2C_CMD_REG_SHIFT | I2C_CMD_OP_READ);
	u32 cmd = 0;
	// One loop serves two phases. READY with the read bit still set means the old word has
	// arrived, and the write is issued; READY with the read bit clear means the write has
	// finished.
	for (unsigned i = 0; i < E1000_I2C_POLL_TIMEOUT; i++) {
		usec_delay(50);
		cmd = E1000_READ_REG(hw, I2C_CMD);
		if (!(cmd & I2C_CMD_READY))
			continue;
		if (!(cmd & I2C_CMD_OP_READ))
			break;
		// Keeps the high byte just read and replaces the low one: a word of 0xABCD with data 0x12
		// is written as 0xAB12.
		E1000_WRITE_REG(hw, I2C_CMD, u32(offset) << I2C_CMD_REG_SHIFT | (cmd & 0xff00) | data);
	}
	// A read bit still set here means that the polls ran out before the write phase completed.
	if (!(cmd & I2C_CMD_READY) || (cmd & I2C_CMD_OP_READ) || (cmd & I2C_CMD_ERROR))
		return E1000_ERR_PHY;
	return E1000_SUCCESS;
}

/* Identification */

s32 e1000_get_phy_id(struct e1000_hw *hw)
{
	struct e1000_phy_info *phy = &hw->phy;
	// Without a read operation, the id and revision keep their earlier values and the call still
	// succeeds.
	if (phy->ops.read_reg == nullptr)
		return E1000_SUCCESS;
	// Tries a second time when the first id looks empty. The result is success even if the second
	// is empty as well, so callers have to judge phy->id themselves.
	for (int attempt = 0; attempt < 2; attempt++) {
		u16 v;
		s32 ret = phy->ops.read_reg(hw, PHY_ID1, &v);
		if (ret != E1000_SUCCESS)
			return ret;
		phy->id = u32(v) << 16;
		usec_delay(20);
		ret = phy->ops.read_reg(hw, PHY_ID2, &v);
		if (ret != E1000_SUCCESS)
			return ret;
		// The low four bits of the second word are the revision and are kept out of the id: words
		// 0x0141 and 0x0CC2 give id 0x01410CC0 and revision 2.
		phy->id |= u32(v) & 0xfff0;
		phy->revision = u32(v) & 0xf;
		// 0xfffffff0 is what all-ones reads leave once the revision bits are cut, the usual answer
		// when no PHY responds.
		if (phy->id != 0 && phy->id != 0xfffffff0)
			break;
	}
	return E1000_SUCCESS;
}

// Compares the complete id, so phy_id must come without its revision bits, the way
// e1000_get_phy_id stores it. An id that is not listed gives e1000_phy_unknown, which the address
// search uses as its sign to go on.
enum e1000_phy_type e1000_get_phy_type_from_id(u32 phy_id)
{
	switch (phy_id) {
	case M88E1000_I_PHY_ID:
	case M88E1000_E_PHY_ID:
	case M88E1111_I_PHY_ID:
	case M88E1011_I_PHY_ID:
	case M88E1543_E_PHY_ID:
	case M88E1512_E_PHY_ID:
	case M88E1112_E_PHY_ID:
	case M88E1340M_E_PHY_ID:
	case M88E1545_E_PHY_ID:
		return e1000_phy_m88;
	case IGP01E1000_I_PHY_ID:
		return e1000_phy_igp_2;
	case GG82563_E_PHY_ID:
		return e1000_phy_gg82563;
	case IGP03E1000_E_PHY_ID:
		return e1000_phy_igp_3;
	case IFE_E_PHY_ID:
	case IFE_PLUS_E_PHY_ID:
	case IFE_C_E_PHY_ID:
		return e1000_phy_ife;
	case BME1000_E_PHY_ID:
	case BME1000_E_PHY_ID_R2:
		return e1000_phy_bm;
	case I82578_E_PHY_ID:
		return e1000_phy_pchlan;
	case I82577_E_PHY_ID:
		return e1000_phy_82577;
	case I82579_E_PHY_ID:
		return e1000_phy_pch2lan;
	case I217_E_PHY_ID:
		return e1000_phy_lpt;
	case I82580_I_PHY_ID:
		return e1000_phy_82580;
	case I210_I_PHY_ID:
		return e1000_phy_i210;
	default:
		return e1000_phy_unknown;
	}
}

s32 e1000_determine_phy_address(struct e1000_hw *hw)
{
	// Clears an id left from earlier; otherwise a failing read could leave the old value in place
	// and the first address would seem to match.
	hw->phy.id = 0;
	// Tries addresses 0 to 7, ten times each with 1 ms between, so a fruitless search takes at
	// least 80 ms. On success hw->phy.addr stays at the address that answered; on failure it is
	// left at 7.
	for (u32 addr = 0; addr < 8; addr++) {
		hw->phy.addr = addr;
		for (int i = 0; i < 10; i++) {
			(void)e1000_get_phy_id(hw);
			// The read status is ignored above because the id decides: an address that does not
			// answer leaves an id that matches no known type.
			if (e1000_get_phy_type_from_id(hw->phy.id) != e1000_phy_unknown)
				return E1000_SUCCESS;
			msec_delay(1);
		}
	}
	return E1000_ERR_PHY_TYPE;
}

s32 e1000_check_reset_block_generic(struct e1000_hw *hw)
{
	// Reads the management register on each call, so the answer follows the current state of the
	// bit and is not cached.
	return (E1000_READ_REG(hw, MNG_CTRL) & MNG_CTRL_BLK_PHY_RST_ON_IDE) ? E1000_PHY_RESET_BLOCKED
									     : E1000_SUCCESS;
}
