/*
 * The 10 GbE port's link and interrupts: the link read, the status line,
 * the interrupt handler and the delayed link re-check it arms, the
 * receive-queue interrupt switches and the MSI-X vector layout of start.
 *
 * The handlers run in the interrupt thread, the rest in the caller's. The
 * link word is published with one 64-bit compare-and-set. While a
 * re-check is pending only the link cause is masked, so a second link
 * interrupt cannot arm a second alarm.
 */
#include <errno.h>

#include "ixgbe_ethdev.h"
#include "ixgbe_phy.h"
#include "ixgbe_port_regs.h"
#include "ixgbe_stubs.h"
#include "ovx_alarm.h"
#include "ovx_bus_pci.h"
#include "ovx_interrupts.h"

namespace ovx::ixgbe {

void ixgbe_link_config_fiber(ixgbe_adapter *ad)
{
	ixgbe_hw *hw = &ad->hw;
	if (!(ad->irq.flags & IXGBE_IRQ_LINK_CONFIG) || ixgbe_get_media_type(hw) != IXGBE_MEDIA_FIBER)
		return;
	ixgbe_link_speed speed = hw->phy.autoneg_advertised;
	bool autoneg = false;
	if (speed == 0)
		ixgbe_get_link_capabilities(hw, &speed, &autoneg);
	ixgbe_setup_link(hw, speed, true);
}

namespace {

constexpr uint64_t IXGBE_LINK_DOWN_CHECK_US = 4000000; /* a link that was up is likely going down */
constexpr uint64_t IXGBE_LINK_UP_CHECK_US = 1000000;

ovx_intr_handle *intr_of(const ovx_eth_dev *dev)
{
	return &OVX_DEV_TO_PCI(dev->device)->intr_handle;
}

/* The link read with its hardware check, as link_update and both handlers run it. */
int link_read(ovx_eth_dev *dev, int wait)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	ovx_eth_link old;
	ovx_eth_link_load(dev, &old);
	hw->mac.need_link_check = 1;

	ixgbe_link_config_fiber(ad);

	const bool wait_now = wait != 0 && !dev->data->conf.intr_conf.lsc;
	ixgbe_link_speed hw_speed = 0;
	bool up = false;
	ovx_eth_link link{};
	if (ixgbe_check_link(hw, &hw_speed, &up, wait_now) != 0) {
		link.link_autoneg = OVX_ETH_LINK_AUTONEG;
		link.link_speed = OVX_ETH_SPEED_NUM_100M;
		link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
		link.link_status = OVX_ETH_LINK_DOWN;
	} else {
		link = ixgbe_link_word(up, hw_speed);
		if (up)
			ad->irq.flags &= ~IXGBE_IRQ_LINK_CONFIG;
		else
			ad->irq.flags |= IXGBE_IRQ_LINK_CONFIG;
	}
	ovx_eth_link_store(dev, &link);
	return link.link_status != old.link_status ? 0 : -1;
}

void unmask(ixgbe_adapter *ad)
{
	IXGBE_WRITE_REG(&ad->hw, IXGBE_EIMS, ad->irq.enabled);
	IXGBE_WRITE_FLUSH(&ad->hw);
}

bool phy_alarm_source(const ixgbe_hw *hw)
{
	return hw->mac.type == IXGBE_MAC_X550EM_X && hw->phy.type == IXGBE_PHY_TYPE_EXT_T_X550EM;
}

} // namespace

ovx_eth_link ixgbe_link_word(bool up, ixgbe_link_speed hw_speed)
{
	ovx_eth_link link{};
	link.link_autoneg = OVX_ETH_LINK_AUTONEG;
	if (!up) {
		link.link_speed = OVX_ETH_SPEED_NUM_NONE;
		link.link_duplex = OVX_ETH_LINK_HALF_DUPLEX;
		link.link_status = OVX_ETH_LINK_DOWN;
		return link;
	}
	link.link_status = OVX_ETH_LINK_UP;
	link.link_duplex = OVX_ETH_LINK_FULL_DUPLEX;
	switch (hw_speed) {
	case IXGBE_LINK_SPEED_10GB_FULL: link.link_speed = OVX_ETH_SPEED_NUM_10G; break;
	case IXGBE_LINK_SPEED_1GB_FULL: link.link_speed = OVX_ETH_SPEED_NUM_1G; break;
	case IXGBE_LINK_SPEED_2_5GB_FULL: link.link_speed = OVX_ETH_SPEED_NUM_2_5G; break;
	case IXGBE_LINK_SPEED_5GB_FULL: link.link_speed = OVX_ETH_SPEED_NUM_5G; break;
	default: link.link_speed = OVX_ETH_SPEED_NUM_100M; break;
	}
	return link;
}

