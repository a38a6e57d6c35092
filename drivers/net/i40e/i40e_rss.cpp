/*
 * RSS of the PF port and the flow-type table it shares with the input
 * sets and the flow director: which classifier types (pctypes) each of
 * the Ethernet class's flow types stands for, the key, hash enable and
 * lookup table, and the symmetric-hash and hash-function settings of the
 * legacy hash filter information.
 *
 *   flow type 5 (IPv4 UDP) -> pctype 31 (X722: 29, 30 and 31)
 *   rss_hf bit f -> PFQF_HENA bits of entry f
 *
 * The key and table go through admin commands on controllers whose PF
 * has I40E_FLAG_RSS_AQ_CAPABLE, through registers otherwise.
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_filter.h"
#include "ovx_malloc.h"

namespace ovx::i40e {

namespace {

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

/* Classifier types of the controller. */
enum : unsigned {
	// The values are bit positions in pctypes_tbl entries and in the 64-bit hash enable. 29, 30
	// and 32 here, and 39, 40 and 42 for IPv6, enter the table on X722 alone.
	PCTYPE_NONF_IPV4_UDP_UCAST = 29,
	PCTYPE_NONF_IPV4_UDP_MCAST = 30,
	PCTYPE_NONF_IPV4_UDP = 31,
	PCTYPE_NONF_IPV4_TCP_SYN_NO_ACK = 32,
	PCTYPE_NONF_IPV4_TCP = 33,
	PCTYPE_NONF_IPV4_SCTP = 34,
	PCTYPE_NONF_IPV4_OTHER = 35,
	PCTYPE_FRAG_IPV4 = 36,
	PCTYPE_NONF_IPV6_UDP_UCAST = 39,
	PCTYPE_NONF_IPV6_UDP_MCAST = 40,
	PCTYPE_NONF_IPV6_UDP = 41,
	PCTYPE_NONF_IPV6_TCP_SYN_NO_ACK = 42,
	PCTYPE_NONF_IPV6_TCP = 43,
	PCTYPE_NONF_IPV6_SCTP = 44,
	PCTYPE_NONF_IPV6_OTHER = 45,
	PCTYPE_FRAG_IPV6 = 46,
	PCTYPE_L2_PAYLOAD = 63,
};

// p must be below 64, as a wider shift is undefined. The constant is 64 bits wide because most
// pctypes sit above bit 31.
constexpr uint64_t bit(unsigned p)
{
	return 1ull << p;
}

// Register 0 holds pctypes 0 to 31 and register 1 holds 32 to 63, so IPv4 TCP, pctype 33, is bit 1
// of the second. The widening cast has to precede the shift, since shifting a 32-bit value by 32
// is undefined.
uint64_t read_hena(i40e_hw *hw)
{
	return uint64_t(i40e_read_rx_ctl(hw, I40E_PFQF_HENA(0))) |
	       uint64_t(i40e_read_rx_ctl(hw, I40E_PFQF_HENA(1))) << 32;
}

/* The lookup table, by command or by register; 0 or the command's status. */
int get_lut(i40e_pf *pf, uint8_t *lut, uint16_t size)
{
	i40e_hw *hw = &pf->adapter->hw;
	if (pf->flags & I40E_FLAG_RSS_AQ_CAPABLE) {
		const int ret = i40e_aq_get_rss_lut(hw, pf->main_vsi->vsi_id, true, lut, size);
		if (ret != 0)
			PMD_DRV_LOG(ERR, "Failed to get RSS lookup table\n");
		return ret;
	}
	// Four entries share a register, lowest byte first: a word of 0x03020100 yields entries 0, 1,
	// 2, 3. The size has to be a multiple of 4, or the last entries are left out.
	for (unsigned i = 0; i < size / 4u; i++) {
		const uint32_t w = i40e_read_rx_ctl(hw, I40E_PFQF_HLUT(i));
		for (unsigned b = 0; b < 4; b++)
			lut[4 * i + b] = uint8_t(w >> (8 * b));
	}
	return 0;
}

