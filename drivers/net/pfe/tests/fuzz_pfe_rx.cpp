/*
 * Receive descriptors and receive headers as a faulty or hostile engine
 * could write them, into the host interface's receive processing and the
 * client library, over a ring of ordinary heap memory and a register
 * window of the test's own (no board).
 *
 * Input: records of a control word (length 0 to 16383, the last-buffer
 * bit, the ownership bit) and the 22-byte header's fields (client id,
 * queue, client control, packet type) written into the descriptor at the
 * cursor, then a budget byte; receive processing and both clients'
 * receive run after each record.
 *
 * Checked: every packet out is a well-formed chain whose segments lie in
 * their buffers, and the pool gets every buffer back at the end.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "model_script.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "pfe_ethdev.h"

namespace {

using namespace ovx::pfe;

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "fuzz_pfe_rx: %s\n", what);
	abort();
}

struct World {
	ovx::model::RegWindow win{0x360000};
	ovx_mempool *pool = nullptr;
	pfe_dev *pfe = nullptr;
	hif_client client[2] = {};
	pfe_eth_priv priv[2] = {};
	unsigned avail = 0;
};

World *world;

void check(const ovx_mbuf *m)
{
	uint32_t sum = 0;
	unsigned segs = 0;
	for (const ovx_mbuf *s = m; s != nullptr; s = s->next, segs++) {
		if (uint32_t(s->data_off) + s->data_len > s->buf_len)
			fail("a segment past its buffer");
		sum += s->data_len;
	}
	if (sum != m->pkt_len || segs != m->nb_segs)
		fail("a chain whose lengths do not add up");
}

World *make_world()
{
	/* The ring and buffers need 31-bit IO addresses. */
	if (ovx_mem_set_made_up_iova(0x40000000) != 0)
		fail("made-up IO addresses");
	const char *argv[] = {"fuzz_pfe_rx", "--no-huge", "-m", "64", "--no-pci", "--file-prefix", "fuzzpfe", "--log-level", "1", nullptr};
	if (ovx_eal_init(9, const_cast<char **>(argv)) < 0)
		fail("runtime");
	auto *w = new World;
	w->pool = ovx_pktmbuf_pool_create("fuzz", 1023, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
	w->pfe = static_cast<pfe_dev *>(ovx_zmalloc(nullptr, sizeof(pfe_dev), 64));
	if (w->pool == nullptr || w->pfe == nullptr)
		fail("memory");
	pfe_lib_init(w->win.view(), nullptr, 0, 0);
	g_pfe = w->pfe;
	g_pfe->cbus_size = CBUS_SIZE;
	pfe_hif_lib_init(w->pfe);
	if (pfe_hif_init(w->pfe) != 0 || pfe_hif_shm_init(w->pfe->hif.shm, w->pool) != 0 ||
	    pfe_hif_init_buffers(&w->pfe->hif) != 0)
		fail("host interface");
	for (int c = 0; c < 2; c++) {
		hif_client &cl = w->client[c];
		w->priv[c].pfe = w->pfe;
		cl = {};
		cl.id = c;
		cl.rx_qn = 1 + c;
		cl.tx_qn = 1;
		cl.rx_qsize = 16;
		cl.tx_qsize = 16;
		cl.priv = &w->priv[c];
		cl.pfe = w->pfe;
		if (hif_lib_client_register(&cl) != 0)
			fail("client");
	}
	w->avail = ovx_mempool_avail_count(w->pool);
	return w;
}

void drain(World *w)
{
	ovx_mbuf *pkts[32];
	for (int c = 0; c < 2; c++)
		for (unsigned q = 0; q < w->client[c].rx_qn; q++) {
			int n;
			while ((n = hif_lib_receive_pkt(&w->client[c].rx_q[q], w->pool, pkts, 32)) > 0)
				for (int k = 0; k < n; k++) {
					check(pkts[k]);
					ovx_pktmbuf_free(pkts[k]);
				}
		}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (world == nullptr)
		world = make_world();
	World *w = world;
	pfe_hif *hif = &w->pfe->hif;
	constexpr size_t rec = 4 + 1 + 1 + 4 + 4 + 1;
	for (size_t off = 0; off + rec <= size; off += rec) {
		const uint8_t *r = data + off;
		uint32_t ctrl;
		memcpy(&ctrl, r, 4);
		ctrl &= BD_CTRL_BUFLEN_MASK | BD_CTRL_LIFM | BD_CTRL_DESC_EN;
		const unsigned i = hif->rxtoclean_index;
		uint8_t *h = hif->rx_buf_vaddr[i];
		h[HIF_RX_HDR_CLIENT] = r[4] % 4;
		h[HIF_RX_HDR_QNO] = r[5];
		memcpy(h + HIF_RX_HDR_CTRL, r + 6, 4);
		memcpy(h + HIF_RX_HDR_PTYPE, r + 10, 4);
		__atomic_store_n(&hif->rx_base[i].ctrl, ctrl, __ATOMIC_RELEASE);
		pfe_hif_rx_process(w->pfe, 1 + r[14] % 64);
		drain(w);
	}
	/* Whatever is left of a frame ends here: the next input starts clean. */
	for (unsigned k = 0; k < HIF_RX_DESC_NT && hif->started; k++) {
		const unsigned i = hif->rxtoclean_index;
		__atomic_store_n(&hif->rx_base[i].ctrl, uint32_t(HIF_RX_HDR_SIZE) | BD_CTRL_LIFM, __ATOMIC_RELEASE);
		pfe_hif_rx_process(w->pfe, 64);
		drain(w);
	}
	if (ovx_mempool_avail_count(w->pool) != w->avail)
		fail("buffers lost or freed twice");
	return 0;
}
