/*
 * The PF host of the port's virtual functions: the per-VF records and the
 * pool layout, the start configuration, and the answers to the VFs'
 * mailbox requests, each offered to the application first (event 4).
 * Runs on the thread that sets the port up or starts it, and on the
 * interrupt thread (ixgbe_pf_mbx_process); no lock of its own.
 */
#include "ixgbe_pf.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "ixgbe_api.h"
#include "ixgbe_ethdev.h"
#include "ixgbe_mbx.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_vlan_filter.h"
#include "ovx_bus_pci.h"
#include "ovx_malloc.h"
#include "ovx_pmd_ixgbe.h"

namespace ovx::ixgbe {

namespace {

// __VA_OPT__ drops the comma when a message has no arguments, so a bare string still compiles.
#define PF_LOG(level, fmt, ...) OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, fmt __VA_OPT__(, ) __VA_ARGS__)

constexpr u32 VF_RESET_REPLY_WORDS = IXGBE_MBX_RESET_WORDS;
// vf_get_queues compares these with the configured transmit mode cast to int; values below 2 are
// modes without pools.
constexpr int TX_MQ_VMDQ_DCB = 2, TX_MQ_VMDQ_ONLY = 3;

// VFs are numbered 0 to n - 1 and use the pools of the same numbers; pool n is then the PF's
// default one.
uint16_t vf_count(const ovx_eth_dev *dev)
{
	return OVX_DEV_TO_PCI(dev->device)->max_vfs;
}

// VF entries are taken from the top of the receive-address table downwards, away from entry 0,
// which the PF ties to its own pool. With 128 entries VF 0 has entry 127 and VF 5 has 122.
// ovx_pmd_ixgbe_set_vf_mac_addr repeats this sum, so the two must change together.
u32 vf_rar_entry(const ixgbe_hw *hw, uint16_t vf)
{
	return hw->mac.rar_count - 1 - vf;
}

void vf_mc_promisc(ixgbe_hw *hw, uint16_t vf, bool on)
{
	PF_LOG(INFO, "VF %u: %s multicast promiscuous\n", vf, on ? "enabling" : "disabling");
	// The third argument is the bits to clear and the fourth the bits to set, so the pool's other
	// receive bits survive.
	IXGBE_RMW_REG(hw, IXGBE_POOL_RX_MODE(vf), on ? 0 : IXGBE_POOL_RX_MODE_MPE, on ? IXGBE_POOL_RX_MODE_MPE : 0);
}

/* The port's receive mode back on the default pool and the filter control. */
void restore_rx_mode(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	const bool promisc = dev->data->promiscuous != 0, allmulti = dev->data->all_multicast != 0;
	// The cleared bits are those that differ between the modes, so a mode that was switched off
	// leaves nothing behind; 0x400 is in all three values. Promiscuous wins when both flags are
	// set.
	u32 fctrl = IXGBE_READ_REG(hw, IXGBE_FCTRL) & ~u32(0x302);
	fctrl |= promisc ? 0x700 : allmulti ? 0x500 : 0x400;
	if (hw->mac.type != IXGBE_MAC_82598) {
		const u32 pool = dev->data->sriov.default_vmdq_index;
		// Built the same way: the mask covers the bits on which the three values disagree, and
		// 0x09000000 is common to them.
		u32 vmolr = IXGBE_READ_REG(hw, IXGBE_POOL_RX_MODE(pool)) & ~u32(0x16000000);
		vmolr |= promisc ? 0x1D000000 : allmulti ? 0x19000000 : 0x0B000000;
		IXGBE_WRITE_REG(hw, IXGBE_POOL_RX_MODE(pool), vmolr);
	}
	IXGBE_WRITE_REG(hw, IXGBE_FCTRL, fctrl);
}

/* What a function-level reset takes from a VF (its address record stays). */
void vf_reset_event(ovx_eth_dev *dev, uint16_t vf)
{
	ixgbe_hw *hw = hw_of(dev);
	IXGBE_RMW_REG(hw, IXGBE_POOL_RX_MODE(vf), 0, IXGBE_POOL_RX_MODE_VF_RESET);
	// With the insertion gone, a later queue query in the VMDq-only mode reports 0 in word 3 until
	// a VLAN is set again.
	IXGBE_WRITE_REG(hw, IXGBE_VF_VLAN_INSERT(vf), 0);
	// Zeroing the count is enough to void the list; the old hashes in mc_hash are no longer
	// counted.
	adapter_of(dev)->vf_table[vf].mc_hash_count = 0;
	restore_rx_mode(dev);
	// The stripping choice belongs to the port's configuration and is reapplied for the whole
	// port, not just this VF's queues.
	if (dev->data->conf.rxmode.hw_vlan_strip)
		ixgbe_vlan_hw_strip_enable_all(dev);
	else
		ixgbe_vlan_hw_strip_disable_all(dev);
	(void)ixgbe_clear_rar(hw, vf_rar_entry(hw, vf));
}

// Answers a VF's reset request: opens its pool for traffic, puts its state back to the start and
// sends its address. It writes its own reply, so vf_message must not send a second one.
void vf_reset_msg(ovx_eth_dev *dev, uint16_t vf, u32 *msg)
{
	ixgbe_hw *hw = hw_of(dev);
	ixgbe_vf_info *info = &adapter_of(dev)->vf_table[vf];
	const uint16_t qpp = dev->data->sriov.queues_per_pool;
	ixgbe_pool_bit(hw, IXGBE_POOL_TX_EN(0), vf, true);
	// A pool's queues are contiguous: VF 3 with 4 queues per pool owns 12 to 15.
	for (u32 q = vf * qpp; q < u32(vf + 1) * qpp; q++) {
		// Every pass writes the same register with another queue index in it, so the earlier write
		// is pushed out first.
		IXGBE_WRITE_FLUSH(hw);
		IXGBE_WRITE_REG(hw, IXGBE_QUEUE_DROP_EN,
				(q << IXGBE_QUEUE_DROP_EN_IDX_SHIFT) | IXGBE_QUEUE_DROP_EN_WRITE | IXGBE_QUEUE_DROP_EN_ENABLE);
	}
	ixgbe_pool_bit(hw, IXGBE_POOL_RX_EN(0), vf, true);
	ixgbe_pool_bit(hw, IXGBE_POOL_TX_SWITCH_EN(0), vf, true);
	// This has to come before the address is programmed, because it clears the VF's
	// receive-address entry; run afterwards, it would leave the VF without its address.
	vf_reset_event(dev, vf);
	(void)ixgbe_set_rar(hw, vf_rar_entry(hw, vf), info->mac_addr, vf, IXGBE_RAH_AV);
	vf_mc_promisc(hw, vf, false);
	msg[0] = IXGBE_MBX_RESET | IXGBE_MBX_ACK;
	// The six bytes fill word 1 and the low half of word 2, which is why the filter type goes into
	// word 3.
	memcpy(&msg[1], info->mac_addr, 6);
	// The VF needs the PF's filter type to pick the same address bits for its multicast hashes.
	msg[3] = u32(hw->mac.mc_filter_type);
	(void)ixgbe_write_mbx(hw, msg, VF_RESET_REPLY_WORDS, vf);
	// From here on ixgbe_pf_mbx_process stops refusing the VF's acknowledgements, and a ping
	// carries the clear-to-send bit.
	info->reset_done = 1;
}

/* True when another VF's record or a valid receive-address entry other than
 * the VF's own already holds the address. */
bool vf_addr_taken(ovx_eth_dev *dev, uint16_t vf, const u8 *addr)
{
	ixgbe_hw *hw = hw_of(dev);
	const uint16_t n = vf_count(dev);
	// The VF's own record is skipped, so asking again for the address it already has is not
	// refused.
	for (uint16_t u = 0; u < n; u++)
		if (u != vf && memcmp(adapter_of(dev)->vf_table[u].mac_addr, addr, 6) == 0)
			return true;
	// The address is laid out as the register pair holds it: 02:11:22:33:44:55 gives lo 0x33221102
	// and hi 0x5544.
	const u32 lo = u32(addr[0]) | u32(addr[1]) << 8 | u32(addr[2]) << 16 | u32(addr[3]) << 24;
	const u32 hi = u32(addr[4]) | u32(addr[5]) << 8;
	const u32 own = vf_rar_entry(hw, vf);
	for (u32 i = 0; i < hw->mac.rar_count; i++) {
		if (i == own)
			continue;
		const u32 rah = IXGBE_READ_REG(hw, IXGBE_RAH(i));
		// Entries without the valid bit are ignored, whatever address they still hold. The low
		// word is read only when the high half matches, which spares most register reads.
		if ((rah & IXGBE_RAH_AV) && (rah & 0xFFFF) == hi && IXGBE_READ_REG(hw, IXGBE_RAL(i)) == lo)
			return true;
	}
	return false;
}

bool vf_set_mac_addr(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	ixgbe_hw *hw = hw_of(dev);
	u8 addr[6];
	memcpy(addr, &msg[1], 6);
	static constexpr u8 zero[6] = {};
	// Bit 0 of the first byte marks a group address, which cannot be a station's own. The
	// duplicate check comes last because it reads registers.
	if ((addr[0] & 1) || memcmp(addr, zero, 6) == 0 || vf_addr_taken(dev, vf, addr))
		return false;
	// The record is what vf_reset_msg sends and programs, so an address chosen here outlives the
	// VF's next reset.
	memcpy(adapter_of(dev)->vf_table[vf].mac_addr, addr, 6);
	return ixgbe_set_rar(hw, vf_rar_entry(hw, vf), addr, vf, IXGBE_RAH_AV) == IXGBE_STATUS_OK;
}

bool vf_set_multicast(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	ixgbe_hw *hw = hw_of(dev);
	ixgbe_vf_info *info = &adapter_of(dev)->vf_table[vf];
	// A list of addresses replaces multicast promiscuity, even when the list is empty.
	vf_mc_promisc(hw, vf, false);
	// The VF supplies the count, so it is capped before it bounds the loop over the message and
	// mc_hash.
	const u32 asked = (msg[0] & IXGBE_VT_MSGINFO_MASK) >> IXGBE_VT_MSGINFO_SHIFT;
	info->mc_hash_count = uint16_t(asked < IXGBE_MBX_MAX_MC_HASHES ? asked : IXGBE_MBX_MAX_MC_HASHES);
	const u16 *hashes = reinterpret_cast<const u16 *>(&msg[1]);
	for (uint16_t i = 0; i < info->mc_hash_count; i++) {
		const u16 h = hashes[i];
		info->mc_hash[i] = h;
		// Bits 5 to 11 of the hash pick the table word and bits 0 to 4 the bit in it: 0xABC sets
		// bit 28 of word 0x55. Bits are only added, as the table serves the whole port and other
		// VFs may rely on those already set.
		IXGBE_RMW_REG(hw, IXGBE_MC_TABLE((h >> 5) & 0x7F), 0, 1u << (h & 0x1F));
	}
	return true;
}

bool vf_set_vlan(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	ixgbe_vf_info *info = &adapter_of(dev)->vf_table[vf];
	// Any non-zero info field means add, zero means remove.
	const bool on = (msg[0] & IXGBE_VT_MSGINFO_MASK) != 0;
	const u32 vid = msg[1] & 0xFFF;
	// The count stops at zero, so a removal without a matching add cannot wrap it.
	if (on)
		info->vlan_refs++;
	else if (info->vlan_refs > 0)
		info->vlan_refs--;
	return ixgbe_set_vfta(hw_of(dev), vid, vf, on, false) == IXGBE_STATUS_OK;
}

bool vf_set_max_frame(ovx_eth_dev *dev, const u32 *msg)
{
	ixgbe_hw *hw = hw_of(dev);
	// Other MAC types refuse the request before its size is looked at.
	switch (hw->mac.type) {
	case IXGBE_MAC_X540:
	case IXGBE_MAC_X550:
	case IXGBE_MAC_X550EM_X:
	case IXGBE_MAC_X550EM_A:
		break;
	default:
		return false;
	}
	const u32 frame = msg[1];
	if (frame < IXGBE_MAX_FRAME_VF_MIN || frame > IXGBE_MAX_FRAME_VF_MAX)
		return false;
	// The limit is shared by the port, so a VF can raise it but not lower it: a request for 1518
	// while 9000 is set changes nothing and is still acknowledged.
	if (((IXGBE_READ_REG(hw, IXGBE_MHADD) & IXGBE_MHADD_MFS_MASK) >> IXGBE_MHADD_MFS_SHIFT) < frame)
		IXGBE_WRITE_REG(hw, IXGBE_MHADD, frame << IXGBE_MHADD_MFS_SHIFT);
	return true;
}

bool vf_negotiate_api(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	const u32 api = msg[1];
	if (api == u32(IXGBE_MBX_API_0) || api == u32(IXGBE_MBX_API_2) || api == u32(IXGBE_MBX_API_3)) {
		// The stored version decides later which requests are open: the queue query needs 1 to 3,
		// the multicast mode exactly 3.
		adapter_of(dev)->vf_table[vf].mbx_api = uint8_t(api);
		return true;
	}
	PF_LOG(ERR, "Negotiate invalid api version %u from VF %d\n", api, vf);
	return false;
}

/* The queue query's words 1-4; false refuses it. */
bool vf_get_queues(ovx_eth_dev *dev, uint16_t vf, u32 *msg)
{
	const ixgbe_vf_info *info = &adapter_of(dev)->vf_table[vf];
	// The records start zeroed, so a VF that has not negotiated a version, or chose version 0, is
	// refused here.
	if (info->mbx_api < 1 || info->mbx_api > 3)
		return false;
	const uint16_t qpp = dev->data->sriov.queues_per_pool;
	msg[1] = msg[2] = qpp;
	// The VF's first queue on the port: VF 3 with 4 queues per pool starts at 12.
	msg[4] = u32(vf) * qpp;
	const int mode = int(dev->data->conf.txmode.mq_mode);
	if (mode == TX_MQ_VMDQ_DCB) {
		const int pools = int(dev->data->conf.tx_adv_conf.vmdq_dcb_tx_conf.nb_queue_pools);
		if (pools != 16 && pools != 32)
			return false;
		// Pools times classes is 128 either way: 16 pools go with 8 traffic classes, 32 with 4.
		msg[3] = pools == 16 ? 8 : 4;
	} else if (mode == TX_MQ_VMDQ_ONLY) {
		const u32 vmvir = IXGBE_READ_REG(hw_of(dev), IXGBE_VF_VLAN_INSERT(vf));
		// Word 3 is 1 when the PF inserts a non-zero default VLAN tag for this VF, otherwise 0.
		msg[3] = (vmvir & IXGBE_VF_VLAN_INSERT_MODE) == IXGBE_VF_VLAN_INSERT_DEFAULT && (vmvir & 0xFFFF) != 0 ? 1 : 0;
	} else if (mode < TX_MQ_VMDQ_DCB) {
		PF_LOG(ERR, "PF must work with virtualization for VF %u, but its tx mode = %d\n", vf, mode);
		return false;
	} else {
		PF_LOG(ERR, "PF work with invalid mode = %d\n", mode);
		return false;
	}
	return true;
}

bool vf_set_xcast_mode(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	if (adapter_of(dev)->vf_table[vf].mbx_api != IXGBE_MBX_API_3)
		return false;
	/* Modes 0 (none) and 1 (the listed addresses) end multicast
	 * promiscuity; 2 (all multicast) and above ask for it. */
	vf_mc_promisc(hw_of(dev), vf, msg[1] >= 2);
	return true;
}

/* Acts on one request the application let through; false refuses it. The
 * reply words after word 0 are written into `msg`. */
bool vf_act(ovx_eth_dev *dev, uint16_t vf, u32 *msg, uint16_t answer, u16 *reply_words)
{
	const u32 code = msg[0] & IXGBE_VT_MSGTYPE_MASK;
	/* These two are answered whatever the application said. */
	if (code == IXGBE_MBX_NEGOTIATE_API)
		return vf_negotiate_api(dev, vf, msg);
	if (code == IXGBE_MBX_QUERY_QUEUES) {
		*reply_words = IXGBE_MBX_QUEUES_WORDS;
		return vf_get_queues(dev, vf, msg);
	}
	// Unknown codes are refused before the application's answer is looked at, so its ACK cannot
	// make the VF believe that such a request was carried out.
	const bool known = code == IXGBE_MBX_SET_MAC_ADDR || code == IXGBE_MBX_SET_MC_HASHES ||
			   code == IXGBE_MBX_SET_VLAN || code == IXGBE_MBX_SET_MAX_FRAME || code == IXGBE_MBX_SET_XCAST_MODE;
	if (!known)
		return false;
	// With any answer but PROCEED the driver does nothing itself; the VF gets an ACK if the
	// application said so, else a NACK.
	if (answer != IXGBE_VF_MBX_ANSWER_PROCEED)
		return answer == IXGBE_VF_MBX_ANSWER_ACK;
	switch (code) {
	case IXGBE_MBX_SET_MAC_ADDR:
		return vf_set_mac_addr(dev, vf, msg);
	case IXGBE_MBX_SET_MC_HASHES:
		return vf_set_multicast(dev, vf, msg);
	case IXGBE_MBX_SET_VLAN:
		return vf_set_vlan(dev, vf, msg);
	case IXGBE_MBX_SET_MAX_FRAME:
		return vf_set_max_frame(dev, msg);
	// The test for known codes leaves only the multicast mode for this case.
	default:
		return vf_set_xcast_mode(dev, vf, msg);
	}
}

void vf_message(ovx_eth_dev *dev, uint16_t vf)
{
	ixgbe_hw *hw = hw_of(dev);
	u32 msg[IXGBE_VFMAILBOX_SIZE] = {};
	if (ixgbe_read_mbx(hw, msg, IXGBE_VFMAILBOX_SIZE, vf) != IXGBE_STATUS_OK)
		return;
	/* A reply sent back as a request is dropped. */
	if (msg[0] & (IXGBE_MBX_ACK | IXGBE_MBX_NACK))
		return;
	IXGBE_WRITE_FLUSH(hw);
	// PROCEED is preset, so requests are carried out when no callback changes the answer. The
	// event points at the message itself, so the application sees the words that vf_act will read.
	ixgbe_vf_mbx_event ev = {vf, uint16_t(msg[0] & IXGBE_VT_MSGTYPE_MASK), IXGBE_VF_MBX_ANSWER_PROCEED, msg};
	// The reset is carried out and answered before the application hears of it; its answer is not
	// used, and the message it sees already holds the reply.
	if (msg[0] == IXGBE_MBX_RESET) {
		vf_reset_msg(dev, vf, msg);
		_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_VF_MBOX, nullptr, &ev);
		return;
	}
	_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_VF_MBOX, nullptr, &ev);
	// One word is the plain ACK or NACK; the queue query raises this to carry its answer.
	u16 words = 1;
	const bool ok = vf_act(dev, vf, msg, ev.retval, &words);
	// The request code stays in word 0, so the VF can match the reply to what it asked.
	msg[0] |= (ok ? IXGBE_MBX_ACK : IXGBE_MBX_NACK) | IXGBE_MBX_CLEAR_TO_SEND;
	(void)ixgbe_write_mbx(hw, msg, words, vf);
}

