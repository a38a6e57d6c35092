/*
 * The functions of the 40 GbE hardware layer. Every one returns 0 or a
 * negative status of i40e_status.h unless it says otherwise.
 */
#ifndef I40E_PROTOTYPE_H
#define I40E_PROTOTYPE_H

#include "i40e_lan_hmc.h"
#include "i40e_type.h"

/* Admin queue */
int i40e_init_adminq(struct i40e_hw *hw);
int i40e_shutdown_adminq(struct i40e_hw *hw);
/* The send queue (ATQ registers) carries the driver's commands and the receive queue (ARQ
   registers) the firmware's events. Each half has its own init, shutdown and free, so a failed
   bring-up can undo just the half that was started. */
int i40e_init_asq(struct i40e_hw *hw);
int i40e_init_arq(struct i40e_hw *hw);
int i40e_shutdown_asq(struct i40e_hw *hw);
int i40e_shutdown_arq(struct i40e_hw *hw);
int i40e_free_adminq_asq(struct i40e_hw *hw);
int i40e_free_adminq_arq(struct i40e_hw *hw);
/* buff and buff_size describe the data block of an indirect command; a direct command passes null
   and 0. The size is a u16, so a length above 65535 would be cut silently at the call. */
int i40e_asq_send_command(struct i40e_hw *hw, struct i40e_aq_desc *desc, void *buff, u16 buff_size,
			  struct i40e_aq_cmd_opts *details);
/* Prepares the descriptor for the opcode, so it runs first and the command's own parameters are
   filled in afterwards, before i40e_asq_send_command. */
void i40e_fill_default_direct_cmd_desc(struct i40e_aq_desc *desc, u16 opcode);
/* Takes one event per call and reports through pending how many are still waiting, so a handler
   loops on it. An empty queue also gives a nonzero status, which ends the loop and is not a fault. */
int i40e_clean_arq_element(struct i40e_hw *hw, struct i40e_aq_event *e, u16 *pending);
/* The result is no status: it counts the descriptors free in the send ring after the finished ones
   are reclaimed. */
u16 i40e_clean_asq(struct i40e_hw *hw);
bool i40e_asq_done(struct i40e_hw *hw);
/* Firmware error codes and the driver's negative statuses are separate number spaces. Give aq_err
   here and the functions' return values to i40e_stat_str; swapping them yields the wrong text. */
const char *i40e_aq_str(struct i40e_hw *hw, int aq_err);
const char *i40e_stat_str(struct i40e_hw *hw, int stat_err);
void i40e_debug_aq(struct i40e_hw *hw, u32 mask, const struct i40e_aq_desc *desc, const void *buffer,
		   u16 buf_len);
/* The NVM-update state machine hears every event's opcode. */
void i40e_nvmupd_check_wait_event(struct i40e_hw *hw, u16 opcode);

/* Device, reset, addresses, capabilities */
int i40e_set_mac_type(struct i40e_hw *hw);
int i40e_init_shared_code(struct i40e_hw *hw);
/* Resets this PF through PFGEN_CTRL. Device state and admin queue registers do not survive it, so
   the admin queue is set up after the reset, not before. */
int i40e_pf_reset(struct i40e_hw *hw);
/* Quiesces the interrupts and queues left running by whatever used the function earlier. It
   returns nothing, so a caller cannot learn from it whether the hardware complied. */
void i40e_clear_hw(struct i40e_hw *hw);
void i40e_clear_pxe_mode(struct i40e_hw *hw);
/* Looks at the enable bit (bit 31) of the send queue's length register, not just at software
   state, so it also notices a queue that a reset has turned off. */
bool i40e_check_asq_alive(struct i40e_hw *hw);
/* Returns 0 for a usable address, so a true result in a condition is the rejecting branch.
   Multicast and all-zero addresses are refused; mac must point to six bytes. */
int i40e_validate_mac_addr(const u8 *mac);
/* pba_num_size is in bytes and must leave room for the terminator. Each NVM word yields two
   characters, so a five-word string needs 11 bytes. */
int i40e_read_pba_string(struct i40e_hw *hw, u8 *pba_num, u32 pba_num_size);
/* Returns an LED mode, not a status. Save it before an identify blink and hand it to i40e_led_set
   afterwards. The mode sits at bit 12 of the GPIO control register: mode 0xC becomes 0xC000,
   inside the 0x1F000 mask. */
u32 i40e_led_get(struct i40e_hw *hw);
void i40e_led_set(struct i40e_hw *hw, u32 mode, bool blink);
/* Announces a coming queue change through GLLAN_TXPRE_QDIS, so it has to precede the write to
   QTX_ENA. Disable and enable use different bits there, 30 to set the notice and 31 to clear it. */
