/*
 * The LAN objects of the host memory cache and the queue contexts in them.
 *
 * A queue context is a packed little-endian bit record in the FPM; the
 * driver fills a host record of plain integers and packs it through a
 * field table, one row per field (host member, its size, the field's width
 * and least significant bit), ending with a row of width 0.
 */
#ifndef I40E_LAN_HMC_H
#define I40E_LAN_HMC_H

#include <stddef.h>

#include "i40e_hmc.h"

struct i40e_hw;

/* A request to create or delete `count` objects of one type. */
struct i40e_hmc_create_info {
	struct i40e_hmc_info *hmc_info;
	u32 rsrc_type;  /* enum i40e_hmc_lan_rsrc_type */
	u32 start_idx;
	u32 count;
	u32 entry_type; /* enum i40e_sd_entry_type; create only */
	u64 direct_mode_sz; /* block of a direct SD; 0: 2 MB; create only */
};

/* How i40e_configure_lan_hmc backs the FPM. */
enum i40e_hmc_model {
	I40E_HMC_MODEL_DIRECT_PREFERRED = 0,
	I40E_HMC_MODEL_DIRECT_ONLY = 1,
	I40E_HMC_MODEL_PAGED_ONLY = 2,
	I40E_HMC_MODEL_UNKNOWN,
};

/* One field of a context. */
struct i40e_ctx_field {
	u16 offset;  /* of the member in the host record */
	u16 size_of; /* bytes of the member: 1, 2, 4 or 8 */
	u16 width;   /* bits of the field; 0 ends a table */
	u16 lsb;     /* of the field in the context */
};

/* The transmit queue context, host form. */
struct i40e_txq_context {
	u16 head;
	u8 new_context;
	u64 base; /* ring IO address / 128 */
	u8 fc_enable;
	u8 timesync_enable;
	u8 fdir_enable;
	u8 alt_vlan_enable;
	u8 cpu_id;
	u16 head_writeback;
	u8 head_wb_enable;
	u16 queue_length;
	u8 tph_read_desc;
	u8 tph_read_packet;
	u8 tph_write_desc;
	u64 head_wb_addr;
	u32 crc;
	u16 queue_set;
	u8 ready_list_act;
};

/* The receive queue context, host form. */
struct i40e_rxq_context {
	u16 head;
	u16 cpu_id;
	u64 base; /* ring IO address / 128 */
	u16 queue_length;
	u16 data_buf_size; /* bytes / 128 */
	u16 hdr_buf_size;  /* bytes / 64 */
	u8 split_mode;
	u8 desc_size; /* 1: 32-byte descriptors */
	u8 crc_strip;
	u8 fcoe_enable;
	u8 l2tag_select;
	u8 split_types;
	u8 split_ip_mode;
	u8 show_inner_vlan;
	u32 max_frame;
	u8 tph_desc;
	u8 tph_write_desc;
	u8 tph_data;
	u8 tph_header;
	u16 low_rx_queue_threshold;
	u8 prefetch_enable;
};

#define I40E_HMC_TXQ_FIELDS 18
#define I40E_HMC_RXQ_FIELDS 21
/* Both end with a row of width 0. */
extern const struct i40e_ctx_field i40e_hmc_txq_ce_info[I40E_HMC_TXQ_FIELDS + 1];
extern const struct i40e_ctx_field i40e_hmc_rxq_ce_info[I40E_HMC_RXQ_FIELDS + 1];

int i40e_init_lan_hmc(struct i40e_hw *hw, u32 tx_count, u32 rx_count, u32 fcoe_ctx_count, u32 fcoe_filter_count);
u64 i40e_calculate_l2fpm_size(u32 tx_count, u32 rx_count, u32 fcoe_ctx_count, u32 fcoe_filter_count);
int i40e_configure_lan_hmc(struct i40e_hw *hw, enum i40e_hmc_model model);
int i40e_create_lan_hmc_object(struct i40e_hw *hw, struct i40e_hmc_create_info *info);
int i40e_delete_lan_hmc_object(struct i40e_hw *hw, struct i40e_hmc_create_info *info);
int i40e_shutdown_lan_hmc(struct i40e_hw *hw);

/* The context of object `obj_idx` of `rsrc_type`: its host address. */
int i40e_hmc_get_object_va(struct i40e_hw *hw, u8 **object_base, enum i40e_hmc_lan_rsrc_type rsrc_type,
			   u32 obj_idx);

/* The packer and its reverse over a field table. */
int i40e_set_hmc_context(u8 *context_bytes, const struct i40e_ctx_field *ce_info, const u8 *host);
int i40e_get_hmc_context(const u8 *context_bytes, const struct i40e_ctx_field *ce_info, u8 *host);

int i40e_clear_lan_tx_queue_context(struct i40e_hw *hw, u16 queue);
int i40e_set_lan_tx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_txq_context *s);
int i40e_get_lan_tx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_txq_context *s);
int i40e_clear_lan_rx_queue_context(struct i40e_hw *hw, u16 queue);
int i40e_set_lan_rx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_rxq_context *s);
int i40e_get_lan_rx_queue_context(struct i40e_hw *hw, u16 queue, struct i40e_rxq_context *s);

#endif /* I40E_LAN_HMC_H */
