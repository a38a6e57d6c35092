/*
 * MAC-type detection, the shared-code set-up, the per-MAC-type register
 * tables and the dispatchers of the five operation tables.
 */
#include "ixgbe_82598.h"
#include "ixgbe_82599.h"
#include "ixgbe_api.h"
#include "ixgbe_common.h"
#include "ixgbe_vf.h"
#include "ixgbe_x540.h"
#include "ixgbe_x550.h"

// Register offsets and bit values that depend on the MAC type, 24 entries to a table.
// ixgbe_set_mac_type points hw->mvals at one of the five tables, and code such as
// ixgbe_init_ops_generic asks for an entry by name, as in IXGBE_MVALS(hw, EEC), instead of using a
// fixed offset. Only its position gives an entry its meaning, so all five tables must keep the
// same order, and an entry inserted in one must be inserted in the others. This table is also the
// default for a device id that has no row in ixgbe_ids.
const struct ixgbe_mvals ixgbe_mvals_base = {{
	0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148,
	0x1, 0x2, 0x4, 0x01000000, 0x02000000, 0x04000000, 0x11088, 0x1108C,
	0x1, 0x2, 0x4, 0x8, 0, 0, 0, 0x28,
}};
// Differs from ixgbe_mvals_base only in the ninth to fourteenth entries, where each bit sits one
// place higher: 0x1 becomes 0x2, and 0x04000000 becomes 0x08000000.
const struct ixgbe_mvals ixgbe_mvals_X540 = {{
	0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148,
	0x2, 0x4, 0x8, 0x02000000, 0x04000000, 0x08000000, 0x11088, 0x1108C,
	0x1, 0x2, 0x4, 0x8, 0, 0, 0, 0x28,
}};
// The first fourteen entries equal those of ixgbe_mvals_X540; the last ten have values of their
// own.
const struct ixgbe_mvals ixgbe_mvals_X550 = {{
	0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148,
	0x2, 0x4, 0x8, 0x02000000, 0x04000000, 0x08000000, 0x11508, 0x11510,
	0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C,
}};
// Holds the same values as ixgbe_mvals_X550 but is a separate table, so a correction for one of
// the two MAC types has to be considered for the other by hand.
const struct ixgbe_mvals ixgbe_mvals_X550EM_x = {{
	0x10010, 0x1001C, 0x10200, 0x10210, 0x10150, 0x10140, 0x10160, 0x10148,
	0x2, 0x4, 0x8, 0x02000000, 0x04000000, 0x08000000, 0x11508, 0x11510,
	0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C,
}};
// Only the first eight entries differ from ixgbe_mvals_X550. Code that hard-codes one of the older
// offsets, for example 0x10010 where this table has 0x15FF8, would reach the wrong register on
// this MAC type, so these registers must be addressed through hw->mvals.
const struct ixgbe_mvals ixgbe_mvals_X550EM_a = {{
	0x15FF8, 0x15F68, 0x15F64, 0x15F6C, 0x15FEC, 0x15F70, 0x15F78, 0x15F74,
	0x2, 0x4, 0x8, 0x02000000, 0x04000000, 0x08000000, 0x11508, 0x11510,
	0x4000, 0x200, 0x1000, 0x400, 0x800, 0x100, 0x2000, 0x15F5C,
}};

