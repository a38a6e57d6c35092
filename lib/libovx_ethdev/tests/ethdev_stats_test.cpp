// Basic and extended statistics: names, order, ids, driver entries and the
// id-based shortcuts.
#include "ethdev_fixture.h"

namespace {

using EthdevStats = EthdevTest;

std::vector<std::string> names_of(uint16_t port)
{
	int n = ovx_eth_xstats_get_names(port, nullptr, 0);
	std::vector<struct ovx_eth_xstat_name> v(n > 0 ? n : 0);
	EXPECT_EQ(ovx_eth_xstats_get_names(port, v.data(), (unsigned)v.size()), n);
	std::vector<std::string> out;
	for (auto &x : v)
		out.push_back(x.name);
	return out;
}

TEST_F(EthdevStats, GenericNamesInTableOrder)
{
	struct mock_eth_port *m = ready("names", 2, 1);
	ASSERT_NE(m, nullptr);
	const std::vector<std::string> want = {
		"rx_good_packets", "tx_good_packets", "rx_good_bytes", "tx_good_bytes",
		"rx_missed_errors", "rx_errors", "tx_errors", "rx_mbuf_allocation_errors",
		"rx_q0packets", "rx_q0bytes", "rx_q0errors", "rx_q1packets", "rx_q1bytes", "rx_q1errors",
		"tx_q0packets", "tx_q0bytes",
	};
	EXPECT_EQ(names_of(m->port_id), want);

	uint64_t id = 99;
	EXPECT_EQ(ovx_eth_xstats_get_id_by_name(m->port_id, "rx_q0errors", &id), 0);
	EXPECT_EQ(id, 10u);
	EXPECT_EQ(ovx_eth_xstats_get_id_by_name(m->port_id, "rx_q0error", &id), -EINVAL) << "exact names only";
	EXPECT_EQ(ovx_eth_xstats_get_id_by_name(m->port_id, nullptr, &id), -ENOMEM);
	EXPECT_EQ(ovx_eth_xstats_get_id_by_name(19, "rx_errors", &id), -ENODEV);
}

TEST_F(EthdevStats, QueueEntriesStopAtSixteen)
{
	mock_eth_config cfg = mock_eth_default_config();
	cfg.info.max_rx_queues = 20;
	struct mock_eth_port *m = create("many", cfg);
	struct ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(m->port_id, 20, 1, &conf), 0);
	auto n = names_of(m->port_id);
	EXPECT_EQ(n.size(), 8u + 3 * 16 + 2);
	EXPECT_EQ(n[8 + 3 * 16 - 1], "rx_q15errors");
}

TEST_F(EthdevStats, ValuesIdsAndDriverEntries)
{
	mock_eth_config cfg = mock_eth_default_config();
	cfg.nb_xstats = 3;
	struct mock_eth_port *m = ready("xvals", 1, 1, cfg);
	ASSERT_NE(m, nullptr);
	m->dev->data->rx_mbuf_alloc_failed = 42;
	uint16_t p = m->port_id;
	const unsigned gen = 8 + 3 + 2, total = gen + 3;

	EXPECT_EQ(ovx_eth_xstats_get(p, nullptr, 0), (int)total);
	std::vector<struct ovx_eth_xstat> x(total, {777, 777});
	EXPECT_EQ(ovx_eth_xstats_get(p, x.data(), total - 1), (int)total);
	EXPECT_EQ(x[0].id, 777u) << "too small: nothing written";
	ASSERT_EQ(ovx_eth_xstats_get(p, x.data(), total), (int)total);
	for (unsigned i = 0; i < total; i++)
		EXPECT_EQ(x[i].id, i);
	EXPECT_EQ(x[0].value, 1u);  // ipackets
	EXPECT_EQ(x[3].value, 4u);  // obytes
	EXPECT_EQ(x[7].value, 42u); // rx_nombuf from the port's counter
	EXPECT_EQ(x[8].value, 100u); // rx_q0packets
	EXPECT_EQ(x[11].value, 200u); // tx_q0packets
	EXPECT_EQ(x[gen].value, 1000u);
	EXPECT_EQ(x[gen + 2].value, 1002u);
	auto n = names_of(p);
	EXPECT_EQ(n[gen + 1], "mock_x1");

	struct Case {
		const char *what;
		std::vector<uint64_t> ids;
		int ret;
		std::vector<uint64_t> values;
		bool by_driver;
	} cases[] = {
		{"generic entry 3", {3}, 1, {4}, false},
		{"mixed", {gen + 1, 0}, 2, {1001, 1}, false},
		{"driver only", {gen + 2, gen}, 2, {1002, 1000}, true},
		{"id equal to total", {0, total}, -1, {}, false},
		{"driver id beyond its entries", {total}, -EINVAL, {}, true},
	};
	for (const Case &c : cases) {
		mock_eth_clear_log(m);
		std::vector<uint64_t> v(c.ids.size(), 0);
		EXPECT_EQ(ovx_eth_xstats_get_by_id(p, c.ids.data(), v.data(), (unsigned)c.ids.size()), c.ret) << c.what;
		if (c.ret > 0) {
			EXPECT_EQ(v, c.values) << c.what;
		}
		int k = mock_eth_find(m, MOCK_ETH_SLOT(xstats_get_by_id), 0);
		EXPECT_EQ(k >= 0, c.by_driver) << c.what;
		if (c.by_driver && k >= 0) {
			EXPECT_EQ(m->calls[k].b, c.ids[0] - gen) << c.what << ": ids reduced by the generic count";
		}
	}
	std::vector<uint64_t> all(total);
	EXPECT_EQ(ovx_eth_xstats_get_by_id(p, nullptr, nullptr, 0), (int)total);
	EXPECT_EQ(ovx_eth_xstats_get_by_id(p, nullptr, all.data(), total), (int)total);
	EXPECT_EQ(all[gen], 1000u);
	uint64_t one = 0;
	EXPECT_EQ(ovx_eth_xstats_get_by_id(p, &one, nullptr, 1), -EINVAL);
	EXPECT_EQ(ovx_eth_xstats_get_by_id(21, &one, &one, 1), -ENODEV);

	// Names by id: the same selection rules.
	struct ovx_eth_xstat_name nm[2];
	uint64_t ids[2] = {gen + 1, 2};
	EXPECT_EQ(ovx_eth_xstats_get_names_by_id(p, nm, 2, ids), 2);
	EXPECT_STREQ(nm[0].name, "mock_x1");
	EXPECT_STREQ(nm[1].name, "rx_good_bytes");
	uint64_t drv[1] = {gen};
	mock_eth_clear_log(m);
	EXPECT_EQ(ovx_eth_xstats_get_names_by_id(p, nm, 1, drv), 1);
	EXPECT_STREQ(nm[0].name, "mock_x0");
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(xstats_get_names_by_id)), 1u);
	uint64_t bad[2] = {0, total};
	EXPECT_EQ(ovx_eth_xstats_get_names_by_id(p, nm, 2, bad), -1);
	EXPECT_EQ(ovx_eth_xstats_get_names_by_id(p, nullptr, 1, bad), -EINVAL);
	EXPECT_EQ(ovx_eth_xstats_get_names_by_id(p, nullptr, 0, nullptr), (int)total);
}

