/*
 * Set-up of the hardware record: device id to MAC type, the generic
 * operation tables, the family's set-up, and the dispatchers that call a
 * slot when it is filled.
 */
#include "e1000_api.h"
#include "e1000_mbx.h"

#include <string.h>

#include "e1000_80003es2lan.h"
#include "e1000_82540.h"
#include "e1000_82541.h"
#include "e1000_82542.h"
#include "e1000_82543.h"
#include "e1000_82571.h"
#include "e1000_82575.h"
#include "e1000_i210.h"
#include "e1000_ich8lan.h"
#include "e1000_vf.h"

namespace {

// Turns a PCI device id into a filled set of operation tables, then gives the driver one plain
// function per operation to call through them. e1000_setup_init_funcs drives the path: the id
// picks a MAC type, generic defaults fill the tables, the type picks a family routine that
// overrides them, and the parameter hooks run if asked for. The state shared between these steps
// is the e1000_hw record, so device_id and hw_addr must be filled in first. The dispatchers read
// the slots left behind, and their result for an empty slot depends on the operation.
struct id_range {
	u16 id;
	enum e1000_mac_type type;
};

/* Device id to MAC type; no other field of the function is consulted. */
const id_range mac_ids[] = {
	{0x1000, e1000_82542},
	{0x1001, e1000_82543}, {0x1004, e1000_82543},
	{0x1008, e1000_82544}, {0x1009, e1000_82544}, {0x100C, e1000_82544}, {0x100D, e1000_82544},
	{0x100E, e1000_82540}, {0x1015, e1000_82540}, {0x1016, e1000_82540}, {0x1017, e1000_82540},
	{0x101E, e1000_82540},
	{0x100F, e1000_82545}, {0x1011, e1000_82545},
	{0x1026, e1000_82545_gen2}, {0x1027, e1000_82545_gen2}, {0x1028, e1000_82545_gen2},
	{0x1010, e1000_82546}, {0x1012, e1000_82546}, {0x101D, e1000_82546},
	{0x1079, e1000_82546_gen2}, {0x107A, e1000_82546_gen2}, {0x107B, e1000_82546_gen2},
	{0x108A, e1000_82546_gen2}, {0x1099, e1000_82546_gen2}, {0x10B5, e1000_82546_gen2},
	{0x1013, e1000_82541}, {0x1014, e1000_82541}, {0x1018, e1000_82541},
	{0x1076, e1000_82541_gen2}, {0x1077, e1000_82541_gen2}, {0x1078, e1000_82541_gen2},
	{0x107C, e1000_82541_gen2},
	{0x1019, e1000_82547}, {0x101A, e1000_82547},
	{0x1075, e1000_82547_gen2},
	{0x105E, e1000_82571}, {0x105F, e1000_82571}, {0x1060, e1000_82571}, {0x10A4, e1000_82571},
	{0x10A5, e1000_82571}, {0x10BC, e1000_82571}, {0x10D5, e1000_82571}, {0x10D9, e1000_82571},
	{0x10DA, e1000_82571},
	{0x107D, e1000_82572}, {0x107E, e1000_82572}, {0x107F, e1000_82572}, {0x10B9, e1000_82572},
	{0x108B, e1000_82573}, {0x108C, e1000_82573}, {0x109A, e1000_82573},
	{0x10D3, e1000_82574}, {0x10F6, e1000_82574},
	{0x150C, e1000_82583},
	{0x1096, e1000_80003es2lan}, {0x1098, e1000_80003es2lan}, {0x10BA, e1000_80003es2lan},
	{0x10BB, e1000_80003es2lan},
	{0x1049, e1000_ich8lan}, {0x104A, e1000_ich8lan}, {0x104B, e1000_ich8lan}, {0x104C, e1000_ich8lan},
	{0x104D, e1000_ich8lan}, {0x10C4, e1000_ich8lan}, {0x10C5, e1000_ich8lan}, {0x1501, e1000_ich8lan},
	{0x10BD, e1000_ich9lan}, {0x10BF, e1000_ich9lan}, {0x10C0, e1000_ich9lan}, {0x10C2, e1000_ich9lan},
	{0x10C3, e1000_ich9lan}, {0x10CB, e1000_ich9lan}, {0x10CC, e1000_ich9lan}, {0x10CD, e1000_ich9lan},
	{0x10CE, e1000_ich9lan}, {0x10E5, e1000_ich9lan}, {0x10F5, e1000_ich9lan}, {0x294C, e1000_ich9lan},
	{0x10DE, e1000_ich10lan}, {0x10DF, e1000_ich10lan}, {0x1525, e1000_ich10lan},
	{0x10EA, e1000_pchlan}, {0x10EB, e1000_pchlan}, {0x10EF, e1000_pchlan}, {0x10F0, e1000_pchlan},
	{0x1502, e1000_pch2lan}, {0x1503, e1000_pch2lan},
	{0x153A, e1000_pch_lpt}, {0x153B, e1000_pch_lpt}, {0x1559, e1000_pch_lpt}, {0x155A, e1000_pch_lpt},
	{0x15A0, e1000_pch_lpt}, {0x15A1, e1000_pch_lpt}, {0x15A2, e1000_pch_lpt}, {0x15A3, e1000_pch_lpt},
	{0x156F, e1000_pch_spt}, {0x1570, e1000_pch_spt}, {0x15B7, e1000_pch_spt}, {0x15B8, e1000_pch_spt},
	{0x15B9, e1000_pch_spt}, {0x15D6, e1000_pch_spt}, {0x15D7, e1000_pch_spt}, {0x15D8, e1000_pch_spt},
	{0x15E3, e1000_pch_spt},
	{0x15BB, e1000_pch_cnp}, {0x15BC, e1000_pch_cnp}, {0x15BD, e1000_pch_cnp}, {0x15BE, e1000_pch_cnp},
	{0x10A7, e1000_82575}, {0x10A9, e1000_82575}, {0x10D6, e1000_82575},
	{0x10C9, e1000_82576}, {0x10E6, e1000_82576}, {0x10E7, e1000_82576}, {0x10E8, e1000_82576},
	{0x150A, e1000_82576}, {0x150D, e1000_82576}, {0x1518, e1000_82576}, {0x1526, e1000_82576},
	{0x0438, e1000_82580}, {0x043A, e1000_82580}, {0x043C, e1000_82580}, {0x0440, e1000_82580},
	{0x150E, e1000_82580}, {0x150F, e1000_82580}, {0x1510, e1000_82580}, {0x1511, e1000_82580},
	{0x1516, e1000_82580}, {0x1527, e1000_82580},
	{0x1521, e1000_i350}, {0x1522, e1000_i350}, {0x1523, e1000_i350}, {0x1524, e1000_i350},
	{0x1546, e1000_i350},
	{0x1F40, e1000_i354}, {0x1F41, e1000_i354}, {0x1F45, e1000_i354},
	{0x1533, e1000_i210}, {0x1534, e1000_i210}, {0x1535, e1000_i210}, {0x1536, e1000_i210},
	{0x1537, e1000_i210}, {0x1538, e1000_i210}, {0x157B, e1000_i210}, {0x157C, e1000_i210},
	{0x1539, e1000_i211},
	{0x10CA, e1000_vfadapt}, {0x152D, e1000_vfadapt},
	{0x1520, e1000_vfadapt_i350}, {0x152F, e1000_vfadapt_i350},
};

// Scans the table from the top and stops at the first row with the id, so if an id were listed
// twice the earlier row would win. On a miss *type is not written, so the caller must test the
// result before using it.
bool lookup_mac_type(u16 device_id, enum e1000_mac_type *type)
{
	for (const id_range &e : mac_ids)
		if (e.id == device_id) {
			*type = e.type;
			return true;
		}
	return false;
}

/* Null operations: a slot a family does not support. */
bool e1000_null_mng_mode(struct e1000_hw *) { return false; }
void e1000_null_mac_generic(struct e1000_hw *) {}
// Reports success without storing a speed or duplex, so a caller that may reach it should set both
// variables beforehand.
s32 e1000_null_link_info(struct e1000_hw *, u16 *, u16 *) { return E1000_SUCCESS; }
void e1000_null_update_mc(struct e1000_hw *, u8 *, u32) {}
void e1000_null_write_vfta(struct e1000_hw *, u32, u32) {}
void e1000_null_nvm_generic(struct e1000_hw *) {}
// The data buffer is left as it was, although the result is success; whatever the caller had in it
// is what it will see.
s32 e1000_null_read_nvm(struct e1000_hw *, u16, u16, u16 *) { return E1000_SUCCESS; }
s32 e1000_null_led_default(struct e1000_hw *, u16 *) { return E1000_SUCCESS; }
// Read and write share this signature, so one function stands in for both mailbox directions.
s32 e1000_null_mbx_transact(struct e1000_hw *, u32 *, u16, u16) { return E1000_SUCCESS; }
s32 e1000_null_mbx_check_for_flag(struct e1000_hw *, u16) { return E1000_SUCCESS; }

} // namespace

