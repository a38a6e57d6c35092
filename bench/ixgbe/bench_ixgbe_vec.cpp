/*
 * The 10 GbE port's vector bursts against its scalar ones, per packet,
 * 64-byte frames in bursts of 32, on pre-filled rings in ordinary memory
 * (test_ixgbe_rings.h plays the controller: 32 receive write-backs before
 * each receive, the transmitted descriptors marked done after; no model
 * and no register hook in the loop), rings of the default queue
 * configurations (128 receive, 512 transmit descriptors, flags 0xF01,
 * thresholds 32):
 *
 *   BM_ixgbe_vector  vector receive, then vector transmit of what came in
 *                    (the bursts the selection installs: NEON on the
 *                    target, the plain lane set on x86);
 *   BM_ixgbe_scalar  bulk receive, then simple transmit, the same loop;
 *   BM_fixture       the fixture's own part of those loops alone.
 *
 * All repeat five times, interleaved (bench_vec.h); the table gives ns per
 * packet (CPU time), median [min-max], and the per-repetition ratio
 * vector / scalar net of the fixture's share (goal 0.75 on the target
 * processor; under an emulator a regression guard only: it runs vector
 * instructions in slow software routines). Every row counts what it sent
 * and received; one that moved fewer packets than it timed is named and
 * fails the run.
 *
 * No root, no hugepages, no PCI: it runs in the arm64 lane's emulator.
 */
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <vector>

#include "bench_ports.h"
#include "bench_vec.h"
#include "ixgbe_ring_queues.h"
#include "ixgbe_rxtx.h"
#include "ixgbe_rxtx_vec.h"
#include "ovx_mbuf.h"
#include "test_ixgbe_rings.h"

namespace {

using namespace ovx::ixgbe;
using bench::ports::frame_len;
using bench::vec::world;

constexpr uint16_t rx_ring_size = 128, tx_ring_size = 512;
constexpr uint32_t default_txq_flags = 0xF01;

/* One queue pair over its own pre-filled rings, as the port start leaves
 * it for the vector or the scalar paths. */
struct pair {
	test_ixgbe_rings rings{world.pool, rx_ring_size, tx_ring_size, sizeof(ixgbe_tx_entry)};
	std::vector<ixgbe_rx_sc_entry> sc;
	ixgbe_rx_queue rxq;
	ixgbe_tx_queue txq;
	explicit pair(bool vec)
	{
		ixgbe_test::bind_rxq(rxq, rings, world.pool, sc, 32, 0, world.port_id);
		ixgbe_test::bind_txq(txq, rings, 32, 32, world.port_id);
		txq.txq_flags = default_txq_flags;
		if (vec && !ixgbe_test::vec_mode(rxq, txq))
			abort();
	}
	~pair() { ixgbe_test::release(rxq, &txq, rings); }
};

/* A 64-byte IPv4/TCP frame as the controller reports it. */
const test_ixgbe_rings::rx_wb wb = {.len = frame_len, .ptype = 0x11, .rss_type = 1, .hash = 0x1234};

} // namespace

int main(int argc, char **argv)
{
	bench::vec::rows<pair> r(wb, rx_ring_size, tx_ring_size, ixgbe_recv_pkts_vec, ixgbe_xmit_pkts_vec,
				 ixgbe_recv_pkts_bulk_alloc, ixgbe_xmit_pkts_simple);
	return bench::vec::run(
		argc, argv, {.name = "bench_ixgbe_vec", .rows = "BM_ixgbe", .port = "ixgbe", .unit = ixgbe_vec_unit_available},
		r);
}
