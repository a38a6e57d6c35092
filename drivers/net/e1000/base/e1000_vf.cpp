/*
 * The VF MAC layer: its operation tables and the requests it sends to the
 * PF. Requests run on the control thread; the link check also runs in the
 * interrupt thread and only reads one word without waiting.
 */
#include "e1000_vf.h"

#include <string.h>

#include "e1000_mbx.h"
#include "e1000_regs.h"

namespace {

// Bounds and waits for the code below: the reset loop checks every 5 us, and the PF then gets 10
// ms before its reset reply is polled. The table size of 128 words gives 4096 hash bits, which is
// why the hash limit is 0xFFF.
constexpr u32 E1000_VF_INIT_RESET_GAP_US = 5;
constexpr u32 E1000_VF_RESET_REPLY_WAIT_MS = 10;
constexpr u32 E1000_VF_MC_TABLE_SIZE = 128;
constexpr u32 E1000_VF_MC_HASH_LIMIT = 0xFFF;

// The mailbox operations are filled in by a separate init step, so a missing one yields
// E1000_ERR_MBX instead of a call through null. The final 0 is the mailbox index.
s32 write_posted(e1000_hw *hw, u32 *msg, u16 size)
{
	if (hw->mbx.ops.write_posted == nullptr)
		return E1000_ERR_MBX;
	return hw->mbx.ops.write_posted(hw, msg, size, 0);
}

s32 read_posted(e1000_hw *hw, u32 *msg, u16 size)
{
	if (hw->mbx.ops.read_posted == nullptr)
		return E1000_ERR_MBX;
	return hw->mbx.ops.read_posted(hw, msg, size, 0);
}

/* One request and its reply; the first failure. */
s32 exchange(e1000_hw *hw, u32 *msg, u16 size, u32 *reply, u16 reply_size)
{
	// Without a delivered request there is no reply to wait for, so a failed write skips the read.
	// Callers may pass one buffer as both request and reply, because the request has gone out
	// before the reply is stored.
	const s32 ret = write_posted(hw, msg, size);
	if (ret != E1000_SUCCESS)
		return ret;
	return read_posted(hw, reply, reply_size);
}

/* The address in bytes 4-9 of a message, bytes 10-11 zero. */
void put_addr(u32 *msg, const u8 *addr)
{
	// The address fills only six of the eight bytes, so both words are cleared first; otherwise
	// stack contents would go out in the last two.
	msg[1] = 0;
	msg[2] = 0;
	memcpy(reinterpret_cast<u8 *>(&msg[1]), addr, 6);
}

void send_set_addr(e1000_hw *hw, const u8 *addr)
{
	u32 msg[3];
	msg[0] = E1000_VF_SET_MAC_ADDR;
	put_addr(msg, addr);
	if (exchange(hw, msg, 3, msg, 3) != E1000_SUCCESS)
		return;
	/* A refused address leaves the VF on the one the PF gave it. */
	if ((msg[0] & ~E1000_VT_MSGTYPE_CTS) == (E1000_VF_SET_MAC_ADDR | E1000_VT_MSGTYPE_NACK))
		memcpy(hw->mac.addr, hw->mac.perm_addr, 6);
	else if (msg[0] & E1000_VT_MSGTYPE_ACK)
		memmove(hw->mac.addr, addr, 6);
}

// Reduces a multicast address to a bit index in the hash table, taken from its last two bytes.
// Needs mta_reg_count from e1000_init_mac_params_vf: 128 words give mask 0xFFF, and 0xFFF >> 4 is
// 0xFF, so shift is 4. Last bytes 0x12 and 0x34 then give 0x1 | 0x340 = 0x341.
u32 hash_mc_addr(const e1000_hw *hw, const u8 *mc_addr)
{
	const u32 mask = 32u * hw->mac.mta_reg_count - 1;
	u32 shift = 0;
	while (shift < 32 && (mask >> shift) != 0xFF)
		shift++;
	return ((mc_addr[4] >> (8 - shift)) | (u32(mc_addr[5]) << shift)) & mask & E1000_VF_MC_HASH_LIMIT;
}

} // namespace

// Sets only the four init_params entries; the other operations appear when those entries are
// called.
void e1000_init_function_pointers_vf(struct e1000_hw *hw)
{
	hw->mac.ops.init_params = e1000_init_mac_params_vf;
	hw->phy.ops.init_params = e1000_init_phy_params_vf;
	hw->nvm.ops.init_params = e1000_init_nvm_params_vf;
	hw->mbx.ops.init_params = e1000_init_mbx_params_vf;
	/* No management firmware sits behind a VF. */
	hw->mac.arc_subsystem_valid = false;
	hw->mac.asf_firmware_present = false;
}

