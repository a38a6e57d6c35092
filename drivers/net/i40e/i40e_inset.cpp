/*
 * Input sets: which header fields feed the RSS hash and the flow-director
 * match of each classifier type (pctype). The driver names fields by bits
 * of a 64-bit set; the controller takes a 64-bit field-vector selection in
 * two registers and up to two mask words that cut single bytes out of a
 * selected word.
 *
 *   field codes -> set bits -> register image (PRTQF_FD_INSET, GLQF_HASH_INSET)
 *                          \-> mask words     (GLQF_FD_MSK, GLQF_HASH_MSK)
 *
 * The hash registers and every mask register are shared by all ports of
 * the controller: a port opened with the multi-driver argument never
 * writes them, and each change is announced as a global-register change.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "ovx_ethdev_filter.h"

namespace ovx::i40e {

namespace {

/* Set bits. */
constexpr uint64_t INSET_DMAC = 0x1, INSET_SMAC = 0x2, INSET_VLAN_OUTER = 0x4, INSET_VLAN_INNER = 0x8,
		   INSET_VLAN_TUNNEL = 0x10, INSET_IPV4_SRC = 0x100, INSET_IPV4_DST = 0x200, INSET_IPV6_SRC = 0x400,
		   INSET_IPV6_DST = 0x800, INSET_SRC_PORT = 0x1000, INSET_DST_PORT = 0x2000,
		   INSET_SCTP_VT = 0x4000, INSET_IPV4_TOS = 0x10000, INSET_IPV4_PROTO = 0x20000,
		   INSET_IPV4_TTL = 0x40000, INSET_IPV6_TC = 0x80000, INSET_IPV6_NEXT_HDR = 0x200000,
		   INSET_IPV6_HOP_LIMIT = 0x400000, INSET_TUNNEL_DMAC = 0x400000000ull,
		   INSET_TUNNEL_ID = 0x2000000000ull, INSET_LAST_ETHER_TYPE = 0x1000000000000ull,
		   INSET_FLEX_PAYLOAD_W1 = 0x100000000000000ull;
/* Register image bits of the flexible payload the flow director's set-up owns. */
constexpr uint64_t FD_INSET_FLEX_WORDS = I40E_PRTQF_FD_INSET_FLEX_WORDS;
constexpr unsigned INSET_MASK_NUM_REG = 2, PCTYPE_MAX = 64, INSET_FIELDS_MAX = 128;
constexpr uint32_t FILTER_HASH = 8; /* the legacy filter type of the hash */