namespace {

// Ties one PCI device id to its MAC type and register table. The PF and VF rows of a family share
// a table: 0x1563 and 0x1564 have different types, yet both use ixgbe_mvals_X550.
struct ixgbe_id_row {
	u16 device_id;
	enum ixgbe_mac_type type;
	// Points at one of the static tables above and is not null in any row, so hw->mvals is usable
	// without a test once a row has matched.
	const struct ixgbe_mvals *mvals;
};

/* Every device id the layer knows: 49 PF and 10 VF ids. */
constexpr ixgbe_id_row ixgbe_ids[] = {
	{0x10B6, IXGBE_MAC_82598, &ixgbe_mvals_base}, {0x10C6, IXGBE_MAC_82598, &ixgbe_mvals_base},
	{0x10C7, IXGBE_MAC_82598, &ixgbe_mvals_base}, {0x10C8, IXGBE_MAC_82598, &ixgbe_mvals_base},
	{0x10DB, IXGBE_MAC_82598, &ixgbe_mvals_base}, {0x10DD, IXGBE_MAC_82598, &ixgbe_mvals_base},
	{0x10E1, IXGBE_MAC_82598, &ixgbe_mvals_base}, {0x10EC, IXGBE_MAC_82598, &ixgbe_mvals_base},
	{0x10F1, IXGBE_MAC_82598, &ixgbe_mvals_base}, {0x10F4, IXGBE_MAC_82598, &ixgbe_mvals_base},
	{0x1508, IXGBE_MAC_82598, &ixgbe_mvals_base}, {0x150B, IXGBE_MAC_82598, &ixgbe_mvals_base},
	{0x10F7, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x10F8, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x10F9, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x10FB, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x10FC, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x1507, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x1514, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x1517, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x151C, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x1529, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x152A, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x154A, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x154D, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x154F, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x1557, IXGBE_MAC_82599, &ixgbe_mvals_base}, {0x1558, IXGBE_MAC_82599, &ixgbe_mvals_base},
	{0x10ED, IXGBE_MAC_82599_VF, &ixgbe_mvals_base}, {0x152E, IXGBE_MAC_82599_VF, &ixgbe_mvals_base},
	{0x1528, IXGBE_MAC_X540, &ixgbe_mvals_X540}, {0x1560, IXGBE_MAC_X540, &ixgbe_mvals_X540},
	{0x1515, IXGBE_MAC_X540_VF, &ixgbe_mvals_X540}, {0x1530, IXGBE_MAC_X540_VF, &ixgbe_mvals_X540},
	{0x1563, IXGBE_MAC_X550, &ixgbe_mvals_X550}, {0x15D1, IXGBE_MAC_X550, &ixgbe_mvals_X550},
	{0x1564, IXGBE_MAC_X550_VF, &ixgbe_mvals_X550}, {0x1565, IXGBE_MAC_X550_VF, &ixgbe_mvals_X550},
	{0x15AA, IXGBE_MAC_X550EM_X, &ixgbe_mvals_X550EM_x}, {0x15AB, IXGBE_MAC_X550EM_X, &ixgbe_mvals_X550EM_x},
	{0x15AC, IXGBE_MAC_X550EM_X, &ixgbe_mvals_X550EM_x}, {0x15AD, IXGBE_MAC_X550EM_X, &ixgbe_mvals_X550EM_x},
	{0x15AE, IXGBE_MAC_X550EM_X, &ixgbe_mvals_X550EM_x}, {0x15B0, IXGBE_MAC_X550EM_X, &ixgbe_mvals_X550EM_x},
	{0x15A8, IXGBE_MAC_X550EM_X_VF, &ixgbe_mvals_X550EM_x}, {0x15A9, IXGBE_MAC_X550EM_X_VF, &ixgbe_mvals_X550EM_x},
	{0x15C2, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a}, {0x15C3, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a},
	{0x15C4, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a}, {0x15C6, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a},
	{0x15C7, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a}, {0x15C8, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a},
	{0x15CA, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a}, {0x15CC, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a},
	{0x15CE, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a}, {0x15E4, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a},
	{0x15E5, IXGBE_MAC_X550EM_A, &ixgbe_mvals_X550EM_a},
	{0x15B4, IXGBE_MAC_X550EM_A_VF, &ixgbe_mvals_X550EM_a}, {0x15C5, IXGBE_MAC_X550EM_A_VF, &ixgbe_mvals_X550EM_a},
};
// 49 PF rows and 10 VF rows make 59. Adding or dropping an id means changing this number as well,
// which stops the build on an accidental edit. A duplicated id would not be caught as such; the
// search below takes the first match.
static_assert(sizeof(ixgbe_ids) / sizeof(ixgbe_ids[0]) == 59);

} // namespace

