/*
 * The fail-safe port over recording sub-devices: a small virtual-device
 * driver, "net_fsmock", whose ports are the test kit's mock ports with
 * removal and link events, bursts through FIFOs and a flow-rule table that
 * records what it was given. Sub-devices come and go through the real
 * hot-plug interface and the port's own alarm.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "mock_eth.h"
#include "ovx_alarm.h"
#include "ovx_bus_vdev.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_flow.h"
#include "ovx_flow_driver.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "test_vdev_port.h"

#include "../failsafe_private.h"
#include "ovx_test_wait.h"

using namespace std::chrono_literals;

namespace {

/* ---- the recording sub-device driver ---------------------------------- */

struct mock_rule {
	uint16_t port_id;
	uint32_t priority;
};
std::vector<std::unique_ptr<mock_rule>> live_rules; /* rules present on mock ports */
std::vector<std::string> flow_log; /* "<port name>:create:<priority>", "...:flush" */
std::mutex flow_mu;
std::atomic<int> probes{0}; /* sub-devices probed so far */

void log_flow(ovx_eth_dev *dev, const std::string &what)
{
	flow_log.push_back(std::string(dev->data->name) + ":" + what);
}

ovx_flow *m_flow_create(ovx_eth_dev *dev, const ovx_flow_attr *attr, const ovx_flow_item[],
			const ovx_flow_action[], ovx_flow_error *)
{
	std::lock_guard<std::mutex> g(flow_mu);
	log_flow(dev, "create:" + std::to_string(attr->priority));
	live_rules.push_back(std::make_unique<mock_rule>(mock_rule{dev->data->port_id, attr->priority}));
	return reinterpret_cast<ovx_flow *>(live_rules.back().get());
}

int m_flow_destroy(ovx_eth_dev *dev, ovx_flow *f, ovx_flow_error *)
{
	std::lock_guard<std::mutex> g(flow_mu);
	auto *r = reinterpret_cast<mock_rule *>(f);
	log_flow(dev, "destroy:" + std::to_string(r->priority));
	for (auto it = live_rules.begin(); it != live_rules.end(); ++it)
		if (it->get() == r) {
			live_rules.erase(it);
			return 0;
		}
	ADD_FAILURE() << "destroy of a rule the port does not hold";
	return -ENOENT;
}

int m_flow_flush(ovx_eth_dev *dev, ovx_flow_error *)
{
	std::lock_guard<std::mutex> g(flow_mu);
	log_flow(dev, "flush");
	return 0;
}

const ovx_flow_ops mock_flow_ops = {
	.validate = nullptr,
	.create = m_flow_create,
	.destroy = m_flow_destroy,
	.flush = m_flow_flush,
	.query = nullptr,
	.isolate = nullptr,
};

int m_filter_ctrl(ovx_eth_dev *, ovx_filter_type type, ovx_filter_op op, void *arg)
{
	if (type != OVX_ETH_FILTER_GENERIC || op != OVX_ETH_FILTER_GET)
		return -ENOTSUP;
	*static_cast<const ovx_flow_ops **>(arg) = &mock_flow_ops;
	return 0;
}

/* A transmit function that holds the caller until released, to keep a burst
 * inside a sub-device. */
std::atomic<int> tx_parked{0};
std::atomic<bool> tx_release{false};
uint16_t parking_tx(void *txq, ovx_mbuf **pkts, uint16_t n)
{
	tx_parked.fetch_add(1);
	while (!tx_release.load())
		usleep(100);
	return mock_eth_tx_burst(txq, pkts, n);
}

/* An MTU change that holds the control thread inside the port's operation. */
std::atomic<bool> mtu_parked{false};
std::atomic<bool> mtu_release{false};
int parking_mtu_set(ovx_eth_dev *, uint16_t)
{
	mtu_parked = true;
	while (!mtu_release.load())
		usleep(100);
	return 0;
}

int fsmock_probe(ovx_vdev_device *vdev)
{
	mock_eth_config cfg = mock_eth_default_config();
	cfg.dev_flags = OVX_ETH_DEV_INTR_RMV | OVX_ETH_DEV_INTR_LSC;
	mock_eth_port *m = mock_eth_create(ovx_vdev_device_name(vdev), &cfg);
	if (m == nullptr)
		return -ENOMEM;
	m->ops.filter_ctrl = m_filter_ctrl;
	m->dev->device = &vdev->device;
	probes.fetch_add(1);
	return 0;
}

