/*
 * Flow rules of a zeda2 port (the generic flow table, handed out by filter
 * control). The DPNI classifies in two stages: the QoS table picks the
 * traffic class (the rule's group), the class's flow-steering table the
 * queue. Each table's key covers the fields of every pattern type used in
 * it so far; a rule writes its fields at fixed places of one key buffer,
 * which serves both tables:
 *
 *   key byte  0-5 Ethernet source   6-11 destination  12-13 EtherType
 *            14-15 VLAN tag control (never in one key with IPv4)
 *            14-17 IPv4 source  18-21 destination  22 IP protocol
 *            25-40 IPv6 source  41-56 destination
 *            58 ICMP type  59 code   60-63 UDP ports  64-67 TCP ports
 *            68-71 SCTP ports        72-73 GRE protocol
 *
 * Key profiles and pattern tables only grow over the port's life; a table
 * whose profile grew but was not programmed (the rule failed) is marked in
 * `flow_stale`, so the next rule programs it.
 */
#include <errno.h>
#include <string.h>

#include "ovx_ethdev_hw_kit.h"
#include "ovx_flow_driver.h"
#include "ovx_malloc.h"
#include "zeda2_ethdev.h"

namespace {

using ovx::ethdev::flow_cursor;

constexpr unsigned QOS_TABLE = ZEDA2_MAX_TCS; /* pattern[8]: the QoS key's types */
constexpr uint16_t QOS_STALE = 1u << QOS_TABLE;
constexpr unsigned KEY_BYTES = DPKG_KEY_IMAGE_SIZE; /* a rule's key and mask buffers */
constexpr uint16_t FS_MISS_ACTION = 0xFFFF;
constexpr uint8_t DIST_MODE_HASH = 1, DIST_MODE_FS = 2;
constexpr uint8_t KEY_IP_PROTO = 22;

/* Header protocols and fields of the extracts. */
constexpr uint32_t PROT_ETH = 2, PROT_VLAN = 3, PROT_IP = 6, PROT_TCP = 7, PROT_UDP = 8, PROT_SCTP = 11,
		   PROT_GRE = 29, PROT_ICMP = 32;
constexpr uint32_t F_ETH_DST = 1, F_ETH_SRC = 2, F_ETH_TYPE = 8, F_VLAN_TCI = 7, F_IP_SRC = 32, F_IP_DST = 64,
		   F_IP_PROTO = 16, F_L4_SRC = 1, F_L4_DST = 2, F_ICMP_TYPE = 1, F_ICMP_CODE = 2, F_GRE_TYPE = 1;

/* A field of an item: its key bytes, where the item's match value (`spec`) holds it,
 * and whether the type's default mask covers it. */
struct key_field {
	uint8_t key_at, spec_at, len;
	bool default_ones;
};

struct item_desc {
	ovx_flow_item_type type;
	uint8_t key_size;   /* after the item */
	uint8_t next_proto; /* written into key byte 22 (0: none) */
	uint8_t nx;
	struct {
		uint32_t prot, field;
	} x[3];
	uint8_t nf;
	key_field f[3];
};

const item_desc ITEMS[] = {
	{OVX_FLOW_ITEM_TYPE_ETH, 14, 0, 3, {{PROT_ETH, F_ETH_SRC}, {PROT_ETH, F_ETH_DST}, {PROT_ETH, F_ETH_TYPE}},
	 3, {{0, 6, 6, true}, {6, 0, 6, true}, {12, 12, 2, false}}},
	{OVX_FLOW_ITEM_TYPE_VLAN, 16, 0, 1, {{PROT_VLAN, F_VLAN_TCI}}, 1, {{14, 2, 2, true}}},
	{OVX_FLOW_ITEM_TYPE_IPV4, 23, 0, 3, {{PROT_IP, F_IP_SRC}, {PROT_IP, F_IP_DST}, {PROT_IP, F_IP_PROTO}},
	 3, {{14, 12, 4, true}, {18, 16, 4, true}, {22, 9, 1, false}}},
	{OVX_FLOW_ITEM_TYPE_IPV6, 57, 0, 2, {{PROT_IP, F_IP_SRC}, {PROT_IP, F_IP_DST}}, 2,
	 {{25, 8, 16, true}, {41, 24, 16, true}}},
	{OVX_FLOW_ITEM_TYPE_ICMP, 60, 0, 2, {{PROT_ICMP, F_ICMP_TYPE}, {PROT_ICMP, F_ICMP_CODE}}, 2,
	 {{58, 0, 1, true}, {59, 1, 1, true}}},
	{OVX_FLOW_ITEM_TYPE_UDP, 64, 17, 3, {{PROT_IP, F_IP_PROTO}, {PROT_UDP, F_L4_SRC}, {PROT_UDP, F_L4_DST}}, 2,
	 {{60, 0, 2, true}, {62, 2, 2, true}}},
	{OVX_FLOW_ITEM_TYPE_TCP, 68, 6, 3, {{PROT_IP, F_IP_PROTO}, {PROT_TCP, F_L4_SRC}, {PROT_TCP, F_L4_DST}}, 2,
	 {{64, 0, 2, true}, {66, 2, 2, true}}},
	{OVX_FLOW_ITEM_TYPE_SCTP, 72, 132, 3, {{PROT_IP, F_IP_PROTO}, {PROT_SCTP, F_L4_SRC}, {PROT_SCTP, F_L4_DST}}, 2,
	 {{68, 0, 2, true}, {70, 2, 2, true}}},
	{OVX_FLOW_ITEM_TYPE_GRE, 74, 0, 1, {{PROT_GRE, F_GRE_TYPE}}, 1, {{72, 2, 2, true}}},
};

const item_desc *item_of(int type)
{
	for (const item_desc &d : ITEMS)
		if (int(d.type) == type)
			return &d;
	return nullptr;
}

bool holds(const zeda2_pattern &t, int type)
{
	for (unsigned i = 0; i < t.item_count && i < ZEDA2_MAX_PATTERN_ITEMS; i++)
		if (t.pattern_type[i] == type)
			return true;
	return false;
}

bool supported_action(int type)
{
	return type == OVX_FLOW_ACTION_TYPE_QUEUE || type == OVX_FLOW_ACTION_TYPE_RSS;
}

uint64_t iova_of(const void *p)
{
	return uint64_t(uintptr_t(p));
}

} // namespace

