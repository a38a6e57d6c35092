/*
 * The DPDMUX objects of the container and the one call that steers frames
 * arriving on a mux's uplink to a downstream interface: a custom key of
 * one byte (the IP protocol), and an entry {key, mask} -> interface.
 * Frames no entry matches go to interface 1 (set when the object is
 * opened). There is no call that removes a rule.
 */
#include <errno.h>
#include <string.h>

#include <sys/queue.h>

#include "mc_dpdmux.h"
#include "ovx_common.h"
#include "ovx_flow.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"
#include "zeda2_ethdev.h"

/* One per DPDMUX object, in scan order, never freed. */
struct zeda2_dpdmux_dev {
	TAILQ_ENTRY(zeda2_dpdmux_dev) next;
	struct mc_io dpdmux; /* the shared command portal */
	uint16_t token;
	uint32_t dpdmux_id;
	uint8_t num_ifs;
};

/* The rule record a caller gets back; its first three fields are the
 * classification-rule argument of the entry command. */
struct zeda2_mux_rule {
	uint64_t key_iova;
	uint64_t mask_iova;
	uint8_t key_size;
	uint8_t key_area[DPKG_KEY_IMAGE_SIZE];
	uint8_t mask_area[DPKG_KEY_IMAGE_SIZE];
};

namespace {

TAILQ_HEAD(zeda2_dpdmux_dev_list, zeda2_dpdmux_dev);
zeda2_dpdmux_dev_list dpdmux_dev_list = TAILQ_HEAD_INITIALIZER(dpdmux_dev_list);

constexpr uint16_t DEFAULT_IF = 1;
constexpr uint32_t PROT_IP = 6, F_IP_PROTO = 16;
constexpr unsigned IPV4_NEXT_PROTO = 9; /* byte of the IPv4 header */

zeda2_dpdmux_dev *find_mux(uint32_t id)
{
	zeda2_dpdmux_dev *d;
	TAILQ_FOREACH(d, &dpdmux_dev_list, next)
		if (d->dpdmux_id == id)
			return d;
	return nullptr;
}

/* The records a rule reads, each checked before the mux is touched. */
bool rule_records_ok(ovx_flow_item *pattern[], ovx_flow_action *actions[])
{
	const char *what = nullptr;
	if (pattern[0]->spec == nullptr)
		what = "the IPv4 item has no match value";
	else if (pattern[0]->mask == nullptr)
		what = "the IPv4 item has no mask";
	else if (actions == nullptr || actions[0] == nullptr)
		what = "no action given";
	else if (actions[0]->conf == nullptr)
		what = "the action has no configuration";
	if (what != nullptr)
		ZEDA2_PMD_LOG(ERR, "Invalid mux rule: %s\n", what);
	return what == nullptr;
}

/* The mux's custom key: the IP protocol byte. 0 or -1 after its message. */
int set_protocol_key(zeda2_dpdmux_dev *d)
{
	auto *buf = static_cast<uint8_t *>(ovx_zmalloc(nullptr, DPKG_KEY_IMAGE_SIZE, 64));
	if (buf == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Unable to allocate flow-dist parameters\n");
		return -1;
	}
	dpkg_profile_cfg kg;
	memset(&kg, 0, sizeof(kg));
	kg.num_extracts = 1;
	kg.extracts[0].type = DPKG_EXTRACT_FROM_HDR;
	kg.extracts[0].extract.from_hdr.prot = PROT_IP;
	kg.extracts[0].extract.from_hdr.type = DPKG_FULL_FIELD;
	kg.extracts[0].extract.from_hdr.field = F_IP_PROTO;
	int r = dpkg_prepare_key_cfg(&kg, buf);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "dpkg_prepare_key_cfg failed: err(%d)\n", r);
		ovx_free(buf);
		return -1;
	}
	r = dpdmux_set_custom_key(&d->dpdmux, 0, d->token, uint64_t(uintptr_t(buf)));
	/* The firmware has read the image once the command completed. */
	ovx_free(buf);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "dpdmux_set_custom_key failed: err(%d)\n", r);
		return -1;
	}
	return 0;
}

} // namespace

