/*
 * The igb VF port ("net_e1000_igb_vf"): an 82576 or i350 virtual function.
 * Everything that changes the shared port is a request to the PF through
 * the mailbox (base/e1000_vf.*); queues and bursts are the PF port's.
 *
 * Control calls run on the control thread; the interrupt handler reads one
 * mailbox word in the interrupt thread.
 */
#include <errno.h>
#include <string.h>

#include "e1000_api.h"
#include "e1000_ethdev_common.h"
#include "e1000_mbx.h"
#include "e1000_vf.h"
#include "igb_sriov.h"
#include "e1000_82575_regs.h"
#include "ovx_bus_pci.h"
#include "ovx_eal.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_ethdev_pci.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"
#include "ovx_pmd_info.h"

namespace ovx::igb {

namespace {

// The same one-bit mask goes into EIAM, EIAC and EIMS, so vector 0 is auto-masked, auto-cleared
// and enabled together.
constexpr u32 IGBVF_MAILBOX_VECTOR = 1u << 0;
// At 10 us a poll this bounds the wait for one receive queue to 1000 * 10 us = 10 ms.
constexpr u32 IGBVF_QUEUE_STOP_POLLS = 1000; /* 10 us apart */
constexpr u32 IGBVF_STOP_WAIT_MS = 2;
constexpr uint32_t IGBVF_VLAN_WORDS = VLAN_FILTER_TABLE_WORDS;

/*
 * The VF's counters, kept in the adapter's counter area: the registers are
 * 32-bit, wrap, and are not cleared by reading, so each read adds the
 * difference to the last one.
 */
struct e1000_vf_stats {
	uint64_t base[9];
	// Raw register values at the last read. They must stay 32 bits wide like the registers, or the
	// wrap arithmetic in update_vf_stat breaks.
	uint32_t last_gprc, last_gptc, last_gorc, last_gotc, last_mprc, last_gotlbc, last_gptlbc, last_gorlbc,
		last_gprlbc;
	// Running 64-bit totals, the only part that a statistics reset sets to zero; the last_ values
	// live on across it.
	uint64_t gprc, gptc, gorc, gotc, mprc, gotlbc, gptlbc, gorlbc, gprlbc;
};
// vf_stats_of lays this struct over the adapter's e1000_hw_stats by a cast, so a larger struct
// would overwrite the adapter fields behind it.
static_assert(sizeof(e1000_vf_stats) <= sizeof(e1000_hw_stats), "kept in the PF's counter area");

e1000_vf_stats *vf_stats_of(ovx_eth_dev *dev)
{
	return reinterpret_cast<e1000_vf_stats *>(&adapter_of(dev)->stats);
}

// Unsigned 32-bit subtraction carries the total over a wrap: with last 0xFFFFFFF0 and a register
// now at 0x10, the difference is 0x20, so 32 is added. Only one wrap between two reads can be
// seen; a byte counter at 1 Gb/s wraps after about 34 seconds, so statistics must be read more
// often than that to stay exact.
void update_vf_stat(e1000_hw *hw, u32 reg, uint32_t &last, uint64_t &total)
{
	// One read serves both the difference and the new last value; a second read would lose
	// whatever was counted in between.
	const uint32_t now = E1000_READ_REG(hw, reg);
	total += uint32_t(now - last);
	last = now;
}

void eth_igbvf_stats_update(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	e1000_vf_stats *s = vf_stats_of(dev);
	update_vf_stat(hw, E1000_VFGPRC, s->last_gprc, s->gprc);
	update_vf_stat(hw, E1000_VFGORC, s->last_gorc, s->gorc);
	update_vf_stat(hw, E1000_VFGPTC, s->last_gptc, s->gptc);
	update_vf_stat(hw, E1000_VFGOTC, s->last_gotc, s->gotc);
	update_vf_stat(hw, E1000_VFMPRC, s->last_mprc, s->mprc);
	update_vf_stat(hw, E1000_VFGPRLBC, s->last_gprlbc, s->gprlbc);
	update_vf_stat(hw, E1000_VFGORLBC, s->last_gorlbc, s->gorlbc);
	update_vf_stat(hw, E1000_VFGPTLBC, s->last_gptlbc, s->gptlbc);
	update_vf_stat(hw, E1000_VFGOTLBC, s->last_gotlbc, s->gotlbc);
}

// Values and names are both built from this table, so its order fixes the index that ties a value
// to its name. An offset must point at one of the 64-bit totals, not at a last_ field.
constexpr ethdev::xstat_field ovx_igbvf_stats_strings[] = {
	{"rx_multicast_packets", offsetof(e1000_vf_stats, mprc)},
	{"rx_good_loopback_packets", offsetof(e1000_vf_stats, gprlbc)},
	{"tx_good_loopback_packets", offsetof(e1000_vf_stats, gptlbc)},
	{"rx_good_loopback_bytes", offsetof(e1000_vf_stats, gorlbc)},
	{"tx_good_loopback_bytes", offsetof(e1000_vf_stats, gotlbc)},
};
constexpr unsigned IGBVF_NB_XSTATS = sizeof(ovx_igbvf_stats_strings) / sizeof(ovx_igbvf_stats_strings[0]);

int eth_igbvf_stats_get(ovx_eth_dev *dev, ovx_eth_stats *st)
{
	eth_igbvf_stats_update(dev);
	if (st == nullptr)
		return -EINVAL;
	const e1000_vf_stats *s = vf_stats_of(dev);
	st->ipackets = s->gprc;
	st->opackets = s->gptc;
	st->ibytes = s->gorc;
	st->obytes = s->gotc;
	return 0;
}

// The update comes first so that the last_ values catch up with the registers. With last at 100
// and the register at 150, skipping it would make a later read at 160 report 60 packets since the
// reset instead of 10.
void eth_igbvf_stats_reset(ovx_eth_dev *dev)
{
	eth_igbvf_stats_update(dev);
	e1000_vf_stats *s = vf_stats_of(dev);
	s->gprc = s->gptc = s->gorc = s->gotc = s->mprc = 0;
	s->gotlbc = s->gptlbc = s->gorlbc = s->gprlbc = 0;
}

int eth_igbvf_xstats_get(ovx_eth_dev *dev, ovx_eth_xstat *xstats, unsigned n)
{
	// The table has five entries, so an n of 0 to 4 writes nothing and returns 5, which lets a
	// caller ask for the size first.
	if (n < IGBVF_NB_XSTATS)
		return int(IGBVF_NB_XSTATS);
	eth_igbvf_stats_update(dev);
	if (xstats == nullptr)
		return 0;
	ethdev::xstats_values(ovx_igbvf_stats_strings, vf_stats_of(dev), xstats);
	return int(IGBVF_NB_XSTATS);
}

int eth_igbvf_xstats_get_names(ovx_eth_dev *, ovx_eth_xstat_name *names, unsigned)
{
	// A null array asks for the count alone. The size argument is not consulted, so a non-null
	// array must have room for all five names.
	if (names != nullptr)
		ethdev::xstats_names(ovx_igbvf_stats_strings, names);
	return int(IGBVF_NB_XSTATS);
}

/* ---- life cycle ----------------------------------------------------------------------- */

int igbvf_dev_configure(ovx_eth_dev *dev)
{
	ovx_eth_conf &conf = dev->data->conf;
	PMD_INIT_LOG(DEBUG, "Configured Virtual Function port id: %d\n", dev->data->port_id);
	// A request to keep the CRC is not refused: the setting is overwritten in the port's own
	// configuration, so later readers of it see what the hardware really does.
	if (!conf.rxmode.hw_strip_crc) {
		PMD_INIT_LOG(NOTICE, "VF can't disable HW CRC Strip\n");
		conf.rxmode.hw_strip_crc = 1;
	}
	return 0;
}

/* Every VLAN of the shadow, added or withdrawn at the PF. */
void igbvf_set_vfta_all(ovx_eth_dev *dev, bool on)
{
	// Bit b of word w stands for VLAN w * 32 + b, so bit 4 of word 3 is VLAN 100. The shadow
	// itself is not changed, which is how the VLANs withdrawn by a stop can be added again by the
	// next start. Results of the single requests are not collected.
	e1000_adapter *ad = adapter_of(dev);
	for (uint32_t w = 0; w < IGBVF_VLAN_WORDS; w++)
		for (uint32_t b = 0; b < 32; b++)
			if (ad->vlan_shadow[w] & (1u << b))
				e1000_vfta_set_vf(&ad->hw, u16(w * 32 + b), on);
}

// Quiets the port in a fixed order: interrupts, transmit queues, receive queues, VLANs at the PF,
// and only then the driver's rings and the interrupt vectors.
void igbvf_dev_stop(ovx_eth_dev *dev)
{
	e1000_hw *hw = hw_of(dev);
	ovx_intr_handle *h = dev->intr_handle;
	// The queue loops below run to the device's maximum from this record, not to the number of
	// queues the application set up.
	ovx_eth_dev_info info{};
	eth_igbvf_infos_get(dev, &info);
	E1000_WRITE_REG(hw, E1000_EIMC, IGBVF_EIMC_ALL);
	// The flush pushes the mask write out to the device before the EICR read that follows, which
	// discards causes already pending.
	E1000_WRITE_FLUSH(hw);
	(void)E1000_READ_REG(hw, E1000_EICR);
	for (unsigned q = 0; q < info.max_tx_queues; q++)
		E1000_WRITE_REG(hw, E1000_TXDCTL(q), IGBVF_TXDCTL_SWFLSH);
	for (unsigned q = 0; q < info.max_rx_queues; q++) {
		E1000_WRITE_REG(hw, E1000_RXDCTL(q), E1000_READ_REG(hw, E1000_RXDCTL(q)) & ~E1000_RXDCTL_QUEUE_ENABLE);
		// The enable bit may stay set for a while after the write, until the hardware has wound
		// the queue down, so it is polled. A queue that does not stop within the limit is passed
		// over without an error.
		for (u32 poll = 0; poll < IGBVF_QUEUE_STOP_POLLS; poll++) {
			if (!(E1000_READ_REG(hw, E1000_RXDCTL(q)) & E1000_RXDCTL_QUEUE_ENABLE))
				break;
			ovx_delay_us(10);
		}
	}
	E1000_WRITE_FLUSH(hw);
	// Gives transfers still under way time to end before igb_dev_clear_queues touches the rings.
	ovx_delay_ms(IGBVF_STOP_WAIT_MS);
	igbvf_set_vfta_all(dev, false);
	igb_dev_clear_queues(dev);
	ovx_intr_disable(h);
	ovx_intr_efd_disable(h);
	ovx_free(h->intr_vec);
	// Start allocates this array only when the pointer is null, so clearing it makes the next
	// start size it for the queue count of that time.
	h->intr_vec = nullptr;
}

int igbvf_dev_start(ovx_eth_dev *dev)
{
	static const char fn[] = "igbvf_dev_start";
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	ovx_intr_handle *h = dev->intr_handle;
	// The reset has to lead, since the VLAN requests and the queue set-up below would not outlast
	// it.
	hw->mac.ops.reset_hw(hw);
	ad->stopped = 0;
	igbvf_set_vfta_all(dev, true);
	eth_igbvf_tx_init(dev);
	int ret = eth_igbvf_rx_init(dev);
	// Transmit is already set up at this point, so a receive failure clears the queues of both
	// directions before returning.
	if (ret != 0) {
		PMD_NAMED_LOG(ERR, fn, "Unable to initialize RX hardware\n");
		igb_dev_clear_queues(dev);
		return ret;
	}
	// Event descriptors, one for each receive queue, are wanted only if the handle can have
	// several vectors and the application asked for receive interrupts.
	if (ovx_intr_cap_multiple(h) && dev->data->conf.intr_conf.rxq) {
		ret = ovx_intr_efd_enable(h, dev->data->nb_rx_queues);
		if (ret != 0)
			return ret;
	}
	if (ovx_intr_dp_is_en(h) && h->intr_vec == nullptr) {
		// With no receive queues the array still gets one entry, so the size asked for is never
		// zero.
		h->intr_vec = static_cast<int *>(
			ovx_zmalloc("intr_vec", sizeof(int) * OVX_MAX(dev->data->nb_rx_queues, uint16_t(1)), 0));
		if (h->intr_vec == nullptr) {
			PMD_NAMED_LOG(ERR, fn, "Failed to allocate %d rx_queues intr_vec\n", dev->data->nb_rx_queues);
			return -ENOMEM;
		}
	}
	if (ovx_intr_dp_is_en(h))
		E1000_WRITE_REG(hw, E1000_IVAR_MISC, IGBVF_IVAR_MISC_VALID);
	ovx_intr_enable(h);
	// Auto-mask and auto-clear are set before EIMS unmasks the vector, so even the first interrupt
	// is delivered under them. The interrupt handler repeats the same sequence.
	E1000_WRITE_REG(hw, E1000_EIAM, IGBVF_MAILBOX_VECTOR);
	E1000_WRITE_REG(hw, E1000_EIAC, IGBVF_MAILBOX_VECTOR);
	E1000_WRITE_REG(hw, E1000_EIMS, IGBVF_MAILBOX_VECTOR);
	E1000_WRITE_FLUSH(hw);
	return 0;
}

void igbvf_dev_close(ovx_eth_dev *dev)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	e1000_reset_hw(hw);
	igbvf_dev_stop(dev);
	// eth_igbvf_dev_uninit looks at this flag and skips the close when it is already set; init and
	// start set it back to 0.
	ad->stopped = 1;
	igb_dev_free_queues(dev);
	/* The zero address makes the PF clear this VF's receive-address entry. */
	u8 zero[OVX_ETHER_ADDR_LEN] = {};
	hw->mac.ops.rar_set(hw, zero, 0);
}

/* ---- receive modes, address, VLAN ------------------------------------------------------ */

void igbvf_promiscuous_enable(ovx_eth_dev *dev)
{
	e1000_promisc_set_vf(hw_of(dev), e1000_promisc_enabled);
}

void igbvf_promiscuous_disable(ovx_eth_dev *dev)
{
	// The PF is told one mode at a time, so leaving promiscuous mode must name the one to fall
	// back to: all-multicast if the port still has it on, otherwise none.
	e1000_promisc_set_vf(hw_of(dev), dev->data->all_multicast ? e1000_promisc_multicast : e1000_promisc_disabled);
}

void igbvf_allmulticast_enable(ovx_eth_dev *dev)
{
	// While the port is promiscuous nothing is sent, as this request would replace the wider mode.
	// The setting takes effect later, when igbvf_promiscuous_disable reads the all_multicast flag.
	if (!dev->data->promiscuous)
		e1000_promisc_set_vf(hw_of(dev), e1000_promisc_multicast);
}

void igbvf_allmulticast_disable(ovx_eth_dev *dev)
{
	if (!dev->data->promiscuous)
		e1000_promisc_set_vf(hw_of(dev), e1000_promisc_disabled);
}

void igbvf_default_mac_addr_set(ovx_eth_dev *dev, ovx_ether_addr *addr)
{
	e1000_hw *hw = hw_of(dev);
	/* The port's start replays its address right after the reset through
	 * the PF, which filters on it already; a PF that assigned the address
	 * administratively refuses every such request and logs it as an
	 * attempt to override it. */
	if (memcmp(addr->addr_bytes, hw->mac.addr, OVX_ETHER_ADDR_LEN) == 0)
		return;
	hw->mac.ops.rar_set(hw, addr->addr_bytes, 0);
}

int igbvf_vlan_filter_set(ovx_eth_dev *dev, uint16_t vid, int on)
{
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	// Word 0 holds the request type and the add flag, word 1 the VLAN ID. The PF's reply is read
	// back into the same buffer, so the request is gone after read_posted.
	u32 msg[2] = {E1000_VF_SET_VLAN | (on ? E1000_VF_SET_VLAN_ADD : 0u), vid};
	s32 err = hw->mbx.ops.write_posted(hw, msg, 2, 0);
	if (err == E1000_SUCCESS)
		err = hw->mbx.ops.read_posted(hw, msg, 2, 0);
	int ret = 0;
	// A failed mailbox exchange gives -EIO. The CTS bit is masked off before the comparison
	// because the PF may set it on a reply whatever its verdict.
	if (err != E1000_SUCCESS)
		ret = -EIO;
	else if ((msg[0] & ~E1000_VT_MSGTYPE_CTS) == (E1000_VF_SET_VLAN | E1000_VT_MSGTYPE_NACK))
		ret = -EINVAL;
	if (ret != 0) {
		PMD_INIT_LOG(ERR, "Unable to set VF vlan\n");
		return ret;
	}
	// VLAN 100 lands in word 100 >> 5 = 3 at bit 100 & 31 = 4, and VLAN 4095 in the last word,
	// 127, at bit 31. The shadow is changed only after the error return above, so a request that
	// failed there is not replayed at the next start.
	const uint32_t word = (vid >> 5) & 0x7F, bit = 1u << (vid & 0x1F);
	if (on)
		ad->vlan_shadow[word] |= bit;
	else
		ad->vlan_shadow[word] &= ~bit;
	return 0;
}

/* ---- interrupts -------------------------------------------------------------------------- */

} // namespace

