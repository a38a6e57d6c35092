/*
 * The 1 GbE hardware layer: the per-port hardware record, the MAC, PHY,
 * NVM and bus types, the four operation tables, the status codes and the
 * layer's entry points.
 *
 *   struct e1000_hw hw = {};                  // zeroed by its owner
 *   hw.hw_addr = bar0; hw.vendor_id = 0x8086; hw.device_id = 0x10d3;
 *   if (e1000_setup_init_funcs(&hw, true) != E1000_SUCCESS) ...
 *   e1000_reset_hw(&hw); e1000_init_hw(&hw);
 *
 * The layer keeps no state of its own, allocates nothing, logs nothing and
 * takes no software lock: everything is in the caller's record, used by
 * one thread at a time. Hardware shared with firmware or another port is
 * arbitrated only by the hardware semaphores behind the `acquire` and
 * `release` slots. Every status is 0, a negative E1000_ERR_* value, or one
 * of the positive codes 12, 14 and 19; callers treat any non-zero status
 * as failure.
 *
 * How a hardware driver is laid out (the next family copies this):
 *   base/e1000_osdep.h    the one OS shim: types, register access through
 *                         the runtime's helpers, read-modify-write, delays
 *   base/e1000_regs.h     the family's register reading: every offset and
 *                         bit once, plus the ports' dump names over them;
 *                         e1000_82575_regs.h, e1000_ich8lan_regs.h: the
 *                         parts only one branch uses
 *   base/e1000_hw.h       this record, the operation tables, status codes
 *   base/e1000_<mac>.cpp  one variant: its init_params fill the tables
 *   base/e1000_{mac,phy,nvm}.cpp  generic steps, reaching variant code
 *                         only through the tables' slots
 *   em_*, igb_*           the port glue: status to errno, logging, queues;
 *                         e1000_ethdev_common.h holds what both ports share
 *                         (private record, flow control, link speeds);
 *                         em_desc.h, igb_desc.h the descriptor formats the
 *                         bursts include; igb_caps() one row per MAC type
 * base/ includes nothing of the runtime but the register and delay
 * helpers (the lint lane checks it) and never logs: its callers do.
 */
#ifndef E1000_HW_H
#define E1000_HW_H

#include "e1000_osdep.h"
#include "e1000_regs.h"
#include "e1000_defines.h"

/*
 * Status codes, returned as they stand: 0, a negative E1000_ERR_* value, or
 * one of the three positive results E1000_PHY_RESET_BLOCKED (from
 * `check_reset_block`), E1000_ERR_NOT_IMPLEMENTED (the configuration-space
 * stubs; the PBA reader returns it negated) and E1000_ERR_I2C. Written in
 * parentheses so that a value is one token wherever it lands.
 */
#define E1000_SUCCESS 0
#define E1000_ERR_NVM (-1)
#define E1000_ERR_PHY (-2)
#define E1000_ERR_CONFIG (-3)
#define E1000_ERR_PARAM (-4)
#define E1000_ERR_MAC_INIT (-5)
#define E1000_ERR_PHY_TYPE (-6)
#define E1000_ERR_RESET (-9)
#define E1000_ERR_MASTER_PENDING (-10)
#define E1000_ERR_HOST_IF_CMD (-11)
#define E1000_PHY_RESET_BLOCKED 12
#define E1000_ERR_SWFW_SYNC (-13)
#define E1000_ERR_NOT_IMPLEMENTED 14
#define E1000_ERR_MBX (-15)
#define E1000_ERR_INVALID_ARG (-16)
#define E1000_ERR_NO_SPACE (-17)
#define E1000_ERR_PBA_SECTION (-18)
#define E1000_ERR_I2C 19
#define E1000_ERR_INVM_NOT_FOUND (-20)

