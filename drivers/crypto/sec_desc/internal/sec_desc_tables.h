/*
 * What each security-engine era can do: operand-to-bits tables with the
 * number of valid leading rows per era, allowed-flag tables, and the checks
 * of AAI bits and protocol information. Indexed by rta_sec_era.
 */
#ifndef SEC_DESC_TABLES_H
#define SEC_DESC_TABLES_H

#include <stdint.h>

namespace ovx::sec_desc {

constexpr uint32_t RTA_ERAS = 8;

struct rta_map_row {
	uint32_t operand;
	uint32_t bits;
};

/* First row of the first `valid` rows whose operand matches; -1 when none. */
int rta_map_lookup(const rta_map_row *table, uint32_t valid, uint32_t operand, uint32_t *bits);

/* Length rules of LOAD destinations. */
enum rta_load_len_rule : uint8_t {
	LENOF_03, LENOF_4, LENOF_48, LENOF_448, LENOF_18, LENOF_32, LENOF_24, LENOF_16,
	LENOF_8, LENOF_128, LENOF_256, DSNM,
};
/* Immediate rules: 0 immediate required, 1 either, 2 none, 3 value in the offset field. */
struct rta_load_row {
	uint32_t operand;
	uint32_t bits;
	rta_load_len_rule len_rule;
	uint8_t imm_rule;
};
extern const rta_load_row load_dst[40];
extern const uint32_t load_dst_sz[RTA_ERAS];
int load_check_len_offset(const rta_load_row &row, uint32_t length, uint32_t offset);
extern const uint32_t load_len_mask_allowed[RTA_ERAS];
extern const uint32_t load_off_mask_allowed[RTA_ERAS];

struct rta_alg_row {
	uint32_t selector;
	int (*aai_check)(uint16_t aai);
	uint32_t class_bits;
};
extern const rta_alg_row alg_table[17];
extern const uint32_t alg_table_sz[RTA_ERAS];

struct rta_proto_row {
	uint32_t type;
	uint32_t protocol_id; /* bits 16..23 */
	int (*check)(uint16_t info);
};
extern const rta_proto_row proto_table[39];
extern const uint32_t proto_table_sz[RTA_ERAS];

extern const rta_map_row store_src_table[35];
extern const uint32_t store_src_table_sz[RTA_ERAS];
extern const rta_map_row fifo_load_table[23];
extern const uint32_t fifo_load_table_sz[RTA_ERAS];
extern const rta_map_row fifo_store_table[23];
extern const uint32_t fifo_store_table_sz[RTA_ERAS];
extern const rta_map_row move_src_table[14];
extern const uint32_t move_src_table_sz[RTA_ERAS];
extern const rta_map_row move_dst_table[15];
extern const uint32_t move_dst_table_sz[RTA_ERAS];
extern const rta_map_row math_op1[12];
extern const uint32_t math_op1_sz[RTA_ERAS];
extern const rta_map_row math_op2[13];
extern const uint32_t math_op2_sz[RTA_ERAS];
extern const rta_map_row math_result[10];
extern const uint32_t math_result_sz[RTA_ERAS];
extern const rta_map_row jump_test_cond[18];
extern const rta_map_row nfifo_data[27];
extern const rta_map_row nfifo_src[7];
extern const uint32_t nfifo_src_sz[RTA_ERAS];
extern const rta_map_row nfifo_flags[14];
extern const uint32_t nfifo_flags_sz[RTA_ERAS];

extern const uint32_t key_enc_flags[RTA_ERAS];
extern const uint32_t shr_header_flags[RTA_ERAS];
extern const uint32_t seq_in_ptr_flags[RTA_ERAS];
extern const uint32_t proto_blob_flags[RTA_ERAS];
extern const uint8_t key_in_out[16];
/* Split-key pad length in bytes, by DKP protocol id & 7. */
extern const uint32_t mdpadlen[6];

/* MATH register byte offset to MOVE auxiliary bits; -1 for 1, 2, 3, 5. */
int rta_math_offset_bits(uint32_t offset, uint32_t *bits);

/* AAI checks: 0, or negative. */
int __rta_alg_aai_aes(uint16_t aai);
int __rta_alg_aai_des(uint16_t aai);
int __rta_alg_aai_md5(uint16_t aai);
int __rta_alg_aai_sha(uint16_t aai);
int __rta_alg_aai_rng(uint16_t aai);
int __rta_alg_aai_crc(uint16_t aai);
int __rta_alg_aai_kasumi(uint16_t aai);
int __rta_alg_aai_snow_f8(uint16_t aai);
int __rta_alg_aai_snow_f9(uint16_t aai);
int __rta_alg_aai_zuce(uint16_t aai);
int __rta_alg_aai_zuca(uint16_t aai);

/* Protocol-information checks: 0, or negative. */
int __rta_ssl_proto(uint16_t info);
int __rta_ike_proto(uint16_t info);
int __rta_ipsec_proto(uint16_t info);
int __rta_srtp_proto(uint16_t info);
int __rta_macsec_proto(uint16_t info);
int __rta_wifi_proto(uint16_t info);
int __rta_wimax_proto(uint16_t info);
int __rta_blob_proto(uint16_t info);
int __rta_dlc_proto(uint16_t info);
int __rta_rsa_enc_proto(uint16_t info);
int __rta_rsa_dec_proto(uint16_t info);
int __rta_3g_dcrc_proto(uint16_t info);
int __rta_3g_rlc_proto(uint16_t info);
int __rta_lte_pdcp_proto(uint16_t info);
int __rta_lte_pdcp_mixed_proto(uint16_t info);
int __rta_dkp_proto(uint16_t info);

} // namespace ovx::sec_desc

#endif