int fsmock_remove(ovx_vdev_device *vdev)
{
	ovx_eth_dev *dev = ovx_eth_dev_allocated(ovx_vdev_device_name(vdev));
	if (dev == nullptr)
		return -ENODEV;
	mock_eth_destroy(mock_eth_of(dev->data->port_id));
	return 0;
}

ovx_vdev_driver fsmock_drv = {
	.next = {},
	.driver = {.next = {}, .name = nullptr, .alias = nullptr},
	.probe = fsmock_probe,
	.remove = fsmock_remove,
};

/* ---- helpers ---------------------------------------------------------- */

/*
 * The hot-plug pass runs on the interrupt thread with the fail-safe port's
 * lock held from start to end: it probes, starts, closes and detaches
 * sub-devices under it. The test thread looks at what the pass changes (the
 * port table, sub-device records, the mocks) only while holding that lock,
 * so it sees a pass either not begun or finished, never half done.
 */
int fs_port = -1; /* the fail-safe port of the running test */

class pass_held {
public:
	pass_held()
	{
		if (fs_port < 0)
			return;
		ovx_eth_dev *d = &ovx_eth_devices[fs_port];
		if (d->state == OVX_ETH_DEV_UNUSED || d->dev_ops != &ovx::failsafe::failsafe_ops)
			return;
		priv_ = ovx::failsafe::PRIV(d);
		pthread_mutex_lock(&priv_->lock);
	}
	~pass_held()
	{
		if (priv_ != nullptr)
			pthread_mutex_unlock(&priv_->lock);
	}
	pass_held(const pass_held &) = delete;
	pass_held &operator=(const pass_held &) = delete;

private:
	ovx::failsafe::failsafe_private *priv_ = nullptr;
};

/* The port of that name in any state but free (sub-devices are deferred). */
ovx_eth_dev *port_named(const char *name)
{
	pass_held g;
	for (auto &d : ovx_eth_devices)
		if (d.state != OVX_ETH_DEV_UNUSED && d.data != nullptr && strcmp(d.data->name, name) == 0)
			return &d;
	return nullptr;
}

mock_eth_port *mock_named(const char *name)
{
	pass_held g;
	ovx_eth_dev *d = port_named(name);
	return d != nullptr ? mock_eth_of(d->data->port_id) : nullptr;
}

bool started(const char *name)
{
	pass_held g;
	ovx_eth_dev *d = port_named(name);
	return d != nullptr && d->data->dev_started;
}

/*
 * Waits for a hot-plug pass that is still running: the sub-device's port
 * is started before the pass has chosen it to transmit.
 */
void settle(uint16_t)
{
	pass_held g;
}

void raise_removal(const char *name)
{
	pass_held g;
	ovx_eth_dev *d = port_named(name);
	ASSERT_NE(d, nullptr) << name;
	_ovx_eth_dev_callback_process(d, OVX_ETH_EVENT_INTR_RMV, nullptr, nullptr);
}

class FailsafePort : public VdevPortTest {
protected:
	void SetUp() override
	{
		fs_port = -1;
		VdevPortTest::SetUp();
		if (HasFatalFailure())
			return;
		mp_ = ovx_pktmbuf_pool_create("fs_pool", 511, 0, 0, 2176, -1);
		ASSERT_NE(mp_, nullptr);
	}

	/* Creates the fail-safe port and returns its id (or -1). */
	int create(const char *args, const char *name = "net_failsafe0")
	{
		if (ovx_vdev_init(name, args) != 0)
			return -1;
		uint16_t id;
		if (ovx_eth_dev_get_port_by_name(name, &id) != 0)
			return -1;
		fs_port = id;
		return id;
	}

