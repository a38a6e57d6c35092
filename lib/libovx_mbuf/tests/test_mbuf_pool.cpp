/* Packet pools: creation, buffer initialisation and the handler choice. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include <ovx_log.h>

#include "mbuf_test_env.h"
#include "ovx_mbuf.h"

namespace {

/* What the log wrote while `fn` ran. */
template <typename F>
std::string logged(F fn)
{
	char *text = nullptr;
	size_t len = 0;
	FILE *f = open_memstream(&text, &len);
	// Log output goes to memory from here until the stream is taken away again.
	ovx_openlog_stream(f);
	fn();
	// Must come before fclose, or a later log line would be written to a closed stream.
	ovx_openlog_stream(nullptr);
	fclose(f);
	std::string s(text, len);
	free(text);
	return s;
}

// A pool refers to its handler by index, so the name is looked up through the ops table.
const char *handler_of(const ovx_mempool *mp)
{
	return ovx_mempool_get_ops(mp->ops_index)->name;
}

// Carries the expected sizes into the object callback, and the number of wrong buffers back out.
struct layout_check {
	uint16_t priv, room;
	unsigned bad = 0;
};

void check_fresh_buffer(ovx_mempool *mp, void *arg, void *obj, unsigned)
{
	auto *c = static_cast<layout_check *>(arg);
	auto *m = static_cast<ovx_mbuf *>(obj);
	// The headroom shrinks with a small room: for room 100 the data offset is 100, not 128. The IO
	// address must be either unknown or that of the object plus 128 plus the private size.
	const bool ok = m->buf_addr == (char *)m + 128 + c->priv && m->buf_len == c->room &&
			m->data_off == std::min<uint16_t>(128, c->room) && m->priv_size == c->priv &&
			m->pool == mp && m->refcnt == 1 && m->nb_segs == 1 && m->next == nullptr &&
			m->port == 0xFFFF && m->ol_flags == 0 && m->data_len == 0 &&
			(m->buf_iova == OVX_BAD_IOVA ||
			 m->buf_iova == ovx_mempool_virt2iova(m) + 128 + c->priv);
	c->bad += !ok;
}

TEST(MbufPool, CreateLaysOutEveryBuffer)
{
	MBUF_TEST_START();
	struct row {
		uint16_t priv, room;
	};
	// {8, 100} has less room than the usual 128 of headroom, and {0, 0} has no data room at all.
	for (const row &r : {row{0, 2176}, row{64, 2176}, row{8, 100}, row{0, 0}}) {
		const std::string name = "mbp_" + std::to_string(r.priv) + "_" + std::to_string(r.room);
		ovx_mempool *mp = ovx_pktmbuf_pool_create(name.c_str(), 127, 32, r.priv, r.room, -1);
		ASSERT_NE(mp, nullptr) << name << ": " << ovx_strerror(ovx_errno);
		// For {8, 100}, 128 + 8 + 100 = 236 is rounded up to 240.
		EXPECT_EQ(mp->elt_size, (128u + r.priv + r.room + 7) / 8 * 8) << "rounded to 8";
		EXPECT_EQ(ovx_pktmbuf_data_room_size(mp), r.room);
		EXPECT_EQ(ovx_pktmbuf_priv_size(mp), r.priv);
		layout_check c{r.priv, r.room};
		// The count shows that the callback saw every buffer; with none visited, bad would stay 0
		// as well.
		EXPECT_EQ(ovx_mempool_obj_iter(mp, check_fresh_buffer, &c), 127u);
		EXPECT_EQ(c.bad, 0u) << name;
		EXPECT_STREQ(handler_of(mp), "ring_mp_mc");
		ovx_mempool_free(mp);
	}
}

TEST(MbufPool, MisalignedPrivateSize)
{
	MBUF_TEST_START();
	ovx_mempool *mp = nullptr;
	const std::string log = logged([&] {
		// Cleared first, so that the 22 (EINVAL) below must come from this call.
		ovx_errno = 0;
		mp = ovx_pktmbuf_pool_create("mbp_priv4", 64, 0, 4, 2176, -1);
	});
	EXPECT_EQ(mp, nullptr);
	EXPECT_EQ(ovx_errno, 22);
	EXPECT_NE(log.find("MBUF: mbuf priv_size=4 is not aligned\n"), std::string::npos) << log;
	EXPECT_EQ(ovx_mempool_lookup("mbp_priv4"), nullptr);
}

TEST(MbufPool, PoolInitWithoutRecord)
{
	MBUF_TEST_START();
	/* A pool made by hand: the data room follows from the element size. */
	ovx_mempool *mp = ovx_mempool_create("mbp_hand", 63, 128 + 512, 0,
					     sizeof(ovx_pktmbuf_pool_private), ovx_pktmbuf_pool_init,
					     nullptr, ovx_ctrlmbuf_init, nullptr, -1, 0);
	ASSERT_NE(mp, nullptr) << ovx_strerror(ovx_errno);
	// 640 bytes per element less the 128-byte header leave 512.
	EXPECT_EQ(ovx_pktmbuf_data_room_size(mp), 512);
	EXPECT_EQ(ovx_pktmbuf_priv_size(mp), 0);
	// The raw allocation skips the reset, so the flag set by the init callback can still be seen.
	ovx_mbuf *m = ovx_mbuf_raw_alloc(mp);
	ASSERT_NE(m, nullptr);
	EXPECT_EQ(m->ol_flags, OVX_MBUF_CTRL) << "a control buffer carries bit 63 until reset";
	EXPECT_EQ(m->buf_len, 512);
	ovx_pktmbuf_free(m);
	ovx_mempool_free(mp);
}

/* An object without an IO address keeps none, through init and detach:
 * "-1 + 128 + priv" would be a plausible but bogus DMA address. */