/* The handle create returns: the rule argument of the entry commands with
 * its key and mask buffers, the class and place of its entries, and its action. */
struct zeda2_flow {
	struct dpni_rule_cfg rule;
	uint8_t tc_id;
	uint8_t tc_index;
	uint32_t action;
	uint16_t flow_id;
};

namespace {

/* ---- validate ------------------------------------------------------------ */

int check_attr(const dpni_attr &da, const ovx_flow_attr *attr)
{
	if (attr == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Invalid attributes are given\n\n");
		return -EINVAL;
	}
	int r = 0;
	if (attr->group >= da.num_rx_tcs) {
		ZEDA2_PMD_LOG(ERR, "Priority group is out of range\n\n");
		r = -EOPNOTSUPP;
	}
	if (attr->priority >= da.fs_entries) {
		ZEDA2_PMD_LOG(ERR, "Priority within the group is out of range\n\n");
		r = -EOPNOTSUPP;
	}
	if (attr->egress) {
		ZEDA2_PMD_LOG(ERR, "Flow configuration is not supported on egress side\n\n");
		r = -EOPNOTSUPP;
	}
	if (!attr->ingress) {
		ZEDA2_PMD_LOG(ERR, "Ingress flag must be configured\n\n");
		r = -EINVAL;
	}
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Invalid attributes are given\n\n");
	return r;
}

int check_pattern(const zeda2_dev_priv *priv, const ovx_flow_item pattern[])
{
	if (pattern == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Invalid pattern list is given\n\n");
		return -EINVAL;
	}
	int r = 0;
	for (flow_cursor it(pattern); !it.at_end(); it.next()) {
		const item_desc *d = item_of(it->type);
		if (d == nullptr) {
			r = -EOPNOTSUPP;
			if (it->last != nullptr && it->mask == nullptr)
				ZEDA2_PMD_LOG(ERR, "Invalid pattern type\n");
		}
		if (it->spec == nullptr)
			r = -EINVAL;
		for (unsigned t = 0; t < ZEDA2_MAX_PATTERNS; t++)
			if (priv->pattern[t].item_count >= ZEDA2_MAX_PATTERN_ITEMS)
				r = -EOPNOTSUPP;
	}
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Invalid pattern list is given\n\n");
	return r;
}

int check_actions(const ovx_flow_action actions[])
{
	if (actions == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Invalid action list is given\n\n");
		return -EINVAL;
	}
	int r = 0;
	for (flow_cursor it(actions); !it.at_end(); it.next())
		if (!supported_action(it->type))
			r = -EOPNOTSUPP;
	for (flow_cursor it(actions); !it.at_end(); it.next())
		if (it->type != OVX_FLOW_ACTION_TYPE_DROP && it->conf == nullptr)
			r = -EINVAL;
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Invalid action list is given\n\n");
	return r;
}

int zeda2_flow_validate(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
			const ovx_flow_action actions[], ovx_flow_error *)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	dpni_attr da{};
	int r = dpni_get_attributes(priv->dpni, 0, priv->token, &da);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure to get dpni@%p attribute, err code  %d\n\n", static_cast<void *>(priv->dpni), r);
		return r;
	}
	r = check_attr(da, attr);
	if (r != 0)
		return r;
	r = check_pattern(priv, pattern);
	if (r != 0)
		return r;
	return check_actions(actions);
}