void i40e_pre_tx_queue_cfg(struct i40e_hw *hw, u32 queue, bool enable);
/* link_status is the PCI Express Link Status word, not the Ethernet link. Speed is in bits 0-3 and
   width in bits 4-9: 0x0083 means speed code 3 (8 GT/s) and width 8. */
void i40e_set_pci_config_data(struct i40e_hw *hw, u16 link_status);
int i40e_aq_get_firmware_version(struct i40e_hw *hw, u16 *fw_major_version, u16 *fw_minor_version,
				 u32 *fw_build, u16 *api_major_version, u16 *api_minor_version,
				 struct i40e_aq_cmd_opts *details);
struct i40e_driver_version {
	u8 major_version;
	u8 minor_version;
	u8 build_version;
	u8 subbuild_version;
	/* The name has 32 bytes of room, so a longer one must be cut before it is copied in. */
	u8 driver_string[32];
};
int i40e_aq_send_driver_version(struct i40e_hw *hw, struct i40e_driver_version *dv,
				struct i40e_aq_cmd_opts *details);
/* Tells the firmware that the driver is about to stop using the queue. It travels over that same
   queue, so it must be sent before i40e_shutdown_adminq. */
int i40e_aq_queue_shutdown(struct i40e_hw *hw, bool unloading, struct i40e_aq_cmd_opts *details);
/* timeout is an output in milliseconds: on success how long the resource may be held, on a busy
   answer how long the present holder has left. A successful request is paired with
   i40e_aq_release_resource. */
int i40e_aq_request_resource(struct i40e_hw *hw, u16 resource, u16 access, u32 sdp_number, u64 *timeout,
			     struct i40e_aq_cmd_opts *details);
int i40e_aq_release_resource(struct i40e_hw *hw, u16 resource, u32 sdp_number,
			     struct i40e_aq_cmd_opts *details);
/* When the buffer is too small the command fails and data_size tells the size needed, so a caller
   can allocate that much and ask again. */
int i40e_aq_discover_capabilities(struct i40e_hw *hw, void *buff, u16 buff_size, u16 *data_size,
				  u16 list_type_opc, struct i40e_aq_cmd_opts *details);
int i40e_get_mac_addr(struct i40e_hw *hw, u8 *mac_addr);
int i40e_get_port_mac_addr(struct i40e_hw *hw, u8 *mac_addr);
int i40e_get_san_mac_addr(struct i40e_hw *hw, u8 *mac_addr);
/* The write type is part of flags; I40E_AQC_WRITE_TYPE_LAA_WOL (0x4000) makes the address serve
   wake-on-LAN too. */
int i40e_aq_mac_address_write(struct i40e_hw *hw, u16 flags, const u8 *mac_addr,
			      struct i40e_aq_cmd_opts *details);
int i40e_aq_clear_pxe_mode(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details);

/* NVM */
int i40e_init_nvm(struct i40e_hw *hw);
/* Ownership is shared with other functions and limited in time. Release it after a successful
   acquire, and keep long jobs in pieces that fit the granted time. */
int i40e_acquire_nvm(struct i40e_hw *hw, int access);
void i40e_release_nvm(struct i40e_hw *hw);
/* offset counts 16-bit words, not bytes. This form takes NVM ownership itself where the read needs
   it; the double-underscore form is for callers that already hold it. */
int i40e_read_nvm_word(struct i40e_hw *hw, u16 offset, u16 *data);
int __i40e_read_nvm_word(struct i40e_hw *hw, u16 offset, u16 *data);
/* Reads through the SRCTL and SRDATA registers instead of the admin queue. The word offset goes in
   at bit 14 with the start bit: offset 0x18 gives 0x60000 | 0x40000000 = 0x40060000. The result is
   in bits 16-31 of SRDATA. */
int i40e_read_nvm_word_srctl(struct i40e_hw *hw, u16 offset, u16 *data);
int i40e_read_nvm_word_aq(struct i40e_hw *hw, u16 offset, u16 *data);
/* words is both input and output: the number wanted on entry, the number actually read on return.
   Check it after a failure, since part of data may have been filled. */
int i40e_read_nvm_buffer(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data);
int __i40e_read_nvm_buffer(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data);
int i40e_read_nvm_buffer_srctl(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data);
int i40e_read_nvm_buffer_aq(struct i40e_hw *hw, u16 offset, u16 *words, u16 *data);
int i40e_read_nvm_aq(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 words, void *data, bool last_command);
/* offset and words count 16-bit words, and a request must stay within one 4 KB sector (0x800
   words). Two words at 0x7FF would touch 0x7FF and 0x800, two sectors, and are refused. Set
   last_command on the final piece. */
