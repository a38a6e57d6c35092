/*
 * The zeda port's control path and operations over the board: the probe in
 * the modes the driver reads from its variables, queue set-up (push and
 * pull queues, tail-drop thresholds, pool binding), removal, and the port
 * operations' limits.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

#include "bman.h"
#include "fman_hw.h"
#include "process.h"
#include "zeda_port.h"

namespace {

using zeda_test::ZedaPortTest;

// These tests start the made-up board with up() and then compare two views: the driver's own
// structures, reached through zif() and dev(), and the board model's record of held ids, queues
// and violations. The variables must be set with fmc() or env() before start-up, since the probe
// reads them there; TearDown unsets them so that they don't leak into the next test. Queue set-up
// comes after that and needs a pool of the port's kind, which is why link, flow control and
// removal are checked around setup(). Two tests start the board and the environment by hand, to
// put something between the two or to add arguments.
class ZedaControl : public ZedaPortTest {};

TEST_F(ZedaControl, TheOutsideToolsMarkerWithoutFmcModeStopsTheProbe)
{
	// start() and args.init() are called separately here so that the marker file can be put under
	// the board's root before the probe looks for it.
	ASSERT_TRUE(start());
	// The result isn't checked: a directory that already exists is fine, and a missing one makes
	// the open below fail.
	mkdir((board().root() + "/tmp").c_str(), 0755);
	const int fd = open((board().root() + "/tmp/fmc.bin").c_str(), O_CREAT | O_WRONLY, 0644);
	ASSERT_GE(fd, 0);
	close(fd);
	ASSERT_EQ(ovx_mem_set_made_up_iova(ovx_test::made_up_iova_base), 0);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(128);
	// Start-up itself still succeeds; the stopped probe shows as zero ports, not as a failed init.
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(ovx_eth_dev_count(), 0u);
}

TEST_F(ZedaControl, TheDefaultModeProbesWithEachPortsFqidsInOneAlignedRange)
{
	ASSERT_TRUE(up());
	ASSERT_EQ(ovx_eth_dev_count(), 4u);
	// Shared by the four ports, so a fqid handed to two different ports is caught as well as one
	// repeated within a port: 4 ports with 4 queues give 16 distinct values.
	std::set<uint32_t> seen;
	for (uint16_t p = 0; p < 4; p++) {
		ASSERT_EQ(zif(p)->nb_rx_queues, 4u);
		const uint32_t base = zif(p)->rx_queues[0].fqid;
		// The range is aligned to its own size, so the low two bits of a fqid are the queue's
		// index: base + 3 stays in the same block of four.
		EXPECT_EQ(base % 4, 0u) << p;
		for (unsigned q = 0; q < 4; q++) {
			EXPECT_EQ(zif(p)->rx_queues[q].fqid, base + q) << p;
			EXPECT_TRUE(seen.insert(base + q).second) << "fqid 0x" << std::hex << base + q << " twice";
		}
	}
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

/* Each case starts up in a process of its own. */
class ZedaRxQueueCount : public ZedaPortTest, public testing::WithParamInterface<const char *> {};