// Writes the whole table in the byte order get_lut reads, so a caller that changes a few entries
// has to start from the current table. Returns 0 or the command's status; the register path cannot
// fail.
int set_lut(i40e_pf *pf, uint8_t *lut, uint16_t size)
{
	i40e_hw *hw = &pf->adapter->hw;
	if (pf->flags & I40E_FLAG_RSS_AQ_CAPABLE) {
		const int ret = i40e_aq_set_rss_lut(hw, pf->main_vsi->vsi_id, true, lut, size);
		if (ret != 0)
			PMD_DRV_LOG(ERR, "Failed to set RSS lookup table\n");
		return ret;
	}
	for (unsigned i = 0; i < size / 4u; i++)
		i40e_write_rx_ctl(hw, I40E_PFQF_HLUT(i),
				  uint32_t(lut[4 * i]) | uint32_t(lut[4 * i + 1]) << 8 | uint32_t(lut[4 * i + 2]) << 16 |
					  uint32_t(lut[4 * i + 3]) << 24);
	i40e_flush(hw);
	return 0;
}

/* The size check and the table both RETA operations start from; null on failure. */
uint8_t *reta_start(ovx_eth_dev *dev, uint16_t size, int *ret, const char *fn)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	// Both RETA operations use size as the bound of their loops over the groups and the table, so
	// it must equal the PF's table size exactly; a partial update goes through the group masks
	// instead.
	if (size > 512 || size != pf->hash_lut_size) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver),
			"%s(): The size of hash lookup table configured (%d) doesn't match the number hardware can "
			"supported (%d)\n",
			fn, int(size), int(pf->hash_lut_size));
		*ret = -EINVAL;
		return nullptr;
	}
	auto *lut = static_cast<uint8_t *>(ovx_zmalloc("i40e_rss_lut", size, 64));
	if (lut == nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): No memory can be allocated\n", fn);
		*ret = -ENOMEM;
		return nullptr;
	}
	*ret = get_lut(pf, lut, size);
	if (*ret != 0) {
		// Freed here because a null return tells the caller there is nothing to free; a non-null
		// table belongs to the caller.
		ovx_free(lut);
		return nullptr;
	}
	return lut;
}

// Entry i lives in group i / OVX_ETH_RETA_GROUP_SIZE at the bit given by the remainder. With
// groups of 64, entry 70 is bit 6 of groups[1].
bool selected(const ovx_eth_rss_reta_entry64 *groups, unsigned i)
{
	return (groups[i / OVX_ETH_RETA_GROUP_SIZE].mask >> (i % OVX_ETH_RETA_GROUP_SIZE)) & 1;
}

/* ---- hash filter information ---- */

int hash_get(i40e_hw *hw, const i40e_adapter *ad, ovx_eth_hash_filter_info *info)
{
	switch (info->info_type) {
	case OVX_ETH_HASH_FILTER_SYM_HASH_ENA_PER_PORT:
		info->info.enable = (i40e_read_rx_ctl(hw, I40E_PRTQF_CTL_0) & I40E_PRTQF_CTL_0_HSYM_ENA) ? 1 : 0;
		return 0;
	case OVX_ETH_HASH_FILTER_GLOBAL_CONFIG: {
		ovx_eth_hash_global_conf &g = info->info.global_conf;
		// The loop below only sets bits in the enable mask, so the structure has to start from
		// zero.
		memset(&g, 0, sizeof(g));
		const bool toeplitz = i40e_read_rx_ctl(hw, I40E_GLQF_CTL) & I40E_GLQF_CTL_HTOEP;
		g.hash_func = toeplitz ? OVX_ETH_HASH_FUNCTION_TOEPLITZ : OVX_ETH_HASH_FUNCTION_SIMPLE_XOR;
		ovx_log(OVX_LOG_DEBUG, uint32_t(i40e_logtype_driver), "%s(): Hash function is %s\n",
			"i40e_get_hash_filter_global_config", toeplitz ? "Toeplitz" : "Simple XOR");
		// Flow types below 32 fit the first word of the masks, which is why the loop stops at 31.
		g.valid_bit_mask[0] = uint32_t(ad->flow_types_mask);
		// A flow type counts as symmetric once one of its pctypes has the enable bit. On X722,
		// flow type 5 is reported if any of registers 29, 30 and 31 has it. Registers are read
		// just for pctypes found in the table.
		for (unsigned f = 1; f < 32; f++)
			for (unsigned p = 1; p < 64; p++)
				if ((ad->pctypes_tbl[f] & bit(p)) &&
				    (i40e_read_rx_ctl(hw, I40E_GLQF_HSYM(p)) & I40E_GLQF_HSYM_SYMH_ENA))
					g.sym_hash_enable_mask[0] |= 1u << f;
		return 0;
	}
	default:
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Hash filter info type (%d) not supported\n",
			"i40e_hash_filter_get", int(info->info_type));
		return -EINVAL;
	}
}

