/*
 * The conformance list every Ethernet port driver runs: configure, start,
 * stop and close; queue limits; statistics reset; removal that gives back
 * every heap block, buffer and port id; and a secondary process that makes
 * a port of its own next to the primary's (needs hugepages, skipped
 * without them). A driver's test program instantiates it with one line:
 *
 *   #include "test_port_conformance.h"
 *   OVX_PORT_CONFORMANCE(Null, {"net_null_conf", "size=64"});
 *
 * A port that needs an interface names an environment function, which runs
 * before the runtime starts (primary only; a secondary inherits what it
 * made) and returns why the test must be skipped, or "" when ready:
 *
 *   OVX_PORT_CONFORMANCE(Tap, {"net_tap_conf", "iface=kconf0", "iface=kconf1",
 *                              ovx_test::tap_environment});
 *
 * A port that is more than a virtual device on its own names a
 * port_setting: hugepages for the whole list, runtime arguments (a model
 * board's PCI tree), the bus that plugs it, what to make once the runtime
 * runs (the members of an aggregate port), arguments made per process (a
 * socket path), a peer that brings its link up, and the rows it cannot
 * meet by design with the reason. Other ports (members, peers, the other
 * functions of a card) may exist beside it: the list counts from what
 * there was before the port came.
 *
 * Include it in one source file per test program: it defines the tests.
 */
#ifndef TEST_PORT_CONFORMANCE_H
#define TEST_PORT_CONFORMANCE_H

#include <string.h>
#include <unistd.h>

#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "ovx_bus.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "ovx_test_wait.h"
#include "test_frame.h"
#include "test_list_runtime.h"
#include "test_netns.h"
#include "test_plug_bus.h"
#include "test_port.h"

namespace ovx_test {

struct port_conformance;

/* What a port needs beyond a virtual device of its own. */
struct port_setting {
	bool huge = false;                           /* the whole list on hugepages (DMA, a kernel side) */
	unsigned huge_mb = 64;                       /* how much of them (the list's secondary case too) */
	void (*eal_args)(EalArgs &) = nullptr;       /* more runtime arguments (primary) */
	const char *bus = nullptr;                   /* the bus that plugs the device; null: vdev */
	/* Runs once the runtime started, in each process: "" or what failed;
	 * `finish` removes what it made when the test ends. */
	std::string (*ready)(const port_conformance &) = nullptr;
	void (*finish)(const port_conformance &) = nullptr;
	/* The device arguments in this process (a path of its own); null: args. */
	std::string (*args)(const port_conformance &) = nullptr;
	/* Made after the port and removed before it: what its link needs. */
	int (*peer_up)(const port_conformance &) = nullptr;
	void (*peer_down)(const port_conformance &) = nullptr;
	/* Ports the device makes, its own sub-devices' included. */
	uint16_t ports = 1;
	/* Why the link stays up after a stop (it follows a peer, not the
	 * port's state); null: a stop takes it down. */
	const char *link_after_stop = nullptr;
	/* Why the port keeps no per-queue counters; null: it does. */
	const char *no_queue_stats = nullptr;
	/* Why a secondary cannot make a port of its own; null: it can. */
	const char *no_secondary = nullptr;
	/* Why the port's bursts move no frames (its data path is not there);
	 * null: they do. The rows that count frames are not applicable then. */
	const char *no_frames = nullptr;
	/* Why closing the port also removes it (the driver's close releases
	 * it); null: a closed port stays until removed. */
	const char *close_releases = nullptr;
	/* Why the port's counters cannot be reset; null: they can. */
	const char *no_stats_reset = nullptr;
};

struct port_conformance {
	const char *name;                      /* device name */
	const char *args = "";                 /* device arguments */
	const char *secondary_args = nullptr;  /* of the secondary's port; null: args */
	std::string (*environment)() = nullptr; /* why to skip, or "" */
	const port_setting *setting = nullptr; /* null: a virtual device on its own */
};

/* The reason a port moves no frames, or null. */
inline const char *no_frames(const port_conformance &p)
{
	return p.setting != nullptr ? p.setting->no_frames : nullptr;
}

/* The port's device arguments in this process. */
inline std::string conformance_args(const port_conformance &p)
{
	if (p.setting != nullptr && p.setting->args != nullptr)
		return p.setting->args(p);
	return is_secondary() && p.secondary_args != nullptr ? p.secondary_args : p.args;
}

inline port_options conformance_options(const port_conformance &p)
{
	port_options o;
	if (p.setting != nullptr)
		o.bus = p.setting->bus;
	return o;
}

/* For a port on the PCI bus: the runtime scans the (fake or guest) tree. */
inline void pci_eal_args(EalArgs &args)
{
	args.with_pci();
}

/* The runtime probed the function at its start; the list plugs it itself.
 * Its descriptor-ring zones outlive its queues (found again by name at
 * the next set-up): one set-up here makes them, so that the list's cycles
 * start from where they end. */
inline std::string unplug_probed_pci(const port_conformance &p)
{
	int r = ovx_eal_hotplug_remove("pci", p.name);
	if (r != 0)
		return "the probed function did not go: " + std::to_string(r);
	port_options o;
	o.bus = "pci";
	o.start = false;
	o.leak_check = false;
	test_port first(p.name, "", ovx_mempool_lookup("conf_pool"), o);
	return first.ok() ? "" : "the first set-up failed: " + first.error();
}

/* The port the runtime probed at start-up goes (has_port tells whether the
 * device made one); the plug bus plugs it from now on. */
inline std::string take_over_by_plug_bus(ovx_bus *bus, const port_conformance &p, bool (*has_port)(ovx_device *))
{
	ovx_device *dev = bus->find_device(nullptr, [](const ovx_device *d, const void *name) {
		return strcmp(d->name, static_cast<const char *>(name));
	}, p.name);
	if (dev == nullptr || !has_port(dev))
		return "the runtime made no port of " + std::string(p.name);
	if (bus->unplug(dev) != 0)
		return "the probed port did not go";
	register_plug_bus_first(bus);
	return "";
}

/* The port under test with its peer, which goes first. */
class conformance_port {
public:
	conformance_port(const port_conformance &p, ovx_mempool *mp, port_options o)
		: p_(p), args_(conformance_args(p)), port_(p.name, args_.c_str(), mp, o)
	{
		if (port_.ok() && p.setting != nullptr && p.setting->peer_up != nullptr) {
			int r = p.setting->peer_up(p);
			peer_ = r == 0;
			if (!peer_)
				peer_error_ = "the peer failed: " + std::to_string(r);
		}
	}
	~conformance_port()
	{
		if (peer_)
			p_.setting->peer_down(p_);
	}
	conformance_port(const conformance_port &) = delete;
	conformance_port &operator=(const conformance_port &) = delete;

