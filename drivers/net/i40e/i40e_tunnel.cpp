/*
 * Tunnel (cloud) filters and the UDP ports the controller takes as VXLAN.
 *
 * Every tunnel filter the firmware accepted has a record in the tunnel
 * store (a list in insertion order, a hash by the filter's key, a map of
 * records by hash position): a second filter with the same key is refused
 * before any command, and a removal needs the record. Two doors fill it:
 * the legacy filter control (VXLAN, NVGRE, IP in GRE on the main VSI) and
 * the generic flow rules, which add MPLS, QinQ and GTP filters in the
 * big-buffer form after the one-time rewrite of the global filter types
 * those need.
 */
#include <arpa/inet.h>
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

constexpr uint16_t CLOUD_TO_QUEUE = I40E_AQC_ADD_CLOUD_FLAGS_TO_QUEUE, CLOUD_IPV6 = I40E_AQC_ADD_CLOUD_FLAGS_IPV6;
constexpr unsigned CLOUD_TUNNEL_SHIFT = I40E_AQC_ADD_CLOUD_TNL_TYPE_SHIFT;
/* Element byte offsets. */
constexpr unsigned E_OUTER_MAC = 0, E_INNER_MAC = 6, E_INNER_VLAN = 12, E_IP = 14, E_FLAGS = 30, E_TENANT = 32,
		   E_QUEUE = 36, E_GENERAL = 64;

constexpr auto put16 = i40e_bufput16;
constexpr auto put32 = i40e_bufput32;
constexpr auto get16 = i40e_buf16;

/* The cloud type of a combination of match fields; -EINVAL for others. */
int i40e_dev_get_filter_type(uint16_t combination, uint16_t *type)
{
	// The combination has to equal a row exactly: IMAC with IVLAN gives 0x03, but the same pair
	// with OMAC added has no row and ends in -EINVAL. On a miss *type keeps what the caller put
	// there.
	static const struct {
		uint16_t match, type;
	} rows[] = {
		{OVX_TUNNEL_FILTER_OIP, 0x01},
		{OVX_TUNNEL_FILTER_IMAC, 0x0A},
		{OVX_TUNNEL_FILTER_IMAC | OVX_TUNNEL_FILTER_TENID, 0x06},
		{OVX_TUNNEL_FILTER_OMAC | OVX_TUNNEL_FILTER_TENID | OVX_TUNNEL_FILTER_IMAC, 0x0B},
		{OVX_TUNNEL_FILTER_IMAC | OVX_TUNNEL_FILTER_IVLAN, 0x03},
		{OVX_TUNNEL_FILTER_IMAC | OVX_TUNNEL_FILTER_IVLAN | OVX_TUNNEL_FILTER_TENID, 0x04},
		{OVX_TUNNEL_FILTER_IIP, 0x0C},
	};
	for (auto &r : rows)
		if (r.match == combination) {
			*type = r.type;
			return 0;
		}
	ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): invalid tunnel filter type\n",
		"i40e_dev_get_filter_type");
	return -EINVAL;
}

/* Hardware tunnel type of the normal-form tunnels; -1 for the others. */
int hw_tunnel_type(uint32_t tunnel_type)
{
	// The generic flow door takes -1 as the cue to try the big-buffer form, while the legacy door
	// refuses the request on it. A type added here therefore also changes which form the generic
	// door builds.
	switch (tunnel_type) {
	case OVX_TUNNEL_TYPE_VXLAN:
		return 0;
	case OVX_TUNNEL_TYPE_NVGRE:
		return 1;
	case OVX_TUNNEL_TYPE_IP_IN_GRE:
		return 3;
	default:
		return -1;
	}
}