// Changes the one enable bit and writes the other bits back as read. A request for the state
// already in force is logged, writes nothing and still succeeds.
int set_symmetric_port(i40e_hw *hw, bool enable)
{
	const uint32_t reg = i40e_read_rx_ctl(hw, I40E_PRTQF_CTL_0);
	const bool on = reg & I40E_PRTQF_CTL_0_HSYM_ENA;
	if (enable == on) {
		ovx_log(OVX_LOG_INFO, uint32_t(i40e_logtype_driver), "%s(): Symmetric hash has already been %s\n",
			"i40e_set_symmetric_hash_enable_per_port", enable ? "enabled" : "disabled");
		return 0;
	}
	i40e_write_rx_ctl(hw, I40E_PRTQF_CTL_0,
			  enable ? reg | I40E_PRTQF_CTL_0_HSYM_ENA : reg & ~I40E_PRTQF_CTL_0_HSYM_ENA);
	i40e_flush(hw);
	return 0;
}

// Prefixes messages with a fixed function name. __VA_OPT__ drops the comma when a message has no
// arguments, so both forms compile.
#define GLOBAL_CFG_LOG(level, fmt, ...)                                                    \
	ovx_log(OVX_LOG_##level, uint32_t(ovx::i40e::i40e_logtype_driver), "%s(): " fmt, \
		"i40e_set_hash_filter_global_config" __VA_OPT__(, ) __VA_ARGS__)