/* ---- rule set-up ----------------------------------------------------------- */

/* What a rule's pattern changed: the QoS key, the class's key. */
struct key_change {
	bool qos = false, fs = false;
};

/*
 * The checks that need no table: every item of a supported type with a
 * match value (`spec`), every action a queue or RSS action with its
 * configuration, only one of them, and no key that would hold both VLAN
 * and IPv4 fields (their key bytes overlap). Nothing is recorded before they pass, so a
 * rule they refuse changes nothing.
 */
int precheck_rule(const zeda2_dev_priv *priv, unsigned g, const ovx_flow_item pattern[],
		  const ovx_flow_action actions[])
{
	if (pattern == nullptr || actions == nullptr) {
		ZEDA2_PMD_LOG(ERR, "%s\n\n", pattern == nullptr ? "Invalid pattern list is given" : "Invalid action list is given");
		return -EINVAL;
	}
	bool vlan = holds(priv->pattern[QOS_TABLE], OVX_FLOW_ITEM_TYPE_VLAN) || holds(priv->pattern[g], OVX_FLOW_ITEM_TYPE_VLAN);
	bool ipv4 = holds(priv->pattern[QOS_TABLE], OVX_FLOW_ITEM_TYPE_IPV4) || holds(priv->pattern[g], OVX_FLOW_ITEM_TYPE_IPV4);
	for (flow_cursor it(pattern); !it.at_end(); it.next()) {
		if (item_of(it->type) == nullptr) {
			ZEDA2_PMD_LOG(ERR, "Invalid action type\n");
			return -EOPNOTSUPP;
		}
		if (it->spec == nullptr) {
			ZEDA2_PMD_LOG(ERR, "Invalid pattern list is given\n\n");
			return -EINVAL;
		}
		vlan |= it->type == OVX_FLOW_ITEM_TYPE_VLAN;
		ipv4 |= it->type == OVX_FLOW_ITEM_TYPE_IPV4;
	}
	if (vlan && ipv4) {
		ZEDA2_PMD_LOG(ERR, "VLAN and IPv4 fields cannot share a key: their key bytes overlap\n\n");
		return -EOPNOTSUPP;
	}
	unsigned fates = 0;
	for (flow_cursor it(actions); !it.at_end(); it.next()) {
		if (!supported_action(it->type)) {
			ZEDA2_PMD_LOG(ERR, "Invalid action type\n");
			return -EOPNOTSUPP;
		}
		/* Destroy removes the entries of one action: a second would stay behind. */
		if (++fates > 1) {
			ZEDA2_PMD_LOG(ERR, "One queue or RSS action per rule\n\n");
			return -EOPNOTSUPP;
		}
		if (it->conf == nullptr ||
		    (it->type == OVX_FLOW_ACTION_TYPE_RSS &&
		     static_cast<const ovx_flow_action_rss *>(it->conf)->rss_conf == nullptr)) {
			ZEDA2_PMD_LOG(ERR, "Invalid action list is given\n\n");
			return -EINVAL;
		}
	}
	if (fates == 0) {
		/* A rule without one would record its types and program nothing. */
		ZEDA2_PMD_LOG(ERR, "Invalid action list is given\n\n");
		return -EINVAL;
	}
	return 0;
}

