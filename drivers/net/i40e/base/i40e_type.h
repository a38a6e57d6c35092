/*
 * The hardware record of one PCI function (i40e_hw) and the records it
 * holds: admin queue, capabilities, link, NVM state.
 */
#ifndef I40E_TYPE_H
#define I40E_TYPE_H

#include "i40e_adminq_cmd.h"
#include "i40e_hmc.h"
#include "i40e_osdep.h"
#include "i40e_register.h"
#include "i40e_status.h"

#define I40E_INTEL_VENDOR_ID 0x8086

/* Device ids */
#define I40E_DEV_ID_SFP_XL710 0x1572
#define I40E_DEV_ID_QEMU 0x1574
#define I40E_DEV_ID_KX_B 0x1580
#define I40E_DEV_ID_KX_C 0x1581
#define I40E_DEV_ID_QSFP_A 0x1583
#define I40E_DEV_ID_QSFP_B 0x1584
#define I40E_DEV_ID_QSFP_C 0x1585
#define I40E_DEV_ID_10G_BASE_T 0x1586
#define I40E_DEV_ID_20G_KR2 0x1587
#define I40E_DEV_ID_20G_KR2_A 0x1588
#define I40E_DEV_ID_10G_BASE_T4 0x1589
#define I40E_DEV_ID_25G_B 0x158A
#define I40E_DEV_ID_25G_SFP28 0x158B
#define I40E_DEV_ID_VF 0x154C
#define I40E_DEV_ID_VF_HV 0x1571
#define I40E_DEV_ID_ADAPTIVE_VF 0x1889
#define I40E_DEV_ID_X722_A0 0x374C
#define I40E_DEV_ID_X722_A0_VF 0x374D
#define I40E_DEV_ID_KX_X722 0x37CE
#define I40E_DEV_ID_QSFP_X722 0x37CF
#define I40E_DEV_ID_SFP_X722 0x37D0
#define I40E_DEV_ID_1G_BASE_T_X722 0x37D1
#define I40E_DEV_ID_10G_BASE_T_X722 0x37D2
#define I40E_DEV_ID_SFP_I_X722 0x37D3
#define I40E_DEV_ID_X722_VF 0x37CD

enum i40e_mac_type {
	I40E_MAC_UNKNOWN = 0,
	I40E_MAC_XL710 = 1,
	I40E_MAC_VF = 2,
	I40E_MAC_X722 = 3,
	I40E_MAC_X722_VF = 4,
	I40E_MAC_GENERIC = 5,
};

/* Hardware flags */
#define I40E_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE 0x1ULL
#define I40E_HW_FLAG_802_1AD_CAPABLE 0x2ULL
#define I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE 0x4ULL

/* Debug mask bits */
#define I40E_DEBUG_INIT 0x00000001
#define I40E_DEBUG_ALL_MASK 0xFFFFFFFF
#define I40E_DEBUG_LINK 0x00000010
#define I40E_DEBUG_PHY 0x00000020
#define I40E_DEBUG_NVM 0x00000080
#define I40E_DEBUG_AQ_MESSAGE 0x01000000
#define I40E_DEBUG_AQ_DESCRIPTOR 0x02000000
#define I40E_DEBUG_AQ_DESC_BUFFER 0x04000000
#define I40E_DEBUG_AQ_COMMAND 0x06000000

/* NVM */
#define I40E_NVM_RESOURCE_ID 1
#define I40E_RESOURCE_READ 1
#define I40E_RESOURCE_WRITE 2
#define I40E_SR_SECTOR_SIZE_IN_WORDS 0x800
#define I40E_SR_NVM_CONTROL_WORD 0x00
#define I40E_SR_PBA_FLAGS 0x15
#define I40E_SR_PBA_BLOCK_PTR 0x16
#define I40E_SR_BOOT_CONFIG_PTR 0x17
#define I40E_SR_NVM_DEV_STARTER_VERSION 0x18
#define I40E_SR_NVM_EETRACK_LO 0x2D
#define I40E_SR_NVM_EETRACK_HI 0x2E
#define I40E_SR_VPD_PTR 0x2F
#define I40E_SR_PCIE_ALT_AUTO_LOAD_PTR 0x3E
#define I40E_SR_SW_CHECKSUM_WORD 0x3F
#define I40E_SR_VPD_MODULE_MAX_SIZE 1024
#define I40E_SR_PCIE_ALT_MODULE_MAX_SIZE 1024
#define I40E_SR_SW_CHECKSUM_BASE 0xBABA
#define I40E_NVM_OEM_VER_OFF 0x83
#define I40E_MAX_NVM_TIMEOUT 18000
#define I40E_PBA_FLAG_VALID 0xFAFA

struct i40e_hw;

struct i40e_aq_cmd_opts {
	void (*callback)(struct i40e_hw *hw, struct i40e_aq_desc *desc);
	u64 cookie;
	u16 flags_ena;
	u16 flags_dis;
	bool async;
	bool postpone;
	struct i40e_aq_desc *wb_desc;
};

struct i40e_aq_ring {
	struct i40e_dma_region desc_buf;
	struct i40e_virt_region cmd_buf;
	struct i40e_dma_region *r_array;
	u16 count;
	u16 rx_buf_len;
	u16 next_to_use;
	u16 next_to_clean;
	u32 head;
	u32 tail;
	u32 len;
	u32 bah;
	u32 bal;
	/* A head outside the ring was reported since the ring was set up: the
	 * report is made once, however often the register is read. */
	bool head_fault_seen;
};

