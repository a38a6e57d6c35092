/*
 * rovan refused by the limits of kernel-backed ports, in a network
 * namespace of the test's own: the refusal keeps its message and adds the
 * line that names the limit, or the device and its driver's reason.
 */
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_test_env.h"
#include "rovan_spawn.h"
#include "test_netns.h"

namespace {

// One refused start. Each entry of vdevs becomes a --vdev option for the framework, app_extra goes
// to rovan itself, and both kept and reason must turn up in the output for the case to pass.
struct LimitCase {
	const char *name;
	std::vector<std::string> vdevs;
	std::vector<std::string> app_extra;
	const char *kept;
	const char *reason;
};

TEST(RovanPortLimits, RefusalNamesTheLimit)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root";
	if (!ovx_test::have_ip_tool())
		GTEST_SKIP() << "needs the ip tool";
	// The namespace comes before the veth pair, so the krl_ interfaces are made inside it, and the
	// spawned rovan inherits it across fork.
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	auto pair = std::make_unique<ovx_test::veth_pair>("krl_a", "krl_b");
	ASSERT_TRUE(pair->ok());

	// The steps above make krl_a and krl_b but not krl_x, which is what lets the last case fail on
	// its interface lookup.
	const LimitCase cases[] = {
		{"a tap port takes 1,522-byte frames", {"net_tap0,iface=krl_t0", "net_null1"},
		 {"--enable-jumbo", "--max-pkt-len", "9000"}, "Cannot configure device: err=-22, port=0\n",
		 "ROVAN: port 0 takes frames of at most 1522 bytes, --max-pkt-len asks for 9000\n"},
		/* Two lcores give every port two transmit queues. */
		{"a packet-socket port with one queue pair", {"net_af_packet0,iface=krl_a,qpairs=1", "net_null1"}, {},
		 "Cannot configure device: err=-22, port=0\n",
		 "ROVAN: port 0 has at most 1 transmit queues, rovan gives each port one per lcore: 2\n"},
		{"a packet-socket port on a mistyped interface", {"net_af_packet0,iface=krl_x", "net_null1"}, {},
		 "EAL: Bus (vdev) probe failed.\n",
		 "ROVAN: --vdev net_af_packet0 did not become a device: PMD: net_af_packet0: ioctl failed "
		 "(SIOCGIFINDEX)\n"},
	};
	for (const LimitCase &c : cases) {
		SCOPED_TRACE(c.name);
		const std::string prefix = rovan_unique_prefix("l");
		std::vector<std::string> args = {"-l", "0,1", "--no-pci", "--no-huge", "-m", "256", "--file-prefix", prefix};
		for (const std::string &v : c.vdevs)
			args.push_back("--vdev=" + v);
		for (const char *a : {"--", "-p", "0x3", "--config=(0,0,1),(1,0,1)", "--parse-ptype"})
			args.push_back(a);
		// These land after the "--" pushed above, so rovan's parser reads them and not the
		// framework's.
		args.insert(args.end(), c.app_extra.begin(), c.app_extra.end());
		rovan_run_result r = rovan_spawn(args);
		// Runs ahead of the ASSERT, which leaves the test at once on a time-out and would skip the
		// removal.
		ovx_test::cleanup_runtime_files(prefix);
		ASSERT_FALSE(r.timed_out) << r.output;
		// A child killed by a signal keeps exit_code -1, so a crash can't pass for a refusal.
		EXPECT_EQ(r.exit_code, 1) << r.output;
		EXPECT_NE(r.output.find(c.kept), std::string::npos) << "missing: " << c.kept << "\n" << r.output;
		EXPECT_NE(r.output.find(c.reason), std::string::npos) << "missing: " << c.reason << "\n" << r.output;
	}
}

} // namespace
