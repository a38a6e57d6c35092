/*
 * Frame-manager discovery on the zeda board's generated device tree, with
 * "/dev/mem" mapping the model's blocks: indexes, MAC kinds, revision
 * masks, pools, disabled nodes, failures that tear everything down, and a
 * teardown that touches one register per MAC and gives every block back
 * with its own length.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>

#include "fman.h"
#include "fman_regs.h"
#include "model_script.h"
#include "of.h"
#include "ovx_devfile.h"
#include "ovx_platform.h"
#include "test_zeda_board.h"
#include "zeda_model_regs.h"

namespace {

using ovx::model::Script;
using ovx::model::ScriptStep;
using ovx::zeda_model::MacKind;

// Runs discovery over device trees generated from an editable topology and checks the resulting
// interface list, the globals and the number of live "/dev/mem" mappings. A test edits topo, calls
// start() to build the board from it, then discover(), which loads the tree before initialising
// the frame manager. Each interface should hold two mappings, one for its MAC and one for its
// receive port, and a failed discovery none. The later tests use the same board to check the
// memory device, other tree nodes and the file-system reader.
class FmanTest : public ovx_test::ZedaBoardTest {
protected:
	int discover()
	{
		// A value unlike the error codes the tests expect, so a tree that failed to load is not
		// mistaken for a failed discovery.
		if (of_init_path("/proc/device-tree") != 0)
			return -1000;
		return fman_init();
	}
	void TearDown() override
	{
		// Several tests finish the frame manager themselves, which resets the descriptor to -1; a
		// second teardown is skipped then.
		if (fman_ccsr_map_fd >= 0)
			fman_finish();
		of_finish();
		ZedaBoardTest::TearDown();
	}
	const fman_if *nth(unsigned n)
	{
		const fman_if *i = fman_if_list;
		// The null check comes first, so an n past the end yields null and not a walk off the
		// list.
		while (i != nullptr && n-- > 0)
			i = i->next;
		return i;
	}
	unsigned count()
	{
		unsigned n = 0;
		for (const fman_if *i = fman_if_list; i != nullptr; i = i->next)
			n++;
		return n;
	}
};

TEST_F(FmanTest, FourMacsInTreeOrder)
{
	ASSERT_TRUE(start());
	ASSERT_EQ(discover(), 0);
	ASSERT_EQ(count(), 4u);
	// The list follows the order of the tree nodes, not the MAC index, which is why 2 comes last.
	const uint8_t want_idx[] = {1, 3, 5, 2};
	for (unsigned k = 0; k < 4; k++) {
		SCOPED_TRACE(k);
		const fman_if *i = nth(k);
		const auto &m = topo.fmans[0].macs[k];
		EXPECT_EQ(i->mac_idx, want_idx[k]);
		EXPECT_EQ(i->mac_type, uint32_t(FMAN_IF_MAC_1G)) << "sgmii";
		EXPECT_EQ(i->is_memac, 1);
		EXPECT_EQ(i->fman_idx, 0);
		EXPECT_EQ(memcmp(i->mac_addr, m.addr.data(), 6), 0);
		EXPECT_EQ(i->tx_channel_id, m.tx_channel);
		EXPECT_EQ(i->fqid_rx_err, m.rx_err_fqid);
		EXPECT_EQ(i->fqid_rx_def, m.rx_def_fqid);
		EXPECT_EQ(i->fqid_tx_err, m.tx_err_fqid);
		EXPECT_EQ(i->fqid_tx_confirm, m.tx_conf_fqid);
		EXPECT_EQ(i->ccsr_size, ovx::zeda_model::regs::mac_block_len);
		EXPECT_EQ(i->regs_size, ovx::zeda_model::regs::port_block_len);
		ASSERT_NE(i->bpool_list, nullptr);
		EXPECT_EQ(i->bpool_list->bpid, 7u);
		EXPECT_EQ(i->bpool_list->count, 256u);
		EXPECT_EQ(i->bpool_list->size, 2048u);
		EXPECT_EQ(i->bpool_list->next, nullptr);
		EXPECT_STREQ(i->node_path, ("/zeda/ethernet@" + std::to_string(k)).c_str());
	}
	EXPECT_EQ(fman_ip_rev, 6);
	EXPECT_EQ(fman_dealloc_bufs_mask_hi, 0x12000000u);
	EXPECT_EQ(fman_dealloc_bufs_mask_lo, 0x80000000u);
	// Four interfaces with two blocks each.
	EXPECT_EQ(board().mem_mappings(), 8u) << "a MAC and a receive-port block per interface";
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();

	/* A second discovery changes nothing. */
	const fman_if *first = fman_if_list;
	// Initialising again must return success without rebuilding: the same list head, still four
	// records, and no further mappings.
	ASSERT_EQ(fman_init(), 0);
	EXPECT_EQ(fman_if_list, first);
	EXPECT_EQ(count(), 4u);
	EXPECT_EQ(board().mem_mappings(), 8u);
}

