/*
 * A zeda2 port on the board: the management-complex firmware model behind
 * the container's objects, the runtime started over them (no hugepages),
 * and the port the driver made of "dpni.1" at start-up.
 *
 *   class X : public zeda2_test::BoardPort {};
 *   TEST_F(X, Y) {
 *           topo.attributes["dpni.1"]["num_rx_tcs"] = 0;    // before start()
 *           ASSERT_TRUE(start());
 *           ... port(), priv(), firmware() ...
 *   }
 *
 * The runtime starts once per process: one test per process (ctest's way).
 */
#ifndef ZEDA2_BOARD_PORT_H
#define ZEDA2_BOARD_PORT_H

#include <stdlib.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "ovx_ethdev.h"
#include "ovx_test_env.h"
#include "zeda2_ethdev.h"
#include "zeda2_fault_guard.h"
#include "zeda2_model.h"

namespace zeda2_test {

class BoardPort : public FaultGuard {
protected:
	BoardPort() { topo.objects = {"dpmcp.1", "dpni.1", "dpbp.3", "dpio.31", "dpio.33"}; }

	/* Builds the board from topo and starts the runtime over it; true
	 * when the port of `dpni` exists. */
	bool start(const char *dpni = "dpni.1")
	{
		board_ = std::make_unique<ovx::zeda2_model::Board>(tree_, topo);
		if (!board_->ok())
			return false;
		if (before_init)
			before_init(*board_);
		tree_.activate();
		setenv("DPRC", topo.container.c_str(), 1);
		args.no_huge(); /* the board's memory is ordinary memory, its IO addresses virtual ones */
		const int r = args.init();
		unsetenv("DPRC");
		if (r < 0)
			return false;
		return ovx_eth_dev_get_port_by_name(dpni, &port_id_) == 0;
	}

	uint16_t port_id() const { return port_id_; }
	ovx_eth_dev *port() { return &ovx_eth_devices[port_id_]; }
	zeda2_dev_priv *priv() { return zeda2_priv(port()); }
	ovx::zeda2_model::Board &board() { return *board_; }
	ovx::zeda2_model::Firmware &firmware() { return board_->firmware(); }
	/* The fields of the last `row` request of `object`. */
	std::map<std::string, uint64_t> last(const char *row, const char *object = "dpni.1")
	{
		return firmware().request(object, row);
	}

	ovx::zeda2_model::Topology topo;
	ovx_test::EalArgs args;
	/* Runs once the board exists, before the bus scans (knobs for the probe). */
	std::function<void(ovx::zeda2_model::Board &)> before_init;

private:
	ovx::platform::FakePciTree tree_;
	std::unique_ptr<ovx::zeda2_model::Board> board_;
	uint16_t port_id_ = 0xFFFF;
};

/* The mux's custom key is the IP protocol byte, and its entry `i` steers
 * protocol `proto` (mask 0xFF) to interface `dest`. */
inline void expect_mux_rule(const ovx::zeda2_model::DpdmuxState &st, size_t i, uint8_t proto, uint16_t dest)
{
	ASSERT_TRUE(st.key_set);
	ASSERT_EQ(st.key.count, 1u);
	EXPECT_EQ(st.key.extracts[0].prot, 6u);
	EXPECT_EQ(st.key.extracts[0].field, 16u);
	ASSERT_LT(i, st.entries.size());
	EXPECT_EQ(st.entries[i].key, std::vector<uint8_t>{proto});
	EXPECT_EQ(st.entries[i].mask, std::vector<uint8_t>{0xFF});
	EXPECT_EQ(st.entries[i].dest_if, dest);
}

} // namespace zeda2_test

#endif /* ZEDA2_BOARD_PORT_H */