/* Appends a type and its extracts to a table and its profile; false when
 * either is full. */
bool add_type(zeda2_pattern &t, dpkg_profile_cfg &kg, const item_desc &d)
{
	if (t.item_count >= ZEDA2_MAX_PATTERN_ITEMS || kg.num_extracts + d.nx > DPKG_MAX_NUM_OF_EXTRACTS)
		return false;
	t.pattern_type[t.item_count++] = uint8_t(d.type);
	for (unsigned i = 0; i < d.nx; i++) {
		dpkg_extract &e = kg.extracts[kg.num_extracts++];
		e.type = DPKG_EXTRACT_FROM_HDR;
		e.extract.from_hdr.prot = d.x[i].prot;
		e.extract.from_hdr.type = DPKG_FULL_FIELD;
		e.extract.from_hdr.field = d.x[i].field;
	}
	return true;
}

void write_item(zeda2_flow *flow, const item_desc &d, const ovx_flow_item &item)
{
	auto *key = reinterpret_cast<uint8_t *>(uintptr_t(flow->rule.key_iova));
	auto *mask = reinterpret_cast<uint8_t *>(uintptr_t(flow->rule.mask_iova));
	const auto *spec = static_cast<const uint8_t *>(item.spec);
	const auto *m = static_cast<const uint8_t *>(item.mask);
	for (unsigned i = 0; i < d.nf; i++) {
		const key_field &f = d.f[i];
		memcpy(key + f.key_at, spec + f.spec_at, f.len);
		if (m != nullptr)
			memcpy(mask + f.key_at, m + f.spec_at, f.len);
		else
			memset(mask + f.key_at, f.default_ones ? 0xFF : 0, f.len);
	}
	if (d.next_proto != 0)
		key[KEY_IP_PROTO] = d.next_proto;
	flow->rule.key_size = d.key_size;
}

/* Step 1: the pattern into the tables, the profiles and the rule's key. */
int record_pattern(zeda2_dev_priv *priv, zeda2_flow *flow, unsigned g, const ovx_flow_item pattern[],
		   key_change *ch)
{
	for (flow_cursor it(pattern); !it.at_end(); it.next()) {
		const item_desc &d = *item_of(it->type);
		zeda2_pattern &qos = priv->pattern[QOS_TABLE], &fs = priv->pattern[g];
		bool ok = qos.item_count < ZEDA2_MAX_PATTERN_ITEMS && fs.item_count < ZEDA2_MAX_PATTERN_ITEMS;
		if (ok && !holds(qos, d.type)) {
			ok = add_type(qos, priv->qos_key_cfg, d);
			ch->qos |= ok;
		}
		if (ok && !holds(fs, d.type)) {
			ok = add_type(fs, priv->fs_key_cfg[g], d);
			ch->fs |= ok;
		}
		if (!ok) {
			ZEDA2_PMD_LOG(ERR, "Maximum limit for different pattern type = %d\n\n", ZEDA2_MAX_PATTERN_ITEMS);
			return -EOPNOTSUPP;
		}
		write_item(flow, d, *it.get());
	}
	return 0;
}

