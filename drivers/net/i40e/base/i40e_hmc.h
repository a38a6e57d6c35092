/*
 * The host memory cache tables: the function-private memory space (FPM)
 * backed by DMA memory through segment descriptors (SD, 2 MB of FPM each)
 * and, for a paged SD, a page of 512 page descriptors (PD, 4 KB each).
 *
 *   FPM byte f -> SD f / 2 MB -> direct: block + f % 2 MB
 *                             -> paged:  PD page entry (f / 4 KB) % 512
 *                                        -> backing page + f % 4 KB
 *
 * The tables change only while the PF initialises or closes its port, on
 * one thread; nothing here locks.
 */
#ifndef I40E_HMC_H
#define I40E_HMC_H

#include "i40e_osdep.h"

#define I40E_HMC_INFO_SIGNATURE 0x484D5347u
#define I40E_HMC_PD_CNT_IN_SD 512u
#define I40E_HMC_DIRECT_BP_SIZE 0x200000ull /* FPM bytes covered by one SD */
#define I40E_HMC_PAGED_BP_SIZE 4096u        /* FPM bytes covered by one PD */
#define I40E_HMC_PD_BP_BUF_ALIGNMENT 4096u
/* A valid page descriptor is the backing page's IO address with this bit. */
#define I40E_HMC_PD_VALID 0x1ull

enum i40e_sd_entry_type {
	I40E_SD_TYPE_INVALID = 0,
	I40E_SD_TYPE_PAGED = 1,
	I40E_SD_TYPE_DIRECT = 2,
};

/* Object types of the LAN FPM; the index of hmc_obj. */
enum i40e_hmc_lan_rsrc_type {
	I40E_HMC_LAN_FULL = 0,
	I40E_HMC_LAN_TX = 1,
	I40E_HMC_LAN_RX = 2,
	I40E_HMC_FCOE_CTX = 3,
	I40E_HMC_FCOE_FILT = 4,
	I40E_HMC_LAN_MAX = 5,
};

struct i40e_hmc_object {
	u64 base;    /* FPM byte address of object 0 */
	u32 max_cnt; /* as the hardware allows */
	u32 cnt;     /* as configured */
	u64 size;    /* bytes per object */
};

/* A backing page of a PD, or the block of a direct SD. */
struct i40e_hmc_bp {
	u32 entry_type;
	struct i40e_dma_region addr;
	u32 sd_pd_index; /* the absolute PD index, or the SD index of a block */
	u32 ref_cnt;     /* PD: adds not yet removed; block: objects using it */
};

struct i40e_hmc_pd_entry {
	struct i40e_hmc_bp bp;
	u32 sd_index;
	bool rsrc_pg; /* the caller's page: cleared and invalidated, never freed here */
	bool valid;
};

/* The page of 512 descriptors of a paged SD, read by the hardware. */
struct i40e_hmc_pd_table {
	struct i40e_dma_region pd_page_addr;
	struct i40e_hmc_pd_entry *pd_entry; /* 512, owned by pd_entry_virt_mem; null once freed */
	struct i40e_virt_region pd_entry_virt_mem;
	u32 ref_cnt; /* valid PDs */
	u32 sd_index;
};

struct i40e_hmc_sd_entry {
	u32 entry_type; /* enum i40e_sd_entry_type */
	bool valid;     /* written to the hardware */
	struct i40e_hmc_pd_table pd_table; /* paged */
	struct i40e_hmc_bp bp;             /* direct */
};

struct i40e_hmc_sd_table {
	struct i40e_virt_region addr; /* owns sd_entry */
	u32 sd_cnt;
	u32 ref_cnt; /* entries in use */
	struct i40e_hmc_sd_entry *sd_entry;
};

struct i40e_hmc_info {
	u32 signature;
	u8 hmc_fn_id;
	u16 first_sd_index;
	struct i40e_hmc_object *hmc_obj; /* I40E_HMC_LAN_MAX records, owned by hmc_obj_virt_mem */
	struct i40e_virt_region hmc_obj_virt_mem;
	struct i40e_hmc_sd_table sd_table;
};

struct i40e_hw;

int i40e_add_sd_table_entry(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 sd_index,
			    enum i40e_sd_entry_type type, u64 direct_size);
int i40e_add_pd_table_entry(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 pd_index,
			    struct i40e_dma_region *caller_page);
int i40e_remove_pd_bp(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 idx);
int i40e_prep_remove_sd_bp(struct i40e_hmc_info *hmc_info, u32 idx);
int i40e_remove_sd_bp_new(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 idx, bool for_pf);
int i40e_prep_remove_pd_page(struct i40e_hmc_info *hmc_info, u32 idx);
int i40e_remove_pd_page_new(struct i40e_hw *hw, struct i40e_hmc_info *hmc_info, u32 idx, bool for_pf);

/* Writes SD `sd_index` to the hardware, or clears it there. */
void i40e_set_pf_sd_entry(struct i40e_hw *hw, u64 pa, u32 sd_index, enum i40e_sd_entry_type type);
void i40e_clear_pf_sd_entry(struct i40e_hw *hw, u32 sd_index, enum i40e_sd_entry_type type);

#endif /* I40E_HMC_H */
