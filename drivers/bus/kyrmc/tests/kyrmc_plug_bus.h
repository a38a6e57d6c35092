/*
 * A bus of a test's own over the kyrmc device list, for the lists that plug
 * and unplug a device by name (the conformance lists). The kyrmc bus has no
 * hot plug (its objects come and go with the container): this one calls
 * the probe and remove of the driver `take_over` names. The runtime probes
 * the device at start-up; `take_over` removes that device's class device
 * and puts this bus first in the bus list, so the object's name finds it.
 * One plugged driver per test program.
 */
#ifndef KYRMC_PLUG_BUS_H
#define KYRMC_PLUG_BUS_H

#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_bus.h"
#include "ovx_bus_kyrmc.h"
#include "qm_engine.h"
#include "test_plug_bus.h"
#include "zeda2_model.h"

namespace kyrmc_plug {

/* The list's board, kept to the end of the process and never destroyed:
 * the runtime holds the board's descriptors until exit, after the model's
 * own statics go. */
inline ovx::platform::FakePciTree *g_tree;
inline ovx::zeda2_model::Board *g_board;
inline ovx::zeda2_model::Topology g_topo;

/* The objects stay, but the tree's files in /dev/shm would outlive the
 * process: they go when the program's tests are done, before the runtime's
 * exit (which holds open descriptors, not paths). */
class TreeFiles : public testing::Environment {
public:
	void TearDown() override
	{
		if (g_tree == nullptr)
			return;
		std::error_code ec;
		std::filesystem::remove_all(g_tree->root(), ec);
	}
};
[[maybe_unused]] inline const testing::Environment *const g_tree_files = testing::AddGlobalTestEnvironment(new TreeFiles);

/* A board of `objects`, dpbp.3's pool with 1024 buffers; null when it
 * could not be made. Not yet there for the runtime (activate_board). */
inline ovx::zeda2_model::Board *make_board(const std::vector<std::string> &objects)
{
	g_tree = new ovx::platform::FakePciTree();
	g_topo.objects = objects;
	g_board = new ovx::zeda2_model::Board(*g_tree, g_topo);
	if (!g_board->ok() || g_board->qm().bp_create(3 % 255 + 1, 1024) != 0)
		return nullptr;
	return g_board;
}

/* The board's tree is there, and the runtime started next finds its container. */
inline void activate_board()
{
	g_tree->activate();
	setenv("DPRC", g_topo.container.c_str(), 1);
}

inline constexpr const char *kBusName = "kyrmcplug";
inline const char *g_driver; /* the driver the bus plugs with */

inline ovx_zeda2_driver *driver()
{
	ovx_zeda2_driver *drv;
	TAILQ_FOREACH(drv, &ovx_kyrmc_bus.driver_list, next)
		if (g_driver != nullptr && strcmp(drv->driver.name, g_driver) == 0)
			return drv;
	return nullptr;
}

inline ovx_zeda2_device *zeda2_device(ovx_device *dev)
{
	return reinterpret_cast<ovx_zeda2_device *>(reinterpret_cast<char *>(dev) - offsetof(ovx_zeda2_device, device));
}

inline int plug(ovx_device *dev)
{
	ovx_zeda2_driver *drv = driver();
	return drv != nullptr ? drv->probe(drv, zeda2_device(dev)) : -ENODEV;
}
inline int unplug(ovx_device *dev)
{
	ovx_zeda2_driver *drv = driver();
	const int r = drv != nullptr ? drv->remove(zeda2_device(dev)) : -ENODEV;
	dev->driver = nullptr;
	return r;
}

inline ovx_bus bus = ovx_test::plug_bus(kBusName, ovx_kyrmc_find_device, plug, unplug, ovx_kyrmc_parse);

/* The object `name` the runtime probed with `drv` goes; the bus plugs it
 * from now on. The container's name leaves the environment (a secondary
 * started from here finds none). "" or what failed. */
inline std::string take_over(const char *drv, const char *name)
{
	unsetenv("DPRC");
	g_driver = drv;
	ovx_device *dev = ovx_kyrmc_find_device(nullptr, [](const ovx_device *d, const void *n) {
		return strcmp(d->name, static_cast<const char *>(n));
	}, name);
	/* the class device the driver made of it (port, crypto or raw device) */
	if (dev == nullptr || zeda2_device(dev)->eth_dev == nullptr)
		return "the runtime made no device of " + std::string(name);
	if (unplug(dev) != 0)
		return "the probed device did not go";
	ovx_test::register_plug_bus_first(&bus);
	return "";
}

inline void give_back()
{
	ovx_bus_unregister(&bus);
}

} // namespace kyrmc_plug

#endif