// The checks come before the first register write, so a rejected request changes nothing. After
// them, the symmetric-hash bits of the chosen flow types are written first, then the hash
// function.
int set_global_config(i40e_pf *pf, const ovx_eth_hash_global_conf *g)
{
	i40e_hw *hw = &pf->adapter->hw;
	const i40e_adapter *ad = pf->adapter;
	// These registers are global rather than per port, so in multi-driver mode the request is
	// refused instead of altering what other drivers rely on.
	if (pf->support_multi_driver) {
		GLOBAL_CFG_LOG(ERR, "Hash global configuration is not supported.\n");
		return -ENOTSUP;
	}
	if (g->hash_func > OVX_ETH_HASH_FUNCTION_SIMPLE_XOR) {
		GLOBAL_CFG_LOG(ERR, "Unsupported hash function type %d\n", int(g->hash_func));
		return -EINVAL;
	}
	// The valid mask names the flow types to change; one left out keeps its setting. A bit for a
	// flow type without pctypes fails the whole request.
	const uint32_t valid = g->valid_bit_mask[0];
	if (valid & ~uint32_t(ad->flow_types_mask)) {
		GLOBAL_CFG_LOG(ERR, "i40e unsupported flow type bit(s) configured\n");
		return -EINVAL;
	}
	for (unsigned f = 1; f < 32; f++) {
		if (!((valid & ad->flow_types_mask) & (1u << f)))
			continue;
		// A flow type that is valid but not enabled is switched off. On X722, valid 0x20 with
		// enable 0 writes 0 to registers 29, 30 and 31.
		const uint32_t v = (g->sym_hash_enable_mask[0] >> f) & 1 ? I40E_GLQF_HSYM_SYMH_ENA : 0;
		for (unsigned p = 1; p < 64; p++) {
			if (!(ad->pctypes_tbl[f] & bit(p)))
				continue;
			i40e_write_rx_ctl(hw, I40E_GLQF_HSYM(p), v);
			GLOBAL_CFG_LOG(DEBUG, "Global register 0x%08x is modified with value 0x%08x\n",
				       unsigned(I40E_GLQF_HSYM(p)), v);
		}
		PMD_GLOBAL_CHANGE("set symmetric hash");
	}
	const uint32_t ctl = i40e_read_rx_ctl(hw, I40E_GLQF_CTL);
	// Starting from the current value means that an accepted hash_func which is neither of the two
	// below keeps the function in force and causes no write.
	uint32_t next = ctl;
	if (g->hash_func == OVX_ETH_HASH_FUNCTION_TOEPLITZ) {
		if (ctl & I40E_GLQF_CTL_HTOEP)
			GLOBAL_CFG_LOG(DEBUG, "Hash function already set to Toeplitz\n");
		next = ctl | I40E_GLQF_CTL_HTOEP;
	} else if (g->hash_func == OVX_ETH_HASH_FUNCTION_SIMPLE_XOR) {
		if (!(ctl & I40E_GLQF_CTL_HTOEP))
			GLOBAL_CFG_LOG(DEBUG, "Hash function already set to Simple XOR\n");
		next = ctl & ~I40E_GLQF_CTL_HTOEP;
	}
	if (next != ctl) {
		i40e_write_rx_ctl(hw, I40E_GLQF_CTL, next);
		GLOBAL_CFG_LOG(DEBUG, "Global register 0x%08x is modified with value 0x%08x\n", unsigned(I40E_GLQF_CTL),
			       next);
		PMD_GLOBAL_CHANGE("support hash function setting");
	}
	i40e_flush(hw);
	return 0;
}

// Dispatches on info_type. The global configuration gets the PF because it needs the multi-driver
// flag and the flow-type table; the other two need just the hardware handle.
int hash_set(i40e_pf *pf, ovx_eth_hash_filter_info *info)
{
	i40e_hw *hw = &pf->adapter->hw;
	switch (info->info_type) {
	case OVX_ETH_HASH_FILTER_SYM_HASH_ENA_PER_PORT:
		return set_symmetric_port(hw, info->info.enable != 0);
	case OVX_ETH_HASH_FILTER_GLOBAL_CONFIG:
		return set_global_config(pf, &info->info.global_conf);
	case OVX_ETH_HASH_FILTER_INPUT_SET_SELECT:
		return i40e_hash_filter_inset_select(hw, &info->info.input_set_conf);
	default:
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Hash filter info type (%d) not supported\n",
			"i40e_hash_filter_set", int(info->info_type));
		return -EINVAL;
	}
}

} // namespace

/* ---- the flow-type table ---- */