	bool ok() const { return port_.ok() && peer_error_.empty(); }
	std::string error() const { return port_.ok() ? peer_error_ : port_.error(); }
	uint16_t id() const { return port_.id(); }

private:
	const port_conformance &p_;
	std::string args_;
	test_port port_;
	bool peer_ = false;
	std::string peer_error_;
};

inline void PrintTo(const port_conformance &p, std::ostream *os)
{
	*os << p.name;
}

/* A namespace of the test's own, for ports over tap interfaces. */
inline std::string tap_environment()
{
	if (geteuid() != 0 || access("/dev/net/tun", R_OK | W_OK) != 0)
		return "needs root and /dev/net/tun (network namespaces, tap interfaces)";
	int r = enter_net_namespace();
	return r == 0 ? "" : std::string("cannot make a network namespace: ") + strerror(-r);
}

/* A namespace with the veth pair "kconf0"/"kconf1", for ports over an
 * existing interface; the pair goes with the namespace. */
inline std::string veth_environment()
{
	if (geteuid() != 0)
		return "needs root (network namespaces and packet sockets)";
	if (!have_ip_tool())
		return "needs the ip tool (iproute2)";
	int r = enter_net_namespace();
	if (r != 0)
		return std::string("cannot make a network namespace: ") + strerror(-r);
	static std::unique_ptr<veth_pair> pair;
	pair = std::make_unique<veth_pair>("kconf0", "kconf1");
	return pair->ok() ? "" : "cannot make the veth pair";
}

} // namespace ovx_test

/* The fixtures and tests live outside any namespace: an instantiation names
 * them from the driver's test file. */