/* The element's common part: addresses, VLAN, IP (host order words), tenant, queue. */
void fill_element(uint8_t *e, const uint8_t *omac, const uint8_t *imac, uint16_t ivlan, bool ipv6,
		  const uint32_t *ip, uint32_t tenant, uint16_t queue)
{
	// The element must come in zeroed: an IPv4 filter leaves the first 12 IP bytes unwritten, and
	// they are sent as they stand. The flags word is left to the caller, since it depends on the
	// form.
	memcpy(e + E_OUTER_MAC, omac, 6);
	memcpy(e + E_INNER_MAC, imac, 6);
	put16(e, E_INNER_VLAN, ivlan);
	if (ipv6) {
		// The words land at offsets 14, 18, 22 and 26 in the order given, so the last one ends at
		// byte 29, right before the flags at 30.
		for (unsigned i = 0; i < 4; i++)
			put32(e, E_IP + 4 * i, ntohl(ip[i]));
	} else {
		// An IPv4 address takes the last of the four words, at offset 26. Only ip[0] is read, so a
		// pointer to a single address is enough, which is what the legacy door passes.
		put32(e, E_IP + 12, ntohl(ip[0]));
	}
	put32(e, E_TENANT, tenant);
	put16(e, E_QUEUE, queue);
}

/* The key of an element, built in a zeroed record. */
void key_of(i40e_tunnel_key *k, const uint8_t *e)
{
	// Clearing the whole record also clears any padding, so keys built from equal elements are
	// equal byte for byte and not just field by field.
	memset(k, 0, sizeof(*k));
	memcpy(k->outer_mac, e + E_OUTER_MAC, 6);
	memcpy(k->inner_mac, e + E_INNER_MAC, 6);
	k->inner_vlan = get16(e, E_INNER_VLAN);
	// The flags hold the cloud type and the tunnel type, so the same addresses under another match
	// combination make a separate key. The queue is not copied: a second filter that differs only
	// in its queue counts as a duplicate.
	k->flags = get16(e, E_FLAGS);
	k->ip_type = (k->flags & CLOUD_IPV6) ? 1 : 0;
	// The tenant is read back as two halves, low half first: 0x00012345 is 0x2345 at offset 32 and
	// 0x0001 at offset 34.
	k->tenant_id = uint32_t(get16(e, E_TENANT)) | uint32_t(get16(e, E_TENANT + 2)) << 16;
	// The 32 words cover bytes 64 to 127, so even a normal-form element has to be a full big
	// buffer. Its general fields are zero there and add nothing to tell keys apart.
	for (unsigned w = 0; w < 32; w++)
		k->general_fields[w] = get16(e, E_GENERAL + 2 * w);
}

int send_cloud(i40e_hw *hw, uint16_t seid, uint8_t *e, bool big, bool add)
{
	/* The layer shifts some tenant ids in the buffer it is given: a copy goes. */
	uint8_t copy[I40E_CLOUD_ELEM_BIG];
	// The full big size is copied for both forms, so callers must pass a buffer of that size.
	// Keeping the caller's element unshifted matters because apply_filter() stores it and the
	// restore sends it again.
	memcpy(copy, e, sizeof(copy));
	if (add)
		return big ? i40e_aq_add_cloud_filters_big_buffer(hw, seid, copy, 1)
			   : i40e_aq_add_cloud_filters(hw, seid, copy, 1);
	return big ? i40e_aq_remove_cloud_filters_big_buffer(hw, seid, copy, 1)
		   : i40e_aq_remove_cloud_filters(hw, seid, copy, 1);
}

