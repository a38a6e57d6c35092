/*
 * Two control threads send admin commands while the interrupt thread takes
 * the firmware's events: the send lock serialises whole commands (and the
 * writes of asq_last_rc with them), the receive lock the event taking.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"
#include "ovx_test_wait.h"

namespace {

using namespace i40e_test;
using namespace std::chrono_literals;
namespace R = ovx::model::i40e_regs;

using I40eConcurrency = Model;

TEST_F(I40eConcurrency, CommandsBesideEvents)
{
	bring_up();
	constexpr unsigned commands = 300, events = 200;
	std::atomic<unsigned> sent{0}, bad{0}, taken{0}, posted{0};
	std::atomic<bool> stop{false};

	auto control = [&](uint16_t opcode) {
		ovx_test::unpin_this_thread();
		for (unsigned i = 0; i < commands; i++) {
			struct i40e_aq_desc d;
			i40e_fill_default_direct_cmd_desc(&d, opcode);
			/* The result says what asq_last_rc says; the field itself
			 * belongs to whichever thread holds the send lock, and the
			 * other control thread may be writing it already. */
			if (i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr) != 0)
				bad++;
			sent++;
		}
	};
	auto interrupt = [&] {
		ovx_test::unpin_this_thread();
		std::vector<u8> buf(64);
		while (!stop.load() && taken.load() < events) {
			struct i40e_aq_event e {};
			e.buf_len = u16(buf.size());
			e.msg_buf = buf.data();
			u16 pending = 0;
			const int ret = i40e_clean_arq_element(&hw_, &e, &pending);
			if (ret == 0) {
				if (e.desc.opcode != 0x0607 || e.msg_len != 4 || buf[0] != 0xA5)
					bad++;
				taken++;
			} else if (ret != I40E_ERR_ADMIN_QUEUE_NO_WORK) {
				bad++;
			}
		}
	};
	auto firmware = [&] {
		ovx_test::unpin_this_thread();
		std::vector<uint8_t> desc(32, 0);
		desc[2] = 0x07;
		desc[3] = 0x06;
		const u8 msg[4] = {0xA5, 1, 2, 3};
		while (!stop.load() && posted.load() < events)
			if (aq().post_event(desc, msg, sizeof(msg)))
				posted++;
	};
	std::thread a(control, uint16_t(i40e_aqc_opc_get_version));
	std::thread b(control, uint16_t(i40e_aqc_opc_clear_pxe_mode));
	std::thread irq(interrupt);
	std::thread fw(firmware);
	const bool done = ovx_test::wait_for([&] { return sent.load() == 2 * commands && taken.load() == events; }, 60s);
	stop = true;
	a.join();
	b.join();
	irq.join();
	fw.join();
	EXPECT_TRUE(done) << sent.load() << " commands, " << taken.load() << " events";
	EXPECT_EQ(bad.load(), 0u);
	EXPECT_EQ(aq().count(R::opc::get_version), commands + 1);
	EXPECT_EQ(aq().count(R::opc::clear_pxe_mode), commands);
}

} // namespace