class PortConformanceBase : public ::testing::TestWithParam<ovx_test::port_conformance> {
protected:
	/* The port's environment (primary only), then the runtime. */
	void start_runtime(bool huge)
	{
		const ovx_test::port_conformance &p = GetParam();
		const bool secondary = ovx_test::is_secondary();
		if (!secondary && p.setting != nullptr && p.setting->huge)
			OVX_TEST_REQUIRE_HUGEPAGES();
		if (!secondary && p.environment != nullptr) {
			std::string why = p.environment();
			if (!why.empty())
				GTEST_SKIP() << why;
		}
		const ovx_test::port_setting *set = p.setting;
		ASSERT_GE(ovx_test::start_list_runtime(huge || (set != nullptr && set->huge),
						       set != nullptr ? set->huge_mb : 64,
						       set != nullptr ? set->eal_args : nullptr),
			  0);
		if (!secondary) {
			pool_ = ovx_pktmbuf_pool_create("conf_pool", 511, 0, 0, 2176, -1);
			ASSERT_NE(pool_, nullptr);
		} else {
			pool_ = ovx_mempool_lookup("conf_pool");
			ASSERT_NE(pool_, nullptr);
		}
		if (set != nullptr && set->ready != nullptr) {
			ready_ = true;
			std::string failed = set->ready(p);
			ASSERT_TRUE(failed.empty()) << failed;
		}
		ovx_test::prepare_port_zone();
		ports_before_ = ovx_eth_dev_count();
	}

	/* A port's link may come some time after its start (a model's PHY, a
	 * peer's negotiation). */
	static bool link_becomes(uint16_t port, uint16_t status)
	{
		using namespace std::chrono_literals;
		return ovx_test::wait_for([&] {
			ovx_eth_link link{};
			ovx_eth_link_get_nowait(port, &link);
			return link.link_status == status;
		}, 5s);
	}

	/* Sends n small broadcast frames on queue 0; how many the port took. */
	uint16_t send_frames(uint16_t port, uint16_t n)
	{
		test_frame f;
		f.raw({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x00, 0x02}).be16(0x88B5).bytes(46, 0x5A);
		ovx_mbuf *pkts[32];
		uint16_t made = 0;
		for (; made < n && made < 32; made++) {
			pkts[made] = ovx_pktmbuf_alloc(pool_);
			if (pkts[made] == nullptr)
				break;
			memcpy(ovx_pktmbuf_mtod(pkts[made], void *), f.data(), f.size());
			pkts[made]->data_len = uint16_t(f.size());
			pkts[made]->pkt_len = uint32_t(f.size());
		}
		uint16_t sent = ovx_eth_tx_burst(port, 0, pkts, made);
		for (uint16_t i = sent; i < made; i++)
			ovx_pktmbuf_free(pkts[i]);
		return sent;
	}

	/* Receives and frees what queue 0 has, a few bursts' worth. */
	static void drain(uint16_t port)
	{
		ovx_mbuf *pkts[32];
		for (int round = 0; round < 4; round++) {
			uint16_t n = ovx_eth_rx_burst(port, 0, pkts, 32);
			for (uint16_t i = 0; i < n; i++)
				ovx_pktmbuf_free(pkts[i]);
		}
	}

	static bool shared_record_free(uint16_t port)
	{
		const ovx_memzone *mz = ovx_memzone_lookup("ovx_eth_dev_data");
		return mz == nullptr || static_cast<const ovx_eth_dev_data *>(mz->addr)[port].name[0] == '\0';
	}

	void TearDown() override
	{
		const ovx_test::port_setting *set = GetParam().setting;
		if (ready_ && set->finish != nullptr)
			set->finish(GetParam());
	}

	ovx_mempool *pool_ = nullptr;
	uint16_t ports_before_ = 0;
	bool ready_ = false;
};

class PortConformance : public PortConformanceBase {
protected:
	void SetUp() override { start_runtime(false); }
};

class PortConformanceShared : public PortConformanceBase {
protected:
	void SetUp() override
	{
		if (!ovx_test::is_secondary())
			OVX_TEST_REQUIRE_HUGEPAGES();
		start_runtime(true);
	}
};