int i40e_write_nvm_aq(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 words, void *data,
		      bool last_command);
/* Takes no ownership itself: the caller acquires the NVM for writing first and releases it when
   the update has completed. */
int __i40e_write_nvm_word(struct i40e_hw *hw, u32 offset, void *data);
int __i40e_write_nvm_buffer(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 words, void *data);
int i40e_calc_nvm_checksum(struct i40e_hw *hw, u16 *checksum);
/* Any write to the covered words makes the stored checksum stale, so this comes last in an update,
   with NVM ownership still held. */
int i40e_update_nvm_checksum(struct i40e_hw *hw);
int i40e_validate_nvm_checksum(struct i40e_hw *hw, u16 *checksum);
/* Here offset and length are in bytes, while i40e_read_nvm_aq counts words. Sixteen words at word
   offset 0x400 become 32 bytes at byte offset 0x800. The offset must fit in 24 bits. */
int i40e_aq_read_nvm(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 length, void *data,
		     bool last_command, struct i40e_aq_cmd_opts *details);
int i40e_aq_erase_nvm(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 length, bool last_command,
		      struct i40e_aq_cmd_opts *details);
int i40e_aq_update_nvm(struct i40e_hw *hw, u8 module_pointer, u32 offset, u16 length, void *data,
		       bool last_command, struct i40e_aq_cmd_opts *details);
int i40e_aq_read_nvm_config(struct i40e_hw *hw, u8 cmd_flags, u32 field_id, void *data, u16 buf_size,
			    u16 *element_count, struct i40e_aq_cmd_opts *details);
int i40e_aq_write_nvm_config(struct i40e_hw *hw, u8 cmd_flags, void *data, u16 buf_size, u16 element_count,
			     struct i40e_aq_cmd_opts *details);
int i40e_aq_oem_post_update(struct i40e_hw *hw, void *buff, u16 buff_size, struct i40e_aq_cmd_opts *details);

/* Debug register access (used by the capability parser) */
int i40e_aq_debug_read_register(struct i40e_hw *hw, u32 reg_addr, u64 *reg_val,
				struct i40e_aq_cmd_opts *details);
int i40e_aq_debug_write_register(struct i40e_hw *hw, u32 reg_addr, u64 reg_val,
				 struct i40e_aq_cmd_opts *details);

/* Link and PHY */
struct i40e_aq_get_phy_abilities_resp {
	/* The reply is kept as plain bytes, so fields are picked out by offset and multi-byte ones are
	   little-endian. The structure has byte alignment only; do not read it through a pointer to a
	   wider type. */
	u8 raw[536];
};
struct i40e_aq_set_phy_config {
	/* The command replaces the whole PHY configuration. Start from the abilities just read and
	   change only what is meant to change, or the other settings are lost. */
	u8 raw[16];
};
/* Bits for aq_failures of i40e_set_fc, naming the step that failed. They matter because a failed
   update (0x4) comes after the new configuration was sent, whereas a failed get (0x1) leaves the
   PHY untouched. */
#define I40E_SET_FC_AQ_FAIL_GET 0x1
#define I40E_SET_FC_AQ_FAIL_SET 0x2
#define I40E_SET_FC_AQ_FAIL_UPDATE 0x4
/* report_init asks for the default abilities instead of those now active, so leave it false when
   the reply is to be the base for i40e_aq_set_phy_config. */
