/*
 * The kernel NIC interface library against the kernel-module stand-in in
 * memory mode, moved by hand (no mover thread), so every FIFO state is the
 * test's own doing.
 */
#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "kni_model.h"
#include "log_capture.h"
#include "ovx_kni.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_test_env.h"

namespace {

/* The stand-in reads these header fields at fixed offsets. */
static_assert(offsetof(ovx_mbuf, buf_addr) == 0 && offsetof(ovx_mbuf, data_off) == 16 &&
	      offsetof(ovx_mbuf, nb_segs) == 20 && offsetof(ovx_mbuf, pkt_len) == 36 &&
	      offsetof(ovx_mbuf, data_len) == 40 && offsetof(ovx_mbuf, buf_len) == 54 &&
	      offsetof(ovx_mbuf, next) == 80);

constexpr unsigned POOL_SIZE = 1200;

int handled_mtu = -1;
int handled_up = -1;
int on_mtu(uint16_t, unsigned mtu)
{
	handled_mtu = int(mtu);
	return 7;
}
int on_link(uint16_t, uint8_t up)
{
	handled_up = up;
	return 0;
}

class Kni : public ::testing::Test {
protected:
	void SetUp() override
	{
		/* The kernel side is given physical addresses: hugepages. */
		std::string why;
		if (!ovx_test::hugepages_available(&why))
			GTEST_SKIP() << why;
		model_ = kni_model_create(KNI_MODEL_MEMORY | KNI_MODEL_MANUAL);
		ASSERT_EQ(kni_model_install(model_), 0);
		ovx_test::EalArgs args;
		args.huge().socket_mem_mb(64);
		ASSERT_GE(args.init(), 0);
		mp_ = ovx_pktmbuf_pool_create("kni_pool", POOL_SIZE, 0, 0, OVX_MBUF_DEFAULT_BUF_SIZE, -1);
		ASSERT_NE(mp_, nullptr);
		ovx_kni_init(4);
		kni_ = alloc("kni0");
		ASSERT_NE(kni_, nullptr);
	}
	void TearDown() override
	{
		if (kni_ != nullptr) {
			EXPECT_EQ(ovx_kni_release(kni_), 0);
		}
		ovx_kni_close();
		if (model_ != nullptr) {
			kni_model_uninstall();
			kni_model_destroy(model_);
		}
	}

	ovx_kni *alloc(const char *name, ovx_kni_ops *ops = nullptr)
	{
		ovx_kni_conf conf{};
		memcpy(conf.name, name, std::min(strlen(name), sizeof(conf.name) - 1));
		conf.mbuf_size = 2048;
		conf.mtu = 1500;
		return ovx_kni_alloc(mp_, &conf, ops);
	}

	int count(enum kni_model_fifo q) { return kni_model_fifo_count(model_, "kni0", q); }

