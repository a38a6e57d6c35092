/*
 * Firmware answers as a guest of the driver: the input seeds the firmware
 * model's chaos mode (random lengths, counts, flags and values in every
 * written-back descriptor and buffer) and picks the commands and events
 * that go through the real admin queue into the 40 GbE layer's parsers:
 *   byte 0..7   the seed
 *   then pairs  (command, argument): command modulo 14,
 *               0-11   a command of the list below, then an event whose
 *                      length is the argument in units of 37 bytes
 *               12     the same event, taken while the receive head reads
 *                      outside the ring (argument 255: all ones, else
 *                      32 + argument): a critical error, nothing pending
 *               13     command (argument modulo 12) while the send head
 *                      leaves the ring after (argument & 3) good reads, to
 *                      32 + (argument >> 2) (63: all ones): it ends, the
 *                      lock given back
 * No crash, no read beyond a buffer, every wait within its bound (virtual
 * time: an unbounded wait shows as a hang the fuzz lane's time limit ends).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <memory>
#include <vector>

#include "i40e_fuzz_bus.h"
#include "i40e_model.h"
#include "i40e_model_regs.h"
#include "i40e_prototype.h"
#include "model_clock.h"
#include "ovx_bus.h"
#include "ovx_eal.h"

namespace {

namespace R = ovx::model::i40e_regs;


struct Rig {
	ovx::model::VirtualClock clock;
	ovx_platform::FakePciTree tree;
	std::unique_ptr<ovx::model::I40eCard> card;
	struct i40e_hw hw {};
};
Rig *rig;

void up()
{
	rig = new Rig;
	rig->card = std::make_unique<ovx::model::I40eCard>(rig->tree, ovx::model::I40eVariant::xl710_api17,
							     "0000:0a:00.0");
	ovx::model::Function &fn = rig->card->function(0).fn();
	const size_t len = fn.desc().bars[0].len;
	void *view = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (!rig->card->ok() || view == MAP_FAILED || fn.attach(0, view) != 0)
		abort();
	struct i40e_hw &hw = rig->hw;
	hw.hw_addr = static_cast<u8 *>(view);
	hw.vendor_id = 0x8086;
	hw.device_id = rig->card->row().device_id;
	hw.aq.num_arq_entries = 32;
	hw.aq.num_asq_entries = 32;
	hw.aq.arq_buf_size = 4096;
	hw.aq.asq_buf_size = 4096;
	if (i40e_init_shared_code(&hw) != 0 || i40e_init_adminq(&hw) != 0)
		abort();
}

void command(struct i40e_hw *hw, unsigned which)
{
	static std::vector<u8> buf(4096);
	switch (which % 12) {
	case 0: {
		u16 need = 0;
		(void)i40e_aq_discover_capabilities(hw, buf.data(), 1024, &need, i40e_aqc_opc_list_func_capabilities,
						    nullptr);
		break;
	}
	case 1: {
		struct i40e_link_status li {};
		(void)i40e_aq_get_link_info(hw, true, &li, nullptr);
		break;
	}
	case 2: {
		u16 seid = 0;
		(void)i40e_aq_get_switch_config(hw, buf.data(), 800, &seid, nullptr);
		break;
	}
	case 3: {
		struct i40e_vsi_context ctx {};
		ctx.seid = R::seid_main_vsi;
		(void)i40e_aq_get_vsi_params(hw, &ctx, nullptr);
		break;
	}
	case 4: {
		u16 words = 16, data[16];
		(void)i40e_read_nvm_buffer_aq(hw, 2040, &words, data);
		if (words > 16)
			abort();
		break;
	}
	case 5: {
		u64 t = 0;
		(void)i40e_aq_request_resource(hw, 1, 1, 0, &t, nullptr);
		break;
	}
	case 6: {
		u64 v = 0;
		(void)i40e_aq_debug_read_register(hw, I40E_PRTGEN_CNF(1), &v, nullptr);
		break;
	}
	case 7:
		(void)i40e_read_rx_ctl(hw, I40E_PFQF_CTL_0);
		break;
	case 8: {
		u8 idx = 0;
		(void)i40e_aq_add_udp_tunnel(hw, 4789, 0, &idx, nullptr);
		break;
	}
	case 9: {
		u8 cloud[128] = {};
		i40e_bufput16(cloud, 30, 2 << 9);
		(void)i40e_aq_add_cloud_filters(hw, R::seid_main_vsi, cloud, 2);
		struct i40e_aqc_replace_cloud_filters_cmd cmd = {1, 2, 3, 0};
		(void)i40e_aq_replace_cloud_filters(hw, &cmd, cloud);
		break;
	}
	case 10: {
		u16 sum = 0;
		(void)i40e_validate_nvm_checksum(hw, &sum);
		break;
	}
	default: {
		struct i40e_aq_get_phy_abilities_resp ab {};
		(void)i40e_aq_get_phy_capabilities(hw, false, true, &ab, nullptr);
		break;
	}
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	i40e_fuzz::start_runtime("i40fz", "fuzz_i40e_aq", "fuzz_i40e_aq", "64");
	up();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 8)
		return 0;
	uint64_t seed;
	memcpy(&seed, data, 8);
	ovx::model::CmdQueue &q = rig->card->aq(0);
	struct i40e_hw *hw = &rig->hw;
	q.chaos(seed);
	static std::vector<u8> msg(8192), ev(4096, 0x5A);
	using Ring = ovx::model::CmdQueue::Ring;
	for (size_t i = 8; i + 1 < size && i < 8 + 2 * 32; i += 2) {
		const unsigned which = data[i] % 14, arg = data[i + 1];
		if (which == 13) {
			const unsigned v = arg >> 2;
			q.head_fault(Ring::send, arg & 3, v == 63 ? 0xFFFFFFFFu : 32 + v);
			command(hw, arg);
			q.head_sane(Ring::send);
			if (hw->aq.asq_spinlock.locked != 0)
				abort();
			continue;
		}
		if (which < 12)
			command(hw, which);
		q.event_len(int(arg) * 37);
		std::vector<uint8_t> desc(32, 0);
		desc[0] = data[i];
		desc[2] = data[i + 1];
		(void)q.post_event(desc, ev.data(), size_t(arg) * 17);
		if (which == 12)
			q.head_fault(Ring::recv, 0, arg == 255 ? 0xFFFFFFFFu : 32 + arg);
		struct i40e_aq_event e {};
		e.buf_len = u16(msg.size());
		e.msg_buf = msg.data();
		u16 pending = 0;
		const int ret = i40e_clean_arq_element(hw, &e, &pending);
		if (which == 12) {
			q.head_sane(Ring::recv);
			if (ret != I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR || pending != 0)
				abort();
		}
		if (e.msg_len > hw->aq.arq_buf_size || pending > hw->aq.num_arq_entries)
			abort();
	}
	q.clear_knobs();
	return 0;
}
