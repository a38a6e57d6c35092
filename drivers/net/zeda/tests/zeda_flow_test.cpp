/*
 * The zeda port's classification over the board's kernel frame-manager
 * devices: what a configuration installs for its RSS hash functions, the
 * state file and the next run's clean-up, and frames spread by KeyGen over
 * the port's own queues.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_net_ptype.h"
#include "test_frame.h"
#include "zeda_fm_model.h"
#include "zeda_fm_model_regs.h"
#include "zeda_fman_path.h"
#include "zeda_port.h"

namespace {

namespace fm = ovx::zeda_model::fm;
using ovx::zeda_model::FmStore;

// One whole record: a 32-bit port count at 0, the port indexes as bytes from 4, an 8-byte
// environment id per port index from 976 and two 8-byte scheme ids per port index from 1040. Eight
// ports end it at 1040 + 16 * 8 = 1168.
constexpr size_t STATE_SIZE = 1168;

// Tests that must plant a file or fork before the runtime starts call start() and initialise the
// runtime themselves; the others call up() and can look up ports at once.
class ZedaFlow : public zeda_test::ZedaPortTest {
protected:
	std::string state() { return board().root() + "/tmp/fmkova.bin"; }
	/* Configures port p with n receive queues and the hash functions. */
	static int configure(uint16_t p, uint16_t n, uint64_t rss)
	{
		struct ovx_eth_conf conf = {};
		conf.rx_adv_conf.rss_conf.rss_hf = rss;
		return ovx_eth_dev_configure(p, n, 1, &conf);
	}
	// A file that cannot be opened reads as an empty vector, which is what the run tests expect
	// once the state file is deleted.
	std::vector<uint8_t> state_bytes()
	{
		std::ifstream in(state(), std::ios::binary);
		return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
	}
	void write_state(const std::vector<uint8_t> &b)
	{
		std::ofstream out(state(), std::ios::binary | std::ios::trunc);
		out.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
	}
	/* The units of the environment of receive port device rx. */
	static std::vector<uint32_t> units(const FmStore &st, const std::string &rx)
	{
		return st.netenvs.at(st.ports.at(rx).netenv).units;
	}
	// Ends both captures begun by capture(), so the two are called in pairs; a second capture()
	// before this one would abort the test program.
	std::string captured()
	{
		return testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
	}
	static void capture()
	{
		testing::internal::CaptureStdout();
		testing::internal::CaptureStderr();
	}
};

// A set of hash bits with the units expected for it, in order, and the number of key extractions.
// Bits can share a unit: 4 and 10 both fall under TCP, giving one unit and two extractions, while
// 2, 4 and 8 give three units and six.
struct UnitCase {
	uint64_t rss;
	std::vector<uint32_t> units;
	size_t extracts;
};

class ZedaFlowUnits : public ZedaFlow, public testing::WithParamInterface<UnitCase> {};

/* fm1-mac1 is MAC 1 at 1 Gb/s: receive port device 0. */
TEST_P(ZedaFlowUnits, TheHashFunctionsNameTheUnitsAndTheirExtractions)
{
	ASSERT_TRUE(up());
	const uint16_t p = port("fm1-mac1");
	ASSERT_EQ(configure(p, 4, GetParam().rss), 0);
	const FmStore st = board().fm().store();
	ASSERT_EQ(st.ports.count("rx0"), 1u);
	EXPECT_EQ(units(st, "rx0"), GetParam().units);
	const auto &schemes = st.ports.at("rx0").schemes;
	// With something to extract, the port has two schemes and the first one hashes over all four
	// queues from the first queue's id. With no hash bits a single scheme is left, which sends
	// everything to that first queue.
	ASSERT_EQ(schemes.size(), GetParam().extracts != 0 ? 2u : 1u);
	const auto &hash = st.schemes.at(schemes[0]);
	EXPECT_EQ(hash.extracts.size(), GetParam().extracts);
	EXPECT_EQ(hash.base_fqid, zif(p)->rx_queues[0].fqid);
	EXPECT_EQ(hash.num_fqs, GetParam().extracts != 0 ? 4u : 1u);
	EXPECT_EQ(hash.rel_id, GetParam().extracts != 0 ? 0u : 10u);
	EXPECT_EQ(board().fm().violations(), 0u) << board().fm().last_violation();
}

