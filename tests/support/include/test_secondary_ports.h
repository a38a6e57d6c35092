/*
 * Ports a primary and its secondary share, for the tests of a driver's
 * burst selection in a secondary process: in one memzone, N ports' data
 * and private records, one receive and one transmit queue each (with a
 * transmit software ring), and the functions the primary chose for each,
 * which the secondary's choosers must give again.
 *
 *   using Ports = test_secondary::ports<ixgbe_adapter, ixgbe_rx_queue, ixgbe_tx_queue, ixgbe_tx_entry, 3>;
 *   Ports *s = Ports::create("zone");   // primary: reserved, zeroed, linked
 *   ovx_eth_dev dev = s->port(0);        // a port record over the shared data
 *   ... the primary's choice ..., s->rx_chosen[0] = dev.rx_burst;
 *   test_secondary::expect_passes("Suite.Body");  // the body, run as the secondary
 *   Ports::expect_same_choice("zone", N, label, mode_of, choose);  // the body
 */
#ifndef TEST_SECONDARY_PORTS_H
#define TEST_SECONDARY_PORTS_H

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"

namespace test_secondary {

template <class Adapter, class RxQ, class TxQ, class TxEntry, unsigned N> struct ports {
	static constexpr unsigned nb_ports = N, nb_tx_sw = 64;
	ovx_eth_dev_data data[N];
	Adapter ad[N];
	RxQ rxq[N];
	TxQ txq[N];
	TxEntry tx_sw[N][nb_tx_sw];
	void *rxqs[N][1], *txqs[N][1];
	eth_rx_burst_t rx_chosen[N];
	eth_tx_burst_t tx_chosen[N];
	eth_tx_prep_t prep_chosen[N];

	/* In the primary: null when the zone cannot be reserved. */
	static ports *create(const char *zone)
	{
		const ovx_memzone *mz = ovx_memzone_reserve(zone, sizeof(ports), 0, 0);
		if (mz == nullptr)
			return nullptr;
		auto *s = static_cast<ports *>(mz->addr);
		memset(static_cast<void *>(s), 0, sizeof(*s));
		for (unsigned i = 0; i < N; i++) {
			s->rxqs[i][0] = &s->rxq[i];
			s->txqs[i][0] = &s->txq[i];
			s->data[i].rx_queues = s->rxqs[i];
			s->data[i].tx_queues = s->txqs[i];
			s->data[i].nb_rx_queues = s->data[i].nb_tx_queues = 1;
			s->data[i].port_id = uint16_t(i);
			s->data[i].dev_private = &s->ad[i];
		}
		return s;
	}

	/* In the secondary: null when the primary made none. */
	static ports *lookup(const char *zone)
	{
		const ovx_memzone *mz = ovx_memzone_lookup(zone);
		return mz != nullptr ? static_cast<ports *>(mz->addr) : nullptr;
	}

	/* The record of port i in this process, over the shared data. */
	ovx_eth_dev port(unsigned i)
	{
		ovx_eth_dev dev{};
		dev.data = &data[i];
		return dev;
	}

	/* What the port's record holds now, as the primary's choice. */
	void keep_chosen(unsigned i, const ovx_eth_dev &dev)
	{
		rx_chosen[i] = dev.rx_burst;
		tx_chosen[i] = dev.tx_burst;
		prep_chosen[i] = dev.tx_prepare;
	}

	/* The secondary's body, after its runtime starts over the primary's
	 * zone: for each of the first n ports, the choosers (`choose(dev)`, as
	 * this process's port initialisation runs them) give the primary's
	 * functions again, and the mode the primary set in the port's queues
	 * (`mode_of(s, i)`, comparable) is as it was. */
	template <class Label, class ModeOf, class Choose>
	static void expect_same_choice(const char *zone, unsigned n, Label label, ModeOf mode_of, Choose choose)
	{
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0);
		ports *s = lookup(zone);
		ASSERT_NE(s, nullptr);
		for (unsigned i = 0; i < n; i++) {
			SCOPED_TRACE(testing::Message() << label(i));
			const auto before = mode_of(s, i);
			ovx_eth_dev dev = s->port(i);
			choose(dev);
			EXPECT_EQ(dev.rx_burst, s->rx_chosen[i]);
			EXPECT_EQ(dev.tx_burst, s->tx_chosen[i]);
			EXPECT_EQ(dev.tx_prepare, s->prep_chosen[i]);
			EXPECT_TRUE(mode_of(s, i) == before) << "only the primary sets the queues' mode and runs their set-ups";
		}
	}
};

/* Runs the body `test` as a secondary of this process: it must have run and passed. */
inline void expect_passes(const char *test)
{
	const ovx_test::ChildResult r = ovx_test::run_secondary(test);
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

} // namespace test_secondary

#endif /* TEST_SECONDARY_PORTS_H */