enum e1000_mac_type {
	e1000_undefined = 0,
	e1000_82542,
	e1000_82543,
	e1000_82544,
	e1000_82540,
	e1000_82545,
	e1000_82545_gen2,
	e1000_82546,
	e1000_82546_gen2,
	e1000_82541,
	e1000_82541_gen2,
	e1000_82547,
	e1000_82547_gen2,
	e1000_82571,
	e1000_82572,
	e1000_82573,
	e1000_82574,
	e1000_82583,
	e1000_80003es2lan,
	e1000_ich8lan,
	e1000_ich9lan,
	e1000_ich10lan,
	e1000_pchlan,
	e1000_pch2lan,
	e1000_pch_lpt,
	e1000_pch_spt,
	e1000_pch_cnp,
	e1000_82575,
	e1000_82576,
	e1000_82580,
	e1000_i350,
	e1000_i354,
	e1000_i210,
	e1000_i211,
	e1000_vfadapt,
	e1000_vfadapt_i350,
	e1000_num_macs /* not a MAC type: the count */
};

enum e1000_media_type {
	e1000_media_type_unknown = 0,
	e1000_media_type_copper = 1,
	e1000_media_type_fiber = 2,
	e1000_media_type_internal_serdes = 3,
};

enum e1000_nvm_type {
	e1000_nvm_unknown = 0,
	e1000_nvm_none,
	e1000_nvm_eeprom_spi,
	e1000_nvm_eeprom_microwire,
	e1000_nvm_flash_hw,
	e1000_nvm_invm,
	e1000_nvm_flash_sw,
};

enum e1000_nvm_override {
	e1000_nvm_override_none = 0,
	e1000_nvm_override_spi_small,
	e1000_nvm_override_spi_large,
	e1000_nvm_override_microwire_small,
	e1000_nvm_override_microwire_large,
};

enum e1000_phy_type {
	e1000_phy_unknown = 0,
	e1000_phy_none,
	e1000_phy_m88,
	e1000_phy_igp,
	e1000_phy_igp_2,
	e1000_phy_gg82563,
	e1000_phy_igp_3,
	e1000_phy_ife,
	e1000_phy_bm,
	e1000_phy_pchlan,
	e1000_phy_82577,
	e1000_phy_pch2lan,
	e1000_phy_lpt,
	e1000_phy_82580,
	e1000_phy_vf,
	e1000_phy_i210,
};

enum e1000_bus_type {
	e1000_bus_type_unknown = 0,
	e1000_bus_type_pci,
	e1000_bus_type_pcix,
	e1000_bus_type_pci_express,
};

enum e1000_bus_speed {
	e1000_bus_speed_unknown = 0,
	e1000_bus_speed_33,
	e1000_bus_speed_66,
	e1000_bus_speed_100,
	e1000_bus_speed_120,
	e1000_bus_speed_133,
	e1000_bus_speed_2500,
	e1000_bus_speed_5000,
	e1000_bus_speed_reserved,
};

enum e1000_bus_width {
	e1000_bus_width_unknown = 0,
	e1000_bus_width_pcie_x1,
	e1000_bus_width_pcie_x2,
	e1000_bus_width_pcie_x4 = 4,
	e1000_bus_width_pcie_x8 = 8,
	e1000_bus_width_32,
	e1000_bus_width_64,
	e1000_bus_width_reserved,
};

enum e1000_fc_mode {
	e1000_fc_none = 0,
	e1000_fc_rx_pause,
	e1000_fc_tx_pause,
	e1000_fc_full,
	e1000_fc_default = 0xff,
};

enum e1000_serdes_link_state {
	e1000_serdes_link_down = 0,
	e1000_serdes_link_autoneg_progress,
	e1000_serdes_link_autoneg_complete,
	e1000_serdes_link_forced_up,
};

enum e1000_ms_type {
	e1000_ms_hw_default = 0,
	e1000_ms_force_master,
	e1000_ms_force_slave,
	e1000_ms_auto,
};

enum e1000_smart_speed {
	e1000_smart_speed_default = 0,
	e1000_smart_speed_on,
	e1000_smart_speed_off,
};

enum e1000_rev_polarity {
	e1000_rev_polarity_normal = 0,
	e1000_rev_polarity_reversed,
	e1000_rev_polarity_undefined = 0xff,
};

enum e1000_1000t_rx_status {
	e1000_1000t_rx_status_not_ok = 0,
	e1000_1000t_rx_status_ok,
	e1000_1000t_rx_status_undefined = 0xff,
};

struct e1000_hw;

