/*
 * rovan between the engine's two MACs with the kernel on the far side:
 * taps in a namespace of the test's own carrying the traffic of the
 * in-memory test, and the kernel's ping from one host namespace to the
 * other through rovan, every reply with the time to live rovan lowered.
 * Root.
 */
#include <stdio.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "rovan_pfe.h"
#include "test_netns.h"

namespace {

using namespace pfe_test;

TEST_F(RovanPfeModel, ForwardsBetweenTheMacsOverTaps)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root (taps in a namespace)";
	ovx_test::EalArgs eal;
	ASSERT_TRUE(prepare(eal));
	over_taps("rvpfe", pfe().gemac(0), pfe().gemac(1), [&](const Wires &w) {
		ASSERT_GE(eal.init(), 0);
		forward(w);
	});
}

/* Runs a shell-free command and returns its standard output. */
std::string output_of(const std::string &cmd)
{
	std::string out;
	FILE *f = popen(cmd.c_str(), "r");
	if (f == nullptr)
		return out;
	char buf[512];
	while (fgets(buf, sizeof(buf), f) != nullptr)
		out += buf;
	pclose(f);
	return out;
}

/* Two named namespaces for the hosts, each with one end of rovan's wire. */
class HostNamespaces {
public:
	explicit HostNamespaces(const std::string &tag) : a_("pfe-a-" + tag), b_("pfe-b-" + tag) {}
	~HostNamespaces()
	{
		ovx_test::run_program({"ip", "netns", "del", a_});
		ovx_test::run_program({"ip", "netns", "del", b_});
	}
	/* Host `ns` on interface `dev` (moved in, given `mac`), address
	 * `addr`/24, the other subnet through `gw` at `gw_mac`. */
	bool host(const std::string &ns, const std::string &dev, const uint8_t mac[6], const std::string &addr,
		  const std::string &other, const std::string &gw, const uint8_t gw_mac[6])
	{
		const std::vector<std::vector<std::string>> steps = {
			{"ip", "netns", "add", ns},
			{"ip", "link", "set", dev, "netns", ns},
			{"ip", "-n", ns, "link", "set", dev, "address", mac_text(mac)},
			{"ip", "-n", ns, "link", "set", "lo", "up"},
			{"ip", "-n", ns, "link", "set", dev, "up"},
			{"ip", "-n", ns, "addr", "add", addr + "/24", "dev", dev},
			{"ip", "-n", ns, "route", "add", other, "via", gw},
			{"ip", "-n", ns, "neigh", "add", gw, "lladdr", mac_text(gw_mac), "dev", dev},
		};
		for (const auto &s : steps)
			if (ovx_test::run_program(s) != 0)
				return false;
		return true;
	}
	const std::string &a() const { return a_; }
	const std::string &b() const { return b_; }

private:
	std::string a_, b_;
};

TEST_F(RovanPfeModel, KernelPingCrossesRovanWithItsTimeToLiveLowered)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root (network namespaces)";
	if (!ovx_test::have_ip_tool() || access("/usr/bin/ping", X_OK) != 0)
		GTEST_SKIP() << "needs ip and ping";
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);
	ovx_test::EalArgs eal;
	ASSERT_TRUE(prepare(eal));
	ASSERT_GE(eal.init(), 0);
	uint8_t mac[2][6];
	port_mac(0, mac[0]);
	port_mac(1, mac[1]);
	const std::string tag = std::to_string(getpid());
	ovx::model::TapBackend tap0("rvpa" + tag), tap1("rvpb" + tag);
	ASSERT_TRUE(tap0.ok() && tap1.ok());
	/* Namespaces without an uplink: the public ranges stay inside them. */
	HostNamespaces ns(tag);
	ASSERT_TRUE(ns.host(ns.a(), tap0.name(), HOP_MAC[0], "1.1.1.2", "2.1.1.0/24", "1.1.1.1", mac[0]));
	ASSERT_TRUE(ns.host(ns.b(), tap1.name(), HOP_MAC[1], "2.1.1.2", "1.1.1.0/24", "2.1.1.1", mac[1]));
	pfe().gemac(0).set_backend(&tap0);
	pfe().gemac(1).set_backend(&tap1);
	pfe().gemac(0).start();
	pfe().gemac(1).start();
	ASSERT_TRUE(rovan_two_ports());
	std::string out;
	std::thread pinger([&] {
		out = output_of("ip netns exec " + ns.a() + " ping -c5 -i 0.2 -W 5 2.1.1.2 2>&1");
		__atomic_store_n(&force_quit, 1, __ATOMIC_RELAXED);
	});
	rovan_run();
	pinger.join();
	rovan_close_ports();
	pfe().gemac(0).stop();
	pfe().gemac(1).stop();
	pfe().gemac(0).set_backend(nullptr);
	pfe().gemac(1).set_backend(nullptr);
	EXPECT_NE(out.find("5 packets transmitted, 5 received"), std::string::npos) << out;
	size_t ttl63 = 0;
	for (size_t at = out.find("ttl=63"); at != std::string::npos; at = out.find("ttl=63", at + 1))
		ttl63++;
	EXPECT_EQ(ttl63, 5u) << out;
}

} // namespace
