/*
 * The interrupt thread serves VF requests (the firmware posts them on the
 * PF's admin receive queue and raises interrupt 0) while a control thread
 * reads the PF's VSI counters and changes its MAC filters: both send admin
 * commands, which the admin-queue locks keep apart.
 */
#include <atomic>
#include <thread>

#include "i40e_pf_host_fixture.h"
#include "ovx_test_wait.h"

namespace {

using i40e_test::I40ePfHost;
using namespace ovx::i40e;
namespace R = ovx::model::i40e_regs;

using I40ePfHostConcurrency = I40ePfHost;

TEST_F(I40ePfHostConcurrency, VfRequestsBesideControlCommands)
{
	host();
	auto &fn = card_->function(0);
	std::atomic<unsigned> replies{0};
	aq().handle(R::opc::send_msg_to_vf, [&](ovx::model::Cmd &c) {
		if (c.u32(12) == 0)
			replies++;
	});
	i40e_pf_config_irq0(&ad_->hw, true);
	constexpr unsigned requests = 150, commands = 150;
	std::atomic<bool> stop{false};
	std::atomic<unsigned> bad{0};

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
		}
	});
	/* Two VFs asking for their version, through the firmware. */
	std::thread vfs([&] {
		ovx_test::unpin_this_thread();
		const virtchnl_version_msg ver{1, 1};
		for (unsigned i = 0; i < requests; i++) {
			std::vector<uint8_t> desc(32, 0);
			desc[2] = 0x01;
			desc[3] = 0x08;
			desc[4] = sizeof(ver);
			desc[6] = uint8_t(base_ + i % 2);
			desc[8] = VIRTCHNL_OP_VERSION;
			while (!aq().post_event(desc, &ver, sizeof(ver)) && !stop.load())
				std::this_thread::yield();
		}
	});
	std::thread control([&] {
		ovx_test::unpin_this_thread();
		i40e_mac_filter_info info{};
		info.filter_type = OVX_MAC_PERFECT_MATCH;
		memcpy(info.mac_addr, "\x02\x00\x00\x00\x0c\x01", 6);
		for (unsigned i = 0; i < commands; i++) {
			i40e_update_vsi_stats(ad_->pf.main_vsi);
			if (i40e_vsi_add_mac(ad_->pf.main_vsi, &info) != 0 ||
			    i40e_vsi_delete_mac(ad_->pf.main_vsi, info.mac_addr) != 0)
				bad++;
		}
	});
	vfs.join();
	control.join();
	EXPECT_TRUE(ovx_test::wait_for([&] { return replies.load() == requests; }, std::chrono::seconds(20)))
		<< replies.load() << " of " << requests << " requests answered";
	stop = true;
	intr.join();
	EXPECT_EQ(bad.load(), 0u);
}

} // namespace