struct e1000_mac_operations {
	s32 (*init_params)(struct e1000_hw *);
	s32 (*id_led_init)(struct e1000_hw *);
	s32 (*blink_led)(struct e1000_hw *);
	bool (*check_mng_mode)(struct e1000_hw *);
	s32 (*check_for_link)(struct e1000_hw *);
	s32 (*cleanup_led)(struct e1000_hw *);
	void (*clear_hw_cntrs)(struct e1000_hw *);
	void (*clear_vfta)(struct e1000_hw *);
	s32 (*get_bus_info)(struct e1000_hw *);
	void (*set_lan_id)(struct e1000_hw *);
	s32 (*get_link_up_info)(struct e1000_hw *, u16 *, u16 *);
	s32 (*led_on)(struct e1000_hw *);
	s32 (*led_off)(struct e1000_hw *);
	void (*update_mc_addr_list)(struct e1000_hw *, u8 *, u32);
	s32 (*reset_hw)(struct e1000_hw *);
	s32 (*init_hw)(struct e1000_hw *);
	void (*shutdown_serdes)(struct e1000_hw *);
	void (*power_up_serdes)(struct e1000_hw *);
	s32 (*setup_link)(struct e1000_hw *);
	s32 (*setup_physical_interface)(struct e1000_hw *);
	s32 (*setup_led)(struct e1000_hw *);
	void (*write_vfta)(struct e1000_hw *, u32, u32);
	void (*config_collision_dist)(struct e1000_hw *);
	int (*rar_set)(struct e1000_hw *, u8 *, u32);
	s32 (*read_mac_addr)(struct e1000_hw *);
	s32 (*validate_mdi_setting)(struct e1000_hw *);
	s32 (*acquire_swfw_sync)(struct e1000_hw *, u16);
	void (*release_swfw_sync)(struct e1000_hw *, u16);
};

struct e1000_phy_operations {
	s32 (*init_params)(struct e1000_hw *);
	s32 (*acquire)(struct e1000_hw *);
	s32 (*cfg_on_link_up)(struct e1000_hw *);
	s32 (*check_polarity)(struct e1000_hw *);
	s32 (*check_reset_block)(struct e1000_hw *);
	s32 (*commit)(struct e1000_hw *);
	s32 (*force_speed_duplex)(struct e1000_hw *);
	s32 (*get_cfg_done)(struct e1000_hw *);
	s32 (*get_cable_length)(struct e1000_hw *);
	s32 (*get_info)(struct e1000_hw *);
	s32 (*set_page)(struct e1000_hw *, u16);
	s32 (*read_reg)(struct e1000_hw *, u32, u16 *);
	s32 (*read_reg_locked)(struct e1000_hw *, u32, u16 *);
	s32 (*read_reg_page)(struct e1000_hw *, u32, u16 *);
	void (*release)(struct e1000_hw *);
	s32 (*reset)(struct e1000_hw *);
	s32 (*set_d0_lplu_state)(struct e1000_hw *, bool);
	s32 (*set_d3_lplu_state)(struct e1000_hw *, bool);
	s32 (*write_reg)(struct e1000_hw *, u32, u16);
	s32 (*write_reg_locked)(struct e1000_hw *, u32, u16);
	s32 (*write_reg_page)(struct e1000_hw *, u32, u16);
	void (*power_up)(struct e1000_hw *);
	void (*power_down)(struct e1000_hw *);
	s32 (*read_i2c_byte)(struct e1000_hw *, u8, u8, u8 *);
	s32 (*write_i2c_byte)(struct e1000_hw *, u8, u8, u8);
};

struct e1000_nvm_operations {
	s32 (*init_params)(struct e1000_hw *);
	s32 (*acquire)(struct e1000_hw *);
	s32 (*read)(struct e1000_hw *, u16, u16, u16 *);
	void (*release)(struct e1000_hw *);
	void (*reload)(struct e1000_hw *);
	s32 (*update)(struct e1000_hw *);
	s32 (*valid_led_default)(struct e1000_hw *, u16 *);
	s32 (*validate)(struct e1000_hw *);
	s32 (*write)(struct e1000_hw *, u16, u16, u16 *);
	/* Set by a family whose parts may keep their words in a
	 * one-time-programmable iNVM instead of an NVM image (i210/i211):
	 * true when this one does (it then keeps no PBA block), and the
	 * firmware version read from it. Null elsewhere. */
	e1000_bool (*words_in_invm)(struct e1000_hw *);
	s32 (*read_invm_version)(struct e1000_hw *, struct e1000_fw_version *);
};

