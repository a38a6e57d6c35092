/*
 * The igb PF's legacy filters (igb_filter.cpp): SYN, 2-tuple, 5-tuple, flex
 * and ethertype, their software state in e1000_filter_info and their
 * registers. The flow-rule code installs and removes them through these
 * functions. Control thread only.
 */
#ifndef IGB_FILTER_H
#define IGB_FILTER_H

#include "igb_ethdev.h"
#include "e1000_82575_regs.h"
#include "ovx_ethdev_filter.h"
#include "ovx_ethdev_legacy_filter.h"

namespace ovx::igb {

constexpr unsigned E1000_MAX_FLEX_FILTERS = 8;
constexpr unsigned E1000_MAX_TTQF_FILTERS = 8;
constexpr unsigned E1000_MAX_FTQF_FILTERS = 8;
constexpr unsigned E1000_FLEX_FILTERS_MASK_SIZE = 16;
constexpr unsigned E1000_MAX_FLEX_FILTER_DWDS = 32;
constexpr unsigned E1000_MAX_FLEX_FILTER_LEN = 128;
constexpr uint16_t E1000_MAX_FILTER_QUEUE_82576 = 15; /* 5-tuple, ethertype and SYN queues */
constexpr uint16_t E1000_MAX_FILTER_QUEUE = 7;
constexpr uint8_t E1000_MAX_FILTER_PRIORITY = 7;

/* Mask bits of a tuple key: set means the field is not compared. */
constexpr uint8_t E1000_TUPLE_NO_DST_IP = 1u << 0;
constexpr uint8_t E1000_TUPLE_NO_SRC_IP = 1u << 1;
constexpr uint8_t E1000_TUPLE_NO_DST_PORT = 1u << 2;
constexpr uint8_t E1000_TUPLE_NO_SRC_PORT = 1u << 3;
constexpr uint8_t E1000_TUPLE_NO_PROTO = 1u << 4;

struct e1000_2tuple_filter_info {
	uint16_t dst_port; /* network order */
	uint8_t proto;
	uint8_t tcp_flags;
	uint8_t priority;
	uint8_t mask; /* E1000_TUPLE_NO_* */
};

struct e1000_2tuple_filter {
	TAILQ_ENTRY(e1000_2tuple_filter) entries;
	uint16_t index;
	e1000_2tuple_filter_info filter_info;
	uint16_t queue;
};

struct e1000_5tuple_filter_info {
	uint32_t dst_ip; /* network order, as the ports */
	uint32_t src_ip;
	uint16_t dst_port;
	uint16_t src_port;
	uint8_t proto;
	uint8_t tcp_flags;
	uint8_t priority;
	uint8_t mask; /* E1000_TUPLE_NO_* */
};

struct e1000_5tuple_filter {
	TAILQ_ENTRY(e1000_5tuple_filter) entries;
	uint16_t index;
	e1000_5tuple_filter_info filter_info;
	uint16_t queue;
};

struct e1000_flex_filter_info {
	uint16_t len;
	uint32_t dwords[E1000_MAX_FLEX_FILTER_DWDS];
	uint8_t mask[E1000_FLEX_FILTERS_MASK_SIZE]; /* bit 7 of byte j: pattern byte 8j */
	uint8_t priority;
};

struct e1000_flex_filter {
	TAILQ_ENTRY(e1000_flex_filter) entries;
	uint16_t index;
	e1000_flex_filter_info filter_info;
	uint16_t queue;
};

/* Register block of flex filter i (0-7). */
constexpr u32 igb_flex_block(u32 i) { return i < 4 ? E1000_FHFT(i) : E1000_FHFT_EXT(i - 4); }

/* Each 0, or a negative errno as the names say. */
int eth_igb_syn_filter_set(ovx_eth_dev *dev, ovx_eth_syn_filter *filter, bool add);
int igb_add_del_ntuple_filter(ovx_eth_dev *dev, ovx_eth_ntuple_filter *ntuple_filter, bool add);
int eth_igb_add_del_flex_filter(ovx_eth_dev *dev, ovx_eth_flex_filter *filter, bool add);
int igb_add_del_ethertype_filter(ovx_eth_dev *dev, ovx_eth_ethertype_filter *filter, bool add);
int igb_delete_2tuple_filter(ovx_eth_dev *dev, e1000_2tuple_filter *filter);
int igb_delete_5tuple_filter_82576(ovx_eth_dev *dev, e1000_5tuple_filter *filter);
int igb_remove_flex_filter(ovx_eth_dev *dev, e1000_flex_filter *filter);
/* Forgets slot (software only): the slot, -1 above 7. */
int igb_ethertype_filter_remove(e1000_filter_info *filter_info, uint8_t idx);
int eth_igb_filter_ctrl(ovx_eth_dev *dev, ovx_filter_type filter_type, ovx_filter_op filter_op, void *arg);
/* Port start: every filter of the state back into the registers. */
void igb_filter_restore(ovx_eth_dev *dev);
/* Port init and uninit: empty state; uninit frees every record. */
void igb_filter_init(e1000_filter_info *info);
void igb_filter_uninit(ovx_eth_dev *dev);

} // namespace ovx::igb

#endif /* IGB_FILTER_H */
