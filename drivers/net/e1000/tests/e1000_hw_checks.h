/*
 * The hardware-layer checks that run both against the device models (on
 * the fake PCI tree) and inside a QEMU guest against its 82540EM and
 * 82574L, so that the models answer what a controller nobody here wrote
 * answers: reset, NVM read and checksum, station address, PHY
 * identification, an MDIO transaction to an empty address, and copper link.
 *
 *   e1000_hw hw = e1000_checks::record(bar0, 0x8086, 0x10d3);
 *   ASSERT_EQ(e1000_checks::setup(&hw), E1000_SUCCESS);
 *   int failures = e1000_checks::run(&hw, report);  // report(ok, what) per check
 *
 * setup() is the family set-up a driver runs (e1000_setup_init_funcs);
 * run() ends with the family's own reset, initialisation and link check.
 */
#ifndef E1000_HW_CHECKS_H
#define E1000_HW_CHECKS_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <string>

#include "e1000_api.h"
#include "e1000_nvm.h"
#include "e1000_phy.h"

namespace e1000_checks {

using Report = std::function<bool(bool ok, const std::string &what)>;

inline std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char *f, ...)
{
	char buf[256];
	va_list ap;
	va_start(ap, f);
	vsnprintf(buf, sizeof(buf), f, ap);
	va_end(ap);
	return buf;
}

/* A record as a driver fills it before set-up. */
inline e1000_hw record(void *bar0, u16 vendor_id, u16 device_id)
{
	e1000_hw hw = {};
	hw.hw_addr = static_cast<u8 *>(bar0);
	hw.vendor_id = vendor_id;
	hw.device_id = device_id;
	return hw;
}

/* The family set-up a driver runs. */
inline s32 setup(e1000_hw *hw)
{
	return e1000_setup_init_funcs(hw, true);
}