	/* Configures one queue each way and starts the port. */
	void start(uint16_t port)
	{
		ovx_eth_conf conf{};
		conf.rxmode.hw_vlan_filter = 1;
		ASSERT_EQ(ovx_eth_dev_configure(port, 1, 1, &conf), 0);
		ASSERT_EQ(ovx_eth_rx_queue_setup(port, 0, 128, 0, nullptr, mp_), 0);
		ASSERT_EQ(ovx_eth_tx_queue_setup(port, 0, 128, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(port), 0);
	}

	/* Sends n packets through the port; returns how many it took. */
	uint16_t send(uint16_t port, uint16_t n)
	{
		std::vector<ovx_mbuf *> pkts(n);
		EXPECT_EQ(ovx_pktmbuf_alloc_bulk(mp_, pkts.data(), n), 0);
		uint16_t sent = ovx_eth_tx_burst(port, 0, pkts.data(), n);
		for (uint16_t i = sent; i < n; i++)
			ovx_pktmbuf_free(pkts[i]);
		return sent;
	}

	/* What a mock port was given to send (freed here). */
	static uint16_t taken(mock_eth_port *m)
	{
		ovx_mbuf *pkts[64];
		uint16_t n = mock_eth_tx_take(m, 0, pkts, 64);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(pkts[i]);
		return n;
	}

	/* What the exec(...) command of a test prints from now on. */
	static bool rewrite(const std::string &path, const char *text)
	{
		FILE *fp = fopen(path.c_str(), "w");
		if (fp == nullptr)
			return false;
		fputs(text, fp);
		return fclose(fp) == 0;
	}

	std::string tmpfile(const char *content)
	{
		char path[] = "/tmp/fs_subdev_XXXXXX";
		int fd = mkstemp(path);
		EXPECT_GE(fd, 0);
		if (content != nullptr) {
			EXPECT_EQ(write(fd, content, strlen(content)), ssize_t(strlen(content)));
		}
		close(fd);
		files_.push_back(path);
		return path;
	}

	void TearDown() override
	{
		for (auto &f : files_)
			unlink(f.c_str());
	}

	ovx_mempool *mp_ = nullptr;
	std::vector<std::string> files_;
};

/* ---- device string ----------------------------------------------------- */

TEST_F(FailsafePort, DeviceStringErrorsFailTheProbe)
{
	struct Case {
		const char *args;
		const char *message;
	} cases[] = {
		{"dev(net_fsmock_a", "PMD: net_failsafe: Dangling parenthesis\n"},
		{",dev(net_fsmock_a)", "PMD: net_failsafe: Invalid parameter\n"},
		{"dev(net_fsmock_a),,hotplug_poll=5", "PMD: net_failsafe: Invalid parameter\n"},
		{"net(x)", "PMD: net_failsafe: Unrecognized device type: net\n"},
		{"de(x)", "PMD: net_failsafe: Unrecognized device type: de(x)\n"},
		{"dev(net_fsmock_a),dev(net_fsmock_b),dev(net_fsmock_c)",
		 "PMD: net_failsafe: Cannot allocate more than 2 ports\n"},
		{"mac=00:11:22:33:44:55", "PMD: net_failsafe: Could not allocate sub_devices\n"},
		{"dev(net_fsmock_a),mac=00:11:22", nullptr},
		{"dev(net_fsmock_a),colour=blue", "PMD: net_failsafe: Error parsing parameters, usage:\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.args);
		LogCapture log;
		EXPECT_LT(create(c.args), 0);
		if (c.message != nullptr) {
			EXPECT_TRUE(log.has(c.message)) << log.text();
		}
		/* Nothing of the port, nor of a probed sub-device, survives. */
		EXPECT_EQ(port_named("net_failsafe0"), nullptr);
		EXPECT_EQ(port_named("net_fsmock_a"), nullptr);
	}
}

TEST_F(FailsafePort, TwoSubDevicesPreferredFirstAndHiddenFromIteration)
{
	const uint64_t poll = ovx::failsafe::hotplug_poll;
	int port = create("dev(net_fsmock_p),dev(net_fsmock_f,x=1),hotplug_poll=7,hotplug_poll=9");
	ASSERT_GE(port, 0);
	/* Given twice, the period is ignored. */
	EXPECT_EQ(ovx::failsafe::hotplug_poll, poll);
	ASSERT_NE(port_named("net_fsmock_p"), nullptr);
	ASSERT_NE(port_named("net_fsmock_f"), nullptr);
	EXPECT_EQ(ovx_eth_dev_count(), 1);
	EXPECT_EQ(ovx_eth_find_next(0), uint16_t(port));
	/* Without "mac" the port takes the preferred sub-device's address. */
	ovx_ether_addr own, sub = port_named("net_fsmock_p")->data->mac_addrs[0];
	ovx_eth_macaddr_get(uint16_t(port), &own);
	EXPECT_EQ(memcmp(&own, &sub, sizeof(own)), 0);

	start(uint16_t(port));
	mock_eth_port *p = mock_named("net_fsmock_p"), *f = mock_named("net_fsmock_f");
	EXPECT_EQ(send(uint16_t(port), 5), 5);
	EXPECT_EQ(taken(p), 5);
	EXPECT_EQ(taken(f), 0);

	/* Receive alternates after each non-empty burst and skips an empty one. */
	ovx_mbuf *in[4];
	ASSERT_EQ(ovx_pktmbuf_alloc_bulk(mp_, in, 4), 0);
	ASSERT_EQ(mock_eth_rx_inject(p, 0, in, 2), 2);
	ASSERT_EQ(mock_eth_rx_inject(f, 0, in + 2, 2), 2);
	ovx_mbuf *out[4];
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, out, 1), 1);
	EXPECT_EQ(out[0], in[2]); /* the one after the last (none yet: sub-device 0) */
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, out + 1, 1), 1);
	EXPECT_EQ(out[1], in[0]);
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, out + 2, 4), 1);
	ASSERT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, out + 3, 4), 1);
	EXPECT_EQ(ovx_eth_rx_burst(uint16_t(port), 0, out, 4), 0);
	for (ovx_mbuf *m : in)
		ovx_pktmbuf_free(m);

	ovx_eth_dev_stop(uint16_t(port));
	ovx_eth_dev_close(uint16_t(port));
	ASSERT_EQ(ovx_vdev_uninit("net_failsafe0"), 0);
	EXPECT_EQ(port_named("net_fsmock_p"), nullptr);
	EXPECT_EQ(port_named("net_fsmock_f"), nullptr);
}