s32 e1000_init_mac_params_vf(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	mac->ops.check_for_link = e1000_check_for_link_vf;
	mac->ops.get_bus_info = e1000_get_bus_info_pcie_vf;
	mac->ops.get_link_up_info = e1000_get_link_up_info_vf;
	mac->ops.update_mc_addr_list = e1000_update_mc_addr_list_vf;
	mac->ops.reset_hw = e1000_reset_hw_vf;
	mac->ops.init_hw = e1000_init_hw_vf;
	mac->ops.setup_link = e1000_setup_link_vf;
	mac->ops.rar_set = e1000_rar_set_vf;
	mac->ops.read_mac_addr = e1000_read_mac_addr_vf;
	// Sizes the hash in hash_mc_addr, so it must be set before a multicast list is sent.
	mac->mta_reg_count = E1000_VF_MC_TABLE_SIZE;
	mac->rar_entry_count = 1;
	hw->phy.media_type = e1000_media_type_unknown;
	return E1000_SUCCESS;
}

s32 e1000_init_phy_params_vf(struct e1000_hw *hw)
{
	hw->phy.ops.acquire = e1000_acquire_vf;
	hw->phy.ops.release = e1000_release_vf;
	hw->phy.type = e1000_phy_vf;
	return E1000_SUCCESS;
}

s32 e1000_init_nvm_params_vf(struct e1000_hw *hw)
{
	hw->nvm.ops.acquire = e1000_acquire_vf;
	hw->nvm.ops.release = e1000_release_vf;
	hw->nvm.type = e1000_nvm_none;
	return E1000_SUCCESS;
}

s32 e1000_acquire_vf(struct e1000_hw *)
{
	// An unconditional failure keeps code that takes the PHY or NVM lock first from going on to
	// touch hardware the PF owns.
	return E1000_ERR_PHY;
}

void e1000_release_vf(struct e1000_hw *) {}

s32 e1000_setup_link_vf(struct e1000_hw *)
{
	return E1000_SUCCESS;
}

// Reports fixed values; no register is read.
s32 e1000_get_bus_info_pcie_vf(struct e1000_hw *hw)
{
	hw->bus.type = e1000_bus_type_pci_express;
	hw->bus.speed = e1000_bus_speed_2500;
	return E1000_SUCCESS;
}

// Decodes the status register, testing the fastest speed first and falling back to 10 when neither
// bit is set. Duplex is 2 for full and 1 for half. The link-up bit is not consulted, so the result
// alone does not show that a link exists.
s32 e1000_get_link_up_info_vf(struct e1000_hw *hw, u16 *speed, u16 *duplex)
{
	const u32 status = E1000_READ_REG(hw, DEV_STATUS);
	if (status & DEV_STATUS_SPEED_1000)
		*speed = 1000;
	else if (status & DEV_STATUS_SPEED_100)
		*speed = 100;
	else
		*speed = 10;
	*duplex = (status & DEV_STATUS_FD) ? 2 : 1;
	return E1000_SUCCESS;
}

s32 e1000_read_mac_addr_vf(struct e1000_hw *hw)
{
	// The permanent address comes from the reset reply, so this is useful only after
	// e1000_reset_hw_vf. It also drops any address set since.
	memcpy(hw->mac.addr, hw->mac.perm_addr, 6);
	return E1000_SUCCESS;
}

s32 e1000_reset_hw_vf(struct e1000_hw *hw)
{
	E1000_WRITE_REG(hw, DEV_CTRL, E1000_READ_REG(hw, DEV_CTRL) | DEV_CTRL_RST);
	/* The PF reports a reset of its own (RSTI, RSTD) only while one is
	 * under way or just done; a VF reset raises neither, so the request
	 * goes out as soon as the mailbox shows none. */
	u32 checks = E1000_VF_INIT_RESET_CHECKS;
	// Success from e1000_check_for_rst means a PF reset is still signalled. 200 checks 5 us apart
	// bound the wait to about 1 ms.
	while (checks > 0 && e1000_check_for_rst(hw, 0) == E1000_SUCCESS) {
		checks--;
		usec_delay(E1000_VF_INIT_RESET_GAP_US);
	}
	if (checks == 0)
		return E1000_ERR_MAC_INIT;
	// Must be nonzero before the posted calls below; e1000_check_for_link_vf treats a zero timeout
	// as a lost PF.
	hw->mbx.timeout = E1000_VF_MBX_INIT_TIMEOUT;
	u32 msg[3] = {E1000_VF_RESET, 0, 0};
	write_posted(hw, msg, 1);
	msec_delay(E1000_VF_RESET_REPLY_WAIT_MS);
	const s32 ret = read_posted(hw, msg, 3);
	if (ret != E1000_SUCCESS)
		return ret;
	// The whole word is compared, so only 0x80000001 passes; a NACK, or an ACK with further bits
	// set, fails and leaves both addresses untouched.
	if (msg[0] != (E1000_VF_RESET | E1000_VT_MSGTYPE_ACK))
		return E1000_ERR_MAC_INIT;
	memcpy(hw->mac.perm_addr, reinterpret_cast<const u8 *>(&msg[1]), 6);
	/* The PF filters on the address it has just given. */
	memcpy(hw->mac.addr, hw->mac.perm_addr, 6);
	return E1000_SUCCESS;
}