TEST_F(FmanTest, RevisionFiveLeavesTheMasksClear)
{
	// At revision 6 the standard topology gives non-zero deallocation masks; one revision lower
	// they have to stay zero.
	topo.fmans[0].ip_rev = 5;
	ASSERT_TRUE(start());
	ASSERT_EQ(discover(), 0);
	EXPECT_EQ(fman_ip_rev, 5);
	EXPECT_EQ(fman_dealloc_bufs_mask_hi, 0u);
	EXPECT_EQ(fman_dealloc_bufs_mask_lo, 0u);
}

TEST_F(FmanTest, MacIndexFromTheRegisterAddress)
{
	const struct {
		uint32_t reg;
		int ret;
		uint8_t idx;
	} rows[] = {{0xE8000, 0, 5}, {0xF2000, 0, 10}, {0xE0000, 0, 1}, {0xE1000, -EINVAL, 0},
		    {0xF4000, -EINVAL, 0}, {0xD0000, -EINVAL, 0}};
	for (const auto &r : rows) {
		SCOPED_TRACE(r.reg);
		// The whole topology is reset for each row, so nothing carries over from the one before.
		topo = ovx::zeda_model::Topology::standard();
		topo.fmans[0].macs.resize(1);
		topo.fmans[0].macs[0].reg = r.reg;
		ASSERT_TRUE(start());
		EXPECT_EQ(discover(), r.ret);
		if (r.ret == 0) {
			ASSERT_EQ(count(), 1u);
			EXPECT_EQ(fman_if_list->mac_idx, r.idx);
			fman_finish();
		} else {
			EXPECT_EQ(fman_if_list, nullptr);
			// A failure has to undo its own work, because there is no interface list left for
			// fman_finish() to walk.
			EXPECT_EQ(fman_ccsr_map_fd, -1) << "a failed discovery leaves /dev/mem closed";
		}
		EXPECT_EQ(board().mem_mappings(), 0u);
		EXPECT_EQ(board().violations(), 0u) << board().last_violation();
		of_finish();
		// Only the base class part is run here, so the next row can start a new board. The
		// framework calls the full TearDown() once more after the last row.
		ZedaBoardTest::TearDown();
	}
}

TEST_F(FmanTest, MacKindFromCompatibleAndPhy)
{
	const struct {
		MacKind kind;
		const char *phy;
		uint32_t type;
		uint8_t memac, rgmii;
		bool notice;
		int ret;
	} rows[] = {
		{MacKind::memac, "qsgmii", FMAN_IF_MAC_1G, 1, 0, false, 0},
		{MacKind::memac, "xgmii", FMAN_IF_MAC_10G, 1, 0, false, 0},
		{MacKind::memac, "rgmii-id", FMAN_IF_MAC_1G, 1, 1, false, 0},
		{MacKind::memac, "", FMAN_IF_MAC_1G, 1, 0, true, 0},
		/* A type it cannot name would make the MAC an offline port. */
		{MacKind::memac, "xaui", 0, 1, 0, false, -EINVAL},
		{MacKind::g1, "", FMAN_IF_MAC_1G, 0, 0, false, 0},
		{MacKind::g10, "", FMAN_IF_MAC_10G, 0, 0, false, 0},
	};
	// An empty connection type on a memac falls back to 1G with a notice, while a named but
	// unsupported one fails the whole discovery without that notice. The g1 and g10 kinds get
	// their speed from the kind itself, so they need no type and print nothing.
	for (const auto &r : rows) {
		SCOPED_TRACE(r.phy);
		topo = ovx::zeda_model::Topology::standard();
		topo.fmans[0].macs.resize(1);
		topo.fmans[0].macs[0].kind = r.kind;
		topo.fmans[0].macs[0].phy = r.phy;
		ASSERT_TRUE(start());
		testing::internal::CaptureStdout();
		const int ret = discover();
		const std::string out = testing::internal::GetCapturedStdout();
		ASSERT_EQ(ret, r.ret);
		EXPECT_EQ(out.find("memac: unknown MII type assuming 1G\n") != std::string::npos, r.notice) << out;
		if (ret == 0) {
			EXPECT_EQ(fman_if_list->mac_type, r.type);
			EXPECT_EQ(fman_if_list->is_memac, r.memac);
			EXPECT_EQ(fman_if_list->is_rgmii, r.rgmii);
			fman_finish();
		} else {
			EXPECT_EQ(fman_if_list, nullptr);
			EXPECT_EQ(board().mem_mappings(), 0u);
		}
		of_finish();
		ZedaBoardTest::TearDown();
	}
}