int e1000_null_rar_set(struct e1000_hw *, u8 *, u32)
{
	return E1000_SUCCESS;
}

// Fits any slot that takes just the hardware record and returns s32, and so serves the MAC, NVM
// and mailbox tables. It has external linkage so that families can install it as well.
s32 e1000_null_ops_generic(struct e1000_hw *)
{
	return E1000_SUCCESS;
}

// The words are dropped and success is returned, so the result alone does not tell a caller
// whether anything was stored.
s32 e1000_null_write_nvm(struct e1000_hw *, u16, u16, u16 *)
{
	return E1000_SUCCESS;
}

/* A family set-up registers itself here when its code is built. */
e1000_family_init_fn ovx::e1000::family_init(enum e1000_mac_type type)
{
	// Returns the routine rather than running it, which lets the caller turn a missing family into
	// an error. A new MAC type needs a row in mac_ids and a case here; with the row alone, set-up
	// stops with E1000_ERR_CONFIG.
	switch (type) {
	case e1000_82542:
		return e1000_init_function_pointers_82542;
	// Related types share one routine. Device id 0x1008, for example, maps to e1000_82544 and ends
	// up in the 82543 set-up.
	case e1000_82543:
	case e1000_82544:
		return e1000_init_function_pointers_82543;
	case e1000_80003es2lan:
		return e1000_init_function_pointers_80003es2lan;
	case e1000_82540:
	case e1000_82545:
	case e1000_82545_gen2:
	case e1000_82546:
	case e1000_82546_gen2:
		return e1000_init_function_pointers_82540;
	case e1000_82541:
	case e1000_82541_gen2:
	case e1000_82547:
	case e1000_82547_gen2:
		return e1000_init_function_pointers_82541;
	case e1000_82571:
	case e1000_82572:
	case e1000_82573:
	case e1000_82574:
	case e1000_82583:
		return e1000_init_function_pointers_82571;
	case e1000_82575:
	case e1000_82576:
	case e1000_82580:
	case e1000_i350:
	case e1000_i354:
		return e1000_init_function_pointers_82575;
	// These two have their own set-up routine and do not go through the 82575 one above.
	case e1000_i210:
	case e1000_i211:
		return e1000_init_function_pointers_i210;
	case e1000_ich8lan:
	case e1000_ich9lan:
	case e1000_ich10lan:
	case e1000_pchlan:
	case e1000_pch2lan:
	case e1000_pch_lpt:
	case e1000_pch_spt:
	case e1000_pch_cnp:
		return e1000_init_function_pointers_ich8lan;
	case e1000_vfadapt:
	case e1000_vfadapt_i350:
		return e1000_init_function_pointers_vf;
	// Each type listed in mac_ids has a case above, so this is reached only by a type set some
	// other way or added without a case.
	default:
		return nullptr;
	}
}