void eth_igbvf_interrupt_handler(void *param)
{
	auto *dev = static_cast<ovx_eth_dev *>(param);
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	// All vectors are masked while the cause is handled and are enabled again by the EIMS write at
	// the end.
	E1000_WRITE_REG(hw, E1000_EIMC, IGBVF_EIMC_ALL);
	E1000_WRITE_FLUSH(hw);
	const u32 eicr = E1000_READ_REG(hw, E1000_EICR);
	/* The mailbox vector is auto-cleared: a zero cause is the mailbox. */
	if (eicr == 0)
		ad->intr.flags |= IGB_FLAG_MAILBOX;
	else
		ad->intr.flags = 0;
	if (ad->intr.flags & IGB_FLAG_MAILBOX) {
		// Only the PF's control message raises the reset event; another word, or a failed read, is
		// dropped. The port is not reset here: that is left to the application's callback.
		u32 msg = 0;
		if (e1000_read_mbx(hw, &msg, 1, 0) == E1000_SUCCESS && msg == E1000_PF_CONTROL_MSG)
			_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_RESET, nullptr, nullptr);
		ad->intr.flags &= ~IGB_FLAG_MAILBOX;
	}
	E1000_WRITE_REG(hw, E1000_EIAM, IGBVF_MAILBOX_VECTOR);
	E1000_WRITE_REG(hw, E1000_EIAC, IGBVF_MAILBOX_VECTOR);
	// Undoes the masking done on entry. Without this write and the ovx_intr_enable below, no
	// further mailbox interrupt would arrive.
	E1000_WRITE_REG(hw, E1000_EIMS, IGBVF_MAILBOX_VECTOR);
	E1000_WRITE_FLUSH(hw);
	ovx_intr_enable(dev->intr_handle);
}