INSTANTIATE_TEST_SUITE_P(
	Rss, ZedaFlowUnits,
	testing::Values(UnitCase{1ULL << 4 | 1ULL << 10, {fm::HDR_TCP}, 2},
			UnitCase{1ULL << 2 | 1ULL << 4 | 1ULL << 8, {fm::HDR_IPV4, fm::HDR_TCP, fm::HDR_IPV6}, 6},
			UnitCase{1ULL << 14 | 1ULL << 5 | 1ULL << 17, {fm::HDR_UDP, fm::HDR_ETH}, 4},
			UnitCase{0, {fm::HDR_ETH}, 0}),
	[](const testing::TestParamInfo<UnitCase> &i) { return "Bits" + std::to_string(i.index); });

TEST_F(ZedaFlow, QueueCountsNotAPowerOfTwoAreRefusedAndNoneInstallsNothing)
{
	ASSERT_TRUE(up());
	const uint16_t p = port("fm1-mac3");
	capture();
	// 3 & 2 is not zero, so three queues are refused, and this has to happen before any kernel
	// object is made.
	EXPECT_NE(configure(p, 3, 1ULL << 4), 0);
	const std::string out = captured();
	EXPECT_NE(out.find("No of queues should be power of 2"), std::string::npos) << out;
	EXPECT_EQ(board().fm().store().objects(), 0u);
	/* Zero queues (the class refuses them before the driver is asked). */
	struct ovx_eth_dev *d = dev(p);
	const uint16_t was = d->data->nb_rx_queues;
	// The count is changed in the device data itself and put back straight after the call, so that
	// only zeda_fm_config sees the zero.
	d->data->nb_rx_queues = 0;
	EXPECT_EQ(zeda_fm_config(d, 1ULL << 4), 0);
	d->data->nb_rx_queues = was;
	EXPECT_EQ(board().fm().store().objects(), 0u);
}

TEST_F(ZedaFlow, ATenGigabitMacNineOpensReceivePortDeviceSix)
{
	// The topology has to be changed before up() builds the board from it. With one MAC left, the
	// port under test is port 0.
	topo.fmans[0].macs.resize(1);
	topo.fmans[0].macs[0].reg = 0xF0000; /* MAC 9 */
	topo.fmans[0].macs[0].phy = "xgmii";
	ASSERT_TRUE(up());
	ASSERT_EQ(ovx_eth_dev_count(), 1u);
	EXPECT_EQ(zif(0)->fif->mac_idx, 9u);
	ASSERT_EQ(configure(0, 2, 1ULL << 5), 0);
	const FmStore st = board().fm().store();
	EXPECT_EQ(st.ports.count("rx6"), 1u);
	EXPECT_EQ(st.ports.size(), 1u);
}