/* Runs the checks; the number that failed. */
inline int run(e1000_hw *hw, const Report &report)
{
	int failures = 0;
	auto check = [&](bool ok, const std::string &what) {
		if (!report(ok, what))
			failures++;
		return ok;
	};

	/* Reset: the bit clears itself and, from the 82571 on, the NVM is read again. */
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_RST);
	msec_delay(1);
	u32 ctrl = DEV_CTRL_RST;
	for (int i = 0; i < 10 && (ctrl & DEV_CTRL_RST); i++) {
		ctrl = E1000_READ_REG(hw, DEV_CTRL);
		msec_delay(1);
	}
	check(!(ctrl & DEV_CTRL_RST), fmt("reset: DEV_CTRL 0x%08x has its reset bit cleared", ctrl));
	/* QEMU's 82576 never reports it; its family reset does not depend on it. */
	if (hw->mac.type >= e1000_82571 && hw->mac.type != e1000_82576)
		check(e1000_get_auto_rd_done_generic(hw) == E1000_SUCCESS,
		      fmt("reset: NVM auto-read done (NVM_CTRL 0x%08x)", E1000_READ_REG(hw, NVM_CTRL)));

	/* NVM */
	/* The i350's functions each have their LAN section of the NVM. */
	e1000_set_lan_id_multi_port_pcie(hw);
	const u16 base = hw->mac.type == e1000_i350 && hw->bus.func != 0 ? u16(0x40 + 0x40 * hw->bus.func) : 0;
	u16 words[3] = {};
	s32 ret = e1000_read_nvm(hw, base, 3, words);
	check(ret == E1000_SUCCESS, fmt("NVM words 0-2 read: %d", ret));
	ret = e1000_validate_nvm_checksum(hw);
	check(ret == E1000_SUCCESS, fmt("NVM checksum valid: %d", ret));
	ret = e1000_read_mac_addr(hw);
	u8 nvm_mac[6];
	for (int i = 0; i < 3; i++) {
		nvm_mac[2 * i] = u8(words[i]);
		nvm_mac[2 * i + 1] = u8(words[i] >> 8);
	}
	const u8 *m = hw->mac.perm_addr;
	check(ret == E1000_SUCCESS && memcmp(m, nvm_mac, 6) == 0,
	      fmt("station address %02x:%02x:%02x:%02x:%02x:%02x equals the NVM's", m[0], m[1], m[2], m[3], m[4],
		  m[5]));

	/* PHY */
	hw->phy.addr = 1;
	ret = e1000_get_phy_id(hw);
	/* The family set-up knows PHYs the generic identification does not (the i350's). */
	const e1000_phy_type type =
		hw->phy.type != e1000_phy_unknown ? hw->phy.type : e1000_get_phy_type_from_id(hw->phy.id);
	const e1000_phy_type want = hw->mac.type == e1000_82540 ? e1000_phy_m88
				    : hw->mac.type == e1000_82574 ? e1000_phy_bm
				    : hw->mac.type == e1000_i350  ? e1000_phy_82580
				    : hw->mac.type == e1000_82576 ? e1000_phy_igp_3
				    : hw->mac.type == e1000_i210  ? e1000_phy_i210
								  : e1000_phy_unknown;
	check(ret == E1000_SUCCESS && hw->phy.id != 0 && (want == e1000_phy_unknown || type == want),
	      fmt("PHY id 0x%08x revision %u, type %d (want %d)", hw->phy.id, hw->phy.revision, type, want));
	hw->phy.addr = 2;
	u16 v = 0x1234;
	ret = e1000_read_phy_reg_mdic(hw, PHY_ID1, &v);
	check(ret == E1000_ERR_PHY, fmt("MDIO read at empty address 2: %d", ret));
	hw->phy.addr = 1;
	check(e1000_check_reset_block(hw) == E1000_SUCCESS, "PHY resets are not blocked");

	/* Copper link, everything advertised. */
	hw->mac.autoneg = true;
	hw->fc.current_mode = e1000_fc_full;
	hw->fc.requested_mode = e1000_fc_full;
	hw->phy.autoneg_advertised = E1000_ALL_SPEED_DUPLEX;
	hw->phy.autoneg_wait_to_complete = true;
	ret = e1000_copper_link_autoneg(hw);
	check(ret == E1000_SUCCESS, fmt("auto-negotiation started: %d", ret));
	bool link = false;
	ret = e1000_phy_has_link_generic(hw, 50, 100000, &link);
	check(ret == E1000_SUCCESS && link, fmt("PHY reports link: %d %d", ret, link));
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_SLU);
	u32 status = 0;
	for (int i = 0; i < 50 && !(status & DEV_STATUS_LU); i++) {
		status = E1000_READ_REG(hw, DEV_STATUS);
		if (!(status & DEV_STATUS_LU))
			msec_delay(100);
	}
	u16 speed = 0, duplex = 0;
	hw->mac.ops.get_link_up_info(hw, &speed, &duplex);
	check((status & DEV_STATUS_LU) && speed == SPEED_1000 && duplex == FULL_DUPLEX,
	      fmt("MAC link up at %u Mb/s, duplex %u (DEV_STATUS 0x%08x)", speed, duplex, status));
	/* Flow control follows the partner's word: we advertise both pause bits. */
	u16 partner = 0, partner_gig = 0;
	e1000_read_phy_reg(hw, PHY_LP_ABILITY, &partner);
	e1000_read_phy_reg(hw, PHY_1000T_STATUS, &partner_gig);
	const e1000_fc_mode want_fc = (partner & NWAY_LPAR_PAUSE)     ? e1000_fc_full
				      : (partner & NWAY_LPAR_ASM_DIR) ? e1000_fc_rx_pause
								      : e1000_fc_none;
	hw->mac.get_link_status = true;
	ret = e1000_check_for_copper_link_generic(hw);
	check(ret == E1000_SUCCESS && !hw->mac.get_link_status && hw->fc.current_mode == want_fc,
	      fmt("copper link check: %d, flow control %d for partner ability 0x%04x (1000BASE-T status 0x%04x)",
		  ret, hw->fc.current_mode, partner, partner_gig));
	/* The family's own reset and initialisation bring the link up again. */
	ret = e1000_reset_hw(hw);
	check(ret == E1000_SUCCESS, fmt("family reset: %d", ret));
	hw->fc.requested_mode = e1000_fc_default;
	hw->mac.autoneg = true;
	hw->phy.autoneg_advertised = E1000_ALL_SPEED_DUPLEX;
	hw->phy.autoneg_wait_to_complete = false;
	ret = e1000_init_hw(hw);
	check(ret == E1000_SUCCESS, fmt("family initialisation: %d", ret));
	hw->mac.get_link_status = true;
	for (int i = 0; i < 50 && hw->mac.get_link_status; i++) {
		ret = e1000_check_for_link(hw);
		if (hw->mac.get_link_status)
			msec_delay(100);
	}
	speed = duplex = 0;
	const s32 info = e1000_get_speed_and_duplex(hw, &speed, &duplex);
	check(ret == E1000_SUCCESS && !hw->mac.get_link_status && info == E1000_SUCCESS && speed == SPEED_1000 &&
		      duplex == FULL_DUPLEX,
	      fmt("link after initialisation: %d, %u Mb/s duplex %u (DEV_STATUS 0x%08x)", ret, speed, duplex,
		  E1000_READ_REG(hw, DEV_STATUS)));
	/* Every PHY and NVM access of the 82575 family took a resource bit and gave it back. */
	if (hw->mac.type >= e1000_82575 && hw->mac.type <= e1000_i211) {
		const u32 sync = E1000_READ_REG(hw, SWFW_SYNC);
		check((sync & 0xffff) == 0, fmt("software/firmware resources all free: SWFW_SYNC 0x%08x", sync));
	}
	return failures;
}

} // namespace e1000_checks

#endif /* E1000_HW_CHECKS_H */