/* ---- hot plug -------------------------------------------------------- */

TEST_F(FailsafePort, SubDeviceNamedInAFileAppearsAndIsProbed)
{
	std::string file = tmpfile(nullptr);
	std::string args = "exec(cat," + file + "),hotplug_poll=20";
	int port = create(args.c_str());
	ASSERT_GE(port, 0);
	/* Nothing printed: the port exists without sub-device, with a random
	 * unicast, locally administered address, and takes settings. */
	ovx_ether_addr mac;
	ovx_eth_macaddr_get(uint16_t(port), &mac);
	EXPECT_EQ(mac.addr_bytes[0] & 0x03, 0x02);
	start(uint16_t(port));
	ASSERT_EQ(ovx_eth_dev_set_mtu(uint16_t(port), 1400), 0);
	ASSERT_EQ(ovx_eth_dev_vlan_filter(uint16_t(port), 42, 1), 0);
	ovx_ether_addr extra[2] = {{{0x02, 0, 0, 0, 0, 0x11}}, {{0x02, 0, 0, 0, 0, 0x12}}};
	ASSERT_EQ(ovx_eth_dev_mac_addr_add(uint16_t(port), &extra[0], 0), 0);
	ASSERT_EQ(ovx_eth_dev_mac_addr_add(uint16_t(port), &extra[1], 0), 0);
	/* Without a transmitting sub-device the packets stay with the caller. */
	EXPECT_EQ(send(uint16_t(port), 3), 0);

	LogCapture log;
	ASSERT_TRUE(rewrite(file, "net_fsmock_e,x=1\n"));
	ASSERT_TRUE(ovx_test::wait_for([] { return started("net_fsmock_e"); }, 10000ms)) << log.text();
	settle(uint16_t(port));
	ovx_eth_dev *sub = port_named("net_fsmock_e");
	EXPECT_EQ(sub->state, OVX_ETH_DEV_DEFERRED);
	EXPECT_EQ(ovx_eth_dev_count(), 1);
	/* Everything the port was told is on the sub-device. */
	EXPECT_EQ(sub->data->mtu, 1400);
	EXPECT_EQ(sub->data->vlan_filter_ids[0] >> 42 & 1, 1U);
	EXPECT_EQ(memcmp(&sub->data->mac_addrs[0], &mac, sizeof(mac)), 0);
	EXPECT_EQ(memcmp(&sub->data->mac_addrs[1], &extra[0], sizeof(mac)), 0);
	EXPECT_EQ(memcmp(&sub->data->mac_addrs[2], &extra[1], sizeof(mac)), 0);
	EXPECT_TRUE(log.has("PMD: net_failsafe: Configure additional MAC addresses\n"));
	EXPECT_EQ(send(uint16_t(port), 3), 3);
	EXPECT_EQ(taken(mock_eth_of(sub->data->port_id)), 3);

	ovx_eth_dev_close(uint16_t(port));
	ASSERT_EQ(ovx_vdev_uninit("net_failsafe0"), 0);
	EXPECT_EQ(port_named("net_fsmock_e"), nullptr);
}