/* Add or remove one element with its record; 0 or a negative errno. */
int apply_filter(i40e_pf *pf, uint8_t *e, bool big, uint16_t seid, const i40e_tunnel_filter &meta, bool add)
{
	i40e_hw *hw = &pf->adapter->hw;
	i40e_tunnel_key key;
	// The key is taken from the finished element, so the flags and general fields must be in place
	// before this call. A removal has to rebuild the same element as the add did to find its
	// record.
	key_of(&key, e);
	const i40e_tunnel_filter *found = i40e_sw_tunnel_filter_lookup(pf, &key);
	if (add && found != nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Conflict with existing tunnel rules!\n",
			"i40e_dev_tunnel_filter_set");
		return -EINVAL;
	}
	if (!add && found == nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): There's no corresponding tunnel filter!\n",
			"i40e_dev_tunnel_filter_set");
		return -EINVAL;
	}
	// The firmware goes first and the record is dropped only once it agreed. After a refused
	// command the record is still there, so the removal can be tried again.
	if (!add) {
		if (send_cloud(hw, seid, e, big, false) < 0) {
			ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to delete a tunnel filter.\n",
				"i40e_dev_tunnel_filter_set");
			return -ENOTSUP;
		}
		return i40e_sw_tunnel_filter_del(pf, &key);
	}
	if (send_cloud(hw, seid, e, big, true) < 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to add a tunnel filter.\n",
			"i40e_dev_tunnel_filter_set");
		// The caller sees -ENOTSUP whatever code the firmware layer gave.
		return -ENOTSUP;
	}
	auto *rec = static_cast<i40e_tunnel_filter *>(ovx_zmalloc("tunnel_filter", sizeof(i40e_tunnel_filter), 0));
	if (rec == nullptr) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to alloc memory.\n",
			"i40e_dev_tunnel_filter_set");
		return -ENOMEM;
	}
	rec->input = key;
	rec->is_to_vf = meta.is_to_vf;
	rec->vf_id = meta.vf_id;
	rec->queue = meta.queue;
	// The element is kept whole, with its form and VSI, so that i40e_tunnel_filter_restore() can
	// send it again without the request it came from.
	memcpy(rec->element, e, I40E_CLOUD_ELEM_BIG);
	rec->big = big;
	rec->seid = seid;
	// The record belongs to the store from here on. If the insert fails it has already been freed,
	// so nothing may touch rec after this call.
	return i40e_sw_tunnel_filter_insert(pf, rec);
}

/* One replace-cloud-filters request. */
struct replace_row {
	// The four bytes initialise the command structure by position, so their order here must follow
	// the order of its fields.
	uint8_t cmd[4];
	uint8_t buf[12];
};

int replace(i40e_pf *pf, const replace_row *rows, unsigned n, bool l1, bool trace, const char *name)
{
	i40e_hw *hw = &pf->adapter->hw;
	// The replacement alters configuration that is global to the device, so it is refused before
	// any command when the port is set up to share the device with other drivers.
	if (pf->support_multi_driver) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Replace %s is not supported.\n", name,
			l1 ? "l1 filter" : "cloud filter");
		return I40E_NOT_SUPPORTED;
	}
	int ret = 0;
	for (unsigned i = 0; i < n; i++) {
		i40e_aqc_replace_cloud_filters_cmd cmd = {rows[i].cmd[0], rows[i].cmd[1], rows[i].cmd[2], rows[i].cmd[3]};
		// The firmware layer gets 64 bytes, of which a row supplies the first 12; the rest must be
		// zero.
		uint8_t buf[64] = {};
		memcpy(buf, rows[i].buf, sizeof(rows[i].buf));
		ret = i40e_aq_replace_cloud_filters(hw, &cmd, buf);
		// Rows go out in table order and the first failure ends the run. Rows sent before it stay
		// in force, as nothing here takes them back.
		if (ret < 0)
			return ret;
		if (trace)
			ovx_log(OVX_LOG_DEBUG, uint32_t(i40e_logtype_driver),
				l1 ? "%s(): Global configuration modification: cloud l1 type is changed from 0x%x to 0x%x\n"
				   : "%s(): Global configuration modification: cloud filter type is changed from 0x%x "
				     "to 0x%x\n",
				name, unsigned(cmd.new_filter_type), unsigned(cmd.valid_flags));
	}
	if (ret == 0)
		PMD_GLOBAL_CHANGE("replace cloud filter");
	return ret;
}

/* The big-buffer forms: flags and general fields by tunnel type; the
 * replacement runs the first time for the PF. -EINVAL for a type unknown. */