// Searches ixgbe_ids for hw->device_id and copies the row's MAC type and table into hw, so
// vendor_id and device_id must be filled in beforehand. Device id 0x1528, for example, gives
// IXGBE_MAC_X540 together with ixgbe_mvals_X540. The search is linear, which is acceptable for 59
// rows looked up at set-up time.
s32 ixgbe_set_mac_type(struct ixgbe_hw *hw)
{
	// A foreign vendor is refused before anything is written: both mac.type and mvals keep the
	// values they had.
	if (hw->vendor_id != IXGBE_INTEL_VENDOR_ID)
		return IXGBE_STATUS_DEVICE_NOT_SUPPORTED;
	// Set before the search so that an unknown device id still ends with a valid table. A matching
	// row replaces it.
	hw->mvals = &ixgbe_mvals_base;
	for (const ixgbe_id_row &row : ixgbe_ids) {
		if (row.device_id == hw->device_id) {
			hw->mac.type = row.type;
			hw->mvals = row.mvals;
			return IXGBE_STATUS_OK;
		}
	}
	// No row matched: mvals now points at the base table, while mac.type is untouched. A caller
	// that chose the type itself can therefore carry on, as ixgbe_init_shared_code does.
	return IXGBE_STATUS_DEVICE_NOT_SUPPORTED;
}


// Detects the MAC type and runs the matching set-up, which fills the operation tables that the
// dispatchers below call through. It has to run before those dispatchers are of use. They tell an
// empty slot by its null pointer, so a slot must hold either null or a valid function; an
// uninitialised hw would send a call to a random address.
s32 ixgbe_init_shared_code(struct ixgbe_hw *hw)
{
	/* A failed detection leaves the type as it was: the set-up follows it. */
	(void)ixgbe_set_mac_type(hw);
	s32 status;
	// The choice follows mac.type and not the detection result, so a type preset by the caller is
	// honoured when the device id is unknown.
	switch (hw->mac.type) {
	case IXGBE_MAC_82598:
		status = ixgbe_init_ops_82598(hw);
		break;
	case IXGBE_MAC_82599:
		status = ixgbe_init_ops_82599(hw);
		break;
	case IXGBE_MAC_X540:
		status = ixgbe_init_ops_X540(hw);
		break;
	case IXGBE_MAC_X550:
		status = ixgbe_init_ops_X550(hw);
		break;
	case IXGBE_MAC_X550EM_X:
		status = ixgbe_init_ops_X550EM_x(hw);
		break;
	case IXGBE_MAC_X550EM_A:
		status = ixgbe_init_ops_X550EM_a(hw);
		break;
	// All five VF types share one set-up; whatever differs between them has to be decided inside
	// it by mac.type.
	case IXGBE_MAC_82599_VF:
	case IXGBE_MAC_X540_VF:
	case IXGBE_MAC_X550_VF:
	case IXGBE_MAC_X550EM_X_VF:
	case IXGBE_MAC_X550EM_A_VF:
		status = ixgbe_init_ops_vf(hw);
		break;
	// No set-up exists for this type, so the operation tables are left as they were.
	default:
		status = IXGBE_STATUS_DEVICE_NOT_SUPPORTED;
		break;
	}
	// Placed after the switch so that it holds for every type, the unsupported one included, and
	// replaces a value that a set-up may have stored.
	hw->mac.max_link_up_time = IXGBE_LINK_UP_TIME;
	return status;
}

/* Calls hw->table.ops.slot(hw, args...) or answers `empty`. */
#define IXGBE_CALL(table, slot, empty, ...) \
	(hw->table.ops.slot ? hw->table.ops.slot(hw __VA_OPT__(, ) __VA_ARGS__) : (empty))
/* The same for the slots without a result. */
#define IXGBE_CALL_VOID(table, slot, ...) \
	do { \
		if (hw->table.ops.slot) \
			hw->table.ops.slot(hw __VA_OPT__(, ) __VA_ARGS__); \
	} while (0)

// The answer of a status dispatcher whose slot is empty; ixgbe_setup_internal_phy is the one
// exception. Having its own code lets a caller tell an operation the MAC type lacks from one that
// failed, as ixgbe_start_hw_generic does after ixgbe_setup_fc.
constexpr s32 NI = IXGBE_STATUS_NOT_IMPLEMENTED;

