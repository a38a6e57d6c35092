/*
 * The 1 GbE virtual-function MAC layer (82576 and i350 VFs). A VF owns no
 * PHY, NVM, receive-address or multicast table: every change to the shared
 * port is a mailbox request to the PF, answered by the PF's host.
 *
 *   e1000_setup_init_funcs(&hw, true);   // installs this layer for the VF MAC types
 *   e1000_reset_hw(&hw);                 // reset through the PF; learns the address
 *   e1000_rar_set(&hw, addr, 0);         // ask the PF for another address
 *
 * Message word 0: request code in bits 0-15, information in bits 16-23;
 * a reply carries ACK (bit 31) or NACK (bit 30) and CTS (bit 29).
 */
#ifndef E1000_VF_H
#define E1000_VF_H

#include "e1000_hw.h"

/* Request codes and word-0 fields of the PF/VF protocol. */
constexpr u32 E1000_VF_RESET = 0x01;
constexpr u32 E1000_VF_SET_MAC_ADDR = 0x02;
constexpr u32 E1000_VF_SET_MULTICAST = 0x03;
constexpr u32 E1000_VF_SET_VLAN = 0x04;
constexpr u32 E1000_VF_SET_LPE = 0x05;
constexpr u32 E1000_VF_SET_PROMISC = 0x06;
constexpr u32 E1000_VT_MSGTYPE_ACK = 0x80000000;
constexpr u32 E1000_VT_MSGTYPE_NACK = 0x40000000;
constexpr u32 E1000_VT_MSGTYPE_CTS = 0x20000000;
constexpr u32 E1000_VT_MSGINFO_SHIFT = 16;
constexpr u32 E1000_VT_MSGINFO_MASK = 0xFFu << E1000_VT_MSGINFO_SHIFT;
constexpr u32 E1000_VF_SET_VLAN_ADD = 1u << E1000_VT_MSGINFO_SHIFT;
constexpr u32 E1000_VF_SET_PROMISC_UNICAST = 1u << E1000_VT_MSGINFO_SHIFT;
constexpr u32 E1000_VF_SET_PROMISC_MULTICAST = 2u << E1000_VT_MSGINFO_SHIFT;
constexpr u32 E1000_VF_SET_MULTICAST_OVERFLOW = 0x80u << E1000_VT_MSGINFO_SHIFT;
constexpr u32 E1000_PF_CONTROL_MSG = 0x0100; /* the PF's reset notice */
constexpr u32 E1000_VF_MC_HASHES_MAX = 30;   /* hashes one message carries */
constexpr u32 E1000_VF_LPE_SIZE_MASK = 0x3FFF;
constexpr u32 E1000_VF_MBX_INIT_TIMEOUT = 2000; /* posted polls after a reset */
constexpr u32 E1000_VF_INIT_RESET_CHECKS = 200; /* 5 us apart */

/* Promiscuous modes of e1000_promisc_set_vf. */
enum e1000_promisc_type {
	e1000_promisc_disabled = 0,
	e1000_promisc_unicast = 1,
	e1000_promisc_multicast = 2,
	e1000_promisc_enabled = 3,
};

/* VF statistics registers: 32-bit, wrapping, not cleared by reads. */
constexpr u32 E1000_VFGPRC = 0x0F10;
constexpr u32 E1000_VFGPTC = 0x0F14;
constexpr u32 E1000_VFGORC = 0x0F18;
constexpr u32 E1000_VFGOTC = 0x0F34;
constexpr u32 E1000_VFMPRC = 0x0F3C;
constexpr u32 E1000_VFGPRLBC = 0x0F40;
constexpr u32 E1000_VFGPTLBC = 0x0F44;
constexpr u32 E1000_VFGORLBC = 0x0F48;
constexpr u32 E1000_VFGOTLBC = 0x0F50;

/* Installs the VF init-parameters operations (MAC, PHY, NVM, mailbox). */
void e1000_init_function_pointers_vf(struct e1000_hw *hw);
s32 e1000_init_mac_params_vf(struct e1000_hw *hw);
s32 e1000_init_phy_params_vf(struct e1000_hw *hw);
s32 e1000_init_nvm_params_vf(struct e1000_hw *hw);

/* E1000_ERR_PHY always: the VF may not take the PHY or NVM. */
s32 e1000_acquire_vf(struct e1000_hw *hw);
void e1000_release_vf(struct e1000_hw *hw);
s32 e1000_setup_link_vf(struct e1000_hw *hw);
s32 e1000_get_bus_info_pcie_vf(struct e1000_hw *hw);
s32 e1000_get_link_up_info_vf(struct e1000_hw *hw, u16 *speed, u16 *duplex);
s32 e1000_read_mac_addr_vf(struct e1000_hw *hw);
/* 0 while the link is up or unknown; E1000_ERR_MAC_INIT when the PF
 * refused (NACK) or stopped answering. */
s32 e1000_check_for_link_vf(struct e1000_hw *hw);
/* Reset through the PF, which gives the permanent address (the current one
 * from then on): E1000_ERR_MAC_INIT when the PF never finishes its reset
 * or does not acknowledge; a mailbox failure as it came. */
s32 e1000_reset_hw_vf(struct e1000_hw *hw);
/* Sends the current address; a refused one falls back to the permanent. 0. */
s32 e1000_init_hw_vf(struct e1000_hw *hw);
/* Asks the PF for `addr` (the index is not sent): an accepted address
 * becomes the current one, a refused one leaves the permanent. 0. */
int e1000_rar_set_vf(struct e1000_hw *hw, u8 *addr, u32 index);
/* At most 30 hashes go; a longer list is marked as overflowed. */
void e1000_update_mc_addr_list_vf(struct e1000_hw *hw, u8 *mc_addr_list, u32 mc_addr_count);
void e1000_vfta_set_vf(struct e1000_hw *hw, u16 vid, bool set);
void e1000_rlpml_set_vf(struct e1000_hw *hw, u16 max_size);
/* E1000_ERR_MAC_INIT for an unknown mode or a reply without ACK. */
s32 e1000_promisc_set_vf(struct e1000_hw *hw, enum e1000_promisc_type type);

#endif /* E1000_VF_H */
