/*
 * What a PF answers, as the 10 GbE VF's MAC layer takes it: the PF may be
 * another system's, and a VF must not trust its replies either. The input
 * is a sequence of records, each one byte then up to 16 reply words
 * (little-endian):
 *   bits 0-3  the VF operation (reset, API, queue query, MAC, unicast,
 *             VLAN, max frame, mode, multicast list, link check, ping)
 *   bits 4-7  the reply length in words, less one (1-16)
 * The PF's side answers the operation's message with the record's words
 * through the PF mailbox layer on the 82599 mailbox model, in virtual time.
 * After each operation: the queue counts are 1 to 8, the traffic-class
 * count at most the receive queues, the default queue below the transmit
 * queues, the multicast filter type 0 to 3, the API one the VF proposed.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "ixgbe_api.h"
#include "ixgbe_mbx.h"
#include "ixgbe_mbx_model.h"
#include "ixgbe_vf.h"
#include "model_clock.h"

using ovx::model::IxgbeMailboxPair;
using ovx::model::VirtualClock;

namespace {

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "invariant broken: %s\n", what);
	abort();
}

struct Peer {
	ixgbe_hw pf = {};
	std::vector<u32> reply;
	VirtualClock *clock = nullptr;
	void tick()
	{
		u32 msg[16];
		if (ixgbe_check_for_msg(&pf, 0) == 0 && ixgbe_read_mbx(&pf, msg, 16, 0) == 0 && !reply.empty())
			(void)ixgbe_write_mbx(&pf, reply.data(), u16(reply.size()), 0);
		clock->after(100, [this] { tick(); });
	}
};

u8 *next_addr(ixgbe_hw *, u8 **cursor, u32 *pool)
{
	u8 *a = *cursor;
	*cursor += 6;
	*pool = 0;
	return a;
}

void run(ixgbe_hw *vf, unsigned op)
{
	u8 addr[6] = {0x02, 1, 2, 3, 4, 5};
	std::vector<u8> list(6 * 40, 0x01);
	unsigned tcs = 0, def = 0;
	ixgbe_link_speed speed = 0;
	bool up = false;
	switch (op) {
	case 0:
		(void)ixgbe_reset_hw_vf(vf);
		break;
	case 1:
		(void)ixgbevf_negotiate_api_version(vf, IXGBE_MBX_API_3);
		break;
	case 2:
		if (ixgbevf_get_queues(vf, &tcs, &def) == 0 && vf->api_version >= IXGBE_MBX_API_2 &&
		    (tcs > vf->mac.max_rx_queues && tcs != 1))
			fail("more traffic classes than receive queues");
		if (def != 0 && def >= vf->mac.max_tx_queues)
			fail("a default queue beyond the transmit queues");
		break;
	case 3:
		(void)ixgbe_set_rar_vf(vf, 0, addr, 0, 0);
		break;
	case 4:
		(void)ixgbevf_set_uc_addr_vf(vf, 2, addr);
		break;
	case 5:
		if (ixgbe_set_vfta_vf(vf, 100, 0, true, false) > 0)
			fail("a positive VLAN status");
		break;
	case 6:
		(void)ixgbevf_rlpml_set_vf(vf, 1518);
		break;
	case 7:
		(void)ixgbevf_update_xcast_mode(vf, 2);
		break;
	case 8:
		(void)ixgbe_update_mc_addr_list_vf(vf, list.data(), 40, next_addr, true);
		break;
	default:
		(void)ixgbe_check_mac_link_vf(vf, &speed, &up, false);
		break;
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 2048)
		return 0;
	VirtualClock clock;
	IxgbeMailboxPair pair(1);
	Peer peer;
	peer.clock = &clock;
	peer.pf.mac.type = IXGBE_MAC_82599;
	peer.pf.reg_base = pair.pf_view();
	ixgbe_init_mbx_params_pf(&peer.pf);
	ixgbe_hw vf = {};
	vf.mac.type = IXGBE_MAC_82599_VF;
	vf.reg_base = pair.vf_view(0);
	ixgbe_init_ops_vf(&vf);
	vf.mbx.ops.init_mbx_params(&vf);
	peer.tick();
	size_t off = 0;
	while (off < size) {
		const uint8_t head = data[off++];
		const unsigned op = head & 0xF, len = (head >> 4) + 1u;
		const size_t words = len * 4 <= size - off ? len : (size - off) / 4;
		peer.reply.assign(words, 0);
		if (words != 0) /* an empty reply has no storage to copy into */
			memcpy(peer.reply.data(), data + off, words * 4);
		off += words * 4;
		run(&vf, op);
		/* A short poll count keeps failed exchanges cheap. */
		if (vf.mbx.timeout > 4)
			vf.mbx.timeout = 4;
		if (vf.mac.max_tx_queues < 1 || vf.mac.max_tx_queues > 8 || vf.mac.max_rx_queues < 1 ||
		    vf.mac.max_rx_queues > 8)
			fail("a queue count outside 1-8");
		if (vf.mac.mc_filter_type < 0 || vf.mac.mc_filter_type > 3)
			fail("a multicast filter type outside 0-3");
		if (vf.api_version != IXGBE_MBX_API_0 && vf.api_version != IXGBE_MBX_API_3)
			fail("an API version the VF did not propose");
	}
	return 0;
}