TEST_F(ZedaFlow, AReconfiguredPortIsListedOnceWithItsNewObjects)
{
	ASSERT_TRUE(up());
	const uint16_t p = port("fm1-mac5");
	ASSERT_EQ(configure(p, 4, 1ULL << 4), 0);
	// A snapshot by value: it still holds the first configuration's scheme ids after the second
	// one has replaced them in the model.
	const FmStore first = board().fm().store();
	ASSERT_EQ(configure(p, 2, 1ULL << 5 | 1ULL << 11), 0);
	const FmStore second = board().fm().store();
	EXPECT_EQ(second.objects(), 4u) << "one environment, two schemes, one port set-up";
	for (const auto &[id, s] : first.schemes)
		EXPECT_EQ(second.schemes.count(id), 0u) << "the first configuration's scheme was deleted";
	const std::vector<uint8_t> b = state_bytes();
	ASSERT_EQ(b.size(), STATE_SIZE);
	// The low byte of the count; a reconfiguration that added a second entry for the same port
	// would make it 2.
	EXPECT_EQ(b[0], 1) << "one port recorded";
	EXPECT_EQ(b[4], zif(p)->ifid);
	uint64_t env = 0, s0 = 0;
	// The ids are found by the port's own index, not by its place in the list: for index 2 the
	// environment is at 976 + 16 = 992 and the first scheme at 1040 + 32 = 1072.
	memcpy(&env, &b[976 + 8 * zif(p)->ifid], 8);
	memcpy(&s0, &b[1040 + 16 * zif(p)->ifid], 8);
	EXPECT_EQ(second.netenvs.count(env), 1u);
	EXPECT_EQ(second.schemes.count(s0), 1u);
	struct stat st;
	ASSERT_EQ(stat(state().c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ZedaFlow, AFailedPortSetUpLeavesNoKernelObject)
{
	ASSERT_TRUE(up());
	const uint16_t p = port("fm1-mac1");
	// Each request fails once, at a different stage of the set-up, so a different set of objects
	// has to be undone. The passes share one port without a reset, and the configuration after the
	// loop shows that the port still works after three failures.
	for (unsigned long req : {fm::IOC_PORT_SET_PCD, fm::IOC_SCHEME_SET, fm::IOC_PORT_ENABLE}) {
		board().fm().fail_next(req, EIO);
		capture();
		EXPECT_NE(configure(p, 4, 1ULL << 4), 0) << req;
		// The text is dropped; the call is needed to end this pass's capture before the next pass
		// starts its own.
		captured();
		EXPECT_EQ(board().fm().store().objects(), 0u) << "request 0x" << std::hex << req;
		EXPECT_EQ(zif(p)->port_handle, nullptr);
		EXPECT_EQ(zif(p)->scheme_count, 0u);
	}
	ASSERT_EQ(configure(p, 4, 1ULL << 4), 0);
	EXPECT_EQ(board().fm().store().objects(), 4u);
}

/* What the state file holds when the next run starts, and what it does. */
struct StateCase {
	const char *name;
	int kind; /* 0 short, 1 count 9, 2 index 8, 3 symlink, 4 another owner, 5 a directory */
	const char *message;
};

class ZedaFlowState : public ZedaFlow, public testing::WithParamInterface<StateCase> {};

TEST_P(ZedaFlowState, ABadStateFileIsIgnoredWithAMessage)
{
	// Only the board is up here: the file must be in place before args.init(), which is when the
	// driver reads it.
	ASSERT_TRUE(start());
	// One port with index 0 and zero ids. The symlink and owner cases keep these bytes unchanged,
	// so what is refused there is the kind of file and not its content.
	std::vector<uint8_t> rec(STATE_SIZE, 0);
	rec[0] = 1;
	switch (GetParam().kind) {
	case 0:
		rec.resize(100);
		write_state(rec);
		break;
	case 1:
		rec[0] = 9;
		write_state(rec);
		break;
	case 2:
		// Indexes run from 0 to 7. Index 8 would take its environment id from 976 + 64 = 1040,
		// which is already port 0's first scheme id.
		rec[4] = 8;
		write_state(rec);
		break;
	case 3: {
		const std::string target = board().root() + "/tmp/elsewhere";
		// The temporary stream is destroyed at the end of this statement, so the target is flushed
		// and closed before the link to it is made.
		std::ofstream(target, std::ios::binary).write(reinterpret_cast<const char *>(rec.data()), STATE_SIZE);
		ASSERT_EQ(symlink(target.c_str(), state().c_str()), 0);
		break;
	}
	case 4:
		write_state(rec);
		// Giving the file to another user needs root, so without it this case stops here.
		ASSERT_EQ(chown(state().c_str(), 1, 1), 0);
		break;
	default:
		ASSERT_EQ(mkdir(state().c_str(), 0700), 0);
	}
	ASSERT_EQ(ovx_mem_set_made_up_iova(ovx_test::made_up_iova_base), 0);
	capture();
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(256);
	ASSERT_GE(args.init(), 0);
	const std::string out = captured();
	EXPECT_NE(out.find(GetParam().message), std::string::npos) << out;
	EXPECT_EQ(ovx_eth_dev_count(), 4u);
	EXPECT_EQ(board().fm().requests(fm::IOC_PORT_DISABLE), 0u) << "no clean-up ran";
	struct stat st;
	// lstat looks at the link itself, so the symlink case proves that the link is still there and
	// not merely its target.
	EXPECT_EQ(lstat(state().c_str(), &st), 0) << "left where it is";
}

INSTANTIATE_TEST_SUITE_P(
	Files, ZedaFlowState,
	testing::Values(StateCase{"Short", 0, "No bytes read"}, StateCase{"CountNine", 1, "out of range"},
			StateCase{"IndexEight", 2, "out of range"}, StateCase{"Symlink", 3, "a symbolic link"},
			StateCase{"AnotherOwner", 4, "not a regular file of this user"},
			StateCase{"Directory", 5, "not a regular file of this user"}),
	[](const testing::TestParamInfo<StateCase> &i) { return std::string(i.param.name); });

TEST_F(ZedaFlow, TheStateIsNeverWrittenThroughALink)
{
	ASSERT_TRUE(start());
	const std::string target = board().root() + "/tmp/victim";
	std::ofstream(target) << "keep";
	ASSERT_EQ(symlink(target.c_str(), state().c_str()), 0);
	ASSERT_EQ(ovx_mem_set_made_up_iova(ovx_test::made_up_iova_base), 0);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(256);
	ASSERT_GE(args.init(), 0);
	// Capture begins after the start-up, which meets the same link and logs about it; only the
	// message of the write is wanted here.
	capture();
	// The configuration still succeeds: a state file that cannot be written costs a message, not
	// the port.
	ASSERT_EQ(configure(port("fm1-mac1"), 4, 1ULL << 4), 0);
	const std::string out = captured();
	EXPECT_NE(out.find("File open failed"), std::string::npos) << out;
	std::string kept;
	std::ifstream(target) >> kept;
	EXPECT_EQ(kept, "keep");
}

/* A first run in a child process on the same board, ended as the case says;
 * then this process starts as the next run. */
class ZedaFlowRuns : public ZedaFlow, public testing::WithParamInterface<int> {
protected:
	/* The child's run: two ports configured and started. */
	static int first_run(int end)
	{
		// This runs in the forked child, so failures are returned as distinct codes that reach the
		// parent as the exit status it prints.
		if (ovx_mem_set_made_up_iova(ovx_test::made_up_iova_base) != 0)
			return 2;
		ovx_test::EalArgs args;
		args.no_huge().mem_mb(256);
		if (args.init() < 0)
			return 3;
		struct ovx_mempool *mp = pool("first");
		for (const char *name : {"fm1-mac1", "fm1-mac3"}) {
			const uint16_t p = port(name);
			int r = configure(p, 4, 1ULL << 4 | 1ULL << 2);
			for (uint16_t q = 0; r == 0 && q < 4; q++)
				r = ovx_eth_rx_queue_setup(p, q, 256, 0, nullptr, mp);
			if (r != 0 || ovx_eth_tx_queue_setup(p, 0, 256, 0, nullptr) != 0 || ovx_eth_dev_start(p) != 0)
				return 4;
		}
		// SIGKILL cannot be caught and runs no exit handlers, so the kernel objects and the state
		// file stay behind for the next run.
		if (end == 0)
			kill(getpid(), SIGKILL);
		// A plain return would end in the caller's _exit(), which skips the exit handlers this
		// case is about.
		exit(0); /* the clean exit: the driver's clean-up runs */
	}
};

TEST_P(ZedaFlowRuns, TheNextRunFindsTheKernelClean)
{
	// The board is made before the fork so that both runs work on it, while the runtime is
	// initialised after it, once in each process.
	ASSERT_TRUE(start());
	const pid_t pid = fork();
	ASSERT_GE(pid, 0);
	if (pid == 0)
		_exit(first_run(GetParam()));
	int status = 0;
	// The first run must be over before this process initialises its runtime, or the clean-up
	// would meet a port still in use.
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	const bool killed = GetParam() == 0;
	if (killed) {
		ASSERT_TRUE(WIFSIGNALED(status)) << status;
		// Four for each port: one environment, two schemes and one port set-up.
		EXPECT_EQ(board().fm().store().objects(), 8u) << "two ports' objects outlived the run";
		EXPECT_EQ(state_bytes().size(), STATE_SIZE);
	} else {
		ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
		EXPECT_EQ(board().fm().store().objects(), 0u) << "a clean exit deletes its objects";
		EXPECT_TRUE(state_bytes().empty()) << "and the state file";
	}
	ASSERT_EQ(ovx_mem_set_made_up_iova(ovx_test::made_up_iova_base), 0);
	ovx_test::EalArgs args;
	args.no_huge().mem_mb(256);
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(board().fm().store().objects(), 0u) << "the first run's objects are gone";
	EXPECT_TRUE(state_bytes().empty());
	ASSERT_EQ(configure(port("fm1-mac1"), 4, 1ULL << 4), 0);
	EXPECT_EQ(board().fm().store().objects(), 4u);
	EXPECT_EQ(board().fm().violations(), 0u) << board().fm().last_violation();
}

INSTANTIATE_TEST_SUITE_P(Ends, ZedaFlowRuns, testing::Values(0, 1),
			 [](const testing::TestParamInfo<int> &i) { return std::string(i.param == 0 ? "Killed" : "CleanExit"); });

/* ---- frames over the classification --------------------------------- */

class ZedaFlowTraffic : public ZedaFlow {
protected:
	/* The queue the test expects: the scheme's key for units IPv4, TCP,
	 * UDP, IPv6 (their source and destination, zeros for what the frame
	 * lacks) under the model's hash; ARP has none of them (queue 0). */
	static unsigned expected_queue(const std::vector<uint8_t> &f)
	{
		const uint16_t type = uint16_t(f[12] << 8 | f[13]);
		if (type == 0x0806)
			return 0;
		// Bytes 0-7 hold the IPv4 addresses, 8-11 the TCP ports, 12-15 the UDP ports and 16-47 the
		// IPv6 addresses. The order is that of the units, and a changed order would change the
		// hash.
		std::vector<uint8_t> key(4 + 4 + 4 + 4 + 16 + 16, 0);
		unsigned l4 = 0;
		uint8_t proto = 0;
		bool frag = false;
		if (type == 0x0800) {
			memcpy(&key[0], &f[14 + 12], 8);
			proto = f[14 + 9];
			// Only the 13-bit offset counts, with the flag bits masked off: a first fragment has
			// offset 0 and still carries its ports, later ones do not.
			frag = (f[14 + 6] & 0x1F) != 0 || f[14 + 7] != 0;
			// Headers are taken at their fixed length, 20 bytes here and 40 for IPv6, so the
			// frames must carry no IPv4 options or IPv6 extension headers.
			l4 = 14 + 20;
		} else {
			memcpy(&key[16], &f[14 + 8], 32);
			proto = f[14 + 6];
			l4 = 14 + 40;
		}
		if (!frag && proto == 6)
			memcpy(&key[8], &f[l4], 4);
		if (!frag && proto == 17)
			memcpy(&key[12], &f[l4], 4);
		// The 4 is the number of receive queues the traffic test configures; the two must change
		// together.
		return ovx::zeda_model::FmDevices::keygen_hash(key.data(), key.size()) % 4;
	}
};

TEST_F(ZedaFlowTraffic, TheMixedCorpusSpreadsOverThePortsOwnQueuesByTheModelsHash)
{
	env("ZEDA_PUSH_QUEUES_NUMBER", "0");
	ASSERT_TRUE(up());
	const uint16_t a = port("fm1-mac1"), b = port("fm1-mac3");
	struct ovx_mempool *mp = pool("kg", 1024);
	ASSERT_NE(mp, nullptr);
	// These bits give the four units in expected_queue's key; another bit here needs its fields
	// added there.
	const uint64_t rss = 1ULL << 2 | 1ULL << 4 | 1ULL << 5 | 1ULL << 8;
	for (uint16_t p : {a, b}) {
		ASSERT_EQ(configure(p, 4, rss), 0);
		for (uint16_t q = 0; q < 4; q++)
			ASSERT_EQ(ovx_eth_rx_queue_setup(p, q, 65535, 0, nullptr, mp), 0); /* no tail drop */
		ASSERT_EQ(ovx_eth_tx_queue_setup(p, 0, 512, 0, nullptr), 0);
		ASSERT_EQ(ovx_eth_dev_start(p), 0);
	}
	const uint8_t bpid = uint8_t(zif(a)->bp_info->bpid);
	// Read after both ports have started, so that buffers set aside by the set-up do not show up
	// as lost at the end.
	const long before = board().qbman().bman_free(bpid);
	ovx::zeda_model::FmanPath path(board());
	ovx::model::Wire wire;
	path.attach(0, 0, &wire.end(0));
	ovx_ether_addr mac;
	ovx_eth_macaddr_get(a, &mac);
	const unsigned total = 100000, batch = 64;
	unsigned per_queue[4] = {}, wrong = 0, mismatched = 0, others = 0;
	std::vector<std::vector<uint8_t>> sent;
	for (unsigned i = 0; i < total; i++) {
		sent.push_back(zeda_test::mixed_frame(i, mac.addr_bytes));
		const bool queued = path.receive(0, 0, sent.back());
		const auto c = path.counters(0, 0);
		ASSERT_TRUE(queued) << "frame " << i << " filtered " << c.rx_filtered << " long "
							     << c.rx_too_long << " nobuf " << c.rx_no_buffer << " rejected "
							     << c.rx_rejected << " disabled " << c.rx_disabled;
		// Frames collect until 64 are waiting or the last one is sent: 100000 is 1562 batches of
		// 64 and one of 32, which the second condition still drains.
		if (sent.size() < batch && i + 1 < total)
			continue;
		/* Frames of one queue keep their order; match each by its bytes. */
		std::vector<bool> got(sent.size(), false);
		for (uint16_t q = 0; q < 4; q++) {
			struct ovx_mbuf *bufs[32];
			for (uint16_t n; (n = ovx_eth_rx_burst(a, q, bufs, 32)) != 0;)
				for (uint16_t k = 0; k < n; k++) {
					struct ovx_mbuf *m = bufs[k];
					size_t at = 0;
					// Frames already matched are passed over, so two identical frames need two
					// arrivals and a duplicate delivery ends up as a mismatch.
					while (at < sent.size() && (got[at] || sent[at].size() != m->pkt_len ||
								    memcmp(ovx_pktmbuf_mtod(m, const uint8_t *), sent[at].data(), m->pkt_len) != 0))
						at++;
					if (at == sent.size()) {
						mismatched++;
					} else {
						got[at] = true;
						wrong += expected_queue(sent[at]) != q ? 1 : 0;
						per_queue[q]++;
					}
					// The software parser's answer is cut to its low twelve bits but the driver's
					// type is not, so a driver type with higher bits set counts as a mismatch.
					const uint32_t want = ovx_net_get_ptype(m, nullptr, OVX_PTYPE_ALL_MASK) & 0xFFF;
					// The counter moves only when the types differ, and the detailed report stops
					// once it has reached three, so a general failure does not flood the log.
					if (m->packet_type != want && mismatched++ < 3)
						ADD_FAILURE() << "packet type 0x" << std::hex << m->packet_type << " parser 0x" << want
							      << " frame " << std::dec << (at < sent.size() ? int(i + 1 - sent.size() + at) : -1);
					ovx_pktmbuf_free(m);
				}
			// The other port's queues are drained as well: a frame there is counted as
			// misdirected, and freeing it keeps the final buffer count meaningful.
			while (uint16_t n = ovx_eth_rx_burst(b, q, bufs, 32)) {
				others += n;
				for (uint16_t k = 0; k < n; k++)
					ovx_pktmbuf_free(bufs[k]);
			}
		}
		// The number is rebuilt from the batch: with i at 127 and 64 frames sent, k = 5 is frame
		// 128 - 64 + 5 = 69.
		for (size_t k = 0; k < sent.size(); k++)
			ASSERT_TRUE(got[k]) << "frame " << i + 1 - sent.size() + k << " never arrived";
		sent.clear();
	}
	EXPECT_EQ(wrong, 0u) << "frames on another queue than the model's hash gives";
	EXPECT_EQ(mismatched, 0u) << "frames not byte-exact, or with another packet type";
	EXPECT_EQ(others, 0u) << "frames on the other port's queues";
	EXPECT_EQ(per_queue[0] + per_queue[1] + per_queue[2] + per_queue[3], total);
	// An even spread would be 25000 frames a queue; each must get more than half of that, 12500,
	// which leaves room for the ARP frames that all land on queue 0.
	for (unsigned q = 0; q < 4; q++)
		EXPECT_GT(per_queue[q], total / 8) << "queue " << q << " of a spread";
	EXPECT_EQ(board().qbman().bman_free(bpid), before) << "every buffer back in its pool";
	EXPECT_FALSE(path.dma().faulted()) << path.dma().last_fault();
}

} // namespace