/* The pool layout of n VFs: pools and queues per pool. */
void pool_layout(uint16_t n, uint8_t *pools, uint8_t *qpp)
{
	// The strict comparisons keep a pool free for the PF: 15 VFs fit into 16 pools, while 16 VFs
	// need the 32-pool layout. Pools times queues is 128 in each.
	if (n < 16) {
		*pools = 16;
		*qpp = 8;
	} else if (n < 32) {
		*pools = 32;
		*qpp = 4;
	} else {
		*pools = 64;
		*qpp = 2;
	}
}

} // namespace

int ixgbe_pf_host_init(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_eth_dev_sriov &sriov = dev->data->sriov;
	// Cleared first, so both early returns leave SR-IOV off.
	sriov.active = 0;
	const uint16_t n = vf_count(dev);
	if (n == 0)
		return 0;
	// Zeroed memory is the wanted start state: no reset done, version 0 and no multicast hashes.
	ad->vf_table = static_cast<ixgbe_vf_info *>(ovx_zmalloc("vf_info", sizeof(ixgbe_vf_info) * n, 0));
	if (ad->vf_table == nullptr) {
		/* Without the records no VF could be answered: SR-IOV stays off
		 * and the port comes up without its VFs. */
		PF_LOG(ERR, "Cannot allocate memory for private VF data\n");
		return -ENOMEM;
	}
	memset(ad->mirror_rules, 0, sizeof(ad->mirror_rules));
	memset(&ad->uta, 0, sizeof(ad->uta));
	hw->mac.mc_filter_type = 0;
	uint8_t pools = 0, qpp = 0;
	pool_layout(n, &pools, &qpp);
	sriov.active = pools;
	sriov.queues_per_pool = qpp;
	// The PF takes the pool right after the VFs'. With 20 VFs the layout is 32 pools of 4 queues,
	// the PF's pool is 20 and its queues start at 80.
	sriov.default_vmdq_index = n;
	sriov.default_pool_queue_base = uint16_t(n * qpp);
	for (uint16_t v = 0; v < n; v++) {
		// lrand48 gives 31 bits, so two draws are joined: one fills bytes 0 to 3, the low 16 bits
		// of the other bytes 4 and 5.
		const uint64_t r = (uint64_t(lrand48()) << 32) + uint64_t(lrand48());
		u8 *a = ad->vf_table[v].mac_addr;
		for (unsigned i = 0; i < 6; i++)
			a[i] = u8(r >> (8 * i));
		// Clears the group bit and sets the locally administered bit, so the random address is a
		// valid unicast one: 0x75 becomes 0x76.
		a[0] = u8((a[0] & ~1u) | 2u);
	}
	if (hw->mbx.ops.init_mbx_params != nullptr)
		hw->mbx.ops.init_mbx_params(hw);
	// This only records the cause as wanted; no interrupt register is written here.
	ad->irq.enabled |= IXGBE_EICR_MAILBOX;
	return 0;
}