// Reads only hw->device_id. An id that is not in the table gives E1000_ERR_MAC_INIT.
s32 e1000_set_mac_type(struct e1000_hw *hw)
{
	// The lookup goes into a local so that a failed one leaves hw->mac.type unchanged.
	enum e1000_mac_type t;
	if (!lookup_mac_type(hw->device_id, &t))
		return E1000_ERR_MAC_INIT;
	hw->mac.type = t;
	return E1000_SUCCESS;
}

// Assigns its slots unconditionally, so it has to run before the family set-up; run afterwards, it
// would wipe out the family's operations.
void e1000_init_mac_ops_generic(struct e1000_hw *hw)
{
	struct e1000_mac_operations *mac = &hw->mac.ops;
	// Because this default succeeds, a family with no MAC parameters to set can leave the slot
	// alone and e1000_init_mac_params still returns success.
	mac->init_params = e1000_null_ops_generic;
	mac->id_led_init = nullptr;
	mac->blink_led = e1000_null_ops_generic;
	mac->check_mng_mode = e1000_null_mng_mode;
	mac->check_for_link = e1000_null_ops_generic;
	mac->cleanup_led = e1000_null_ops_generic;
	mac->clear_hw_cntrs = e1000_null_mac_generic;
	mac->clear_vfta = e1000_null_mac_generic;
	mac->get_bus_info = e1000_null_ops_generic;
	mac->set_lan_id = e1000_set_lan_id_multi_port_pcie;
	mac->get_link_up_info = e1000_null_link_info;
	mac->led_on = e1000_null_ops_generic;
	mac->led_off = e1000_null_ops_generic;
	mac->update_mc_addr_list = e1000_null_update_mc;
	mac->reset_hw = e1000_null_ops_generic;
	mac->init_hw = e1000_null_ops_generic;
	// Both serdes slots start empty, and their dispatchers do nothing until a family fills them.
	mac->shutdown_serdes = nullptr;
	mac->power_up_serdes = nullptr;
	mac->setup_link = e1000_null_ops_generic;
	mac->setup_physical_interface = e1000_null_ops_generic;
	mac->setup_led = e1000_null_ops_generic;
	mac->write_vfta = e1000_null_write_vfta;
	// From here to validate_mdi_setting the defaults are real routines, so a family that leaves
	// them alone still gets working behaviour.
	mac->config_collision_dist = e1000_config_collision_dist_generic;
	mac->rar_set = e1000_rar_set_generic;
	mac->read_mac_addr = e1000_read_mac_addr_generic;
	mac->validate_mdi_setting = e1000_validate_mdi_setting_generic;
	// No dispatcher below covers this pair, so code that calls these slots directly depends on the
	// family having filled them.
	mac->acquire_swfw_sync = nullptr;
	mac->release_swfw_sync = nullptr;
}

