/*
 * The admin descriptor, its flags, the opcodes the layer sends, and the
 * little-endian field accessors every command uses: parameters sit at
 * fixed byte positions 16 to 31 of the descriptor.
 */
#ifndef I40E_ADMINQ_CMD_H
#define I40E_ADMINQ_CMD_H

#include "i40e_osdep.h"

/* This layout is shared with the hardware, so order and widths must not change. The eight leading
   fields of flags through cookies fill bytes 0 to 15 and params fills 16 to 31. */
struct i40e_aq_desc {
	u16 flags;
	u16 opcode;
	u16 datalen;
	u16 retval;
	u32 cookie_high;
	u32 cookie_low;
	/* Three views of the same 16 bytes; writing through one changes what the others read. */
	union {
		struct {
			u32 param0;
			u32 param1;
			u32 param2;
			u32 param3;
		} internal;
		/* For commands with a buffer. addr_high lies at bytes 24 to 27 and addr_low at 28 to 31,
		   and i40e_asq_send_command fills both when given a buffer, so a command's own parameters
		   must then stay within bytes 16 to 23. */
		struct {
			u32 param0;
			u32 param1;
			u32 addr_high;
			u32 addr_low;
		} external;
		u8 raw[16];
	} params;
};

#ifdef __cplusplus
/* Ring memory is sized and indexed by this sizeof, so any padding or extra field would put every
   slot after the first at the wrong address. */
static_assert(sizeof(struct i40e_aq_desc) == 32, "an admin descriptor is 32 bytes");
#endif

#define I40E_ADMINQ_DESC_SIZE 32

/* Flags */
#define I40E_AQ_FLAG_DD 0x0001
#define I40E_AQ_FLAG_CMP 0x0002
/* Tested on received events: when set, i40e_clean_arq_element returns an error but still delivers
   the event. */
#define I40E_AQ_FLAG_ERR 0x0004
/* Goes together with I40E_AQ_FLAG_BUF when the buffer is larger than I40E_AQ_LARGE_BUF. */
#define I40E_AQ_FLAG_LB 0x0200
#define I40E_AQ_FLAG_RD 0x0400
/* Marks a descriptor that carries a buffer address. The send path does not add it, so the command
   builder must set it or pass it in flags_ena. */
#define I40E_AQ_FLAG_BUF 0x1000
/* The one flag that i40e_fill_default_direct_cmd_desc sets, so a command starts with it unless
   flags_dis removes it. */
#define I40E_AQ_FLAG_SI 0x2000
/* A strict limit: exactly 512 bytes is not yet large, 513 is. */
#define I40E_AQ_LARGE_BUF 512

