/*
 * The 82542: the first controller of the layer, fiber only, no PHY, a
 * Microwire EEPROM, and a register layout of its own for the rings, the
 * flow-control thresholds and the filter tables (see the translation).
 *
 *   e1000_init_function_pointers_82542(&hw);   // fills the three initialisers
 *   hw.dev_spec._82542.pci_priority = true;    // receive priority at init_hw
 */
#ifndef E1000_82542_H
#define E1000_82542_H

#include "e1000_hw.h"

void e1000_init_function_pointers_82542(struct e1000_hw *hw);
s32 e1000_init_mac_params_82542(struct e1000_hw *hw);
/* Sets e1000_phy_none; 0. */
s32 e1000_init_phy_params_82542(struct e1000_hw *hw);
s32 e1000_init_nvm_params_82542(struct e1000_hw *hw);
s32 e1000_get_bus_info_82542(struct e1000_hw *hw);
s32 e1000_reset_hw_82542(struct e1000_hw *hw);
/* The link set-up's status. */
s32 e1000_init_hw_82542(struct e1000_hw *hw);
s32 e1000_setup_link_82542(struct e1000_hw *hw);
s32 e1000_led_on_82542(struct e1000_hw *hw);
s32 e1000_led_off_82542(struct e1000_hw *hw);
int e1000_rar_set_82542(struct e1000_hw *hw, u8 *addr, u32 index);
/* The NVM read's failure, else 0. */
s32 e1000_read_mac_addr_82542(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_82542(struct e1000_hw *hw);
/* The 82542's offset of a register of the later layout; unlisted offsets
 * map to themselves. Nothing in the layer calls it: the accessors use the
 * offsets unchanged. */
u32 e1000_translate_register_82542(u32 reg);

namespace ovx::e1000 {
/* The 64-word Microwire EEPROM of the 82542 to 82544: geometry and the
 * read, write, update and validate operations (acquire and release are
 * the family's). */
void microwire_64_words(struct e1000_hw *hw);
/* The device reset of the 82542 to 82544 once traffic is stopped: the
 * reset bit, the EEPROM reload, interrupts masked and acknowledged. */
void reset_and_reload_8254x(struct e1000_hw *hw);
} // namespace ovx::e1000

#endif /* E1000_82542_H */