TEST_P(ZedaRxQueueCount, OutsideOneToFourIsRefused)
{
	env("ZEDA_FMC_MODE", "1");
	env("ZEDA_NUM_RX_QUEUES", GetParam());
	// Both streams are captured, so the test doesn't depend on which one the log goes to. up() is
	// expected to succeed with no port, hence the check on the message as well as on the count.
	testing::internal::CaptureStdout();
	testing::internal::CaptureStderr();
	ASSERT_TRUE(up());
	const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
	EXPECT_EQ(ovx_eth_dev_count(), 0u);
	EXPECT_NE(out.find("Invalid number of RX queues"), std::string::npos) << out;
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

// One above the range, one below it, and text that is no number.
INSTANTIATE_TEST_SUITE_P(Values, ZedaRxQueueCount, testing::Values("5", "0", "x"));

TEST_F(ZedaControl, DefaultQueueModeUsesTheTreesQueue)
{
	env("ZEDA_DEFAULT_Q_ONLY", "1");
	ASSERT_TRUE(up());
	ASSERT_EQ(ovx_eth_dev_count(), 4u);
	const uint16_t p = port("fm1-mac3");
	ASSERT_NE(p, UINT16_MAX);
	EXPECT_EQ(zif(p)->nb_rx_queues, 1u);
	// With this variable set the port makes no range of its own; its single queue is the one its
	// configuration names as the default.
	EXPECT_EQ(zif(p)->rx_queues[0].fqid, zif(p)->cfg->rx_def);
	// One transmit queue for each core, whatever the number of receive queues.
	EXPECT_EQ(zif(p)->nb_tx_queues, ovx_lcore_count());
	EXPECT_EQ(zif(p)->fif->bpool_list, nullptr) << "pools are bound at queue set-up";
}

TEST_F(ZedaControl, FmcModeQueuesHaveTheToolsFqids)
{
	fmc(4);
	ASSERT_TRUE(up());
	const uint16_t p = port("fm1-mac2");
	ASSERT_NE(p, UINT16_MAX);
	ASSERT_EQ(zif(p)->nb_rx_queues, 4u);
	// The fqids follow the queue index from the port's base, so queue 3 is 0x600 + 3.
	EXPECT_EQ(zif(p)->rx_queues[3].fqid, 0x603u);
	EXPECT_EQ(zif(p)->rx_queues[0].fqid, 0x600u);
}

struct PushCase {
	const char *value; /* null: unset */
	// Written to the board's topology before start-up, since the family is read while probing.
	uint32_t soc;
	uint32_t want;
};

class ZedaPushQueues : public ZedaPortTest, public testing::WithParamInterface<PushCase> {};

TEST_P(ZedaPushQueues, NumberIsCappedAtEightAndNoneOnTheAlignedFamily)
{
	fmc(1);
	// A null value leaves the variable unset, which is how the driver's default is reached.
	if (GetParam().value != nullptr)
		env("ZEDA_PUSH_QUEUES_NUMBER", GetParam().value);
	topo.soc_id = GetParam().soc;
	ASSERT_TRUE(up());
	ASSERT_EQ(ovx_eth_dev_count(), 4u);
	EXPECT_EQ(zeda_push_mode_max_queue, GetParam().want);
}

// 20 is cut to 8 and an explicit 0 is kept. With the variable unset, the number depends on the
// family: 4 for 0x87010010, but 0 for 0x87920010.
INSTANTIATE_TEST_SUITE_P(Values, ZedaPushQueues,
			 testing::Values(PushCase{"20", 0x87010010, 8}, PushCase{"0", 0x87010010, 0},
					 PushCase{nullptr, 0x87920010, 0}, PushCase{nullptr, 0x87010010, 4}));

TEST_F(ZedaControl, TheFirstFourQueuesSetUpArePushQueues)
{
	fmc(4);
	ASSERT_TRUE(up());
	struct ovx_mempool *mp = pool("rx");
	ASSERT_NE(mp, nullptr);
	// The port set up first has the higher MAC number, so the test tells set-up order apart from
	// port order.
	const uint16_t a = port("fm1-mac5"), b = port("fm1-mac1");
	ASSERT_EQ(setup(a, 4, mp), 0);
	ASSERT_EQ(setup(b, 4, mp), 0);
	for (unsigned q = 0; q < 4; q++) {
		// The allowance of push queues is shared by all ports: a's four queues use up the default
		// of 4, and b's four fall back to pull.
		EXPECT_EQ(zif(a)->rx_queues[q].is_static, 1u) << q;
		EXPECT_NE(zif(a)->rx_queues[q].ch_id, 0u) << q;
		EXPECT_EQ(zif(b)->rx_queues[q].is_static, 0u) << q;
	}
	// The index counts the push queues handed out, so b's set-up must not move it past 4.
	EXPECT_EQ(zeda_push_queue_idx, 4u);
}

TEST_F(ZedaControl, TailDropThresholdFollowsTheDescriptorCount)
{
	fmc(3);
	ASSERT_TRUE(up());
	struct ovx_mempool *mp = pool("rx");
	const uint16_t p = port("fm1-mac1");
	struct ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(p, 3, 1, &conf), 0);
	const uint16_t descs[] = {1000, 513, 1024};
	// A threshold is a mantissa shifted left by 5 with an exponent below it, meaning mantissa *
	// 2^exponent. 1000 is 250 * 4 exactly; 513 is rounded down to 128 * 4 = 512; 1024 would need a
	// mantissa of 256 at exponent 2, so it becomes 128 * 8.
	const uint16_t want[] = {250 << 5 | 2, 128 << 5 | 2, 128 << 5 | 3};
	for (unsigned q = 0; q < 3; q++) {
		ASSERT_EQ(ovx_eth_rx_queue_setup(p, uint16_t(q), descs[q], 0, nullptr, mp), 0);
		EXPECT_EQ(board().qbman().cgr(uint8_t(zif(p)->cgr_rx[q].cgrid)).cs_thres, want[q]) << descs[q];
	}
}

