/*
 * eth_pfe burst costs, per packet (CPU time), median [min-max] over five
 * interleaved repetitions:
 *
 *   BM_pfe_rings   receive 32, transmit them: the receive ring of 64
 *                  pre-filled with 32 written-back descriptors per
 *                  iteration, the transmit ring completed after it by the
 *                  bench (no model: plain memory behind the registers);
 *   BM_fixture     the bench's write-back and completion alone;
 *   BM_ring_port   a ring port's transmit and receive, as many buffers in
 *                  flight as the PFE rows hold (64 + 32);
 *   BM_pfe_model   out of port 0 on the zeda board's engine, across the
 *                  wire between its MACs, into port 1, the model answering
 *                  in this thread.
 *
 * Ratios: rings / ring port (gross, and net of the fixture's share), and
 * model / ring port. No root, no hugepages (made-up IO addresses).
 */
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_gbench.h"
#include "bench_ports.h"
#include "model_script.h"
#include "ovx_eal.h"
#include "ovx_eth_ring.h"
#include "ovx_ethdev.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_ring.h"
#include "pfe_ethdev.h"
#include "pfe_model.h"
#include "zeda_model.h"

namespace {

using namespace ovx::pfe;
using bench::ports::burst;

constexpr uint64_t iova_base = 0x40000000;

/* The HIF on plain memory standing in for the CBUS (no model behind the
 * registers), with one client: the bench writes receive descriptors back
 * and completes transmit ones. */
struct Rings {
	std::vector<uint32_t> cbus;
	pfe_dev *pfe = nullptr;
	pfe_eth_priv *priv = nullptr;
	uint32_t tx_done = 0;