int big_form(i40e_pf *pf, const i40e_tunnel_conf *conf, uint8_t *e, uint16_t *flags)
{
	const uint32_t label = conf->tenant_id;
	switch (conf->tunnel_type) {
	case I40E_TUNNEL_TYPE_MPLSoUDP:
	case I40E_TUNNEL_TYPE_MPLSoGRE:
		// The flag belongs to the PF and both MPLS types share it, so a first MPLSoUDP filter also
		// spares a later MPLSoGRE filter the replacement.
		if (!pf->mpls_replace_flag) {
			(void)i40e_replace_mpls_l1_filter(pf);
			(void)i40e_replace_mpls_cloud_filter(pf);
			pf->mpls_replace_flag = true;
		}
		// The label's 20 bits are laid left-aligned over words 3 and 4. Label 0x12345 gives 0x1234
		// in word 3 and 0x5000 in word 4; bits above the twentieth are cut off.
		put16(e, E_GENERAL + 2 * 3, uint16_t(label >> 4));
		put16(e, E_GENERAL + 2 * 4, uint16_t((label & 0xF) << 12));
		// Word 5 differs between the two MPLS types and is part of the key, as are the flags, so
		// one label can have a filter for each of them.
		put16(e, E_GENERAL + 2 * 5, conf->tunnel_type == I40E_TUNNEL_TYPE_MPLSoUDP ? 0x40 : 0);
		*flags = conf->tunnel_type == I40E_TUNNEL_TYPE_MPLSoUDP ? 0x1091 : 0x1292;
		return 0;
	case I40E_TUNNEL_TYPE_QINQ:
		if (!pf->qinq_replace_flag) {
			if (i40e_cloud_filter_qinq_create(pf) < 0)
				ovx_log(OVX_LOG_DEBUG, uint32_t(i40e_logtype_driver),
					"%s(): QinQ tunnel filter already created.\n",
					"i40e_dev_consistent_tunnel_filter_set");
			pf->qinq_replace_flag = true;
		}
		// The inner VLAN also stands in the common part of the element, written by fill_element();
		// the outer VLAN travels only in word 1.
		put16(e, E_GENERAL + 2 * 0, conf->inner_vlan);
		put16(e, E_GENERAL + 2 * 1, uint16_t(conf->outer_vlan));
		*flags = 0x90;
		return 0;
	case I40E_TUNNEL_TYPE_GTPC:
	case I40E_TUNNEL_TYPE_GTPU: {
		if (!pf->gtp_replace_flag) {
			(void)i40e_replace_gtp_l1_filter(pf);
			(void)i40e_replace_gtp_cloud_filter(pf);
			pf->gtp_replace_flag = true;
		}
		// Control and user tunnels use separate word pairs, 6 and 7 or 9 and 10, which are byte
		// offsets 76 and 78 or 82 and 84 of the element.
		const unsigned w = conf->tunnel_type == I40E_TUNNEL_TYPE_GTPC ? 6 : 9;
		// The high half goes first here, the reverse of the tenant field: 0x12345678 becomes
		// 0x1234 in the first word and 0x5678 in the second.
		put16(e, E_GENERAL + 2 * w, uint16_t(label >> 16));
		put16(e, E_GENERAL + 2 * (w + 1), uint16_t(label & 0xFFFF));
		*flags = conf->tunnel_type == I40E_TUNNEL_TYPE_GTPC ? 0x91 : 0x92;
		return 0;
	}
	default:
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): tunnel type is not supported.\n",
			"i40e_dev_consistent_tunnel_filter_set");
		return -EINVAL;
	}
}

} // namespace

/* ---- the store ---- */

i40e_tunnel_filter *i40e_sw_tunnel_filter_lookup(i40e_pf *pf, const i40e_tunnel_key *key)
{
	return static_cast<i40e_tunnel_filter *>(i40e_store_lookup(pf, I40E_RULE_TUNNEL, key));
}

// Takes ownership of f in both outcomes: on success the store and the list hold it, on failure it
// is freed here and the caller gets the negative position as its error.
int i40e_sw_tunnel_filter_insert(i40e_pf *pf, i40e_tunnel_filter *f)
{
	const int32_t pos = i40e_store_add(pf, I40E_RULE_TUNNEL, &f->input, f, __func__, "tunnel");
	if (pos < 0) {
		ovx_free(f);
		return pos;
	}
	// Adding at the tail keeps the list in the order the filters were accepted, which is the order
	// the restore replays them in.
	TAILQ_INSERT_TAIL(&pf->tunnel_list, f, rules);
	return 0;
}