void ixgbe_disable_intr(ixgbe_hw *hw)
{
	if (hw->mac.type == IXGBE_MAC_82598) {
		IXGBE_WRITE_REG(hw, IXGBE_EIMC, IXGBE_IRQ_CLEAR_MASK);
	} else {
		IXGBE_WRITE_REG(hw, IXGBE_EIMC, IXGBE_EIMC_NON_QUEUE_82599);
		IXGBE_WRITE_REG(hw, IXGBE_EIMC_EX(0), IXGBE_IRQ_CLEAR_MASK);
		IXGBE_WRITE_REG(hw, IXGBE_EIMC_EX(1), IXGBE_IRQ_CLEAR_MASK);
	}
	IXGBE_WRITE_FLUSH(hw);
}

void ixgbe_enable_intr(ovx_eth_dev *dev)
{
	unmask(adapter_of(dev));
}

void ixgbevf_intr_disable(ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_VTEIMC, IXGBE_VF_IRQ_CLEAR_MASK);
	IXGBE_READ_REG(hw, IXGBE_VFSTATUS);
}

void ixgbevf_intr_enable(ixgbe_hw *hw)
{
	IXGBE_WRITE_REG(hw, IXGBE_VTEIAM, IXGBE_VF_IRQ_ENABLE_MASK);
	IXGBE_WRITE_REG(hw, IXGBE_VTEIAC, IXGBE_VF_IRQ_ENABLE_MASK);
	IXGBE_WRITE_REG(hw, IXGBE_VTEIMS, IXGBE_VF_IRQ_ENABLE_MASK);
	IXGBE_READ_REG(hw, IXGBE_VFSTATUS);
}

int ixgbe_dev_link_update(ovx_eth_dev *dev, int wait_to_complete)
{
	return link_read(dev, wait_to_complete);
}

void ixgbe_dev_link_status_print(ovx_eth_dev *dev)
{
	ovx_pci_device *pci = OVX_DEV_TO_PCI(dev->device);
	ovx_eth_link link;
	ovx_eth_link_load(dev, &link);
	if (link.link_status)
		PMD_INIT_LOG(INFO, "Port %d: Link Up - speed %u Mbps - %s\n", dev->data->port_id, link.link_speed,
			     link.link_duplex == OVX_ETH_LINK_FULL_DUPLEX ? "full-duplex" : "half-duplex");
	else
		PMD_INIT_LOG(INFO, " Port %d: Link Down\n", dev->data->port_id);
	PMD_INIT_LOG(DEBUG, "PCI Address: %.4x:%.2x:%.2x.%x\n", pci->addr.domain, pci->addr.bus, pci->addr.devid,
		     pci->addr.function);
}

void ixgbe_dev_interrupt_handler(void *param)
{
	auto *dev = static_cast<ovx_eth_dev *>(param);
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;

	ovx_spinlock_lock(&ad->irq.lock);
	ixgbe_disable_intr(hw);
	const u32 eicr = IXGBE_READ_REG(hw, IXGBE_EICR);
	ad->irq.flags = 0;
	if (eicr & IXGBE_EICR_LSC)
		ad->irq.flags |= IXGBE_IRQ_LINK_UPDATE;
	if (eicr & IXGBE_EICR_MAILBOX)
		ad->irq.flags |= IXGBE_IRQ_MAILBOX;
	if (eicr & IXGBE_EICR_MACSEC)
		ad->irq.flags |= IXGBE_IRQ_MACSEC;
	if ((eicr & IXGBE_EICR_GPI_SDP0_X550EM_X) && phy_alarm_source(hw))
		ad->irq.flags |= IXGBE_IRQ_PHY;

	if (ad->irq.flags & IXGBE_IRQ_MAILBOX) {
		ixgbe_pf_mbx_process(dev);
		ad->irq.flags &= ~IXGBE_IRQ_MAILBOX;
	}
	if (ad->irq.flags & IXGBE_IRQ_PHY) {
		ixgbe_handle_lasi(hw);
		ad->irq.flags &= ~IXGBE_IRQ_PHY;
	}
	if (ad->irq.flags & IXGBE_IRQ_LINK_UPDATE) {
		ovx_eth_link old;
		ovx_eth_link_load(dev, &old);
		link_read(dev, 0);
		ixgbe_dev_link_status_print(dev);
		const uint64_t us = old.link_status ? IXGBE_LINK_DOWN_CHECK_US : IXGBE_LINK_UP_CHECK_US;
		if (!ad->irq.no_recheck && ovx_eal_alarm_set(us, ixgbe_dev_interrupt_delayed_handler, dev) >= 0) {
			ad->irq.saved = ad->irq.enabled;
			ad->irq.enabled &= ~IXGBE_EICR_LSC;
		}
	}
	unmask(ad);
	ovx_intr_enable(intr_of(dev));
	ovx_spinlock_unlock(&ad->irq.lock);
}

