/*
 * The vhost port with a virtio-user port of the same process as its front
 * end (a second port beside it): the front end's start brings the vhost
 * port's link up.
 */
#include <unistd.h>

#include <string>

#include "ovx_bus_vdev.h"
#include "test_port_conformance.h"

namespace {

std::string socket_path()
{
	return "/tmp/kova_vhconf" + std::to_string(getpid()) + ".sock";
}

const char *peer_name()
{
	return ovx_test::is_secondary() ? "net_virtio_user_vhcs" : "net_virtio_user_vhcp";
}

std::string vhost_args(const ovx_test::port_conformance &)
{
	return "iface=" + socket_path();
}

int front_end_up(const ovx_test::port_conformance &)
{
	ovx_mempool *mp = ovx_mempool_lookup("conf_pool");
	if (mp == nullptr)
		return -ENOENT;
	int port = ovx_test::make_port(peer_name(), ("path=" + socket_path()).c_str(), mp);
	return port < 0 ? -EIO : 0;
}

void front_end_down(const ovx_test::port_conformance &)
{
	uint16_t id;
	if (ovx_eth_dev_get_port_by_name(peer_name(), &id) == 0) {
		ovx_eth_dev_stop(id);
		ovx_eth_dev_close(id);
	}
	EXPECT_EQ(ovx_vdev_uninit(peer_name()), 0);
}

/* The front end shares its process's hugepage memory with the back end, one
 * file a page and at most eight files. */
const ovx_test::port_setting front_end_setting = {
	.huge = true,
	.huge_mb = 16,
	.args = vhost_args,
	.peer_up = front_end_up,
	.peer_down = front_end_down,
	.ports = 2,
	.link_after_stop = "the link is the front end's connection: a stop only stops the queues",
	.no_secondary = "the front end here is a virtio-user port, whose data block is shared: a secondary's "
			"virtio-user probe attaches to the primary's port of that name and makes none of its own",
};

} // namespace

OVX_PORT_CONFORMANCE(Vhost, {"net_vhost_conf", "", nullptr, nullptr, &front_end_setting});