void ixgbe_pf_host_uninit(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	dev->data->sriov = ovx_eth_dev_sriov{};
	ovx_free(ad->vf_table);
	// The null pointer is what tells the mailbox handler and the application calls that there are
	// no VF records.
	ad->vf_table = nullptr;
}

namespace {

/* The lowest free ethertype filter for the flow-control frames, each VF's
 * transmit of them then refused. */
void flow_control_filter(ovx_eth_dev *dev, uint16_t n)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	// Tested first, so that no filter slot is used up on a MAC that cannot do the check.
	if (hw->mac.ops.set_ethertype_anti_spoofing == nullptr) {
		PF_LOG(INFO, "ether type anti-spoofing is not supported.\n");
		return;
	}
	ixgbe_filter_info &fi = ad->filter_info;
	int free_slot = -1;
	// The scan does not stop at the first free slot, because an entry for flow control may sit
	// further up and must not be doubled. An entry left from an earlier call ends the function
	// here.
	for (int e = 0; e < int(IXGBE_MAX_ETQF_FILTERS); e++) {
		const bool used = (fi.etype_used >> e) & 1;
		if (used && fi.etype_slots[e].ethertype == IXGBE_ETHERTYPE_FLOW_CTRL) {
			PF_LOG(ERR, "A ether type filter entity for flow control already exists!\n");
			return;
		}
		if (!used && free_slot < 0)
			free_slot = e;
	}
	if (free_slot < 0) {
		PF_LOG(ERR, "Cannot find an unused ether type filter entity for flow control.\n");
		return;
	}
	const u32 etqf = IXGBE_ETQF_FILTER_EN | IXGBE_ETQF_TX_ANTISPOOF | IXGBE_ETHERTYPE_FLOW_CTRL;
	// The software record is updated along with the register, so that the slot counts as used in
	// later searches.
	fi.etype_used |= uint8_t(1u << free_slot);
	fi.etype_slots[free_slot] = {IXGBE_ETHERTYPE_FLOW_CTRL, etqf, 0, 1};
	IXGBE_WRITE_REG(hw, IXGBE_ETQF(u32(free_slot)), etqf);
	for (uint16_t v = 0; v < n; v++)
		hw->mac.ops.set_ethertype_anti_spoofing(hw, true, v);
}

