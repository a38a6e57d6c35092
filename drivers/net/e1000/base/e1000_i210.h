/*
 * The i210 and i211: the 82575 family set-up with their own NVM. With
 * flash, the shadow RAM (read through NVM_READ, written through
 * SHADOW_RAM_WRITE, committed with a flash update); without, the 64-dword
 * one-time-programmable iNVM of word-autoload records. Also their
 * software/firmware semaphore, MMD access through the PHY and the init
 * step that restarts an unconfigured PHY PLL on flashless parts.
 *
 *   e1000_init_function_pointers_i210(&hw);    // via e1000_setup_init_funcs
 *   e1000_write_nvm(&hw, 0x10, 1, &w);         // shadow RAM only
 *   e1000_update_nvm_checksum(&hw);            // checksum, then flash commit
 */
#ifndef E1000_I210_H
#define E1000_I210_H

#include "e1000_hw.h"

struct e1000_fw_version;

/* Shadow-RAM accesses hold the NVM resource for this many words at most. */
constexpr u16 E1000_EERD_EEWR_MAX_COUNT = 512;

void e1000_init_function_pointers_i210(struct e1000_hw *hw);
s32 e1000_init_nvm_params_i210(struct e1000_hw *hw);

/* 0 or E1000_ERR_NVM; a stuck software bit is cleared once per record. */
s32 e1000_get_hw_semaphore_i210(struct e1000_hw *hw);
/* 0, or E1000_ERR_SWFW_SYNC (-13) when the resource stays taken. */
s32 e1000_acquire_swfw_sync_i210(struct e1000_hw *hw, u16 mask);
void e1000_release_swfw_sync_i210(struct e1000_hw *hw, u16 mask);
s32 e1000_acquire_nvm_i210(struct e1000_hw *hw);
void e1000_release_nvm_i210(struct e1000_hw *hw);

/* Shadow RAM: E1000_ERR_SWFW_SYNC when the NVM resource is not obtained;
 * E1000_ERR_NVM for a range outside the NVM (nothing written) or a word
 * the hardware did not confirm. */
s32 e1000_read_nvm_srrd_i210(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_write_nvm_srwr_i210(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_validate_nvm_checksum_i210(struct e1000_hw *hw);
/* Writes word 0x3f, then commits the shadow RAM to flash. */
s32 e1000_update_nvm_checksum_i210(struct e1000_hw *hw);
/* 0 or E1000_ERR_NVM when the flash does not report done in 100 ms. */
s32 e1000_update_flash_i210(struct e1000_hw *hw);
bool e1000_get_flash_presence_i210(struct e1000_hw *hw);

/* iNVM: the MAC address words (offset 0) give E1000_ERR_INVM_NOT_FOUND
 * when one of them has no record; other words fall back to defaults.
 * Offset 0 fills at most `words` (up to 3) entries; other offsets one. */
s32 e1000_read_invm_i210(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
/* 0 or E1000_ERR_INVM_NOT_FOUND. */
s32 e1000_read_invm_version(struct e1000_hw *hw, struct e1000_fw_version *invm_ver);
s32 e1000_valid_led_default_i210(struct e1000_hw *hw, u16 *data);

/* MMD register `addr` of device `dev_addr` through PHY registers 13/14. */
s32 e1000_read_xmdio_reg(struct e1000_hw *hw, u16 addr, u8 dev_addr, u16 *data);
s32 e1000_write_xmdio_reg(struct e1000_hw *hw, u16 addr, u8 dev_addr, u16 data);

s32 e1000_get_cfg_done_i210(struct e1000_hw *hw);
/* E1000_ERR_PHY when a flashless part's PHY PLL stays unconfigured. */
s32 e1000_init_hw_i210(struct e1000_hw *hw);

#endif /* E1000_I210_H */
