/*
 * Per packet over two MACs of the zeda board's frame manager wired back to
 * back, the model in the bench thread: a transmit burst of 32 on
 * fm1-mac1, one pass of the frame path (the frames leave the MAC, cross
 * the wire and are queued for fm1-mac3's receive queue), then the pull
 * receive of 32 on fm1-mac3. Frames are counted as they come: a round
 * ends when it received what it claims, and the bench fails when a frame
 * went missing (sent and received differ at the end, or a pool is short).
 * Beside it, in the same run and interleaved, the ring port's transmit
 * plus receive burst of 32 per packet from a ring-handler pool; the ratio
 * is printed with the em port's on its model (46.6x) and the zeda2
 * interfaces' (78-112x) for reference.
 *
 * Runs without hugepages (made-up IO addresses); root for the bus scan's
 * packet socket. "--cpus N" or OVX_BENCH_CPUS picks the CPU.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "bench_harness.h"
#include "bench_ports.h"
#include "model_ring.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_memory.h"
#include "ovx_ring.h"
#include "zeda_fman_path.h"
#include "zeda_model.h"

namespace {

constexpr unsigned kPackets = 1 << 13; /* per round and case */
constexpr unsigned kPool = 4095;

void free_all(ovx_mbuf **b, uint16_t from, uint16_t n)
{
	for (uint16_t i = from; i < n; i++)
		ovx_pktmbuf_free(b[i]);
}

/* One queue each way; the receive queue deep enough (its tail drop counts
 * bytes) for the bursts on their way. */
bool start(uint16_t p, ovx_mempool *mp)
{
	ovx_eth_conf conf = {};
	if (ovx_eth_dev_configure(p, 1, 1, &conf) != 0 || ovx_eth_rx_queue_setup(p, 0, 65535, 0, nullptr, mp) != 0 ||
	    ovx_eth_tx_queue_setup(p, 0, 512, 0, nullptr) != 0 || ovx_eth_dev_start(p) != 0)
		return false;
	ovx_eth_promiscuous_enable(p);
	return true;
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::print_conditions(cpus);
	ovx::zeda_model::Topology t = ovx::zeda_model::Topology::standard();
	t.fmans[0].macs.resize(2); /* fm1-mac1 and fm1-mac3 */
	t.sec = false;
	ovx::zeda_model::Board board(t);
	/* One pull queue per port, the outside tool's queue numbering. */
	setenv("ZEDA_FMC_MODE", "1", 1);
	setenv("ZEDA_NUM_RX_QUEUES", "1", 1);
	setenv("ZEDA_PUSH_QUEUES_NUMBER", "0", 1);
	if (!board.ok() || ovx_mem_set_made_up_iova(0x10000000) != 0 ||
	    !bench::start_plain_runtime(argv[0], "bench_zeda_model_", cpus)) {
		fprintf(stderr, "bench_zeda_model: board or runtime missing\n");
		return 1;
	}
	ovx_mempool *pool = ovx_pktmbuf_pool_create("bench_zm", kPool, 256, 0, 2048 + 128, 0);
	ovx_mempool *ring_pool = bench::ports::ring_handler_pool("bench_zm_rp", kPool, 256, 2048 + 128);
	ovx_ring *r = ovx_ring_create("bench_zm_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	uint16_t tx_port = UINT16_MAX, rx_port = UINT16_MAX;
	ovx_eth_dev_get_port_by_name("fm1-mac1", &tx_port);
	ovx_eth_dev_get_port_by_name("fm1-mac3", &rx_port);
	if (pool == nullptr || ring_pool == nullptr || rp < 0 || tx_port == UINT16_MAX || rx_port == UINT16_MAX ||
	    !start(tx_port, pool) || !start(rx_port, pool) || !start(uint16_t(rp), ring_pool)) {
		fprintf(stderr, "bench_zeda_model: pools or ports missing\n");
		return 1;
	}
	const uint16_t ring_port = uint16_t(rp);
	ovx::zeda_model::FmanPath path(board);
	path.set_fmc_queues(1);
	ovx::model::Wire wire;
	path.attach(0, 0, &wire.end(0));
	path.attach(0, 1, &wire.end(1));

	uint64_t sent = 0, received = 0, ring_moved = 0;
	const uint8_t bcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
	const std::string ring_row = "ring port tx+rx per packet";
	const std::string model_row = "zeda tx 32 + frame path pass + pull rx 32";
	bench::rounds mr("two wired zeda MACs per packet, the model in the bench thread");
	mr.add(ring_row, kPackets, bench::rounds::timed([&] {
		       ovx_mbuf *b[32];
		       for (unsigned done = 0; done < kPackets; done += 32) {
			       bench::ports::fill(ring_pool, b, bcast);
			       free_all(b, ovx_eth_tx_burst(ring_port, 0, b, 32), 32);
			       const uint16_t n = ovx_eth_rx_burst(ring_port, 0, b, 32);
			       free_all(b, 0, n);
			       ring_moved += n;
		       }
	       }));
	mr.add(model_row, kPackets, bench::rounds::timed([&] {
		       ovx_mbuf *b[32];
		       const uint64_t until = received + kPackets;
		       while (received < until) {
			       /* At most two bursts on their way. */
			       if (sent - received < 64) {
				       bench::ports::fill(pool, b, bcast);
				       const uint16_t n = ovx_eth_tx_burst(tx_port, 0, b, 32);
				       free_all(b, n, 32);
				       sent += n;
			       }
			       path.pump();
			       const uint16_t n = ovx_eth_rx_burst(rx_port, 0, b, 32);
			       free_all(b, 0, n);
			       received += n;
		       }
	       }));
	mr.run(9);
	mr.print(ring_row);
	/* What is still on its way. */
	for (int i = 0; i < 8 && received < sent; i++) {
		ovx_mbuf *b[32];
		path.pump();
		const uint16_t n = ovx_eth_rx_burst(rx_port, 0, b, 32);
		free_all(b, 0, n);
		received += n;
	}
	const bench::spread q = mr.ratio_spread(model_row, ring_row);
	printf("  %.1f ns/packet, %.1fx the ring port (range %.1f-%.1f over %zu rounds; the em port on its model: "
	       "46.6x, the zeda2 interfaces 78-112x)\n",
	       mr.ns(model_row).median, q.median, q.min, q.max, q.n);
	for (uint16_t p : {tx_port, rx_port, ring_port})
		ovx_eth_dev_stop(p);
	path.attach(0, 0, nullptr);
	path.attach(0, 1, nullptr);
	const ovx::zeda_model::MacCounters tx = path.counters(0, 0), rx = path.counters(0, 1);
	printf("  %llu frames sent, %llu received; MAC counts: %llu out, %llu in, %llu without a buffer\n",
	       (unsigned long long)sent, (unsigned long long)received, (unsigned long long)tx.tx,
	       (unsigned long long)rx.rx, (unsigned long long)rx.rx_no_buffer);
	if (sent != received || received < uint64_t(kPackets) * 9 || ring_moved != uint64_t(kPackets) * 9 ||
	    ovx_mempool_avail_count(pool) != kPool || board.qbman().violations().double_release != 0) {
		fprintf(stderr, "bench_zeda_model: moved less than it timed (%llu sent, %llu received, %u of %u buffers "
				"free, ring port %llu)\n",
			(unsigned long long)sent, (unsigned long long)received, ovx_mempool_avail_count(pool), kPool,
			(unsigned long long)ring_moved);
		return 1;
	}
	return 0;
}