TEST_F(FmanTest, DisabledNodeSkippedAndBarePoolGivesZeros)
{
	topo.fmans[0].macs[1].disabled = true;
	// A pool with no configuration of its own, appended as index 1 behind the standard pool at
	// index 0.
	topo.pools.push_back({9, false, 0, 0, 0});
	// These are indexes into topo.pools, not pool ids, so the interface should list pool 9 first
	// and then pool 7.
	topo.fmans[0].macs[2].pools = {1, 0};
	ASSERT_TRUE(start());
	ASSERT_EQ(discover(), 0);
	ASSERT_EQ(count(), 3u);
	// Position 1 now holds the third tree node, since the second one is disabled.
	EXPECT_EQ(nth(1)->mac_idx, 5) << "the disabled interface made no record";
	EXPECT_EQ(board().mem_mappings(), 6u) << "and no mapping";
	const fman_if_pool *p = nth(1)->bpool_list;
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->bpid, 9u);
	EXPECT_EQ(p->count, 0u);
	EXPECT_EQ(p->size, 0u);
	EXPECT_EQ(p->addr, 0u);
	ASSERT_NE(p->next, nullptr);
	EXPECT_EQ(p->next->bpid, 7u);
}

TEST_F(FmanTest, TeardownTouchesOneRegisterAndUnmapsEachBlockWithItsOwnSize)
{
	// One MAC of each kind, because a g1 is stopped through a different register than the g10 and
	// memac kinds.
	topo.fmans[0].macs[0].kind = MacKind::g1;
	topo.fmans[0].macs[1].kind = MacKind::g10;
	ASSERT_TRUE(start());
	ASSERT_EQ(discover(), 0);
	auto &regs = board().fman(0);
	const auto &macs = topo.fmans[0].macs;
	// Teardown must clear the enable bits and nothing else: 0x7 becomes 0x2 here, and 0x413
	// becomes 0x410 on the other MACs.
	regs.set(macs[0].reg + DTSEC_MACCFG1, 0x7);
	/* Every MAC: one read and one write of its own register, in order. */
	std::vector<ScriptStep> steps = {
		ScriptStep::read(macs[0].reg + DTSEC_MACCFG1, 0x7),
		ScriptStep::write(macs[0].reg + DTSEC_MACCFG1, 0x2),
	};
	for (unsigned m = 1; m < 4; m++) {
		steps.push_back(ScriptStep::read(macs[m].reg + MAC_COMMAND_CONFIG, 0x413));
		steps.push_back(ScriptStep::write(macs[m].reg + MAC_COMMAND_CONFIG, 0x410));
	}
	Script script(regs, steps);
	// Taken after the setup above, so the differences count the teardown's accesses alone. Four
	// reads and four writes for four MACs rule out any access beyond the scripted ones.
	const uint64_t reads = regs.reads(), writes = regs.writes();
	testing::internal::CaptureStdout();
	fman_finish();
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_TRUE(script.done()) << script.report();
	EXPECT_EQ(regs.reads() - reads, 4u);
	EXPECT_EQ(regs.writes() - writes, 4u);
	EXPECT_EQ(fman_ccsr_map_fd, -1);
	EXPECT_EQ(fman_if_list, nullptr);
	EXPECT_EQ(board().mem_mappings(), 0u) << "every block given back";
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
	EXPECT_NE(out.find("Tearing down /zeda/ethernet@0\n"), std::string::npos) << out;
}

TEST_F(FmanTest, DevMemRefusesEveryOffsetOutsideTheBlocks)
{
	ASSERT_TRUE(start());
	const int fd = ovx_devfile_open("/dev/mem", O_RDWR);
	ASSERT_GE(fd, 0);
	// The start of memory, the page just below 0x1A00000, and two offsets above the frame
	// manager's block.
	for (off_t off : {off_t(0), off_t(0x1A00000 - 0x1000), off_t(0x1B00000), off_t(0x40000000)}) {
		// Cleared on each pass, so an EINVAL left by the previous one cannot satisfy the check.
		errno = 0;
		EXPECT_EQ(ovx_devfile_mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, off),
			  MAP_FAILED)
			<< off;
		EXPECT_EQ(errno, EINVAL);
	}
	// Each refused mapping is recorded by the model, so here a non-zero count is the expected
	// result.
	EXPECT_EQ(board().violations(), 4u);
	// The same descriptor still maps a block that does exist, so the refusals depend on the
	// offset.
	void *qm = ovx_devfile_mmap(nullptr, 0x2000, PROT_READ | PROT_WRITE, MAP_SHARED, fd,
				    off_t(ovx::zeda_model::qman_ccsr_pa));
	ASSERT_NE(qm, MAP_FAILED);
	EXPECT_EQ(ovx_devfile_munmap(qm, 0x2000), 0);
	EXPECT_EQ(ovx_devfile_close(fd), 0);
}