struct image_row {
	uint64_t bit, image, image_x722;
};
constexpr image_row images[] = {
	{INSET_DMAC, 0xE000000000000000ull, 0xE000000000000000ull},
	{INSET_SMAC, 0x1C00000000000000ull, 0x1C00000000000000ull},
	{INSET_VLAN_OUTER, 0x0000000004000000ull, 0x0000000004000000ull},
	{INSET_VLAN_INNER, 0x0080000000000000ull, 0x0080000000000000ull},
	{INSET_VLAN_TUNNEL, 0x0100000000000000ull, 0x0100000000000000ull},
	{INSET_IPV4_SRC, 0x0001800000000000ull, 0x0006000000000000ull},
	{INSET_IPV4_DST, 0x0000001800000000ull, 0x0000060000000000ull},
	{INSET_IPV6_SRC, 0x0007F80000000000ull, 0x0007F80000000000ull},
	{INSET_IPV6_DST, 0x000007F800000000ull, 0x000007F800000000ull},
	{INSET_SRC_PORT, 0x0000000400000000ull, 0x0000000400000000ull},
	{INSET_DST_PORT, 0x0000000200000000ull, 0x0000000200000000ull},
	{INSET_SCTP_VT, 0x0000000180000000ull, 0x0000000180000000ull},
	{INSET_IPV4_TOS, 0x0040000000000000ull, 0x0040000000000000ull},
	{INSET_IPV4_PROTO, 0x0004000000000000ull, 0x0010000000000000ull},
	{INSET_IPV4_TTL, 0x0004000000000000ull, 0x0010000000000000ull},
	{INSET_IPV6_TC, 0x0040000000000000ull, 0x0040000000000000ull},
	{INSET_IPV6_NEXT_HDR, 0x0008000000000000ull, 0x0008000000000000ull},
	{INSET_IPV6_HOP_LIMIT, 0x0008000000000000ull, 0x0008000000000000ull},
	{0x100000000ull, 0xC0, 0xC0},
	{0x200000000ull, 0x3FC0, 0x3FC0},
	{INSET_TUNNEL_DMAC, 0x0000000001C00000ull, 0x0000000001C00000ull},
	{0x800000000ull, 0x200000, 0x200000},
	{0x1000000000ull, 0x100000, 0x100000},
	{INSET_TUNNEL_ID, 0x00000000000C0000ull, 0x00000000000C0000ull},
	{INSET_LAST_ETHER_TYPE, 0x0000000000004000ull, 0x0000000000004000ull},
	{INSET_FLEX_PAYLOAD_W1 << 0, 0x2000, 0x2000},
	{INSET_FLEX_PAYLOAD_W1 << 1, 0x1000, 0x1000},
	{INSET_FLEX_PAYLOAD_W1 << 2, 0x800, 0x800},
	{INSET_FLEX_PAYLOAD_W1 << 3, 0x400, 0x400},
	{INSET_FLEX_PAYLOAD_W1 << 4, 0x200, 0x200},
	{INSET_FLEX_PAYLOAD_W1 << 5, 0x100, 0x100},
	{INSET_FLEX_PAYLOAD_W1 << 6, 0x80, 0x80},
	{INSET_FLEX_PAYLOAD_W1 << 7, 0x40, 0x40},
};

struct field_row {
	uint32_t code;
	uint64_t bit;
};
constexpr field_row fields[] = {
	{OVX_INSET_L2_SRC_MAC, INSET_SMAC},
	{OVX_INSET_L2_DST_MAC, INSET_DMAC},
	{OVX_INSET_L2_OUTER_VLAN, INSET_VLAN_OUTER},
	{OVX_INSET_L2_INNER_VLAN, INSET_VLAN_INNER},
	{OVX_INSET_L2_ETHERTYPE, INSET_LAST_ETHER_TYPE},
	{OVX_INSET_L3_SRC_IP4, INSET_IPV4_SRC},
	{OVX_INSET_L3_DST_IP4, INSET_IPV4_DST},
	{OVX_INSET_L3_IP4_TOS, INSET_IPV4_TOS},
	{OVX_INSET_L3_IP4_PROTO, INSET_IPV4_PROTO},
	{OVX_INSET_L3_IP4_TTL, INSET_IPV4_TTL},
	{OVX_INSET_L3_SRC_IP6, INSET_IPV6_SRC},
	{OVX_INSET_L3_DST_IP6, INSET_IPV6_DST},
	{OVX_INSET_L3_IP6_TC, INSET_IPV6_TC},
	{OVX_INSET_L3_IP6_NEXT_HEADER, INSET_IPV6_NEXT_HDR},
	{OVX_INSET_L3_IP6_HOP_LIMITS, INSET_IPV6_HOP_LIMIT},
	{OVX_INSET_L4_UDP_SRC_PORT, INSET_SRC_PORT},
	{OVX_INSET_L4_TCP_SRC_PORT, INSET_SRC_PORT},
	{OVX_INSET_L4_SCTP_SRC_PORT, INSET_SRC_PORT},
	{OVX_INSET_L4_UDP_DST_PORT, INSET_DST_PORT},
	{OVX_INSET_L4_TCP_DST_PORT, INSET_DST_PORT},
	{OVX_INSET_L4_SCTP_DST_PORT, INSET_DST_PORT},
	{OVX_INSET_L4_SCTP_VERIFICATION_TAG, INSET_SCTP_VT},
	{OVX_INSET_TUNNEL_L2_INNER_DST_MAC, INSET_TUNNEL_DMAC},
	{OVX_INSET_TUNNEL_L2_INNER_VLAN, INSET_VLAN_TUNNEL},
	{OVX_INSET_TUNNEL_L4_UDP_KEY, INSET_TUNNEL_ID},
	{OVX_INSET_TUNNEL_GRE_KEY, INSET_TUNNEL_ID},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 0, INSET_FLEX_PAYLOAD_W1 << 0},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 1, INSET_FLEX_PAYLOAD_W1 << 1},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 2, INSET_FLEX_PAYLOAD_W1 << 2},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 3, INSET_FLEX_PAYLOAD_W1 << 3},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 4, INSET_FLEX_PAYLOAD_W1 << 4},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 5, INSET_FLEX_PAYLOAD_W1 << 5},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 6, INSET_FLEX_PAYLOAD_W1 << 6},
	{OVX_INSET_FLEX_PAYLOAD_W1 + 7, INSET_FLEX_PAYLOAD_W1 << 7},
	{OVX_INSET_NONE, 0},
};

