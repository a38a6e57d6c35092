/*
 * The portal device layer against the zeda board's "/dev/kyr-uszeda": the
 * lazy open and its retry, identifier ranges of every kind, portal windows
 * and their interrupt binding, raw portals, and the handler list. The
 * descriptor is process-wide, so each test starts from a closed device
 * (one process per test).
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>

#include <string>

#include <gtest/gtest.h>

#include "ovx_devfile.h"
#include "process.h"
#include "test_zeda_board.h"
#include "zeda_model_regs.h"

namespace {

// A test changes topo before start() and sets the board's faults after it.
class ProcessTest : public ovx_test::ZedaBoardTest {};

// Follows the board's count of opens: 1 and 2 for the two failed requests, 3 for the first that
// succeeds, and still 3 afterwards because later requests reuse the descriptor.
TEST_F(ProcessTest, FirstRequestOpensAndAFailedOpenIsRetried)
{
	ASSERT_TRUE(start());
	board().fail_device_open(true);
	uint32_t ids[4];
	EXPECT_EQ(qman_alloc_fqid_range(ids, 1, 0, 0), -ENODEV);
	EXPECT_EQ(board().device_opens(), 1u);
	testing::internal::CaptureStderr();
	// The open fails before any release is asked for, so the text is about the descriptor and not
	// about the range.
	qman_release_fqid_range(0x100, 1);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Process FD failure\n");
	EXPECT_EQ(board().device_opens(), 2u) << "each request tries again";

	board().fail_device_open(false);
	/* Everything below 0x100 taken, so the grant starts there. */
	ASSERT_EQ(qman_reserve_fqid_range(1, 0xFF), 0);
	EXPECT_EQ(board().device_opens(), 3u);
	EXPECT_EQ(qman_alloc_fqid_range(ids, 3, 0, 0), 3);
	EXPECT_EQ(ids[0], 0x100u);
	EXPECT_EQ(ids[1], 0x101u);
	EXPECT_EQ(ids[2], 0x102u);
	EXPECT_EQ(board().device_opens(), 3u) << "the descriptor is kept";
	EXPECT_TRUE(board().id_held(ovx::zeda_model::regs::id_fqid, 0x102));
	qman_release_fqid_range(0x100, 3);
	EXPECT_FALSE(board().id_held(ovx::zeda_model::regs::id_fqid, 0x101));
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

// The arguments after the array are the count, the alignment and whether a smaller grant will do.
// The calls build on each other: each kind is used up first so that the next request has a known
// outcome.
TEST_F(ProcessTest, IdentifierSpacesOfEveryKind)
{
	ASSERT_TRUE(start());
	uint32_t ids[256];
	EXPECT_EQ(qman_alloc_cgrid_range(ids, 256, 0, 0), 256);
	EXPECT_EQ(ids[255], 255u);
	EXPECT_EQ(qman_alloc_cgrid_range(ids, 1, 0, 0), -ENOMEM);
	qman_release_cgrid_range(10, 2);
	// Only 10 and 11 are free, so a request for four gets those two. Without the partial flag a
	// shortage gives -ENOMEM, as above.
	EXPECT_EQ(qman_alloc_cgrid_range(ids, 4, 0, 1), 2) << "a smaller grant when partial";
	EXPECT_EQ(ids[0], 10u);

	EXPECT_EQ(bman_alloc_bpid_range(ids, 64, 0, 0), 64);
	EXPECT_EQ(bman_alloc_bpid_range(ids, 1, 0, 0), -ENOMEM);
	bman_release_bpid_range(0, 64);
	EXPECT_EQ(bman_reserve_bpid_range(7, 1), 0);
	// 6 is free but 7 is held, and one held id refuses the whole range.
	EXPECT_EQ(bman_reserve_bpid_range(6, 2), -EBUSY);
	// 0 is the lowest multiple of 4 with two free ids after it.
	EXPECT_EQ(bman_alloc_bpid_range(ids, 2, 4, 0), 2);
	EXPECT_EQ(ids[0], 0u);

	// The fifteen channels are 0x401 to 0x40F, so the reservation of 0x401 below meets one already
	// held.
	EXPECT_EQ(qman_alloc_pool_range(ids, 15, 0, 0), 15);
	EXPECT_EQ(ids[0], 0x401u) << "pool channels of a revision 3 portal";
	EXPECT_EQ(qman_reserve_pool_range(0x401, 1), -EBUSY);

	EXPECT_EQ(qman_alloc_fqid_range(ids, 4, 8, 0), 4);
	EXPECT_EQ(ids[0] % 8, 0u);

	/* A range the process does not hold is refused and reported. */
	testing::internal::CaptureStderr();
	qman_release_fqid_range(0x5000, 2);
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "Process FD ioctl failure type 0 base 0x5000 num 2\n");
	EXPECT_EQ(board().violations(), 1u);
}

