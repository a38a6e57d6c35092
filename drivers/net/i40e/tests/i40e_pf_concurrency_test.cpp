/*
 * The interrupt thread takes link events (interrupt 0, the handler, the
 * link word) while a control thread sends admin commands and reads the
 * link: the admin-queue locks keep the rings apart, the link word is one
 * 64-bit compare-and-exchange.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "i40e_pf_fixture.h"
#include "ovx_test_wait.h"

namespace {

using namespace std::chrono_literals;
using i40e_test::I40ePf;
using namespace ovx::i40e;
namespace R = ovx::model::i40e_regs;

std::atomic<unsigned> lsc_events{0};
int on_lsc(uint16_t, ovx_eth_event_type, void *, void *)
{
	lsc_events++;
	return 0;
}

using I40ePfConcurrency = I40ePf;

TEST_F(I40ePfConcurrency, LinkEventsBesideControlCommands)
{
	up();
	auto &fn = card_->function(0);
	i40e_pf_config_irq0(&ad_->hw, true);
	i40e_link_status st{};
	ASSERT_EQ(i40e_aq_get_link_info(&ad_->hw, true, &st, nullptr), 0);
	ASSERT_EQ(ovx_eth_dev_callback_register(dev_->data->port_id, OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr), 0);
	constexpr unsigned flips = 200, commands = 300;
	std::atomic<bool> stop{false};
	std::atomic<unsigned> bad{0}, handled{0};

	/* The interrupt thread: runs the handler whenever interrupt 0 was raised. */
	std::thread intr([&] {
		ovx_test::unpin_this_thread();
		unsigned seen = 0;
		while (!stop.load()) {
			const unsigned now = fn.irq0_raised();
			if (now == seen) {
				std::this_thread::yield();
				continue;
			}
			seen = now;
			i40e_dev_interrupt_handler(dev_);
			handled++;
		}
	});
	/* A control thread: admin commands and link reads. */
	std::thread control([&] {
		ovx_test::unpin_this_thread();
		for (unsigned i = 0; i < commands; i++) {
			u64 v = 0;
			if (i40e_aq_debug_read_register(&ad_->hw, R::GLGEN_STAT, &v, nullptr) != 0)
				bad++;
			ovx_eth_link l;
			ovx_eth_link_load(dev_, &l);
			if (l.link_status == 1 && l.link_speed != 40000)
				bad++;
		}
	});
	/* The wire: the carrier goes up and down. */
	for (unsigned i = 0; i < flips; i++) {
		fn.set_link(i % 2 == 0, 0x10);
		const unsigned want = i + 1;
		ASSERT_TRUE(ovx_test::wait_for([&] { return handled.load() >= want; }, 5s)) << i;
	}
	control.join();
	stop = true;
	intr.join();
	EXPECT_EQ(bad.load(), 0u);
	EXPECT_EQ(lsc_events.load(), flips);
	EXPECT_EQ(reg(R::PFINT_DYN_CTL0), 0x1Bu);
	ovx_eth_dev_callback_unregister(dev_->data->port_id, OVX_ETH_EVENT_INTR_LSC, on_lsc, nullptr);
}

} // namespace