int i40e_aq_get_phy_capabilities(struct i40e_hw *hw, bool qualified_modules, bool report_init,
				 struct i40e_aq_get_phy_abilities_resp *abilities, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_phy_config(struct i40e_hw *hw, const struct i40e_aq_set_phy_config *config,
			   struct i40e_aq_cmd_opts *details);
int i40e_aq_set_mac_config(struct i40e_hw *hw, u16 max_frame_size, bool crc_en, u16 pacing,
			   struct i40e_aq_cmd_opts *details);
int i40e_aq_set_link_restart_an(struct i40e_hw *hw, bool enable_link, struct i40e_aq_cmd_opts *details);
/* enable_lse asks the firmware to report link changes as events (opcode 0x0607). Handlers of such
   an event query again with it set, which both fetches the new state and rearms the reporting. */
int i40e_aq_get_link_info(struct i40e_hw *hw, bool enable_lse, struct i40e_link_status *link,
			  struct i40e_aq_cmd_opts *details);
/* A set bit suppresses its event. With I40E_PHY_EVENT_MASK, 0xFEF9, the clear bits are 1, 2 and 8
   (0x0106), and those three events are delivered. */
int i40e_aq_set_phy_int_mask(struct i40e_hw *hw, u16 mask, struct i40e_aq_cmd_opts *details);
int i40e_aq_get_local_advt_reg(struct i40e_hw *hw, u64 *advt_reg, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_local_advt_reg(struct i40e_hw *hw, u64 advt_reg, struct i40e_aq_cmd_opts *details);
int i40e_aq_get_partner_advt(struct i40e_hw *hw, u64 *advt_reg, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_lb_modes(struct i40e_hw *hw, u16 lb_modes, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_phy_debug(struct i40e_hw *hw, u8 cmd_flags, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_phy_register(struct i40e_hw *hw, u8 phy_select, u8 dev_addr, u32 reg_addr, u32 reg_val,
			     struct i40e_aq_cmd_opts *details);
int i40e_aq_get_phy_register(struct i40e_hw *hw, u8 phy_select, u8 dev_addr, u32 reg_addr, u32 *reg_val,
			     struct i40e_aq_cmd_opts *details);
int i40e_set_fc(struct i40e_hw *hw, u8 *aq_failures, bool atomic_restart);
/* link_up is meaningful only when the status is 0; a failed query is not the same as a link that
   is down. */
int i40e_get_link_status(struct i40e_hw *hw, bool *link_up);
int i40e_update_link_info(struct i40e_hw *hw);
u32 i40e_get_link_speed(struct i40e_hw *hw);
/* Clause 22 addressing has no page and only 32 registers (0-31). Clause 45 adds a device page and
   a 16-bit register address. i40e_read_phy_register and its write twin choose between them by
   device. */
int i40e_read_phy_register_clause22(struct i40e_hw *hw, u16 reg, u8 phy_addr, u16 *value);
int i40e_write_phy_register_clause22(struct i40e_hw *hw, u16 reg, u8 phy_addr, u16 value);
int i40e_read_phy_register_clause45(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 *value);
int i40e_write_phy_register_clause45(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 value);
int i40e_read_phy_register(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 *value);
int i40e_write_phy_register(struct i40e_hw *hw, u8 page, u16 reg, u8 phy_addr, u16 value);
u8 i40e_get_phy_address(struct i40e_hw *hw, u8 dev_num);
/* time is in seconds but interval in milliseconds: 2 and 500 give 2000 / 500 = 4 changes of state.
   The call sleeps between them, so it does not belong in interrupt context. */
int i40e_blink_phy_link_led(struct i40e_hw *hw, u32 time, u32 interval);
/* Returns the LED register's address and old value; keep both, since i40e_led_set_phy needs the
   address and the value is what restores the LED. */
int i40e_led_get_phy(struct i40e_hw *hw, u16 *led_addr, u16 *val);
int i40e_led_set_phy(struct i40e_hw *hw, bool on, u16 led_addr, u32 mode);

/* Switch */
struct i40e_vsi_context {
	/* Admin commands address a VSI by its seid, while vsi_number indexes per-VSI registers such as
	   I40E_VSILAN_QBASE. The two are not interchangeable. */
	u16 seid;
	u16 uplink_seid;
	u16 vsi_number;
	u16 vsis_allocated;
	u16 vsis_unallocated;
	u16 flags;
	u8 pf_num;
	u8 vf_num;
	u8 connection_type;
	/* The VSI properties in the firmware's byte layout. Its first two bytes flag which sections
	   are valid, and an update applies just those. To turn on MAC anti-spoofing, set 0x0002 in the
	   valid word and 0x04 in byte 6. */
	u8 info[128];
};
struct i40e_aqc_add_macvlan_element_data {
	u8 mac_addr[6];
	u16 vlan_tag;
	/* Add and remove share this element but not the flag values: ignore VLAN is 0x0004 when adding
	   and 0x0008 when removing. */
	u16 flags;
	u16 queue_number;
	/* Pads the element from 12 to its fixed 16 bytes: 6 for the address, three 2-byte fields, then
	   these 4. */
	u8 reserved[4];
};
struct i40e_aqc_add_remove_vlan_element_data {
	u16 vlan_tag;
	u8 reserved[6];
};
#ifdef __cplusplus
/* The firmware reads these lists as packed arrays, so a size change would shift each element after
   the first. The checks are for C++ builds; a C build gets no such protection here. */
static_assert(sizeof(struct i40e_aqc_add_macvlan_element_data) == 16, "a MAC-VLAN element is 16 bytes");
static_assert(sizeof(struct i40e_aqc_add_remove_vlan_element_data) == 8, "a VLAN element is 8 bytes");
#endif
/* start_seid is input and output. Begin with 0 and call again with the value returned until it
   comes back 0, because one buffer may not hold the whole switch. */
int i40e_aq_get_switch_config(struct i40e_hw *hw, void *buf, u16 buf_size, u16 *start_seid,
			      struct i40e_aq_cmd_opts *details);
int i40e_aq_add_statistics(struct i40e_hw *hw, u16 seid, u16 vlan_id, u16 *stat_index,
			   struct i40e_aq_cmd_opts *details);
int i40e_aq_remove_statistics(struct i40e_hw *hw, u16 seid, u16 vlan_id, u16 stat_index,
			      struct i40e_aq_cmd_opts *details);
int i40e_aq_set_port_parameters(struct i40e_hw *hw, u16 bad_frame_vsi, bool save_bad_pac, bool pad_short_pac,
				bool double_vlan, struct i40e_aq_cmd_opts *details);
int i40e_aq_get_switch_resource_alloc(struct i40e_hw *hw, u8 *num_entries, void *buf, u16 count,
				      struct i40e_aq_cmd_opts *details);
int i40e_aq_set_switch_config(struct i40e_hw *hw, u16 flags, u16 valid_flags, struct i40e_aq_cmd_opts *details);
/* The caller supplies the uplink, connection type, flags and properties in ctx; on success the
   firmware's seid, vsi_number and VSI counts are written back to it. */
int i40e_aq_add_vsi(struct i40e_hw *hw, struct i40e_vsi_context *ctx, struct i40e_aq_cmd_opts *details);
/* To change one property, read the present ones with i40e_aq_get_vsi_params, edit info, mark the
   edited section valid, then send. */
int i40e_aq_update_vsi_params(struct i40e_hw *hw, struct i40e_vsi_context *ctx, struct i40e_aq_cmd_opts *details);
int i40e_aq_get_vsi_params(struct i40e_hw *hw, struct i40e_vsi_context *ctx, struct i40e_aq_cmd_opts *details);
int i40e_aq_add_pvirt(struct i40e_hw *hw, u16 flags, u16 mac_seid, u16 vsi_seid, u16 *ret_seid);
/* uplink_seid and downlink_seid are both given or both 0, the latter making a floating bridge;
   just one is refused. enabled_tc is a bitmap, so 0x1 means traffic class 0 alone. */
int i40e_aq_add_veb(struct i40e_hw *hw, u16 uplink_seid, u16 downlink_seid, u8 enabled_tc, bool default_port,
		    u16 *veb_seid, bool enable_stats, struct i40e_aq_cmd_opts *details);
int i40e_aq_get_veb_parameters(struct i40e_hw *hw, u16 veb_seid, u16 *switch_id, bool *floating, u16 *statistic_index,
			       u16 *vebs_used, u16 *vebs_free, struct i40e_aq_cmd_opts *details);
int i40e_aq_delete_element(struct i40e_hw *hw, u16 seid, struct i40e_aq_cmd_opts *details);
/* count is in elements, not bytes, and the list must fit one admin queue buffer. A u16 byte length
   alone caps it at 65535 / 16 = 4095 elements, so long lists go in batches. */
int i40e_aq_add_macvlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_macvlan_element_data *mv_list, u16 count,
			struct i40e_aq_cmd_opts *details);
int i40e_aq_remove_macvlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_macvlan_element_data *mv_list,
			   u16 count, struct i40e_aq_cmd_opts *details);
int i40e_aq_add_vlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_remove_vlan_element_data *v_list, u8 count,
		     struct i40e_aq_cmd_opts *details);
int i40e_aq_remove_vlan(struct i40e_hw *hw, u16 seid, struct i40e_aqc_add_remove_vlan_element_data *v_list,
			u8 count, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_default_vsi(struct i40e_hw *hw, u16 seid, struct i40e_aq_cmd_opts *details);
int i40e_aq_clear_default_vsi(struct i40e_hw *hw, u16 seid, struct i40e_aq_cmd_opts *details);
/* The last two parameters come in an unusual order: details stands before rx_only_promisc, which
   limits the mode to received traffic. */
int i40e_aq_set_vsi_unicast_promiscuous(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details,
					bool rx_only_promisc);
int i40e_aq_set_vsi_multicast_promiscuous(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_vsi_full_promiscuous(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_vsi_broadcast(struct i40e_hw *hw, u16 seid, bool set, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_vsi_vlan_promisc(struct i40e_hw *hw, u16 seid, bool enable, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_vsi_mc_promisc_on_vlan(struct i40e_hw *hw, u16 seid, bool enable, u16 vid,
				       struct i40e_aq_cmd_opts *details);
int i40e_aq_set_vsi_uc_promisc_on_vlan(struct i40e_hw *hw, u16 seid, bool enable, u16 vid,
				       struct i40e_aq_cmd_opts *details);
int i40e_aq_set_vsi_bc_promisc_on_vlan(struct i40e_hw *hw, u16 seid, bool enable, u16 vid,
				       struct i40e_aq_cmd_opts *details);
int i40e_aq_add_tag(struct i40e_hw *hw, bool direct_to_queue, u16 vsi_seid, u16 tag, u16 queue_num, u16 *tags_used,
		    u16 *tags_free, struct i40e_aq_cmd_opts *details);
int i40e_aq_remove_tag(struct i40e_hw *hw, u16 vsi_seid, u16 tag, u16 *tags_used, u16 *tags_free,
		       struct i40e_aq_cmd_opts *details);
int i40e_aq_add_mcast_etag(struct i40e_hw *hw, u16 pv_seid, u16 etag, u8 num_tags_in_buf, void *buf,
			   u16 *tags_used, u16 *tags_free, struct i40e_aq_cmd_opts *details);
int i40e_aq_remove_mcast_etag(struct i40e_hw *hw, u16 pv_seid, u16 etag, u16 *tags_used, u16 *tags_free,
			      struct i40e_aq_cmd_opts *details);
int i40e_aq_update_tag(struct i40e_hw *hw, u16 vsi_seid, u16 old_tag, u16 new_tag, u16 *tags_used, u16 *tags_free,
		       struct i40e_aq_cmd_opts *details);
/* Keep rule_id: i40e_aq_delete_mirrorrule needs it to name the rule. */
int i40e_aq_add_mirrorrule(struct i40e_hw *hw, u16 sw_seid, u16 rule_type, u16 dest_vsi, u16 count, u16 *mr_list,
			   struct i40e_aq_cmd_opts *details, u16 *rule_id, u16 *rules_used, u16 *rules_free);
int i40e_aq_delete_mirrorrule(struct i40e_hw *hw, u16 sw_seid, u16 rule_type, u16 rule_id, u16 count, u16 *mr_list,
			      struct i40e_aq_cmd_opts *details, u16 *rules_used, u16 *rules_free);
/* vfid is the device-wide VF number, not the index within this PF that the VF registers take. With
   a first VF of 64, the PF's VF 3 is addressed as 67. */
int i40e_aq_send_msg_to_vf(struct i40e_hw *hw, u16 vfid, u32 v_opcode, u32 v_retval, u8 *msg, u16 msglen,
			   struct i40e_aq_cmd_opts *details);

/* The VF's end of the virtual channel (virtchnl.h): a message to the PF
 * (asynchronous unless the caller's options say otherwise), the reset
 * request, and the resources reply of `len` bytes into the record. */
struct virtchnl_vf_res_msg;
int i40e_aq_send_msg_to_pf(struct i40e_hw *hw, u32 v_opcode, int v_retval, u8 *msg, u16 msglen,
			   struct i40e_aq_cmd_opts *cmd_details);
/* Success means that the request was sent, not that the reset is over. The VF follows the progress
   in its reset status register and must set up its admin queue again afterwards. */
int i40e_vf_reset(struct i40e_hw *hw);
void i40e_vf_parse_hw_config(struct i40e_hw *hw, const struct virtchnl_vf_res_msg *msg, u16 len);

/* LLDP, DCB, bandwidth, alternate RAM, debug */
int i40e_aq_dcb_ignore_pfc(struct i40e_hw *hw, u8 tcmap, bool request, u8 *tcmap_ret,
			   struct i40e_aq_cmd_opts *details);
int i40e_aq_dcb_updated(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details);
int i40e_aq_get_lldp_mib(struct i40e_hw *hw, u8 bridge_type, u8 mib_type, void *buff, u16 buff_size,
			 u16 *local_len, u16 *remote_len, struct i40e_aq_cmd_opts *details);
int i40e_aq_cfg_lldp_mib_change_event(struct i40e_hw *hw, bool enable_update, struct i40e_aq_cmd_opts *details);
int i40e_aq_add_lldp_tlv(struct i40e_hw *hw, u8 bridge_type, void *buff, u16 buff_size, u16 tlv_len, u16 *mib_len,
			 struct i40e_aq_cmd_opts *details);
int i40e_aq_update_lldp_tlv(struct i40e_hw *hw, u8 bridge_type, void *buff, u16 buff_size, u16 old_len, u16 new_len,
			    u16 offset, u16 *mib_len, struct i40e_aq_cmd_opts *details);
int i40e_aq_delete_lldp_tlv(struct i40e_hw *hw, u8 bridge_type, void *buff, u16 buff_size, u16 tlv_len, u16 *mib_len,
			    struct i40e_aq_cmd_opts *details);
int i40e_aq_stop_lldp(struct i40e_hw *hw, bool shutdown_agent, struct i40e_aq_cmd_opts *details);
int i40e_aq_start_lldp(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details);
int i40e_aq_get_cee_dcb_config(struct i40e_hw *hw, void *buff, u16 buff_size, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_lldp_mib(struct i40e_hw *hw, u8 mib_type, void *buff, u16 buff_size,
			 struct i40e_aq_cmd_opts *details);
int i40e_aq_start_stop_dcbx(struct i40e_hw *hw, bool start_agent, struct i40e_aq_cmd_opts *details);
/* credit counts steps of 50 Mb/s, so a limit of 1000 Mb/s is passed as 20. */
int i40e_aq_config_vsi_bw_limit(struct i40e_hw *hw, u16 seid, u16 credit, u8 max_credit,
				struct i40e_aq_cmd_opts *details);
int i40e_aq_config_switch_comp_bw_limit(struct i40e_hw *hw, u16 seid, u16 credit, u8 max_bw,
					struct i40e_aq_cmd_opts *details);
/* data carries no length in this group of bandwidth calls. Its size is fixed by the command, so
   the caller must provide the full structure, and the queries write that much into it. */
int i40e_aq_config_vsi_ets_sla_bw_limit(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_config_vsi_tc_bw(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_query_vsi_bw_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_query_vsi_ets_sla_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_config_switch_comp_ets(struct i40e_hw *hw, u16 seid, void *data, u16 opcode,
				   struct i40e_aq_cmd_opts *details);
int i40e_aq_config_switch_comp_ets_bw_limit(struct i40e_hw *hw, u16 seid, void *data,
					    struct i40e_aq_cmd_opts *details);
int i40e_aq_config_switch_comp_bw_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_query_switch_comp_ets_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_query_port_ets_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_query_switch_comp_bw_config(struct i40e_hw *hw, u16 seid, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_resume_port_tx(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details);
int i40e_aq_configure_partition_bw(struct i40e_hw *hw, void *data, struct i40e_aq_cmd_opts *details);
int i40e_aq_alternate_write(struct i40e_hw *hw, u32 reg_addr0, u32 reg_val0, u32 reg_addr1, u32 reg_val1);
/* dw_count is in 32-bit words, so buffer must hold four times as many bytes: 16 words take 64
   bytes. */
int i40e_aq_alternate_write_indirect(struct i40e_hw *hw, u32 addr, u32 dw_count, void *buffer);
int i40e_aq_alternate_read(struct i40e_hw *hw, u32 reg_addr0, u32 *reg_val0, u32 reg_addr1, u32 *reg_val1);
int i40e_aq_alternate_read_indirect(struct i40e_hw *hw, u32 addr, u32 dw_count, void *buffer);
int i40e_aq_alternate_write_done(struct i40e_hw *hw, u8 bios_mode, bool *reset_needed);
int i40e_aq_set_oem_mode(struct i40e_hw *hw, u8 oem_mode);
int i40e_aq_alternate_clear(struct i40e_hw *hw);
/* The flags are in the opposite order to the values: max_bw comes before min_bw, but min_valid
   before max_valid. Use a value only if its own flag is set. */
int i40e_read_bw_from_alt_ram(struct i40e_hw *hw, u32 *max_bw, u32 *min_bw, bool *min_valid, bool *max_valid);
/* A table can exceed one buffer. ret_next_table and ret_next_index say where the next call should
   continue. */
int i40e_aq_debug_dump(struct i40e_hw *hw, u8 cluster_id, u8 table_id, u32 start_index, u16 buff_size, void *buff,
		       u16 *ret_buff_size, u8 *ret_next_table, u32 *ret_next_index, struct i40e_aq_cmd_opts *details);

/* RSS, receive control, filters, tunnels, wake-up */
struct i40e_aqc_get_set_rss_key_data {
	/* Both parts make 40 + 12 = 52 bytes, the same as the 13 32-bit key registers
	   I40E_PFQF_HKEY(0) to (12), so one key serves either path. */
	u8 standard_rss_key[40];
	u8 extended_hash_key[12];
};
struct i40e_control_filter_stats {
	u16 mac_etype_used;
	u16 etype_used;
	u16 mac_etype_free;
	u16 etype_free;
};
struct i40e_aqc_replace_cloud_filters_cmd {
	u8 old_filter_type;
	u8 new_filter_type;
	u8 valid_flags;
	u8 tr_bit;
};
struct i40e_filter_ctl {
	u32 hash_size_a;
	u32 ctx_size_a;
	u32 hash_size_b;
	u32 ctx_size_b;
	u32 hash_lut_size;
	bool enable_fdir;
	bool enable_ethtype;
	bool enable_macvlan;
};
#ifdef __cplusplus
static_assert(sizeof(struct i40e_aqc_get_set_rss_key_data) == 52, "the RSS key buffer is 52 bytes");
#endif
/* vsi_id here is the VSI's number, not its seid. */
int i40e_aq_set_rss_key(struct i40e_hw *hw, u16 vsi_id, struct i40e_aqc_get_set_rss_key_data *key);
int i40e_aq_get_rss_key(struct i40e_hw *hw, u16 vsi_id, struct i40e_aqc_get_set_rss_key_data *key);
/* pf_lut selects the PF's own table instead of the VSI's smaller one. lut has one byte per entry,
   so lut_size is also the entry count, and it must match the chosen table. */
int i40e_aq_set_rss_lut(struct i40e_hw *hw, u16 vsi_id, bool pf_lut, u8 *lut, u16 lut_size);
int i40e_aq_get_rss_lut(struct i40e_hw *hw, u16 vsi_id, bool pf_lut, u8 *lut, u16 lut_size);
int i40e_aq_rx_ctl_read_register(struct i40e_hw *hw, u32 reg_addr, u32 *reg_val, struct i40e_aq_cmd_opts *details);
int i40e_aq_rx_ctl_write_register(struct i40e_hw *hw, u32 reg_addr, u32 reg_val, struct i40e_aq_cmd_opts *details);
/* Returns the register value and no status, so a failed read cannot be told from real data. Use
   i40e_aq_rx_ctl_read_register where that matters. Receive-control registers such as
   I40E_PFQF_CTL_0 go through these helpers, not plain register access. */
u32 i40e_read_rx_ctl(struct i40e_hw *hw, u32 reg_addr);
void i40e_write_rx_ctl(struct i40e_hw *hw, u32 reg_addr, u32 reg_val);
int i40e_set_filter_control(struct i40e_hw *hw, const struct i40e_filter_ctl *settings);
/* flags takes the I40E_AQC_ADD_CONTROL_PACKET_FLAGS bits: with IGNORE_MAC the filter matches on
   ethtype alone, and queue counts only with TO_QUEUE. Removal must repeat the values used when
   adding. */
int i40e_aq_add_rem_control_packet_filter(struct i40e_hw *hw, const u8 *mac_addr, u16 ethtype, u16 flags,
					  u16 vsi_seid, u16 queue, bool is_add,
					  struct i40e_control_filter_stats *stats, struct i40e_aq_cmd_opts *details);
void i40e_add_filter_to_drop_tx_flow_control_frames(struct i40e_hw *hw, u16 seid);
int i40e_aq_add_cloud_filters(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count);
int i40e_aq_add_cloud_filters_big_buffer(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count);
int i40e_aq_remove_cloud_filters(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count);
int i40e_aq_remove_cloud_filters_big_buffer(struct i40e_hw *hw, u16 seid, void *filters, u8 filter_count);
int i40e_aq_replace_cloud_filters(struct i40e_hw *hw, const struct i40e_aqc_replace_cloud_filters_cmd *cmd,
				  u8 *buf);
/* udp_port is in host byte order. Keep filter_index, because i40e_aq_del_udp_tunnel removes a
   tunnel by that index and not by its port. */
int i40e_aq_add_udp_tunnel(struct i40e_hw *hw, u16 udp_port, u8 protocol_index, u8 *filter_index,
			   struct i40e_aq_cmd_opts *details);
int i40e_aq_del_udp_tunnel(struct i40e_hw *hw, u8 index, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_arp_proxy_config(struct i40e_hw *hw, void *proxy_config, struct i40e_aq_cmd_opts *details);
int i40e_aq_set_ns_proxy_table_entry(struct i40e_hw *hw, void *ns_proxy_table_entry,
				     struct i40e_aq_cmd_opts *details);
int i40e_aq_set_clear_wol_filter(struct i40e_hw *hw, u8 filter_index, void *filter, bool set_filter,
				 bool no_wol_tco, bool filter_valid, bool no_wol_tco_valid,
				 struct i40e_aq_cmd_opts *details);
int i40e_aq_get_wake_event_reason(struct i40e_hw *hw, u16 *wake_reason, struct i40e_aq_cmd_opts *details);
int i40e_aq_clear_all_wol_filters(struct i40e_hw *hw, struct i40e_aq_cmd_opts *details);

#endif /* I40E_PROTOTYPE_H */