TEST_F(ZedaControl, OnlyZedaPoolsBindAndAnotherRebinds)
{
	fmc(1);
	ASSERT_TRUE(up());
	const uint16_t p = port("fm1-mac1");
	struct ovx_eth_conf conf = {};
	ASSERT_EQ(ovx_eth_dev_configure(p, 1, 1, &conf), 0);
	// Made by hand without choosing pool operations, so it is a valid packet pool that the zeda
	// buffer manager doesn't back.
	struct ovx_mempool *ring = ovx_mempool_create("ring", 64, 2048 + 256, 0, sizeof(struct ovx_pktmbuf_pool_private),
						      ovx_pktmbuf_pool_init, nullptr, ovx_pktmbuf_init, nullptr, 0, 0);
	ASSERT_NE(ring, nullptr);
	EXPECT_EQ(ovx_eth_rx_queue_setup(p, 0, 512, 0, nullptr, ring), -1);
	// A refused pool must leave no partial binding behind.
	EXPECT_EQ(zif(p)->bp_info, nullptr);
	struct ovx_mempool *one = pool("one"), *two = pool("two");
	ASSERT_EQ(ovx_eth_rx_queue_setup(p, 0, 512, 0, nullptr, one), 0);
	EXPECT_EQ(zif(p)->bp_info->mp, one);
	// Setting up the same queue again replaces the port's pool instead of failing.
	ASSERT_EQ(ovx_eth_rx_queue_setup(p, 0, 512, 0, nullptr, two), 0);
	EXPECT_EQ(zif(p)->bp_info->mp, two);
}

TEST_F(ZedaControl, RemovalLeavesNoQueueGroupOrTableSlotBehind)
{
	fmc(4);
	ASSERT_TRUE(up());
	const uint16_t p = port("fm1-mac3");
	struct ovx_zeda_device *zdev = nullptr;
	struct ovx_zeda_device *d;
	// Removal takes the bus device, not the port id, so it is looked up by name in the bus's list.
	TAILQ_FOREACH(d, &ovx_zeda_bus.device_list, next)
	if (std::string(d->name) == "fm1-mac3")
		zdev = d;
	ASSERT_NE(zdev, nullptr);
	/* Set up, so they are push queues with channels and portals of their own. */
	ASSERT_EQ(setup(p, 4, pool("rx")), 0);
	struct ovx_mbuf *none[4];
	// Nothing is queued, so the burst returns 0; the queue is polled once before its portal is
	// checked below.
	EXPECT_EQ(ovx_eth_rx_burst(p, 0, none, 4), 0);
	const uint32_t ch = zif(p)->rx_queues[0].ch_id;
	ASSERT_NE(ch, 0u);
	ASSERT_NE(zif(p)->rx_queues[0].qp, nullptr);
	// The ids are copied out first, because the port's private data can't be read once the port is
	// removed.
	std::vector<uint32_t> cgrids, tags, fqids;
	for (unsigned q = 0; q < 4; q++) {
		cgrids.push_back(zif(p)->cgr_rx[q].cgrid);
		tags.push_back(zif(p)->rx_queues[q].tag);
		fqids.push_back(zif(p)->rx_queues[q].fqid);
	}
	for (unsigned q = 0; q < zif(p)->nb_tx_queues; q++)
		tags.push_back(zif(p)->tx_queues[q].tag);
	// Checked before removal too, so that the same check afterwards proves a release and not an id
	// that was never held.
	for (uint32_t id : cgrids)
		ASSERT_TRUE(board().id_held(zeda_id_cgrid, id));
	ASSERT_EQ(ovx_zeda_remove(zdev), 0);
	for (uint32_t id : cgrids)
		EXPECT_FALSE(board().id_held(zeda_id_cgrid, id)) << id;
	// A tag left in the table would still lead to a queue structure that went away with the port.
	for (uint32_t t : tags)
		EXPECT_EQ(qman_fq_lookup_table_get(t), nullptr) << "tag " << t;
	for (uint32_t f : fqids) {
		EXPECT_FALSE(board().id_held(zeda_id_fqid, f)) << f;
		EXPECT_EQ(board().qbman().fq(f).state, 0u) << "fqid " << f << " out of service";
	}
	EXPECT_EQ(port("fm1-mac3"), UINT16_MAX);
	EXPECT_FALSE(board().id_held(zeda_id_qpool, ch)) << "the push queue's channel back";
	EXPECT_EQ(board().violations(), 0u) << board().last_violation();
}

class ZedaOps : public ZedaPortTest {
protected:
	bool ready()
	{
		fmc(1);
		if (!up())
			return false;
		p = port("fm1-mac1");
		return p != UINT16_MAX;
	}
	// Calls go straight to the driver's operations, so the results are the driver's own and not
	// those of checks in the generic layer above it.
	const eth_dev_ops *ops() { return dev(p)->dev_ops; }
	uint16_t p = UINT16_MAX;
};