// The device may grant more than was asked for. The caller must see its three ids and no more, and
// the rest must be released, or they would stay taken with nobody knowing of them. The fourth
// array element is a marker that shows a write past the request.
TEST_F(ProcessTest, MoreIdsThanAskedAreGivenBack)
{
	ASSERT_TRUE(start());
	board().grant_extra(5);
	uint32_t ids[3 + 1] = {0, 0, 0, 0xDEAD};
	EXPECT_EQ(qman_alloc_cgrid_range(ids, 3, 0, 0), 3);
	EXPECT_EQ(ids[3], 0xDEADu) << "nothing written beyond the ids asked for";
	EXPECT_TRUE(board().id_held(ovx::zeda_model::regs::id_cgrid, 2));
	EXPECT_FALSE(board().id_held(ovx::zeda_model::regs::id_cgrid, 3)) << "the extra ids went back";
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

TEST_F(ProcessTest, SmallBufferManagerHasEightPools)
{
	// The revision is part of the topology the board is built from, so it has to be set before
	// start().
	topo.bman_portal_rev = "2.0.8";
	ASSERT_TRUE(start());
	uint32_t ids[64];
	EXPECT_EQ(bman_alloc_bpid_range(ids, 8, 0, 0), 8);
	EXPECT_EQ(bman_alloc_bpid_range(ids, 1, 0, 0), -ENOMEM);
}

// The first argument of portal_mapped() and portal_irq() is 0 for a queue manager portal and 1 for
// a buffer manager portal; the second is the portal's index.
TEST_F(ProcessTest, PortalWindowsAndTheirInterrupt)
{
	ASSERT_TRUE(start());
	zeda_ioctl_portal_map map{};
	map.type = zeda_portal_qman;
	map.index = ZEDA_PORTAL_ANY;
	ASSERT_EQ(process_portal_map(&map), 0);
	EXPECT_EQ(map.index, 0u);
	EXPECT_EQ(map.channel, 0);
	// Fifteen bits set, one for each pool channel.
	EXPECT_EQ(map.pools, 0x7FFFu);
	ASSERT_NE(map.addr.cinh, nullptr);
	ASSERT_NE(map.addr.cena, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(map.addr.cinh) % 4096, 0u);
	memset(map.addr.cena, 0xA5, 64); /* the cache-enabled window is memory */
	EXPECT_TRUE(board().portal_mapped(0, 0));

	// Asks by number for the portal that ZEDA_PORTAL_ANY has just been given. This refusal does
	// not count as a violation on the board, as the total at the end shows.
	zeda_ioctl_portal_map again = map;
	again.index = 0;
	testing::internal::CaptureStderr();
	EXPECT_EQ(process_portal_map(&again), -EBUSY);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("ioctl(ZEDA_IOCTL_PORTAL_MAP)"), std::string::npos);

	const int irq = ovx_devfile_open("/dev/kyr-uszeda-irq", O_RDONLY);
	ASSERT_GE(irq, 0);
	zeda_ioctl_irq_map im{};
	im.type = zeda_portal_qman;
	im.fd = static_cast<uint32_t>(irq); /* replaced by the portal device's */
	// The portal to bind is named by the address of its mapped window, so the portal must be
	// mapped before its interrupt.
	im.portal_cinh = map.addr.cinh;
	ASSERT_EQ(process_portal_irq_map(irq, &im), 0) << board().last_violation();
	EXPECT_NE(im.fd, static_cast<uint32_t>(irq));
	EXPECT_EQ(board().portal_irq(0, 0), irq);
	process_portal_irq_unmap(irq);
	EXPECT_EQ(board().portal_irq(0, 0), -1);

	zeda_ioctl_portal_map bm{};
	bm.type = zeda_portal_bman;
	bm.index = 3;
	ASSERT_EQ(process_portal_map(&bm), 0);
	EXPECT_EQ(bm.index, 3u);
	EXPECT_TRUE(board().portal_mapped(1, 3));

	EXPECT_EQ(process_portal_unmap(&map.addr), 0);
	EXPECT_FALSE(board().portal_mapped(0, 0));
	testing::internal::CaptureStderr();
	// map.addr still holds the old addresses, which no longer belong to a mapped portal.
	EXPECT_EQ(process_portal_unmap(&map.addr), -EINVAL);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("ioctl(ZEDA_IOCTL_PORTAL_UNMAP)"), std::string::npos);
	EXPECT_EQ(process_portal_unmap(&bm.addr), 0);
	EXPECT_EQ(board().violations(), 1u) << "only the second unmap";
}