/* The command's output chooses a driver and its arguments: a nested
 * fail-safe device with an exec(...) of its own would run that command
 * through the shell. Such output is refused, at probe and on a hot-plug
 * pass, and the nested command never runs. */
TEST_F(FailsafePort, CommandOutputNamingAFailSafeOrACommandIsRefused)
{
	const std::string marker = "/tmp/fs_nested_" + std::to_string(getpid());
	unlink(marker.c_str());
	const std::string lines[] = {
		"net_failsafe1,exec(touch " + marker + ")",
		"vdev:net_failsafe_x,exec(touch " + marker + ")",
		"net_failsafe1,dev(net_fsmock_n)",
		"net_fsmock_n,x=exec(touch " + marker + ")",
	};
	for (const std::string &line : lines) {
		SCOPED_TRACE(line);
		std::string file = tmpfile((line + "\n").c_str());
		LogCapture log;
		EXPECT_LT(create(("exec(cat," + file + ")").c_str()), 0);
		EXPECT_TRUE(log.has("names a fail-safe device or holds a command")) << log.text();
		EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the nested command ran";
		EXPECT_EQ(port_named("net_failsafe0"), nullptr);
		EXPECT_EQ(port_named("net_failsafe1"), nullptr);
		EXPECT_EQ(port_named("net_fsmock_n"), nullptr);
	}

	/* Printed only later, the same line is refused by every pass. */
	std::string file = tmpfile(nullptr);
	int port = create(("exec(cat," + file + "),hotplug_poll=10").c_str());
	ASSERT_GE(port, 0);
	LogCapture log;
	ASSERT_TRUE(rewrite(file, (lines[0] + "\n").c_str()));
	ASSERT_TRUE(ovx_test::wait_for([&] { return log.has("names a fail-safe device or holds a command"); }, 10000ms)) << log.text();
	settle(uint16_t(port));
	EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the nested command ran";
	EXPECT_EQ(port_named("net_failsafe1"), nullptr);
	/* A sound line afterwards is still taken. */
	ASSERT_TRUE(rewrite(file, "net_fsmock_n\n"));
	ASSERT_TRUE(ovx_test::wait_for([] { return mock_named("net_fsmock_n") != nullptr; }, 10000ms)) << log.text();
	settle(uint16_t(port));
	ovx_eth_dev_close(uint16_t(port));
	ASSERT_EQ(ovx_vdev_uninit("net_failsafe0"), 0);
	unlink(marker.c_str());
}