TEST_F(ZedaOps, MtuLimitsAndTheJumboFlag)
{
	ASSERT_TRUE(ready());
	EXPECT_EQ(ops()->mtu_set(dev(p), 67), -EINVAL);
	// The frame length is the MTU plus 22 (14 header, 4 CRC, 4 VLAN tag), so 10240 - 22 gives the
	// largest frame and one more is refused.
	EXPECT_EQ(ops()->mtu_set(dev(p), 10241 - 22), -EINVAL);
	EXPECT_EQ(ops()->mtu_set(dev(p), 10240 - 22), 0);
	EXPECT_EQ(fman_if_get_maxfrm(zif(p)->fif), 10240u);
	// 1497 + 22 is 1519, one above the standard 1518, so the jumbo flag is set; 1496 gives exactly
	// 1518 and must clear it again.
	EXPECT_EQ(ops()->mtu_set(dev(p), 1497), 0);
	EXPECT_EQ(dev(p)->data->conf.rxmode.jumbo_frame, 1u);
	EXPECT_EQ(ops()->mtu_set(dev(p), 1496), 0);
	EXPECT_EQ(dev(p)->data->conf.rxmode.jumbo_frame, 0u);
}

TEST_F(ZedaOps, ExtendedStatisticsNeedRoomForAllThirteen)
{
	ASSERT_TRUE(ready());
	struct ovx_eth_xstat xs[13];
	// The pattern shows whether the call with too little room wrote anything before it returned
	// the number needed.
	memset(xs, 0xA5, sizeof(xs));
	EXPECT_EQ(ops()->xstats_get(dev(p), xs, 12), 13);
	EXPECT_EQ(xs[0].id, 0xA5A5A5A5A5A5A5A5ULL) << "nothing written";
	EXPECT_EQ(ops()->xstats_get(dev(p), xs, 13), 13);
	for (unsigned i = 0; i < 13; i++)
		EXPECT_EQ(xs[i].id, i);
	struct ovx_eth_xstat_name names[13];
	EXPECT_EQ(ops()->xstats_get_names(dev(p), names, 13), 13);
	std::set<std::string> distinct;
	for (auto &n : names)
		distinct.insert(n.name);
	EXPECT_EQ(distinct.size(), 13u);
	// Valid ids run from 0 to 12, so 13 is one past the end. With a count of 2 the whole request
	// is refused; with a count of 1 just id 2 is read.
	const uint64_t ids[] = {2, 13};
	uint64_t values[2];
	EXPECT_EQ(ops()->xstats_get_by_id(dev(p), ids, values, 2), -1);
	EXPECT_EQ(ops()->xstats_get_by_id(dev(p), ids, values, 1), 1);
	EXPECT_EQ(ops()->xstats_get_names_by_id(dev(p), names, ids, 2), -1);
}