/* Default, valid-for-hash and valid-for-flow-director sets by pctype. */
struct pctype_row {
	uint8_t first, last;
	uint64_t def, hash, fdir;
};
constexpr pctype_row pctypes[] = {
	{29, 31, 0x3300, 0xFF0000240007331Full, 0x5330C},
	{32, 33, 0x3300, 0xFF0000240087331Full, 0x5330C},
	{34, 34, 0x7300, 0xFF0000240007731Full, 0x5730C},
	{35, 36, 0x300, 0xFF0000240007031Full, 0x7030C},
	{39, 40, 0x3C00, 0xFF00000000F83C1Full, 0x483C0C},
	{41, 41, 0x3C00, 0xFF00000000783C1Full, 0x483C0C},
	{42, 43, 0x3C00, 0xFF00000000F83C1Full, 0x483C0C},
	{44, 44, 0x7C00, 0xFF00000000787C1Full, 0x487C0C},
	{45, 45, 0xC00, 0xFF00002000780C1Full, 0x680C0C},
	{46, 46, 0xC00, 0xFF00002400780C1Full, 0x680C0C},
	{63, 63, 0x1000000000000ull, 0xFF0100000000001Full, 0x100000000000Cull},
};

const pctype_row *row_of(uint16_t pctype)
{
	for (const pctype_row &r : pctypes)
		if (pctype >= r.first && pctype <= r.last)
			return &r;
	return nullptr;
}

/* Fields cut out of a word by a mask, in the order their masks are written. */
struct mask_row {
	uint64_t bit;
	uint32_t mask;
};
constexpr mask_row masks[] = {
	{INSET_IPV4_TOS, 0x0009FF00},	   {INSET_IPV4_PROTO, 0x000DFF00},    {INSET_IPV4_TTL, 0x000D00FF},
	{INSET_IPV6_TC, 0x0009F00F},	   {INSET_IPV6_NEXT_HDR, 0x000C00FF}, {INSET_IPV6_HOP_LIMIT, 0x000CFF00},
};

/* The field codes as a set: 0, or -EINVAL for a code not known or a
 * default code beside others. */
int parse_input_set(uint64_t *inset, uint16_t pctype, const ovx_eth_input_set_conf *conf)
{
	const unsigned n = conf->inset_size;
	if (n > INSET_FIELDS_MAX)
		return -EINVAL;
	*inset = 0;
	if (n == 1 && conf->field[0] == OVX_INSET_DEFAULT) {
		*inset = i40e_get_default_input_set(pctype);
		return 0;
	}
	for (unsigned i = 0; i < n; i++) {
		bool found = false;
		for (const field_row &f : fields)
			if (f.code == conf->field[i]) {
				*inset |= f.bit;
				found = true;
				break;
			}
		if (!found)
			return -EINVAL;
	}
	return 0;
}