struct e1000_mbx_operations {
	s32 (*init_params)(struct e1000_hw *);
	s32 (*read)(struct e1000_hw *, u32 *, u16, u16);
	s32 (*write)(struct e1000_hw *, u32 *, u16, u16);
	s32 (*read_posted)(struct e1000_hw *, u32 *, u16, u16);
	s32 (*write_posted)(struct e1000_hw *, u32 *, u16, u16);
	s32 (*check_for_msg)(struct e1000_hw *, u16);
	s32 (*check_for_ack)(struct e1000_hw *, u16);
	s32 (*check_for_rst)(struct e1000_hw *, u16);
};

#define E1000_MTA_SHADOW_WORDS 128

struct e1000_mac_info {
	struct e1000_mac_operations ops;
	u8 addr[6];
	u8 perm_addr[6];
	enum e1000_mac_type type;
	u32 collision_delta;
	u32 ledctl_default;
	u32 ledctl_mode1;
	u32 ledctl_mode2;
	u32 mc_filter_type;
	u32 tx_packet_delta;
	u32 txcw;
	u16 current_ifs_val;
	u16 ifs_max_val;
	u16 ifs_min_val;
	u16 ifs_ratio;
	u16 ifs_step_size;
	u16 mta_reg_count;
	u16 uta_reg_count;
	u32 mta_shadow[E1000_MTA_SHADOW_WORDS];
	u16 rar_entry_count;
	u8 forced_speed_duplex;
	e1000_bool adaptive_ifs;
	e1000_bool has_fwsm;
	e1000_bool arc_subsystem_valid;
	e1000_bool asf_firmware_present;
	e1000_bool autoneg;
	e1000_bool autoneg_failed;
	e1000_bool get_link_status;
	e1000_bool in_ifs_mode;
	e1000_bool report_tx_early;
	enum e1000_serdes_link_state serdes_link_state;
	e1000_bool serdes_has_link;
	e1000_bool tx_pkt_filtering;
};

struct e1000_fc_info {
	u32 high_water;
	u32 low_water;
	u16 pause_time;
	u16 refresh_time;
	e1000_bool send_xon;
	e1000_bool strict_ieee;
	enum e1000_fc_mode current_mode;
	enum e1000_fc_mode requested_mode;
};

struct e1000_phy_info {
	struct e1000_phy_operations ops;
	enum e1000_phy_type type;
	enum e1000_1000t_rx_status local_rx;
	enum e1000_1000t_rx_status remote_rx;
	enum e1000_ms_type ms_type;
	enum e1000_ms_type saved_ms_type;
	enum e1000_rev_polarity cable_polarity;
	enum e1000_smart_speed smart_speed;
	u32 addr;
	u32 id;
	u32 reset_delay_us;
	u32 revision;
	enum e1000_media_type media_type;
	u16 autoneg_advertised;
	u16 autoneg_mask;
	u16 cable_length;
	u16 max_cable_length;
	u16 min_cable_length;
	u8 mdix;
	e1000_bool disable_polarity_correction;
	e1000_bool is_mdix;
	e1000_bool polarity_correction;
	e1000_bool speed_downgraded;
	e1000_bool autoneg_wait_to_complete;
};

struct e1000_nvm_info {
	struct e1000_nvm_operations ops;
	enum e1000_nvm_type type;
	enum e1000_nvm_override override;
	u32 flash_bank_size;
	u32 flash_base_addr;
	u16 word_size;
	u16 delay_usec;
	u16 address_bits;
	u16 opcode_bits;
	u16 page_size;
};

struct e1000_bus_info {
	enum e1000_bus_type type;
	enum e1000_bus_speed speed;
	enum e1000_bus_width width;
	u16 func;
	u16 pci_cmd_word;
};