int i40e_sw_tunnel_filter_del(i40e_pf *pf, const i40e_tunnel_key *key)
{
	int32_t pos = 0;
	// When no record comes back, pos carries the error code instead of a position, and that is
	// what the caller gets.
	auto *f = static_cast<i40e_tunnel_filter *>(i40e_store_del(pf, I40E_RULE_TUNNEL, key, &pos, __func__, "tunnel"));
	if (f == nullptr)
		return pos;
	// The record is still linked in the list after the hash and map let go of it, so it has to be
	// unlinked before it is freed.
	TAILQ_REMOVE(&pf->tunnel_list, f, rules);
	ovx_free(f);
	return 0;
}

void i40e_tunnel_filter_restore(i40e_pf *pf)
{
	// The saved elements go straight to the firmware and not through apply_filter(), which would
	// refuse them because their records exist. A filter that fails is logged and the rest are
	// still sent.
	i40e_tunnel_filter *f;
	TAILQ_FOREACH(f, &pf->tunnel_list, rules)
	if (send_cloud(&pf->adapter->hw, f->seid, f->element, f->big, true) < 0)
		PMD_DRV_LOG(ERR, "Failed to add a tunnel filter.\n");
}

/* ---- the legacy and the generic-flow tunnel filters ---- */

int i40e_dev_tunnel_filter_set(i40e_pf *pf, const ovx_eth_tunnel_filter_conf *conf, bool add)
{
	const int hw_type = hw_tunnel_type(conf->tunnel_type);
	if (hw_type < 0) {
		PMD_DRV_LOG(ERR, "tunnel type is not supported.\n");
		return -EINVAL;
	}
	uint16_t type = 0;
	if (i40e_dev_get_filter_type(conf->filter_type, &type) != 0)
		return -EINVAL;
	uint8_t e[I40E_CLOUD_ELEM_BIG] = {};
	// Any IP type other than IPv4 is handled as IPv6, and then four address words are read.
	const bool ipv6 = conf->ip_type != OVX_TUNNEL_IPTYPE_IPV4;
	fill_element(e, conf->outer_mac, conf->inner_mac, conf->inner_vlan, ipv6,
		     ipv6 ? conf->ip_addr.ipv6_addr : &conf->ip_addr.ipv4_addr, conf->tenant_id, conf->queue_id);
	// A VXLAN, NVGRE or IP in GRE request gets the same flags from the generic door, so its key is
	// the same too: a filter added through one door is a duplicate, or can be removed, through the
	// other.
	put16(e, E_FLAGS, uint16_t(CLOUD_TO_QUEUE | (ipv6 ? CLOUD_IPV6 : 0) | type | hw_type << CLOUD_TUNNEL_SHIFT));
	i40e_tunnel_filter meta{};
	meta.queue = conf->queue_id;
	return apply_filter(pf, e, false, pf->main_vsi->seid, meta, add);
}