uint64_t read_pair(i40e_hw *hw, uint32_t low, uint32_t high)
{
	return uint64_t(i40e_read_rx_ctl(hw, low)) | uint64_t(i40e_read_rx_ctl(hw, high)) << 32;
}

#define INSET_LOG(level, name, fmt, ...)                                                                  \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_driver), "%s(): " fmt, name __VA_OPT__(, ) \
		__VA_ARGS__)

} // namespace

uint64_t i40e_get_default_input_set(uint16_t pctype)
{
	const pctype_row *r = row_of(pctype);
	return r != nullptr ? r->def : 0;
}

int i40e_validate_input_set(uint16_t pctype, uint32_t filter_type, uint64_t inset)
{
	if (pctype >= PCTYPE_MAX)
		return inset == 0 ? 0 : -EINVAL;
	const pctype_row *r = row_of(pctype);
	const uint64_t valid = r == nullptr ? 0 : filter_type == FILTER_HASH ? r->hash : r->fdir;
	return (inset & ~valid) == 0 ? 0 : -EINVAL;
}

uint64_t i40e_translate_input_set_reg(uint32_t mac_type, uint64_t input)
{
	uint64_t image = 0;
	for (const image_row &r : images)
		if (input & r.bit)
			image |= mac_type == I40E_MAC_X722 ? r.image_x722 : r.image;
	return image;
}

int i40e_generate_inset_mask_reg(uint64_t inset, uint32_t *mask, uint8_t nb_elem)
{
	if (inset == 0 || mask == nullptr || nb_elem == 0)
		return 0;
	/* Protocol with time to live, next header with hop limit: one whole word. */
	if ((inset & (INSET_IPV4_PROTO | INSET_IPV4_TTL)) == (INSET_IPV4_PROTO | INSET_IPV4_TTL))
		inset &= ~(INSET_IPV4_PROTO | INSET_IPV4_TTL);
	if ((inset & (INSET_IPV6_NEXT_HDR | INSET_IPV6_HOP_LIMIT)) == (INSET_IPV6_NEXT_HDR | INSET_IPV6_HOP_LIMIT))
		inset &= ~(INSET_IPV6_NEXT_HDR | INSET_IPV6_HOP_LIMIT);
	if (inset == 0)
		return 0;
	int n = 0;
	for (const mask_row &m : masks) {
		if (!(inset & m.bit))
			continue;
		if (n >= nb_elem) {
			INSET_LOG(ERR, "i40e_generate_inset_mask_reg", "exceed maximal number of bitmasks\n");
			return -EINVAL;
		}
		mask[n++] = m.mask;
	}
	return n;
}

void i40e_check_write_reg(i40e_hw *hw, uint32_t addr, uint32_t val)
{
	const uint32_t reg = i40e_read_rx_ctl(hw, addr);
	PMD_DRV_LOG(DEBUG, "[0x%08x] original: 0x%08x\n", addr, reg);
	if (reg != val)
		i40e_write_rx_ctl(hw, addr, val);
	PMD_DRV_LOG(DEBUG, "[0x%08x] after: 0x%08x\n", addr, i40e_read_rx_ctl(hw, addr));
}

void i40e_check_write_global_reg(i40e_hw *hw, uint32_t addr, uint32_t val)
{
	const uint32_t reg = i40e_read_rx_ctl(hw, addr);
	PMD_DRV_LOG(DEBUG, "[0x%08x] original: 0x%08x\n", addr, reg);
	if (reg != val) {
		i40e_write_rx_ctl(hw, addr, val);
		INSET_LOG(DEBUG, "i40e_write_global_rx_ctl", "Global register 0x%08x is modified with value 0x%08x\n",
			  addr, val);
	}
	PMD_DRV_LOG(DEBUG, "[0x%08x] after: 0x%08x\n", addr, i40e_read_rx_ctl(hw, addr));
}