/* `rss`: the RSS action's message on a failure. */
int program_qos(zeda2_dev_priv *priv, bool rss)
{
	if (dpkg_prepare_key_cfg(&priv->qos_key_cfg, priv->qos_extract_param) < 0) {
		ZEDA2_PMD_LOG(ERR, "Unable to prepare extract parameters\n");
		return -1;
	}
	dpni_qos_tbl_cfg cfg{};
	cfg.key_cfg_iova = iova_of(priv->qos_extract_param);
	cfg.discard_on_miss = 1;
	cfg.keep_entries = 1;
	cfg.default_tc = 0;
	const int r = dpni_set_qos_table(priv->dpni, 0, priv->token, &cfg);
	if (r < 0) {
		if (rss)
			ZEDA2_PMD_LOG(ERR, "Distribution can not be configured(%d)\n\n", r);
		else
			ZEDA2_PMD_LOG(ERR, "Distribution cannot be configured.(%d)\n", r);
		return -1;
	}
	priv->flow_stale &= uint16_t(~QOS_STALE);
	return 0;
}

/* The queues of one traffic class. */
unsigned class_queues(const zeda2_dev_priv *priv)
{
	return priv->rx_tc_count != 0 ? priv->nb_rx_queues / priv->rx_tc_count : 0;
}

int program_fs(zeda2_dev_priv *priv, unsigned g)
{
	if (dpkg_prepare_key_cfg(&priv->fs_key_cfg[g], priv->fs_extract_param[g]) < 0) {
		ZEDA2_PMD_LOG(ERR, "Unable to prepare extract parameters\n");
		return -1;
	}
	dpni_rx_tc_dist_cfg cfg{};
	cfg.dist_size = uint16_t(class_queues(priv));
	cfg.dist_mode = DIST_MODE_FS;
	cfg.key_cfg_iova = iova_of(priv->fs_extract_param[g]);
	cfg.fs_miss_action = FS_MISS_ACTION;
	cfg.default_flow_id = 0;
	cfg.keep_entries = 1;
	const int r = dpni_set_rx_tc_dist(priv->dpni, 0, priv->token, uint8_t(g), &cfg);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "Distribution cannot be configured.(%d)\n", r);
		return -1;
	}
	priv->flow_stale &= uint16_t(~(1u << g));
	return 0;
}

/* Whether the queue lies in class g's range; -95 with the message if not. */
int check_queue(const zeda2_dev_priv *priv, unsigned g, unsigned index)
{
	const unsigned q = class_queues(priv);
	if (index < g * q || index >= g * q + q) {
		ZEDA2_PMD_LOG(ERR, "Queue/Group combination are not supported\n\n");
		return -EOPNOTSUPP;
	}
	return 0;
}