struct i40e_aq_event {
	struct i40e_aq_desc desc;
	u16 msg_len;
	u16 buf_len;
	u8 *msg_buf;
};

struct i40e_aq_state {
	struct i40e_aq_ring arq;
	struct i40e_aq_ring asq;
	struct i40e_virt_region arq_bufs;
	struct i40e_virt_region asq_bufs;
	u32 asq_cmd_timeout;
	u16 num_arq_entries;
	u16 num_asq_entries;
	u16 arq_buf_size;
	u16 asq_buf_size;
	u16 fw_maj_ver;
	u16 fw_min_ver;
	u32 fw_build;
	u16 api_maj_ver;
	u16 api_min_ver;
	struct i40e_spinlock asq_spinlock;
	struct i40e_spinlock arq_spinlock;
	u32 asq_last_rc;
	u32 arq_last_rc;
};

#define I40E_ASQ_CMD_TIMEOUT 250000 /* microseconds */
#define I40E_AQ_GET_VERSION_RETRIES 10

struct i40e_hw_capabilities {
	u32 switch_mode;
	u32 management_mode;
	u32 mctp_protocols;
	u32 npar_enable;
	u32 os2bmc;
	u32 valid_functions;
	bool sr_iov;
	bool vmdq;
	bool evb_qbg;
	bool evb_qbh;
	bool dcb;
	bool fcoe;
	bool iscsi;
	bool flex10_enable;
	bool flex10_capable;
	u32 flex10_mode;
	u32 flex10_status;
	bool cap80_bit0;
	bool cap80_bit1;
	bool cem;
	bool ieee_1588;
	bool iwarp;
	bool fdir;
	u32 fd_guaranteed;
	u32 fd_best_effort;
	bool rss;
	u32 rss_table_size;
	u32 rss_table_width;
	bool led[30];
	bool sdp[30];
	u32 vf_count;
	u32 vf_base_id;
	u32 vsi_count;
	u32 rx_qp;
	u32 tx_qp;
	u32 base_queue;
	u32 msix_vectors;
	u32 msix_vf_vectors;
	u32 mdio_port_num;
	u32 mdio_port_mode;
	u8 fixed_limit;
	u32 enabled_tc_map;
	u32 max_tc;
	u64 wr_csr_prot;
	bool wol_bit0;
	u32 wol_bit1;
	bool wol_bit2;
};

struct i40e_link_status {
	u32 phy_type;
	u32 speed;
	u8 link_flags;
	u8 an_flags;
	u8 ability_bits;
	u8 cfg_low;
	u8 ext_flags;
	u8 lb_bits;
	u8 lse_on;
	u16 max_frame;
	u8 cfg_flag;
	u8 cfg_high;
	u8 module_bytes[3];
};

struct i40e_phy_info {
	struct i40e_link_status link_info;
	struct i40e_link_status link_info_old;
	bool get_link_info;
	u32 media_type;
	u64 phy_types;
};

struct i40e_mac_info {
	u32 mac_type;
	u8 addr[6];
	u8 perm_addr[6];
};

struct i40e_bus_info {
	u32 speed;
	u32 width;
	u32 type;
	u16 device;
	u16 func;
};

struct i40e_nvm_info {
	u64 sem_deadline;
	u32 nvm_timeout;
	u16 sr_size;
	bool blank_nvm;
	u16 version;
	u32 eetrack;
	u32 oem_ver;
};


enum i40e_nvmupd_state {
	I40E_NVMUPD_STATE_INIT = 0,
};

/* The port's private data, whose first member is this record. */
struct i40e_adapter;

struct i40e_hw {
	u8 *hw_addr;
	struct i40e_adapter *back;
	struct i40e_phy_info phy;
	struct i40e_mac_info mac;
	struct i40e_bus_info bus;
	struct i40e_nvm_info nvm;
	u32 fc_current_mode;   /* 0 none, 1 receive pause, 2 transmit pause, 3 full */
	u32 fc_requested_mode; /* the same coding */
	u16 device_id;
	u16 vendor_id;
	u16 subsystem_device_id;
	u16 subsystem_vendor_id;
	u8 revision_id;
	u8 port;
	bool adapter_stopped;
	struct i40e_hw_capabilities dev_caps;
	struct i40e_hw_capabilities func_caps;
	u8 pf_id;
	u16 num_ports;
	u16 num_partitions;
	u16 partition_id;
	struct i40e_aq_state aq;
	struct i40e_hmc_info hmc; /* host memory cache */
	/* NVM update */
	enum i40e_nvmupd_state nvmupd_state;
	struct i40e_aq_desc nvm_wb_desc;
	struct i40e_virt_region nvm_buff;
	bool nvm_release_on_done;
	u16 nvm_wait_opcode;
	/* wake-on-LAN proxy */
	u16 wol_proxy_filters;
	u16 wol_proxy_id;
	u64 flags;
	u16 switch_tag;
	u16 first_tag;
	u16 second_tag;
	u32 debug_mask;
	char err_str[16];
};

static inline bool i40e_is_vf(const struct i40e_hw *hw)
{
	return hw->mac.mac_type == I40E_MAC_VF || hw->mac.mac_type == I40E_MAC_X722_VF;
}

#endif /* I40E_TYPE_H */
