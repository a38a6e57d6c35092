/*
 * A zeda port of one MAC of the board's frame manager runs the conformance
 * list every Ethernet port driver runs. The runtime probes the MAC at
 * start-up; the zeda bus has no hot plug (its devices come from the
 * board's tree), so the list plugs and unplugs the port through a bus of
 * the test's own over the zeda device list, which calls the driver's probe
 * and remove. What the port sends leaves the MAC through the model's frame
 * path into a capture. Made-up IO addresses on --no-huge memory; root for
 * the bus scan's packet socket.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ovx_bus.h"
#include "ovx_bus_zeda.h"
#include "ovx_memory.h"
#include "ovx_platform.h"
#include "test_port_conformance.h"
#include "test_zeda_bus.h"
#include "zeda_ethdev.h"
#include "zeda_fman_path.h"

namespace {

/* Kept to the end of the process and never destroyed: the runtime holds
 * the board's mappings and portals until exit. */
ovx::zeda_model::Board *g_board;
ovx::zeda_model::FmanPath *g_path;
ovx::model::CaptureBackend *g_wire;

ovx_zeda_driver *net_driver()
{
	ovx_zeda_driver *drv;
	TAILQ_FOREACH(drv, &ovx_zeda_bus.driver_list, next)
		if (drv->drv_type == OVX_ZEDA_ETH)
			return drv;
	return nullptr;
}

ovx_zeda_device *zeda_device(ovx_device *dev)
{
	return reinterpret_cast<ovx_zeda_device *>(reinterpret_cast<char *>(dev) - offsetof(ovx_zeda_device, device));
}

int plug(ovx_device *dev)
{
	return ovx_zeda_probe(net_driver(), zeda_device(dev));
}
int unplug(ovx_device *dev)
{
	const int r = ovx_zeda_remove(zeda_device(dev));
	dev->driver = nullptr;
	return r;
}

/* "zedanet:fm1-mac1" as the zeda bus reads "zeda_bus:fm1-mac1". */
int parse(const char *name, void *out)
{
	constexpr char prefix[] = "zedanet:";
	if (strncmp(name, prefix, sizeof(prefix) - 1) != 0)
		return -EINVAL;
	return ovx_zeda_bus_parse(("zeda_bus:" + std::string(name + sizeof(prefix) - 1)).c_str(), out);
}

ovx_bus g_plug_bus = ovx_test::plug_bus("zedanet", ovx_zeda_find_device, plug, unplug, parse);

/* One MAC (fm1-mac1), no security engine; the port's queue is the MAC's
 * default queue from the tree, for every probe of the process. */
std::string environment()
{
	ovx::zeda_model::Topology t = ovx::zeda_model::Topology::standard();
	t.fmans[0].macs.resize(1);
	t.sec = false;
	g_board = new ovx::zeda_model::Board(t);
	if (!g_board->ok())
		return "the zeda board could not be made";
	if (!ovx_platform_root_is_set() || strcmp(ovx_platform_root(), "/") == 0)
		return "the zeda board's root is not in place";
	if (ovx_mem_set_made_up_iova(ovx_test::made_up_iova_base) != 0)
		return "made-up IO addresses refused";
	g_path = new ovx::zeda_model::FmanPath(*g_board);
	g_wire = new ovx::model::CaptureBackend();
	g_path->attach(0, 0, g_wire);
	setenv("ZEDA_DEFAULT_Q_ONLY", "1", 1);
	return "";
}

std::string take_over(const ovx_test::port_conformance &p)
{
	return ovx_test::take_over_by_plug_bus(&g_plug_bus, p, [](ovx_device *d) {
		return zeda_device(d)->eth_dev != nullptr;
	});
}

void give_back(const ovx_test::port_conformance &)
{
	ovx_bus_unregister(&g_plug_bus);
}

const ovx_test::port_setting model_setting = {
	.huge = false,
	.bus = "zedanet",
	.ready = take_over,
	.finish = give_back,
	.link_after_stop = "the link is the port's valid flag: up once its first receive queue has a buffer pool, "
			   "and a stop leaves it",
	.no_queue_stats = "the port's counters are its MAC's (frames, bytes, errors), none per queue",
	.no_secondary = "a secondary attaches to the primary's port of the MAC and makes none of its own",
};

} // namespace

OVX_PORT_CONFORMANCE(Zeda, {"fm1-mac1", "", nullptr, environment, &model_setting});