TEST_F(EthdevStats, BasicStatisticsAndResets)
{
	struct mock_eth_port *m = ready("basic", 1, 1);
	ASSERT_NE(m, nullptr);
	m->dev->data->rx_mbuf_alloc_failed = 5;
	struct ovx_eth_stats s;
	ASSERT_EQ(ovx_eth_stats_get(m->port_id, &s), 0);
	EXPECT_EQ(s.rx_nombuf, 5u);
	EXPECT_EQ(s.q_ipackets[0], 100u);
	EXPECT_EQ(s.q_ipackets[1], 0u) << "the record was zeroed first";
	EXPECT_EQ(ovx_eth_stats_get(24, &s), -EINVAL);
	EXPECT_EQ(ovx_eth_stats_reset(m->port_id), 0);
	EXPECT_EQ(m->dev->data->rx_mbuf_alloc_failed, 0u);
	EXPECT_EQ(ovx_eth_stats_reset(24), -ENODEV);

	// xstats_reset: the driver's, or else the basic reset.
	ovx_eth_xstats_reset(m->port_id);
	EXPECT_EQ(mock_eth_count(m, MOCK_ETH_SLOT(xstats_reset)), 1u);
	mock_eth_config cfg = mock_eth_default_config();
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(xstats_reset));
	mock_eth_omit(&cfg, MOCK_ETH_SLOT(stats_get));
	struct mock_eth_port *n = ready("noxreset", 1, 1, cfg);
	n->dev->data->rx_mbuf_alloc_failed = 3;
	ovx_eth_xstats_reset(n->port_id);
	EXPECT_EQ(mock_eth_count(n, MOCK_ETH_SLOT(stats_reset)), 1u);
	EXPECT_EQ(ovx_eth_stats_get(n->port_id, &s), -ENOTSUP);
	std::vector<struct ovx_eth_xstat> x(13);
	ASSERT_EQ(ovx_eth_xstats_get(n->port_id, x.data(), 13), 13);
	for (auto &e : x)
		EXPECT_EQ(e.value, 0u) << "without stats_get every generic value is 0";

	EXPECT_EQ(ovx_eth_dev_set_rx_queue_stats_mapping(m->port_id, 3, 7), 0);
	int k = mock_eth_find(m, MOCK_ETH_SLOT(queue_stats_mapping_set), 0);
	ASSERT_GE(k, 0);
	EXPECT_EQ(m->calls[k].a, 3u);
	EXPECT_EQ(m->calls[k].b, 7u);
	EXPECT_EQ(m->calls[k].c, 1u);
	EXPECT_EQ(ovx_eth_dev_set_tx_queue_stats_mapping(24, 0, 0), -ENODEV);
}

} // namespace