TEST_F(ZedaOps, LinkIsDownUntilAReceiveQueueBindsItsPool)
{
	ASSERT_TRUE(ready());
	struct ovx_eth_link link = {};
	ovx_eth_link_get_nowait(p, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
	// setup() doesn't start the port: binding the pool is enough to bring the link up.
	ASSERT_EQ(setup(p, 1, pool("rx")), 0);
	ovx_eth_link_get_nowait(p, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_UP);
	EXPECT_EQ(link.link_duplex, OVX_ETH_LINK_FULL_DUPLEX);
}

TEST_F(ZedaOps, FirmwareVersionTellsTheLengthItNeeds)
{
	ASSERT_TRUE(ready());
	char small[4];
	// With a buffer too small the call returns the full length, terminating zero included; a
	// buffer of exactly that size then gets 0.
	const int need = ops()->fw_version_get(dev(p), small, sizeof(small));
	EXPECT_GT(need, 4);
	std::vector<char> big(static_cast<size_t>(need), 0);
	EXPECT_EQ(ops()->fw_version_get(dev(p), big.data(), big.size()), 0);
	EXPECT_EQ(std::string(big.data()).rfind("SVR:", 0), 0u) << big.data();
	EXPECT_EQ(strlen(big.data()) + 1, size_t(need));
}

TEST_F(ZedaOps, FlowControlChecksItsInputAndNeedsAPool)
{
	ASSERT_TRUE(ready());
	struct ovx_eth_fc_conf fc = {};
	fc.mode = OVX_FC_TX_PAUSE;
	fc.high_water = 200;
	fc.low_water = 100;
	EXPECT_EQ(ops()->flow_ctrl_set(dev(p), &fc), -EINVAL) << "no pool bound yet";
	fc.mode = OVX_FC_FULL;
	EXPECT_EQ(ops()->flow_ctrl_set(dev(p), &fc), -EINVAL);
	ASSERT_EQ(setup(p, 1, pool("rx")), 0);
	fc.pause_time = 0x100;
	EXPECT_EQ(ops()->flow_ctrl_set(dev(p), &fc), 0);
	EXPECT_EQ(fman_if_get_fc_quanta(zif(p)->fif), 0x100);
	struct ovx_eth_fc_conf bad = fc;
	// High below low is refused, and the values read back below show that it left no trace.
	bad.high_water = 100;
	bad.low_water = 200;
	EXPECT_EQ(ops()->flow_ctrl_set(dev(p), &bad), -EINVAL);
	// An all-zero configuration is accepted but replaces nothing: the read below still gives the
	// mode, water mark and pause time set before.
	struct ovx_eth_fc_conf none = {};
	EXPECT_EQ(ops()->flow_ctrl_set(dev(p), &none), 0);
	struct ovx_eth_fc_conf got = {};
	EXPECT_EQ(ops()->flow_ctrl_get(dev(p), &got), 0);
	EXPECT_EQ(got.mode, OVX_FC_FULL);
	EXPECT_EQ(got.high_water, 200u);
	EXPECT_EQ(got.pause_time, 0x100);
}

TEST_F(ZedaOps, LoopbackOnlyOnZedaPorts)
{
	ASSERT_TRUE(start());
	fmc(1);
	ASSERT_EQ(ovx_mem_set_made_up_iova(ovx_test::made_up_iova_base), 0);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(256).arg("--vdev=net_null0");
	ASSERT_GE(args.init(), 0);
	const uint16_t null_port = port("net_null0");
	ASSERT_NE(null_port, UINT16_MAX);
	EXPECT_EQ(ovx_pmd_zeda_set_tx_loopback(uint8_t(null_port), 1), -ENOTSUP);
	// An id with no device behind it gives a different error from a port that belongs to another
	// driver.
	EXPECT_EQ(ovx_pmd_zeda_set_tx_loopback(uint8_t(OVX_MAX_ETHPORTS - 1), 1), -ENODEV);
	EXPECT_EQ(ovx_pmd_zeda_set_tx_loopback(uint8_t(port("fm1-mac1")), 1), 0);
	EXPECT_EQ(ovx_pmd_zeda_set_tx_loopback(uint8_t(port("fm1-mac1")), 0), 0);
}

TEST_F(ZedaOps, DeviceInformationAndPacketTypes)
{
	ASSERT_TRUE(ready());
	struct ovx_eth_dev_info info = {};
	ovx_eth_dev_info_get(p, &info);
	EXPECT_EQ(info.max_rx_pktlen, 10240u);
	EXPECT_EQ(info.max_mac_addrs, 8u);
	EXPECT_EQ(info.max_rx_queues, 1u);
	EXPECT_EQ(info.flow_type_rss_offloads, 0x1E78u);
	const uint32_t *types = ops()->dev_supported_ptypes_get(dev(p));
	ASSERT_NE(types, nullptr);
	unsigned n = 0;
	// The list has no count of its own; a zero entry ends it.
	while (types[n] != 0)
		n++;
	EXPECT_EQ(n, 12u);
}

} // namespace

namespace {

/* The threshold goes through the buffer manager's layer: refused until its
 * global initialisation sets the hook, whichever order the caller takes. */
class ZedaFcHook : public ovx_test::ZedaBusTest {};

TEST_F(ZedaFcHook, ThresholdNeedsTheBufferManagerFirst)
{
	// Without drivers no probe initialises the two managers, so the test decides when each of them
	// comes up.
	drop_drivers();
	ASSERT_TRUE(boot({}, 128));
	ASSERT_NE(zeda_netcfg, nullptr);
	struct fman_if *fif = zeda_netcfg->port_cfg[0].fman_if;
	EXPECT_EQ(fman_if_set_fc_threshold(fif, 200, 100, 7), -ENOTSUP);
	ASSERT_EQ(qman_global_init(), 0);
	EXPECT_EQ(fman_if_set_fc_threshold(fif, 200, 100, 7), -ENOTSUP) << "QMan alone sets no hook";
	// The same call with the same arguments now succeeds, so the hook is what made the difference.
	ASSERT_EQ(bman_global_init(), 0);
	EXPECT_EQ(fman_if_set_fc_threshold(fif, 200, 100, 7), 0);
	EXPECT_NE(fman_if_get_fc_threshold(fif), 0);
}

} // namespace
