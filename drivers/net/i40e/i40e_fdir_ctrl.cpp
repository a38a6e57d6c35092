/*
 * The flow director's configuration (the port's flexible payload and flex
 * masks) and its legacy filter control (filter type 7).
 */
#include <errno.h>
#include <string.h>

#include "i40e_ethdev.h"
#include "ovx_ethdev_filter.h"

namespace ovx::i40e {

namespace {

// Turns the port's flexible payload settings into register values and serves the legacy filter
// operations. Configuration empties a table that still holds entries, enables the director, writes
// a default layout and only then checks and overlays the port's own payloads and masks. Each
// layout or mask written to the registers is also kept in pf.fdir, in 16-bit words and by
// untranslated classifier type, and the information operation rebuilds its byte view from that
// copy. A change to one side therefore has to be made on the other as well.
constexpr uint32_t I40E_FDIR_MODE_PERFECT = 2;
constexpr unsigned I40E_MAX_FLXPLD_SETS = 4, I40E_FDIR_MAX_FLEX_MASKS = 22;
constexpr uint16_t I40E_MAX_FLX_SOURCE_OFF = 480;
/* The field-vector word of flex word 0, and the unused destination. */
constexpr unsigned I40E_FLX_OFFSET_IN_FIELD_VECTOR = 50, I40E_FLXPLD_DEST_UNUSED = 63;
constexpr uint8_t I40E_FIRST_FDIR_PCTYPE = 31, I40E_LAST_FDIR_PCTYPE = 63;
constexpr uint32_t I40E_FDIR_FLOW_TYPES_MASK = 0x7EF8;

i40e_adapter *adapter_of_dev(ovx_eth_dev *dev)
{
	return static_cast<i40e_adapter *>(dev->data->dev_private);
}

// On an X722 the classifier type is translated through a register; other MACs use it unchanged.
// Only register indexes take the result: the software arrays stay indexed by the untranslated
// type.
uint8_t hw_pctype(i40e_hw *hw, uint8_t pctype)
{
	if (hw->mac.mac_type != I40E_MAC_X722)
		return pctype;
	return uint8_t(i40e_read_rx_ctl(hw, I40E_GLQF_FD_PCTYPES(pctype)) & I40E_GLQF_FD_PCTYPES_MASK);
}

// Packs one extraction field, all three values in 16-bit words. Flex words 0 to 7 become
// field-vector words 50 to 57, while the unused marker 63 has to pass through without the 50
// added.
uint32_t pit_value(uint32_t src, uint32_t size, uint32_t dst)
{
	const uint32_t dest = dst == I40E_FLXPLD_DEST_UNUSED ? I40E_FLXPLD_DEST_UNUSED : dst + I40E_FLX_OFFSET_IN_FIELD_VECTOR;
	return src | size << I40E_PRTQF_FLX_PIT_FSIZE_SHIFT | dest << I40E_PRTQF_FLX_PIT_DEST_OFF_SHIFT;
}

/* The payload check of one configuration: 0 or -EINVAL. */
int check_payload(const ovx_eth_flex_payload_cfg &cfg)
{
	for (unsigned i = 0; i < I40E_FDIR_MAX_FLEX_LEN; i++)
		if (cfg.src_offset[i] >= I40E_MAX_FLX_SOURCE_OFF) {
			PMD_DRV_LOG(ERR, "exceeds maxmial payload limit.\n");
			return -EINVAL;
		}
	// Sixteen slots cover the worst case, in which no two source offsets are consecutive and every
	// byte becomes a field of its own. The count is limited only afterwards, so a smaller array
	// would overflow here.
	i40e_flex_field fields[I40E_FDIR_MAX_FLEX_LEN];
	const unsigned n = i40e_srcoff_to_flx_field(cfg.src_offset, fields);
	// An all-zero offset array fails here: its 16 equal offsets form 16 one-byte fields, and a
	// layer has room for three.
	if (n > I40E_MAX_FLXPLD_FIED) {
		PMD_DRV_LOG(ERR, "exceeds maxmial number of flex fields.\n");
		return -EINVAL;
	}
	for (unsigned i = 0; i < n; i++) {
		// The fields come sorted by source, so comparing neighbours is enough to find an overlap.
		// Offsets 0..7 given twice yield two fields at source 0 with size 8; the second starts at
		// 0, below 0 + 8, and is refused.
		if (i > 0 && fields[i].src_offset < fields[i - 1].src_offset + fields[i - 1].size) {
			PMD_DRV_LOG(ERR, "src_offset should be not less than than previous offset + previous FSIZE.\n");
			return -EINVAL;
		}
		// One odd value among the three sets the low bit of the OR. Evenness matters because
		// set_flex_payload halves all three, and an odd byte would be lost without notice.
		if ((fields[i].size | fields[i].dst_offset | fields[i].src_offset) & 1) {
			PMD_DRV_LOG(ERR, "flexpayload should be measured in word\n");
			return -EINVAL;
		}
	}
	return 0;
}

/* The bit masks a mask array needs (words neither 0 nor 0xFFFF). */
unsigned bitmasks_of(const uint8_t *mask)
{
	unsigned n = 0;
	for (unsigned i = 0; i < I40E_FDIR_MAX_FLEX_LEN / 2; i++) {
		// The first byte of a pair is the high half. Bytes FF 00 give 0xFF00, which needs a bit
		// mask; 0 and 0xFFFF are expressed by the word's bit in the flex input set alone.
		const uint16_t w = uint16_t(mask[2 * i] << 8 | mask[2 * i + 1]);
		if (w != 0 && w != 0xFFFF)
			n++;
	}
	return n;
}

/* The port's flex configuration check: 0 or -EINVAL. */
int check_flex_conf(i40e_adapter *ad, const ovx_eth_fdir_flex_conf &conf)
{
	if (conf.nb_payloads > I40E_MAX_FLXPLD_SETS) {
		PMD_DRV_LOG(ERR, "invalid number of payload setting.\n");
		return -EINVAL;
	}
	for (unsigned i = 0; i < conf.nb_payloads; i++) {
		if (conf.flex_set[i].type > OVX_ETH_L4_PAYLOAD) {
			PMD_DRV_LOG(ERR, "invalid payload type.\n");
			return -EINVAL;
		}
		if (check_payload(conf.flex_set[i]) != 0) {
			PMD_DRV_LOG(ERR, "invalid flex payload arguments.\n");
			return -EINVAL;
		}
	}
	if (conf.nb_flexmasks >= I40E_FDIR_MAX_FLEX_MASKS) {
		PMD_DRV_LOG(ERR, "invalid number of flex masks.\n");
		return -EINVAL;
	}
	for (unsigned i = 0; i < conf.nb_flexmasks; i++) {
		const ovx_eth_fdir_flex_mask &m = conf.flex_mask[i];
		// Zero means that the flow type has no classifier type. Refusing it here lets configure
		// use the translated value as an array index without testing it again.
		if (i40e_flowtype_to_pctype(ad, m.flow_type) == 0) {
			PMD_DRV_LOG(WARNING, "invalid flow type.\n");
			return -EINVAL;
		}
		// Counts by the same rule as i40e_flex_mask_build, which is why configure can ignore that
		// function's result.
		if (bitmasks_of(m.mask) > I40E_FDIR_BITMASK_NUM_WORD) {
			PMD_DRV_LOG(ERR, " exceed maximal number of bitmasks.\n");
			return -EINVAL;
		}
	}
	return 0;
}

/* Step 3 of configure: the default layout, every flex mask cleared. */
void default_flex(i40e_adapter *ad)
{
	i40e_hw *hw = &ad->hw;
	i40e_fdir_state &s = ad->pf.fdir;
	for (unsigned l = 0; l < I40E_MAX_FLXPLD_LAYER; l++) {
		const unsigned base = l * I40E_MAX_FLXPLD_FIED;
		// Eight words from the start of the layer go to flex words 0..7, so by default the flex
		// bytes are the layer's first 16 bytes. The layers own slots 0-2, 3-5 and 6-8.
		s.flex_set[base] = {0, I40E_FDIR_MAX_FLEX_LEN / 2, 0};
		s.flex_set[base + 1] = s.flex_set[base + 2] = {};
		i40e_write_rx_ctl(hw, I40E_PRTQF_FLX_PIT(base), I40E_PRTQF_FLX_PIT_DEFAULT);
		i40e_write_rx_ctl(hw, I40E_PRTQF_FLX_PIT(base + 1), I40E_PRTQF_FLX_PIT_UNUSED_1);
		i40e_write_rx_ctl(hw, I40E_PRTQF_FLX_PIT(base + 2), I40E_PRTQF_FLX_PIT_UNUSED_2);
	}
	for (unsigned p = I40E_FIRST_FDIR_PCTYPE; p <= I40E_LAST_FDIR_PCTYPE; p++) {
		if (i40e_pctype_to_flowtype(ad, uint16_t(p)) == 0)
			continue;
		// Clearing the record and both mask registers removes what an earlier configuration set.
		// i40e_flex_mask_write depends on this, as it writes only the masks its record has.
		s.flex_mask[p] = {};
		const uint8_t hp = hw_pctype(hw, uint8_t(p));
		i40e_write_rx_ctl(hw, I40E_PRTQF_FD_FLXINSET(hp), 0);
		i40e_write_rx_ctl(hw, I40E_PRTQF_FD_MSK(hp, 0), 0);
		i40e_write_rx_ctl(hw, I40E_PRTQF_FD_MSK(hp, 1), 0);
	}
}

/* One payload configuration into its layer's fields and pits. */
void set_flex_payload(i40e_adapter *ad, const ovx_eth_flex_payload_cfg &cfg)
{
	// Types other than L3 and L4 land on the L2 layer. All three slots of the layer are rewritten,
	// so a later payload for the same layer replaces an earlier one completely.
	const unsigned layer = cfg.type == OVX_ETH_L3_PAYLOAD ? I40E_FLXPLD_L3
			       : cfg.type == OVX_ETH_L4_PAYLOAD ? I40E_FLXPLD_L4
								 : I40E_FLXPLD_L2;
	i40e_flex_field fields[I40E_FDIR_MAX_FLEX_LEN];
	// The check has already refused more than three fields; the minimum keeps the writes inside
	// this layer's slots in any case.
	const unsigned n = OVX_MIN(i40e_srcoff_to_flx_field(cfg.src_offset, fields), I40E_MAX_FLXPLD_FIED);
	i40e_hw *hw = &ad->hw;
	const unsigned base = layer * I40E_MAX_FLXPLD_FIED;
	uint32_t next = 0;
	for (unsigned k = 0; k < n; k++) {
		// Bytes become words. Sources 20..27 followed by 4..11 arrive sorted as {4, 8, 8} and {20,
		// 8, 0}, and are stored as {2, 4, 4} and {10, 4, 0}.
		const i40e_flex_field w = {uint8_t(fields[k].src_offset / 2), uint8_t(fields[k].size / 2),
					   uint8_t(fields[k].dst_offset / 2)};
		ad->pf.fdir.flex_set[base + k] = w;
		i40e_write_rx_ctl(hw, I40E_PRTQF_FLX_PIT(base + k), pit_value(w.src_offset, w.size, w.dst_offset));
		next = uint32_t(w.src_offset + w.size);
	}
	for (unsigned k = n; k < I40E_MAX_FLXPLD_FIED; k++) {
		ad->pf.fdir.flex_set[base + k] = {};
		// Unused slots get a one-word field past the last used source word, each one further on,
		// so that the source offsets of the layer's three registers keep rising. After a last
		// field {10, 4, 0} the next slot takes source word 14.
		i40e_write_rx_ctl(hw, I40E_PRTQF_FLX_PIT(base + k), pit_value(next++, 1, I40E_FLXPLD_DEST_UNUSED));
	}
}

/* Operation 7: what the flow director offers and how it is set. */
void fdir_info_get(i40e_adapter *ad, ovx_eth_fdir_info *info)
{
	const i40e_fdir_state &s = ad->pf.fdir;
	*info = ovx_eth_fdir_info{};
	info->mode = ad->pf.dev_data->conf.fdir_conf.mode == I40E_FDIR_MODE_PERFECT ? OVX_FDIR_MODE_PERFECT
										    : OVX_FDIR_MODE_NONE;
	info->guarant_spc = ad->hw.func_caps.fd_guaranteed;
	info->best_spc = ad->hw.func_caps.fd_best_effort;
	info->flow_types_mask[0] = I40E_FDIR_FLOW_TYPES_MASK;
	info->max_flexpayload = I40E_FDIR_MAX_FLEX_LEN;
	info->flex_payload_unit = 2;
	info->max_flex_payload_segment_num = I40E_MAX_FLXPLD_FIED;
	info->flex_payload_limit = I40E_MAX_FLX_SOURCE_OFF;
	info->flex_bitmask_unit = 2;
	info->max_flex_bitmask_num = I40E_FDIR_BITMASK_NUM_WORD;
	ovx_eth_fdir_flex_conf &fc = info->flex_conf;
	fc.nb_payloads = I40E_MAX_FLXPLD_LAYER;
	for (unsigned l = 0; l < I40E_MAX_FLXPLD_LAYER; l++) {
		fc.flex_set[l].type = OVX_ETH_L2_PAYLOAD + l;
		for (unsigned j = 0; j < I40E_MAX_FLXPLD_FIED; j++) {
			const i40e_flex_field &f = s.flex_set[l * I40E_MAX_FLXPLD_FIED + j];
			// Expands a word field back to one source offset per flex byte. The second condition
			// keeps the index inside the 16 entries, and flex bytes that no field covers stay 0
			// from the clearing above.
			for (unsigned k = 0; k < 2u * f.size && 2u * f.dst_offset + k < I40E_FDIR_MAX_FLEX_LEN; k++)
				fc.flex_set[l].src_offset[2 * f.dst_offset + k] = uint16_t(2 * f.src_offset + k);
		}
	}
	unsigned n = 0;
	for (unsigned p = I40E_FIRST_FDIR_PCTYPE; p <= I40E_LAST_FDIR_PCTYPE && n < OVX_ETH_FDIR_FLEX_MASKS; p++) {
		const uint16_t ft = i40e_pctype_to_flowtype(ad, uint16_t(p));
		if (ft == 0)
			continue;
		// The array's capacity ends the loop as well as the last classifier type, so this index
		// stays in range.
		ovx_eth_fdir_flex_mask &m = fc.flex_mask[n++];
		const i40e_flex_mask_rec &r = s.flex_mask[p];
		m.flow_type = ft;
		for (unsigned i = 0; i < I40E_FDIR_MAX_FLEX_LEN / 2; i++)
			if (r.word_mask & (0x80 >> i))
				m.mask[2 * i] = m.mask[2 * i + 1] = 0xFF;
		// Words in the input set were filled with FF FF, and the stored masks, being inverted, now
		// take bits away. A word given as 0xFF00 is stored as 0x00FF and comes back as bytes FF
		// 00.
		for (unsigned b = 0; b < r.nb_bitmask; b++) {
			const unsigned w = r.bitmask[b].offset;
			m.mask[2 * w] &= uint8_t(~r.bitmask[b].mask >> 8);
			m.mask[2 * w + 1] &= uint8_t(~r.bitmask[b].mask);
		}
	}
	fc.nb_flexmasks = uint16_t(n);
}

} // namespace

// Splits the 16 offsets into runs of consecutive values and inserts each run in order of source. A
// run's index in the array is its destination, so sorting does not lose where the bytes go. The
// caller provides room for 16 fields.
unsigned i40e_srcoff_to_flx_field(const uint16_t *src_offset, i40e_flex_field *field)
{
	unsigned n = 0;
	for (unsigned i = 0; i < I40E_FDIR_MAX_FLEX_LEN;) {
		unsigned size = 1;
		while (i + size < I40E_FDIR_MAX_FLEX_LEN && src_offset[i + size] == src_offset[i + size - 1] + 1)
			size++;
		const i40e_flex_field f = {uint8_t(src_offset[i]), uint8_t(size), uint8_t(i)};
		unsigned at = n;
		// Moves larger sources up one slot. The strict comparison leaves runs with equal sources
		// in the order they were found.
		while (at > 0 && field[at - 1].src_offset > f.src_offset) {
			field[at] = field[at - 1];
			at--;
		}
		field[at] = f;
		n++;
		i += size;
	}
	return n;
}

int i40e_flex_mask_build(const uint8_t *mask, i40e_flex_mask_rec *rec)
{
	*rec = i40e_flex_mask_rec{};
	for (unsigned i = 0; i < I40E_FDIR_MAX_FLEX_LEN / 2; i++) {
		const uint16_t w = uint16_t(mask[2 * i] << 8 | mask[2 * i + 1]);
		if (w != 0)
			rec->word_mask = uint8_t(rec->word_mask | (0x80 >> i));
		if (w == 0 || w == 0xFFFF)
			continue;
		// On this failure the record is partly filled, with the offending word's bit already set,
		// so a caller must not use it.
		if (rec->nb_bitmask >= I40E_FDIR_BITMASK_NUM_WORD)
			return -EINVAL;
		// Stored inverted, as the mask register takes it: set bits are the ones to ignore. The
		// pair 0F FF as word 2 gives offset 2 and mask 0xF000.
		rec->bitmask[rec->nb_bitmask++] = {uint8_t(i), uint16_t(~w)};
	}
	return 0;
}

void i40e_flex_mask_write(i40e_pf *pf, uint8_t hp, const i40e_flex_mask_rec *rec)
{
	i40e_hw *hw = &pf->adapter->hw;
	i40e_write_rx_ctl(hw, I40E_PRTQF_FD_FLXINSET(hp), rec->word_mask);
	// Mask registers past nb_bitmask keep their contents. The offset becomes a field-vector word,
	// for example flex word 2 becomes 52.
	for (unsigned m = 0; m < rec->nb_bitmask; m++)
		i40e_write_rx_ctl(hw, I40E_PRTQF_FD_MSK(hp, m),
				  rec->bitmask[m].mask |
					  ((rec->bitmask[m].offset + I40E_FLX_OFFSET_IN_FIELD_VECTOR) % 64)
						  << I40E_PRTQF_FD_MSK_OFFSET_SHIFT);
}

int i40e_fdir_configure(ovx_eth_dev *dev)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	i40e_hw *hw = &ad->hw;
	const uint32_t stat = rd32(hw, I40E_PFQF_FDSTAT);
	// Either count being nonzero means that rules remain. They go before the layout changes, since
	// they were programmed for the old one; a failed flush ends the configuration with the layout
	// untouched.
	if (stat & (I40E_PFQF_FDSTAT_GUARANT_CNT_MASK | I40E_PFQF_FDSTAT_BEST_CNT_MASK)) {
		const int ret = i40e_fdir_flush(dev);
		if (ret != 0) {
			PMD_DRV_LOG(ERR, "failed to flush fdir table.\n");
			return ret;
		}
	}
	i40e_write_rx_ctl(hw, I40E_PFQF_CTL_0, i40e_read_rx_ctl(hw, I40E_PFQF_CTL_0) | I40E_PFQF_CTL_0_FD_ENA);
	// Runs before the port's settings are checked, so a refused configuration leaves the director
	// enabled with the default layout.
	default_flex(ad);
	const ovx_eth_fdir_flex_conf &conf = dev->data->conf.fdir_conf.flex_conf;
	if (check_flex_conf(ad, conf) != 0) {
		PMD_DRV_LOG(ERR, " invalid configuration arguments.\n");
		return -EINVAL;
	}
	// With support_multi_driver set, the port's payloads and masks are checked but not applied,
	// and the call still succeeds on the default layout.
	if (ad->pf.support_multi_driver) {
		PMD_DRV_LOG(ERR, "Not support flexible payload.\n");
		return 0;
	}
	for (unsigned i = 0; i < conf.nb_payloads; i++)
		set_flex_payload(ad, conf.flex_set[i]);
	for (unsigned i = 0; i < conf.nb_flexmasks; i++) {
		const ovx_eth_fdir_flex_mask &m = conf.flex_mask[i];
		const uint8_t pctype = uint8_t(i40e_flowtype_to_pctype(ad, m.flow_type));
		i40e_flex_mask_rec rec;
		(void)i40e_flex_mask_build(m.mask, &rec); /* checked above */
		ad->pf.fdir.flex_mask[pctype] = rec;
		i40e_flex_mask_write(&ad->pf, hw_pctype(hw, pctype), &rec);
	}
	return 0;
}