	kni_model *model_ = nullptr;
	ovx_mempool *mp_ = nullptr;
	ovx_kni *kni_ = nullptr;
};

TEST_F(Kni, CreationGivesTheKernelItsRecordAndBuffers)
{
	EXPECT_EQ(kni_model_iface_count(model_), 1U);
	EXPECT_EQ(kni_model_iface_mtu(model_, "kni0"), 1500);
	EXPECT_EQ(count(KNI_MODEL_ALLOC_Q), 31);
	EXPECT_EQ(ovx_kni_get("kni0"), kni_);
	EXPECT_STREQ(ovx_kni_get_name(kni_), "kni0");
	/* The kernel refuses a second interface of the same name. */
	EXPECT_EQ(alloc("kni0"), nullptr);
	/* Names compare over their 32 stored bytes. */
	EXPECT_EQ(ovx_kni_get("kni0-and-more"), nullptr);
	ovx_kni *longer = alloc("a-name-of-more-than-31-characters-long");
	ASSERT_NE(longer, nullptr);
	/* Stored in 31 characters: found by those, not by the name given. */
	EXPECT_EQ(ovx_kni_get("a-name-of-more-than-31-characte"), longer);
	EXPECT_EQ(ovx_kni_get("a-name-of-more-than-31-characters-long"), nullptr);
	EXPECT_EQ(ovx_kni_release(longer), 0);
	EXPECT_EQ(ovx_kni_release(longer), -1);
}

TEST_F(Kni, ContextsRunOutAndComeBack)
{
	std::vector<ovx_kni *> more;
	for (const char *n : {"kni1", "kni2", "kni3"}) {
		more.push_back(alloc(n));
		ASSERT_NE(more.back(), nullptr) << n;
	}
	LogCapture log;
	EXPECT_EQ(alloc("kni4"), nullptr);
	EXPECT_TRUE(log.has("KNI: Cannot allocate more KNI interfaces; increase the number of max_kni_ifaces(current 4)"));
	EXPECT_EQ(ovx_kni_release(more[1]), 0);
	ovx_kni *again = alloc("kni4");
	EXPECT_EQ(again, more[1]); /* the freed slot's context */
	EXPECT_EQ(ovx_kni_release(again), 0);
	EXPECT_EQ(ovx_kni_release(more[0]), 0);
	EXPECT_EQ(ovx_kni_release(more[2]), 0);
}

/* The last user closes the device; the next init opens it again, so
 * interfaces can be made once more. */
TEST_F(Kni, InitAfterCloseOpensTheDeviceAgain)
{
	ASSERT_EQ(ovx_kni_release(kni_), 0);
	kni_ = nullptr;
	ovx_kni_close();
	EXPECT_EQ(alloc("kni1"), nullptr) << "closed";
	LogCapture log;
	ovx_kni_init(4);
	EXPECT_TRUE(log.has("KNI: Double call to ovx_kni_init()"));
	kni_ = alloc("kni1");
	EXPECT_NE(kni_, nullptr);
}

TEST_F(Kni, FifoFullAtLenMinusOneAndEverythingComesBack)
{
	const unsigned avail = ovx_mempool_avail_count(mp_);
	std::vector<ovx_mbuf *> pkts(1100);
	ASSERT_EQ(ovx_pktmbuf_alloc_bulk(mp_, pkts.data(), 1100), 0);
	/* rx_q holds 1023 entries at most; the rest stay the caller's. */
	EXPECT_EQ(ovx_kni_tx_burst(kni_, pkts.data(), 1100), 1023U);
	EXPECT_EQ(count(KNI_MODEL_RX_Q), 1023);
	EXPECT_EQ(ovx_kni_tx_burst(kni_, &pkts[1023], 1), 0U);
	for (unsigned i = 1023; i < 1100; i++)
		ovx_pktmbuf_free(pkts[i]);
	/* The kernel sends them and returns the buffers; bursts free 32 at a time. */
	kni_model_poll(model_);
	EXPECT_EQ(count(KNI_MODEL_RX_Q), 0);
	EXPECT_EQ(count(KNI_MODEL_FREE_Q), 1023);
	EXPECT_EQ(ovx_kni_tx_burst(kni_, nullptr, 0), 0U);
	EXPECT_EQ(count(KNI_MODEL_FREE_Q), 1023 - 32);
	/* Release takes back what the kernel holds, wherever it is. */
	ASSERT_EQ(ovx_kni_release(kni_), 0);
	kni_ = nullptr;
	EXPECT_EQ(ovx_mempool_avail_count(mp_), avail + 31); /* the refill too */
}

TEST_F(Kni, ReceiveRefillsOnlyWhenItTookSomething)
{
	const uint8_t frame[60] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4, 5, 6, 0x08, 0x06};
	ovx_mbuf *got[4];
	EXPECT_EQ(ovx_kni_rx_burst(kni_, got, 4), 0U);
	EXPECT_EQ(count(KNI_MODEL_ALLOC_Q), 31);
	for (int i = 0; i < 3; i++)
		ASSERT_EQ(kni_model_inject(model_, "kni0", frame, sizeof(frame)), 0);
	EXPECT_EQ(count(KNI_MODEL_ALLOC_Q), 28);
	ASSERT_EQ(ovx_kni_rx_burst(kni_, got, 1), 1U);
	EXPECT_EQ(count(KNI_MODEL_ALLOC_Q), 31);
	EXPECT_EQ(got[0]->data_len, sizeof(frame));
	EXPECT_EQ(got[0]->pkt_len, sizeof(frame));
	EXPECT_EQ(memcmp(ovx_pktmbuf_mtod(got[0], void *), frame, sizeof(frame)), 0);
	ASSERT_EQ(ovx_kni_rx_burst(kni_, got + 1, 4), 2U);
	for (int i = 0; i < 3; i++)
		ovx_pktmbuf_free(got[i]);
	/* A frame larger than the buffer is refused by the kernel side. */
	std::vector<uint8_t> big(4000, 0xab);
	EXPECT_EQ(kni_model_inject(model_, "kni0", big.data(), big.size()), -EMSGSIZE);