int i40e_hash_filter_inset_select(i40e_hw *hw, ovx_eth_input_set_conf *conf)
{
	i40e_pf *pf = pf_of(hw);
	if (conf == nullptr) {
		PMD_DRV_LOG(ERR, "Invalid pointer\n");
		return -EFAULT;
	}
	if (conf->op != OVX_ETH_INPUT_SET_SELECT && conf->op != OVX_ETH_INPUT_SET_ADD) {
		PMD_DRV_LOG(ERR, "Unsupported input set operation\n");
		return -EINVAL;
	}
	if (pf->support_multi_driver) {
		PMD_DRV_LOG(ERR, "Hash input set setting is not supported.\n");
		return -ENOTSUP;
	}
	uint16_t pctype = i40e_flowtype_to_pctype(adapter_of(hw), conf->flow_type);
	if (pctype == 0) {
		PMD_DRV_LOG(ERR, "invalid flow_type input.\n");
		return -EINVAL;
	}
	if (hw->mac.mac_type == I40E_MAC_X722)
		pctype = uint16_t(i40e_read_rx_ctl(hw, I40E_GLQF_FD_PCTYPES(pctype)) & I40E_GLQF_FD_PCTYPES_MASK);
	uint64_t inset = 0;
	if (parse_input_set(&inset, pctype, conf) != 0) {
		PMD_DRV_LOG(ERR, "Failed to parse input set\n");
		return -EINVAL;
	}
	uint64_t image = 0;
	if (conf->op == OVX_ETH_INPUT_SET_ADD) {
		image = read_pair(hw, I40E_GLQF_HASH_INSET(0, pctype), I40E_GLQF_HASH_INSET(1, pctype));
		inset |= pf->hash_input_set[pctype];
	}
	uint32_t mask[INSET_MASK_NUM_REG] = {};
	const int n = i40e_generate_inset_mask_reg(inset, mask, INSET_MASK_NUM_REG);
	if (n < 0)
		return -EINVAL;
	image |= i40e_translate_input_set_reg(hw->mac.mac_type, inset);
	i40e_check_write_global_reg(hw, I40E_GLQF_HASH_INSET(0, pctype), uint32_t(image));
	i40e_check_write_global_reg(hw, I40E_GLQF_HASH_INSET(1, pctype), uint32_t(image >> 32));
	PMD_GLOBAL_CHANGE("configure hash input set");
	for (int i = 0; i < int(INSET_MASK_NUM_REG); i++)
		i40e_check_write_global_reg(hw, I40E_GLQF_HASH_MSK(i, pctype), i < n ? mask[i] : 0);
	PMD_GLOBAL_CHANGE("configure hash mask");
	i40e_flush(hw);
	pf->hash_input_set[pctype] = inset;
	return 0;
}