TEST_F(FailsafePort, RemovalMovesTrafficAtOnceAndKeepsStatistics)
{
	int port = create("dev(net_fsmock_p),dev(net_fsmock_f),hotplug_poll=30");
	ASSERT_GE(port, 0);
	start(uint16_t(port));
	const uint16_t p_id = port_named("net_fsmock_p")->data->port_id;
	EXPECT_EQ(send(uint16_t(port), 2), 2);
	EXPECT_EQ(taken(mock_eth_of(p_id)), 2);

	/* Keep one burst inside the preferred sub-device while it goes away. */
	{
		pass_held g;
		port_named("net_fsmock_p")->tx_burst = parking_tx;
	}
	tx_parked = 0;
	tx_release = false;
	std::thread lcore([&] { EXPECT_EQ(send(uint16_t(port), 1), 1); });
	ASSERT_TRUE(ovx_test::wait_for([] { return tx_parked.load() == 1; }, 10000ms));

	const int probed = probes.load();
	raise_removal("net_fsmock_p");
	/* At once: the fallback transmits. */
	EXPECT_EQ(send(uint16_t(port), 4), 4);
	EXPECT_EQ(taken(mock_named("net_fsmock_f")), 4);
	/* Not torn down while the burst is inside, over several passes. */
	usleep(150 * 1000);
	{
		/* Once the burst is out, the next pass tears the sub-device
		 * down: what it sent is read before that pass may run. */
		pass_held g;
		EXPECT_EQ(probes.load(), probed);
		EXPECT_EQ(mock_named("net_fsmock_p"), mock_eth_of(p_id));
		tx_release = true;
		lcore.join();
		EXPECT_EQ(taken(mock_eth_of(p_id)), 1);
	}

	/* Then torn down, plugged again and, being preferred, transmitting. */
	ASSERT_TRUE(ovx_test::wait_for([&] { return probes.load() == probed + 1 && started("net_fsmock_p"); }, 10000ms));
	settle(uint16_t(port));
	mock_eth_port *p = mock_named("net_fsmock_p");
	EXPECT_EQ(send(uint16_t(port), 3), 3);
	EXPECT_EQ(taken(p), 3);
	/* The mock counts 1 received and 2 sent per read: the removed
	 * sub-device's counters are still in the port's, beside the two live. */
	ovx_eth_stats st;
	ASSERT_EQ(ovx_eth_stats_get(uint16_t(port), &st), 0);
	EXPECT_EQ(st.ipackets, 3U);
	EXPECT_EQ(st.opackets, 6U);

	ovx_eth_dev_close(uint16_t(port));
	ASSERT_EQ(ovx_vdev_uninit("net_failsafe0"), 0);
}

TEST_F(FailsafePort, FortyReplugCyclesKeepPortIds)
{
	int port = create("dev(net_fsmock_r),hotplug_poll=5");
	ASSERT_GE(port, 0);
	start(uint16_t(port));
	for (int cycle = 0; cycle < 40; cycle++) {
		SCOPED_TRACE(cycle);
		ovx_eth_dev *sub = port_named("net_fsmock_r");
		ASSERT_NE(sub, nullptr);
		const int probed = probes.load();
		raise_removal("net_fsmock_r");
		ASSERT_TRUE(ovx_test::wait_for([&] { return probes.load() == probed + 1 && started("net_fsmock_r"); }, 10000ms));
	settle(uint16_t(port));
	}
	/* Two ports in use, whatever the cycles did: a new one still fits. */
	unsigned used = 0;
	for (auto &d : ovx_eth_devices)
		used += d.state != OVX_ETH_DEV_UNUSED;
	EXPECT_EQ(used, 2U);
	ovx_eth_dev_close(uint16_t(port));
	ASSERT_EQ(ovx_vdev_uninit("net_failsafe0"), 0);
}

