/*
 * What the em and igb ports do the same way: receive modes, freeing the
 * buffers a queue holds and the queue itself, releasing every queue of a
 * port, and PCI removal. Each port keeps its own operation names and
 * passes its queue types and release steps in.
 */
#ifndef E1000_ETHDEV_COMMON_H
#define E1000_ETHDEV_COMMON_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#include "e1000_hw.h"
#include "ovx_bus_pci.h"
#include "ovx_ethdev_driver.h"
#include "ovx_interrupts.h"
#include "ovx_malloc.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_ethdev_hw_kit.h"
#include "ovx_mbuf.h"

/* The kernel modules both physical-function ports can be bound to, as
 * their driver information records list them. */
#define E1000_PF_KMODS "* igb_uio | uio_pci_generic | vfio-pci"

namespace ovx::igb {
struct e1000_2tuple_filter;
struct e1000_5tuple_filter;
struct e1000_flex_filter;
struct e1000_vf_info;
} // namespace ovx::igb

namespace ovx::e1000 {

/* ---- time counter ------------------------------------------------------ */

/* The software clock of one hardware counter. */
struct ovx_timecounter {
	uint64_t last_cycles; /* counter value at the last update */
	uint64_t nsec;        /* nanoseconds so far */
	uint64_t nsec_mask;   /* fraction bits kept between updates */
	uint64_t nsec_frac;
	uint64_t cycle_mask;  /* the counter's width */
	uint32_t cycle_shift;
};

/* Advances the clock to the counter value `cycles`; the nanoseconds. */
inline uint64_t timecounter_update(ovx_timecounter *tc, uint64_t cycles)
{
	uint64_t delta;
	if (cycles >= tc->last_cycles)
		delta = (cycles - tc->last_cycles) & tc->cycle_mask;
	else
		delta = (~(tc->last_cycles - cycles) & tc->cycle_mask) + 1;
	tc->last_cycles = cycles;
	const uint64_t ns = delta + tc->nsec_frac;
	tc->nsec_frac = ns & tc->nsec_mask;
	tc->nsec += ns >> tc->cycle_shift;
	return tc->nsec;
}

/* ---- the private record --------------------------------------------------- */

/* The hardware counters: e1000_hw_stats of the 1 GbE layer, 80 slots in the
 * order of the statistics table, 75 in use. */
static_assert(sizeof(e1000_hw_stats) == 80 * sizeof(uint64_t), "80 counters, 75 in use");
static_assert(offsetof(e1000_hw_stats, hrmpc) == 74 * sizeof(uint64_t), "counter 74 last");

/* Interrupt state: what the handler found and which causes are enabled. */
struct e1000_intr_state {
	uint32_t flags; /* IGB_FLAG_* */
	uint32_t mask;  /* causes written to E1000_IMS */
};
constexpr uint32_t IGB_FLAG_NEED_LINK_UPDATE = 1u << 0;
constexpr uint32_t IGB_FLAG_MAILBOX = 1u << 1;

/* The igb port's SR-IOV host state and legacy filters, defined with the
 * code that fills them (igb_sriov.h, igb_filter.h); the em port leaves
 * them empty. */
using ovx::igb::e1000_2tuple_filter;
using ovx::igb::e1000_5tuple_filter;
using ovx::igb::e1000_flex_filter;
using ovx::igb::e1000_vf_info;
TAILQ_HEAD(e1000_flex_filter_list, e1000_flex_filter);
TAILQ_HEAD(e1000_5tuple_filter_list, e1000_5tuple_filter);
TAILQ_HEAD(e1000_2tuple_filter_list, e1000_2tuple_filter);
constexpr unsigned E1000_MAX_ETQF_FILTERS = 8;
struct e1000_ethertype_slot {
	uint16_t ethertype;
	uint32_t reg_value;
};
struct e1000_filter_info {
	uint8_t ethertype_used;
	e1000_ethertype_slot ethertype_slots[E1000_MAX_ETQF_FILTERS];
	uint8_t flex_used;
	e1000_flex_filter_list flex_filters;
	uint8_t five_tuple_used;
	e1000_5tuple_filter_list five_tuple_filters;
	uint8_t two_tuple_used;
	e1000_2tuple_filter_list two_tuple_filters;
	uint32_t syn_value; /* bit 0: on */
};

struct e1000_adapter {
	e1000_hw hw;
	e1000_hw_stats stats;
	e1000_intr_state intr;
	uint32_t vlan_shadow[VLAN_FILTER_TABLE_WORDS];
	e1000_vf_info *vfs;
	e1000_filter_info filter;
	uint32_t stopped;
	ovx_timecounter clock_systime;
	ovx_timecounter clock_rx_stamp;
	ovx_timecounter clock_tx_stamp;
};

inline e1000_adapter *adapter_of(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<e1000_adapter>(dev);
}
inline e1000_hw *hw_of(const ovx_eth_dev *dev)
{
	return &adapter_of(dev)->hw;
}



/* Unicast and multicast promiscuous on. */
void promiscuous_enable(ovx_eth_dev *dev);
/* Clears the promiscuous bits and the extra bits given, then keeps
 * multicast promiscuous while the port is all-multicast. */
void promiscuous_disable(ovx_eth_dev *dev, uint32_t also_clear);
void allmulticast_enable(ovx_eth_dev *dev);
/* Leaves a promiscuous port's multicast promiscuous bit alone. */
void allmulticast_disable(ovx_eth_dev *dev);

/* VLAN stripping (OVX_ETH_VLAN_STRIP_MASK) and filtering
 * (OVX_ETH_VLAN_FILTER_MASK) as the port's receive mode asks; turning the
 * filter on writes the port's VLAN table back from its shadow. */
void vlan_strip_filter_set(ovx_eth_dev *dev, int mask);
/* Sets or clears one VLAN id in the port's VLAN table and its shadow. */
void vlan_filter_set(ovx_eth_dev *dev, uint16_t vlan_id, int on);

/* ---- flow control and link ----------------------------------------------- */

/* Every speed, half and full duplex, but 1000 half. */
constexpr u16 E1000_ADVERTISE_ALL = 0x2F;

/* The configuration's link speeds as the PHY's advertised bits into hw
 * (autonegotiation, or one fixed speed); -EINVAL, with hw untouched, for a
 * bit above 1G, no speed, or more than one fixed speed. */
[[nodiscard]] int link_speeds_advertise(e1000_hw *hw, uint32_t speeds);

/* The flow-control settings of hw, with the mode the pause bits of
 * E1000_CTRL give. */
void flow_ctrl_get(const e1000_hw *hw, ovx_eth_fc_conf *fc);

/* Takes the requested mode, pause time, water marks and XON of fc into hw
 * and sets the link up again: the hardware layer's status. */
[[nodiscard]] s32 flow_ctrl_apply(e1000_hw *hw, e1000_fc_mode mode, const ovx_eth_fc_conf *fc);

/* Releases the queue a slot holds, if any, and clears the slot. */
void release_slot(void **slot, void (*release)(void *));

/* Releases every queue of the port and sets both queue counts to 0. */
void free_queues(ovx_eth_dev *dev, void (*rx_release)(void *), void (*tx_release)(void *));

/* What uninitialisation undoes on both ports after the port is closed:
 * operations and burst functions, the MAC address table, the interrupt
 * and its callback. */
void detach_port(ovx_eth_dev *dev, ovx_intr_handle *intr_handle, ovx_intr_callback_fn handler);

/* PCI removal: -ENODEV when the device has no port, else uninit's error
 * or 0 with the port released. */
int pci_remove(ovx_pci_device *pci_dev, int (*dev_uninit)(ovx_eth_dev *));

} // namespace ovx::e1000

#endif /* E1000_ETHDEV_COMMON_H */