struct e1000_mbx_stats {
	u32 msgs_tx;
	u32 msgs_rx;
	u32 acks;
	u32 reqs;
	u32 rsts;
};

struct e1000_mbx_info {
	struct e1000_mbx_operations ops;
	struct e1000_mbx_stats stats;
	u32 timeout;
	u32 usec_delay;
	u16 size;
};

/* The management firmware's DHCP cookie, a 16-byte firmware format. */
struct e1000_host_mng_dhcp_cookie {
	u32 signature;
	u8 status;
	u8 reserved0;
	u16 vlan_id;
	u32 reserved1;
	u16 reserved2;
	u8 reserved3;
	u8 checksum;
};
static_assert(sizeof(struct e1000_host_mng_dhcp_cookie) == 16, "firmware format");
static_assert(offsetof(struct e1000_host_mng_dhcp_cookie, vlan_id) == 6, "firmware format");
static_assert(offsetof(struct e1000_host_mng_dhcp_cookie, checksum) == 15, "firmware format");

/* Per-family state; each family that needs one adds its member. */
struct e1000_dev_spec_82571 {
	e1000_bool laa_present;
	u32 smbi_timeouts;
	u64 swflag_lock; /* 1 while this software owns the MDIO (82574/82583) */
};

/* 82541 group PHY workarounds: DSP gain (0 off, 1 armed, 2 applied) and
 * feed-forward equaliser (0 armed, 1 applied). */
enum e1000_dsp_config {
	e1000_dsp_config_disabled = 0,
	e1000_dsp_config_enabled,
	e1000_dsp_config_activated,
};
enum e1000_ffe_config {
	e1000_ffe_config_enabled = 0,
	e1000_ffe_config_active,
};

struct e1000_dev_spec_82541 {
	enum e1000_dsp_config dsp_state;
	enum e1000_ffe_config ffe_state;
	u16 saved_gmii_fifo;
	e1000_bool run_init_script;
};

struct e1000_dev_spec_82575 {
	e1000_bool sgmii_active;
	e1000_bool global_reset_requested;
	e1000_bool eee_off;
	e1000_bool sfp_module_present;
	e1000_bool semaphore_clear_once;
	u32 mtu;
	u8 sfp_compliance; /* SFP byte 6 */
	u8 media_port;     /* 1 copper, 2 the other port */
	e1000_bool media_changed;
	/* Resource bits cleared without the hardware semaphore (it was never
	 * obtained): the count and the masks, for the port glue to report
	 * and clear. */
	u32 swfw_forced_releases;
	u16 swfw_forced_mask;
};

/* 82542: the receive-priority bit of DEV_CTRL at initialisation. */
struct e1000_dev_spec_82542 {
	e1000_bool pci_priority;
};

/* 82543/82544: TBI compatibility (bit 0 enabled, bit 1 store-bad-packets
 * on), the receive-priority bit, and skipping the PHY reset before the
 * identifier is read (82543). */
struct e1000_dev_spec_82543 {
	u32 tbi_flags;
	e1000_bool pci_priority;
	e1000_bool skip_phy_reset;
};

/* 80003es2lan: read every GG82563 page select back before the access. */
struct e1000_dev_spec_80003es2lan {
	e1000_bool mdic_verify;
};

/* ich8lan family (e1000_ich8lan.h): NVM shadow RAM, lock flags, power states. */
#define E1000_SHADOW_RAM_WORDS 2048

/* A pending NVM word; clean is {0xFFFF, false}. */
struct e1000_shadow_word {
	u16 value;
	e1000_bool dirty;
};

enum e1000_ulp_state {
	e1000_ulp_unknown = 0,
	e1000_ulp_off = 1,
	e1000_ulp_on = 2,
};

struct e1000_dev_spec_ich8lan {
	e1000_bool lock_loss_workaround_on;
	struct e1000_shadow_word shadow_words[E1000_SHADOW_RAM_WORDS];
	u64 nvm_lock;    /* 1 while the NVM is acquired: a record, not a lock */
	u64 swflag_lock; /* 1 while the software flag is held */
	e1000_bool k1_enabled_by_nvm;
	e1000_bool k1_off_disabled;
	e1000_bool eee_off;
	u16 eee_partner_ability;
	enum e1000_ulp_state ulp_state;
	e1000_bool smbus_disabled;
};