int queue_action(zeda2_dev_priv *priv, zeda2_flow *flow, const dpni_attr &da, const ovx_flow_action_queue &conf,
		 key_change ch)
{
	const unsigned g = flow->tc_id;
	int r = check_queue(priv, g, conf.index);
	if (r != 0)
		return r;
	flow->action = OVX_FLOW_ACTION_TYPE_QUEUE;
	flow->flow_id = conf.index;
	if ((ch.qos || (priv->flow_stale & QOS_STALE)) && program_qos(priv, false) != 0)
		return -1;
	if ((ch.fs || (priv->flow_stale & (1u << g))) && program_fs(priv, g) != 0)
		return -1;
	const uint16_t qos_index = uint16_t(g * da.fs_entries + flow->tc_index);
	r = dpni_add_qos_entry(priv->dpni, 0, priv->token, &flow->rule, uint8_t(g), qos_index);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "Error in addnig entry to QoS table(%d)\n", r);
		return r;
	}
	dpni_fs_action_cfg act{};
	act.flc = 0;
	act.flow_id = uint16_t(conf.index - g * class_queues(priv));
	act.options = 0;
	r = dpni_add_fs_entry(priv->dpni, 0, priv->token, uint8_t(g), flow->tc_index, &flow->rule, &act);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "Error in adding entry to FS table(%d)\n", r);
		/* The rule is refused: its QoS entry must not steer into the class on its own. */
		(void)dpni_remove_qos_entry(priv->dpni, 0, priv->token, &flow->rule);
		return r;
	}
	return 0;
}

int rss_dist(zeda2_dev_priv *priv, unsigned g, const ovx_flow_action_rss &rss)
{
	dpkg_profile_cfg kg;
	int r = zeda2_distset_to_dpkg_profile_cfg(rss.rss_conf->rss_hf, &kg);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "unable to set flow distribution.please check queue config\n\n");
		return r;
	}
	auto *buf = static_cast<uint8_t *>(ovx_zmalloc(nullptr, DPKG_KEY_IMAGE_SIZE, 64));
	if (buf == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory allocation failure\n\n");
		return -1;
	}
	if (dpkg_prepare_key_cfg(&kg, buf) < 0) {
		ZEDA2_PMD_LOG(ERR, "Unable to prepare extract parameters\n");
		ovx_free(buf);
		return -1;
	}
	dpni_rx_tc_dist_cfg cfg{};
	cfg.dist_size = rss.num;
	cfg.dist_mode = DIST_MODE_HASH;
	cfg.key_cfg_iova = iova_of(buf);
	cfg.fs_miss_action = FS_MISS_ACTION;
	cfg.keep_entries = 0;
	r = dpni_set_rx_tc_dist(priv->dpni, 0, priv->token, uint8_t(g), &cfg);
	ovx_free(buf);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "Distribution cannot be configured: %d\n\n", r);
		return -1;
	}
	/* The class hashes now: its flow-steering key is no longer programmed. */
	priv->flow_stale |= uint16_t(1u << g);
	return 0;
}

int rss_action(zeda2_dev_priv *priv, zeda2_flow *flow, const dpni_attr &da, const ovx_flow_action_rss &rss,
	       key_change ch)
{
	const unsigned g = flow->tc_id, q = da.num_queues;
	for (unsigned i = 0; i < rss.num; i++)
		if (rss.queue[i] < g * q || rss.queue[i] >= g * q + q) {
			ZEDA2_PMD_LOG(ERR, "Queue/Group combination are not supported\n\n");
			return -EOPNOTSUPP;
		}
	flow->action = OVX_FLOW_ACTION_TYPE_RSS;
	int r = rss_dist(priv, g, rss);
	if (r != 0)
		return r;
	if ((ch.fs || (priv->flow_stale & QOS_STALE)) &&
	    program_qos(priv, true) != 0)
		return -1;
	r = dpni_add_qos_entry(priv->dpni, 0, priv->token, &flow->rule, uint8_t(g),
			       uint16_t(g * da.fs_entries + flow->tc_index));
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "Error in entry addition in QoS table(%d)\n", r);
		return r;
	}
	return 0;
}

/* The rule's key must fit the tables it goes into. */
int check_key_size(const zeda2_flow *flow, const dpni_attr &da, bool fs)
{
	const unsigned size = flow->rule.key_size;
	if (size > da.qos_key_size || (fs && size > da.fs_key_size)) {
		ZEDA2_PMD_LOG(ERR, "Rule key of %u bytes is above the interface's key size (QoS %u, flow steering %u)\n\n",
			      size, unsigned(da.qos_key_size), unsigned(da.fs_key_size));
		return -EOPNOTSUPP;
	}
	return 0;
}

