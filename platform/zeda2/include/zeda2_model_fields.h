/*
 * The firmware's field-by-field reading of the commands it answers from a
 * table: every named field of the request and of the response, at its byte
 * position in the parameter area (and its bits within that byte, for the
 * packed flags). A set command's fields are kept in the object under its
 * row's store and instance (the key fields); the matching get command
 * answers them from there. Transcribed apart from the driver's header.
 *
 *   Row           code/ver  store  request fields           response fields
 *   set_queue     0x260/1   queue  qtype tc index ...       -
 *   get_queue     0x25F/1   queue  qtype tc index (keys)    dest_id ... flc user_ctx
 */
#ifndef ZEDA2_MODEL_FIELDS_H
#define ZEDA2_MODEL_FIELDS_H

#include <stddef.h>
#include <stdint.h>

#include "zeda2_model_cmds.h"

namespace ovx::zeda2_model {

// One named value in a command's parameter area, at a fixed byte position. With nbits zero it is a
// little-endian number of `bytes` bytes; with nbits set it is a few bits of the single byte `at`.
// A packed value that crosses a byte boundary therefore takes two entries, as oal_lo and oal_hi
// do.
struct Field {
	const char *name;
	uint8_t at;         /* first byte in the parameter area */
	uint8_t bytes;      /* little-endian width (1-8) */
	uint8_t bit = 0;    /* with nbits: bits [bit, bit + nbits) of that byte */
	uint8_t nbits = 0;  /* 0: the whole bytes */
	uint8_t count = 1;  /* repeated fields: name0, name1, ... */
	// Matters only when count is above 1, so single fields leave it 0. In POOLS, dpbp_id starts at
	// 4 with stride 4 and count 8, so dpbp_id0 is at 4, dpbp_id1 at 8 and dpbp_id7 at 32;
	// priority_mask sits between them at 6, 10 and so on up to 34.
	uint8_t stride = 0; /* bytes between repeats */
};

/* How a row treats its fields: a set keeps them under its store, a get
 * answers from a cleared parameter area (from its store, when it has
 * one), an act does neither. */
enum class RowKind : uint8_t { set, get, act };

/* What a row does beyond its fields (the firmware checks and applies it). */
enum class Does : uint8_t {
	fields, /* nothing more */
	set_pools,
	tx_data_offset,
	// The row has a response field but no store, so the address has to come from this step and not
	// from an earlier set.
	port_mac,
	add_mac,
	remove_mac,
	clear_macs,
	add_vlan,
	remove_vlan,
	clear_vlans,
	add_qos,
	remove_qos,
	clear_qos,
	add_fs,
	remove_fs,
	clear_fs,
	// Named by both the set and the get row of a queue; the get has ids to add behind the stored
	// fields, at Q_FQID and Q_QDBIN.
	queue,
	// The request's page and param are not key fields and the row lists no response fields; the
	// counters go out from STATS_COUNTERS.
	statistics,
	reset_statistics,
	load_sequence,
	enable_sequence,
	sequence_layout,
	// Named by the get rows only: the stored configuration is answered through OPR_CFG, and the
	// state of the restoration is added at the OPR_ positions.
	opr,
	mux_counter,
	key_image, /* the key image it points to: read by the command's own handler after the table */
};

// One command the table answers. A set row and its get row must agree on store, on nkeys and on
// the leading request fields, or the get looks under another instance than the set wrote.
struct FieldRow {
	const char *name;
	uint16_t code;
	uint8_t version;
	uint8_t type;       /* object type the row addresses */
	const char *store;  /* set/get pairs share one; null: nothing kept */
	RowKind kind;
	const Field *req;
	size_t nreq;
	const Field *resp;  /* a get: answered from the store */
	size_t nresp;
	// For dpni_set_queue this is 3, so qtype, tc and index pick the instance and the remaining
	// fields are its contents. With 0 the object holds a single instance of the store. Because
	// keys are counted from the front, the order of a request's field list matters even though the
	// byte positions do not depend on it.
	size_t nkeys;       /* the first nkeys request fields pick the instance */
	// Last and defaulted, so that a row with nothing beyond its fields can leave it out.
	Does does = Does::fields;
};

namespace fields {

/* dpni */
constexpr Field POOLS[] = {
	{"num_dpbp", 0, 1},
	{"backup", 1, 1},
	{"dpbp_id", 4, 2, 0, 0, 8, 4},
	{"priority_mask", 6, 1, 0, 0, 8, 4},
	{"buffer_size", 36, 2, 0, 0, 8, 2},
};
// irq_index comes first although it lies behind enable in the parameter area, because it is the
// key and nkeys counts from the front of the list.
constexpr Field IRQ_ENABLE_SET[] = {{"irq_index", 4, 1}, {"enable", 0, 1, 0, 1}};
// The key alone, as both the enable and the mask get requests send it; their stores keep the two
// answers apart.
constexpr Field IRQ_INDEX[] = {{"irq_index", 4, 1}};
constexpr Field IRQ_ENABLE[] = {{"enable", 0, 1, 0, 1}};
constexpr Field IRQ_MASK_SET[] = {{"irq_index", 4, 1}, {"mask", 0, 4}};
constexpr Field IRQ_MASK[] = {{"mask", 0, 4}};
// Byte 4 is shared: bits 0-3 hold the action and bit 4 the annotation flag, so 0x12 reads as
// error_action 2 with set_frame_annotation 1.
constexpr Field ERRORS[] = {
	{"errors", 0, 4},
	{"error_action", 4, 1, 0, 4},
	{"set_frame_annotation", 4, 1, 4, 1},
};
constexpr Field QTYPE[] = {{"qtype", 0, 1}};
// Only qtype is a key, so each queue type has its own layout. Byte 6 packs four flags: 0x05 means
// pass_timestamp and pass_frame_status are set and the other two are clear.
constexpr Field LAYOUT_SET[] = {
	{"qtype", 0, 1},
	{"options", 4, 2},
	{"pass_timestamp", 6, 1, 0, 1},
	{"pass_parser_result", 6, 1, 1, 1},
	{"pass_frame_status", 6, 1, 2, 1},
	{"pass_sw_opaque", 6, 1, 3, 1},
	{"private_data_size", 8, 2},
	{"data_align", 10, 2},
	{"head_room", 12, 2},
	{"tail_room", 14, 2},
};
// Names and positions match LAYOUT_SET, and a change to one has to be made in the other. The key
// and the options are request-only and are left out here.
constexpr Field LAYOUT_GET[] = {
	{"pass_timestamp", 6, 1, 0, 1},
	{"pass_parser_result", 6, 1, 1, 1},
	{"pass_frame_status", 6, 1, 2, 1},
	{"pass_sw_opaque", 6, 1, 3, 1},
	{"private_data_size", 8, 2},
	{"data_align", 10, 2},
	{"head_room", 12, 2},
	{"tail_room", 14, 2},
};
// The type is the key, so each offload type keeps its own 32-bit value.
constexpr Field OFFLOAD_SET[] = {{"type", 3, 1}, {"value", 4, 4}};
constexpr Field OFFLOAD_TYPE[] = {{"type", 3, 1}};
constexpr Field OFFLOAD_VALUE[] = {{"value", 4, 4}};
// The rate and options lie where the link state answer has them too (DPNI_LINK_RATE and
// DPNI_LINK_OPTIONS).
constexpr Field LINK_CFG[] = {{"rate", 8, 4}, {"options", 16, 8}};
// Serves the set and get rows of both multicast and unicast; only the store names mc_promisc and
// uc_promisc keep the two settings apart.
constexpr Field PROMISC[] = {{"enable", 0, 1, 0, 1}};
// With that number byte 2 of the parameter area holds 0x55 and byte 7 holds 0x00. The add, remove
// and port address rows share this order.
constexpr Field MAC[] = {{"mac", 2, 6}}; /* a[0] in the last byte: read as one number, 0x001122334455 */
// The two flags are independent bits of byte 0: 1 selects unicast, 2 multicast and 3 both.
constexpr Field CLEAR_MAC[] = {{"unicast", 0, 1, 0, 1}, {"multicast", 0, 1, 1, 1}};
constexpr Field VLAN_FILTER[] = {{"enable", 0, 1, 0, 1}};
constexpr Field VLAN_ID[] = {{"vlan_id", 4, 2}};
constexpr Field TX_CONF[] = {{"mode", 4, 1}};
// Byte 5 carries both flags, at the bits QOS_DISCARD_ON_MISS and QOS_KEEP_ENTRIES name, so a value
// of 2 keeps the entries without discarding on a miss.
constexpr Field QOS_TABLE[] = {
	{"default_tc", 4, 1},
	{"discard_on_miss", 5, 1, 0, 1},
	{"keep_entries", 5, 1, 1, 1},
	{"key_iova", 48, 8},
};
constexpr Field QOS_ADD[] = {
	{"tc", 2, 1}, {"key_size", 3, 1}, {"index", 4, 2}, {"key_iova", 8, 8}, {"mask_iova", 16, 8},
};
// A QoS entry is removed by its key and mask; unlike QOS_ADD, the request carries neither class
// nor index.
constexpr Field RULE[] = {{"key_size", 3, 1}, {"key_iova", 8, 8}, {"mask_iova", 16, 8}};
// The row has no keys and keeps nothing, so the order of this list has no effect on which entry is
// meant; options at byte 0 may follow tc at byte 2.
constexpr Field FS_ADD[] = {
	{"tc", 2, 1},          {"options", 0, 2},     {"key_size", 3, 1},  {"index", 4, 2},
	{"flow_id", 6, 2},     {"key_iova", 8, 8},    {"mask_iova", 16, 8}, {"flc", 24, 8},
};
// Flow steering entries belong to a traffic class, so removal needs tc as well as the key and
// mask.
constexpr Field FS_REMOVE[] = {{"tc", 2, 1}, {"key_size", 3, 1}, {"key_iova", 8, 8}, {"mask_iova", 16, 8}};
constexpr Field TC[] = {{"tc", 2, 1}};
// Also the response list of the get row, so the answer repeats qtype and tc. Byte 15 is packed:
// 0x12 reads as dest_type 2 in bits 0-3 and units 1 in bits 4-5.
constexpr Field CN_SET[] = {
	{"qtype", 0, 1},
	{"tc", 1, 1},
	{"dest_id", 8, 4},
	{"notification_mode", 12, 2},
	{"dest_priority", 14, 1},
	{"dest_type", 15, 1, 0, 4},
	{"units", 15, 1, 4, 2},
	{"message_iova", 16, 8},
	{"message_ctx", 24, 8},
	{"threshold_entry", 32, 4},
	{"threshold_exit", 36, 4},
};
constexpr Field CN_KEY[] = {{"qtype", 0, 1}, {"tc", 1, 1}};
// The first three fields are the key and must stay in the order of QUEUE_KEY. Byte 15 packs three
// values: 0xC2 reads as dest_type 2 with stash_control and hold_active both 1. The get row answers
// with this same list, which ends at byte 31, just before the queue's ids.
constexpr Field QUEUE_SET[] = {
	{"qtype", 0, 1},
	{"tc", 1, 1},
	{"index", 2, 1},
	{"options", 3, 1},
	{"dest_id", 8, 4},
	{"dest_priority", 14, 1},
	{"dest_type", 15, 1, 0, 4},
	{"stash_control", 15, 1, 6, 1},
	{"hold_active", 15, 1, 7, 1},
	{"flc", 16, 8},
	{"user_ctx", 24, 8},
};
constexpr Field QUEUE_KEY[] = {{"qtype", 0, 1}, {"tc", 1, 1}, {"index", 2, 1}};
constexpr Field STATS[] = {{"page", 0, 1}, {"param", 1, 1}};
// The oal value is 12 bits wide and crosses from byte 8 into byte 9, so it is split in two. For
// 0x123 the low seven bits are 0x23 and the high five are 2; with enable set, byte 8 is 0x47 and
// byte 9 is 0x02. The first four fields are the key, in the order of TAILDROP_KEY.
constexpr Field TAILDROP_SET[] = {
	{"cg_point", 0, 1},
	{"qtype", 1, 1},
	{"tc", 2, 1},
	{"index", 3, 1},
	{"enable", 8, 1, 0, 1},
	{"oal_lo", 8, 1, 1, 7},
	{"oal_hi", 9, 1, 0, 5},
	{"units", 10, 1},
	{"threshold", 12, 4},
};
constexpr Field TAILDROP_KEY[] = {{"cg_point", 0, 1}, {"qtype", 1, 1}, {"tc", 2, 1}, {"index", 3, 1}};
constexpr Field LOAD_SS[] = {{"dest", 0, 1}, {"ss_offset", 8, 2}, {"ss_size", 12, 2}, {"ss_iova", 16, 8}};
// Offset and size of the parameters are single bytes here, while ss_offset is 16-bit as in
// LOAD_SS.
constexpr Field ENABLE_SS[] = {
	{"dest", 0, 1},         {"ss_offset", 8, 2},   {"hxs", 10, 2},        {"set_start", 12, 1},
	{"param_offset", 16, 1}, {"param_size", 20, 1}, {"param_iova", 24, 8},
};
constexpr Field SS_LAYOUT[] = {{"src", 0, 1}, {"iova", 8, 8}};
// cfg covers bytes 11 to 15 as one five-byte number. The options belong to the set only; the get
// answers cfg alone through OPR_CFG.
constexpr Field OPR_SET[] = {{"tc", 1, 1}, {"index", 2, 1}, {"options", 3, 1}, {"cfg", 11, 5}};
constexpr Field OPR_KEY[] = {{"tc", 1, 1}, {"index", 2, 1}};
// Read as one number, configuration byte 0 is the most significant: bytes 01 02 03 04 05 make
// 0x0102030405, with 05 at position 11 and 01 at position 15. The dpni and dpseci get rows share
// this list.
constexpr Field OPR_CFG[] = {{"cfg", 11, 5}}; /* configuration byte 0 in the last byte */
// Byte 3 holds two nibbles: 0x21 reads as dist_mode 1 and fs_miss_action 2. In byte 5,
// keep_entries is bit 6, the same bit as TC_DIST_KEEP_ENTRIES.
constexpr Field TC_DIST[] = {
	{"dist_size", 0, 2},
	{"tc", 2, 1},
	{"dist_mode", 3, 1, 0, 4},
	{"fs_miss_action", 3, 1, 4, 4},
	{"keep_entries", 5, 1, 6, 1},
	{"keep_hash_key", 5, 1, 7, 1},
	{"default_flow_id", 6, 2},
	{"key_iova", 48, 8},
};
// The class is at byte 3 and the key address at byte 8, not at 2 and 48 as in TC_DIST; the two
// lists are not interchangeable.
constexpr Field FS_DIST[] = {
	{"dist_size", 0, 2}, {"enable", 2, 1, 0, 1}, {"tc", 3, 1}, {"miss_flow_id", 4, 2}, {"key_iova", 8, 8},
};
// The positions of FS_DIST without miss_flow_id, which the hash distribution does not take.
constexpr Field HASH_DIST[] = {{"dist_size", 0, 2}, {"enable", 2, 1, 0, 1}, {"tc", 3, 1}, {"key_iova", 8, 8}};

/* dpdmux */
constexpr Field MUX_COUNTER_KEY[] = {{"if_id", 0, 2}, {"counter_type", 2, 1}};

/* dpseci */
constexpr Field SECI_OPR_SET[] = {{"index", 2, 1}, {"options", 3, 1}, {"cfg", 11, 5}};
// There is no traffic class here, so the index alone is the key and its rows use nkeys 1 where the
// dpni ones use 2.
constexpr Field SECI_OPR_KEY[] = {{"index", 2, 1}};
// The same values as CN_SET without qtype and tc, each 8 bytes earlier: dest_id moves from 8 to 0
// and threshold_exit from 36 to 28. With no key, the object keeps one setting. The set and get
// rows share the list.
constexpr Field SECI_CN[] = {
	{"dest_id", 0, 4},
	{"notification_mode", 4, 2},
	{"dest_priority", 6, 1},
	{"dest_type", 7, 1, 0, 4},
	{"units", 7, 1, 4, 2},
	{"message_iova", 8, 8},
	{"message_ctx", 16, 8},
	{"threshold_entry", 24, 4},
	{"threshold_exit", 28, 4},
};

/* Attribute answers (get attributes, code 0x004), per type. */
constexpr Field ATTR_DPNI[] = {
	{"options", 0, 4},          {"num_queues", 4, 1},    {"num_rx_tcs", 5, 1},   {"mac_filter_entries", 6, 1},
	{"num_tx_tcs", 7, 1},       {"vlan_filter_entries", 8, 1}, {"qos_entries", 10, 1}, {"fs_entries", 12, 2},
	{"qos_key_size", 16, 1},    {"fs_key_size", 17, 1},  {"wriop_version", 18, 2},
};
constexpr Field ATTR_DPIO[] = {
	{"id", 0, 4},          {"qbman_portal_id", 4, 2}, {"num_priorities", 6, 1}, {"channel_mode", 7, 1, 0, 4},
	{"ce_offset", 8, 8},   {"ci_offset", 16, 8},      {"qbman_version", 24, 4}, {"clk", 32, 4},
};
// The object id is at byte 4 here, behind the pool id, while most other types answer it at byte 0.
constexpr Field ATTR_DPBP[] = {{"bpid", 2, 2}, {"id", 4, 4}};
constexpr Field ATTR_DPCON[] = {{"id", 0, 4}, {"qbman_ch_id", 4, 2}, {"num_priorities", 6, 1}};
// The priority count is at byte 6, but at byte 4 in ATTR_DPDMAI under the same field name.
constexpr Field ATTR_DPCI[] = {{"id", 0, 4}, {"num_of_priorities", 6, 1}};
constexpr Field ATTR_DPDMAI[] = {{"id", 0, 4}, {"num_of_priorities", 4, 1}, {"num_of_queues", 5, 1}};
constexpr Field ATTR_DPSECI[] = {{"id", 0, 4}, {"num_tx_queues", 8, 1}, {"num_rx_queues", 9, 1}, {"options", 16, 4}};
constexpr Field ATTR_DPDMUX[] = {
	{"method", 0, 1}, {"manip", 1, 1}, {"num_ifs", 2, 2}, {"mem_size", 4, 2}, {"id", 16, 4}, {"options", 24, 8},
};

// Takes the length from the array's type at compile time, so a count in the tables follows when a
// field is added. A plain pointer does not compile.
template <size_t N> constexpr size_t n(const Field (&)[N]) { return N; }

} // namespace fields

// Fills a pointer and its count, two neighbouring members, from one name: QUEUE_KEY becomes
// fields::QUEUE_KEY and 3. Only for the tables below, after which it is undefined again.
#define ZEDA2_FIELDS(a) fields::a, fields::n(fields::a)
// Stands for an absent field list; it too must supply both members, or the initialisers behind it
// would shift.
#define ZEDA2_NONE nullptr, 0

/* Every row answered from this table; `does` names what the firmware does
 * beyond a row's fields. */
constexpr FieldRow FIELD_ROWS[] = {
	{"dpni_set_pools", 0x200, 2, T_DPNI, "pools", RowKind::set, ZEDA2_FIELDS(POOLS), ZEDA2_NONE, 0, Does::set_pools},
	{"dpni_set_irq_enable", 0x012, 1, T_DPNI, "irq_enable", RowKind::set, ZEDA2_FIELDS(IRQ_ENABLE_SET), ZEDA2_NONE, 1},
	{"dpni_get_irq_enable", 0x013, 1, T_DPNI, "irq_enable", RowKind::get, ZEDA2_FIELDS(IRQ_INDEX), ZEDA2_FIELDS(IRQ_ENABLE), 1},
	{"dpni_set_irq_mask", 0x014, 1, T_DPNI, "irq_mask", RowKind::set, ZEDA2_FIELDS(IRQ_MASK_SET), ZEDA2_NONE, 1},
	{"dpni_get_irq_mask", 0x015, 1, T_DPNI, "irq_mask", RowKind::get, ZEDA2_FIELDS(IRQ_INDEX), ZEDA2_FIELDS(IRQ_MASK), 1},
	{"dpni_set_errors_behavior", 0x20B, 1, T_DPNI, "errors", RowKind::set, ZEDA2_FIELDS(ERRORS), ZEDA2_NONE, 0},
	{"dpni_set_buffer_layout", 0x265, 2, T_DPNI, "layout", RowKind::set, ZEDA2_FIELDS(LAYOUT_SET), ZEDA2_NONE, 1},
	{"dpni_get_buffer_layout", 0x264, 2, T_DPNI, "layout", RowKind::get, ZEDA2_FIELDS(QTYPE), ZEDA2_FIELDS(LAYOUT_GET), 1},
	{"dpni_set_offload", 0x26C, 1, T_DPNI, "offload", RowKind::set, ZEDA2_FIELDS(OFFLOAD_SET), ZEDA2_NONE, 1},
	{"dpni_get_offload", 0x26B, 1, T_DPNI, "offload", RowKind::get, ZEDA2_FIELDS(OFFLOAD_TYPE), ZEDA2_FIELDS(OFFLOAD_VALUE), 1},
	{"dpni_get_tx_data_offset", 0x212, 1, T_DPNI, nullptr, RowKind::get, ZEDA2_NONE, ZEDA2_NONE, 0, Does::tx_data_offset},
	{"dpni_set_link_cfg", 0x21A, 1, T_DPNI, "link", RowKind::set, ZEDA2_FIELDS(LINK_CFG), ZEDA2_NONE, 0},
	{"dpni_set_multicast_promisc", 0x220, 1, T_DPNI, "mc_promisc", RowKind::set, ZEDA2_FIELDS(PROMISC), ZEDA2_NONE, 0},
	{"dpni_get_multicast_promisc", 0x221, 1, T_DPNI, "mc_promisc", RowKind::get, ZEDA2_NONE, ZEDA2_FIELDS(PROMISC), 0},
	{"dpni_set_unicast_promisc", 0x222, 1, T_DPNI, "uc_promisc", RowKind::set, ZEDA2_FIELDS(PROMISC), ZEDA2_NONE, 0},
	{"dpni_get_unicast_promisc", 0x223, 1, T_DPNI, "uc_promisc", RowKind::get, ZEDA2_NONE, ZEDA2_FIELDS(PROMISC), 0},
	{"dpni_add_mac_addr", 0x226, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(MAC), ZEDA2_NONE, 0, Does::add_mac},
	{"dpni_remove_mac_addr", 0x227, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(MAC), ZEDA2_NONE, 0, Does::remove_mac},
	{"dpni_clear_mac_filters", 0x228, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(CLEAR_MAC), ZEDA2_NONE, 0, Does::clear_macs},
	{"dpni_get_port_mac_addr", 0x263, 1, T_DPNI, nullptr, RowKind::get, ZEDA2_NONE, ZEDA2_FIELDS(MAC), 0, Does::port_mac},
	{"dpni_enable_vlan_filter", 0x230, 1, T_DPNI, "vlan_filter", RowKind::set, ZEDA2_FIELDS(VLAN_FILTER), ZEDA2_NONE, 0},
	{"dpni_add_vlan_id", 0x231, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(VLAN_ID), ZEDA2_NONE, 0, Does::add_vlan},
	{"dpni_remove_vlan_id", 0x232, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(VLAN_ID), ZEDA2_NONE, 0, Does::remove_vlan},
	{"dpni_clear_vlan_filters", 0x233, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_NONE, ZEDA2_NONE, 0, Does::clear_vlans},
	{"dpni_set_tx_confirmation_mode", 0x266, 1, T_DPNI, "tx_conf", RowKind::set, ZEDA2_FIELDS(TX_CONF), ZEDA2_NONE, 0},
	{"dpni_get_tx_confirmation_mode", 0x26D, 1, T_DPNI, "tx_conf", RowKind::get, ZEDA2_NONE, ZEDA2_FIELDS(TX_CONF), 0},
	{"dpni_set_qos_table", 0x240, 2, T_DPNI, "qos_table", RowKind::set, ZEDA2_FIELDS(QOS_TABLE), ZEDA2_NONE, 0, Does::key_image},
	{"dpni_add_qos_entry", 0x241, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(QOS_ADD), ZEDA2_NONE, 0, Does::add_qos},
	{"dpni_remove_qos_entry", 0x242, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(RULE), ZEDA2_NONE, 0, Does::remove_qos},
	{"dpni_clear_qos_table", 0x243, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_NONE, ZEDA2_NONE, 0, Does::clear_qos},
	{"dpni_add_fs_entry", 0x244, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(FS_ADD), ZEDA2_NONE, 0, Does::add_fs},
	{"dpni_remove_fs_entry", 0x245, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(FS_REMOVE), ZEDA2_NONE, 0, Does::remove_fs},
	{"dpni_clear_fs_entries", 0x246, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(TC), ZEDA2_NONE, 0, Does::clear_fs},
	{"dpni_set_congestion_notification", 0x267, 1, T_DPNI, "cn", RowKind::set, ZEDA2_FIELDS(CN_SET), ZEDA2_NONE, 2},
	{"dpni_get_congestion_notification", 0x268, 1, T_DPNI, "cn", RowKind::get, ZEDA2_FIELDS(CN_KEY), ZEDA2_FIELDS(CN_SET), 2},
	{"dpni_set_queue", 0x260, 1, T_DPNI, "queue", RowKind::set, ZEDA2_FIELDS(QUEUE_SET), ZEDA2_NONE, 3, Does::queue},
	{"dpni_get_queue", 0x25F, 1, T_DPNI, "queue", RowKind::get, ZEDA2_FIELDS(QUEUE_KEY), ZEDA2_FIELDS(QUEUE_SET), 3, Does::queue},
	{"dpni_get_statistics", 0x25D, 2, T_DPNI, nullptr, RowKind::get, ZEDA2_FIELDS(STATS), ZEDA2_NONE, 0, Does::statistics},
	{"dpni_reset_statistics", 0x25E, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_NONE, ZEDA2_NONE, 0, Does::reset_statistics},
	{"dpni_set_taildrop", 0x262, 2, T_DPNI, "taildrop", RowKind::set, ZEDA2_FIELDS(TAILDROP_SET), ZEDA2_NONE, 4},
	{"dpni_get_taildrop", 0x261, 2, T_DPNI, "taildrop", RowKind::get, ZEDA2_FIELDS(TAILDROP_KEY), ZEDA2_FIELDS(TAILDROP_SET), 4},
	{"dpni_load_sw_sequence", 0x270, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(LOAD_SS), ZEDA2_NONE, 0, Does::load_sequence},
	{"dpni_enable_sw_sequence", 0x271, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(ENABLE_SS), ZEDA2_NONE, 0, Does::enable_sequence},
	{"dpni_get_sw_sequence_layout", 0x272, 1, T_DPNI, nullptr, RowKind::get, ZEDA2_FIELDS(SS_LAYOUT), ZEDA2_NONE, 0, Does::sequence_layout},
	{"dpni_set_opr", 0x26E, 1, T_DPNI, "opr", RowKind::set, ZEDA2_FIELDS(OPR_SET), ZEDA2_NONE, 2},
	{"dpni_get_opr", 0x26F, 1, T_DPNI, "opr", RowKind::get, ZEDA2_FIELDS(OPR_KEY), ZEDA2_FIELDS(OPR_CFG), 2, Does::opr},
	{"dpni_set_rx_tc_dist", 0x235, 3, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(TC_DIST), ZEDA2_NONE, 0, Does::key_image},
	{"dpni_set_rx_fs_dist", 0x273, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(FS_DIST), ZEDA2_NONE, 0, Does::key_image},
	{"dpni_set_rx_hash_dist", 0x274, 1, T_DPNI, nullptr, RowKind::act, ZEDA2_FIELDS(HASH_DIST), ZEDA2_NONE, 0, Does::key_image},
	{"dpdmux_if_get_counter", 0x0B2, 1, T_DPDMUX, nullptr, RowKind::get, ZEDA2_FIELDS(MUX_COUNTER_KEY), ZEDA2_NONE, 0, Does::mux_counter},
	{"dpseci_set_opr", 0x19A, 1, T_DPSECI, "opr", RowKind::set, ZEDA2_FIELDS(SECI_OPR_SET), ZEDA2_NONE, 1},
	{"dpseci_get_opr", 0x19B, 1, T_DPSECI, "opr", RowKind::get, ZEDA2_FIELDS(SECI_OPR_KEY), ZEDA2_FIELDS(OPR_CFG), 1, Does::opr},
	{"dpseci_set_congestion_notification", 0x170, 1, T_DPSECI, "cn", RowKind::set, ZEDA2_FIELDS(SECI_CN), ZEDA2_NONE, 0},
	{"dpseci_get_congestion_notification", 0x171, 1, T_DPSECI, "cn", RowKind::get, ZEDA2_NONE, ZEDA2_FIELDS(SECI_CN), 0},
};

// The attribute command has one code for every object type, so the type alone selects the field
// list; attr_version gives the version that goes with it.
struct AttrRow {
	uint8_t type;
	const Field *fields;
	size_t n;
};
// Has a row for each type in ObjType; a new type needs one here to have its attributes described.
constexpr AttrRow ATTR_ROWS[] = {
	{T_DPNI, ZEDA2_FIELDS(ATTR_DPNI)},     {T_DPIO, ZEDA2_FIELDS(ATTR_DPIO)},   {T_DPBP, ZEDA2_FIELDS(ATTR_DPBP)},
	{T_DPCON, ZEDA2_FIELDS(ATTR_DPCON)},   {T_DPCI, ZEDA2_FIELDS(ATTR_DPCI)},   {T_DPDMAI, ZEDA2_FIELDS(ATTR_DPDMAI)},
	{T_DPSECI, ZEDA2_FIELDS(ATTR_DPSECI)}, {T_DPDMUX, ZEDA2_FIELDS(ATTR_DPDMUX)},
};

#undef ZEDA2_FIELDS
#undef ZEDA2_NONE

/* The order-restoration query the get rows add (16-bit unless a bit is named). */
namespace pos {
// Behind no other answer: 2 means enabled and idle, 3 enabled with work in progress. Byte 8 lies
// in front of the configuration at 11 to 15, so both fit in one response.
constexpr unsigned OPR_FLAGS = 8; /* bit 1 enabled, bit 0 in progress */
// The values are 16-bit but lie four bytes apart, so the two bytes behind each one belong to no
// field.
constexpr unsigned OPR_NEXT_DELIVERED = 16, OPR_NEXT_EXPECTED = 20, OPR_HEAD_SEQ = 24, OPR_TAIL_SEQ = 28;
constexpr unsigned OPR_TAIL_PTR = 32, OPR_HEAD_PTR = 36, OPR_ID = 40, OPR_VIRTUAL_ID = 44;
// QUEUE_SET ends with user_ctx in bytes 24 to 31, so these positions do not overwrite a stored
// field.
constexpr unsigned Q_FQID = 32, Q_QDBIN = 36; /* the queue's ids after its configuration */
constexpr unsigned TX_DATA_OFFSET = 0;
// Seven counters of eight bytes take up bytes 0 to 55.
constexpr unsigned STATS_COUNTERS = 0;    /* seven 64-bit counters */
} // namespace pos

} // namespace ovx::zeda2_model

#endif /* ZEDA2_MODEL_FIELDS_H */