int i40e_fdir_filter_inset_select(i40e_pf *pf, ovx_eth_input_set_conf *conf)
{
	if (pf == nullptr || conf == nullptr) {
		PMD_DRV_LOG(ERR, "Invalid pointer\n");
		return -EFAULT;
	}
	i40e_hw *hw = &pf->adapter->hw;
	if (conf->op != OVX_ETH_INPUT_SET_SELECT && conf->op != OVX_ETH_INPUT_SET_ADD) {
		PMD_DRV_LOG(ERR, "Unsupported input set operation\n");
		return -EINVAL;
	}
	const uint16_t pctype = i40e_flowtype_to_pctype(pf->adapter, conf->flow_type);
	if (pctype == 0) {
		PMD_DRV_LOG(ERR, "invalid flow_type input.\n");
		return -EINVAL;
	}
	uint64_t inset = 0;
	if (parse_input_set(&inset, pctype, conf) != 0) {
		PMD_DRV_LOG(ERR, "Failed to parse input set\n");
		return -EINVAL;
	}
	uint64_t image = read_pair(hw, I40E_PRTQF_FD_INSET(pctype, 0), I40E_PRTQF_FD_INSET(pctype, 1));
	if (conf->op == OVX_ETH_INPUT_SET_SELECT)
		image &= FD_INSET_FLEX_WORDS;
	else
		inset |= pf->fdir_input_set[pctype];
	uint32_t mask[INSET_MASK_NUM_REG] = {};
	const int n = i40e_generate_inset_mask_reg(inset, mask, INSET_MASK_NUM_REG);
	if (n < 0)
		return -EINVAL;
	if (n > 0 && pf->support_multi_driver) {
		PMD_DRV_LOG(ERR, "FDIR bit mask is not supported.\n");
		return -ENOTSUP;
	}
	image |= i40e_translate_input_set_reg(hw->mac.mac_type, inset);
	i40e_check_write_reg(hw, I40E_PRTQF_FD_INSET(pctype, 0), uint32_t(image));
	i40e_check_write_reg(hw, I40E_PRTQF_FD_INSET(pctype, 1), uint32_t(image >> 32));
	if (!pf->support_multi_driver) {
		for (int i = 0; i < int(INSET_MASK_NUM_REG); i++)
			i40e_check_write_global_reg(hw, I40E_GLQF_FD_MSK(i, pctype), i < n ? mask[i] : 0);
		PMD_GLOBAL_CHANGE("configure fdir mask");
	} else {
		PMD_DRV_LOG(ERR, "FDIR bit mask is not supported.\n");
	}
	i40e_flush(hw);
	pf->fdir_input_set[pctype] = inset;
	return 0;
}

void i40e_filter_input_set_init(i40e_pf *pf)
{
	i40e_hw *hw = &pf->adapter->hw;
	const uint64_t used = pf->adapter->pctypes_mask;
	for (unsigned p = 31; p < PCTYPE_MAX; p++) {
		if (!(used & (1ull << p)))
			continue;
		const uint64_t inset = i40e_get_default_input_set(uint16_t(p));
		uint32_t mask[INSET_MASK_NUM_REG] = {};
		const int n = i40e_generate_inset_mask_reg(inset, mask, INSET_MASK_NUM_REG);
		if (n < 0)
			return;
		if (n > 0 && pf->support_multi_driver) {
			PMD_DRV_LOG(ERR, "Input set setting is not supported.\n");
			return;
		}
		const uint64_t image = i40e_translate_input_set_reg(hw->mac.mac_type, inset);
		i40e_check_write_reg(hw, I40E_PRTQF_FD_INSET(p, 0), uint32_t(image));
		i40e_check_write_reg(hw, I40E_PRTQF_FD_INSET(p, 1), uint32_t(image >> 32));
		if (!pf->support_multi_driver) {
			i40e_check_write_global_reg(hw, I40E_GLQF_HASH_INSET(0, p), uint32_t(image));
			i40e_check_write_global_reg(hw, I40E_GLQF_HASH_INSET(1, p), uint32_t(image >> 32));
			for (int i = 0; i < int(INSET_MASK_NUM_REG); i++) {
				i40e_check_write_global_reg(hw, I40E_GLQF_FD_MSK(i, p), i < n ? mask[i] : 0);
				i40e_check_write_global_reg(hw, I40E_GLQF_HASH_MSK(i, p), i < n ? mask[i] : 0);
			}
		} else {
			PMD_DRV_LOG(ERR, "Input set setting is not supported.\n");
		}
		i40e_flush(hw);
		pf->fdir_input_set[p] = inset;
		if (!pf->support_multi_driver)
			pf->hash_input_set[p] = inset;
	}
	if (!pf->support_multi_driver) {
		PMD_GLOBAL_CHANGE("configure hash input set");
		PMD_GLOBAL_CHANGE("configure fdir mask");
		PMD_GLOBAL_CHANGE("configure hash mask");
	}
}

} // namespace ovx::i40e
