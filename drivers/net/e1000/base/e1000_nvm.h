/*
 * NVM access of the 1 GbE layer: the bit-banged serial EEPROMs (SPI and
 * Microwire) through NVM_CTRL, word reads through NVM_READ, the ownership
 * handshake, the checksum rule, PBA numbers and firmware versions.
 */
#ifndef E1000_NVM_H
#define E1000_NVM_H

#include "e1000_hw.h"

struct e1000_fw_version {
	u32 etrack_id;
	u16 eep_major;
	u16 eep_minor;
	u16 eep_build;
	u8 invm_major;
	u8 invm_minor;
	u8 invm_img_type;
	e1000_bool or_valid;
	u16 or_major;
	u16 or_build;
	u16 or_patch;
};

struct e1000_pba {
	u16 word[2];
	u16 *pba_block; /* first word: the block's length in words */
};

/* Serial EEPROM commands */
constexpr u16 NVM_READ_OPCODE_SPI = 0x03;
constexpr u16 NVM_WRITE_OPCODE_SPI = 0x02;
constexpr u16 NVM_A8_OPCODE_SPI = 0x08;
constexpr u16 NVM_WREN_OPCODE_SPI = 0x06;
constexpr u16 NVM_RDSR_OPCODE_SPI = 0x05;
constexpr u16 NVM_STATUS_RDY_SPI = 0x01;
constexpr u16 NVM_READ_OPCODE_MICROWIRE = 0x6;
constexpr u16 NVM_WRITE_OPCODE_MICROWIRE = 0x5;
constexpr u16 NVM_EWEN_OPCODE_MICROWIRE = 0x13;
constexpr u16 NVM_EWDS_OPCODE_MICROWIRE = 0x10;
constexpr unsigned NVM_MAX_RETRY_SPI = 5000;
constexpr unsigned NVM_EERD_POLLS = 100000;
constexpr unsigned NVM_GRANT_ATTEMPTS = 1000;

void e1000_shift_out_eec_bits(struct e1000_hw *hw, u16 data, u16 count);
void e1000_standby_nvm(struct e1000_hw *hw);
void e1000_stop_nvm(struct e1000_hw *hw);
s32 e1000_acquire_nvm_generic(struct e1000_hw *hw);
void e1000_release_nvm_generic(struct e1000_hw *hw);
s32 e1000_poll_eerd_eewr_done(struct e1000_hw *hw, int ee_reg);
s32 e1000_read_nvm_eerd(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_read_nvm_spi(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_read_nvm_microwire(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_write_nvm_spi(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_write_nvm_microwire(struct e1000_hw *hw, u16 offset, u16 words, u16 *data);
s32 e1000_validate_nvm_checksum_generic(struct e1000_hw *hw);
s32 e1000_update_nvm_checksum_generic(struct e1000_hw *hw);
s32 e1000_read_pba_string_generic(struct e1000_hw *hw, u8 *pba_num, u32 pba_num_size);
s32 e1000_read_pba_length_generic(struct e1000_hw *hw, u32 *pba_num_size);
s32 e1000_read_pba_num_generic(struct e1000_hw *hw, u32 *pba_num);
s32 e1000_read_pba_string(struct e1000_hw *hw, u8 *pba_num, u32 pba_num_size);
s32 e1000_read_pba_length(struct e1000_hw *hw, u32 *pba_num_size);
s32 e1000_read_pba_num(struct e1000_hw *hw, u32 *pba_num);
s32 e1000_read_pba_raw(struct e1000_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, u16 max_pba_block_size,
		       struct e1000_pba *pba);
s32 e1000_write_pba_raw(struct e1000_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, struct e1000_pba *pba);
s32 e1000_get_pba_block_size(struct e1000_hw *hw, u16 *eeprom_buf, u32 eeprom_buf_size, u16 *pba_block_size);
void e1000_get_fw_version(struct e1000_hw *hw, struct e1000_fw_version *fw_vers);

namespace ovx::e1000 {
/* Clocks `count` bits in from the EEPROM, most significant first. */
u16 shift_in_eec_bits(struct e1000_hw *hw, u16 count);
/* Waits until the serial EEPROM takes a command: 0 or E1000_ERR_NVM. */
s32 ready_nvm_eeprom(struct e1000_hw *hw);
/* SPI addressing by the override, else by NVM_CTRL's address-width bit:
 * 16 address bits and 32-byte pages, or 8 and 8. */
void set_spi_geometry(struct e1000_hw *hw, u32 nvm_ctrl);
} // namespace ovx::e1000

#endif /* E1000_NVM_H */