// The call macros use the name hw literally, so the first parameter of each dispatcher must be
// called hw. They test the slot but not hw itself, which must not be null.
s32 ixgbe_init_hw(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, init_hw, NI); }
// ixgbe_init_ops_generic leaves this slot null. With the generic set-up alone the answer is
// therefore IXGBE_STATUS_NOT_IMPLEMENTED, and ixgbe_init_hw_generic then skips the start.
s32 ixgbe_reset_hw(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, reset_hw, NI); }
s32 ixgbe_start_hw(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, start_hw, NI); }
s32 ixgbe_clear_hw_cntrs(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, clear_hw_cntrs, NI); }
// With an empty slot a void dispatcher does nothing and gives no sign of it, so the caller can't
// learn whether the operation took place.
void ixgbe_enable_relaxed_ordering(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, enable_relaxed_ordering); }
// The result is a media type and not a status, so an empty slot is reported as unknown media.
enum ixgbe_media_type ixgbe_get_media_type(struct ixgbe_hw *hw)
{
	return IXGBE_CALL(mac, get_media_type, IXGBE_MEDIA_UNKNOWN);
}
u64 ixgbe_get_supported_physical_layer(struct ixgbe_hw *hw)
{
	// A layer mask has no room for a status code, so the empty answer is the unknown layer.
	return IXGBE_CALL(mac, get_supported_physical_layer, IXGBE_PHYSICAL_LAYER_UNKNOWN);
}
// When the slot is empty the output buffer is not written. The same goes for the output parameters
// of the other dispatchers, so callers should test the status or preset the variable.
s32 ixgbe_get_mac_addr(struct ixgbe_hw *hw, u8 *mac_addr) { return IXGBE_CALL(mac, get_mac_addr, NI, mac_addr); }
s32 ixgbe_get_san_mac_addr(struct ixgbe_hw *hw, u8 *a) { return IXGBE_CALL(mac, get_san_mac_addr, NI, a); }
s32 ixgbe_set_san_mac_addr(struct ixgbe_hw *hw, u8 *a) { return IXGBE_CALL(mac, set_san_mac_addr, NI, a); }
s32 ixgbe_get_device_caps(struct ixgbe_hw *hw, u16 *c) { return IXGBE_CALL(mac, get_device_caps, NI, c); }
s32 ixgbe_get_wwn_prefix(struct ixgbe_hw *hw, u16 *wwnn_prefix, u16 *wwpn_prefix)
{
	return IXGBE_CALL(mac, get_wwn_prefix, NI, wwnn_prefix, wwpn_prefix);
}
s32 ixgbe_get_fcoe_boot_status(struct ixgbe_hw *hw, u16 *bs) { return IXGBE_CALL(mac, get_fcoe_boot_status, NI, bs); }
s32 ixgbe_stop_adapter(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, stop_adapter, NI); }
s32 ixgbe_get_bus_info(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, get_bus_info, NI); }
s32 ixgbe_read_analog_reg8(struct ixgbe_hw *hw, u32 reg, u8 *val) { return IXGBE_CALL(mac, read_analog_reg8, NI, reg, val); }
s32 ixgbe_write_analog_reg8(struct ixgbe_hw *hw, u32 reg, u32 val)
{
	// Only the low eight bits reach the slot: 0x1FF is written as 0xFF.
	return IXGBE_CALL(mac, write_analog_reg8, NI, reg, (u8)val);
}
s32 ixgbe_enable_rx_dma(struct ixgbe_hw *hw, u32 regval) { return IXGBE_CALL(mac, enable_rx_dma, NI, regval); }
s32 ixgbe_disable_sec_rx_path(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, disable_sec_rx_path, NI); }
s32 ixgbe_enable_sec_rx_path(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, enable_sec_rx_path, NI); }
// Pairs with ixgbe_release_swfw_semaphore, which needs the same mask. IXGBE_STATUS_NOT_IMPLEMENTED
// doesn't mean that the semaphore is held.
s32 ixgbe_acquire_swfw_semaphore(struct ixgbe_hw *hw, u32 mask)
{
	return IXGBE_CALL(mac, acquire_swfw_semaphore, NI, mask);
}
void ixgbe_release_swfw_semaphore(struct ixgbe_hw *hw, u32 mask) { IXGBE_CALL_VOID(mac, release_swfw_semaphore, mask); }
void ixgbe_init_swfw_semaphore(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, init_swfw_semaphore); }
void ixgbe_disable_tx_laser(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, disable_tx_laser); }
void ixgbe_enable_tx_laser(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, enable_tx_laser); }
void ixgbe_flap_tx_laser(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, flap_tx_laser); }
s32 ixgbe_setup_link(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool wait)
{
	return IXGBE_CALL(mac, setup_link, NI, speed, wait);
}
s32 ixgbe_setup_mac_link(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool wait)
{
	return IXGBE_CALL(mac, setup_mac_link, NI, speed, wait);
}
s32 ixgbe_check_link(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up, bool wait)
{
	// An empty slot leaves *speed and *link_up unwritten. ixgbe_blink_led_start_generic presets
	// both for this reason and so treats a missing slot as link down.
	return IXGBE_CALL(mac, check_link, NI, speed, link_up, wait);
}
s32 ixgbe_get_link_capabilities(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *autoneg)
{
	return IXGBE_CALL(mac, get_link_capabilities, NI, speed, autoneg);
}
void ixgbe_set_rate_select_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed)
{
	IXGBE_CALL_VOID(mac, set_rate_select_speed, speed);
}
s32 ixgbe_led_on(struct ixgbe_hw *hw, u32 index) { return IXGBE_CALL(mac, led_on, NI, index); }
s32 ixgbe_led_off(struct ixgbe_hw *hw, u32 index) { return IXGBE_CALL(mac, led_off, NI, index); }
s32 ixgbe_blink_led_start(struct ixgbe_hw *hw, u32 index) { return IXGBE_CALL(mac, blink_led_start, NI, index); }
s32 ixgbe_blink_led_stop(struct ixgbe_hw *hw, u32 index) { return IXGBE_CALL(mac, blink_led_stop, NI, index); }
s32 ixgbe_set_rar(struct ixgbe_hw *hw, u32 index, u8 *addr, u32 vmdq, u32 enable_addr)
{
	return IXGBE_CALL(mac, set_rar, NI, index, addr, vmdq, enable_addr);
}
// Entries below mac.rar_count are the ones in general use; ixgbe_reset_addresses_gen2 keeps the
// storage address in the entry just past that count.
s32 ixgbe_clear_rar(struct ixgbe_hw *hw, u32 index) { return IXGBE_CALL(mac, clear_rar, NI, index); }
s32 ixgbe_insert_mac_addr(struct ixgbe_hw *hw, u8 *addr, u32 vmdq)
{
	return IXGBE_CALL(mac, insert_mac_addr, NI, addr, vmdq);
}
s32 ixgbe_set_vmdq(struct ixgbe_hw *hw, u32 rar, u32 vmdq) { return IXGBE_CALL(mac, set_vmdq, NI, rar, vmdq); }
s32 ixgbe_set_vmdq_san_mac(struct ixgbe_hw *hw, u32 vmdq) { return IXGBE_CALL(mac, set_vmdq_san_mac, NI, vmdq); }
s32 ixgbe_clear_vmdq(struct ixgbe_hw *hw, u32 rar, u32 vmdq) { return IXGBE_CALL(mac, clear_vmdq, NI, rar, vmdq); }
s32 ixgbe_init_rx_addrs(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, init_rx_addrs, NI); }
// The list, its count and the iterator go to the slot unexamined. The iterator has to fit the
// layout of addr_list, since nothing here can check it.
s32 ixgbe_update_uc_addr_list(struct ixgbe_hw *hw, u8 *addr_list, u32 addr_count, ixgbe_mc_addr_itr func)
{
	return IXGBE_CALL(mac, update_uc_addr_list, NI, addr_list, addr_count, func);
}
s32 ixgbe_update_mc_addr_list(struct ixgbe_hw *hw, u8 *mc_addr_list, u32 mc_addr_count, ixgbe_mc_addr_itr func,
			      bool clear)
{
	return IXGBE_CALL(mac, update_mc_addr_list, NI, mc_addr_list, mc_addr_count, func, clear);
}
s32 ixgbe_enable_mc(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, enable_mc, NI); }
s32 ixgbe_disable_mc(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, disable_mc, NI); }
s32 ixgbe_clear_vfta(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, clear_vfta, NI); }
s32 ixgbe_set_vfta(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass)
{
	return IXGBE_CALL(mac, set_vfta, NI, vlan, vind, vlan_on, vlvf_bypass);
}
s32 ixgbe_set_vlvf(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, u32 *vfta_delta, u32 vfta, bool vlvf_bypass)
{
	return IXGBE_CALL(mac, set_vlvf, NI, vlan, vind, vlan_on, vfta_delta, vfta, vlvf_bypass);
}
s32 ixgbe_init_uta_tables(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, init_uta_tables, NI); }
s32 ixgbe_fc_enable(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, fc_enable, NI); }
s32 ixgbe_setup_fc(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, setup_fc, NI); }
s32 ixgbe_set_fw_drv_ver(struct ixgbe_hw *hw, u32 maj, u32 min, u32 build, u32 ver, u32 len, const char *driver_ver)
{
	// The four version parts keep their low eight bits and the length its low sixteen. A part of
	// 0x101 arrives as 1, and a length of 65536 arrives as 0.
	return IXGBE_CALL(mac, set_fw_drv_ver, NI, (u8)maj, (u8)min, (u8)build, (u8)ver, (u16)len, driver_ver);
}
s32 ixgbe_get_thermal_sensor_data(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, get_thermal_sensor_data, NI); }
s32 ixgbe_init_thermal_sensor_thresh(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, init_thermal_sensor_thresh, NI); }
void ixgbe_dcb_get_rtrup2tc(struct ixgbe_hw *hw, u8 *map) { IXGBE_CALL_VOID(mac, dcb_get_rtrup2tc, map); }
void ixgbe_disable_rx(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, disable_rx); }
void ixgbe_enable_rx(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, enable_rx); }
void ixgbe_set_source_address_pruning(struct ixgbe_hw *hw, bool enable, unsigned int pool)
{
	IXGBE_CALL_VOID(mac, set_source_address_pruning, enable, pool);
}
void ixgbe_set_ethertype_anti_spoofing(struct ixgbe_hw *hw, bool enable, int vf)
{
	IXGBE_CALL_VOID(mac, set_ethertype_anti_spoofing, enable, vf);
}
s32 ixgbe_dmac_update_tcs(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, dmac_update_tcs, NI); }
s32 ixgbe_dmac_config_tcs(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, dmac_config_tcs, NI); }
s32 ixgbe_dmac_config(struct ixgbe_hw *hw) { return IXGBE_CALL(mac, dmac_config, NI); }
s32 ixgbe_setup_eee(struct ixgbe_hw *hw, bool enable_eee) { return IXGBE_CALL(mac, setup_eee, NI, enable_eee); }
s32 ixgbe_read_iosf_sb_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 *phy_data)
{
	return IXGBE_CALL(mac, read_iosf_sb_reg, NI, reg_addr, device_type, phy_data);
}
s32 ixgbe_write_iosf_sb_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u32 phy_data)
{
	return IXGBE_CALL(mac, write_iosf_sb_reg, NI, reg_addr, device_type, phy_data);
}
void ixgbe_disable_mdd(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, disable_mdd); }
void ixgbe_enable_mdd(struct ixgbe_hw *hw) { IXGBE_CALL_VOID(mac, enable_mdd); }
void ixgbe_mdd_event(struct ixgbe_hw *hw, u32 *vf_bitmap) { IXGBE_CALL_VOID(mac, mdd_event, vf_bitmap); }
void ixgbe_restore_mdd_vf(struct ixgbe_hw *hw, u32 vf) { IXGBE_CALL_VOID(mac, restore_mdd_vf, vf); }

