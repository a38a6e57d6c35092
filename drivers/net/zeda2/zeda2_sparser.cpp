/*
 * The soft parser: one fixed software sequence loaded into the DPNI's
 * parser at probe time (when ZEDA2_ENABLE_SOFT_PARSER is set) and hooked
 * in as the parser's start. The program is opaque here: copied byte for
 * byte into a buffer the firmware reads once.
 */
#include <string.h>

#include "ovx_malloc.h"
#include "zeda2_ethdev.h"

namespace {

/* The sequence, in load order. */
const uint8_t wriop_bytecode[] = {0x00, 0x04, 0x29, 0x42, 0x03, 0xE0, 0x12, 0x00, 0x29, 0x02,
				  0x18, 0x00, 0x87, 0x3C, 0x00, 0x02, 0x18, 0x00, 0x00, 0x00};
static_assert(sizeof(wriop_bytecode) == ZEDA2_SOFT_PARSER_SIZE, "a 20-byte program");

/* The one parameter byte the sequence takes, and where it goes. */
constexpr uint8_t SP_PARAM_VALUE = 32, SP_PARAM_OFFSET = 32, SP_PARAM_SIZE = 1;

} // namespace

int zeda2_eth_load_wriop_soft_parser(struct zeda2_dev_priv *priv, uint32_t dest)
{
	auto *buf = static_cast<uint8_t *>(ovx_zmalloc(nullptr, sizeof(wriop_bytecode), 64));
	if (buf == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory unavailable for soft parser param\n\n");
		return -1;
	}
	memcpy(buf, wriop_bytecode, sizeof(wriop_bytecode));
	dpni_load_ss_cfg cfg{};
	cfg.dest = dest;
	cfg.ss_size = sizeof(wriop_bytecode);
	cfg.ss_offset = priv->ss_offset;
	cfg.ss_iova = uint64_t(uintptr_t(buf));
	const int r = dpni_load_sw_sequence(priv->dpni, 0, priv->token, &cfg);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "dpni_load_sw_sequence failed\n\n");
		ovx_free(buf);
		return r;
	}
	priv->ss_iova = cfg.ss_iova;
	priv->ss_offset = uint16_t(priv->ss_offset + sizeof(wriop_bytecode));
	ZEDA2_GENERIC_LOG(INFO, "Soft parser loaded for dpni@%d\n", priv->dpni_id);
	ovx_free(buf);
	return 0;
}

int zeda2_eth_enable_wriop_soft_parser(struct zeda2_dev_priv *priv, uint32_t dest)
{
	auto *param = static_cast<uint8_t *>(ovx_zmalloc(nullptr, SP_PARAM_SIZE, 64));
	if (param == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory unavailable for soft parser param\n\n");
		return -1;
	}
	param[0] = SP_PARAM_VALUE;
	priv->ss_param_iova = uint64_t(uintptr_t(param));
	dpni_enable_ss_cfg cfg{};
	cfg.dest = dest;
	cfg.hxs = 0;
	cfg.set_start = 1;
	cfg.ss_offset = priv->ss_offset; /* the program counter after the load */
	cfg.param_size = SP_PARAM_SIZE;
	cfg.param_offset = SP_PARAM_OFFSET;
	cfg.param_iova = priv->ss_param_iova;
	const int r = dpni_enable_sw_sequence(priv->dpni, 0, priv->token, &cfg);
	ovx_free(param);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "dpni_enable_sw_sequence failed for dpni%d\n\n", priv->dpni_id);
		return r;
	}
	ZEDA2_GENERIC_LOG(INFO, "Soft parser enabled for dpni@%d\n", priv->dpni_id);
	return 0;
}