TEST(MbufPool, UnknownIoAddressStaysUnknown)
{
	MBUF_TEST_START();
	// Data room first, then private size; both must agree with the element size given below.
	ovx_pktmbuf_pool_private priv = {2176, 16};
	ovx_mempool *mp = ovx_mempool_create_empty("mbp_noiova", 63, 128 + 16 + 2176, 0,
						   sizeof(priv), -1, OVX_POOL_NO_IOVA);
	ASSERT_NE(mp, nullptr) << ovx_strerror(ovx_errno);
	// The steps are done by hand to pass OVX_POOL_NO_IOVA. The handler must be set before the pool
	// is populated, as it stores the objects.
	ASSERT_EQ(ovx_mempool_set_ops_byname(mp, "ring_mp_mc", nullptr), 0);
	ovx_pktmbuf_pool_init(mp, &priv);
	ASSERT_EQ(ovx_mempool_populate_default(mp), 63);
	// Runs last, because there are no objects to set up before the pool is populated.
	ovx_mempool_obj_iter(mp, ovx_pktmbuf_init, nullptr);

	ovx_mbuf *md = ovx_pktmbuf_alloc(mp);
	ovx_mbuf *mi = ovx_pktmbuf_alloc(mp);
	ASSERT_NE(md, nullptr);
	ASSERT_NE(mi, nullptr);
	EXPECT_EQ(md->buf_iova, OVX_BAD_IOVA);
	// Attach gives mi the address of md's data; detach has to work out its own again, and that is
	// where the unknown address must be noticed.
	ovx_pktmbuf_attach(mi, md);
	ovx_pktmbuf_detach(mi);
	EXPECT_EQ(mi->buf_iova, OVX_BAD_IOVA);
	EXPECT_EQ(mi->buf_addr, (char *)mi + 128 + 16);
	ovx_pktmbuf_free(mi);
	ovx_pktmbuf_free(md);
	EXPECT_EQ(ovx_mempool_avail_count(mp), 63u);
	ovx_mempool_free(mp);
}

/* The platform handler a bus declares replaces the default handler only. */
TEST(MbufPool, PlatformHandlerReplacesTheDefault)
{
	MBUF_TEST_START();
	// Holds only while nothing in this process has set a platform handler, so each test needs a
	// process of its own.
	EXPECT_EQ(ovx_mbuf_platform_mempool_ops(), nullptr);
	EXPECT_STREQ(ovx_mbuf_best_mempool_ops(), "ring_mp_mc");

	// Static, because the library keeps the pointer and does not copy the name.
	static const char platform[] = "stack";
	EXPECT_EQ(ovx_mbuf_set_platform_mempool_ops(platform), 0);
	EXPECT_EQ(ovx_mbuf_platform_mempool_ops(), platform) << "the pointer is kept";
	int again = 0;
	// A second name is refused and the first one stays in force.
	const std::string log = logged([&] { again = ovx_mbuf_set_platform_mempool_ops("ring_sp_sc"); });
	EXPECT_EQ(again, -EACCES);
	EXPECT_NE(log.find("MBUF: stack is already registered as platform pktmbuf pool ops\n"),
		  std::string::npos)
		<< log;
	EXPECT_EQ(ovx_mbuf_platform_mempool_ops(), platform);

	ovx_mempool *mp = ovx_pktmbuf_pool_create("mbp_platform", 63, 0, 0, 256, -1);
	ASSERT_NE(mp, nullptr) << ovx_strerror(ovx_errno);
	EXPECT_STREQ(handler_of(mp), "stack");
	ovx_mempool_free(mp);
}

TEST(MbufPool, ExplicitDefaultCannotOverrideThePlatform)
{
	// Naming the default on the command line counts as no choice, so the platform handler still
	// wins.
	MBUF_TEST_START({"--mbuf-pool-ops-name", "ring_mp_mc"});
	ASSERT_EQ(ovx_mbuf_set_platform_mempool_ops("ring_sp_sc"), 0);
	EXPECT_STREQ(ovx_mbuf_best_mempool_ops(), "ring_sp_sc");
}

TEST(MbufPool, NamedHandlerWins)
{
	MBUF_TEST_START({"--mbuf-pool-ops-name", "stack"});
	EXPECT_STREQ(ovx_mbuf_best_mempool_ops(), "stack");
	ASSERT_EQ(ovx_mbuf_set_platform_mempool_ops("ring_sp_sc"), 0);
	// A name other than the default wins, even over a platform handler set after the start.
	EXPECT_STREQ(ovx_mbuf_best_mempool_ops(), "stack");
	ovx_mempool *mp = ovx_pktmbuf_pool_create("mbp_stack", 63, 0, 0, 256, -1);
	ASSERT_NE(mp, nullptr) << ovx_strerror(ovx_errno);
	EXPECT_STREQ(handler_of(mp), "stack");
	ovx_mempool_free(mp);
}

TEST(MbufPool, UnknownHandlerFailsTheCreate)
{
	// The start accepts the unknown name; it is only found out when a pool is created.
	MBUF_TEST_START({"--mbuf-pool-ops-name", "no_such_handler"});
	ovx_mempool *mp = nullptr;
	const std::string log = logged([&] { mp = ovx_pktmbuf_pool_create("mbp_nohdl", 63, 0, 0, 256, -1); });
	EXPECT_EQ(mp, nullptr);
	EXPECT_EQ(ovx_errno, 22);
	EXPECT_NE(log.find("MBUF: error setting mempool handler\n"), std::string::npos) << log;
	EXPECT_EQ(ovx_mempool_lookup("mbp_nohdl"), nullptr) << "the half-made pool is freed";
}

} // namespace