namespace {

/* ---- init and teardown ---------------------------------------------------------------------- */

int eth_igbvf_dev_init(ovx_eth_dev *dev)
{
	static const char fn[] = "eth_igbvf_dev_init";
	// These pointers are set ahead of the process check because function addresses belong to one
	// process, so a secondary process needs its own.
	dev->rx_burst = eth_igb_recv_pkts;
	dev->tx_burst = eth_igb_xmit_pkts;
	dev->tx_prepare = eth_igb_prep_pkts;
	dev->dev_ops = &igbvf_eth_dev_ops;
	// A secondary process leaves the hardware and the shared port data as the primary set them up;
	// it only reads scattered_rx to pick the matching receive function.
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY) {
		if (dev->data->scattered_rx)
			dev->rx_burst = eth_igb_recv_scattered_pkts;
		return 0;
	}
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev->device);
	e1000_adapter *ad = adapter_of(dev);
	e1000_hw *hw = &ad->hw;
	ovx_eth_copy_pci_info(dev, pci);
	hw->hw_addr = static_cast<u8 *>(pci->mem_resource[0].addr);
	hw->device_id = pci->id.device_id;
	hw->vendor_id = pci->id.vendor_id;
	hw->subsystem_vendor_id = pci->id.subsystem_vendor_id;
	hw->subsystem_device_id = pci->id.subsystem_device_id;
	// Without a mapped BAR 0 there are no registers to reach, so init ends before the first
	// access.
	if (hw->hw_addr == nullptr)
		return -ENODEV;
	ad->stopped = 0;
	// An empty shadow means the first start requests no VLANs until the application has added
	// some.
	memset(ad->vlan_shadow, 0, sizeof(ad->vlan_shadow));

	// Fills in the function tables for a VF; the mbx.ops and mac.ops calls below depend on it.
	const s32 status = e1000_setup_init_funcs(hw, true);
	if (status != E1000_SUCCESS) {
		PMD_NAMED_LOG(ERR, fn, "Shared code init failed for igbvf: %d\n", int(status));
		return -EIO;
	}
	// The mailbox must be ready before reset_hw, since a VF's reset is a conversation with the PF.
	hw->mbx.ops.init_params(hw);
	E1000_WRITE_REG(hw, E1000_EIMC, IGBVF_EIMC_ALL);
	E1000_WRITE_FLUSH(hw);
	hw->mac.ops.reset_hw(hw);
	/* Counters count from what the registers hold at init. */
	memset(&ad->stats, 0, sizeof(ad->stats));
	// With a register at 500, the update leaves both last and total at 500, and the reset then
	// zeroes only the total. A later read at 520 therefore reports 20.
	eth_igbvf_stats_update(dev);
	eth_igbvf_stats_reset(dev);

	const size_t bytes = size_t(OVX_ETHER_ADDR_LEN) * hw->mac.rar_entry_count;
	dev->data->mac_addrs = static_cast<ovx_ether_addr *>(ovx_zmalloc("igbvf", bytes, 0));
	if (dev->data->mac_addrs == nullptr) {
		PMD_NAMED_LOG(ERR, fn, "Failed to allocate %d bytes needed to store MAC addresses\n", int(bytes));
		return -ENOMEM;
	}
	u8 *perm = hw->mac.perm_addr;
	static const u8 zero[OVX_ETHER_ADDR_LEN] = {};
	// An all-zero address after the reset means that the PF assigned none. perm points into
	// hw->mac, so the random address becomes the permanent one there as well.
	if (memcmp(perm, zero, OVX_ETHER_ADDR_LEN) == 0) {
		eth_random_addr(perm);
		PMD_NAMED_LOG(INFO, fn, "\tVF MAC address not assigned by Host PF\n");
		PMD_NAMED_LOG(INFO, fn, "\tAssign randomly generated MAC address %02x:%02x:%02x:%02x:%02x:%02x\n",
			      perm[0], perm[1], perm[2], perm[3], perm[4], perm[5]);
	}
	/* Only an address of our own is news to the PF. */
	const int ret = memcmp(perm, hw->mac.addr, OVX_ETHER_ADDR_LEN) == 0 ? 0 : e1000_rar_set(hw, perm, 0);
	if (ret != 0) {
		// Nothing else has been acquired by this function so far, and the null pointer keeps the
		// port data from referring to freed memory.
		ovx_free(dev->data->mac_addrs);
		dev->data->mac_addrs = nullptr;
		return ret;
	}
	memcpy(&dev->data->mac_addrs[0], perm, OVX_ETHER_ADDR_LEN);
	PMD_NAMED_LOG(DEBUG, fn, "port %d vendorID=0x%x deviceID=0x%x mac.type=%s\n", dev->data->port_id,
		      hw->vendor_id, hw->device_id, "igb_mac_82576_vf");
	// Registered as the last step, so the handler cannot run on a half-built port and the error
	// returns above have no callback to remove.
	ovx_intr_callback_register(dev->intr_handle, eth_igbvf_interrupt_handler, dev);
	return 0;
}

