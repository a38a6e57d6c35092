/*
 * rovan forwarding between an i350 model (igb port 0) and a 40 GbE model
 * (0x1583, i40e port 1), both found by the runtime's PCI scan of the fake
 * tree with BAR 0 mapped through UIO. IPv4 frames sent into one port for a
 * host behind the other must come out of the other with the next hop's and
 * the port's addresses, the time to live one lower and the header checksum
 * patched; each model's counters must be what its port and its wire carried.
 *
 * Two wires: tap interfaces of the test's own network namespace (the
 * kernel's stack on the far side), and the models' in-memory capture back
 * ends, where the frames are injected and captured without a kernel. The
 * hugepages are taken as test_rovan_model.h says.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e1000_model.h"
#include "i40e_model.h"
#include "model_ring.h"
#include "ovx_ethdev.h"
#include "ovx_test_env.h"
#include "rovan.h"
#include "test_model_board.h"
#include "test_netns.h"
#include "test_rovan_model.h"

namespace {

using namespace ovx_test::rovan_model;
using ovx::model::E1000Card;
using ovx::model::E1000Variant;
using ovx::model::I40eCard;

constexpr uint32_t S_GPRC = 0x4074, S_GPTC = 0x4080;

class RovanI40eModel : public testing::Test {
protected:
	void SetUp() override
	{
		if (geteuid() != 0)
			GTEST_SKIP() << "needs root (the fake tree's UIO devices)";
		OVX_TEST_REQUIRE_HUGEPAGES();
		/* The fake tree lives in /dev/shm, which a minimal guest lacks. */
		if (access("/dev/shm", F_OK) != 0) {
			ASSERT_EQ(mkdir("/dev/shm", 01777), 0);
		}
		board_ = std::make_unique<ovx_test::ModelBoard>();
		/* One of the i350's four functions bound to a driver: port 0. */
		i350_ = &board_->e1000(E1000Variant::i350, "0000:07:00.0", ovx_test::E1000Binding{.uio_no = 7, .bound = 1},
				       {.mac = {0x00, 0x1b, 0x21, 0x0e, 0x0f, 0x00}});
		ovx::model::I40eConfig cfg;
		cfg.uio_no = 8;
		cfg.queue_pairs = 128;
		cfg.mac = {0x00, 0x1b, 0x21, 0x40, 0x11, 0x00};
		i40e_ = std::make_unique<I40eCard>(board_->tree(), ovx::model::I40eVariant::xl710_api15, "0000:08:00.0",
						   cfg);
		ASSERT_TRUE(i40e_->ok());
		std::string why;
		ASSERT_TRUE(board_->ready(&why)) << why;
		i40e_->set_carrier(0, true);
	}
	void TearDown() override
	{
		if (i40e_ != nullptr) {
			EXPECT_TRUE(i40e_->unknown_opcodes().empty()) << "the firmware model answered ENOSYS";
		}
	}

	/* rovan over the two ports with these wires and the model data paths
	 * pumping them; each model's counters equal its port's statistics. */
	void forward(const Wires &w)
	{
		ovx_test::EalArgs eal;
		eal.with_pci().huge().arg("-l").arg("0");
		ovx::model::RegFile &r0 = i350_->port(0).fn().regs();
		auto &d1 = i40e_->function(0).data();
		forward_and_compare(eal, w,
				    {"i350, igb port 0", [&] { return i350_->mac(0); }, [&] { return r0.get(S_GPRC); },
				     [&] { return r0.get(S_GPTC); }},
				    {"40 GbE, i40e port 1", [&] { return i40e_->config().mac; },
				     [&] { return d1.rx_frames(); }, [&] { return d1.tx_frames(); }});
	}

	std::unique_ptr<ovx_test::ModelBoard> board_;
	E1000Card *i350_ = nullptr;
	std::unique_ptr<I40eCard> i40e_;
};

TEST_F(RovanI40eModel, ForwardsBetweenAnI350AndA40GbEPortOverTaps)
{
	over_taps("rvi", i350_->port(0).data(), i40e_->function(0).data(), [&](const Wires &w) { forward(w); });
}

/* The same without a kernel: frames injected into and captured from the
 * models' own back ends. */
TEST_F(RovanI40eModel, ForwardsBetweenAnI350AndA40GbEPortInMemory)
{
	/* The model's lock guards its capture list. */
	in_memory(i350_->port(0).data(), i350_->port(0).fn().regs().lock(), i40e_->function(0).data(),
		  i40e_->function(0).regs().lock(), [&](const Wires &w) { forward(w); });
}

} // namespace