	bool make(ovx_mempool *pool)
	{
		cbus.assign(0x360000 / 4, 0);
		pfe = static_cast<pfe_dev *>(ovx_zmalloc(nullptr, sizeof(pfe_dev), 64));
		priv = static_cast<pfe_eth_priv *>(ovx_zmalloc(nullptr, sizeof(pfe_eth_priv), 64));
		if (pfe == nullptr || priv == nullptr)
			return false;
		use();
		/* A shared record of its own: the board's ports keep theirs. */
		pfe->hif.shm = static_cast<hif_shm *>(ovx_zmalloc(nullptr, sizeof(hif_shm), 64));
		if (pfe->hif.shm == nullptr)
			return false;
		if (pfe_hif_init(pfe) != 0 || pfe_hif_shm_init(pfe->hif.shm, pool) != 0 || pfe_hif_init_buffers(&pfe->hif) != 0)
			return false;
		hif_client &c = priv->client;
		priv->pfe = pfe;
		c.id = 0;
		c.rx_qn = 1;
		c.tx_qn = 1;
		c.rx_qsize = 64;
		c.tx_qsize = 2048;
		c.priv = priv;
		c.pfe = pfe;
		c.event_handler = pfe_eth_event_handler;
		return hif_lib_client_register(&c) == 0;
	}
	/* The hardware layer's window is this one while the row runs. */
	void use() { pfe_lib_init(cbus.data(), nullptr, 0, 0); }
	/* n receive descriptors from the cursor written back: one 60-byte frame each. */
	void complete_rx(unsigned n, int)
	{
		pfe_hif *hif = &pfe->hif;
		for (unsigned k = 0; k < n; k++) {
			const unsigned i = (hif->rxtoclean_index + k) % HIF_RX_DESC_NT;
			uint8_t *h = hif->rx_buf_vaddr[i];
			h[HIF_RX_HDR_CLIENT] = 0;
			h[HIF_RX_HDR_QNO] = 0;
			__atomic_store_n(&hif->rx_base[i].ctrl, (HIF_RX_HDR_SIZE + 60) | BD_CTRL_LIFM, __ATOMIC_RELEASE);
		}
	}
	/* Every posted transmit descriptor sent. */
	void complete_tx()
	{
		pfe_hif *hif = &pfe->hif;
		for (; tx_done != hif->txtosend; tx_done = (tx_done + 1) % HIF_TX_DESC_NT)
			__atomic_store_n(&hif->tx_base[tx_done].ctrl, 0, __ATOMIC_RELEASE);
	}
	uint32_t rx_tail_ = 0, tx_tail_ = 0;
	uint32_t *rx_tail() { return &rx_tail_; }
	uint32_t *tx_tail() { return &tx_tail_; }
};

struct World {
	ovx_mempool *pool = nullptr;
	uint16_t ring_port = 0;
	Rings rings;
	std::unique_ptr<ovx::zeda_model::Board> board;
	ovx::model::Wire wire;
	void *board_cbus = nullptr;
};
World world;

void BM_pfe_rings(benchmark::State &state)
{
	world.rings.use();
	hif_client &c = world.rings.priv->client;
	bench::ports::fixture_burst_loop(state, world.rings, 0, c.rx_q[0], pfe_recv_pkts, c.tx_q[0], pfe_xmit_pkts);
	pfe_tx_do_cleanup(world.rings.pfe);
}

void BM_fixture(benchmark::State &state)
{
	world.rings.use();
	bench::ports::fixture_share_loop(state, world.rings, 0, HIF_RX_DESC_NT, HIF_TX_DESC_NT);
	/* Give the fixture's write-backs back to the ring untaken. */
	pfe_hif *hif = &world.rings.pfe->hif;
	for (unsigned i = 0; i < HIF_RX_DESC_NT; i++)
		__atomic_store_n(&hif->rx_base[i].ctrl, hif->rx_buf_len[i] | BD_RX_ARM, __ATOMIC_RELEASE);
}

void BM_ring_port(benchmark::State &state)
{
	bench::ports::ring_depth_loop(state, world.ring_port, world.pool, HIF_RX_DESC_NT + burst);
}

void BM_pfe_model(benchmark::State &state)
{
	pfe_lib_init(world.board_cbus, nullptr, 0, 0);
	ovx_ether_addr dst;
	ovx_eth_macaddr_get(1, &dst);
	ovx_mbuf *b[burst];
	bench::ports::moved c;
	for (auto _ : state) {
		bench::ports::fill(world.pool, b, dst.addr_bytes);
		const uint16_t n = ovx_eth_tx_burst(0, 0, b, burst);
		c.sent += n;
		for (uint16_t i = n; i < burst; i++)
			ovx_pktmbuf_free(b[i]);
		unsigned got = 0;
		for (int tries = 0; got < n && tries < 64; tries++) {
			const uint16_t r = ovx_eth_rx_burst(1, 0, b, burst);
			for (uint16_t i = 0; i < r; i++)
				ovx_pktmbuf_free(b[i]);
			got += r;
		}
		c.received += got;
	}
	c.judge(state);
}

BENCHMARK(BM_pfe_rings);
BENCHMARK(BM_fixture);
BENCHMARK(BM_ring_port);
BENCHMARK(BM_pfe_model);

bool start(int argc, char **argv, std::vector<char *> *rest)
{
	ovx::zeda_model::Topology t = ovx::zeda_model::Topology::standard();
	t.pfe = true;
	/* The engine alone: nothing for the zeda bus to make devices of. */
	t.fmans[0].macs.clear();
	t.sec = false;
	t.soc_id = 0x87040011;
	world.board = std::make_unique<ovx::zeda_model::Board>(t);
	if (!world.board->ok() || ovx_mem_set_made_up_iova(iova_base) != 0)
		return false;
	std::vector<std::string> eal = {"bench_pfe", "--no-huge", "-m", "512", "--no-pci", "--file-prefix",
					"bench_pfe", "-l", "0", "--vdev=eth_pfe0", "--vdev=eth_pfe1", "--log-level", "4"};
	rest->push_back(argv[0]);
	for (int i = 1; i < argc; i++) {
		if (strcmp(argv[i], "--eal") == 0) {
			for (int k = i + 1; k < argc; k++)
				eal.push_back(argv[k]);
			break;
		}
		rest->push_back(argv[i]);
	}
	std::vector<char *> ev;
	for (std::string &s : eal)
		ev.push_back(s.data());
	if (ovx_eal_init(int(ev.size()), ev.data()) < 0)
		return false;
	world.pool = ovx_pktmbuf_pool_create("bench_pfe", 8191, 256, 0, 2048 + 128, 0);
	ovx_ring *r = ovx_ring_create("bench_pfe_ring", 1024, 0, OVX_RING_F_SP_ENQ | OVX_RING_F_SC_DEQ);
	const int rp = r != nullptr ? ovx_eth_from_ring(r) : -1;
	if (world.pool == nullptr || rp < 0)
		return false;
	world.ring_port = uint16_t(rp);
	auto &pfe = *world.board->pfe();
	pfe.gemac(0).set_backend(&world.wire.end(0));
	pfe.gemac(1).set_backend(&world.wire.end(1));
	if (bench::ports::start_port(0, world.pool, true) != 0 || bench::ports::start_port(1, world.pool, true) != 0 ||
	    bench::ports::start_port(world.ring_port, world.pool) != 0)
		return false;
	world.board_cbus = cbus_base_addr;
	return world.rings.make(world.pool);
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<char *> rest;
	if (!start(argc, argv, &rest)) {
		fprintf(stderr, "bench_pfe: set-up failed\n");
		return 1;
	}
	std::vector<char *> args = bench::gbench_args(int(rest.size()), rest.data());
	int bargc = int(args.size());
	benchmark::Initialize(&bargc, args.data());
	bench::spread_reporter rep([](const benchmark::BenchmarkReporter::Run &r) {
		return bench::spread_reporter::cpu_ns_per_iteration(r) / burst;
	});
	benchmark::RunSpecifiedBenchmarks(&rep);
	benchmark::Shutdown();
	const auto &rings = rep.values("BM_pfe_rings"), &fix = rep.values("BM_fixture"),
		   &ring = rep.values("BM_ring_port"), &model = rep.values("BM_pfe_model");
	printf("\nns/packet (CPU time), median [min-max]: pfe on pre-filled rings %s, fixture %s, ring port %s, "
	       "pfe through the model %s\n",
	       bench::format(rep.get("BM_pfe_rings"), "%.1f").c_str(), bench::format(rep.get("BM_fixture"), "%.1f").c_str(),
	       bench::format(rep.get("BM_ring_port"), "%.1f").c_str(),
	       bench::format(rep.get("BM_pfe_model"), "%.1f").c_str());
	printf("ratio pfe/ring port %s (goal at most 2.0), net of the fixture %s; model/ring port %s\n",
	       bench::format(bench::ports::ratio(rings, ring), "%.2f").c_str(),
	       bench::format(bench::ports::net_ratio(rings, ring, fix), "%.2f").c_str(),
	       bench::format(bench::ports::ratio(model, ring), "%.1f").c_str());
	return rep.exit_status();
}