void i40e_set_default_pctype_table(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	// The MAC type must be known before this runs, since it decides which pctypes enter the table.
	const bool x722 = ad->hw.mac.mac_type == I40E_MAC_X722;
	// The table and both masks are cleared first because the masks are built by OR; a repeated
	// call therefore restores the defaults.
	memset(ad->pctypes_tbl, 0, sizeof(ad->pctypes_tbl));
	ad->flow_types_mask = 0;
	ad->pctypes_mask = 0;
	uint64_t *t = ad->pctypes_tbl;
	t[OVX_ETH_FLOW_FRAG_IPV4] = bit(PCTYPE_FRAG_IPV4);
	t[OVX_ETH_FLOW_NONFRAG_IPV4_UDP] = bit(PCTYPE_NONF_IPV4_UDP);
	t[OVX_ETH_FLOW_NONFRAG_IPV4_TCP] = bit(PCTYPE_NONF_IPV4_TCP);
	t[OVX_ETH_FLOW_NONFRAG_IPV4_SCTP] = bit(PCTYPE_NONF_IPV4_SCTP);
	t[OVX_ETH_FLOW_NONFRAG_IPV4_OTHER] = bit(PCTYPE_NONF_IPV4_OTHER);
	t[OVX_ETH_FLOW_FRAG_IPV6] = bit(PCTYPE_FRAG_IPV6);
	t[OVX_ETH_FLOW_NONFRAG_IPV6_UDP] = bit(PCTYPE_NONF_IPV6_UDP);
	t[OVX_ETH_FLOW_NONFRAG_IPV6_TCP] = bit(PCTYPE_NONF_IPV6_TCP);
	t[OVX_ETH_FLOW_NONFRAG_IPV6_SCTP] = bit(PCTYPE_NONF_IPV6_SCTP);
	t[OVX_ETH_FLOW_NONFRAG_IPV6_OTHER] = bit(PCTYPE_NONF_IPV6_OTHER);
	t[OVX_ETH_FLOW_L2_PAYLOAD] = bit(PCTYPE_L2_PAYLOAD);
	// X722 adds to the entries set above rather than replacing them: IPv4 UDP grows from
	// 0x80000000 (bit 31) to 0xE0000000 (bits 29 to 31).
	if (x722) {
		t[OVX_ETH_FLOW_NONFRAG_IPV4_UDP] |= bit(PCTYPE_NONF_IPV4_UDP_UCAST) | bit(PCTYPE_NONF_IPV4_UDP_MCAST);
		t[OVX_ETH_FLOW_NONFRAG_IPV6_UDP] |= bit(PCTYPE_NONF_IPV6_UDP_UCAST) | bit(PCTYPE_NONF_IPV6_UDP_MCAST);
		t[OVX_ETH_FLOW_NONFRAG_IPV4_TCP] |= bit(PCTYPE_NONF_IPV4_TCP_SYN_NO_ACK);
		t[OVX_ETH_FLOW_NONFRAG_IPV6_TCP] |= bit(PCTYPE_NONF_IPV6_TCP_SYN_NO_ACK);
	}
	// Both masks are derived from the finished table and must stay in step with it: the RSS update
	// and the hash filter check requests against them, not against the entries.
	for (unsigned f = 0; f < I40E_FLOW_TYPE_MAX; f++) {
		if (t[f] != 0)
			ad->flow_types_mask |= bit(f);
		ad->pctypes_mask |= t[f];
	}
}

// Returns the highest pctype of the entry, so X722 gives 31 for IPv4 UDP and 33 for IPv4 TCP, as
// other controllers do, not the extra lower ones. 0 means there is none.
uint16_t i40e_flowtype_to_pctype(const i40e_adapter *ad, uint16_t flow_type)
{
	if (flow_type >= I40E_FLOW_TYPE_MAX)
		return 0;
	const uint64_t m = ad->pctypes_tbl[flow_type];
	// Stopping at 1 keeps the unsigned counter from wrapping, and leaves 0 free as the "none"
	// result.
	for (unsigned p = 63; p >= 1; p--)
		if (m & bit(p))
			return uint16_t(p);
	return 0;
}

// Reverse lookup by scanning the table: pctype 29 gives flow type 5 on X722 and 0, no match,
// elsewhere. The range check also keeps the shift in bit() defined.
uint16_t i40e_pctype_to_flowtype(const i40e_adapter *ad, uint16_t pctype)
{
	if (pctype >= 64)
		return 0;
	for (unsigned f = 1; f < I40E_FLOW_TYPE_MAX; f++)
		if (ad->pctypes_tbl[f] & bit(pctype))
			return uint16_t(f);
	return 0;
}

// Flag bits whose table entry is empty add nothing, so unsupported flow types are dropped
// silently. For flags 0x20 the result is 0x80000000, or 0xE0000000 on X722.
uint64_t i40e_config_hena(const i40e_adapter *ad, uint64_t flags)
{
	uint64_t hena = 0;
	for (unsigned f = 1; f < I40E_FLOW_TYPE_MAX; f++)
		if (flags & bit(f))
			hena |= ad->pctypes_tbl[f];
	return hena;
}