// Apart from reload, these defaults do nothing and report success where they return a value. Until
// a family overrides validate, e1000_validate_nvm_checksum therefore succeeds without looking at
// the NVM.
void e1000_init_nvm_ops_generic(struct e1000_hw *hw)
{
	struct e1000_nvm_operations *nvm = &hw->nvm.ops;
	nvm->init_params = e1000_null_ops_generic;
	nvm->acquire = e1000_null_ops_generic;
	nvm->read = e1000_null_read_nvm;
	nvm->release = e1000_null_nvm_generic;
	nvm->reload = e1000_reload_nvm_generic;
	nvm->update = e1000_null_ops_generic;
	nvm->valid_led_default = e1000_null_led_default;
	nvm->validate = e1000_null_ops_generic;
	nvm->write = e1000_null_write_nvm;
}

void e1000_init_mbx_ops_generic(struct e1000_hw *hw)
{
	struct e1000_mbx_operations *mbx = &hw->mbx.ops;
	mbx->init_params = e1000_null_ops_generic;
	mbx->read = e1000_null_mbx_transact;
	mbx->write = e1000_null_mbx_transact;
	mbx->read_posted = e1000_read_posted_mbx;
	mbx->write_posted = e1000_write_posted_mbx;
	mbx->check_for_msg = e1000_null_mbx_check_for_flag;
	mbx->check_for_ack = e1000_null_mbx_check_for_flag;
	mbx->check_for_rst = e1000_null_mbx_check_for_flag;
}