int i40e_dev_consistent_tunnel_filter_set(i40e_pf *pf, const i40e_tunnel_conf *conf, bool add)
{
	uint8_t e[I40E_CLOUD_ELEM_BIG] = {};
	const bool ipv6 = conf->ip_type != OVX_TUNNEL_IPTYPE_IPV4;
	fill_element(e, conf->outer_mac, conf->inner_mac, conf->inner_vlan, ipv6, conf->ip_addr, conf->tenant_id,
		     conf->queue_id);
	uint16_t flags = 0;
	bool big = false;
	const int hw_type = hw_tunnel_type(conf->tunnel_type);
	if (hw_type >= 0) {
		uint16_t type = 0;
		if (i40e_dev_get_filter_type(conf->filter_type, &type) != 0)
			return -EINVAL;
		flags = uint16_t(CLOUD_TO_QUEUE | type | hw_type << CLOUD_TUNNEL_SHIFT);
	} else {
		// Removals pass here as well, because the flags and general fields are needed to rebuild
		// the key.
		if (big_form(pf, conf, e, &flags) != 0)
			return -EINVAL;
		big = true;
	}
	put16(e, E_FLAGS, uint16_t(flags | (ipv6 ? CLOUD_IPV6 : 0)));
	i40e_vsi *vsi = pf->main_vsi;
	if (conf->is_to_vf) {
		/* A VF's VSI is the PF host's record: until the host keeps VF
		 * records, no VF id is below the count of those it has. */
		PMD_DRV_LOG(ERR, "Invalid argument.\n");
		return -EINVAL;
	}
	i40e_tunnel_filter meta{};
	meta.is_to_vf = conf->is_to_vf;
	meta.vf_id = conf->vf_id;
	meta.queue = conf->queue_id;
	return apply_filter(pf, e, big, vsi->seid, meta, add);
}

/* ---- the cloud-filter replacements ---- */

int i40e_replace_mpls_l1_filter(i40e_pf *pf)
{
	static const replace_row rows[] = {
		{{0x00, 0x0C, 0x11, 0x00}, {0xAC, 0, 0xFF, 0xFF, 0xAD, 0, 0, 0xF0, 0xC8, 0, 0x4C, 0x8C}}};
	return replace(pf, rows, 1, true, false, __func__);
}

int i40e_replace_mpls_cloud_filter(i40e_pf *pf)
{
	// Bytes a row does not list are zero by aggregate initialisation, so the short rows still fill
	// all 12 bytes.
	static const replace_row rows[] = {{{0x05, 0x0C, 0x11, 0x00}, {0x87, 0, 0, 0, 0x91}},
					   {{0x05, 0x0A, 0x12, 0x00}, {0x87, 0, 0, 0, 0x91}}};
	return replace(pf, rows, 2, false, false, __func__);
}

int i40e_replace_gtp_l1_filter(i40e_pf *pf)
{
	static const replace_row rows[] = {{{0x00, 0x0C, 0x12, 0x96}, {0xAC, 0, 0xFF, 0xFF, 0xAD, 0, 0xFF, 0xFF}},
					   {{0x00, 0x0B, 0x13, 0x95}, {0xAC, 0, 0xFF, 0xFF, 0xAD, 0, 0xFF, 0xFF}}};
	return replace(pf, rows, 2, true, true, __func__);
}

int i40e_replace_gtp_cloud_filter(i40e_pf *pf)
{
	static const replace_row rows[] = {{{0x01, 0x03, 0x11, 0x00}, {0x92, 0, 0, 0, 0x87}},
					   {{0x01, 0x04, 0x12, 0x00}, {0x93, 0, 0, 0, 0x87}}};
	return replace(pf, rows, 2, false, true, __func__);
}

int i40e_cloud_filter_qinq_create(i40e_pf *pf)
{
	static const replace_row rows[] = {{{0x00, 0x0A, 0x10, 0x00}, {0x88, 0, 0xFF, 0x0F, 0xA5, 0, 0xFF, 0x0F}},
					   {{0x01, 0x01, 0x10, 0x00}, {0x87, 0, 0, 0, 0x90}}};
	return replace(pf, rows, 2, false, true, __func__);
}

/* ---- UDP tunnel ports ---- */

namespace {

// The result is 0 for VXLAN, -EINVAL for a null request and -1 for other types; the callers pass
// it on unchanged. fn is only the name shown in the log.
int udp_type_check(const ovx_eth_udp_tunnel *t, const char *fn)
{
	if (t == nullptr)
		return -EINVAL;
	if (t->prot_type == OVX_TUNNEL_TYPE_VXLAN)
		return 0;
	if (t->prot_type == OVX_TUNNEL_TYPE_GENEVE || t->prot_type == OVX_TUNNEL_TYPE_TEREDO)
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Tunnel type is not supported now.\n", fn);
	else
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Invalid tunnel type\n", fn);
	return -1;
}

// Gives the lowest slot holding the port, or -1. Free slots hold 0, so a search for port 0 finds
// the first free one; callers with a real port must rule out 0 themselves.
int slot_of(const i40e_pf *pf, uint16_t port)
{
	for (unsigned i = 0; i < I40E_MAX_PF_UDP_OFFLOAD_PORTS; i++)
		if (pf->vxlan_ports[i] == port)
			return int(i);
	return -1;
}

} // namespace

