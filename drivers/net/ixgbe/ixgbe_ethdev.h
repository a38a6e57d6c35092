/*
 * The 10 GbE port: the private record of a port (ixgbe_adapter) with every
 * record it embeds, and the functions the port's files share.
 *
 *   ixgbe_ethdev.cpp  registration, probe, init, close, uninit, reset,
 *                     configure, start, stop, link, MTU
 *   ixgbe_intr.cpp    link update, the interrupt handler, the delayed
 *                     link re-check, receive-queue interrupts, MSI-X
 *   ixgbe_info.cpp    device information, flow control, DCB information,
 *                     LEDs, firmware version, EEPROM, register dump,
 *                     redirection table
 *   ixgbe_stats.cpp   basic, extended and VF statistics, queue mapping
 *   ixgbe_vlan_filter.cpp  addresses, receive modes, VLANs, rate limits
 *   ixgbe_stubs.cpp   the features a port without them answers for
 *                     (bursts that move nothing, PF host with no VFs, ...)
 *   ixgbe_rxtx.cpp    queues, receive and transmit unit set-up, RSS
 *
 * Everything here is internal to the driver (namespace ovx::ixgbe); the
 * port is reached only through the Ethernet class.
 */
#ifndef IXGBE_ETHDEV_H
#define IXGBE_ETHDEV_H

#include <stddef.h>
#include <stdint.h>
#include <sys/queue.h>

#include "ixgbe_api.h"
#include "ixgbe_hw.h"
#include "ovx_ethdev.h"
#include "ovx_ethdev_driver.h"
#include "ovx_ethdev_driver_kit.h"
#include "ovx_mbuf.h"
#include "ovx_spinlock.h"

struct ovx_hash;
struct ovx_pci_device;
struct ovx_pci_driver;

#define PMD_INIT_LOG(level, fmt, ...) \
	OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, "%s(): " fmt, __func__ __VA_OPT__(, ) __VA_ARGS__)
#define PMD_DRV_LOG(level, fmt, ...) PMD_INIT_LOG(level, fmt __VA_OPT__(, ) __VA_ARGS__)
/* A message that carries a given function name instead of the caller's. */
#define PMD_NAMED_LOG(level, name, fmt, ...) \
	OVX_DRIVER_LOG(OVX_LOGTYPE_PMD, "PMD: ", level, "%s(): " fmt, name __VA_OPT__(, ) __VA_ARGS__)