// Raw portals show up in the same board records as mapped ones. The two managers number their
// portals separately: with queue portal 2 taken, the first free buffer portal is 0.
TEST_F(ProcessTest, RawPortals)
{
	ASSERT_TRUE(start());
	zeda_raw_portal q{};
	q.index = 2;
	q.enable_stash = 1;
	ASSERT_EQ(qman_allocate_raw_portal(&q), 0);
	EXPECT_EQ(q.index, 2u);
	EXPECT_NE(q.cinh, nullptr);
	EXPECT_NE(q.cena, nullptr);
	EXPECT_TRUE(board().portal_mapped(0, 2));
	zeda_raw_portal b{};
	b.index = ZEDA_PORTAL_ANY;
	ASSERT_EQ(bman_allocate_raw_portal(&b), 0);
	EXPECT_EQ(b.index, 0u);
	EXPECT_EQ(qman_free_raw_portal(&q), 0);
	EXPECT_FALSE(board().portal_mapped(0, 2));
	testing::internal::CaptureStderr();
	// q keeps its old contents after the first free, so this names a portal that is no longer
	// allocated.
	EXPECT_EQ(qman_free_raw_portal(&q), -EINVAL);
	EXPECT_NE(testing::internal::GetCapturedStderr().find("ioctl(ZEDA_IOCTL_FREE_RAW_PORTAL)"), std::string::npos);
	EXPECT_EQ(bman_free_raw_portal(&b), 0);
}

// The result tells which handler ran and with which argument: irq 5 with 100 gives 105 here, while
// handler_b with 200 gives -205.
int handler_a(int irq, void *arg)
{
	return irq + *static_cast<int *>(arg);
}

int handler_b(int irq, void *arg)
{
	return -irq - *static_cast<int *>(arg);
}

// Handlers of one irq stack up: the latest is the one invoked, and freeing it brings back the one
// before. The handler list outlives the test while a and b do not, so every handler is freed
// before the end.
TEST(QbmanIrq, LatestHandlerOfAnIrqIsFound)
{
	int a = 100, b = 200;
	ASSERT_EQ(qbman_request_irq(5, handler_a, 0, "a", &a), 0);
	ASSERT_EQ(qbman_request_irq(6, handler_a, 0, "other", &a), 0);
	ASSERT_EQ(qbman_request_irq(5, handler_b, 0, "b", &b), 0);
	EXPECT_EQ(qbman_invoke_irq(5), -205);
	EXPECT_EQ(qbman_invoke_irq(6), 106);
	// An irq without a handler gives 0.
	EXPECT_EQ(qbman_invoke_irq(7), 0);
	// The handler to remove is found by irq number; the null argument differs from the one it was
	// registered with.
	EXPECT_EQ(qbman_free_irq(5, nullptr), 0);
	EXPECT_EQ(qbman_invoke_irq(5), 105);
	EXPECT_EQ(qbman_free_irq(5, nullptr), 0);
	EXPECT_EQ(qbman_invoke_irq(5), 0);
	// Freeing an irq with no handler left still returns 0 and leaves the handler of irq 6 in
	// place.
	EXPECT_EQ(qbman_free_irq(5, nullptr), 0);
	EXPECT_EQ(qbman_invoke_irq(6), 106);
	EXPECT_EQ(qbman_free_irq(6, nullptr), 0);
}

/* The driver's requests and records against the model's own reading. */
TEST(ProcessReadings, DriverAndModelAgree)
{
	namespace mr = ovx::zeda_model::regs;
	EXPECT_EQ(ZEDA_IOCTL_ID_ALLOC, mr::id_alloc);
	EXPECT_EQ(ZEDA_IOCTL_ID_RELEASE, mr::id_release);
	EXPECT_EQ(ZEDA_IOCTL_PORTAL_MAP, mr::portal_map);
	EXPECT_EQ(ZEDA_IOCTL_PORTAL_UNMAP, mr::portal_unmap);
	EXPECT_EQ(ZEDA_IOCTL_PORTAL_IRQ_MAP, mr::portal_irq_map);
	EXPECT_EQ(ZEDA_IOCTL_ID_RESERVE, mr::id_reserve);
	EXPECT_EQ(ZEDA_IOCTL_ALLOC_RAW_PORTAL, mr::alloc_raw_portal);
	EXPECT_EQ(ZEDA_IOCTL_FREE_RAW_PORTAL, mr::free_raw_portal);
	// A field added or resized ahead of one of these on one side only would shift its offset, and
	// driver and model would then read different bytes of the same record.
	EXPECT_EQ(offsetof(zeda_ioctl_portal_map, pools), offsetof(mr::portal_map_rec, pools));
	EXPECT_EQ(offsetof(zeda_ioctl_portal_map, channel), offsetof(mr::portal_map_rec, channel));
	EXPECT_EQ(offsetof(zeda_ioctl_raw_portal, index), offsetof(mr::raw_portal_rec, index));
	EXPECT_EQ(offsetof(zeda_ioctl_raw_portal, cena), offsetof(mr::raw_portal_rec, cena));
	EXPECT_EQ(offsetof(zeda_ioctl_id_alloc, partial), offsetof(mr::id_alloc_rec, partial));
	EXPECT_EQ(uint32_t(zeda_id_fqid), mr::id_fqid);
	EXPECT_EQ(uint32_t(zeda_id_cgrid), mr::id_cgrid);
}

} // namespace
