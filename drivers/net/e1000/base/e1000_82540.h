/*
 * The 82540/82545/82546 controllers: PCI and PCI-X parts with an M88 copper
 * PHY (or fiber/SerDes media) and a Microwire EEPROM.
 *
 *   e1000_init_function_pointers_82540(&hw);   // fills the three initialisers
 */
#ifndef E1000_82540_H
#define E1000_82540_H

#include "e1000_hw.h"

void e1000_init_function_pointers_82540(struct e1000_hw *hw);
s32 e1000_init_mac_params_82540(struct e1000_hw *hw);
s32 e1000_init_phy_params_82540(struct e1000_hw *hw);
s32 e1000_init_nvm_params_82540(struct e1000_hw *hw);
s32 e1000_reset_hw_82540(struct e1000_hw *hw);
s32 e1000_init_hw_82540(struct e1000_hw *hw);
s32 e1000_setup_copper_link_82540(struct e1000_hw *hw);
s32 e1000_setup_fiber_serdes_link_82540(struct e1000_hw *hw);
void e1000_clear_hw_cntrs_82540(struct e1000_hw *hw);
s32 e1000_read_mac_addr_82540(struct e1000_hw *hw);
void e1000_power_down_phy_copper_82540(struct e1000_hw *hw);

namespace ovx::e1000 {
/* Interrupts masked, receive and transmit stopped, 10 ms to drain. */
void quiesce_8254x(struct e1000_hw *hw);
/* After the reset: ARP answering off, interrupts masked and acknowledged. */
void finish_reset_8254x(struct e1000_hw *hw);
/* Receive addresses, zeroed multicast table (flushed per write) and, after
 * `setup_link`, full descriptor write-back; the link set-up's status. */
s32 init_filters_and_link_8254x(struct e1000_hw *hw);
} // namespace ovx::e1000

#endif /* E1000_82540_H */