/* A virtual function's state: the sticky copy of its mailbox bits. */
struct e1000_dev_spec_vf {
	u32 v2p_mailbox;
};

struct e1000_hw {
	void *back;
	u8 *hw_addr;
	u8 *flash_address;
	struct e1000_mac_info mac;
	struct e1000_fc_info fc;
	struct e1000_phy_info phy;
	struct e1000_nvm_info nvm;
	struct e1000_bus_info bus;
	struct e1000_mbx_info mbx;
	struct e1000_host_mng_dhcp_cookie mng_cookie;
	union {
		struct e1000_dev_spec_82542 _82542;
		struct e1000_dev_spec_82543 _82543;
		struct e1000_dev_spec_80003es2lan _80003es2lan;
		struct e1000_dev_spec_82541 _82541;
		struct e1000_dev_spec_82571 _82571;
		struct e1000_dev_spec_82575 _82575;
		struct e1000_dev_spec_ich8lan ich8lan;
		struct e1000_dev_spec_vf vf;
	} dev_spec;
	u16 device_id;
	u16 subsystem_vendor_id;
	u16 subsystem_device_id;
	u16 vendor_id;
	u8 revision_id;
};

/*
 * The em driver's hardware statistics: running totals of the statistics
 * registers, one 64-bit counter each, kept by the driver. The layer only
 * corrects some of them (TBI compatibility on the 82543).
 */
struct e1000_hw_stats {
	u64 crcerrs, algnerrc, symerrs, rx_errors, mpc, scc, ecol, mcc, latecol, colc, dc, tncrs, rx_sequence_errors, cexterr,
		rlec, xonrxc, xontxc, xoffrxc, xofftxc, fcruc;
	u64 prc64, prc127, prc255, prc511, prc1023, prc1522;
	u64 rx_good_packets, bprc, mprc, tx_good_packets, rx_good_bytes, tx_good_bytes, rx_no_buffers, ruc, rfc, roc, rjc, mgprc, mgpdc, mgptc, tor, tot, tpr,
		tpt;
	u64 ptc64, ptc127, ptc255, ptc511, ptc1023, ptc1522, mptc, bptc, tsctc, tsctfc, iac;
	u64 icrxptc, icrxatc, ictxptc, ictxatc, ictxqec, ictxqmtc, icrxdmtc, icrxoc;
	u64 cbtmpc, htdpmc, cbrdpc, cbrmpc, rpthc, hgptc, htcbdpc, rx_host_bytes, tx_host_bytes, lenerrs, scvpc, hrmpc,
		doosync, o2bgptc, o2bspc, b2ospc, b2ogprc;
};

/* Set-up */
s32 e1000_set_mac_type(struct e1000_hw *hw);
s32 e1000_setup_init_funcs(struct e1000_hw *hw, bool init_device);
void e1000_init_mac_ops_generic(struct e1000_hw *hw);
void e1000_init_phy_ops_generic(struct e1000_hw *hw);
void e1000_init_nvm_ops_generic(struct e1000_hw *hw);
void e1000_init_mbx_ops_generic(struct e1000_hw *hw);
/* The null address-filter write: stores nothing, 0. */
int e1000_null_rar_set(struct e1000_hw *hw, u8 *addr, u32 index);

/*
 * The family set-up functions by MAC type. A family whose code is not in
 * this build has no entry; e1000_setup_init_funcs then answers
 * E1000_ERR_CONFIG for it.
 */
typedef void (*e1000_family_init_fn)(struct e1000_hw *hw);
namespace ovx::e1000 {
e1000_family_init_fn family_init(enum e1000_mac_type type);
} // namespace ovx::e1000

