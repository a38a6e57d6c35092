/*
 * The 82575 family's shared resources and NVM: the software/firmware
 * resource bits of SWFW_SYNC (taken under the hardware semaphore), the
 * NVM geometry and lock, the LED default, and the per-function checksummed
 * regions of the 82580, i350 and i354.
 *
 *   if (e1000_acquire_swfw_sync_82575(&hw, E1000_SWFW_PHY0_SM) == 0) {
 *           ... one PHY access ...
 *           e1000_release_swfw_sync_82575(&hw, E1000_SWFW_PHY0_SM);
 *   }
 */
#ifndef E1000_82575_NVM_H
#define E1000_82575_NVM_H

#include "e1000_hw.h"

/* Tries of the resource acquire and of the release, 5 ms apart for the acquire. */
constexpr unsigned E1000_SWFW_SYNC_TRIES = 200;

s32 e1000_init_nvm_params_82575(struct e1000_hw *hw);
/* 0, or E1000_ERR_SWFW_SYNC (-13) when the resource stays taken. */
s32 e1000_acquire_swfw_sync_82575(struct e1000_hw *hw, u16 mask);
void e1000_release_swfw_sync_82575(struct e1000_hw *hw, u16 mask);
s32 e1000_acquire_nvm_82575(struct e1000_hw *hw);
void e1000_release_nvm_82575(struct e1000_hw *hw);
s32 e1000_valid_led_default_82575(struct e1000_hw *hw, u16 *data);
s32 e1000_validate_nvm_checksum_82580(struct e1000_hw *hw);
s32 e1000_update_nvm_checksum_82580(struct e1000_hw *hw);
s32 e1000_validate_nvm_checksum_i350(struct e1000_hw *hw);
s32 e1000_update_nvm_checksum_i350(struct e1000_hw *hw);

namespace ovx::e1000 {
/* The resource protocol on a given hardware semaphore (the generic one, or
 * the i210's): acquire as above; release retries the semaphore
 * E1000_SWFW_SYNC_TRIES times, then clears the bits without it. */
using hw_semaphore_fn = s32 (*)(struct e1000_hw *);
s32 acquire_swfw_sync(struct e1000_hw *hw, u16 mask, hw_semaphore_fn get_semaphore);
void release_swfw_sync(struct e1000_hw *hw, u16 mask, hw_semaphore_fn get_semaphore);
/* NVM word 0x04 through the read slot; unprogrammed (0 or 0xffff) gives
 * the media's default. */
s32 read_led_default(struct e1000_hw *hw, u16 *data, u16 serdes_default, u16 copper_default);
} // namespace ovx::e1000

#endif /* E1000_82575_NVM_H */