int eth_igbvf_dev_uninit(ovx_eth_dev *dev)
{
	if (ovx_eal_process_type() != OVX_PROC_PRIMARY)
		return -1;
	e1000_adapter *ad = adapter_of(dev);
	// Init leaves the flag at 0, so a port that was never started is closed here too.
	if (!ad->stopped)
		igbvf_dev_close(dev);
	e1000::detach_port(dev, dev->intr_handle, eth_igbvf_interrupt_handler);
	return 0;
}

int eth_igbvf_pci_probe(ovx_pci_driver *, ovx_pci_device *pci_dev)
{
	return ovx_eth_dev_pci_generic_probe(pci_dev, sizeof(e1000_adapter), eth_igbvf_dev_init);
}

int eth_igbvf_pci_remove(ovx_pci_device *pci_dev)
{
	return e1000::pci_remove(pci_dev, eth_igbvf_dev_uninit);
}

#define IGBVF_ID(dev) {OVX_PCI_DEVICE(0x8086, dev)}
// The all-zero entry ends the table and must stay last, since the table carries no length.
constexpr ovx_pci_id pci_id_igbvf_map[] = {
	IGBVF_ID(0x10CA), IGBVF_ID(0x152D), IGBVF_ID(0x1520), IGBVF_ID(0x152F), {0, 0, 0, 0, 0},
};
#undef IGBVF_ID

} // namespace