int run_actions(zeda2_dev_priv *priv, zeda2_flow *flow, const ovx_flow_action actions[], key_change ch)
{
	dpni_attr da{};
	int r = dpni_get_attributes(priv->dpni, 0, priv->token, &da);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Failure to get attribute. dpni@%p err code(%d)\n\n", static_cast<void *>(priv->dpni), r);
		return r;
	}
	for (flow_cursor it(actions); !it.at_end(); it.next()) {
		const bool queue = it->type == OVX_FLOW_ACTION_TYPE_QUEUE;
		r = check_key_size(flow, da, queue);
		if (r == 0 && queue) {
			const auto &conf = *static_cast<const ovx_flow_action_queue *>(it->conf);
			r = check_queue(priv, flow->tc_id, conf.index);
		}
		if (r != 0)
			return r;
	}
	for (flow_cursor it(actions); !it.at_end(); it.next()) {
		if (it->type == OVX_FLOW_ACTION_TYPE_QUEUE)
			r = queue_action(priv, flow, da, *static_cast<const ovx_flow_action_queue *>(it->conf), ch);
		else
			r = rss_action(priv, flow, da, *static_cast<const ovx_flow_action_rss *>(it->conf), ch);
		if (r != 0)
			return r;
	}
	return r;
}

} // namespace

int zeda2_generic_flow_set(struct zeda2_flow *flow, struct ovx_eth_dev *dev, const struct ovx_flow_attr *attr,
			   const struct ovx_flow_item pattern[], const struct ovx_flow_action actions[])
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	if (attr == nullptr || attr->group >= priv->rx_tc_count) {
		ZEDA2_PMD_LOG(ERR, "%s\n\n", attr == nullptr ? "Invalid attributes are given" : "Priority group is out of range");
		return attr == nullptr ? -EINVAL : -EOPNOTSUPP;
	}
	const unsigned g = attr->group;
	int r = precheck_rule(priv, g, pattern, actions);
	if (r != 0)
		return r;
	flow->tc_id = uint8_t(g);
	flow->tc_index = uint8_t(attr->priority);
	key_change ch;
	r = record_pattern(priv, flow, g, pattern, &ch);
	if (r == 0)
		r = run_actions(priv, flow, actions, ch);
	if (r != 0) {
		/* The types stay recorded: the tables they grew are programmed by the next rule. */
		if (ch.qos)
			priv->flow_stale |= QOS_STALE;
		if (ch.fs)
			priv->flow_stale |= uint16_t(1u << g);
	}
	return r;
}