TEST_F(FailsafePort, FlowRulesReplayedOnAPluggedSubDevice)
{
	std::string file = tmpfile(nullptr);
	std::string args = "dev(net_fsmock_a),exec(cat," + file + "),hotplug_poll=20";
	int port = create(args.c_str());
	ASSERT_GE(port, 0);
	start(uint16_t(port));
	{
		std::lock_guard<std::mutex> g(flow_mu);
		flow_log.clear();
	}
	ovx_flow_attr attr{};
	attr.ingress = 1;
	ovx_flow_item pattern[] = {{OVX_FLOW_ITEM_TYPE_ETH, nullptr, nullptr, nullptr},
				   {OVX_FLOW_ITEM_TYPE_END, nullptr, nullptr, nullptr}};
	ovx_flow_action actions[] = {{OVX_FLOW_ACTION_TYPE_DROP, nullptr}, {OVX_FLOW_ACTION_TYPE_END, nullptr}};
	ovx_flow_error err{};
	attr.priority = 1;
	ovx_flow *r1 = ovx_flow_create(uint16_t(port), &attr, pattern, actions, &err);
	ASSERT_NE(r1, nullptr);
	attr.priority = 2;
	ovx_flow *r2 = ovx_flow_create(uint16_t(port), &attr, pattern, actions, &err);
	ASSERT_NE(r2, nullptr);
	ASSERT_EQ(ovx_flow_destroy(uint16_t(port), r1, &err), 0);

	ASSERT_TRUE(rewrite(file, "net_fsmock_b\n"));
	ASSERT_TRUE(ovx_test::wait_for([] { return started("net_fsmock_b"); }, 10000ms));
	settle(uint16_t(port));
	{
		std::lock_guard<std::mutex> g(flow_mu);
		std::vector<std::string> want = {"net_fsmock_a:create:1", "net_fsmock_a:create:2",
						 "net_fsmock_a:destroy:1", "net_fsmock_b:flush",
						 "net_fsmock_b:create:2"};
		EXPECT_EQ(flow_log, want);
	}
	/* The rule reaches both sub-devices when destroyed. */
	ASSERT_EQ(ovx_flow_destroy(uint16_t(port), r2, &err), 0);
	{
		std::lock_guard<std::mutex> g(flow_mu);
		EXPECT_TRUE(live_rules.empty());
		flow_log.clear();
	}

	/* A rule kept over a close: configured again, the sub-devices are not
	 * handed the rule handles their closed selves had given. */
	ovx_flow *r3 = ovx_flow_create(uint16_t(port), &attr, pattern, actions, &err);
	ASSERT_NE(r3, nullptr);
	ovx_eth_dev_stop(uint16_t(port));
	ovx_eth_dev_close(uint16_t(port));
	ovx_eth_conf conf{};
	ASSERT_EQ(ovx_eth_dev_configure(uint16_t(port), 1, 1, &conf), 0);
	ASSERT_EQ(ovx_flow_destroy(uint16_t(port), r3, &err), 0);
	{
		std::lock_guard<std::mutex> g(flow_mu);
		std::vector<std::string> want = {"net_fsmock_a:create:2", "net_fsmock_b:create:2"};
		EXPECT_EQ(flow_log, want);
		live_rules.clear();
	}
	ovx_eth_dev_close(uint16_t(port));
	ASSERT_EQ(ovx_vdev_uninit("net_failsafe0"), 0);
}

TEST_F(FailsafePort, HotPlugPassWaitsForTheControlThreadWithoutBlockingIt)
{
	std::string file = tmpfile(nullptr);
	std::string args = "dev(net_fsmock_a),exec(cat," + file + "),hotplug_poll=10";
	int port = create(args.c_str());
	ASSERT_GE(port, 0);
	start(uint16_t(port));
	mock_named("net_fsmock_a")->ops.mtu_set = parking_mtu_set;
	std::thread control([&] { EXPECT_EQ(ovx_eth_dev_set_mtu(uint16_t(port), 1400), 0); });
	ASSERT_TRUE(ovx_test::wait_for([] { return mtu_parked.load(); }, 10000ms));

	const int probed = probes.load();
	ASSERT_TRUE(rewrite(file, "net_fsmock_b\n"));
	/* The interrupt thread goes on serving other alarms... */
	std::atomic<int> fired{0};
	auto tick = [](void *arg) { static_cast<std::atomic<int> *>(arg)->fetch_add(1); };
	ASSERT_EQ(ovx_eal_alarm_set(20 * 1000, tick, &fired), 0);
	ASSERT_TRUE(ovx_test::wait_for([&] { return fired.load() == 1; }, 10000ms));
	/* ...while the pass leaves the port alone, period after period. */
	usleep(100 * 1000);
	EXPECT_EQ(probes.load(), probed);

	mtu_release = true;
	control.join();
	ASSERT_TRUE(ovx_test::wait_for([] { return started("net_fsmock_b"); }, 10000ms));
	settle(uint16_t(port));
	EXPECT_EQ(port_named("net_fsmock_b")->data->mtu, 1400);
	ovx_eth_dev_close(uint16_t(port));
	ASSERT_EQ(ovx_vdev_uninit("net_failsafe0"), 0);
}

} // namespace

OVX_PMD_REGISTER_VDEV(net_fsmock, fsmock_drv)