int i40e_fdir_ctrl_func(ovx_eth_dev *dev, uint32_t filter_op, void *arg)
{
	i40e_adapter *ad = adapter_of_dev(dev);
	// Tested before the no-operation request, which thereby tells a caller whether the flow
	// director is available: 0 or -ENOTSUP.
	if (!(ad->pf.flags & I40E_FLAG_FDIR))
		return -ENOTSUP;
	if (filter_op == OVX_ETH_FILTER_NOP)
		return 0;
	// Flush is the one operation that uses no argument; the cases below cast and dereference or
	// pass on theirs relying on this test.
	if (arg == nullptr && filter_op != OVX_ETH_FILTER_FLUSH)
		return -EINVAL;
	switch (filter_op) {
	case OVX_ETH_FILTER_ADD:
		return i40e_add_del_fdir_filter(dev, static_cast<const ovx_eth_fdir_filter *>(arg), true);
	case OVX_ETH_FILTER_DELETE:
		return i40e_add_del_fdir_filter(dev, static_cast<const ovx_eth_fdir_filter *>(arg), false);
	case OVX_ETH_FILTER_FLUSH:
		return i40e_fdir_flush(dev);
	case OVX_ETH_FILTER_SET: {
		auto *info = static_cast<ovx_eth_fdir_filter_info *>(arg);
		if (info->info_type == OVX_ETH_FDIR_FILTER_INPUT_SET_SELECT)
			return i40e_fdir_filter_inset_select(&ad->pf, &info->info.input_set_conf);
		PMD_DRV_LOG(ERR, "FD filter info type (%d) not supported\n", int(info->info_type));
		return -EINVAL;
	}
	case OVX_ETH_FILTER_INFO:
		fdir_info_get(ad, static_cast<ovx_eth_fdir_info *>(arg));
		return 0;
	case OVX_ETH_FILTER_STATS: {
		auto *st = static_cast<ovx_eth_fdir_stats *>(arg);
		// Both counts come from a single register read, so they belong to the same moment.
		const uint32_t stat = rd32(&ad->hw, I40E_PFQF_FDSTAT);
		st->guarant_cnt = stat & I40E_PFQF_FDSTAT_GUARANT_CNT_MASK;
		st->best_cnt = (stat & I40E_PFQF_FDSTAT_BEST_CNT_MASK) >> I40E_PFQF_FDSTAT_BEST_CNT_SHIFT;
		return 0;
	}
	default:
		PMD_DRV_LOG(ERR, "unknown operation %u.\n", filter_op);
		return -EINVAL;
	}
}

} // namespace ovx::i40e
