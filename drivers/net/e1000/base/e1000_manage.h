/*
 * Manageability: whether management firmware shares the port and in which
 * mode, the host-interface command mailbox, the DHCP cookie, and the
 * firmware load of the i210 family.
 *
 *   if (e1000_enable_mng_pass_thru(&hw)) ...    // keep management traffic on stop
 *   e1000_host_interface_command(&hw, words, sizeof(words));
 */
#ifndef E1000_MANAGE_H
#define E1000_MANAGE_H

#include "e1000_hw.h"

/* Host-interface command header as the firmware reads it (8 bytes). */
struct e1000_host_mng_command_header {
	u8 command_id;
	u8 checksum;
	u16 reserved1;
	u16 reserved2;
	u16 command_length;
};
static_assert(sizeof(struct e1000_host_mng_command_header) == 8, "firmware format");

constexpr u32 E1000_HI_MAX_DATA_LENGTH = 1784;
constexpr u32 E1000_HI_MAX_MNG_DATA_LENGTH = 1776;
constexpr u32 E1000_HI_MAX_BLOCK_BYTE_LENGTH = 1792;
constexpr u32 E1000_HI_FW_MAX_LENGTH = 65536;
constexpr u32 E1000_MNG_DHCP_COOKIE_OFFSET = 0x6f0;
constexpr u32 E1000_IAMT_SIGNATURE = 0x504b4f5a;
constexpr u8 E1000_MNG_DHCP_TX_PAYLOAD_CMD = 0x40;
constexpr u8 E1000_MNG_DHCP_COOKIE_STATUS_PARSING = 0x01;
constexpr u32 e1000_mng_mode_pt = 2;
constexpr u32 e1000_mng_mode_host_if_only = 4;
constexpr u32 E1000_MNG_IAMT_MODE = 3;

u8 e1000_calculate_checksum(u8 *buffer, u32 length);
bool e1000_check_mng_mode_generic(struct e1000_hw *hw);
/* 0, or E1000_ERR_HOST_IF_CMD when the interface is off or busy. */
s32 e1000_mng_enable_host_if_generic(struct e1000_hw *hw);
s32 e1000_mng_enable_host_if(struct e1000_hw *hw);
bool e1000_enable_tx_pkt_filtering_generic(struct e1000_hw *hw);
bool e1000_enable_tx_pkt_filtering(struct e1000_hw *hw);
s32 e1000_mng_write_cmd_header_generic(struct e1000_hw *hw, struct e1000_host_mng_command_header *hdr);
s32 e1000_mng_write_cmd_header(struct e1000_hw *hw, struct e1000_host_mng_command_header *hdr);
/* E1000_ERR_PARAM for an empty write or one past the data area. */
s32 e1000_mng_host_if_write_generic(struct e1000_hw *hw, u8 *buffer, u16 length, u16 offset, u8 *sum);
s32 e1000_mng_host_if_write(struct e1000_hw *hw, u8 *buffer, u16 length, u16 offset, u8 *sum);
s32 e1000_mng_write_dhcp_info_generic(struct e1000_hw *hw, u8 *buffer, u16 length);
s32 e1000_mng_write_dhcp_info(struct e1000_hw *hw, u8 *buffer, u16 length);
/* 0 (also when no firmware is present), or E1000_ERR_HOST_IF_CMD. */
s32 e1000_host_interface_command(struct e1000_hw *hw, u32 *buffer, u32 length);
bool e1000_enable_mng_pass_thru(struct e1000_hw *hw);
/* E1000_ERR_CONFIG, E1000_ERR_INVALID_ARG or E1000_ERR_HOST_IF_CMD. */
s32 e1000_load_firmware(struct e1000_hw *hw, u8 *buffer, u32 length);

#endif /* E1000_MANAGE_H */
