/*
 * The virtio-user port over the vhost-net stand-in: each process installs a
 * stand-in of its own, whose taps live in the test's network namespace.
 */
#include <string>

#include "test_port_conformance.h"
#include "vhost_net_model.h"

namespace {

std::string install_vhost_net(const ovx_test::port_conformance &)
{
	static vhost_net_model *model = vhost_net_model_create();
	if (model == nullptr)
		return "no vhost-net stand-in";
	int r = vhost_net_model_install(model);
	return r == 0 ? "" : "the vhost-net stand-in did not install: " + std::to_string(r);
}

const ovx_test::port_setting vhost_net_setting = {
	.ready = install_vhost_net,
	.no_secondary = "the port's data block is shared: a secondary's probe attaches to the primary's "
			"port of that name and makes none of its own",
};

} // namespace

OVX_PORT_CONFORMANCE(VirtioUser, {"net_virtio_user_conf", "path=/dev/vhost-net", nullptr,
				  ovx_test::tap_environment, &vhost_net_setting});
