/*
 * The virtual function's MAC layer: the MAC-operation slots of a VF, all
 * of them requests to the PF over the mailbox except the register-level
 * stop, reset and link check; and the reduced set-up for a VF whose PF
 * offers no mailbox (a hypervisor-provided function).
 */
#ifndef IXGBE_VF_H
#define IXGBE_VF_H

#include "ixgbe_api.h"
#include "ixgbe_hw.h"

/* ixgbe_init_ops_vf is declared with the other set-ups (ixgbe_api.h). */
s32 ixgbevf_hv_init_ops_vf(struct ixgbe_hw *hw);

s32 ixgbe_init_hw_vf(struct ixgbe_hw *hw);
/* The PF's message the mailbox interrupt announced, left to a request that
 * waits for its reply; false when nothing was read. */
bool ixgbe_vf_read_pf_message(struct ixgbe_hw *hw, u32 *word);
s32 ixgbe_reset_hw_vf(struct ixgbe_hw *hw);
s32 ixgbe_start_hw_vf(struct ixgbe_hw *hw);
s32 ixgbe_get_mac_addr_vf(struct ixgbe_hw *hw, u8 *mac_addr);
s32 ixgbe_stop_adapter_vf(struct ixgbe_hw *hw);
s32 ixgbe_setup_mac_link_vf(struct ixgbe_hw *hw, ixgbe_link_speed speed, bool autoneg_wait_to_complete);
s32 ixgbe_check_mac_link_vf(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up, bool autoneg_wait_to_complete);
s32 ixgbe_set_rar_vf(struct ixgbe_hw *hw, u32 index, u8 *addr, u32 vmdq, u32 enable_addr);
s32 ixgbevf_set_uc_addr_vf(struct ixgbe_hw *hw, u32 index, u8 *addr);
s32 ixgbe_update_mc_addr_list_vf(struct ixgbe_hw *hw, u8 *mc_addr_list, u32 mc_addr_count,
				 ixgbe_mc_addr_itr next, bool clear);
s32 ixgbe_set_vfta_vf(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass);
s32 ixgbevf_update_xcast_mode(struct ixgbe_hw *hw, int xcast_mode);
s32 ixgbevf_rlpml_set_vf(struct ixgbe_hw *hw, u16 max_size);
s32 ixgbevf_negotiate_api_version(struct ixgbe_hw *hw, int api);
s32 ixgbevf_get_queues(struct ixgbe_hw *hw, unsigned int *num_tcs, unsigned int *default_tc);
/* The speed the VF's link register shows (0 on an unknown code, 10 Mb/s on X550-family VFs). */
ixgbe_link_speed ixgbe_vf_links_speed(const struct ixgbe_hw *hw, u32 links);
u32 ixgbe_get_num_of_tx_queues_vf(void);
u32 ixgbe_get_num_of_rx_queues_vf(void);

/* The hypervisor variant's replacements */
s32 ixgbevf_hv_reset_hw_vf(struct ixgbe_hw *hw);
s32 ixgbevf_hv_set_rar_vf(struct ixgbe_hw *hw, u32 index, u8 *addr, u32 vmdq, u32 enable_addr);
s32 ixgbevf_hv_set_uc_addr_vf(struct ixgbe_hw *hw, u32 index, u8 *addr);
s32 ixgbevf_hv_update_mc_addr_list_vf(struct ixgbe_hw *hw, u8 *mc_addr_list, u32 mc_addr_count,
				      ixgbe_mc_addr_itr next, bool clear);
s32 ixgbevf_hv_set_vfta_vf(struct ixgbe_hw *hw, u32 vlan, u32 vind, bool vlan_on, bool vlvf_bypass);
s32 ixgbevf_hv_update_xcast_mode(struct ixgbe_hw *hw, int xcast_mode);
s32 ixgbevf_hv_negotiate_api_version_vf(struct ixgbe_hw *hw, int api);
s32 ixgbevf_hv_set_rlpml_vf(struct ixgbe_hw *hw, u16 max_size);
s32 ixgbevf_hv_check_mac_link_vf(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up,
				 bool autoneg_wait_to_complete);

#endif /* IXGBE_VF_H */