/* PHY table. An identified PHY (nonzero type) is never identified again. */
s32 ixgbe_identify_phy(struct ixgbe_hw *hw)
{
	// Zero stands for a PHY not yet identified. Setting phy.type back to zero is what makes a new
	// identification possible.
	if (hw->phy.type != 0)
		return IXGBE_STATUS_OK;
	return IXGBE_CALL(phy, identify_phy, NI);
}

// A reset needs an identified PHY, so identification runs first when the type is still zero. Here
// an empty identify slot counts as IXGBE_STATUS_PHY, unlike in ixgbe_identify_phy, which reports
// it as not implemented.
s32 ixgbe_reset_phy(struct ixgbe_hw *hw)
{
	if (hw->phy.type == 0) {
		// Any failure of the identification is turned into IXGBE_STATUS_PHY; the original code is
		// lost to the caller.
		if (!hw->phy.ops.identify_phy || hw->phy.ops.identify_phy(hw) != IXGBE_STATUS_OK)
			return IXGBE_STATUS_PHY;
	}
	return IXGBE_CALL(phy, reset_phy, NI);
}

namespace {
/* Register access before any identification identifies first, whatever it finds. */
void ixgbe_identify_before_access(struct ixgbe_hw *hw)
{
	// A nonzero id or a nonzero type is enough to skip this step. The identify function itself
	// must not read through ixgbe_read_phy_reg while both are zero, because that call would come
	// back here and recurse without end; it has to use the register slot directly.
	if (hw->phy.id == 0 && hw->phy.type == 0 && hw->phy.ops.identify_phy)
		(void)hw->phy.ops.identify_phy(hw);
}
} // namespace