// Inverse of i40e_config_hena, but one enabled pctype is enough to report its flow type: on X722,
// bit 29 alone yields 0x20.
uint64_t i40e_parse_hena(const i40e_adapter *ad, uint64_t flags)
{
	uint64_t rss_hf = 0;
	for (unsigned f = 1; f < I40E_FLOW_TYPE_MAX; f++)
		if (flags & ad->pctypes_tbl[f])
			rss_hf |= bit(f);
	return rss_hf;
}

/* ---- RSS ---- */

int i40e_hw_rss_hash_set(i40e_pf *pf, const ovx_eth_rss_conf *conf)
{
	i40e_hw *hw = &pf->adapter->hw;
	// The key is optional. A null pointer or zero length keeps the present key and goes on to the
	// hash enable.
	if (conf->rss_key != nullptr && conf->rss_key_len != 0) {
		if (conf->rss_key_len != I40E_RSS_KEY_LEN) {
			ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Invalid key length %u\n",
				"i40e_set_rss_key", unsigned(conf->rss_key_len));
			return -EINVAL;
		}
		if (pf->flags & I40E_FLAG_RSS_AQ_CAPABLE) {
			i40e_aqc_get_set_rss_key_data key;
			memcpy(&key, conf->rss_key, sizeof(key));
			const int ret = i40e_aq_set_rss_key(hw, pf->main_vsi->vsi_id, &key);
			if (ret != 0) {
				ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_init),
					"%s(): Failed to configure RSS key via AQ\n", "i40e_set_rss_key");
				// Returning here leaves the hash enable as it was, so a failed key command does
				// not change which flow types are hashed.
				return ret;
			}
		} else {
			// Packed lowest byte first, as i40e_dev_rss_hash_conf_get unpacks it: key bytes 01 02
			// 03 04 become 0x04030201.
			const uint8_t *k = conf->rss_key;
			for (unsigned i = 0; i <= I40E_PFQF_HKEY_MAX_INDEX; i++)
				i40e_write_rx_ctl(hw, I40E_PFQF_HKEY(i),
						  uint32_t(k[4 * i]) | uint32_t(k[4 * i + 1]) << 8 |
							  uint32_t(k[4 * i + 2]) << 16 | uint32_t(k[4 * i + 3]) << 24);
			i40e_flush(hw);
		}
	} else {
		ovx_log(OVX_LOG_DEBUG, uint32_t(i40e_logtype_driver), "%s(): No key to be configured\n",
			"i40e_set_rss_key");
	}
	// Both registers are replaced, so flow types missing from rss_hf stop being hashed, and an
	// rss_hf of 0 turns hashing off.
	const uint64_t hena = i40e_config_hena(pf->adapter, conf->rss_hf);
	i40e_write_rx_ctl(hw, I40E_PFQF_HENA(0), uint32_t(hena));
	i40e_write_rx_ctl(hw, I40E_PFQF_HENA(1), uint32_t(hena >> 32));
	i40e_flush(hw);
	return 0;
}

// Adjusts RSS that is already running, judging its state from the hardware's enable bits. With RSS
// off, a request without supported flow types succeeds and does nothing, not even setting a key;
// with RSS on, such a request is refused.
int i40e_dev_rss_hash_update(ovx_eth_dev *dev, ovx_eth_rss_conf *conf)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	const uint64_t hena = read_hena(&ad->hw);
	const bool wanted = (conf->rss_hf & ad->flow_types_mask) != 0;
	if (!(hena & ad->pctypes_mask)) /* RSS off: it cannot be switched on here */
		return wanted ? -EINVAL : 0;
	if (!wanted) /* nor off */
		return -EINVAL;
	return i40e_hw_rss_hash_set(&ad->pf, conf);
}