extern "C" int zeda2_create_dpdmux_device(int, struct vfio_device_info *, int dpdmux_id)
{
	ZEDA2_PMD_TRACE();
	auto *d = static_cast<zeda2_dpdmux_dev *>(ovx_zmalloc(nullptr, sizeof(zeda2_dpdmux_dev), 0));
	if (d == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory allocation failed for DPDMUX Device\n");
		return -1;
	}
	d->dpdmux.regs = ovx_mcp_ptr_list != nullptr ? ovx_mcp_ptr_list[0] : nullptr;
	int r = dpdmux_open(&d->dpdmux, 0, dpdmux_id, &d->token);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "Unable to open dpdmux object: err(%d)\n", r);
		ovx_free(d);
		return -1;
	}
	dpdmux_attr attr{};
	r = dpdmux_get_attributes(&d->dpdmux, 0, d->token, &attr);
	if (r != 0)
		ZEDA2_PMD_LOG(ERR, "Unable to get dpdmux attr: err(%d)\n", r);
	else if ((r = dpdmux_if_set_default(&d->dpdmux, 0, d->token, DEFAULT_IF)) != 0)
		ZEDA2_PMD_LOG(ERR, "setting default interface failed in %s\n", __func__);
	if (r != 0) {
		/* No record keeps it: the object is closed again. */
		(void)dpdmux_close(&d->dpdmux, 0, d->token);
		ovx_free(d);
		return -1;
	}
	d->dpdmux_id = uint32_t(dpdmux_id);
	d->num_ifs = uint8_t(attr.num_ifs);
	TAILQ_INSERT_TAIL(&dpdmux_dev_list, d, next);
	return 0;
}

extern "C" struct zeda2_mux_rule *ovx_pmd_zeda2_mux_flow_create(uint32_t dpdmux_id, struct ovx_flow_item *pattern[],
								struct ovx_flow_action *actions[])
{
	if (pattern == nullptr || pattern[0] == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Invalid mux rule: no pattern item given\n");
		return nullptr;
	}
	if (pattern[0]->type != OVX_FLOW_ITEM_TYPE_IPV4) {
		ZEDA2_PMD_LOG(ERR, "Not supported pattern type: %d\n", int(pattern[0]->type));
		return nullptr;
	}
	if (!rule_records_ok(pattern, actions))
		return nullptr;
	zeda2_dpdmux_dev *d = find_mux(dpdmux_id);
	if (d == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Invalid dpdmux_id: %d\n", int(dpdmux_id));
		return nullptr;
	}
	if (set_protocol_key(d) != 0)
		return nullptr;
	auto *rule = static_cast<zeda2_mux_rule *>(ovx_zmalloc(nullptr, sizeof(zeda2_mux_rule), 64));
	if (rule == nullptr) {
		ZEDA2_PMD_LOG(ERR, "Memory allocation failure for rule configration\n\n");
		return nullptr;
	}
	rule->key_area[0] = static_cast<const uint8_t *>(pattern[0]->spec)[IPV4_NEXT_PROTO];
	rule->mask_area[0] = *static_cast<const uint8_t *>(pattern[0]->mask);
	rule->key_size = 1;
	rule->key_iova = uint64_t(uintptr_t(rule->key_area));
	rule->mask_iova = uint64_t(uintptr_t(rule->mask_area));
	/* The first action's configuration carries the VF id; its type is not looked at. */
	const auto *vf = static_cast<const ovx_flow_action_vf *>(actions[0]->conf);
	if (vf->id < 1 || vf->id > d->num_ifs) {
		ZEDA2_PMD_LOG(ERR, "Invalid destination id\n\n");
		ovx_free(rule);
		return nullptr;
	}
	const dpdmux_rule_cfg cfg = {rule->key_iova, rule->mask_iova, rule->key_size};
	dpdmux_cls_action action{};
	action.dest_if = uint16_t(vf->id);
	const int r = dpdmux_add_custom_cls_entry(&d->dpdmux, 0, d->token, &cfg, &action);
	if (r != 0) {
		ZEDA2_PMD_LOG(ERR, "dpdmux_add_custom_cls_entry failed: err(%d)\n", r);
		ovx_free(rule);
		return nullptr;
	}
	return rule;
}

namespace {

struct ovx_zeda2_object dpdmux_obj = {{nullptr, nullptr}, "dpdmux", ZEDA2_MUX, zeda2_create_dpdmux_device};

OVX_INIT(zeda2_dpdmux_register)
{
	ovx_kyrmc_object_register(&dpdmux_obj);
}

} // namespace

OVX_PMD_INFO(dpdmux);