/* Dispatchers */
s32 e1000_init_mac_params(struct e1000_hw *hw);
s32 e1000_init_nvm_params(struct e1000_hw *hw);
s32 e1000_init_phy_params(struct e1000_hw *hw);
s32 e1000_init_mbx_params(struct e1000_hw *hw);
s32 e1000_get_bus_info(struct e1000_hw *hw);
void e1000_clear_vfta(struct e1000_hw *hw);
void e1000_write_vfta(struct e1000_hw *hw, u32 offset, u32 value);
void e1000_update_mc_addr_list(struct e1000_hw *hw, u8 *mc_addr_list, u32 mc_addr_count);
s32 e1000_check_for_link(struct e1000_hw *hw);
bool e1000_check_mng_mode(struct e1000_hw *hw);
s32 e1000_reset_hw(struct e1000_hw *hw);
s32 e1000_init_hw(struct e1000_hw *hw);
s32 e1000_setup_link(struct e1000_hw *hw);
s32 e1000_get_speed_and_duplex(struct e1000_hw *hw, u16 *speed, u16 *duplex);
s32 e1000_setup_led(struct e1000_hw *hw);
s32 e1000_cleanup_led(struct e1000_hw *hw);
s32 e1000_blink_led(struct e1000_hw *hw);
s32 e1000_id_led_init(struct e1000_hw *hw);
s32 e1000_led_on(struct e1000_hw *hw);
s32 e1000_led_off(struct e1000_hw *hw);
void e1000_config_collision_dist(struct e1000_hw *hw);
int e1000_rar_set(struct e1000_hw *hw, u8 *addr, u32 index);
s32 e1000_validate_mdi_setting(struct e1000_hw *hw);
s32 e1000_read_mac_addr(struct e1000_hw *hw);
s32 e1000_check_reset_block(struct e1000_hw *hw);
s32 e1000_read_phy_reg(struct e1000_hw *hw, u32 offset, u16 *data);
s32 e1000_write_phy_reg(struct e1000_hw *hw, u32 offset, u16 data);
void e1000_release_phy(struct e1000_hw *hw);
s32 e1000_acquire_phy(struct e1000_hw *hw);
s32 e1000_cfg_on_link_up(struct e1000_hw *hw);
s32 e1000_get_cable_length(struct e1000_hw *hw);
s32 e1000_get_phy_info(struct e1000_hw *hw);
s32 e1000_phy_hw_reset(struct e1000_hw *hw);
s32 e1000_phy_commit(struct e1000_hw *hw);
s32 e1000_set_d0_lplu_state(struct e1000_hw *hw, bool active);
s32 e1000_set_d3_lplu_state(struct e1000_hw *hw, bool active);
s32 e1000_validate_nvm_checksum(struct e1000_hw *hw);
s32 e1000_update_nvm_checksum(struct e1000_hw *hw);
void e1000_reload_nvm(struct e1000_hw *hw);
s32 e1000_read_nvm(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_write_nvm(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
void e1000_power_up_phy(struct e1000_hw *hw);
void e1000_power_down_phy(struct e1000_hw *hw);
void e1000_power_up_fiber_serdes_link(struct e1000_hw *hw);
void e1000_shutdown_fiber_serdes_link(struct e1000_hw *hw);
s32 e1000_force_mac_fc(struct e1000_hw *hw);
void e1000_reset_adaptive(struct e1000_hw *hw);
void e1000_update_adaptive(struct e1000_hw *hw);
s32 e1000_disable_pcie_master(struct e1000_hw *hw);
u32 e1000_hash_mc_addr(struct e1000_hw *hw, u8 *mc_addr);
s32 e1000_write_8bit_ctrl_reg(struct e1000_hw *hw, u32 reg, u32 offset, u8 data);

/* Configuration-space access, stubbed: reads give 0, writes do nothing, the
 * PCIe capability answers E1000_NOT_IMPLEMENTED. */
void e1000_read_pci_cfg(struct e1000_hw *hw, u32 reg, u16 *value);
void e1000_write_pci_cfg(struct e1000_hw *hw, u32 reg, u16 *value);
void e1000_pci_set_mwi(struct e1000_hw *hw);
void e1000_pci_clear_mwi(struct e1000_hw *hw);
s32 e1000_read_pcie_cap_reg(struct e1000_hw *hw, u32 reg, u16 *value);
s32 e1000_write_pcie_cap_reg(struct e1000_hw *hw, u32 reg, u16 *value);

#endif /* E1000_HW_H */