s32 e1000_init_hw_vf(struct e1000_hw *hw)
{
	send_set_addr(hw, hw->mac.addr);
	return E1000_SUCCESS;
}

int e1000_rar_set_vf(struct e1000_hw *hw, u8 *addr, u32)
{
	send_set_addr(hw, addr);
	return E1000_SUCCESS;
}

void e1000_update_mc_addr_list_vf(struct e1000_hw *hw, u8 *mc_addr_list, u32 mc_addr_count)
{
	u32 msg[E1000_VFMAILBOX_SIZE] = {};
	u32 cnt = mc_addr_count;
	msg[0] = E1000_VF_SET_MULTICAST;
	// The count and the overflow mark share the information byte. The count stops at 30 (0x1E), so
	// it never reaches the 0x80 mark: 40 addresses send word 0 as 0x009E0003 and the first 30
	// hashes.
	if (cnt > E1000_VF_MC_HASHES_MAX) {
		msg[0] |= E1000_VF_SET_MULTICAST_OVERFLOW;
		cnt = E1000_VF_MC_HASHES_MAX;
	}
	msg[0] |= cnt << E1000_VT_MSGINFO_SHIFT;
	auto *hashes = reinterpret_cast<u8 *>(&msg[1]);
	// Hashes are packed two to a word after word 0; 30 of them take 60 bytes, or 15 words. The
	// list itself is contiguous, six bytes per address.
	for (u32 i = 0; i < cnt; i++) {
		const u16 h = u16(hash_mc_addr(hw, mc_addr_list + 6 * i));
		memcpy(hashes + 2 * i, &h, sizeof(h));
	}
	exchange(hw, msg, E1000_VFMAILBOX_SIZE, msg, E1000_VFMAILBOX_SIZE);
}

void e1000_vfta_set_vf(struct e1000_hw *hw, u16 vid, bool set)
{
	// Adding VLAN 100 sends 0x00010004 and 100; removing it sends 0x00000004 and 100.
	u32 msg[2] = {E1000_VF_SET_VLAN | (set ? E1000_VF_SET_VLAN_ADD : 0u), vid};
	u32 reply[2] = {};
	exchange(hw, msg, 2, reply, 2);
}

void e1000_rlpml_set_vf(struct e1000_hw *hw, u16 max_size)
{
	u32 msg[2] = {E1000_VF_SET_LPE, max_size};
	exchange(hw, msg, 2, msg, 2);
}

s32 e1000_promisc_set_vf(struct e1000_hw *hw, enum e1000_promisc_type type)
{
	u32 msg = E1000_VF_SET_PROMISC;
	// The modes map to two independent flags, so enabled sends 0x00030006 and disabled sends the
	// bare code, which asks for neither. An unknown mode returns before anything is sent.
	switch (type) {
	case e1000_promisc_disabled:
		break;
	case e1000_promisc_unicast:
		msg |= E1000_VF_SET_PROMISC_UNICAST;
		break;
	case e1000_promisc_multicast:
		msg |= E1000_VF_SET_PROMISC_MULTICAST;
		break;
	case e1000_promisc_enabled:
		msg |= E1000_VF_SET_PROMISC_UNICAST | E1000_VF_SET_PROMISC_MULTICAST;
		break;
	default:
		return E1000_ERR_MAC_INIT;
	}
	const s32 ret = exchange(hw, &msg, 1, &msg, 1);
	if (ret != E1000_SUCCESS)
		return ret;
	return (msg & E1000_VT_MSGTYPE_ACK) ? E1000_SUCCESS : E1000_ERR_MAC_INIT;
}

s32 e1000_check_for_link_vf(struct e1000_hw *hw)
{
	struct e1000_mac_info *mac = &hw->mac;
	// A PF reset or a zero timeout makes an earlier good result stale, so the check starts again.
	if (e1000_check_for_rst(hw, 0) == E1000_SUCCESS || hw->mbx.timeout == 0)
		mac->get_link_status = true;
	if (!mac->get_link_status)
		return E1000_SUCCESS;
	if (!(E1000_READ_REG(hw, DEV_STATUS) & DEV_STATUS_LU))
		return E1000_SUCCESS;
	u32 msg = 0;
	if (e1000_read_mbx(hw, &msg, 1, 0) != E1000_SUCCESS)
		return E1000_SUCCESS;
	// Without CTS the PF has not cleared the VF to send. Only a NACK counts as an error; otherwise
	// get_link_status stays true and the next call looks again.
	if (!(msg & E1000_VT_MSGTYPE_CTS))
		return (msg & E1000_VT_MSGTYPE_NACK) ? E1000_ERR_MAC_INIT : E1000_SUCCESS;
	if (hw->mbx.timeout == 0)
		return E1000_ERR_MAC_INIT;
	mac->get_link_status = false;
	return E1000_SUCCESS;
}
