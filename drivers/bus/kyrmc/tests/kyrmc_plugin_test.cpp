/*
 * The board's plug-in: loaded with "-d" from a directory that holds its
 * topology file, it builds the board before the bus scans.
 */
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kyrmc_private.h"
#include "ovx_devfile.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_test_env.h"
#include "zeda2_fault_guard.h"

namespace {

namespace fs = std::filesystem;

using KyrmcPlugin = zeda2_test::FaultGuard;

TEST_F(KyrmcPlugin, ReadsTheTopologyBesideIt)
{
	char tmpl[] = "/tmp/kyrmc-plugin-XXXXXX";
	ASSERT_NE(mkdtemp(tmpl), nullptr);
	const fs::path dir = tmpl;
	std::error_code ec;
	fs::copy_file(ZEDA2_BOARD_PLUGIN, dir / "zeda2_board.so", ec);
	ASSERT_FALSE(ec) << ec.message();
	{
		std::ofstream f(dir / "zeda2.topology");
		f << "container = dprc.5\n"
		     "iommu_group = 51\n"
		     "object = dpmcp.1\n"
		     "object = dpni.2 num_queues=4\n"
		     "object = dpbp.3\n"
		     "object = dpsw.1\n";
	}
	/* The plug-in is for programs without platform code (rovan): this
	 * one lets go of its own VFIO stand-in's paths, so the plug-in's
	 * stand-in answers them as it would there. */
	for (const char *p : {"/dev/vfio", "/sys/module/vfio", "/sys/module/vfio_pci"})
		ASSERT_EQ(ovx_devfile_unclaim(p), 0) << p;
	setenv("DPRC", "dprc.5", 1);
	ovx_test::EalArgs args;
	args.arg("-d").arg((dir / "zeda2_board.so").string());
	ASSERT_GE(args.init(), 0);
	std::vector<std::string> names;
	struct ovx_zeda2_device *dev;
	TAILQ_FOREACH(dev, &ovx_kyrmc_bus.device_list, next)
	names.push_back(dev->device.name);
	EXPECT_EQ(names, (std::vector<std::string>{"dpni.2", "dpbp.3"})) << "the portal left the list, dpsw.1 skipped";
	EXPECT_NE(ovx_mcp_ptr_list, nullptr) << "the firmware answered the version query";
	unsetenv("DPRC");
	fs::remove_all(dir, ec);
}

} // namespace