void ixgbe_dev_interrupt_delayed_handler(void *param)
{
	auto *dev = static_cast<ovx_eth_dev *>(param);
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;

	ixgbe_disable_intr(hw);
	const u32 eicr = IXGBE_READ_REG(hw, IXGBE_EICR);
	if (eicr & IXGBE_EICR_MAILBOX)
		ixgbe_pf_mbx_process(dev);
	if (ad->irq.flags & IXGBE_IRQ_PHY) {
		ixgbe_handle_lasi(hw);
		ad->irq.flags &= ~IXGBE_IRQ_PHY;
	}
	if (ad->irq.flags & IXGBE_IRQ_LINK_UPDATE) {
		link_read(dev, 0);
		ad->irq.flags &= ~IXGBE_IRQ_LINK_UPDATE;
		ixgbe_dev_link_status_print(dev);
		_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_INTR_LSC, nullptr, nullptr);
	}
	if (ad->irq.flags & IXGBE_IRQ_MACSEC) {
		_ovx_eth_dev_callback_process(dev, OVX_ETH_EVENT_MACSEC, nullptr, nullptr);
		ad->irq.flags &= ~IXGBE_IRQ_MACSEC;
	}
	ad->irq.enabled = ad->irq.saved;
	ad->irq.saved = 0;
	unmask(ad);
	ovx_intr_enable(intr_of(dev));
}

void ixgbe_cancel_delayed_handler(ovx_eth_dev *dev)
{
	ixgbe_adapter *ad = adapter_of(dev);
	/* A handler running now ends first (its re-check armed); later ones
	 * arm none. The re-check itself takes no lock: the cancel waits for
	 * one that is running. */
	ovx_spinlock_lock(&ad->irq.lock);
	ad->irq.no_recheck = true;
	ovx_spinlock_unlock(&ad->irq.lock);
	if (ovx_eal_alarm_cancel(ixgbe_dev_interrupt_delayed_handler, dev) > 0) {
		ad->irq.enabled = ad->irq.saved;
		ad->irq.saved = 0;
	}
}

int ixgbe_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	if (queue_id < 16) {
		ixgbe_disable_intr(hw);
		ad->irq.enabled |= 1u << queue_id;
		unmask(ad);
	} else if (queue_id < 32) {
		IXGBE_WRITE_REG(hw, IXGBE_EIMS_EX(0), IXGBE_READ_REG(hw, IXGBE_EIMS_EX(0)) | 1u << queue_id);
	} else if (queue_id < 64) {
		IXGBE_WRITE_REG(hw, IXGBE_EIMS_EX(1), IXGBE_READ_REG(hw, IXGBE_EIMS_EX(1)) | 1u << (queue_id - 32));
	}
	ovx_intr_enable(intr_of(dev));
	return 0;
}

int ixgbe_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id)
{
	ixgbe_adapter *ad = adapter_of(dev);
	ixgbe_hw *hw = &ad->hw;
	if (queue_id < 16) {
		ixgbe_disable_intr(hw);
		ad->irq.enabled &= ~(1u << queue_id);
		/* Masking all leaves the 16 queue causes set on all but the
		 * 82598, and a mask-set write cannot clear one: the queue's
		 * bit is cleared on its own. */
		IXGBE_WRITE_REG(hw, IXGBE_EIMC, 1u << queue_id);
		unmask(ad);
	} else if (queue_id < 32) {
		IXGBE_WRITE_REG(hw, IXGBE_EIMS_EX(0), IXGBE_READ_REG(hw, IXGBE_EIMS_EX(0)) & ~(1u << queue_id));
	} else if (queue_id < 64) {
		IXGBE_WRITE_REG(hw, IXGBE_EIMS_EX(1),
				IXGBE_READ_REG(hw, IXGBE_EIMS_EX(1)) & ~(1u << (queue_id - 32)));
	}
	return 0;
}