/* The tree's other nodes, as the bus and the queue, buffer and security
 * layers look for them. */
TEST_F(FmanTest, TreeCarriesTheOtherBlocksAndTheSysfsNodes)
{
	ASSERT_TRUE(start());
	ASSERT_EQ(of_init_path("/proc/device-tree"), 0);
	for (const char *c : {"kyr,qman", "kyr,bman", "kyr,qman-portal", "kyr,qman-portal-3.1.2", "kyr,bman-portal",
			      "kyr,pool-channel-range", "kyr,sec-v4.0", "kyr,fman", "kyr,bpool"})
		EXPECT_NE(of_find_compatible_node(nullptr, nullptr, c), nullptr) << c;
	const of_node *q = of_find_compatible_node(nullptr, nullptr, "kyr,qman");
	uint64_t size = 0;
	const uint32_t *reg = of_get_address(q, 0, &size, nullptr);
	ASSERT_NE(reg, nullptr);
	// The address in the property is relative to its parent bus; translation has to arrive at the
	// physical address the model uses for "/dev/mem".
	EXPECT_EQ(of_translate_address(q, reg), ovx::zeda_model::qman_ccsr_pa);
	EXPECT_NE(of_get_property(q, "clock-frequency", nullptr), nullptr);
	const of_node *sec = of_find_compatible_node(nullptr, nullptr, "kyr,sec-v4.0");
	size_t len = 0;
	const uint8_t *era = static_cast<const uint8_t *>(of_get_property(sec, "kyr,sec-era", &len));
	ASSERT_EQ(len, 4u);
	// Device-tree cells are big-endian, so the last of the four bytes holds the small value.
	EXPECT_EQ(era[3], 8);

	char path[512];
	// Turns the absolute sysfs path into the one to open on this board; a negative result would
	// mean that no usable path was written.
	ASSERT_GE(ovx_sys_path(path, sizeof(path), "/sys/devices/platform/soc/soc:kyr,zeda"), 0);
	struct stat st;
	EXPECT_EQ(stat(path, &st), 0);
	ASSERT_GE(ovx_sys_path(path, sizeof(path), "/sys/devices/soc0/soc_id"), 0);
	FILE *f = fopen(path, "r");
	ASSERT_NE(f, nullptr);
	unsigned svr = 0;
	EXPECT_EQ(fscanf(f, "svr:%x", &svr), 1);
	fclose(f);
	EXPECT_EQ(svr, topo.soc_id);
}

/* The file-system source: the property file as the kernel gives it. */
TEST_F(FmanTest, FileSystemSourceCutsLongPropertiesAndSkipsOtherEntries)
{
	ASSERT_TRUE(start());
	// The extra entries have to exist before of_init_path(), which is when the directory is read.
	const std::string dir = board().root() + "/proc/device-tree/aliases";
	FILE *f = fopen((dir + "/long").c_str(), "w");
	ASSERT_NE(f, nullptr);
	// 300 bytes exceed the 256 that are kept. The counting pattern makes the last kept byte, at
	// index 255, equal to 255, so a shifted or padded read would show.
	for (int k = 0; k < 300; k++)
		fputc(k & 0xFF, f);
	fclose(f);
	ASSERT_EQ(symlink("long", (dir + "/link").c_str()), 0);
	// Opening a FIFO for reading normally blocks until a writer appears, so a reader that did not
	// skip it could hang here.
	ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
	ASSERT_EQ(of_init_path("/proc/device-tree"), 0);
	const of_node *aliases = of_get_next_child(of_root(), nullptr);
	ASSERT_NE(aliases, nullptr);
	EXPECT_STREQ(aliases->path, "/aliases");
	size_t len = 0;
	const uint8_t *v = static_cast<const uint8_t *>(of_get_property(aliases, "long", &len));
	ASSERT_NE(v, nullptr);
	EXPECT_EQ(len, 256u);
	EXPECT_EQ(v[255], 255);
	// The link points at a readable regular file, so its absence shows that links are skipped for
	// what they are, not because they fail to open.
	EXPECT_EQ(of_get_property(aliases, "link", nullptr), nullptr);
	EXPECT_EQ(of_get_property(aliases, "fifo", nullptr), nullptr);
	EXPECT_EQ(of_get_property(aliases, ".", nullptr), nullptr);
}

} // namespace