namespace {

void free_flow(zeda2_flow *flow)
{
	ovx_free(reinterpret_cast<void *>(uintptr_t(flow->rule.key_iova)));
	ovx_free(reinterpret_cast<void *>(uintptr_t(flow->rule.mask_iova)));
	ovx_free(flow);
}

ovx_flow *zeda2_flow_create(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item pattern[],
			    const ovx_flow_action actions[], ovx_flow_error *)
{
	auto *flow = static_cast<zeda2_flow *>(ovx_zmalloc(nullptr, sizeof(zeda2_flow), 64));
	if (flow == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Failure to allocate memory for flow\n");
		return nullptr;
	}
	void *key = ovx_zmalloc(nullptr, KEY_BYTES, 64);
	void *mask = ovx_zmalloc(nullptr, KEY_BYTES, 64);
	flow->rule.key_iova = iova_of(key);
	flow->rule.mask_iova = iova_of(mask);
	flow->rule.key_size = 0;
	if (key == nullptr || mask == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory allocation failure for rule configration\n\n");
		free_flow(flow);
		return nullptr;
	}
	if ((zeda2_filter_type & OVX_ETH_FILTER_GENERIC) != OVX_ETH_FILTER_GENERIC) {
		ZEDA2_PMD_LOG(ERR, "Filter type (%d) not supported\n", int(zeda2_filter_type));
		return reinterpret_cast<ovx_flow *>(flow);
	}
	const int r = zeda2_generic_flow_set(flow, dev, attr, pattern, actions);
	if (r < 0) {
		ZEDA2_PMD_LOG(ERR, "Failure to create flow, return code (%d)\n", r);
		free_flow(flow);
		return nullptr;
	}
	return reinterpret_cast<ovx_flow *>(flow);
}

int zeda2_flow_destroy(ovx_eth_dev *dev, ovx_flow *handle, ovx_flow_error *)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	auto *flow = reinterpret_cast<zeda2_flow *>(handle);
	if (flow == nullptr) {
		ZEDA2_PMD_LOG(ERR, "No flow to destroy\n");
		return -EINVAL;
	}
	int r = 0;
	if (flow->action == OVX_FLOW_ACTION_TYPE_QUEUE || flow->action == OVX_FLOW_ACTION_TYPE_RSS) {
		const bool queue = flow->action == OVX_FLOW_ACTION_TYPE_QUEUE;
		r = dpni_remove_qos_entry(priv->dpni, 0, priv->token, &flow->rule);
		if (r < 0) {
			if (queue)
				ZEDA2_PMD_LOG(ERR, "Error in adding entry to QoS table(%d)\n", r);
			else
				ZEDA2_PMD_LOG(ERR, "Error in entry addition in QoS table(%d)\n", r);
			return r;
		}
		if (queue) {
			r = dpni_remove_fs_entry(priv->dpni, 0, priv->token, flow->tc_id, &flow->rule);
			if (r < 0) {
				ZEDA2_PMD_LOG(ERR, "Error in entry addition in FS table(%d)\n", r);
				return r;
			}
		}
	} else {
		/* A flow created while the generic filter type was not in use
		 * holds no entry; it is still released. */
		ZEDA2_PMD_LOG(ERR, "Action type (%d) is not supported\n", int(flow->action));
		r = -EOPNOTSUPP;
	}
	free_flow(flow);
	return r;
}

int zeda2_flow_flush(ovx_eth_dev *dev, ovx_flow_error *)
{
	zeda2_dev_priv *priv = zeda2_priv(dev);
	dpni_qos_tbl_cfg qos{};
	qos.key_cfg_iova = iova_of(priv->qos_extract_param);
	qos.discard_on_miss = 0;
	qos.keep_entries = 0;
	qos.default_tc = 0;
	int r = dpni_set_qos_table(priv->dpni, 0, priv->token, &qos);
	if (r < 0)
		ZEDA2_PMD_LOG(ERR, "QoS table is not reset to default: %d\n\n", r);
	for (unsigned tc = 0; tc < priv->rx_tc_count; tc++) {
		dpni_rx_tc_dist_cfg cfg{};
		r = dpni_set_rx_tc_dist(priv->dpni, 0, priv->token, uint8_t(tc), &cfg);
		if (r < 0)
			ZEDA2_PMD_LOG(ERR, "Error (%d) in flushing entries for TC (%d)\n", r, int(tc));
		/* The class has no key now: the next rule of its types programs it again. */
		priv->flow_stale |= uint16_t(1u << tc);
	}
	return r;
}

int zeda2_flow_query(ovx_eth_dev *, ovx_flow *, enum ovx_flow_action_type, void *, ovx_flow_error *)
{
	return 0;
}

} // namespace

const struct ovx_flow_ops zeda2_flow_ops = {
	.validate = zeda2_flow_validate,
	.create = zeda2_flow_create,
	.destroy = zeda2_flow_destroy,
	.flush = zeda2_flow_flush,
	.query = zeda2_flow_query,
	.isolate = nullptr,
};