int i40e_dev_rss_hash_conf_get(ovx_eth_dev *dev, ovx_eth_rss_conf *conf)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_pf *pf = &ad->pf;
	i40e_hw *hw = &ad->hw;
	// A null key pointer means the caller wants just the flow types. Otherwise rss_key_len is the
	// buffer's size on entry and becomes the key's length once the key is copied.
	if (conf->rss_key != nullptr) {
		/* The key is 52 bytes: a buffer said to be shorter is not written. */
		if (conf->rss_key_len < I40E_RSS_KEY_LEN) {
			PMD_DRV_LOG(ERR, "Key buffer of %u bytes, the key has %u\n", unsigned(conf->rss_key_len),
				    I40E_RSS_KEY_LEN);
			return -EINVAL;
		}
		if (pf->flags & I40E_FLAG_RSS_AQ_CAPABLE) {
			i40e_aqc_get_set_rss_key_data key{};
			if (i40e_aq_get_rss_key(hw, pf->main_vsi->vsi_id, &key) != 0) {
				ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to get RSS key via AQ\n",
					"i40e_get_rss_key");
			} else {
				memcpy(conf->rss_key, &key, sizeof(key));
				conf->rss_key_len = I40E_RSS_KEY_LEN;
			}
		} else {
			for (unsigned i = 0; i <= I40E_PFQF_HKEY_MAX_INDEX; i++) {
				const uint32_t w = i40e_read_rx_ctl(hw, I40E_PFQF_HKEY(i));
				for (unsigned b = 0; b < 4; b++)
					conf->rss_key[4 * i + b] = uint8_t(w >> (8 * b));
			}
			conf->rss_key_len = I40E_RSS_KEY_LEN;
		}
	}
	// Read back from the registers, so it shows what is enabled now rather than what was last
	// requested.
	conf->rss_hf = i40e_parse_hena(ad, read_hena(hw));
	return 0;
}

// Reads the current table, replaces the selected entries and writes it all back, so entries whose
// mask bit is clear keep their queue. The groups array must cover size entries: 512 take 8 groups
// of 64.
int i40e_dev_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *groups, uint16_t size)
{
	int ret = 0;
	uint8_t *lut = reta_start(dev, size, &ret, __func__);
	if (lut == nullptr)
		return ret;
	for (unsigned i = 0; i < size; i++)
		if (selected(groups, i))
			lut[i] = uint8_t(groups[i / OVX_ETH_RETA_GROUP_SIZE].reta[i % OVX_ETH_RETA_GROUP_SIZE]);
	ret = set_lut(&adapter_of_dev(dev)->pf, lut, size);
	// The working copy is released whether or not the write succeeded; ret carries the outcome.
	ovx_free(lut);
	return ret;
}

// Fills in just the entries the masks select and leaves the others in the caller's groups
// untouched.
int i40e_dev_rss_reta_query(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *groups, uint16_t size)
{
	int ret = 0;
	uint8_t *lut = reta_start(dev, size, &ret, __func__);
	if (lut == nullptr)
		return ret;
	for (unsigned i = 0; i < size; i++)
		if (selected(groups, i))
			groups[i / OVX_ETH_RETA_GROUP_SIZE].reta[i % OVX_ETH_RETA_GROUP_SIZE] = lut[i];
	ovx_free(lut);
	return 0;
}

int i40e_hash_filter_ctrl(ovx_eth_dev *dev, uint32_t op, void *arg)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	switch (op) {
	// Answers before arg is looked at, so a null arg is fine for this operation.
	case OVX_ETH_FILTER_NOP:
		return 0;
	case OVX_ETH_FILTER_GET:
	case OVX_ETH_FILTER_SET:
		// hash_get and hash_set dereference the pointer without a check of their own, so null has
		// to be stopped here.
		if (arg == nullptr) {
			ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Invalid pointer\n",
				op == OVX_ETH_FILTER_GET ? "i40e_hash_filter_get" : "i40e_hash_filter_set");
			return -EFAULT;
		}
		return op == OVX_ETH_FILTER_GET ? hash_get(&ad->hw, ad, static_cast<ovx_eth_hash_filter_info *>(arg))
						: hash_set(&ad->pf, static_cast<ovx_eth_hash_filter_info *>(arg));
	default:
		PMD_DRV_LOG(WARNING, "Filter operation (%d) not supported\n", int(op));
		return -ENOTSUP;
	}
}

} // namespace ovx::i40e