// The result of the implicit identification is dropped, so the returned status is that of the
// register access alone.
s32 ixgbe_read_phy_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 *phy_data)
{
	ixgbe_identify_before_access(hw);
	return IXGBE_CALL(phy, read_phy_reg, NI, reg_addr, device_type, phy_data);
}
// Identifies first for the same reason as the read, so the first write to a fresh hw may cost a
// full identification.
s32 ixgbe_write_phy_reg(struct ixgbe_hw *hw, u32 reg_addr, u32 device_type, u16 phy_data)
{
	ixgbe_identify_before_access(hw);
	return IXGBE_CALL(phy, write_phy_reg, NI, reg_addr, device_type, phy_data);
}
s32 ixgbe_setup_phy_link(struct ixgbe_hw *hw) { return IXGBE_CALL(phy, setup_phy_link, NI); }
// An empty slot is a success here: a MAC type without this step has nothing to set up, and callers
// need no special case for it.
s32 ixgbe_setup_internal_phy(struct ixgbe_hw *hw) { return IXGBE_CALL(phy, setup_internal_phy, IXGBE_STATUS_OK); }
s32 ixgbe_setup_phy_link_speed(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool wait)
{
	return IXGBE_CALL(phy, setup_phy_link_speed, NI, speed, wait);
}
s32 ixgbe_check_phy_link(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up)
{
	return IXGBE_CALL(phy, check_phy_link, NI, speed, link_up);
}
s32 ixgbe_get_phy_firmware_version(struct ixgbe_hw *hw, u16 *v) { return IXGBE_CALL(phy, get_phy_firmware_version, NI, v); }
s32 ixgbe_read_i2c_byte(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u8 *data)
{
	// Offset and device address are cut to eight bits: an offset of 0x1A0 reads byte 0xA0.
	return IXGBE_CALL(phy, read_i2c_byte, NI, (u8)byte_offset, (u8)dev_addr, data);
}
s32 ixgbe_write_i2c_byte(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u32 data)
{
	return IXGBE_CALL(phy, write_i2c_byte, NI, (u8)byte_offset, (u8)dev_addr, (u8)data);
}
s32 ixgbe_read_i2c_eeprom(struct ixgbe_hw *hw, u32 byte_offset, u8 *eeprom_data)
{
	return IXGBE_CALL(phy, read_i2c_eeprom, NI, (u8)byte_offset, eeprom_data);
}
s32 ixgbe_write_i2c_eeprom(struct ixgbe_hw *hw, u32 byte_offset, u32 eeprom_data)
{
	return IXGBE_CALL(phy, write_i2c_eeprom, NI, (u8)byte_offset, (u8)eeprom_data);
}
s32 ixgbe_set_phy_power(struct ixgbe_hw *hw, bool on) { return IXGBE_CALL(phy, set_phy_power, NI, on); }
s32 ixgbe_enter_lplu(struct ixgbe_hw *hw) { return IXGBE_CALL(phy, enter_lplu, NI); }
s32 ixgbe_handle_lasi(struct ixgbe_hw *hw) { return IXGBE_CALL(phy, handle_lasi, NI); }
// Uses a slot of its own and doesn't fall back to the locked one when that slot is empty. The
// write below behaves the same way.
s32 ixgbe_read_i2c_byte_unlocked(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u8 *data)
{
	return IXGBE_CALL(phy, read_i2c_byte_unlocked, NI, (u8)byte_offset, (u8)dev_addr, data);
}
s32 ixgbe_write_i2c_byte_unlocked(struct ixgbe_hw *hw, u32 byte_offset, u32 dev_addr, u32 data)
{
	return IXGBE_CALL(phy, write_i2c_byte_unlocked, NI, (u8)byte_offset, (u8)dev_addr, (u8)data);
}