namespace ovx::ixgbe {

/* ---- sizes of the port ------------------------------------------------------ */

constexpr uint32_t IXGBE_MAX_RX_QUEUE_NUM = 128;
constexpr uint32_t IXGBE_NB_STAT_MAPPING_REGS = 32;
constexpr uint32_t IXGBE_VFTA_SIZE = 128;
constexpr uint32_t IXGBE_MAX_MIRROR_RULES = 4;
constexpr uint32_t IXGBE_MAX_UTA = 128;
constexpr uint32_t IXGBE_HKEY_MAX_INDEX = 10;
constexpr uint32_t IXGBE_RSS_KEY_LEN = 40;
constexpr uint32_t IXGBE_MAX_FDIR_FILTER_NUM = 32768;
constexpr uint32_t IXGBE_MAX_L2_TN_FILTER_NUM = 128;
constexpr uint32_t IXGBE_MAX_ETQF_FILTERS = 8;
constexpr uint32_t IXGBE_MAX_FTQF_FILTERS = 128;
constexpr uint32_t IXGBE_IPSEC_MAX_RX_IP_COUNT = 128;
constexpr uint32_t IXGBE_IPSEC_MAX_SA_COUNT = 1024;
constexpr uint32_t IXGBE_HASH_MAC_ADDRS = 4096;
constexpr uint16_t IXGBE_ETAG_ETYPE_DEFAULT = 0x893F;
constexpr uint32_t IXGBE_MIN_MTU = 68;  /* smallest MTU set_mtu takes */
constexpr uint32_t IXGBE_ETH_OVERHEAD = 18; /* Ethernet header and CRC */
constexpr uint32_t IXGBE_MAX_FRAME = 15872; /* largest frame of the MAC */

/* Pending work of the interrupt handler (ixgbe_irq_state::flags). */
constexpr uint32_t IXGBE_IRQ_LINK_UPDATE = 0x01;
constexpr uint32_t IXGBE_IRQ_MAILBOX = 0x02;
constexpr uint32_t IXGBE_IRQ_PHY = 0x04;
constexpr uint32_t IXGBE_IRQ_MACSEC = 0x08;
constexpr uint32_t IXGBE_IRQ_LINK_CONFIG = 0x10;

/* ---- records kept in the private record ------------------------------------- */

/* The software clock of one hardware time counter. */
struct ovx_timecounter {
	uint64_t cycle_last;
	uint64_t nsec;
	uint64_t nsec_mask;
	uint64_t nsec_frac;
	uint64_t cc_mask;
	uint32_t cc_shift;
};

/* The accumulated hardware statistics of a physical-function port: 194
 * 64-bit totals in the statistics table's order. */
struct ixgbe_port_counters {
	uint64_t rx_crc_errors;
	uint64_t rx_illegal_byte_errors;
	uint64_t rx_error_bytes;
	uint64_t rx_mac_short_packet_dropped;
	uint64_t rx_total_missed_packets;
	uint64_t rx_missed[8];
	uint64_t mac_local_errors;
	uint64_t mac_remote_errors;
	uint64_t rx_length_errors;
	uint64_t tx_xon_packets;
	uint64_t rx_xon_packets;
	uint64_t tx_xoff_packets;
	uint64_t rx_xoff_packets;
	uint64_t tx_prio_xon[8];
	uint64_t rx_prio_xon[8];
	uint64_t tx_prio_xoff[8];
	uint64_t rx_prio_xoff[8];
	uint64_t rx_size_64_packets;
	uint64_t rx_size_65_to_127_packets;
	uint64_t rx_size_128_to_255_packets;
	uint64_t rx_size_256_to_511_packets;
	uint64_t rx_size_512_to_1023_packets;
	uint64_t rx_size_1024_to_max_packets;
	uint64_t rx_good_packets;
	uint64_t rx_broadcast_packets;
	uint64_t rx_multicast_packets;
	uint64_t tx_good_packets;
	uint64_t rx_good_bytes;
	uint64_t tx_good_bytes;
	uint64_t rx_no_buffer[8];
	uint64_t rx_undersize_errors;
	uint64_t rx_fragment_errors;
	uint64_t rx_oversize_errors;
	uint64_t rx_jabber_errors;
	uint64_t rx_management_packets;
	uint64_t rx_management_dropped;
	uint64_t tx_management_packets;
	uint64_t rx_total_bytes;
	uint64_t rx_total_packets;
	uint64_t tx_total_packets;
	uint64_t tx_size_64_packets;
	uint64_t tx_size_65_to_127_packets;
	uint64_t tx_size_128_to_255_packets;
	uint64_t tx_size_256_to_511_packets;
	uint64_t tx_size_512_to_1023_packets;
	uint64_t tx_size_1024_to_max_packets;
	uint64_t tx_multicast_packets;
	uint64_t tx_broadcast_packets;
	uint64_t rx_l3_l4_xsum_error;
	uint64_t q_rx_packets[16];
	uint64_t q_tx_packets[16];
	uint64_t q_rx_bytes[16];
	uint64_t q_tx_bytes[16];
	uint64_t q_rx_dropped[16];
	uint64_t tx_prio_xon_to_xoff[8];
	uint64_t flow_director_added_filters;
	uint64_t flow_director_removed_filters;
	uint64_t flow_director_filter_add_errors;
	uint64_t flow_director_filter_remove_errors;
	uint64_t flow_director_matched_filters;
	uint64_t flow_director_missed_filters;
	uint64_t rx_fcoe_crc_errors;
	uint64_t rx_fcoe_mbuf_allocation_errors;
	uint64_t rx_fcoe_dropped;
	uint64_t rx_fcoe_packets;
	uint64_t tx_fcoe_packets;
	uint64_t rx_fcoe_bytes;
	uint64_t tx_fcoe_bytes;
	uint64_t rx_fcoe_no_direct_data_placement;
	uint64_t rx_fcoe_no_direct_data_placement_ext_buff;
};
static_assert(sizeof(ixgbe_port_counters) == 194 * sizeof(uint64_t), "194 totals");

/* A virtual-function port's counters: the last register values read, then
 * the running totals, in the same order. */
struct ixgbevf_port_counters {
	uint64_t last_vfgprc, last_vfgptc, last_vfgorc, last_vfgotc, last_vfmprc;
	uint64_t vfgprc, vfgptc, vfgorc, vfgotc, vfmprc;
};

/* The counters field holds either kind; the physical function's is the
 * larger. */
union ixgbe_counters {
	ixgbe_port_counters pf;
	ixgbevf_port_counters vf;
};

struct ixgbe_macsec_counters {
	uint64_t out_pkts_untagged;
	uint64_t out_pkts_encrypted;
	uint64_t out_pkts_protected;
	uint64_t out_octets_encrypted;
	uint64_t out_octets_protected;
	uint64_t in_pkts_untagged;
	uint64_t in_pkts_badtag;
	uint64_t in_pkts_nosci;
	uint64_t in_pkts_unknownsci;
	uint64_t in_octets_decrypted;
	uint64_t in_octets_validated;
	uint64_t in_pkts_unchecked;
	uint64_t in_pkts_delayed;
	uint64_t in_pkts_late;
	uint64_t in_pkts_ok;
	uint64_t in_pkts_invalid;
	uint64_t in_pkts_notvalid;
	uint64_t in_pkts_unusedsa;
	uint64_t in_pkts_notusingsa;
};
static_assert(sizeof(ixgbe_macsec_counters) == 19 * sizeof(uint64_t), "19 totals");

/* Flow director: the 56-byte key, the masks, a programmed entry. */
struct ixgbe_atr_input {
	uint8_t pool;
	uint8_t flow_type;
	uint16_t vlan;
	uint32_t dst_addr[4];
	uint32_t src_addr[4];
	uint8_t inner_mac[6];
	uint16_t tunnel_type;
	uint32_t tunnel_id;
	uint16_t src_port;
	uint16_t dst_port;
	uint16_t flex_bytes;
	uint16_t bucket_hash;
};
static_assert(sizeof(ixgbe_atr_input) == 56, "the flow-director key");

struct ixgbe_hw_fdir_mask {
	uint16_t vlan_tci;
	uint32_t src_ipv4;
	uint32_t dst_ipv4;
	uint16_t src_ipv6_map;
	uint16_t dst_ipv6_map;
	uint16_t src_port;
	uint16_t dst_port;
	uint16_t flex_bytes;
	uint8_t mac_byte_map;
	uint32_t tunnel_id;
	uint8_t tunnel_type;
};

struct ixgbe_fdir_entry {
	TAILQ_ENTRY(ixgbe_fdir_entry) entries;
	ixgbe_atr_input input;
	uint32_t cmd_flags;
	uint32_t hash;
	uint8_t queue;
};
TAILQ_HEAD(ixgbe_fdir_entry_list, ixgbe_fdir_entry);

struct ixgbe_hw_fdir_info {
	ixgbe_hw_fdir_mask mask;
	uint8_t flex_offset;
	uint16_t collisions;
	uint16_t free_slots;
	uint16_t max_hash;
	uint8_t max_len;
	uint64_t adds;
	uint64_t removes;
	uint64_t failed_adds;
	uint64_t failed_removes;
	ixgbe_fdir_entry_list rules;
	ixgbe_fdir_entry **rule_map;
	ovx_hash *rule_hash;
	uint32_t mask_held;
};

/* Interrupt bookkeeping. */
struct ixgbe_irq_state {
	uint32_t flags;   /* IXGBE_IRQ_* work pending */
	uint32_t enabled; /* causes written to EIMS whenever interrupts are re-enabled */
	uint32_t saved;   /* enabled, kept while the link cause is masked for the re-check */
	/* Held by the interrupt handler for its whole run and by the cancel of
	 * the re-check, so a stop that comes while the handler runs waits for
	 * the re-check it arms and cancels it. */
	ovx_spinlock_t lock;
	bool no_recheck; /* set from stop (or uninit) until the next start: the handler arms none */
};

struct ixgbe_qstat_map {
	uint32_t tx_map[IXGBE_NB_STAT_MAPPING_REGS];
	uint32_t rx_map[IXGBE_NB_STAT_MAPPING_REGS];
};

/* Data-centre bridging: direction 0 transmit, 1 receive. */
constexpr uint32_t IXGBE_DCB_TX_CONFIG = 0;
constexpr uint32_t IXGBE_DCB_RX_CONFIG = 1;
constexpr uint32_t IXGBE_DCB_SHARE = 0;
constexpr uint32_t IXGBE_DCB_GROUP_STRICT = 1;
constexpr uint32_t IXGBE_DCB_LINK_STRICT = 2;

struct ixgbe_dcb_tc_dir {
	uint8_t group;
	uint8_t group_share;
	uint8_t link_share;
	uint8_t prio_map;
	uint16_t refill_credits;
	uint16_t max_credits;
	uint32_t strictness;
};

struct ixgbe_dcb_tc_cfg {
	ixgbe_dcb_tc_dir dir[2];
	uint32_t pfc_mode;
	uint16_t desc_max_credits;
};

struct ixgbe_dcb_config {
	ixgbe_dcb_tc_cfg tc_cfg[IXGBE_DCB_MAX_TRAFFIC_CLASS];
	uint32_t capabilities;
	uint8_t pg_tc_count;
	uint8_t pfc_tc_count;
	uint8_t group_bw[2][IXGBE_DCB_MAX_TRAFFIC_CLASS];
	uint32_t pfc_enabled;
	uint32_t vt_enabled;
};

/* One virtual function as the PF host keeps it. */
struct ixgbe_vf_info {
	uint8_t mac_addr[6];
	uint16_t mc_hash[30];
	uint16_t mc_hash_count;
	uint32_t reset_done;
	uint16_t queue_tx_rate[8];
	uint16_t vlan_refs;
	uint8_t mbx_api;
};

struct ixgbe_uta_state {
	uint16_t in_use;
	uint32_t shadow[IXGBE_MAX_UTA];
};

/* Legacy filters. */
struct ixgbe_5tuple_fields {
	uint32_t dst_ip;
	uint32_t src_ip;
	uint16_t dst_port;
	uint16_t src_port;
	uint32_t proto;
	uint8_t priority;
	uint8_t ignore;
};

struct ixgbe_5tuple_filter {
	TAILQ_ENTRY(ixgbe_5tuple_filter) entries;
	uint16_t index;
	ixgbe_5tuple_fields filter;
	uint16_t queue;
};
TAILQ_HEAD(ixgbe_5tuple_filter_list, ixgbe_5tuple_filter);

struct ixgbe_ethertype_slot {
	uint16_t ethertype;
	uint32_t etqf;
	uint32_t etqs;
	uint32_t configured;
};

struct ixgbe_filter_info {
	uint8_t etype_used;
	ixgbe_ethertype_slot etype_slots[IXGBE_MAX_ETQF_FILTERS];
	uint32_t tuple5_used[IXGBE_MAX_FTQF_FILTERS / 32];
	ixgbe_5tuple_filter_list tuple5_list;
	uint32_t syn_image;
};

/* L2 tunnels (E-tag). */
struct ixgbe_l2_tn_key {
	uint32_t l2_tn_type;
	uint32_t tn_id;
};
static_assert(sizeof(ixgbe_l2_tn_key) == 8);

struct ixgbe_l2_tn {
	TAILQ_ENTRY(ixgbe_l2_tn) entries;
	ixgbe_l2_tn_key key;
	uint32_t pool;
};
TAILQ_HEAD(ixgbe_l2_tn_list, ixgbe_l2_tn);

struct ixgbe_l2_tunnel_state {
	ixgbe_l2_tn_list rules;
	ixgbe_l2_tn **rule_map;
	ovx_hash *rule_hash;
	uint32_t etag_enabled;
	uint32_t etag_fwd_enabled;
	uint16_t etag_ether_type;
};

struct ixgbe_tc_bw {
	uint8_t tc_count;
};

/* Inline IPsec tables. */
struct ixgbe_ipsec_rx_ip {
	uint32_t type;
	uint32_t addr[4];
	uint16_t ref_count;
};
struct ixgbe_ipsec_rx_sa {
	uint32_t spi;
	uint32_t ip_index;
	uint32_t key[4];
	uint32_t salt;
	uint8_t mode;
	uint8_t used;
};
struct ixgbe_ipsec_tx_sa {
	uint32_t spi;
	uint32_t key[4];
	uint32_t salt;
	uint8_t used;
};
struct ixgbe_ipsec {
	ixgbe_ipsec_rx_ip rx_ip_table[IXGBE_IPSEC_MAX_RX_IP_COUNT];
	ixgbe_ipsec_rx_sa rx_sa_table[IXGBE_IPSEC_MAX_SA_COUNT];
	ixgbe_ipsec_tx_sa tx_sa_table[IXGBE_IPSEC_MAX_SA_COUNT];
};

/* Traffic manager. */
struct ixgbe_tm_shaper_params {
	uint64_t committed_rate, committed_size, peak_rate, peak_size;
	int32_t pkt_length_adjust;
};
struct ixgbe_tm_shaper_profile {
	TAILQ_ENTRY(ixgbe_tm_shaper_profile) node;
	uint32_t id;
	uint32_t ref_count;
	ixgbe_tm_shaper_params params;
};
TAILQ_HEAD(ixgbe_shaper_profile_list, ixgbe_tm_shaper_profile);

struct ixgbe_tm_node {
	TAILQ_ENTRY(ixgbe_tm_node) node;
	uint32_t id;
	uint32_t priority;
	uint32_t weight;
	uint32_t ref_count;
	uint16_t index;
	ixgbe_tm_node *parent;
	ixgbe_tm_shaper_profile *profile;
	uint64_t params[8]; /* the node's parameters as node_add took them */
};
TAILQ_HEAD(ixgbe_tm_node_list, ixgbe_tm_node);

struct ixgbe_tm_conf {
	ixgbe_shaper_profile_list profiles;
	ixgbe_tm_node *root;
	ixgbe_tm_node_list tc_nodes;
	ixgbe_tm_node_list queue_nodes;
	uint32_t tc_count;
	uint32_t queue_count;
	uint32_t committed;
};

/* ---- the private record ------------------------------------------------------ */

struct alignas(64) ixgbe_adapter {
	ixgbe_hw hw;
	ixgbe_counters counters;
	ixgbe_macsec_counters macsec_counters;
	ixgbe_hw_fdir_info fdir_info;
	ixgbe_irq_state irq;
	ixgbe_qstat_map qstat_map;
	uint32_t vlan_shadow[IXGBE_VFTA_SIZE];
	uint64_t strip_bits[IXGBE_MAX_RX_QUEUE_NUM / 64];
	ixgbe_dcb_config dcb_cfg;
	ovx_eth_mirror_conf mirror_rules[IXGBE_MAX_MIRROR_RULES];
	ixgbe_vf_info *vf_table;
	ixgbe_uta_state uta;
	ixgbe_filter_info filter_info;
	ixgbe_l2_tunnel_state l2_tunnel;
	ixgbe_tc_bw tc_bw;
	ixgbe_ipsec ipsec;
	uint32_t rx_bulk_alloc_ok;
	uint32_t rx_vector_ok;
	ovx_timecounter systime_clock;
	ovx_timecounter rx_stamp_clock;
	ovx_timecounter tx_stamp_clock;
	ixgbe_tm_conf tm_conf;
};

inline ixgbe_adapter *adapter_of(const ovx_eth_dev *dev)
{
	return ovx::ethdev::priv_of<ixgbe_adapter>(dev);
}
inline ixgbe_hw *hw_of(const ovx_eth_dev *dev)
{
	return &adapter_of(dev)->hw;
}

/* ---- shared between the driver's files ---------------------------------------- */

extern const eth_dev_ops ixgbe_eth_dev_ops;
extern const eth_dev_ops ixgbevf_eth_dev_ops;

/* Life cycle (ixgbe_ethdev.cpp) */
int eth_ixgbe_pci_probe(ovx_pci_driver *drv, ovx_pci_device *pci);
int eth_ixgbe_pci_remove(ovx_pci_device *pci);
int eth_ixgbevf_pci_probe(ovx_pci_driver *drv, ovx_pci_device *pci);
int eth_ixgbevf_pci_remove(ovx_pci_device *pci);
int eth_ixgbe_dev_init(ovx_eth_dev *dev);
int eth_ixgbe_dev_uninit(ovx_eth_dev *dev);
int eth_ixgbevf_dev_init(ovx_eth_dev *dev);
int eth_ixgbevf_dev_uninit(ovx_eth_dev *dev);
void ixgbe_dev_close(ovx_eth_dev *dev);
void ixgbevf_dev_close(ovx_eth_dev *dev);
int ixgbe_dev_reset(ovx_eth_dev *dev);
int ixgbevf_dev_reset(ovx_eth_dev *dev);
int ixgbe_dev_configure(ovx_eth_dev *dev);
int ixgbe_dev_start(ovx_eth_dev *dev);
void ixgbe_dev_stop(ovx_eth_dev *dev);
int ixgbe_dev_set_link_up(ovx_eth_dev *dev);
int ixgbe_dev_set_link_down(ovx_eth_dev *dev);
int ixgbe_dev_mtu_set(ovx_eth_dev *dev, uint16_t mtu);
int ixgbevf_dev_configure(ovx_eth_dev *dev);
int ixgbevf_dev_start(ovx_eth_dev *dev);
void ixgbevf_dev_stop(ovx_eth_dev *dev);

/* Link and interrupts (ixgbe_intr.cpp) */
int ixgbe_dev_link_update(ovx_eth_dev *dev, int wait_to_complete);
/* The link word for a hardware link state and speed. */
ovx_eth_link ixgbe_link_word(bool up, ixgbe_link_speed hw_speed);
/* The fiber link set up again while a link change is pending (IXGBE_IRQ_LINK_CONFIG). */
void ixgbe_link_config_fiber(ixgbe_adapter *ad);
int ixgbevf_dev_link_update(ovx_eth_dev *dev, int wait_to_complete);
void ixgbe_dev_link_status_print(ovx_eth_dev *dev);
void ixgbe_dev_interrupt_handler(void *param);
void ixgbevf_dev_interrupt_handler(void *param);
void ixgbe_dev_interrupt_delayed_handler(void *param);
int ixgbe_dev_rxq_interrupt_setup(ovx_eth_dev *dev);
int ixgbe_dev_lsc_interrupt_setup(ovx_eth_dev *dev, uint8_t on);
int ixgbe_dev_macsec_interrupt_setup(ovx_eth_dev *dev);
int ixgbe_dev_rx_queue_intr_enable(ovx_eth_dev *dev, uint16_t queue_id);
int ixgbe_dev_rx_queue_intr_disable(ovx_eth_dev *dev, uint16_t queue_id);
void ixgbe_configure_msix(ovx_eth_dev *dev);
void ixgbe_enable_intr(ovx_eth_dev *dev);
void ixgbe_disable_intr(ixgbe_hw *hw);
/* Cancels the port's pending link re-check and unmasks what it masked. */
void ixgbe_cancel_delayed_handler(ovx_eth_dev *dev);
void ixgbevf_intr_enable(ixgbe_hw *hw);
void ixgbevf_intr_disable(ixgbe_hw *hw);

/* Device information and access (ixgbe_info.cpp) */
void ixgbe_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *dev_info);
void ixgbevf_dev_info_get(ovx_eth_dev *dev, ovx_eth_dev_info *dev_info);
const uint32_t *ixgbe_dev_supported_ptypes_get(ovx_eth_dev *dev);
int ixgbe_flow_ctrl_get(ovx_eth_dev *dev, ovx_eth_fc_conf *fc_conf);
int ixgbe_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_fc_conf *fc_conf);
int ixgbe_priority_flow_ctrl_set(ovx_eth_dev *dev, ovx_eth_pfc_conf *pfc_conf);
int ixgbe_dev_get_dcb_info(ovx_eth_dev *dev, ovx_eth_dcb_info *dcb_info);
int ixgbe_dev_led_on(ovx_eth_dev *dev);
int ixgbe_dev_led_off(ovx_eth_dev *dev);
int ixgbe_fw_version_get(ovx_eth_dev *dev, char *fw_version, size_t fw_size);
int ixgbe_get_eeprom_length(ovx_eth_dev *dev);
int ixgbe_get_eeprom(ovx_eth_dev *dev, ovx_eth_eeprom_access *in_eeprom);
int ixgbe_set_eeprom(ovx_eth_dev *dev, ovx_eth_eeprom_access *in_eeprom);
int ixgbe_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs);
int ixgbevf_get_regs(ovx_eth_dev *dev, ovx_eth_dev_reg_info *regs);
int ixgbe_dev_rss_reta_update(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size);
int ixgbe_dev_rss_reta_query(ovx_eth_dev *dev, ovx_eth_rss_reta_entry64 *reta_conf, uint16_t reta_size);

} // namespace ovx::ixgbe

#endif /* IXGBE_ETHDEV_H */