TEST_P(PortConformance, ConfigureStartStopClose)
{
	const ovx_test::port_conformance &p = GetParam();
	ovx_test::conformance_port port(p, pool_, ovx_test::conformance_options(p));
	ASSERT_TRUE(port.ok()) << port.error();
	EXPECT_EQ(ovx_eth_dev_count(), ports_before_ + (p.setting != nullptr ? p.setting->ports : 1));
	EXPECT_TRUE(link_becomes(port.id(), OVX_ETH_LINK_UP)) << "started";
	ovx_eth_dev_stop(port.id());
	ovx_eth_link link{};
	ovx_eth_link_get_nowait(port.id(), &link);
	if (p.setting != nullptr && p.setting->link_after_stop != nullptr) {
		RecordProperty("link_after_stop", p.setting->link_after_stop);
	} else {
		EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN) << "stopped";
	}
	/* A stopped port starts again and still sends. */
	ASSERT_EQ(ovx_eth_dev_start(port.id()), 0);
	EXPECT_TRUE(link_becomes(port.id(), OVX_ETH_LINK_UP)) << "started again";
	if (ovx_test::no_frames(p) != nullptr) {
		RecordProperty("no_frames", ovx_test::no_frames(p));
	} else {
		EXPECT_GT(send_frames(port.id(), 2), 0);
		drain(port.id());
	}
	ovx_eth_dev_stop(port.id());
	ovx_eth_dev_close(port.id());
	if (p.setting != nullptr && p.setting->close_releases != nullptr)
		RecordProperty("close_releases", p.setting->close_releases);
	else
		EXPECT_NE(ovx_eth_dev_allocated(p.name), nullptr) << "closed, not yet removed";
}