/* Opcodes */
enum i40e_admin_queue_opc {
	/* The values go unchanged into the 16-bit opcode field. The high byte groups related commands,
	   for example 0x02 for the switch, 0x06 for PHY and link, 0x07 for the NVM and 0x0A for LLDP. */
	i40e_aqc_opc_get_version = 0x0001,
	i40e_aqc_opc_driver_version = 0x0002,
	i40e_aqc_opc_queue_shutdown = 0x0003,
	i40e_aqc_opc_request_resource = 0x0008,
	i40e_aqc_opc_release_resource = 0x0009,
	i40e_aqc_opc_list_func_capabilities = 0x000A,
	i40e_aqc_opc_list_dev_capabilities = 0x000B,
	i40e_aqc_opc_set_arp_proxy_entry = 0x0104,
	i40e_aqc_opc_set_ns_proxy_entry = 0x0105,
	i40e_aqc_opc_mac_address_read = 0x0107,
	i40e_aqc_opc_mac_address_write = 0x0108,
	i40e_aqc_opc_clear_pxe_mode = 0x0110,
	i40e_aqc_opc_set_wol_filter = 0x0120,
	i40e_aqc_opc_get_wake_reason = 0x0121,
	i40e_aqc_opc_get_switch_config = 0x0200,
	i40e_aqc_opc_add_statistics = 0x0201,
	i40e_aqc_opc_remove_statistics = 0x0202,
	i40e_aqc_opc_set_port_parameters = 0x0203,
	i40e_aqc_opc_get_switch_resource_alloc = 0x0204,
	i40e_aqc_opc_set_switch_config = 0x0205,
	i40e_aqc_opc_rx_ctl_reg_read = 0x0206,
	i40e_aqc_opc_rx_ctl_reg_write = 0x0207,
	i40e_aqc_opc_add_vsi = 0x0210,
	i40e_aqc_opc_update_vsi_parameters = 0x0211,
	i40e_aqc_opc_get_vsi_parameters = 0x0212,
	i40e_aqc_opc_add_pv = 0x0220,
	i40e_aqc_opc_add_veb = 0x0230,
	i40e_aqc_opc_get_veb_parameters = 0x0232,
	i40e_aqc_opc_delete_element = 0x0243,
	i40e_aqc_opc_add_macvlan = 0x0250,
	i40e_aqc_opc_remove_macvlan = 0x0251,
	i40e_aqc_opc_add_vlan = 0x0252,
	i40e_aqc_opc_remove_vlan = 0x0253,
	i40e_aqc_opc_set_vsi_promiscuous_modes = 0x0254,
	i40e_aqc_opc_add_tag = 0x0255,
	i40e_aqc_opc_remove_tag = 0x0256,
	i40e_aqc_opc_add_multicast_etag = 0x0257,
	i40e_aqc_opc_remove_multicast_etag = 0x0258,
	i40e_aqc_opc_update_tag = 0x0259,
	i40e_aqc_opc_add_control_packet_filter = 0x025A,
	i40e_aqc_opc_remove_control_packet_filter = 0x025B,
	i40e_aqc_opc_add_cloud_filters = 0x025C,
	i40e_aqc_opc_remove_cloud_filters = 0x025D,
	i40e_aqc_opc_clear_wol_switch_filters = 0x025E,
	i40e_aqc_opc_replace_cloud_filters = 0x025F,
	i40e_aqc_opc_add_mirror_rule = 0x0260,
	i40e_aqc_opc_delete_mirror_rule = 0x0261,
	i40e_aqc_opc_dcb_ignore_pfc = 0x0301,
	i40e_aqc_opc_dcb_updated = 0x0302,
	i40e_aqc_opc_configure_vsi_bw_limit = 0x0400,
	i40e_aqc_opc_configure_vsi_ets_sla_bw_limit = 0x0406,
	i40e_aqc_opc_configure_vsi_tc_bw = 0x0407,
	i40e_aqc_opc_query_vsi_bw_config = 0x0408,
	i40e_aqc_opc_query_vsi_ets_sla_config = 0x040A,
	i40e_aqc_opc_configure_switching_comp_bw_limit = 0x0410,
	i40e_aqc_opc_enable_switching_comp_ets = 0x0413,
	i40e_aqc_opc_modify_switching_comp_ets = 0x0414,
	i40e_aqc_opc_disable_switching_comp_ets = 0x0415,
	i40e_aqc_opc_configure_switching_comp_ets_bw_limit = 0x0416,
	i40e_aqc_opc_configure_switching_comp_bw_config = 0x0417,
	i40e_aqc_opc_query_switching_comp_ets_config = 0x0418,
	i40e_aqc_opc_query_port_ets_config = 0x0419,
	i40e_aqc_opc_query_switching_comp_bw_config = 0x041A,
	i40e_aqc_opc_resume_port_tx = 0x041C,
	i40e_aqc_opc_configure_partition_bw = 0x041D,
	i40e_aqc_opc_get_phy_abilities = 0x0600,
	i40e_aqc_opc_set_phy_config = 0x0601,
	i40e_aqc_opc_set_mac_config = 0x0603,
	i40e_aqc_opc_set_link_restart_an = 0x0605,
	i40e_aqc_opc_get_link_status = 0x0607,
	i40e_aqc_opc_set_phy_int_mask = 0x0613,
	i40e_aqc_opc_get_local_advt_reg = 0x0614,
	/* Same value as the get above, so the two names cannot both be case labels in one switch. */
	i40e_aqc_opc_set_local_advt_reg = 0x0614,
	i40e_aqc_opc_get_partner_advt = 0x0616,
	i40e_aqc_opc_set_lb_modes = 0x0618,
	i40e_aqc_opc_set_phy_debug = 0x0622,
	i40e_aqc_opc_set_phy_register = 0x0628,
	i40e_aqc_opc_get_phy_register = 0x0629,
	i40e_aqc_opc_nvm_read = 0x0701,
	i40e_aqc_opc_nvm_erase = 0x0702,
	i40e_aqc_opc_nvm_update = 0x0703,
	i40e_aqc_opc_nvm_config_read = 0x0704,
	i40e_aqc_opc_nvm_config_write = 0x0705,
	i40e_aqc_opc_oem_post_update = 0x0720,
	i40e_aqc_opc_send_msg_to_pf = 0x0801,
	i40e_aqc_opc_send_msg_to_vf = 0x0802,
	i40e_aqc_opc_alternate_write = 0x0900,
	i40e_aqc_opc_alternate_write_indirect = 0x0901,
	i40e_aqc_opc_alternate_read = 0x0902,
	i40e_aqc_opc_alternate_read_indirect = 0x0903,
	i40e_aqc_opc_alternate_write_done = 0x0904,
	i40e_aqc_opc_alternate_set_mode = 0x0905,
	i40e_aqc_opc_alternate_clear_port = 0x0906,
	i40e_aqc_opc_lldp_get_mib = 0x0A00,
	i40e_aqc_opc_lldp_update_mib = 0x0A01,
	i40e_aqc_opc_lldp_add_tlv = 0x0A02,
	i40e_aqc_opc_lldp_update_tlv = 0x0A03,
	i40e_aqc_opc_lldp_delete_tlv = 0x0A04,
	i40e_aqc_opc_lldp_stop = 0x0A05,
	i40e_aqc_opc_lldp_start = 0x0A06,
	i40e_aqc_opc_get_cee_dcb_cfg = 0x0A07,
	i40e_aqc_opc_lldp_set_local_mib = 0x0A08,
	i40e_aqc_opc_lldp_stop_start_spec_agent = 0x0A09,
	i40e_aqc_opc_add_udp_tunnel = 0x0B00,
	i40e_aqc_opc_del_udp_tunnel = 0x0B01,
	i40e_aqc_opc_set_rss_key = 0x0B02,
	i40e_aqc_opc_set_rss_lut = 0x0B03,
	i40e_aqc_opc_get_rss_key = 0x0B04,
	i40e_aqc_opc_get_rss_lut = 0x0B05,
	i40e_aqc_opc_debug_read_reg = 0xFF03,
	i40e_aqc_opc_debug_write_reg = 0xFF04,
	i40e_aqc_opc_debug_dump_internals = 0xFF08,
};

