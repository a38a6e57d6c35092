/*
 * The host interface on the board's engine, below the ports: frames over
 * several descriptors, headers naming no client or a queue the client
 * lacks, a full client queue, events, acknowledgements, registration, the
 * idle sequence in virtual time, and descriptors whose length cannot be
 * right.
 */
#include <gtest/gtest.h>

#include "log_capture.h"
#include "model_clock.h"
#include "ovx_io.h"
#include "pfe_board.h"

namespace {

using namespace pfe_test;
using namespace ovx::pfe;

// Tests act on both ends: frames enter through the model's MAC or are written straight into the
// ring, then come out through port 0 or through direct calls on g_pfe.
class PfeHif : public PfeBoard {
protected:
	/* Port 0 up on buffers of `room` bytes (usable: room + headroom - 128). */
	void up(uint16_t room = 2048)
	{
		// Both devices are created but port 0 alone is started. A test that needs client 1 brings
		// port 1 up itself.
		ASSERT_TRUE(boot({"eth_pfe0", "eth_pfe1"}));
		mp = pool("hif", 2047, room);
		ASSERT_NE(mp, nullptr);
		ASSERT_TRUE(port_up(0, mp));
		port_mac(0, mac);
	}
	/* Receive processing until `n` packets are taken from port 0's queue. */
	unsigned take(ovx_mbuf **pkts, unsigned n)
	{
		unsigned got = 0;
		// A burst also runs receive processing, so no separate call is needed. The limit of 100
		// rounds makes a lost frame end as a short count instead of a hang. Packets taken belong
		// to the caller, which frees them.
		for (int i = 0; i < 100 && got < n; i++)
			got += ovx_eth_rx_burst(0, 0, pkts + got, uint16_t(n - got));
		return got;
	}
	/* The descriptor at the receive cursor written as the hardware would:
	 * header (client, queue), `len`, last buffer. */
	void hand_craft(uint8_t client, uint8_t qno, uint32_t len)
	{
		pfe_hif *hif = &g_pfe->hif;
		// The cursor moves with processing, so the index is read afresh for each descriptor.
		const unsigned i = hif->rxtoclean_index;
		uint8_t *h = hif->rx_buf_vaddr[i];
		// Zeroing the whole header also clears the control and packet type fields, which would
		// otherwise keep bytes from an earlier use of the buffer.
		memset(h, 0, HIF_RX_HDR_SIZE);
		h[0] = client;
		h[1] = qno;
		// The control word goes in last, with release order, so that the header is visible before
		// the descriptor looks finished. The enable bit stays clear, which is what hands it to the
		// host. The length counts the 22 header bytes and is not checked here, so bad values can
		// be passed.
		__atomic_store_n(&hif->rx_base[i].ctrl, len | BD_CTRL_LIFM, __ATOMIC_RELEASE);
	}
	ovx_mempool *mp = nullptr;
	uint8_t mac[6];
};

TEST_F(PfeHif, AFrameOverThreeDescriptorsArrivesAsThreeSegments)
{
	/* Usable length 512 + 128 - 128 = 512 per buffer. */
	up(512);
	// With the 22-byte header in front, 1222 bytes are split into 512, 512 and 198. The header is
	// taken off the first part, leaving segments of 490, 512 and 198 bytes, which add up to 1200.
	const Frame f = corpus_frame(mac, 1200, 0, false, 3);
	pfe().gemac(0).capture().inject(f);
	ovx_mbuf *m;
	ASSERT_EQ(take(&m, 1), 1u);
	EXPECT_EQ(m->nb_segs, 3);
	EXPECT_EQ(m->data_len, 512 - 22) << "the first segment's descriptor length - 22";
	EXPECT_EQ(m->next->data_len, 512);
	EXPECT_EQ(m->pkt_len, f.size());
	EXPECT_EQ(bytes_of(m), f);
	ovx_pktmbuf_free(m);
}

TEST_F(PfeHif, ABufferForClientTwoGoesBackToTheRing)
{
	up();
	pfe_hif *hif = &g_pfe->hif;
	const unsigned i = hif->rxtoclean_index;
	// The buffer address is remembered to prove that the drop re-arms this buffer instead of
	// replacing it from the pool.
	uint8_t *buf = hif->rx_buf_vaddr[i];
	LogCapture log;
	hand_craft(2, 0, 100);
	// A dropped descriptor still counts as one processed.
	EXPECT_EQ(pfe_hif_rx_process(g_pfe, 64), 1);
	EXPECT_NE(log.text().find("packet with invalid client id 2 qnum 0"), std::string::npos) << log.text();
	EXPECT_EQ(hif->rx_buf_vaddr[i], buf) << "the same buffer";
	EXPECT_TRUE(hif->rx_base[i].ctrl & BD_CTRL_DESC_EN) << "re-armed";
	ovx_mbuf *m;
	EXPECT_EQ(take(&m, 1), 0u);
}

TEST_F(PfeHif, AQueueTheClientLacksBecomesQueueZero)
{
	up();
	pfe_hif *hif = &g_pfe->hif;
	// The port has one receive queue, so queue 5 does not exist. The frame is delivered through
	// queue 0, and 60 bytes remain after the header.
	hand_craft(0, 5, 22 + 60);
	EXPECT_EQ(pfe_hif_rx_process(g_pfe, 64), 1);
	EXPECT_EQ(hif->qno, 0);
	ovx_mbuf *m;
	ASSERT_EQ(take(&m, 1), 1u);
	EXPECT_EQ(m->data_len, 60);
	ovx_pktmbuf_free(m);
}

TEST_F(PfeHif, AFullClientQueueStopsReceiveAndTheRingKeepsTheFrames)
{
	up();
	for (unsigned k = 0; k < 64 + 10; k++)
		pfe().gemac(0).capture().inject(corpus_frame(mac, 80, 0, false, k));
	// The frames are moved into the ring without a receive burst, because a burst would also empty
	// the client queue that has to fill up.
	pfe().gemac(0).pump();
	/* 64 fill the client queue (never read); the ring fills again. */
	EXPECT_EQ(pfe_hif_rx_process(g_pfe, 128), 64);
	// The budget of 128 is above the 64 entries of the client queue, so it is the full queue that
	// stops processing. The second call can therefore take nothing.
	EXPECT_EQ(pfe_hif_rx_process(g_pfe, 128), 0);
	pfe_hif *hif = &g_pfe->hif;
	EXPECT_FALSE(hif->rx_base[hif->rxtoclean_index].ctrl & BD_CTRL_DESC_EN) << "the frame stays in the ring";
	ovx_mbuf *pkts[64];
	EXPECT_EQ(ovx_eth_rx_burst(0, 0, pkts, 64), 64);
	for (auto *m : pkts)
		ovx_pktmbuf_free(m);
	// Emptying the client queue is enough to resume: of the 74 frames, the 10 left over arrive in
	// later bursts.
	EXPECT_EQ(take(pkts, 10), 10u) << "then the rest, nothing lost";
	for (unsigned k = 0; k < 10; k++)
		ovx_pktmbuf_free(pkts[k]);
}

// The handler is a plain function pointer without access to the fixture, so the count is a global
// and the test resets it before use.
int events_seen;
int count_events(void *, int, int)
{
	return ++events_seen;
}

TEST_F(PfeHif, AnEventIsHeardOnceUntilReArmed)
{
	up();
	// The client is a local one that was never registered. The event calls get by with its handler
	// and its own pending state.
	hif_client c{};
	c.event_handler = count_events;
	events_seen = 0;
	hif_lib_indicate_client(&c, EVENT_TXDONE_IND, 0);
	// The second indication is swallowed because the first one is still pending.
	// hif_lib_event_handler_start re-arms the event, and the next indication is counted again.
	hif_lib_indicate_client(&c, EVENT_TXDONE_IND, 0);
	EXPECT_EQ(events_seen, 1);
	EXPECT_EQ(hif_lib_event_handler_start(&c, EVENT_TXDONE_IND, 0), 0);
	hif_lib_indicate_client(&c, EVENT_TXDONE_IND, 0);
	EXPECT_EQ(events_seen, 2);
	hif_lib_indicate_client(&c, 3, 0);
	hif_lib_indicate_client(&c, EVENT_TXDONE_IND, 16);
	EXPECT_EQ(events_seen, 2) << "event 3 and queue 16 are ignored";
	LogCapture log;
	EXPECT_EQ(hif_lib_event_handler_start(&c, 3, 0), -1);
	EXPECT_NE(log.text().find("Unsupported event : 3  queue number : 0"), std::string::npos);
}

TEST_F(PfeHif, ATransmitSlotNotInFlightIsLoggedAndThePassGoesOn)
{
	up();
	pfe_hif *hif = &g_pfe->hif;
	/* A descriptor posted to the ring alone, without its client slot. */
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	// The header is written into the headroom just before the packet data, so header and frame
	// form one contiguous buffer.
	uint8_t *hdr = ovx_pktmbuf_mtod(m, uint8_t *) - HIF_TX_HDR_SIZE;
	hdr[0] = 0, hdr[1] = 0;
	memcpy(hdr + HIF_TX_HDR_SIZE, corpus_frame(mac, 64, 0, false, 1).data(), 64);
	ovx_spinlock_lock(&hif->tx_lock);
	// The address starts at the header and the length of 70 covers it together with the 64 frame
	// bytes. One buffer is the first, the last and the data, hence all three flags. The lock is
	// held because posting changes the shared transmit ring.
	hif_xmit_pkt(hif, 0, 0, m->buf_iova + m->data_off - HIF_TX_HDR_SIZE, 70, HIF_FIRST_BUFFER | HIF_DATA_VALID | HIF_LAST_BUFFER);
	ovx_spinlock_unlock(&hif->tx_lock);
	// Posting the descriptor this way does not start the engine, so the walk bit is written by
	// hand.
	ovx_io_write32(CBUS_ADDR(HIF_BASE_ADDR + HIF_TX_CTRL), HIF_CTRL_WALK);
	LogCapture log;
	pfe_tx_do_cleanup(g_pfe);
	EXPECT_NE(log.text().find("client_ack_txpacket"), std::string::npos) << log.text();
	EXPECT_EQ(hif->txavail, HIF_TX_DESC_NT) << "reclaimed all the same";
	// No client slot refers to this packet, so cleanup cannot free it and the test does.
	ovx_pktmbuf_free(m);
	/* A real packet after it is acknowledged. */
	ovx_mbuf *p = packet_of(mp, corpus_frame(mac, 64, 0, false, 2), 2048);
	EXPECT_EQ(ovx_eth_tx_burst(0, 0, &p, 1), 1);
	EXPECT_EQ(pfe().gemac(0).sent(), 2u);
}

TEST_F(PfeHif, RegisteringAClientTwiceKeepsTheFirst)
{
	up();
	ASSERT_TRUE(port_up(1, mp));
	pfe_hif *hif = &g_pfe->hif;
	// The queue base is kept for comparison: a second registration that replaced it would part the
	// host interface from the ring the client is using.
	rx_queue_desc *base = hif->client[1].rx_q[0].base;
	LogCapture log;
	hif_process_client_req(hif, REQUEST_CL_REGISTER, 1);
	EXPECT_NE(log.text().find("client 1 already registered"), std::string::npos) << log.text();
	EXPECT_EQ(hif->client[1].rx_q[0].base, base);
	hif_process_client_req(hif, REQUEST_CL_REGISTER, 2);
	EXPECT_NE(log.text().find("client id 2 out of bounds"), std::string::npos);
	hif_process_client_req(hif, 7, 1);
	EXPECT_NE(log.text().find("unsupported request 7"), std::string::npos);
}

TEST_F(PfeHif, IdlingTakes128MillisecondsAndSendsTheDummyFrameWhileBusy)
{
	up();
	// Delays advance the virtual clock, so the 128 ms are measured exactly and cost no real time.
	ovx::model::VirtualClock clock;
	const uint64_t t0 = clock.now_us();
	pfe_hif_rx_idle(&g_pfe->hif);
	EXPECT_EQ(clock.now_us() - t0, 128000u) << "the DMA was idle";
	EXPECT_EQ(pfe().dummy_frames(), 0u) << "no buffer manager addresses: no dummy frame";
	pfe().set_rx_busy(true);
	// With the DMA busy and both buffer addresses known, the idle sequence can build its dummy
	// frame. The total time must not change because of it.
	pfe().set_bmu_buffers(0x40001000, 0xC0100000);
	LogCapture log;
	const uint64_t t1 = clock.now_us();
	pfe_hif_rx_idle(&g_pfe->hif);
	EXPECT_EQ(clock.now_us() - t1, 128000u) << "the same time when it was busy";
	EXPECT_EQ(pfe().dummy_frames(), 1u);
	EXPECT_NE(log.text().find("PMD: Done"), std::string::npos) << log.text();
	/* A buffer outside the window: nothing written, nothing sent. */
	pfe().set_rx_busy(true);
	pfe().set_bmu_buffers(0x40001000, 0xC0BFFFD0);
	pfe_hif_rx_idle(&g_pfe->hif);
	EXPECT_EQ(pfe().dummy_frames(), 1u);
	EXPECT_NE(log.text().find("outside the CBUS window"), std::string::npos);
	EXPECT_NE(log.text().find("Failed"), std::string::npos);
	// The busy state is taken back so that teardown does not close the ports on a DMA that still
	// claims to be active.
	pfe().set_rx_busy(false);
}

TEST_F(PfeHif, DescriptorLengthsThatCannotBeRightAreDroppedAndCounted)
{
	up();
	pfe_hif *hif = &g_pfe->hif;
	const unsigned usable = hif->rx_buf_len[0];
	// The cases are an empty descriptor, one byte less than the header, one byte more than the
	// buffer holds, and the largest value the length field can carry.
	const uint32_t bad[] = {0, 21, usable + 1, BD_CTRL_BUFLEN_MASK};
	for (uint32_t len : bad) {
		SCOPED_TRACE(len);
		hand_craft(0, 0, len);
		EXPECT_EQ(pfe_hif_rx_process(g_pfe, 64), 1);
		ovx_mbuf *m;
		EXPECT_EQ(take(&m, 1), 0u);
	}
	EXPECT_EQ(hif->rx_bad_len, 4u);
	/* A bad buffer in the middle of a frame drops the whole frame. */
	const unsigned avail = ovx_mempool_avail_count(mp);
	// The frame will span two neighbouring descriptors, and the modulo covers a cursor on the last
	// entry of the ring.
	const unsigned i = hif->rxtoclean_index, j = (i + 1) % HIF_RX_DESC_NT;
	memset(hif->rx_buf_vaddr[i], 0, HIF_RX_HDR_SIZE);
	// The length is valid but the last-buffer bit is missing, so the frame stays open. started
	// keeps that state between calls.
	__atomic_store_n(&hif->rx_base[i].ctrl, usable, __ATOMIC_RELEASE);
	/* The rest of the frame is not there yet: the call leaves it. */
	EXPECT_EQ(pfe_hif_rx_process(g_pfe, 64), 0);
	EXPECT_EQ(hif->started, 1u);
	__atomic_store_n(&hif->rx_base[j].ctrl, (usable + 1) | BD_CTRL_LIFM, __ATOMIC_RELEASE);
	EXPECT_EQ(pfe_hif_rx_process(g_pfe, 64), 1);
	ovx_mbuf *m;
	EXPECT_EQ(take(&m, 1), 0u);
	// The count is 1 although four bad descriptors came before: single-buffer drops raise
	// rx_bad_len alone, while giving up a frame already begun for client 0 is charged to its port.
	EXPECT_EQ(g_pfe->eth_priv[0]->rx_dropped, 1u);
	EXPECT_EQ(hif->rx_bad_len, 5u);
	EXPECT_EQ(ovx_mempool_avail_count(mp), avail) << "both buffers back in the pool";
	hand_craft(0, 0, 22 + 60);
	ASSERT_EQ(take(&m, 1), 1u) << "the ring goes on";
	EXPECT_EQ(m->pkt_len, 60u);
	ovx_pktmbuf_free(m);
}

} // namespace