/* Link-device table */
s32 ixgbe_read_link(struct ixgbe_hw *hw, u32 addr, u32 reg, u16 *val)
{
	// The widths differ by argument: the device address keeps eight bits, the register number
	// sixteen.
	return IXGBE_CALL(link, read_link, NI, (u8)addr, (u16)reg, val);
}
s32 ixgbe_read_link_unlocked(struct ixgbe_hw *hw, u32 addr, u32 reg, u16 *val)
{
	return IXGBE_CALL(link, read_link_unlocked, NI, (u8)addr, (u16)reg, val);
}
s32 ixgbe_write_link(struct ixgbe_hw *hw, u32 addr, u32 reg, u32 val)
{
	return IXGBE_CALL(link, write_link, NI, (u8)addr, (u16)reg, (u16)val);
}
s32 ixgbe_write_link_unlocked(struct ixgbe_hw *hw, u32 addr, u32 reg, u32 val)
{
	return IXGBE_CALL(link, write_link_unlocked, NI, (u8)addr, (u16)reg, (u16)val);
}

/* EEPROM table */
s32 ixgbe_init_eeprom_params(struct ixgbe_hw *hw) { return IXGBE_CALL(eeprom, init_eeprom_params, NI); }
s32 ixgbe_read_eeprom(struct ixgbe_hw *hw, u32 offset, u16 *data)
{
	// The offset counts 16-bit words and is cut to sixteen bits, so 0x10002 reads word 2.
	return IXGBE_CALL(eeprom, read_eeprom, NI, (u16)offset, data);
}
s32 ixgbe_read_eeprom_buffer(struct ixgbe_hw *hw, u32 offset, u32 words, u16 *data)
{
	// The word count is narrowed too: a request for 0x10000 words reaches the slot as 0, so larger
	// transfers must be split by the caller.
	return IXGBE_CALL(eeprom, read_eeprom_buffer, NI, (u16)offset, (u16)words, data);
}
s32 ixgbe_write_eeprom(struct ixgbe_hw *hw, u32 offset, u32 data)
{
	return IXGBE_CALL(eeprom, write_eeprom, NI, (u16)offset, (u16)data);
}
s32 ixgbe_write_eeprom_buffer(struct ixgbe_hw *hw, u32 offset, u32 words, u16 *data)
{
	return IXGBE_CALL(eeprom, write_eeprom_buffer, NI, (u16)offset, (u16)words, data);
}
s32 ixgbe_validate_eeprom_checksum(struct ixgbe_hw *hw, u16 *checksum_val)
{
	return IXGBE_CALL(eeprom, validate_eeprom_checksum, NI, checksum_val);
}
s32 ixgbe_update_eeprom_checksum(struct ixgbe_hw *hw) { return IXGBE_CALL(eeprom, update_eeprom_checksum, NI); }

// The three getters return stored values and touch no register, so they mean something only after
// the set-up or reset that stores them has run.
u32 ixgbe_get_num_of_tx_queues(struct ixgbe_hw *hw) { return hw->mac.max_tx_queues; }
u32 ixgbe_get_num_of_rx_queues(struct ixgbe_hw *hw) { return hw->mac.max_rx_queues; }
// Not constant after set-up: ixgbe_reset_addresses_gen2 lowers the count by one when it reserves
// the last entry for the storage address.
u32 ixgbe_get_num_rx_addrs(struct ixgbe_hw *hw) { return hw->mac.rar_count; }
// Goes straight to the generic function. There is no slot to fill, so a MAC type can't replace it
// through the tables. ixgbe_read_pba_num works the same way.
s32 ixgbe_read_pba_string(struct ixgbe_hw *hw, u8 *pba_num, u32 pba_num_size)
{
	return ixgbe_read_pba_string_generic(hw, pba_num, pba_num_size);
}
s32 ixgbe_read_pba_num(struct ixgbe_hw *hw, u32 *pba_num) { return ixgbe_read_pba_num_generic(hw, pba_num); }