// With init_device false the tables are filled but no parameter hook runs. An error from a later
// step does not undo earlier ones, so after a failure the record may be partly set up and should
// not be used as a ready device.
s32 e1000_setup_init_funcs(struct e1000_hw *hw, bool init_device)
{
	// Comes first because the family is chosen from the type. For an unknown id the function ends
	// here, with the tables untouched.
	s32 ret = e1000_set_mac_type(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	// Checked after the type, so an unknown id is reported as E1000_ERR_MAC_INIT even when the
	// mapping is also absent. In this case mac.type is already set, but no table has been filled.
	if (hw->hw_addr == nullptr)
		return E1000_ERR_CONFIG;
	// The generic defaults go in before the family runs, so that a family need only assign the
	// slots in which it differs.
	e1000_init_mac_ops_generic(hw);
	e1000_init_phy_ops_generic(hw);
	e1000_init_nvm_ops_generic(hw);
	e1000_init_mbx_ops_generic(hw);
	// For device id 0x10D3 the type is e1000_82574 and the routine returned is
	// e1000_init_function_pointers_82571.
	const e1000_family_init_fn family = ovx::e1000::family_init(hw->mac.type);
	if (family == nullptr)
		return E1000_ERR_CONFIG;
	family(hw);
	if (!init_device)
		return E1000_SUCCESS;
	// The hooks run in the order MAC, NVM, PHY, mailbox, and the first failure ends the sequence.
	// If the NVM hook fails, the MAC parameters are set while the PHY and mailbox hooks have not
	// run.
	ret = e1000_init_mac_params(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = e1000_init_nvm_params(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	ret = e1000_init_phy_params(hw);
	if (ret != E1000_SUCCESS)
		return ret;
	return e1000_init_mbx_params(hw);
}

/* Dispatchers: the slot's result, or the given answer for an empty slot. */
#define E1000_CALL(slot, empty, ...) ((slot) != nullptr ? (slot)(__VA_ARGS__) : (empty))
// The do/while wrapper makes the expansion a single statement that takes a semicolon, so it can
// sit in an unbraced if/else. As in E1000_CALL, the slot expression is evaluated twice and must
// have no side effects; hw itself is not tested for null.
#define E1000_CALL_VOID(slot, ...)            \
	do {                                  \
		if ((slot) != nullptr)        \
			(slot)(__VA_ARGS__);  \
	} while (0)

// Operations that bring the device up answer E1000_ERR_CONFIG for an empty slot. After the generic
// set-up this slot is not empty, so the error appears only if the tables were never filled or a
// family cleared the slot.
s32 e1000_init_mac_params(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.init_params, E1000_ERR_CONFIG, hw); }
s32 e1000_init_nvm_params(struct e1000_hw *hw) { return E1000_CALL(hw->nvm.ops.init_params, E1000_ERR_CONFIG, hw); }
s32 e1000_init_phy_params(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.init_params, E1000_ERR_CONFIG, hw); }
s32 e1000_init_mbx_params(struct e1000_hw *hw) { return E1000_CALL(hw->mbx.ops.init_params, E1000_ERR_CONFIG, hw); }
// Here an empty slot counts as nothing to do, and the caller can carry on.
s32 e1000_get_bus_info(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.get_bus_info, E1000_SUCCESS, hw); }
void e1000_clear_vfta(struct e1000_hw *hw) { E1000_CALL_VOID(hw->mac.ops.clear_vfta, hw); }
void e1000_write_vfta(struct e1000_hw *hw, u32 offset, u32 value) { E1000_CALL_VOID(hw->mac.ops.write_vfta, hw, offset, value); }
void e1000_update_mc_addr_list(struct e1000_hw *hw, u8 *list, u32 count)
{
	E1000_CALL_VOID(hw->mac.ops.update_mc_addr_list, hw, list, count);
}
s32 e1000_check_for_link(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.check_for_link, E1000_ERR_CONFIG, hw); }
bool e1000_check_mng_mode(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.check_mng_mode, false, hw); }
s32 e1000_reset_hw(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.reset_hw, E1000_ERR_CONFIG, hw); }
s32 e1000_init_hw(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.init_hw, E1000_ERR_CONFIG, hw); }
s32 e1000_setup_link(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.setup_link, E1000_ERR_CONFIG, hw); }
// If the slot is empty, speed and duplex are not written and the error is the only sign of it.
s32 e1000_get_speed_and_duplex(struct e1000_hw *hw, u16 *speed, u16 *duplex)
{
	return E1000_CALL(hw->mac.ops.get_link_up_info, E1000_ERR_CONFIG, hw, speed, duplex);
}
s32 e1000_setup_led(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.setup_led, E1000_SUCCESS, hw); }
s32 e1000_cleanup_led(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.cleanup_led, E1000_SUCCESS, hw); }
s32 e1000_blink_led(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.blink_led, E1000_SUCCESS, hw); }
s32 e1000_id_led_init(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.id_led_init, E1000_SUCCESS, hw); }
s32 e1000_led_on(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.led_on, E1000_SUCCESS, hw); }
s32 e1000_led_off(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.led_off, E1000_SUCCESS, hw); }
void e1000_config_collision_dist(struct e1000_hw *hw) { E1000_CALL_VOID(hw->mac.ops.config_collision_dist, hw); }
int e1000_rar_set(struct e1000_hw *hw, u8 *addr, u32 index) { return E1000_CALL(hw->mac.ops.rar_set, E1000_SUCCESS, hw, addr, index); }
s32 e1000_validate_mdi_setting(struct e1000_hw *hw) { return E1000_CALL(hw->mac.ops.validate_mdi_setting, E1000_SUCCESS, hw); }
// An empty slot falls back to the generic read instead of a fixed code, so the address is still
// fetched when a family clears the slot.
s32 e1000_read_mac_addr(struct e1000_hw *hw)
{
	return hw->mac.ops.read_mac_addr != nullptr ? hw->mac.ops.read_mac_addr(hw) : e1000_read_mac_addr_generic(hw);
}
s32 e1000_check_reset_block(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.check_reset_block, E1000_SUCCESS, hw); }
// An empty slot gives success with *data unwritten, in contrast to e1000_read_nvm, which gives an
// error. Callers should initialise the variable if the slot may be empty.
s32 e1000_read_phy_reg(struct e1000_hw *hw, u32 offset, u16 *data) { return E1000_CALL(hw->phy.ops.read_reg, E1000_SUCCESS, hw, offset, data); }
s32 e1000_write_phy_reg(struct e1000_hw *hw, u32 offset, u16 data) { return E1000_CALL(hw->phy.ops.write_reg, E1000_SUCCESS, hw, offset, data); }
void e1000_release_phy(struct e1000_hw *hw) { E1000_CALL_VOID(hw->phy.ops.release, hw); }
s32 e1000_acquire_phy(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.acquire, E1000_SUCCESS, hw); }
s32 e1000_cfg_on_link_up(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.cfg_on_link_up, E1000_SUCCESS, hw); }
s32 e1000_get_cable_length(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.get_cable_length, E1000_SUCCESS, hw); }
s32 e1000_get_phy_info(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.get_info, E1000_SUCCESS, hw); }
s32 e1000_phy_hw_reset(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.reset, E1000_SUCCESS, hw); }
s32 e1000_phy_commit(struct e1000_hw *hw) { return E1000_CALL(hw->phy.ops.commit, E1000_SUCCESS, hw); }
s32 e1000_set_d0_lplu_state(struct e1000_hw *hw, bool active) { return E1000_CALL(hw->phy.ops.set_d0_lplu_state, E1000_SUCCESS, hw, active); }
s32 e1000_set_d3_lplu_state(struct e1000_hw *hw, bool active) { return E1000_CALL(hw->phy.ops.set_d3_lplu_state, E1000_SUCCESS, hw, active); }
// Checksum operations treat an empty slot as an error, so a table that was never filled cannot
// pass for a valid checksum.
s32 e1000_validate_nvm_checksum(struct e1000_hw *hw) { return E1000_CALL(hw->nvm.ops.validate, E1000_ERR_CONFIG, hw); }
s32 e1000_update_nvm_checksum(struct e1000_hw *hw) { return E1000_CALL(hw->nvm.ops.update, E1000_ERR_CONFIG, hw); }
void e1000_reload_nvm(struct e1000_hw *hw) { E1000_CALL_VOID(hw->nvm.ops.reload, hw); }
s32 e1000_read_nvm(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	return E1000_CALL(hw->nvm.ops.read, E1000_ERR_CONFIG, hw, offset, words, data);
}
// An empty write slot is success while an empty read slot is an error: a skipped write leaves the
// caller's buffer usable, but a skipped read would leave it without data.
s32 e1000_write_nvm(struct e1000_hw *hw, u16 offset, u16 words, u16 *data)
{
	return E1000_CALL(hw->nvm.ops.write, E1000_SUCCESS, hw, offset, words, data);
}
void e1000_power_down_phy(struct e1000_hw *hw) { E1000_CALL_VOID(hw->phy.ops.power_down, hw); }
void e1000_power_up_fiber_serdes_link(struct e1000_hw *hw) { E1000_CALL_VOID(hw->mac.ops.power_up_serdes, hw); }
void e1000_shutdown_fiber_serdes_link(struct e1000_hw *hw) { E1000_CALL_VOID(hw->mac.ops.shutdown_serdes, hw); }
// Powers the PHY up first and then sets up the link through it. The result of setup_link is
// discarded, since this function returns nothing; a caller that needs it should call
// e1000_setup_link itself.
void e1000_power_up_phy(struct e1000_hw *hw)
{
	E1000_CALL_VOID(hw->phy.ops.power_up, hw);
	E1000_CALL_VOID(hw->mac.ops.setup_link, hw);
}