/* The VF port's 26 operations. */
const eth_dev_ops igbvf_eth_dev_ops = [] {
	// Value initialisation leaves every operation that is not assigned below null.
	eth_dev_ops o{};
	o.dev_configure = igbvf_dev_configure;
	o.dev_start = igbvf_dev_start;
	o.dev_stop = igbvf_dev_stop;
	o.dev_close = igbvf_dev_close;
	o.link_update = eth_igb_link_update;
	o.promiscuous_enable = igbvf_promiscuous_enable;
	o.promiscuous_disable = igbvf_promiscuous_disable;
	o.allmulticast_enable = igbvf_allmulticast_enable;
	o.allmulticast_disable = igbvf_allmulticast_disable;
	o.mac_addr_set = igbvf_default_mac_addr_set;
	o.set_mc_addr_list = eth_igb_set_mc_addr_list;
	o.stats_get = eth_igbvf_stats_get;
	o.stats_reset = eth_igbvf_stats_reset;
	// Basic and extended statistics share one set of totals, so resetting either kind clears both.
	o.xstats_reset = eth_igbvf_stats_reset;
	o.xstats_get = eth_igbvf_xstats_get;
	o.xstats_get_names = eth_igbvf_xstats_get_names;
	o.dev_info_get = eth_igbvf_infos_get;
	o.dev_supported_ptypes_get = eth_igb_supported_ptypes_get;
	o.vlan_filter_set = igbvf_vlan_filter_set;
	o.get_regs = igbvf_get_regs;
	o.rxq_info_get = igb_rxq_info_get;
	o.txq_info_get = igb_txq_info_get;
	o.rx_queue_setup = eth_igb_rx_queue_setup;
	o.rx_queue_release = eth_igb_rx_queue_release;
	o.tx_queue_setup = eth_igb_tx_queue_setup;
	o.tx_queue_release = eth_igb_tx_queue_release;
	return o;
}();

} // namespace ovx::igb

/* The VF driver record; its name is set by the registering constructor. */
ovx_pci_driver ovx_igbvf_pmd = {
	.next = {},
	.driver = {},
	.bus = nullptr,
	.probe = ovx::igb::eth_igbvf_pci_probe,
	.remove = ovx::igb::eth_igbvf_pci_remove,
	.id_table = ovx::igb::pci_id_igbvf_map,
	.drv_flags = OVX_PCI_DRV_NEED_MAPPING | OVX_PCI_DRV_IOVA_AS_VA,
};

/* The constructor pciinitfn_net_e1000_igb_vf names the record and registers it. */
OVX_PMD_REGISTER_PCI(net_e1000_igb_vf, ovx_igbvf_pmd)

namespace {
using ovx::igb::pci_id_igbvf_map;
} // namespace
// The macro stands outside the driver's namespace, so the using-declaration above is what lets it
// name the ID table unqualified.
OVX_PMD_INFO_PCI(net_e1000_igb_vf, "* igb_uio | vfio-pci", pci_id_igbvf_map);
