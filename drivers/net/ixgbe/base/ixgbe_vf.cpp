/* The virtual function's MAC layer; see ixgbe_vf.h. */
#include "ixgbe_vf.h"

#include "ixgbe_common.h"
#include "ixgbe_mbx.h"

namespace {

// Drives a virtual function that owns few registers and must ask the PF for the rest by mailbox
// message. The init function fills the operation table, and a reset then sets the mailbox timeout,
// fetches the permanent address and drops the API version to the base one, so version negotiation
// and the queue query come after it. Requests go out and are answered in one buffer, whose first
// word carries the PF's ACK or NACK. The link check caches its good result in need_link_check. The
// hypervisor variant starts from the same table and replaces the mailbox-based operations.
constexpr u32 VF_RESET_WAIT_US = 50000, VF_RESET_POLLS = 200, VF_RESET_POLL_US = 5;
constexpr u32 VF_RESET_REPLY_WAIT_US = 10000, VF_MBX_TIMEOUT = 2000;
constexpr u32 VF_STOP_WAIT_US = 2000, VF_LINK_REREADS = 5, VF_LINK_REREAD_US = 100;

// Reading any register forces earlier posted writes out to the device; the value itself is not
// used. Call it before a delay that is meant to start once the device has seen the write.
void vf_flush(struct ixgbe_hw *hw)
{
	(void)IXGBE_READ_REG(hw, IXGBE_VFSTATUS);
}

/* The address in bytes 4-9 of a message (words 1 and 2), bytes 10-11 zero. */
void put_addr(u32 *msg, const u8 *addr)
{
	u8 *bytes = reinterpret_cast<u8 *>(&msg[1]);
	memcpy(bytes, addr, 6);
}

/* One exchange on the mailbox at a time (hw->mbx.vf_exchange). */
struct vf_exchange {
	struct ixgbe_hw *hw;
	// Spins in 10 us steps until the flag was 0. The flag has no owner, so taking it again in the
	// same call chain would spin forever: code that holds a vf_exchange must not call vf_request.
	explicit vf_exchange(struct ixgbe_hw *h) : hw(h)
	{
		while (__atomic_exchange_n(&hw->mbx.vf_exchange, 1u, __ATOMIC_ACQUIRE) != 0)
			usec_delay(10);
	}
	~vf_exchange() { __atomic_store_n(&hw->mbx.vf_exchange, 0u, __ATOMIC_RELEASE); }
	// A copy would clear the flag a second time on destruction, perhaps while another caller holds
	// it.
	vf_exchange(const vf_exchange &) = delete;
	vf_exchange &operator=(const vf_exchange &) = delete;
};

/* A request and its reply in the same buffer: the posted write, then the posted read. */
s32 vf_request(struct ixgbe_hw *hw, u32 *msg, u16 words)
{
	vf_exchange one(hw);
	// If the write fails there is no reply to wait for, and msg still holds the request, so
	// callers must look at the status before they read msg[0].
	s32 status = ixgbe_write_posted_mbx(hw, msg, words, 0);
	if (status != IXGBE_STATUS_OK)
		return status;
	return ixgbe_read_posted_mbx(hw, msg, words, 0);
}

/* Steps 2-4 of the link checks: the link register read, re-read on the
 * 82599 VF. False when the link is down. */
bool vf_link_speed(struct ixgbe_hw *hw, ixgbe_link_speed *speed)
{
	u32 links = IXGBE_READ_REG(hw, IXGBE_VFLINKS);
	if (!(links & IXGBE_VFLINKS_UP))
		return false;
	// On this type a single read showing link up is not enough: five more reads, 100 us apart,
	// must all show it. The speed is then taken from the last of them, and *speed stays untouched
	// when the link is down.
	if (hw->mac.type == IXGBE_MAC_82599_VF) {
		for (u32 i = 0; i < VF_LINK_REREADS; i++) {
			usec_delay(VF_LINK_REREAD_US);
			links = IXGBE_READ_REG(hw, IXGBE_VFLINKS);
			if (!(links & IXGBE_VFLINKS_UP))
				return false;
		}
	}
	*speed = ixgbe_vf_links_speed(hw, links);
	return true;
}

} // namespace