/* Direct forwarders. */
s32 e1000_force_mac_fc(struct e1000_hw *hw) { return e1000_force_mac_fc_generic(hw); }
// These forwarders bypass the operation tables, so a family cannot change what they do by
// installing a slot.
void e1000_reset_adaptive(struct e1000_hw *hw) { e1000_reset_adaptive_generic(hw); }
void e1000_update_adaptive(struct e1000_hw *hw) { e1000_update_adaptive_generic(hw); }
s32 e1000_disable_pcie_master(struct e1000_hw *hw) { return e1000_disable_pcie_master_generic(hw); }
u32 e1000_hash_mc_addr(struct e1000_hw *hw, u8 *mc_addr) { return e1000_hash_mc_addr_generic(hw, mc_addr); }
s32 e1000_write_8bit_ctrl_reg(struct e1000_hw *hw, u32 reg, u32 offset, u8 data)
{
	return e1000_write_8bit_ctrl_reg_generic(hw, reg, offset, data);
}

/* Configuration space is not reached from this layer. */
void e1000_read_pci_cfg(struct e1000_hw *, u32, u16 *value) { *value = 0; }
// Writes are dropped silently, whereas the matching read stores 0. A read-modify-write through the
// pair therefore starts from 0 and changes nothing.
void e1000_write_pci_cfg(struct e1000_hw *, u32, u16 *) {}
void e1000_pci_set_mwi(struct e1000_hw *) {}
void e1000_pci_clear_mwi(struct e1000_hw *) {}
// Unlike the plain configuration read, this reports an error and leaves the output untouched, so
// callers must check the result before using the value.
s32 e1000_read_pcie_cap_reg(struct e1000_hw *, u32, u16 *) { return E1000_ERR_NOT_IMPLEMENTED; }
s32 e1000_write_pcie_cap_reg(struct e1000_hw *, u32, u16 *) { return E1000_ERR_NOT_IMPLEMENTED; }