TEST_P(PortConformance, QueueLimits)
{
	const ovx_test::port_conformance &p = GetParam();
	ovx_test::port_options o = ovx_test::conformance_options(p);
	o.start = false;
	ovx_test::conformance_port port(p, pool_, o);
	ASSERT_TRUE(port.ok()) << port.error();
	ovx_eth_dev_info info{};
	ovx_eth_dev_info_get(port.id(), &info);
	ASSERT_GE(info.max_rx_queues, 1);
	ASSERT_GE(info.max_tx_queues, 1);
	ovx_eth_conf conf{};
	struct Case {
		uint16_t rx, tx;
		bool ok;
	} cases[] = {
		{uint16_t(info.max_rx_queues + 1), 1, false},
		{1, uint16_t(info.max_tx_queues + 1), false},
		{info.max_rx_queues, info.max_tx_queues, true},
		{1, 1, true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(std::to_string(c.rx) + " rx, " + std::to_string(c.tx) + " tx");
		int r = ovx_eth_dev_configure(port.id(), c.rx, c.tx, &conf);
		EXPECT_EQ(r == 0, c.ok) << r;
	}
	/* Queues beyond the configured count are refused. */
	EXPECT_NE(ovx_eth_rx_queue_setup(port.id(), 1, 64, 0, nullptr, pool_), 0);
	EXPECT_NE(ovx_eth_tx_queue_setup(port.id(), 1, 64, 0, nullptr), 0);
	EXPECT_EQ(ovx_eth_rx_queue_setup(port.id(), 0, 64, 0, nullptr, pool_), 0);
	EXPECT_EQ(ovx_eth_tx_queue_setup(port.id(), 0, 64, 0, nullptr), 0);
}

TEST_P(PortConformance, StatisticsReset)
{
	const ovx_test::port_conformance &p = GetParam();
	if (ovx_test::no_frames(p) != nullptr) {
		RecordProperty("not_applicable", ovx_test::no_frames(p));
		std::cout << "[ n/a      ] " << ovx_test::no_frames(p) << "\n";
		return;
	}
	ovx_test::conformance_port port(p, pool_, ovx_test::conformance_options(p));
	ASSERT_TRUE(port.ok()) << port.error();
	ASSERT_TRUE(link_becomes(port.id(), OVX_ETH_LINK_UP));
	uint16_t sent = send_frames(port.id(), 4);
	ASSERT_GT(sent, 0);
	drain(port.id());
	/* Hardware counts a frame once it is on the wire. */
	ovx_eth_stats st{};
	using namespace std::chrono_literals;
	EXPECT_TRUE(ovx_test::wait_for([&] {
		return ovx_eth_stats_get(port.id(), &st) == 0 && st.opackets >= sent;
	}, 5s));
	ASSERT_EQ(ovx_eth_stats_get(port.id(), &st), 0);
	EXPECT_EQ(st.opackets, sent);
	if (p.setting != nullptr && p.setting->no_queue_stats != nullptr) {
		RecordProperty("no_queue_stats", p.setting->no_queue_stats);
	} else {
		EXPECT_EQ(st.q_opackets[0], sent);
	}
	if (p.setting != nullptr && p.setting->no_stats_reset != nullptr) {
		RecordProperty("no_stats_reset", p.setting->no_stats_reset);
		return;
	}
	ASSERT_EQ(ovx_eth_stats_reset(port.id()), 0);
	ASSERT_EQ(ovx_eth_stats_get(port.id(), &st), 0);
	EXPECT_EQ(st.ipackets + st.opackets + st.ibytes + st.obytes + st.ierrors + st.oerrors + st.rx_nombuf, 0u);
	for (unsigned q = 0; q < OVX_ETHDEV_QUEUE_STAT_CNTRS; q++) {
		SCOPED_TRACE(q);
		EXPECT_EQ(st.q_ipackets[q] + st.q_opackets[q] + st.q_ibytes[q] + st.q_obytes[q] + st.q_errors[q], 0u);
	}
}

/* Each cycle's port checks its own heap blocks and buffers when it goes;
 * the id and the shared record come back too. */
TEST_P(PortConformance, RemoveGivesBackEverything)
{
	const ovx_test::port_conformance &p = GetParam();
	int first = -1;
	for (int cycle = 0; cycle < 3; cycle++) {
		SCOPED_TRACE(cycle);
		uint16_t id;
		{
			ovx_test::conformance_port port(p, pool_, ovx_test::conformance_options(p));
			ASSERT_TRUE(port.ok()) << port.error();
			id = port.id();
			send_frames(id, 3);
			drain(id);
		}
		if (first < 0)
			first = id;
		EXPECT_EQ(id, first) << "the id is reused";
		EXPECT_EQ(ovx_eth_dev_count(), ports_before_);
		EXPECT_TRUE(shared_record_free(id));
	}
}

/* The primary's port is its own; a secondary makes a port of its own
 * (attached to what the primary's port shares, where there is anything)
 * and gives back its id's shared record when it removes it. A port whose
 * secondary cannot make its own says why, and the row records that. */
TEST_P(PortConformanceShared, SecondaryAttach)
{
	const ovx_test::port_conformance &p = GetParam();
	if (ovx_test::is_secondary()) {
		EXPECT_EQ(ovx_eth_dev_allocated(p.name), nullptr) << "a private port is not found";
		uint16_t id;
		{
			ovx_test::conformance_port port(p, pool_, ovx_test::conformance_options(p));
			ASSERT_TRUE(port.ok()) << port.error();
			id = port.id();
			ASSERT_TRUE(link_becomes(id, OVX_ETH_LINK_UP));
			EXPECT_GT(send_frames(id, 2), 0);
			drain(id);
		}
		EXPECT_TRUE(shared_record_free(id)) << "the secondary's port id is free again";
		return;
	}
	if (p.setting != nullptr && p.setting->no_secondary != nullptr) {
		RecordProperty("not_applicable", p.setting->no_secondary);
		std::cout << "[ n/a      ] " << p.setting->no_secondary << "\n";
		return;
	}
	/* A secondary's start-up keeps records of its own in the shared heap:
	 * the secondary checks its port's blocks itself. */
	ovx_test::port_options o = ovx_test::conformance_options(p);
	o.leak_check = false;
	ovx_test::conformance_port port(p, pool_, o);
	ASSERT_TRUE(port.ok()) << port.error();
	bool was_free[OVX_MAX_ETHPORTS];
	for (uint16_t id = 0; id < OVX_MAX_ETHPORTS; id++)
		was_free[id] = shared_record_free(id);
	ovx_test::expect_secondary_passes();
	ovx_eth_stats st{};
	EXPECT_EQ(ovx_eth_stats_get(port.id(), &st), 0) << "the primary's port still works";
	drain(port.id());
	for (uint16_t id = 0; id < OVX_MAX_ETHPORTS; id++) {
		if (was_free[id]) {
			EXPECT_TRUE(shared_record_free(id)) << "port " << id;
		}
	}
}

/* One line per driver: the whole list for the port `param` describes. */
#define OVX_PORT_CONFORMANCE(Name, ...) \
	INSTANTIATE_TEST_SUITE_P(Name, PortConformance, ::testing::Values(ovx_test::port_conformance __VA_ARGS__)); \
	INSTANTIATE_TEST_SUITE_P(Name, PortConformanceShared, ::testing::Values(ovx_test::port_conformance __VA_ARGS__))

#endif /* TEST_PORT_CONFORMANCE_H */