// Decodes the speed field of the link register, where the same value can mean different speeds by
// MAC type. Field 3 is 10 Gb/s, but 2.5 Gb/s on X550 and later if the non-standard bit is also
// set. Field 0 is 10 Mb/s on those types and unknown on older ones. The type test relies on the
// order of the MAC type enumeration.
ixgbe_link_speed ixgbe_vf_links_speed(const struct ixgbe_hw *hw, u32 links)
{
	/* X550 and later types, VFs included. */
	const bool x550 = hw->mac.type >= IXGBE_MAC_X550;
	switch ((links & IXGBE_VFLINKS_SPEED) >> IXGBE_VFLINKS_SPEED_SHIFT) {
	case 3:
		return x550 && (links & IXGBE_VFLINKS_NON_STD) ? IXGBE_LINK_SPEED_2_5GB_FULL : IXGBE_LINK_SPEED_10GB_FULL;
	case 2:
		return IXGBE_LINK_SPEED_1GB_FULL;
	case 1:
		return IXGBE_LINK_SPEED_100_FULL;
	default:
		return x550 ? IXGBE_LINK_SPEED_10_FULL : IXGBE_LINK_SPEED_UNKNOWN;
	}
}

s32 ixgbe_init_ops_vf(struct ixgbe_hw *hw)
{
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	mac->init_hw = ixgbe_init_hw_vf;
	mac->reset_hw = ixgbe_reset_hw_vf;
	mac->start_hw = ixgbe_start_hw_vf;
	// Operations with no VF counterpart are null here and below, so a caller must test such a
	// pointer before the call.
	mac->clear_hw_cntrs = nullptr;
	mac->get_media_type = nullptr;
	mac->get_mac_addr = ixgbe_get_mac_addr_vf;
	mac->stop_adapter = ixgbe_stop_adapter_vf;
	mac->get_bus_info = nullptr;
	mac->negotiate_api_version = ixgbevf_negotiate_api_version;
	mac->setup_link = ixgbe_setup_mac_link_vf;
	mac->check_link = ixgbe_check_mac_link_vf;
	mac->get_link_capabilities = nullptr;
	mac->set_rar = ixgbe_set_rar_vf;
	mac->set_uc_addr = ixgbevf_set_uc_addr_vf;
	mac->init_rx_addrs = nullptr;
	mac->update_mc_addr_list = ixgbe_update_mc_addr_list_vf;
	mac->update_xcast_mode = ixgbevf_update_xcast_mode;
	mac->enable_mc = nullptr;
	mac->disable_mc = nullptr;
	mac->clear_vfta = nullptr;
	mac->set_vfta = ixgbe_set_vfta_vf;
	mac->set_rlpml = ixgbevf_rlpml_set_vf;
	// One queue each way until ixgbevf_get_queues learns the real counts from the PF.
	hw->mac.max_tx_queues = 1;
	hw->mac.max_rx_queues = 1;
	hw->mbx.ops.init_mbx_params = ixgbe_init_mbx_params_vf;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_init_hw_vf(struct ixgbe_hw *hw)
{
	// Goes through the table so that a replaced operation is honoured. The address copied next is
	// perm_addr, which a successful reset fills in, so the reset has to come first for it to be
	// the PF's.
	const s32 status = hw->mac.ops.start_hw(hw);
	hw->mac.ops.get_mac_addr(hw, hw->mac.addr);
	return status;
}

s32 ixgbe_start_hw_vf(struct ixgbe_hw *hw)
{
	hw->adapter_stopped = false;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_get_mac_addr_vf(struct ixgbe_hw *hw, u8 *mac_addr)
{
	memcpy(mac_addr, hw->mac.perm_addr, 6);
	return IXGBE_STATUS_OK;
}

s32 ixgbe_stop_adapter_vf(struct ixgbe_hw *hw)
{
	hw->adapter_stopped = true;
	// Interrupts are masked first, then the cause register is read to clear what is pending, so
	// nothing stale fires once the queues stop.
	IXGBE_WRITE_REG(hw, IXGBE_VTEIMC, 7);
	(void)IXGBE_READ_REG(hw, IXGBE_VTEICR);
	// Covers the queues counted in hw->mac, which ixgbevf_get_queues may have raised above one.
	for (u32 i = 0; i < hw->mac.max_tx_queues; i++)
		IXGBE_WRITE_REG(hw, IXGBE_VFTXDCTL(i), IXGBE_VFTXDCTL_SWFLSH);
	for (u32 i = 0; i < hw->mac.max_rx_queues; i++)
		IXGBE_RMW_REG(hw, IXGBE_VFRXDCTL(i), IXGBE_VFRXDCTL_ENABLE, 0);
	IXGBE_WRITE_REG(hw, IXGBE_VFPSRTYPE, 0);
	vf_flush(hw);
	// Gives the queues time to stop; the flush above makes the wait count from when the device got
	// the writes.
	usec_delay(VF_STOP_WAIT_US);
	return IXGBE_STATUS_OK;
}

/* The queue registers back to their reset values, as the PF expects them after a reset. */
static void vf_clear_queues(struct ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_VFPSRTYPE, 0);
	// Runs over every possible queue, not just those in use, since the counts in hw->mac may be
	// lower than what was set up before.
	for (u32 i = 0; i < IXGBE_VF_MAX_QUEUES; i++) {
		IXGBE_WRITE_REG(hw, IXGBE_VFRDH(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFRDT(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFRXDCTL(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFSRRCTL(i), IXGBE_VFSRRCTL_RESET);
		IXGBE_WRITE_REG(hw, IXGBE_VFTDH(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFTDT(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFTXDCTL(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFTDWBAH(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFTDWBAL(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_VFDCA_RXCTRL(i), IXGBE_VFDCA_RXCTRL_RESET);
		IXGBE_WRITE_REG(hw, IXGBE_VFDCA_TXCTRL(i), IXGBE_VFDCA_TXCTRL_RESET);
	}
	vf_flush(hw);
}

s32 ixgbe_reset_hw_vf(struct ixgbe_hw *hw)
{
	hw->mac.ops.stop_adapter(hw);
	// The reset ends any earlier version agreement. Until it is negotiated again,
	// ixgbevf_get_queues returns without asking the PF and ixgbevf_update_xcast_mode is refused.
	hw->api_version = IXGBE_MBX_API_0;
	IXGBE_WRITE_REG(hw, IXGBE_VFCTRL, IXGBE_VFCTRL_RST);
	vf_flush(hw);
	usec_delay(VF_RESET_WAIT_US);

	bool seen = false;
	// Up to 200 polls with 5 us between them, so about 1 ms on top of the 50 ms already waited.
	for (u32 i = 0; i < VF_RESET_POLLS && !seen; i++) {
		seen = ixgbe_check_for_rst(hw, 0) == IXGBE_STATUS_OK;
		if (!seen)
			usec_delay(VF_RESET_POLL_US);
	}
	if (!seen) {
		(void)ixgbe_check_for_rst(hw, 0); /* the last wait's poll; too late to count */
		return IXGBE_STATUS_RESET_FAILED;
	}

	vf_clear_queues(hw);
	// A zero timeout makes the link checks treat the mailbox as unusable, so it is set here, once
	// the reset is seen and before the first message.
	hw->mbx.timeout = VF_MBX_TIMEOUT;

	u32 msg[IXGBE_MBX_RESET_WORDS] = {IXGBE_MBX_RESET};
	s32 status;
	{
		// Not vf_request: the PF needs a pause between request and reply, and the write's status
		// is ignored because the read decides the outcome. One word goes out and the longer reply
		// overwrites the same buffer. The braces free the mailbox before the reply is parsed.
		vf_exchange one(hw);
		(void)ixgbe_write_posted_mbx(hw, msg, 1, 0);
		msec_delay(VF_RESET_REPLY_WAIT_US / 1000);
		status = ixgbe_read_posted_mbx(hw, msg, IXGBE_MBX_RESET_WORDS, 0);
	}
	if (status != IXGBE_STATUS_OK)
		return status;
	// The whole word is compared, so any other bit fails the reset. A NACK is accepted: the reset
	// succeeds, but perm_addr keeps its old value because the PF assigned no address.
	if (msg[0] != (IXGBE_MBX_RESET | IXGBE_MBX_ACK) && msg[0] != (IXGBE_MBX_RESET | IXGBE_MBX_NACK))
		return IXGBE_STATUS_INVALID_MAC_ADDR;
	if (msg[0] & IXGBE_MBX_ACK)
		memcpy(hw->mac.perm_addr, &msg[1], 6);
	/* Only types 0-3 exist; a PF that sends another is answered with type 0. */
	if (msg[3] > 3) {
		IXGBE_NOTICE("PF sent multicast filter type %u, using 0\n", msg[3]);
		msg[3] = 0;
	}
	hw->mac.mc_filter_type = s32(msg[3]);
	return IXGBE_STATUS_OK;
}

// The VF cannot set the link, so the request is accepted and ignored.
s32 ixgbe_setup_mac_link_vf(struct ixgbe_hw *, ixgbe_link_speed, bool)
{
	return IXGBE_STATUS_OK;
}

s32 ixgbe_check_mac_link_vf(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up, bool)
{
	struct ixgbe_hw_mac *mac = &hw->mac;
	// A reset seen here or a zero timeout drops the cached result. Otherwise, if an earlier call
	// found the link good, it is reported up without reading the register, and *speed is left as
	// the caller had it.
	if (ixgbe_check_for_rst(hw, 0) == IXGBE_STATUS_OK || hw->mbx.timeout == 0)
		mac->need_link_check = true;
	else if (!mac->need_link_check) {
		*link_up = true;
		return IXGBE_STATUS_OK;
	}
	s32 status = IXGBE_STATUS_OK;
	if (vf_link_speed(hw, speed)) {
		u32 word = 0;
		// Link up in the register is not enough; the PF must also allow traffic. A failed read, or
		// a word with neither clear-to-send nor NACK, reports link down with an OK status, while a
		// NACK without clear-to-send returns -1.
		if (hw->mbx.ops.read_mbx(hw, &word, 1, 0) == IXGBE_STATUS_OK) {
			if (!(word & IXGBE_MBX_CLEAR_TO_SEND)) {
				if (word & IXGBE_MBX_NACK)
					status = -1;
			} else if (hw->mbx.timeout == 0) {
				status = -1;
			} else {
				mac->need_link_check = false;
				*link_up = true;
				return IXGBE_STATUS_OK;
			}
		}
	}
	// Keeps the next call from taking the cached shortcut, so it looks at the register again.
	mac->need_link_check = true;
	*link_up = false;
	return status;
}

s32 ixgbe_set_rar_vf(struct ixgbe_hw *hw, u32, u8 *addr, u32, u32)
{
	u32 msg[3] = {IXGBE_MBX_SET_MAC_ADDR, 0, 0};
	put_addr(msg, addr);
	const s32 status = vf_request(hw, msg, 3);
	// The PF may set clear-to-send in any reply; it is removed so that the exact comparison below
	// can match.
	msg[0] &= ~IXGBE_MBX_CLEAR_TO_SEND;
	if (status == IXGBE_STATUS_OK && msg[0] == (IXGBE_MBX_SET_MAC_ADDR | IXGBE_MBX_NACK)) {
		// The PF refused the new address, so the current one falls back to the permanent one.
		memcpy(hw->mac.addr, hw->mac.perm_addr, 6);
		return IXGBE_STATUS_MBX;
	}
	return status;
}

s32 ixgbevf_set_uc_addr_vf(struct ixgbe_hw *hw, u32 index, u8 *addr)
{
	// The index travels in the upper part of the first word, and the refusal test below expects it
	// back in the reply. With a null address the address words stay zero.
	u32 msg[3] = {(index << IXGBE_VT_MSGINFO_SHIFT) | IXGBE_MBX_SET_UC_ADDR, 0, 0};
	if (addr != nullptr)
		put_addr(msg, addr);
	const s32 status = vf_request(hw, msg, 3);
	if (status != IXGBE_STATUS_OK)
		return status;
	msg[0] &= ~IXGBE_MBX_CLEAR_TO_SEND;
	if (msg[0] == ((index << IXGBE_VT_MSGINFO_SHIFT) | IXGBE_MBX_SET_UC_ADDR | IXGBE_MBX_NACK))
		return IXGBE_STATUS_OUT_OF_MEM;
	return IXGBE_STATUS_OK;
}

s32 ixgbe_update_mc_addr_list_vf(struct ixgbe_hw *hw, u8 *mc_addr_list, u32 mc_addr_count,
				 ixgbe_mc_addr_itr next, bool)
{
	u32 msg[IXGBE_VFMAILBOX_SIZE] = {};
	// One message holds a limited number of hashes, and addresses past that limit are not sent.
	const u32 n = mc_addr_count < IXGBE_MBX_MAX_MC_HASHES ? mc_addr_count : IXGBE_MBX_MAX_MC_HASHES;
	msg[0] = (n << IXGBE_VT_MSGINFO_SHIFT) | IXGBE_MBX_SET_MC_HASHES;
	// Hashes are 16 bits wide, two to a word: three addresses fill word 1 and half of word 2. The
	// count in msg[0] tells the PF where they end, as the full mailbox is always written.
	u16 *hashes = reinterpret_cast<u16 *>(&msg[1]);
	for (u32 i = 0; i < n; i++) {
		u32 vmdq = 0;
		// next returns the current address and moves mc_addr_list on; the vmdq value it reports is
		// not used.
		hashes[i] = u16(ixgbe_mta_vector(hw, next(hw, &mc_addr_list, &vmdq)));
	}
	// Only the write is waited for, so the result says that the message was sent, not that the PF
	// accepted it.
	vf_exchange one(hw);
	return ixgbe_write_posted_mbx(hw, msg, IXGBE_VFMAILBOX_SIZE, 0);
}

s32 ixgbe_set_vfta_vf(struct ixgbe_hw *hw, u32 vlan, u32, bool vlan_on, bool)
{
	u32 msg[2] = {(u32(vlan_on) << IXGBE_VT_MSGINFO_SHIFT) | IXGBE_MBX_SET_VLAN, vlan};
	const s32 status = vf_request(hw, msg, 2);
	if (status != IXGBE_STATUS_OK)
		return status;
	/* A refusal is a failure: negative, as every other status of the layer. */
	return (msg[0] & IXGBE_MBX_NACK) ? IXGBE_STATUS_PARAM : IXGBE_STATUS_OK;
}

// Tells the PF the largest frame to expect. Failure is either the exchange's own status or, when
// the PF refuses, IXGBE_STATUS_MBX.
s32 ixgbevf_rlpml_set_vf(struct ixgbe_hw *hw, u16 max_size)
{
	u32 msg[2] = {IXGBE_MBX_SET_MAX_FRAME, max_size};
	const s32 status = vf_request(hw, msg, 2);
	if (status != IXGBE_STATUS_OK)
		return status;
	if ((msg[0] & IXGBE_MBX_SET_MAX_FRAME) && (msg[0] & IXGBE_MBX_NACK))
		return IXGBE_STATUS_MBX;
	return IXGBE_STATUS_OK;
}

s32 ixgbevf_negotiate_api_version(struct ixgbe_hw *hw, int api)
{
	u32 msg[3] = {IXGBE_MBX_NEGOTIATE_API, u32(api), 0};
	// A failed exchange and a refusal give the same error, and api_version then keeps its value,
	// so a caller can try versions from the highest down.
	if (vf_request(hw, msg, 3) != IXGBE_STATUS_OK)
		return IXGBE_STATUS_INVALID_ARGUMENT;
	msg[0] &= ~IXGBE_MBX_CLEAR_TO_SEND;
	if (msg[0] != (IXGBE_MBX_NEGOTIATE_API | IXGBE_MBX_ACK))
		return IXGBE_STATUS_INVALID_ARGUMENT;
	hw->api_version = api;
	return IXGBE_STATUS_OK;
}

s32 ixgbevf_update_xcast_mode(struct ixgbe_hw *hw, int xcast_mode)
{
	// API 4 takes any mode and API 3 modes up to 2; for other versions the PF is not asked. Mode 3
	// under API 3 is therefore refused here without a message.
	if (!(hw->api_version == IXGBE_MBX_API_4 || (hw->api_version == IXGBE_MBX_API_3 && xcast_mode <= 2)))
		return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
	u32 msg[2] = {IXGBE_MBX_SET_XCAST_MODE, u32(xcast_mode)};
	const s32 status = vf_request(hw, msg, 2);
	if (status != IXGBE_STATUS_OK)
		return status;
	msg[0] &= ~IXGBE_MBX_CLEAR_TO_SEND;
	if (msg[0] == (IXGBE_MBX_SET_XCAST_MODE | IXGBE_MBX_NACK))
		return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
	return IXGBE_STATUS_OK;
}

static u32 vf_queue_count(u32 word)
{
	// A count of 0 or one above the limit is replaced by the limit itself.
	return word >= 1 && word <= IXGBE_VF_MAX_QUEUES ? word : IXGBE_VF_MAX_QUEUES;
}

s32 ixgbevf_get_queues(struct ixgbe_hw *hw, unsigned int *num_tcs, unsigned int *default_tc)
{
	// Other versions have no queue query. The call still succeeds, but leaves the queue counts,
	// *num_tcs and *default_tc as they were, so the caller should set those two beforehand.
	if (hw->api_version != IXGBE_MBX_API_2 && hw->api_version != IXGBE_MBX_API_3 &&
	    hw->api_version != IXGBE_MBX_API_4)
		return IXGBE_STATUS_OK;
	u32 msg[IXGBE_MBX_QUEUES_WORDS] = {IXGBE_MBX_QUERY_QUEUES};
	s32 status = vf_request(hw, msg, IXGBE_MBX_QUEUES_WORDS);
	if (status != IXGBE_STATUS_OK)
		return status;
	msg[0] &= ~IXGBE_MBX_CLEAR_TO_SEND;
	if (msg[0] != (IXGBE_MBX_QUERY_QUEUES | IXGBE_MBX_ACK))
		return IXGBE_STATUS_MBX;
	// The counts are bounded first because the two checks below depend on them. With 4 queues each
	// way, 5 traffic classes become 1, and a default class of 4 becomes 0, since valid ones run
	// from 0 to 3.
	hw->mac.max_tx_queues = vf_queue_count(msg[1]);
	hw->mac.max_rx_queues = vf_queue_count(msg[2]);
	*num_tcs = msg[3] > hw->mac.max_rx_queues ? 1 : msg[3];
	*default_tc = msg[4] >= hw->mac.max_tx_queues ? 0 : msg[4];
	return IXGBE_STATUS_OK;
}

u32 ixgbe_get_num_of_tx_queues_vf(void)
{
	return IXGBE_VF_MAX_QUEUES;
}

u32 ixgbe_get_num_of_rx_queues_vf(void)
{
	return IXGBE_VF_MAX_QUEUES;
}

/* ---- the hypervisor variant -------------------------------------------------------- */

s32 ixgbevf_hv_init_ops_vf(struct ixgbe_hw *hw)
{
	(void)ixgbe_init_ops_vf(hw);
	// Replaces entries of the table just filled, so it must come after the base init. Operations
	// not named here, such as stop_adapter and get_mac_addr, stay shared.
	struct ixgbe_mac_ops *mac = &hw->mac.ops;
	mac->reset_hw = ixgbevf_hv_reset_hw_vf;
	mac->check_link = ixgbevf_hv_check_mac_link_vf;
	mac->negotiate_api_version = ixgbevf_hv_negotiate_api_version_vf;
	mac->set_rar = ixgbevf_hv_set_rar_vf;
	mac->update_mc_addr_list = ixgbevf_hv_update_mc_addr_list_vf;
	mac->update_xcast_mode = ixgbevf_hv_update_xcast_mode;
	mac->set_uc_addr = ixgbevf_hv_set_uc_addr_vf;
	mac->set_vfta = ixgbevf_hv_set_vfta_vf;
	mac->set_rlpml = ixgbevf_hv_set_rlpml_vf;
	return IXGBE_STATUS_OK;
}

// This and the stubs below send nothing to the PF and leave hw untouched, so callers have to treat
// the status as a missing feature, not a device failure.
s32 ixgbevf_hv_reset_hw_vf(struct ixgbe_hw *)
{
	return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
}

s32 ixgbevf_hv_set_rar_vf(struct ixgbe_hw *, u32, u8 *, u32, u32)
{
	return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
}

s32 ixgbevf_hv_set_uc_addr_vf(struct ixgbe_hw *, u32, u8 *)
{
	return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
}

s32 ixgbevf_hv_update_mc_addr_list_vf(struct ixgbe_hw *, u8 *, u32, ixgbe_mc_addr_itr, bool)
{
	return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
}

s32 ixgbevf_hv_set_vfta_vf(struct ixgbe_hw *, u32, u32, bool, bool)
{
	return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
}

s32 ixgbevf_hv_update_xcast_mode(struct ixgbe_hw *, int)
{
	return IXGBE_STATUS_FEATURE_NOT_SUPPORTED;
}

s32 ixgbevf_hv_negotiate_api_version_vf(struct ixgbe_hw *, int api)
{
	// With no mailbox exchange, just the base version can be agreed on, and hw->api_version is not
	// written.
	return api == IXGBE_MBX_API_0 ? IXGBE_STATUS_OK : IXGBE_STATUS_INVALID_ARGUMENT;
}

s32 ixgbevf_hv_set_rlpml_vf(struct ixgbe_hw *hw, u16 max_size)
{
	// Writes the limit straight to queue 0's register instead of asking the PF. The bits are added
	// to those already there: a max_size of 1500 gives 1504, or 0x5E0, and 0x85E0 with the top
	// bit.
	IXGBE_RMW_REG(hw, IXGBE_VFRXDCTL(0), 0, (u32(max_size) + 4) | 0x8000);
	return IXGBE_STATUS_OK;
}

// Like ixgbe_check_mac_link_vf, but the register alone decides: no mailbox word is read, and the
// status is OK even when the link is down. While the mailbox timeout is 0, each call reads the
// register afresh.
s32 ixgbevf_hv_check_mac_link_vf(struct ixgbe_hw *hw, ixgbe_link_speed *speed, bool *link_up, bool)
{
	struct ixgbe_hw_mac *mac = &hw->mac;
	if (ixgbe_check_for_rst(hw, 0) == IXGBE_STATUS_OK || hw->mbx.timeout == 0)
		mac->need_link_check = true;
	else if (!mac->need_link_check) {
		*link_up = true;
		return IXGBE_STATUS_OK;
	}
	if (vf_link_speed(hw, speed)) {
		mac->need_link_check = false;
		*link_up = true;
		return IXGBE_STATUS_OK;
	}
	mac->need_link_check = true;
	*link_up = false;
	return IXGBE_STATUS_OK;
}

/* The PF's message the interrupt announced, unless a request is waiting
 * for its reply (the request reads it). False when nothing was read. */
bool ixgbe_vf_read_pf_message(struct ixgbe_hw *hw, u32 *word)
{
	// Tries the flag once instead of spinning as vf_exchange does, so the interrupt path never
	// waits for a request that may be pausing for its reply.
	if (__atomic_exchange_n(&hw->mbx.vf_exchange, 1u, __ATOMIC_ACQUIRE) != 0)
		return false;
	const bool read = ixgbe_read_mbx(hw, word, 1, 0) == IXGBE_STATUS_OK;
	// Reached on a failed read too, since a flag left set would block every later request.
	__atomic_store_n(&hw->mbx.vf_exchange, 0u, __ATOMIC_RELEASE);
	return read;
}
