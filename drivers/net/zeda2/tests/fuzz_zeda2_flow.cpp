/*
 * Flow rules and mux calls as an application might hand them over, into
 * the zeda2 driver over the board's firmware: item and action types (any,
 * also unsupported ones), null or given match values, masks, last
 * values and configurations, up to eleven items (past the ten-type and
 * ten-extract limits), RSS queue lists. Validate and create must answer
 * without reading a null record; a created rule's entries must all go
 * with its destroy; the firmware is never pointed outside the container's
 * DMA map; a mux rule comes back only for a whole call with an interface
 * of the mux.
 *
 * Input: byte 0 the attribute (bits 0-1 group, 2 ingress, 3 egress, 4-7
 * priority), byte 1 the item count (bits 0-3) and action count (bits
 * 4-5); per item a type, a flags byte (bit 0 match value, 1 mask, 2
 * last) and 24 bytes of match value (the mask their complement); per
 * action a type, a flags byte (bit 0 configuration, bits 1-3 RSS queue
 * count, bit 4 hash set), two queue index bytes; then the mux call's
 * shape byte and destination byte.
 */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_flow.h"
#include "ovx_flow_driver.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "zeda2_ethdev.h"
#include "zeda2_model.h"

namespace {

namespace zm = ovx::zeda2_model;

ovx::platform::FakePciTree *tree;
zm::Board *board;
ovx_eth_dev *dev;
const ovx_flow_ops *ops;

struct Input {
	const uint8_t *p, *end;
	bool take(size_t n, const uint8_t **out)
	{
		if (size_t(end - p) < n)
			return false;
		*out = p;
		p += n;
		return true;
	}
};

/* Fresh flow state: the firmware's tables reset, the driver's key profiles empty. */
void reset_flows(zeda2_dev_priv *priv)
{
	ovx_flow_error err{};
	(void)ops->flush(dev, &err);
	memset(priv->pattern, 0, sizeof(priv->pattern));
	memset(&priv->qos_key_cfg, 0, sizeof(priv->qos_key_cfg));
	memset(priv->fs_key_cfg, 0, sizeof(priv->fs_key_cfg));
}

void mux_call(Input &in)
{
	const uint8_t *b;
	if (!in.take(2, &b))
		return;
	const uint8_t shape = b[0];
	uint8_t ip[20] = {}, mask = 0xFF;
	ip[9] = shape & 0x80 ? 17 : 6;
	ovx_flow_action_vf vf{};
	vf.id = b[1] % 4;
	ovx_flow_item item{shape & 1 ? OVX_FLOW_ITEM_TYPE_IPV4 : OVX_FLOW_ITEM_TYPE_UDP, shape & 2 ? ip : nullptr, nullptr,
			   shape & 4 ? &mask : nullptr};
	ovx_flow_action act{OVX_FLOW_ACTION_TYPE_END, shape & 8 ? &vf : nullptr};
	ovx_flow_item *pattern[1] = {shape & 0x10 ? &item : nullptr};
	ovx_flow_action *actions[1] = {shape & 0x20 ? &act : nullptr};
	zeda2_mux_rule *r = ovx_pmd_zeda2_mux_flow_create(0, shape & 0x40 ? pattern : nullptr, actions);
	const bool whole = (shape & 0x7F) == 0x7F && vf.id >= 1 && vf.id <= 2;
	if (r != nullptr && !whole)
		abort();
	ovx_free(r);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	tree = new ovx::platform::FakePciTree;
	zm::Topology t;
	t.objects = {"dpmcp.1", "dpni.1", "dpbp.3", "dpio.31", "dpio.33", "dpdmux.0"};
	t.attributes["dpni.1"] = {{"num_rx_tcs", 2}, {"num_queues", 4}, {"qos_key_size", 80}, {"fs_key_size", 80}};
	board = new zm::Board(*tree, t);
	if (!board->ok())
		abort();
	tree->activate();
	setenv("DPRC", t.container.c_str(), 1);
	std::string prefix = "--file-prefix=fzflow" + std::to_string(getpid());
	const char *argv[] = {"fuzz_zeda2_flow", "--no-pci", "--no-huge", "-m", "64", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		abort();
	unsetenv("DPRC");
	ovx_log_set_global_level(OVX_LOG_CRIT);
	uint16_t port;
	if (ovx_eth_dev_get_port_by_name("dpni.1", &port) != 0)
		abort();
	dev = &ovx_eth_devices[port];
	if (zeda2_dev_flow_ctrl(dev, OVX_ETH_FILTER_GENERIC, OVX_ETH_FILTER_GET, &ops) != 0)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Input in{data, data + size};
	const uint8_t *h;
	if (!in.take(2, &h))
		return 0;
	reset_flows(zeda2_priv(dev));
	ovx_flow_attr attr{};
	attr.group = h[0] & 3;
	attr.ingress = (h[0] >> 2) & 1;
	attr.egress = (h[0] >> 3) & 1;
	attr.priority = h[0] >> 4;
	const unsigned nitems = (h[1] & 0xF) % 12, nacts = (h[1] >> 4) & 3;
	std::vector<std::vector<uint8_t>> specs, masks;
	std::vector<ovx_flow_item> items;
	for (unsigned i = 0; i < nitems; i++) {
		const uint8_t *b;
		if (!in.take(26, &b))
			return 0;
		specs.emplace_back(40, 0);
		masks.emplace_back(40, 0);
		memcpy(specs.back().data(), b + 2, 24);
		for (unsigned k = 0; k < 24; k++)
			masks.back()[k] = uint8_t(~b[2 + k]);
		const int type = b[0] % 22 == 0 ? 1 : b[0] % 22; /* END only at the end; VOID may appear */
		items.push_back({ovx_flow_item_type(type), b[1] & 1 ? specs.back().data() : nullptr,
				 b[1] & 4 ? specs.back().data() : nullptr, b[1] & 2 ? masks.back().data() : nullptr});
	}
	items.push_back({OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr});
	ovx_eth_rss_conf hash{};
	hash.rss_hf = 1u << 2 | 1u << 4;
	std::vector<std::vector<uint8_t>> confs;
	std::vector<ovx_flow_action> actions;
	for (unsigned i = 0; i < nacts; i++) {
		const uint8_t *b;
		if (!in.take(4, &b))
			return 0;
		confs.emplace_back(sizeof(ovx_flow_action_rss) + 16, 0);
		const int type = b[0] % 12 == 0 ? 1 : b[0] % 12;
		if (type == OVX_FLOW_ACTION_TYPE_RSS) {
			auto *rss = reinterpret_cast<ovx_flow_action_rss *>(confs.back().data());
			rss->rss_conf = b[1] & 0x10 ? &hash : nullptr;
			rss->num = uint16_t((b[1] >> 1) & 7) % 5;
			for (unsigned q = 0; q < rss->num; q++)
				rss->queue[q] = uint16_t((b[2] + q) % 10);
		} else {
			memcpy(confs.back().data(), b + 2, 2);
		}
		actions.push_back({ovx_flow_action_type(type), b[1] & 1 ? confs.back().data() : nullptr});
	}
	actions.push_back({OVX_FLOW_ACTION_TYPE_END, nullptr});

	ovx_flow_error err{};
	(void)ops->validate(dev, &attr, items.data(), actions.data(), &err);
	ovx_flow *flow = ops->create(dev, &attr, items.data(), actions.data(), &err);
	if (flow != nullptr && ops->destroy(dev, flow, &err) != 0)
		abort();
	zm::DpniState st;
	if (!board->firmware().dpni_state(1, &st) || !st.qos.empty())
		abort(); /* an entry no rule holds */
	for (const auto &fs : st.fs)
		if (!fs.second.empty())
			abort();
	mux_call(in);
	if (zm::claim_dma_faults() != 0)
		abort();
	return 0;
}
