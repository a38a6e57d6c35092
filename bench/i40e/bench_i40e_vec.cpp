/*
 * The 40 GbE port's vector bursts against its scalar ones, per packet,
 * 64-byte frames in bursts of 32, on pre-filled rings in ordinary memory
 * (test_i40e_rings.h plays the device: 32 receive write-backs before each
 * receive, the transmitted descriptors marked done after; no model and no
 * register hook in the loop), rings of the default queue configurations
 * (128 receive, 512 transmit descriptors, flags 0xF01, thresholds 32):
 *
 *   BM_i40e_vector  vector receive, then vector transmit of what came in
 *                   (the receive the selection installs: NEON on the
 *                   target, the plain lane set on x86);
 *   BM_i40e_scalar  bulk receive, then simple transmit, the same loop;
 *   BM_fixture      the fixture's own part of those loops alone.
 *
 * All repeat five times, interleaved (bench_vec.h); the table gives ns per packet (CPU
 * time), median [min-max], and the per-repetition ratio vector / scalar
 * net of the fixture's share (goal 0.75 on the target processor; under an
 * emulator a regression guard only: it runs vector instructions in slow
 * software routines). Every row counts what it sent and received; one
 * that moved fewer packets than it timed is named and fails the run.
 *
 * No root, no hugepages, no PCI: it runs in the arm64 lane's emulator.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "bench_ports.h"
#include "bench_vec.h"
#include "i40e_ethdev.h"
#include "i40e_ring_queues.h"
#include "i40e_rxtx.h"
#include "i40e_rxtx_vec.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_mbuf.h"
#include "test_i40e_rings.h"

namespace {

using namespace ovx::i40e;
using bench::ports::frame_len;
using bench::vec::world;

constexpr uint16_t rx_ring_size = 128, tx_ring_size = 512;
constexpr uint32_t default_txq_flags = 0xF01;
uint32_t ptype_map[256];

/* One queue pair over its own pre-filled rings, as the port start leaves
 * it for the vector or the scalar paths. */
struct pair {
	test_i40e_rings rings{world.pool, rx_ring_size, tx_ring_size, sizeof(i40e_tx_entry)};
	i40e_rx_queue rxq;
	i40e_tx_queue txq;
	explicit pair(bool vec)
	{
		i40e_test::bind_rxq(rxq, rings, world.pool, ptype_map, 32, 0, world.port_id);
		i40e_test::bind_txq(txq, rings, 32, 32, world.port_id);
		txq.txq_flags = default_txq_flags;
		if (vec) {
			rxq.vector_rx = 1;
			i40e_rxq_vec_prepare(&rxq);
		}
	}
	~pair()
	{
		i40e_rx_queue_release_mbufs(&rxq);
		if (rxq.vector_rx) {
			/* The vector transmit leaves reclaimed entries set: only the
			 * span from the oldest unreclaimed block holds buffers. */
			for (unsigned i = unsigned(txq.next_dd - (txq.tx_rs_thresh - 1)); i != txq.tx_next;
			     i = (i + 1) % txq.nb_tx_desc) {
				ovx_pktmbuf_free_seg(txq.sw_ring[i].mbuf);
				txq.sw_ring[i].mbuf = nullptr;
			}
			for (unsigned i = 0; i < txq.nb_tx_desc; i++)
				txq.sw_ring[i].mbuf = nullptr;
		}
		i40e_test::release_rxq_extras(rxq);
		rings.release(sizeof(i40e_tx_entry));
	}
};

/* A 64-byte IPv4/TCP frame as the device reports it (packet type 26). */
const test_i40e_rings::rx_wb wb = {.len = frame_len, .ptype = 26};

} // namespace

int main(int argc, char **argv)
{
	i40e_set_default_ptype_table(ptype_map);
	bench::vec::rows<pair> r(wb, rx_ring_size, tx_ring_size, i40e_recv_pkts_vec, i40e_xmit_pkts_vec,
				 i40e_recv_pkts_bulk_alloc, i40e_xmit_pkts_simple);
	return bench::vec::run(
		argc, argv, {.name = "bench_i40e_vec", .rows = "BM_i40e", .port = "i40e", .unit = i40e_vec_unit_available}, r);
}