	/* The other way, a chained packet reaches the interface whole. */
	ovx_mbuf *a = ovx_pktmbuf_alloc(mp_), *b = ovx_pktmbuf_alloc(mp_);
	memcpy(ovx_pktmbuf_append(a, 40), frame, 40);
	memcpy(ovx_pktmbuf_append(b, 20), frame + 40, 20);
	ASSERT_EQ(ovx_pktmbuf_chain(a, b), 0);
	ASSERT_EQ(ovx_kni_tx_burst(kni_, &a, 1), 1U);
	uint8_t out[128];
	ASSERT_EQ(kni_model_take(model_, "kni0", out, sizeof(out)), int(sizeof(frame)));
	EXPECT_EQ(memcmp(out, frame, sizeof(frame)), 0);
}

TEST_F(Kni, RequestsAreAnsweredThroughTheHandlers)
{
	ovx_kni_ops ops{};
	ops.port_id = OVX_KNI_NO_PORT;
	ops.change_mtu = on_mtu;
	ops.config_network_if = on_link;
	ASSERT_EQ(ovx_kni_register_handlers(kni_, &ops), 0);
	EXPECT_EQ(ovx_kni_register_handlers(kni_, &ops), -1);
	EXPECT_EQ(ovx_kni_handle_request(kni_), 0); /* nothing pending */

	struct Case {
		uint32_t req_id;
		uint8_t arg[8];
		size_t arg_len;
		int32_t result;
	} cases[] = {
		{OVX_KNI_REQ_CHANGE_MTU, {0xdc, 0x05}, 4, 7}, /* 1500; the handler answers 7 */
		{OVX_KNI_REQ_CFG_NETWORK_IF, {1}, 1, 0},
		/* No handler and no port: answered, the result left as it was. */
		{OVX_KNI_REQ_CHANGE_MAC_ADDR, {2, 0, 0, 0, 0, 9}, 6, 0},
		{9, {}, 0, -EINVAL},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.req_id);
		int32_t result = 12345;
		std::atomic<int> rc{1};
		/* The kernel side waits long enough for a poller that a loaded
		 * machine deschedules. */
		std::thread kernel(
			[&] { rc = kni_model_request(model_, "kni0", c.req_id, c.arg, c.arg_len, 20000, &result); });
		while (rc.load() == 1) {
			EXPECT_EQ(ovx_kni_handle_request(kni_), 0);
			usleep(200);
		}
		kernel.join();
		EXPECT_EQ(rc.load(), 0);
		EXPECT_EQ(result, c.result);
	}
	EXPECT_EQ(handled_mtu, 1500);
	EXPECT_EQ(handled_up, 1);

	/* A pointer that is not the request record is consumed, not answered. */
	ASSERT_EQ(kni_model_put_request_pointer(model_, "kni0", 0x1234), 0);
	EXPECT_EQ(ovx_kni_handle_request(kni_), -1);
	EXPECT_EQ(count(KNI_MODEL_REQ_Q), 0);
	EXPECT_EQ(count(KNI_MODEL_RESP_Q), 0);

	EXPECT_EQ(ovx_kni_unregister_handlers(kni_), 0);
	EXPECT_EQ(ovx_kni_register_handlers(kni_, &ops), 0);
	EXPECT_EQ(ovx_kni_register_handlers(nullptr, &ops), -1);
	EXPECT_EQ(ovx_kni_register_handlers(kni_, nullptr), -1);
}

} // namespace