namespace {

/* Maps receive queue q's cause to `vector` (valid bit included). */
void set_ivar_rx(ixgbe_hw *hw, u32 q, u32 vector)
{
	vector |= IXGBE_IVAR_ALLOC_VAL;
	if (hw->mac.type == IXGBE_MAC_82598) {
		const u32 reg = IXGBE_IVAR(q >> 2), shift = 8 * (q & 3);
		IXGBE_WRITE_REG(hw, reg, (IXGBE_READ_REG(hw, reg) & ~(0xFFu << shift)) | vector << shift);
	} else if (hw->mac.type == IXGBE_MAC_82599 || hw->mac.type == IXGBE_MAC_X540 ||
		   hw->mac.type == IXGBE_MAC_X550) {
		const u32 reg = IXGBE_IVAR(q >> 1), shift = 16 * (q & 1);
		IXGBE_WRITE_REG(hw, reg, (IXGBE_READ_REG(hw, reg) & ~(0xFFu << shift)) | vector << shift);
	}
}

/* The other causes on vector 0. */
void set_ivar_other(ixgbe_hw *hw)
{
	const u32 v = IXGBE_IVAR_ALLOC_VAL << 8;
	if (hw->mac.type == IXGBE_MAC_82598) {
		IXGBE_WRITE_REG(hw, IXGBE_IVAR(24), (IXGBE_READ_REG(hw, IXGBE_IVAR(24)) & ~0xFF00u) | v);
	} else if (hw->mac.type == IXGBE_MAC_82599 || hw->mac.type == IXGBE_MAC_X540 ||
		   hw->mac.type == IXGBE_MAC_X550) {
		IXGBE_WRITE_REG(hw, IXGBE_IVAR_MISC, (IXGBE_READ_REG(hw, IXGBE_IVAR_MISC) & ~0xFF00u) | v);
	}
}

} // namespace

void ixgbe_configure_msix(ovx_eth_dev *dev)
{
	ixgbe_hw *hw = hw_of(dev);
	ovx_intr_handle *intr = intr_of(dev);
	const bool dp = ovx_intr_dp_is_en(intr) != 0;
	u32 gpie = IXGBE_READ_REG(hw, IXGBE_GPIE);
	if (!dp && !(gpie & (IXGBE_GPIE_MSIX_MODE | IXGBE_GPIE_PBA_SUPPORT)))
		return;
	const u32 base = ovx_intr_allow_others(intr) ? 1 : 0;
	u32 vec = base;

	gpie = IXGBE_READ_REG(hw, IXGBE_GPIE) | IXGBE_GPIE_MSIX_MODE | IXGBE_GPIE_OCD | IXGBE_GPIE_EIAME |
	       IXGBE_GPIE_PBA_SUPPORT;
	if (hw->mac.type == IXGBE_MAC_82598) {
		IXGBE_WRITE_REG(hw, IXGBE_EIAM, IXGBE_EICR_RTX_QUEUE);
	} else {
		IXGBE_WRITE_REG(hw, IXGBE_EIAM_EX(0), 0xFFFFFFFF);
		IXGBE_WRITE_REG(hw, IXGBE_EIAM_EX(1), 0xFFFFFFFF);
	}
	IXGBE_WRITE_REG(hw, IXGBE_GPIE, gpie);

	if (dp) {
		for (u32 q = 0; q < dev->data->nb_rx_queues; q++) {
			set_ivar_rx(hw, q, vec);
			if (intr->intr_vec != nullptr)
				intr->intr_vec[q] = int(vec);
			if (vec < base + intr->nb_efd - 1)
				vec++;
		}
	}
	/* In MSI-X mode the other causes (link, mailbox) reach no vector
	 * unless mapped: a PF in SR-IOV mode (which sets MSI-X mode) without
	 * queue interrupts would never hear its VFs again after start. */
	set_ivar_other(hw);
	IXGBE_WRITE_REG(hw, IXGBE_EITR(0), IXGBE_EITR_INTERVAL_DEFAULT);
	IXGBE_WRITE_REG(hw, IXGBE_EIAC, IXGBE_EIAC_QUEUES_AND_OTHER);
}

} // namespace ovx::ixgbe
