/*
 * The one fixed classification rule rovan asks of the platform's mux
 * device 0: IPv4 packets whose protocol is 17 go to the mux's interface 2.
 * Its result is not used; without that device (and in builds without its
 * driver) nothing is installed, which is worth a line only where zeda2
 * ports are in use: anywhere else there is no mux to miss.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_ethdev.h"
#include "ovx_log.h"
#include "ovx_net_hdr.h"
#include "rovan.h"

namespace {

/* The pattern item and action records the mux driver reads. */
struct mux_flow_item {
	int type;
	const void *match; /* the values to match */
	const void *last;
	const void *mask;
};

struct mux_flow_action {
	int type;
	const void *conf;
};

struct mux_action_vf {
	uint32_t reserved : 1;
	uint32_t original : 1;
	uint32_t id;
};

constexpr int FLOW_ITEM_TYPE_IPV4 = 10;
constexpr unsigned IPV4_HDR_NEXT_PROTO_OFFSET = offsetof(struct ovx_ipv4_hdr, next_proto_id);
constexpr uint8_t IPPROTO_UDP_ = 17;

bool have_zeda2_port()
{
	for (uint16_t port = 0; port < ovx_eth_dev_count(); port++) {
		struct ovx_eth_dev_info info;
		memset(&info, 0, sizeof(info));
		ovx_eth_dev_info_get(port, &info);
		if (info.driver_name != nullptr && strcmp(info.driver_name, "net_zeda2") == 0)
			return true;
	}
	return false;
}

} // namespace

/* Provided by the platform's network driver when it is built in. */
extern "C" void *ovx_pmd_zeda2_mux_flow_create(uint32_t dpdmux_id, void *pattern[], void *actions[])
	__attribute__((weak));

void rovan_install_mux_rule(void)
{
	uint8_t ipv4_match[sizeof(struct ovx_ipv4_hdr)];
	memset(ipv4_match, 0, sizeof(ipv4_match));
	ipv4_match[IPV4_HDR_NEXT_PROTO_OFFSET] = IPPROTO_UDP_;
	static const uint8_t mask = 0xFF;
	mux_flow_item item = {FLOW_ITEM_TYPE_IPV4, ipv4_match, nullptr, &mask};
	mux_action_vf vf = {};
	vf.id = 2;
	mux_flow_action action = {0, &vf};
	void *pattern[1] = {&item};
	void *actions[1] = {&action};

	if (ovx_pmd_zeda2_mux_flow_create == nullptr) {
		if (have_zeda2_port())
			ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_USER1,
				"ROVAN: no zeda2 mux device 0, IPv4/UDP rule not installed\n");
		return;
	}
	(void)ovx_pmd_zeda2_mux_flow_create(0, pattern, actions);
}