/* Field accessors at byte `at` of a descriptor (16..31 for parameters). */
static inline u8 *i40e_desc_bytes(struct i40e_aq_desc *d)
{
	/* Byte access may alias any type in C and C++, so the accessors can reach every field this
	   way. None of them checks `at`, which must leave room for the whole value inside the 32
	   bytes. */
	return (u8 *)d;
}
static inline const u8 *i40e_desc_cbytes(const struct i40e_aq_desc *d)
{
	return (const u8 *)d;
}
static inline void i40e_put8(struct i40e_aq_desc *d, unsigned at, u8 v)
{
	i40e_desc_bytes(d)[at] = v;
}
static inline void i40e_put16(struct i40e_aq_desc *d, unsigned at, u16 v)
{
	/* Storing byte by byte gives little-endian order on any host and needs no alignment: 0x1234 at
	   16 puts 0x34 in byte 16 and 0x12 in byte 17. */
	u8 *p = i40e_desc_bytes(d) + at;
	p[0] = (u8)v;
	p[1] = (u8)(v >> 8);
}
static inline void i40e_put32(struct i40e_aq_desc *d, unsigned at, u32 v)
{
	/* Low half first: 0x12345678 at 16 is stored as 78 56 34 12 in bytes 16 to 19. */
	i40e_put16(d, at, (u16)v);
	i40e_put16(d, at + 2, (u16)(v >> 16));
}
static inline u8 i40e_get8(const struct i40e_aq_desc *d, unsigned at)
{
	return i40e_desc_cbytes(d)[at];
}
static inline u16 i40e_get16(const struct i40e_aq_desc *d, unsigned at)
{
	const u8 *p = i40e_desc_cbytes(d) + at;
	/* The bytes are promoted to int before the shift, so the high byte is not lost; the cast then
	   narrows the sum back to 16 bits. */
	return (u16)(p[0] | p[1] << 8);
}
static inline u32 i40e_get32(const struct i40e_aq_desc *d, unsigned at)
{
	/* Each half is widened to u32 before shifting, since a high half of 0x8000 or more moved up 16
	   places would not fit in a signed int. */
	return (u32)i40e_get16(d, at) | (u32)i40e_get16(d, at + 2) << 16;
}
/* The same over a byte buffer (replies, elements). */
static inline u16 i40e_buf16(const void *b, unsigned at)
{
	/* Here `at` counts from the start of the buffer, not of a descriptor, and may be odd. The
	   caller must know that the buffer holds at least at + 2 bytes. */
	const u8 *p = (const u8 *)b + at;
	return (u16)(p[0] | p[1] << 8);
}
static inline u32 i40e_buf32(const void *b, unsigned at)
{
	return (u32)i40e_buf16(b, at) | (u32)i40e_buf16(b, at + 2) << 16;
}
static inline void i40e_bufput16(void *b, unsigned at, u16 v)
{
	/* Writes exactly two bytes and leaves the neighbours alone, so elements can be filled in any
	   order. Zero the buffer first if unset bytes matter. */
	u8 *p = (u8 *)b + at;
	p[0] = (u8)v;
	p[1] = (u8)(v >> 8);
}
static inline void i40e_bufput32(void *b, unsigned at, u32 v)
{
	/* Covers bytes at to at + 3, and i40e_buf32 at the same offset reads the value back on any
	   host. */
	i40e_bufput16(b, at, (u16)v);
	i40e_bufput16(b, at + 2, (u16)(v >> 16));
}

#endif /* I40E_ADMINQ_CMD_H */
