/*
 * rovan forwarding between an 82574L model (em port 0) and an i350 model
 * (igb port 1) found by the runtime's PCI scan of the fake tree, BAR 0
 * mapped through UIO, each model's wire a tap interface of the test's own
 * network namespace. IPv4 frames sent into one tap must come out of the
 * other with the next hop's and the port's addresses, the time to live one
 * lower and the header checksum patched; and the counters each model kept
 * must be what its port reports, and what the taps carried.
 * The hugepages are taken as test_rovan_model.h says (rovan_memory); the
 * test runs in a guest (guest_rovan_e1000_model), whose pages are whole.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_model.h"
#include "model_ring.h"
#include "ovx_ethdev.h"
#include "ovx_cxx.h"
#include "ovx_malloc.h"
#include "ovx_memory.h"
#include "ovx_test_env.h"
#include "rovan.h"
#include "test_model_board.h"
#include "test_netns.h"
#include "test_rovan_model.h"

namespace {

using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using ovx::model::Frame;
using ovx::model::TapBackend;

constexpr uint32_t S_GPRC = 0x4074, S_GPTC = 0x4080, S_GORCL = 0x4088, S_GOTCL = 0x4090;
using namespace ovx_test::rovan_model;

struct Counts {
	uint64_t opackets, obytes, ipackets, ibytes;
};

/* The model's good-packet counters, read without clearing them. */
Counts model_counts(ovx::model::Function &fn)
{
	auto &r = fn.regs();
	auto c64 = [&](uint32_t lo) { return uint64_t(r.get(lo)) | uint64_t(r.get(lo + 4)) << 32; };
	return {r.get(S_GPTC), c64(S_GOTCL), r.get(S_GPRC), c64(S_GORCL)};
}

TEST(RovanE1000Model, ForwardsBetweenAn82574lAndAnI350OverTaps)
{
	if (geteuid() != 0)
		GTEST_SKIP() << "needs root (network namespace, tap interfaces)";
	OVX_TEST_REQUIRE_HUGEPAGES();
	ASSERT_EQ(ovx_test::enter_net_namespace(), 0);

	/* The fake tree lives in /dev/shm, which a minimal guest lacks. */
	if (access("/dev/shm", F_OK) != 0) {
		ASSERT_EQ(mkdir("/dev/shm", 01777), 0);
	}
	ovx_test::ModelBoard board;
	E1000Card &e82574 = board.e1000(E1000Variant::i82574l, "0000:06:00.0", 6, {.mac = {0x00, 0x1b, 0x21, 0x0c, 0x0d, 0x00}});
	/* Two of the i350's four functions bound to a driver. */
	E1000Card &i350 = board.e1000(E1000Variant::i350, "0000:07:00.0", ovx_test::E1000Binding{.uio_no = 7, .bound = 2},
				      {.mac = {0x00, 0x1b, 0x21, 0x0e, 0x0f, 0x00}});
	std::string why;
	ASSERT_TRUE(board.ready(&why)) << why;
	ovx::model::E1000Port *mport[2] = {&e82574.port(0), &i350.port(0)};
	std::unique_ptr<TapBackend> tap[2];
	std::unique_ptr<TapPeer> peer[2];
	for (unsigned p = 0; p < 2; p++) {
		const std::string name = "rvm" + std::to_string(p);
		tap[p] = std::make_unique<TapBackend>(name);
		ASSERT_TRUE(tap[p]->ok()) << name;
		ASSERT_TRUE(link_up(name)) << name;
		peer[p] = std::make_unique<TapPeer>(name);
		ASSERT_TRUE(peer[p]->ok()) << name;
		mport[p]->data().set_backend(tap[p].get());
		mport[p]->data().start();
	}

	ovx_test::EalArgs eal;
	eal.with_pci().huge().arg("-l").arg("0");
	ASSERT_TRUE(rovan_memory(eal, &why)) << why;
	ASSERT_GE(eal.init(), 0);
	ASSERT_EQ(ovx_eth_dev_count(), 3u) << "the 82574L and both i350 functions probed";

	const std::array<uint8_t, 6> macs[2] = {e82574.mac(0), i350.mac(0)};
	const uint8_t *port_mac[2] = {macs[0].data(), macs[1].data()};
	Counts model[2] = {};
	RovanRun run;
	forward_and_check({[&](unsigned p, const Frame &f) { peer[p]->send(f); },
			   [&](unsigned p, std::vector<Frame> *into) { peer[p]->drain(into); }},
			  port_mac,
			  [&] {
				  for (unsigned p = 0; p < 2; p++)
					  model[p] = model_counts(mport[p]->fn());
			  },
			  &run);
	for (unsigned p = 0; p < 2; p++) {
		mport[p]->data().stop();
		mport[p]->data().set_backend(nullptr);
	}

	for (unsigned p = 0; p < 2; p++) {
		SCOPED_TRACE(p == 0 ? "82574L, em port 0" : "i350, igb port 1");
		const Counts port = {run.st[p].opackets, run.st[p].obytes, run.st[p].ipackets, run.st[p].ibytes};
		EXPECT_EQ(model[p].ipackets, run.in(p));
		EXPECT_EQ(model[p].opackets, run.got[p].size());
		EXPECT_EQ(port.ipackets, model[p].ipackets);
		EXPECT_EQ(port.opackets, model[p].opackets);
		/* The igb port counts bytes without the check sequence, which the
		 * model's octet counters hold; the em port reports them as counted. */
		const uint64_t crc = p == 1 ? 4 : 0;
		EXPECT_EQ(port.ibytes, model[p].ibytes - crc * model[p].ipackets);
		EXPECT_EQ(port.obytes, model[p].obytes - crc * model[p].opackets);
		EXPECT_EQ(model[p].ibytes, run.in_bytes(p) + 4 * run.in(p)) << "received octets with the check sequence";
		EXPECT_GE(model[p].obytes, run.out_bytes(p)) << "sent octets";
	}
}

} // namespace
