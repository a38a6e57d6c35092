/*
 * The 10 GbE port on the 82599 model bound to vfio-pci: the runtime's scan
 * finds the functions, the PCI bus sets them up through the VFIO stand-in
 * (BAR 0 from the device's region, served by the model's register file),
 * and the model raises its MSI-X vectors on the eventfds the runtime set.
 * Start's vector layout (IVAR, EITR, EIAC), a link interrupt on the other
 * causes' vector, a queue cause on its queue's vector, and the
 * queue-interrupt limit.
 */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "../ixgbe_ethdev.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_model.h"
#include "log_capture.h"
#include "ovx_bus_pci.h"
#include "ovx_ethdev.h"
#include "ovx_interrupts.h"
#include "ovx_mbuf.h"
#include "ovx_test_env.h"
#include "test_model_world.h"
#include "vfio_model.h"

namespace {

using namespace ovx::ixgbe;
using ovx::model::Ixgbe82599Card;

constexpr const char *WIDE = "0000:0b:00.0";

struct World : ovx_test::ModelWorld {
	Ixgbe82599Card *wide = nullptr;

	bool build(ovx_test::ModelBoard &board) override
	{
		if (!board.vfio()) {
			why = "the VFIO stand-in did not install";
			return false;
		}
		wide = &board.add<Ixgbe82599Card>(WIDE, -1, ovx::model::IxgbeImageOptions(), Ixgbe82599Card::backplane,
						  14);
		if (!wide->ok()) {
			why = "the cards' functions were not made";
			return false;
		}
		wide->knobs.anlp1_ms = 0;
		return true;
	}
};
World *const g_world = ovx_test::ModelWorld::install<World>();

class IxgbeVfio : public testing::Test {
protected:
	void SetUp() override
	{
		OVX_TEST_REQUIRE_HUGEPAGES();
		ASSERT_NE(g_world, nullptr);
		ASSERT_TRUE(g_world->up) << g_world->why;
		mp_ = ovx_pktmbuf_pool_create("ixgbe_vfio_pool", 2047, 0, 0, 2176, 0);
		ASSERT_NE(mp_, nullptr);
	}
	void TearDown() override
	{
		if (port_ != UINT16_MAX)
			ovx_eth_dev_stop(port_);
		ovx_mempool_free(mp_);
	}

	/* The port of `name` with `nq` receive queues, receive-queue interrupts on. */
	int start(const char *name, uint16_t nq, bool lsc = false)
	{
		EXPECT_EQ(ovx_eth_dev_get_port_by_name(name, &port_), 0) << name << " was probed";
		dev_ = &ovx_eth_devices[port_];
		ovx_eth_conf conf{};
		conf.intr_conf.rxq = 1;
		conf.intr_conf.lsc = lsc;
		EXPECT_EQ(ovx_eth_dev_configure(port_, nq, 1, &conf), 0);
		for (uint16_t q = 0; q < nq; q++)
			EXPECT_EQ(ovx_eth_rx_queue_setup(port_, q, 128, 0, nullptr, mp_), 0);
		EXPECT_EQ(ovx_eth_tx_queue_setup(port_, 0, 128, 0, nullptr), 0);
		return ovx_eth_dev_start(port_);
	}

	static bool fired(int fd, int timeout_ms)
	{
		pollfd p{fd, POLLIN, 0};
		if (poll(&p, 1, timeout_ms) <= 0)
			return false;
		uint64_t n;
		return read(fd, &n, sizeof(n)) == sizeof(n);
	}

	ovx_mempool *mp_ = nullptr;
	uint16_t port_ = UINT16_MAX;
	ovx_eth_dev *dev_ = nullptr;
};

TEST_F(IxgbeVfio, QueueVectorsAndTheOtherCauses)
{
	auto &fn = g_world->wide->function(0);
	ASSERT_EQ(fn.fn().face(), ovx::model::Function::Face::vfio);
	ASSERT_EQ(start(WIDE, 4, true), 0);
	ovx::model::RegFile &r = fn.regs();
	/* Queue q on vector q + 1 (vector 0 keeps the other causes), valid bit set. */
	EXPECT_EQ(r.get(IXGBE_IVAR(0)), 0x81u | 0x82u << 16);
	EXPECT_EQ(r.get(IXGBE_IVAR(1)), 0x83u | 0x84u << 16);
	EXPECT_EQ((r.get(IXGBE_IVAR_MISC) >> 8) & 0xFF, 0x80u);
	EXPECT_EQ(r.get(IXGBE_EITR(0)), 0x79Eu);
	EXPECT_EQ(r.get(IXGBE_EIAC), 0x4000FFFFu);
	EXPECT_TRUE(r.get(IXGBE_GPIE) & IXGBE_GPIE_MSIX_MODE);
	const ovx_intr_handle *h = dev_->intr_handle;
	ASSERT_EQ(h->nb_efd, 4u);
	for (unsigned q = 0; q < 4; q++)
		EXPECT_EQ(h->intr_vec[q], int(q + 1));
	EXPECT_EQ(r.get(IXGBE_EIMS) & 0xFFFF, 0xFFFFu) << "the queue causes";

	/* Queue 2's cause signals its own eventfd. */
	fn.raise(1u << 2);
	EXPECT_TRUE(fired(h->efds[2], 2000));
	EXPECT_FALSE(fired(h->efds[1], 0));

	/* A link change on vector 0: the handler runs and masks the link cause
	 * for the re-check. */
	fn.set_carrier(false);
	for (int i = 0; i < 500 && (r.get(IXGBE_EIMS) & IXGBE_EICR_LSC); i++)
		usleep(2000);
	EXPECT_FALSE(r.get(IXGBE_EIMS) & IXGBE_EICR_LSC);
	ovx_eth_link link{};
	ovx_eth_link_load(dev_, &link);
	EXPECT_EQ(link.link_status, OVX_ETH_LINK_DOWN);
	ovx_eth_dev_stop(port_);
	fn.set_carrier(true);
}

TEST_F(IxgbeVfio, AtMostFifteenInterruptQueues)
{
	std::string log;
	int r;
	{
		LogCapture cap;
		r = start(WIDE, 16);
		log = cap.text();
	}
	EXPECT_EQ(r, -ENOTSUP);
	EXPECT_NE(log.find("PMD: ixgbe_dev_start(): At most 15 intr queues supported\n"), std::string::npos) << log;
}

} // namespace