int i40e_dev_udp_tunnel_port_add(ovx_eth_dev *dev, ovx_eth_udp_tunnel *t)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	const int ret = udp_type_check(t, "i40e_dev_udp_tunnel_port_add");
	if (ret != 0)
		return ret;
	/* Port 0 matches a free slot: it counts as offloaded. */
	if (slot_of(pf, t->udp_port) >= 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Port %d already offloaded\n", "i40e_add_vxlan_port",
			int(t->udp_port));
		return -EINVAL;
	}
	const int slot = slot_of(pf, 0);
	if (slot < 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver),
			"%s(): Maximum number of UDP ports reached, not adding port %d\n", "i40e_add_vxlan_port",
			int(t->udp_port));
		return -ENOSPC;
	}
	uint8_t index = 0;
	if (i40e_aq_add_udp_tunnel(&adapter_of_dev(dev)->hw, t->udp_port, 0, &index, nullptr) < 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to add VXLAN UDP port %d\n",
			"i40e_add_vxlan_port", int(t->udp_port));
		return -1;
	}
	ovx_log(OVX_LOG_INFO, uint32_t(i40e_logtype_driver), "%s(): Added port %d with AQ command with index %d\n",
		"i40e_add_vxlan_port", int(t->udp_port), int(index));
	// The table, bitmap and flag change only after the firmware took the port, so a failed command
	// leaves the slot free. Slot 2 sets bit 0x4 in the bitmap.
	pf->vxlan_ports[slot] = t->udp_port;
	pf->vxlan_bitmap = uint16_t(pf->vxlan_bitmap | 1u << slot);
	pf->flags |= I40E_FLAG_VXLAN;
	return 0;
}

int i40e_dev_udp_tunnel_port_del(ovx_eth_dev *dev, ovx_eth_udp_tunnel *t)
{
	i40e_pf *pf = &adapter_of_dev(dev)->pf;
	const int ret = udp_type_check(t, "i40e_dev_udp_tunnel_port_del");
	if (ret != 0)
		return ret;
	// The flag is set exactly while the bitmap has a bit, so a clear flag means there is no port
	// to look for.
	if (!(pf->flags & I40E_FLAG_VXLAN)) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): VXLAN UDP port was not configured.\n",
			"i40e_del_vxlan_port");
		return -EINVAL;
	}
	// Port 0 would match a free slot in slot_of(), so it is turned into not found before the
	// search.
	const int slot = t->udp_port == 0 ? -1 : slot_of(pf, t->udp_port);
	if (slot < 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Port %d doesn't exist\n", "i40e_del_vxlan_port",
			int(t->udp_port));
		return -EINVAL;
	}
	if (i40e_aq_del_udp_tunnel(&adapter_of_dev(dev)->hw, uint8_t(slot), nullptr) < 0) {
		ovx_log(OVX_LOG_ERR, uint32_t(i40e_logtype_driver), "%s(): Failed to delete VXLAN UDP port %d\n",
			"i40e_del_vxlan_port", int(t->udp_port));
		return -1;
	}
	ovx_log(OVX_LOG_INFO, uint32_t(i40e_logtype_driver), "%s(): Deleted port %d with AQ command with index %d\n",
		"i40e_del_vxlan_port", int(t->udp_port), slot);
	// Writing 0 gives the slot back for the next add.
	pf->vxlan_ports[slot] = 0;
	pf->vxlan_bitmap = uint16_t(pf->vxlan_bitmap & ~(1u << slot));
	if (pf->vxlan_bitmap == 0)
		pf->flags &= ~I40E_FLAG_VXLAN;
	return 0;
}

} // namespace ovx::i40e