// Both registers encode the pool count and have to agree with each other and with pool_layout; the
// old codes are masked out before the new ones go in.
void vt_mode_codes(ixgbe_hw *hw, uint8_t pools)
{
	u32 gcr = IXGBE_READ_REG(hw, IXGBE_PCIE_CONTROL_EXT) & ~IXGBE_PCIE_CONTROL_EXT_VT_MASK;
	u32 gpie = IXGBE_READ_REG(hw, IXGBE_GPIE) & ~IXGBE_GPIE_VTMODE_MASK;
	gpie |= IXGBE_GPIE_VT_BITS;
	switch (pools) {
	case 16:
		gcr |= 1;
		gpie |= IXGBE_GPIE_VTMODE_16;
		break;
	case 32:
		gcr |= 2;
		gpie |= IXGBE_GPIE_VTMODE_32;
		break;
	case 64:
		gcr |= 3;
		gpie |= IXGBE_GPIE_VTMODE_64;
		break;
	default:
		break;
	}
	IXGBE_WRITE_REG(hw, IXGBE_PCIE_CONTROL_EXT, gcr);
	IXGBE_WRITE_REG(hw, IXGBE_GPIE, gpie);
}

} // namespace

int ixgbe_pf_host_configure(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	const uint16_t n = vf_count(dev);
	if (n == 0 || ad->vf_table == nullptr)
		return -1;
	const u32 pool = dev->data->sriov.default_vmdq_index;
	u32 vt = IXGBE_READ_REG(hw, IXGBE_VT_CONTROL) & ~(0x3Fu << IXGBE_VT_CONTROL_POOL_SHIFT);
	vt |= IXGBE_VT_CONTROL_ENABLE | IXGBE_VT_CONTROL_REPLEN | (pool << IXGBE_VT_CONTROL_POOL_SHIFT);
	IXGBE_WRITE_REG(hw, IXGBE_VT_CONTROL, vt);
	/* The VFs' pools start disabled, the PF's from pool n up enabled. */
	const u32 hi = n / 32, shifted = 0xFFFFFFFFu << (n % 32);
	// With 20 VFs the first register gets 0xFFF00000 and the second all ones, opening pools 20 to
	// 63. With 40 VFs the second gets 0xFFFFFF00 and the first 0. A VF's pool is opened when it
	// sends its reset request.
	const u32 other = hi == 0 ? 0xFFFFFFFFu : 0u;
	IXGBE_WRITE_REG(hw, IXGBE_POOL_RX_EN(hi), shifted);
	IXGBE_WRITE_REG(hw, IXGBE_POOL_RX_EN(hi ^ 1), other);
	IXGBE_WRITE_REG(hw, IXGBE_POOL_TX_EN(hi), shifted);
	IXGBE_WRITE_REG(hw, IXGBE_POOL_TX_EN(hi ^ 1), other);
	IXGBE_WRITE_REG(hw, IXGBE_TX_SWITCH_CTL, IXGBE_TX_SWITCH_CTL_LOOPBACK);
	(void)ixgbe_clear_vmdq(hw, 0, IXGBE_CLEAR_VMDQ_ALL);
	(void)ixgbe_set_vmdq(hw, 0, pool);
	vt_mode_codes(hw, dev->data->sriov.active);
	IXGBE_RMW_REG(hw, IXGBE_VLNCTRL, 0, IXGBE_VLNCTRL_VFE);
	// Filtering has just been switched on, so the table is filled with ones to let every VLAN id
	// pass it.
	for (u32 w = 0; w < IXGBE_VLAN_TABLE_WORDS; w++)
		IXGBE_WRITE_REG(hw, IXGBE_VLAN_TABLE(w), 0xFFFFFFFF);
	// Index n is the PF's own pool, not a VF's.
	if (hw->mac.ops.set_mac_anti_spoofing != nullptr)
		hw->mac.ops.set_mac_anti_spoofing(hw, false, n);
	for (u32 i = 0; i < IXGBE_DCB_MAX_TRAFFIC_CLASS; i++) {
		IXGBE_WRITE_REG(hw, IXGBE_FCRTL(i), 0);
		IXGBE_WRITE_REG(hw, IXGBE_FCRTH(i), IXGBE_READ_REG(hw, IXGBE_RXPBSIZE(i)) - 32);
	}
	flow_control_filter(dev, n);
	return 0;
}

void ixgbe_pf_mbx_process(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	if (ad->vf_table == nullptr)
		return;
	// A function-level reset is handled before a waiting message; the other way round, it would
	// wipe what a reset request had just set up.
	for (uint16_t vf = 0; vf < vf_count(dev); vf++) {
		if (ixgbe_check_for_rst(hw, vf) == IXGBE_STATUS_OK)
			vf_reset_event(dev, vf);
		if (ixgbe_check_for_msg(hw, vf) == IXGBE_STATUS_OK)
			vf_message(dev, vf);
		// An acknowledgement from a VF that has not completed its reset request is answered with a
		// NACK.
		if (ixgbe_check_for_ack(hw, vf) == IXGBE_STATUS_OK && ad->vf_table[vf].reset_done == 0) {
			u32 nack = IXGBE_MBX_NACK;
			(void)ixgbe_write_mbx(hw, &nack, 1, vf);
		}
	}
}

} // namespace ovx::ixgbe
