/*
 * The igb PF's host for its virtual functions (82576, i350): one record
 * per VF, the pool and switch set-up at start, and the PF side of the
 * mailbox protocol (base/e1000_vf.h has the message layout).
 *
 * igb_pf_mbx_process runs in the interrupt thread; the rest on the control
 * thread. Nothing is locked: the VF records are written only by the
 * interrupt thread between init and uninit.
 */
#include <errno.h>
#include <stdint.h>
#include <string.h>

#include "e1000_82575.h"
#include "e1000_api.h"
#include "e1000_mbx.h"
#include "e1000_vf.h"
#include "e1000_82575_regs.h"
#include "igb_sriov.h"
#include "ovx_bus_pci.h"
#include "ovx_malloc.h"

namespace ovx::igb {

namespace {

constexpr u32 IGB_VFTA_ALL = 0xFFFFFFFF;
constexpr uint16_t IGB_SRIOV_POOLS = 8;
/* The default-pool field of E1000_VT_CTL has three bits and the PF takes
 * the pool after its VFs'. */
constexpr uint16_t IGB_MAX_VFS = 7;
constexpr u32 IGB_VF_LPE_MIN = 46;
constexpr u32 IGB_VF_LPE_MAX = 16110;

e1000_vf_info *vf_of(ovx_eth_dev *dev, uint16_t vf)
{
	return &adapter_of(dev)->vfs[vf];
}

uint16_t vf_count(const ovx_eth_dev *dev)
{
	return OVX_DEV_TO_PCI(dev->device)->max_vfs;
}

u32 vmolr(u32 pool)
{
	return E1000_VMOLR0 + 4 * pool;
}

u32 txswc_reg(const e1000_hw *hw)
{
	return hw->mac.type == e1000_i350 ? E1000_TXSWC_I350 : E1000_TXSWC_82576;
}

/* VF v's receive-address entry counts down from the end of the table. */
u32 vf_rar_index(const e1000_hw *hw, uint16_t vf)
{
	return hw->mac.rar_entry_count - 1u - vf;
}

void set_vf_rar(e1000_hw *hw, uint16_t vf, u8 *addr)
{
	const u32 index = vf_rar_index(hw, vf);
	e1000_rar_set(hw, addr, index);
	E1000_WRITE_REG(hw, E1000_RAH(index), E1000_READ_REG(hw, E1000_RAH(index)) | (E1000_RAH_POOL_1 << vf));
}

void igb_vf_reset_event(ovx_eth_dev *dev, uint16_t vf)
{
	e1000_hw *hw = hw_of(dev);
	const uint16_t n = vf_count(dev);
	E1000_WRITE_REG(hw, vmolr(vf), E1000_READ_REG(hw, vmolr(vf)) | E1000_VMOLR_RESET_BITS);
	E1000_WRITE_REG(hw, E1000_VMVIR0 + 4 * vf, 0);
	vf_of(dev, vf)->mc_hash_count = 0;

	u32 rctl = E1000_READ_REG(hw, E1000_RCTL);
	rctl &= ~(E1000_RCTL_SBP | E1000_RCTL_UPE | E1000_RCTL_MPE);
	rctl |= E1000_RCTL_BAM;
	u32 pool_bits;
	if (dev->data->promiscuous) {
		rctl |= E1000_RCTL_UPE | E1000_RCTL_MPE;
		pool_bits = E1000_VMOLR_MODE_PROMISC;
	} else if (dev->data->all_multicast) {
		rctl |= E1000_RCTL_MPE;
		pool_bits = E1000_VMOLR_MODE_ALLMULTI;
	} else {
		pool_bits = E1000_VMOLR_MODE_DEFAULT;
	}
	if (hw->mac.type == e1000_82576 || hw->mac.type == e1000_i350) {
		const u32 pf_pool = vmolr(n);
		E1000_WRITE_REG(hw, pf_pool, (E1000_READ_REG(hw, pf_pool) & ~E1000_VMOLR_ROMPE_ROPE_MPME) | pool_bits);
	}
	E1000_WRITE_REG(hw, E1000_RCTL, rctl);
}

void igb_vf_reset_msg(ovx_eth_dev *dev, uint16_t vf)
{
	e1000_hw *hw = hw_of(dev);
	const u32 bit = 1u << vf;
	E1000_WRITE_REG(hw, E1000_VFTE, E1000_READ_REG(hw, E1000_VFTE) | bit);
	E1000_WRITE_REG(hw, E1000_VFRE, E1000_READ_REG(hw, E1000_VFRE) | bit);
	igb_vf_reset_event(dev, vf);
	u8 *addr = vf_of(dev, vf)->mac_addr;
	set_vf_rar(hw, vf, addr);
	u32 reply[3] = {E1000_VF_RESET | E1000_VT_MSGTYPE_ACK, 0, 0};
	memcpy(&reply[1], addr, 6);
	e1000_write_mbx(hw, reply, 3, vf);
}

/* Whether an address belongs to someone else: another VF's record or a
 * valid receive-address entry other than the VF's own. The switch hands a
 * frame to the first entry that holds its address, so a VF given such an
 * address would take the PF's or another VF's traffic. */
bool igb_vf_addr_taken(ovx_eth_dev *dev, uint16_t vf, const u8 *addr)
{
	e1000_hw *hw = hw_of(dev);
	const uint16_t n = vf_count(dev);
	for (uint16_t u = 0; u < n; u++)
		if (u != vf && memcmp(vf_of(dev, u)->mac_addr, addr, 6) == 0)
			return true;
	const u32 lo = u32(addr[0]) | u32(addr[1]) << 8 | u32(addr[2]) << 16 | u32(addr[3]) << 24;
	const u32 hi = u32(addr[4]) | u32(addr[5]) << 8;
	const u32 own = vf_rar_index(hw, vf);
	for (u32 i = 0; i < hw->mac.rar_entry_count; i++) {
		if (i == own)
			continue;
		const u32 rah = E1000_READ_REG(hw, E1000_RAH(i));
		if ((rah & E1000_RAH_AV) && (rah & 0xFFFF) == hi && E1000_READ_REG(hw, E1000_RAL(i)) == lo)
			return true;
	}
	return false;
}

bool igb_vf_set_mac_addr(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	u8 addr[6];
	memcpy(addr, &msg[1], 6);
	if (addr[0] & 0x01)
		return false;
	static const u8 zero[6] = {};
	const bool is_zero = memcmp(addr, zero, 6) == 0;
	if (!is_zero && igb_vf_addr_taken(dev, vf, addr))
		return false;
	if (!is_zero)
		memcpy(vf_of(dev, vf)->mac_addr, addr, 6);
	set_vf_rar(hw_of(dev), vf, addr);
	return true;
}

bool igb_vf_set_multicast(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	e1000_hw *hw = hw_of(dev);
	e1000_vf_info *info = vf_of(dev, vf);
	const u32 asked = (msg[0] & E1000_VT_MSGINFO_MASK) >> E1000_VT_MSGINFO_SHIFT;
	const uint16_t count = uint16_t(asked < IGB_VF_MC_HASHES ? asked : IGB_VF_MC_HASHES);
	const auto *hashes = reinterpret_cast<const uint8_t *>(&msg[1]);
	info->mc_hash_count = count;
	for (uint16_t i = 0; i < count; i++) {
		uint16_t h;
		memcpy(&h, hashes + 2 * i, sizeof(h));
		info->mc_hashes[i] = h;
		const u32 reg = E1000_MTA + 4 * ((h >> 5) & 0x7F);
		E1000_WRITE_REG(hw, reg, E1000_READ_REG(hw, reg) | (1u << (h & 0x1F)));
	}
	return true;
}

bool igb_vf_set_vlan(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	e1000_hw *hw = hw_of(dev);
	e1000_vf_info *info = vf_of(dev, vf);
	const bool add = (msg[0] & E1000_VT_MSGINFO_MASK) != 0;
	const u32 vid = msg[1];
	/* A VF may repeat an add without end: the count stops at its top
	 * instead of wrapping to 0. */
	if (add) {
		if (info->vlan_count < UINT16_MAX)
			info->vlan_count++;
	} else if (info->vlan_count > 0) {
		info->vlan_count--;
	}
	const u32 reg = E1000_VFTA + 4 * ((vid >> 5) & 0x7F);
	const u32 bit = 1u << (vid & 0x1F);
	const u32 old = E1000_READ_REG(hw, reg);
	E1000_WRITE_REG(hw, reg, add ? old | bit : old & ~bit);
	E1000_WRITE_FLUSH(hw);
	return true;
}

bool igb_vf_set_rlpml(ovx_eth_dev *dev, uint16_t vf, const u32 *msg)
{
	e1000_hw *hw = hw_of(dev);
	const u32 size = msg[1] & E1000_VF_LPE_SIZE_MASK;
	if (size < IGB_VF_LPE_MIN || size > IGB_VF_LPE_MAX)
		return false;
	const u32 v = (E1000_READ_REG(hw, vmolr(vf)) & ~E1000_VMOLR_RLPML_MASK) | size | E1000_VMOLR_LPE;
	E1000_WRITE_REG(hw, vmolr(vf), v);
	E1000_WRITE_FLUSH(hw);
	return true;
}

void igb_rcv_msg_from_vf(ovx_eth_dev *dev, uint16_t vf)
{
	static const char fn[] = "igb_rcv_msg_from_vf";
	e1000_hw *hw = hw_of(dev);
	u32 msg[E1000_VFMAILBOX_SIZE] = {};
	if (e1000_read_mbx(hw, msg, E1000_VFMAILBOX_SIZE, vf) != E1000_SUCCESS) {
		PMD_NAMED_LOG(ERR, fn, "Error mbx recv msg from VF %d\n", vf);
		return;
	}
	if (msg[0] & (E1000_VT_MSGTYPE_ACK | E1000_VT_MSGTYPE_NACK))
		return;
	E1000_WRITE_FLUSH(hw);
	if (msg[0] == E1000_VF_RESET) {
		igb_vf_reset_msg(dev, vf);
		return;
	}
	bool accepted;
	switch (msg[0] & 0xFFFF) {
	case E1000_VF_SET_MAC_ADDR:
		accepted = igb_vf_set_mac_addr(dev, vf, msg);
		break;
	case E1000_VF_SET_MULTICAST:
		accepted = igb_vf_set_multicast(dev, vf, msg);
		break;
	case E1000_VF_SET_VLAN:
		accepted = igb_vf_set_vlan(dev, vf, msg);
		break;
	case E1000_VF_SET_LPE:
		accepted = igb_vf_set_rlpml(dev, vf, msg);
		break;
	default:
		PMD_NAMED_LOG(DEBUG, fn, "Unhandled Msg %8.8x\n", unsigned(msg[0]));
		accepted = false;
		break;
	}
	u32 reply = msg[0] | (accepted ? E1000_VT_MSGTYPE_ACK : E1000_VT_MSGTYPE_NACK) | E1000_VT_MSGTYPE_CTS;
	e1000_write_mbx(hw, &reply, 1, vf);
}

} // namespace

int igb_pf_host_init(ovx_eth_dev *dev)
{
	static const char fn[] = "igb_pf_host_init";
	e1000_adapter *ad = adapter_of(dev);
	const e1000_hw *hw = &ad->hw;
	ovx_eth_dev_sriov &sriov = dev->data->sriov;
	sriov.active = 0;
	const uint16_t n = vf_count(dev);
	if (n == 0 || (hw->mac.type != e1000_82576 && hw->mac.type != e1000_i350))
		return 0;
	if (n > IGB_MAX_VFS) {
		PMD_NAMED_LOG(ERR, fn, "%u VFs enabled, at most %u can be served\n", n, IGB_MAX_VFS);
		return -EINVAL;
	}
	ad->vfs = static_cast<e1000_vf_info *>(ovx_zmalloc("vf_info", sizeof(e1000_vf_info) * n, 0));
	if (ad->vfs == nullptr) {
		/* Without the records no VF could be answered: SR-IOV stays off. */
		PMD_NAMED_LOG(ERR, fn, "Cannot allocate memory for private VF data\n");
		return -ENOMEM;
	}
	sriov.active = IGB_SRIOV_POOLS;
	sriov.queues_per_pool = 1;
	sriov.default_vmdq_index = n;
	sriov.default_pool_queue_base = n;
	for (uint16_t v = 0; v < n; v++)
		eth_random_addr(ad->vfs[v].mac_addr);
	ad->intr.mask |= E1000_ICR_VMMB;
	return 0;
}

void igb_pf_host_uninit(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	dev->data->sriov = ovx_eth_dev_sriov{};
	ovx_free(ad->vfs);
	ad->vfs = nullptr;
}

int igb_pf_host_configure(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	const uint16_t n = vf_count(dev);
	if (n == 0 || ad->vfs == nullptr)
		return -1;
	const u32 pool = dev->data->sriov.default_vmdq_index;
	u32 vt = E1000_READ_REG(hw, E1000_VT_CTL);
	vt = (vt & ~E1000_VT_CTL_POOL_MASK) | (pool << E1000_VT_CTL_DEFAULT_POOL_SHIFT) | E1000_VT_CTL_VM_REPL_EN;
	E1000_WRITE_REG(hw, E1000_VT_CTL, vt);
	/* VF pools stay off until their VF resets; the PF's pools are on. */
	E1000_WRITE_REG(hw, E1000_VFRE, 0xFFFFFFFFu << n);
	E1000_WRITE_REG(hw, E1000_VFTE, 0xFFFFFFFFu << n);
	E1000_WRITE_REG(hw, txswc_reg(hw), E1000_TXSWC_LOOPBACK);
	u32 rah = E1000_READ_REG(hw, E1000_RAH(0)) & ~E1000_RAH_POOL_MASK;
	E1000_WRITE_REG(hw, E1000_RAH(0), rah | (E1000_RAH_POOL_1 << pool));
	E1000_WRITE_REG(hw, E1000_RCTL, E1000_READ_REG(hw, E1000_RCTL) | E1000_RCTL_VFE);
	for (u32 w = 0; w < VLAN_FILTER_TABLE_WORDS; w++)
		E1000_WRITE_REG(hw, E1000_VFTA + 4 * w, IGB_VFTA_ALL);
	e1000_vmdq_set_anti_spoofing_pf(hw, false, n);
	return 0;
}

void igb_pf_mbx_process(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	if (ad->vfs == nullptr)
		return;
	const uint16_t n = vf_count(dev);
	for (uint16_t v = 0; v < n; v++) {
		if (e1000_check_for_rst(hw, v) == E1000_SUCCESS)
			igb_vf_reset_event(dev, v);
		if (e1000_check_for_msg(hw, v) == E1000_SUCCESS)
			igb_rcv_msg_from_vf(dev, v);
		if (e1000_check_for_ack(hw, v) == E1000_SUCCESS) {
			u32 nack = E1000_VT_MSGTYPE_NACK;
			e1000_write_mbx(hw, &nack, 1, v);
		}
	}
}

} // namespace ovx::igb
