/*
 * Paged PHY access of the BM and HV PHYs (with the host wake-up page) and
 * the mPHY access window.
 */
#include "e1000_phy.h"

#include "e1000_api.h"

namespace {

// The two select registers want different values: register 31 at address 1 takes the page shifted
// left by PHY_PAGE_SHIFT, register 22 takes the plain page number.
constexpr u32 BM_PHY_PAGE_SELECT = 22;         /* page register at address 2 */
constexpr u32 IGP_PAGE_SELECT = 31;            /* page register at address 1 */
constexpr u32 PHY_PAGE_SHIFT = 5;
constexpr u16 BM_WUC_PAGE = 800;               /* host wake-up page */
constexpr u16 BM_PORT_CTRL_PAGE = 769;         /* enables the wake-up page */
constexpr u16 HV_INTC_FC_PAGE_START = 768;
constexpr u32 BM_WUC_ENABLE_REG = 17;
constexpr u16 BM_WUC_ENABLE_BIT = 0x0004;
constexpr u16 BM_WUC_HOST_WU_BIT = 0x0010;
constexpr u16 BM_WUC_ME_WU_BIT = 0x0020;
// On BM_WUC_PAGE, register 17 takes the address. The same number on BM_PORT_CTRL_PAGE is
// BM_WUC_ENABLE_REG, so the selected page decides which one a write reaches.
constexpr u32 BM_WUC_ADDRESS_OPCODE = 17;
constexpr u32 BM_WUC_DATA_OPCODE = 18;
constexpr u32 I82578_ADDR_REG = 29;            /* debug address, pchlan */
constexpr u32 I82578_DATA_REG = 30;
constexpr u32 I82577_ADDR_REG = 16;            /* debug address, later PHYs */
constexpr u32 I82577_DATA_REG = 17;

// These bits share MPHY_ADDR_CTRL with the 16-bit address, so one write sets the address and the
// access mode together.
constexpr u32 MPHY_BUSY = 1u << 16;
constexpr u32 MPHY_FUNC_OVERRIDE = 1u << 29;
constexpr u32 MPHY_ENABLE_ACCESS = 1u << 30;
constexpr u32 MPHY_DISABLE_ACCESS = 1u << 31;
constexpr u32 MPHY_ADDRESS_MASK = 0xffff;

u16 bm_page(u32 offset) { return u16((offset >> PHY_PAGE_SHIFT) & 0xffff); }
// An offset holds register bits 0-4 in bits 0-4, the page in bits 5-20 and the upper register bits
// from bit 21. For (1 << 21) | (800 << 5) | 5, bm_page gives 800 and this gives 5 | 32 = 37.
u32 bm_reg(u32 offset) { return (offset & MAX_PHY_REG_ADDRESS) | ((offset >> 21) << 5); }
u32 bm_phy_addr(u16 page, u32 offset) { return (page >= HV_INTC_FC_PAGE_START || offset == 25 || offset == 31) ? 1 : 2; }

// The MDIC helpers take no PHY address, so hw->phy.addr must be set before this call. For a write,
// data is only the source.
s32 mdic_rw(struct e1000_hw *hw, u32 reg, u16 *data, bool read)
{
	return read ? e1000_read_phy_reg_mdic(hw, reg, data) : e1000_write_phy_reg_mdic(hw, reg, *data);
}

// Reaches a page 800 register indirectly: its number goes to the address opcode, then the value
// moves through the data opcode. With page_set, the caller has already enabled the page and
// restores it afterwards; otherwise both happen here, around the one access. No lock is taken, so
// the caller must hold it.
s32 wakeup_access(struct e1000_hw *hw, u32 offset, u16 *data, bool read, bool page_set)
{
	if (hw->mac.type == e1000_pchlan)
		(void)E1000_READ_REG(hw, PHY_PM_CTRL);
	u16 saved = 0;
	if (!page_set && e1000_enable_phy_wakeup_reg_access_bm(hw, &saved) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	if (e1000_write_phy_reg_mdic(hw, BM_WUC_ADDRESS_OPCODE, u16(bm_reg(offset))) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	if (mdic_rw(hw, BM_WUC_DATA_OPCODE, data, read) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	if (!page_set)
		return e1000_disable_phy_wakeup_reg_access_bm(hw, &saved);
	return E1000_SUCCESS;
}

// Selects the page if the offset needs one, then does the access, all under one acquire so that no
// other lock holder can change the page in between. hw->phy.addr keeps the address used here after
// the return.
s32 bm_access(struct e1000_hw *hw, u32 offset, u16 *data, bool read, bool bm2)
{
	if (hw->phy.ops.acquire == nullptr)
		return E1000_SUCCESS;
	s32 ret = hw->phy.ops.acquire(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	const u16 page = bm_page(offset);
	if (page == BM_WUC_PAGE) {
		ret = wakeup_access(hw, offset, data, read, false);
		hw->phy.ops.release(hw);
		return ret;
	}
	hw->phy.addr = bm2 ? 1 : bm_phy_addr(page, offset);
	if (offset > MAX_PHY_MULTI_PAGE_REG_BM) {
		const bool at1 = hw->phy.addr == 1 && !bm2;
		// Page 769 at address 1 writes 769 << 5 = 24608 to register 31, while page 2 at address 2
		// writes a plain 2 to register 22. The bm2 variant stays at address 1 but uses register 22
		// with the plain page.
		const u32 sel = at1 ? IGP_PAGE_SELECT : BM_PHY_PAGE_SELECT;
		const u16 v = at1 ? u16((u32(page) << PHY_PAGE_SHIFT) & 0xffff) : page;
		if (e1000_write_phy_reg_mdic(hw, sel, v) != E1000_SUCCESS) {
			hw->phy.ops.release(hw);
			return E1000_ERR_PHY;
		}
	}
	ret = mdic_rw(hw, offset & MAX_PHY_REG_ADDRESS, data, read);
	hw->phy.ops.release(hw);
	return ret;
}

// Three routes by page: 800 goes through wakeup_access, 1 to 767 through the debug registers, and
// 0 or the other pages from 768 up through a page select and a direct access. locked means the
// caller holds the PHY lock; page_set means it has also selected the page.
s32 hv_access(struct e1000_hw *hw, u32 offset, u16 *data, bool read, bool locked, bool page_set)
{
	u16 page = bm_page(offset);
	const u32 reg = bm_reg(offset);
	const u32 addr = page >= HV_INTC_FC_PAGE_START ? 1 : 2;
	hw->phy.addr = addr;
	if (!locked) {
		const s32 ret = hw->phy.ops.acquire(hw);
		if (ret != E1000_SUCCESS)
			return ret;
	}
	s32 ret = E1000_SUCCESS;
	if (page == BM_WUC_PAGE) {
		ret = wakeup_access(hw, offset, data, read, page_set);
	} else if (page > 0 && page < HV_INTC_FC_PAGE_START) {
		/* Pages 1 to 767: the debug address and data registers. */
		hw->phy.addr = 2;
		const bool pchlan = hw->phy.type == e1000_phy_pchlan;
		// Six bits are kept, one more than a plain register number, so offset 67 becomes debug
		// address 3.
		u16 a = u16(offset & 0x3f);
		ret = e1000_write_phy_reg_mdic(hw, pchlan ? I82578_ADDR_REG : I82577_ADDR_REG, a);
		if (ret == E1000_SUCCESS)
			ret = mdic_rw(hw, pchlan ? I82578_DATA_REG : I82577_DATA_REG, data, read);
	} else {
		// Applies only to a write of register 0 that sets the power-down bit. If either debug
		// write fails, the control register is left unwritten.
		if (!read && !page_set && hw->phy.type == e1000_phy_pchlan && hw->phy.revision >= 1 &&
		    hw->phy.addr == 2 && (reg & MAX_PHY_REG_ADDRESS) == 0 && (*data & MII_CR_POWER_DOWN)) {
			/* Before powering this PHY down through its control register. */
			ret = e1000_write_phy_reg_mdic(hw, I82578_ADDR_REG, 0x0003);
			if (ret == E1000_SUCCESS)
				ret = e1000_write_phy_reg_mdic(hw, I82578_DATA_REG, 0x7eff);
		}
		if (ret == E1000_SUCCESS && !page_set) {
			// Page 768 is selected as page 0, but addr was computed from the original number, so
			// the access still goes to address 1.
			if (page == HV_INTC_FC_PAGE_START)
				page = 0;
			if (((offset & MAX_PHY_REG_ADDRESS) | ((offset >> 16) & ~MAX_PHY_REG_ADDRESS)) >
			    MAX_PHY_MULTI_PAGE_REG_BM) {
				hw->phy.addr = 1;
				ret = e1000_write_phy_reg_mdic(hw, IGP_PAGE_SELECT, u16((page & 0x7ff) << PHY_PAGE_SHIFT));
				// The select register sits at address 1 even for page 0, whose registers are at
				// address 2. The address is put back before the result is checked, so a failed
				// select restores it too.
				hw->phy.addr = addr;
				if (ret != E1000_SUCCESS)
					ret = E1000_ERR_PHY;
			}
		}
		if (ret == E1000_SUCCESS)
			ret = mdic_rw(hw, reg & MAX_PHY_REG_ADDRESS, data, read);
	}
	if (!locked)
		hw->phy.ops.release(hw);
	return ret;
}

} // namespace

// Opens page 800 and stores the old enable register in *phy_reg, which must be handed to the
// disable call. The caller holds the PHY lock throughout.
s32 e1000_enable_phy_wakeup_reg_access_bm(struct e1000_hw *hw, u16 *phy_reg)
{
	if (phy_reg == nullptr)
		return E1000_ERR_PARAM;
	hw->phy.addr = 1;
	if (e1000_write_phy_reg_mdic(hw, IGP_PAGE_SELECT, u16(BM_PORT_CTRL_PAGE << PHY_PAGE_SHIFT)) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	if (e1000_read_phy_reg_mdic(hw, BM_WUC_ENABLE_REG, phy_reg) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	// Clears both wake-up bits while the page is open and sets the enable bit: 0x0031 becomes
	// 0x0005.
	u16 v = u16((*phy_reg & ~(BM_WUC_ME_WU_BIT | BM_WUC_HOST_WU_BIT)) | BM_WUC_ENABLE_BIT);
	if (e1000_write_phy_reg_mdic(hw, BM_WUC_ENABLE_REG, v) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	hw->phy.addr = 1;
	// Page 800 is selected last because the enable register is only reachable while page 769 is
	// selected.
	if (e1000_write_phy_reg_mdic(hw, IGP_PAGE_SELECT, u16(BM_WUC_PAGE << PHY_PAGE_SHIFT)) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	return E1000_SUCCESS;
}

s32 e1000_disable_phy_wakeup_reg_access_bm(struct e1000_hw *hw, u16 *phy_reg)
{
	if (phy_reg == nullptr)
		return E1000_ERR_PARAM;
	hw->phy.addr = 1;
	// Page 769 must be selected again first; with page 800 still selected, the write to register
	// 17 would hit the address opcode instead.
	if (e1000_write_phy_reg_mdic(hw, IGP_PAGE_SELECT, u16(BM_PORT_CTRL_PAGE << PHY_PAGE_SHIFT)) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	if (e1000_write_phy_reg_mdic(hw, BM_WUC_ENABLE_REG, *phy_reg) != E1000_SUCCESS)
		return E1000_ERR_PHY;
	return E1000_SUCCESS;
}

s32 e1000_access_phy_wakeup_reg_bm(struct e1000_hw *hw, u32 offset, u16 *data, bool read, bool page_set)
{
	return wakeup_access(hw, offset, data, read, page_set);
}

s32 e1000_read_phy_reg_bm(struct e1000_hw *hw, u32 offset, u16 *data) { return bm_access(hw, offset, data, true, false); }
s32 e1000_write_phy_reg_bm(struct e1000_hw *hw, u32 offset, u16 data) { return bm_access(hw, offset, &data, false, false); }
s32 e1000_read_phy_reg_bm2(struct e1000_hw *hw, u32 offset, u16 *data) { return bm_access(hw, offset, data, true, true); }
s32 e1000_write_phy_reg_bm2(struct e1000_hw *hw, u32 offset, u16 data) { return bm_access(hw, offset, &data, false, true); }
// The plain forms take the PHY lock themselves, the _locked forms expect it held, and the _page
// forms expect it held with the page already selected.
s32 e1000_read_phy_reg_hv(struct e1000_hw *hw, u32 offset, u16 *data) { return hv_access(hw, offset, data, true, false, false); }
s32 e1000_write_phy_reg_hv(struct e1000_hw *hw, u32 offset, u16 data) { return hv_access(hw, offset, &data, false, false, false); }
s32 e1000_read_phy_reg_hv_locked(struct e1000_hw *hw, u32 offset, u16 *data) { return hv_access(hw, offset, data, true, true, false); }
s32 e1000_write_phy_reg_hv_locked(struct e1000_hw *hw, u32 offset, u16 data) { return hv_access(hw, offset, &data, false, true, false); }
s32 e1000_read_phy_reg_page_hv(struct e1000_hw *hw, u32 offset, u16 *data) { return hv_access(hw, offset, data, true, true, true); }
s32 e1000_write_phy_reg_page_hv(struct e1000_hw *hw, u32 offset, u16 data) { return hv_access(hw, offset, &data, false, true, true); }

// Reads the busy bit at most twice with a 20 microsecond delay after each busy read, so a stuck
// access costs about 40 microseconds before false is returned.
bool e1000_is_mphy_ready(struct e1000_hw *hw)
{
	for (int i = 0; i < 2; i++) {
		if (!(E1000_READ_REG(hw, MPHY_ADDR_CTRL) & MPHY_BUSY))
			return true;
		usec_delay(20);
	}
	return false;
}

namespace {

// Each register step waits for the busy bit to clear first, and the address must be written before
// the data register is touched. An access window found disabled is disabled again at the end.
s32 mphy_access(struct e1000_hw *hw, u32 address, u32 *data, bool read, bool line_override)
{
	if (!e1000_is_mphy_ready(hw))
		return E1000_ERR_PHY;
	u32 v = E1000_READ_REG(hw, MPHY_ADDR_CTRL);
	bool was_disabled = false;
	if (v & MPHY_DISABLE_ACCESS) {
		if (!e1000_is_mphy_ready(hw))
			return E1000_ERR_PHY;
		E1000_WRITE_REG(hw, MPHY_ADDR_CTRL, v | MPHY_ENABLE_ACCESS);
		was_disabled = true;
	}
	if (!e1000_is_mphy_ready(hw))
		return E1000_ERR_PHY;
	// The old address and override bit are cleared so that neither carries over from an earlier
	// access; the other control bits are kept.
	v &= ~(MPHY_ADDRESS_MASK | MPHY_FUNC_OVERRIDE);
	if (line_override)
		v |= MPHY_FUNC_OVERRIDE;
	E1000_WRITE_REG(hw, MPHY_ADDR_CTRL, v | (address & MPHY_ADDRESS_MASK));
	if (!e1000_is_mphy_ready(hw))
		return E1000_ERR_PHY;
	if (read)
		*data = E1000_READ_REG(hw, MPHY_DATA);
	else
		E1000_WRITE_REG(hw, MPHY_DATA, *data);
	if (was_disabled) {
		if (!e1000_is_mphy_ready(hw))
			return E1000_ERR_PHY;
		E1000_WRITE_REG(hw, MPHY_ADDR_CTRL, MPHY_DISABLE_ACCESS);
	}
	return E1000_SUCCESS;
}

} // namespace

s32 e1000_read_phy_reg_mphy(struct e1000_hw *hw, u32 address, u32 *data)
{
	return mphy_access(hw, address, data, true, false);
}

s32 e1000_write_phy_reg_mphy(struct e1000_hw *hw, u32 address, u32 data, bool line_override)
{
	return mphy_access(hw, address, &data, false, line_override);
}
