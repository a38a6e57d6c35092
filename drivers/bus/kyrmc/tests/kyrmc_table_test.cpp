/*
 * The firmware model's reading of the command set against the driver's:
 * every row the model answers has the same code and version, and every
 * field position it writes is where the driver reads it.
 */
#include <string.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "mc_cmd.h"
#include "mc_dpni.h"
#include "zeda2_model_cmds.h"
#include "zeda2_model_fields.h"

namespace {

namespace fw = ovx::zeda2_model;

// One command as the driver knows it: the name the model's row carries and the full command word
// the driver sends. The name is the join key between the two sides, the id is the value under
// test.
struct DriverRow {
	// Compared with strcmp, so it has to match the name in the model's table character for
	// character. Spelled otherwise, the model's row is reported as having no driver row.
	const char *name;
	// Code and version together in one 16-bit word, the same form fw::cmd_id() builds from the
	// model's two separate numbers. One comparison therefore covers both, and a changed version
	// alone is enough to fail.
	uint16_t id;
};

// The ids come from the driver's own headers and never as literals; a number typed here would only
// compare the model with this table. The names without an object prefix (close, enable, reset and
// so on) stand for commands with one shared id, so they have one row and not one per object type.
// As the array is constexpr, an id that does not fit 16 bits stops the build.
constexpr DriverRow DRIVER_ROWS[] = {
	{"mc_get_version", DPMNG_CMDID_GET_VERSION},
	{"mc_get_soc_version", DPMNG_CMDID_GET_SOC_VERSION},
	{"close", MC_CMDID_CLOSE},
	{"enable", MC_CMDID_ENABLE},
	{"disable", MC_CMDID_DISABLE},
	{"reset", MC_CMDID_RESET},
	{"is_enabled", MC_CMDID_IS_ENABLED},
	{"dpbp_get_num_free_bufs", DPBP_CMDID_GET_NUM_FREE_BUFS},
	{"dpio_set_stashing_destination", DPIO_CMDID_SET_STASHING_DEST},
	{"dpio_get_stashing_destination", DPIO_CMDID_GET_STASHING_DEST},
	{"dpio_add_static_dequeue_channel", DPIO_CMDID_ADD_STATIC_DEQUEUE_CHANNEL},
	{"dpio_remove_static_dequeue_channel", DPIO_CMDID_REMOVE_STATIC_DEQUEUE_CHANNEL},
	{"dpni_get_qdid", DPNI_CMDID_GET_QDID},
	{"dpni_get_irq_status", DPNI_CMDID_GET_IRQ_STATUS},
	{"dpni_clear_irq_status", DPNI_CMDID_CLEAR_IRQ_STATUS},
	{"dpni_get_link_state", DPNI_CMDID_GET_LINK_STATE},
	{"dpni_set_max_frame_length", DPNI_CMDID_SET_MAX_FRAME_LENGTH},
	{"dpni_get_max_frame_length", DPNI_CMDID_GET_MAX_FRAME_LENGTH},
	{"dpni_set_primary_mac_addr", DPNI_CMDID_SET_PRIM_MAC},
	{"dpni_get_primary_mac_addr", DPNI_CMDID_GET_PRIM_MAC},
	{"dpni_set_rx_tc_dist", DPNI_CMDID_SET_RX_TC_DIST},
	{"dpni_set_qos_table", DPNI_CMDID_SET_QOS_TBL},
	{"dpni_set_rx_fs_dist", DPNI_CMDID_SET_RX_FS_DIST},
	{"dpni_set_rx_hash_dist", DPNI_CMDID_SET_RX_HASH_DIST},
	{"dpdmux_set_custom_key", DPDMUX_CMDID_SET_CUSTOM_KEY},
	{"dpdmux_add_custom_cls_entry", DPDMUX_CMDID_ADD_CUSTOM_CLS_ENTRY},
	{"dpdmux_remove_custom_cls_entry", DPDMUX_CMDID_REMOVE_CUSTOM_CLS_ENTRY},
	{"dpdmux_if_set_default", DPDMUX_CMDID_IF_SET_DEFAULT},
	{"dpdmux_if_get_default", DPDMUX_CMDID_IF_GET_DEFAULT},
	{"dpdmux_if_get_counter", DPDMUX_CMDID_IF_GET_COUNTER},
	{"dpseci_set_rx_queue", DPSECI_CMDID_SET_RX_QUEUE},
	{"dpseci_get_rx_queue", DPSECI_CMDID_GET_RX_QUEUE},
	{"dpseci_get_tx_queue", DPSECI_CMDID_GET_TX_QUEUE},
	{"dpseci_get_sec_attr", DPSECI_CMDID_GET_SEC_ATTR},
	{"dpseci_get_sec_counters", DPSECI_CMDID_GET_SEC_COUNTERS},
	{"dpci_set_rx_queue", DPCI_CMDID_SET_RX_QUEUE},
	{"dpci_get_rx_queue", DPCI_CMDID_GET_RX_QUEUE},
	{"dpci_get_tx_queue", DPCI_CMDID_GET_TX_QUEUE},
	{"dpdmai_set_rx_queue", DPDMAI_CMDID_SET_RX_QUEUE},
	{"dpdmai_get_rx_queue", DPDMAI_CMDID_GET_RX_QUEUE},
	{"dpdmai_get_tx_queue", DPDMAI_CMDID_GET_TX_QUEUE},
};

// Runs from the model to the driver: each row of CMD_ROWS must have a partner in DRIVER_ROWS with
// an equal id. A driver row the model does not answer is not reported, so a command new to the
// model needs its row added above, while one dropped from the model leaves a harmless spare.
TEST(KyrmcTables, EveryFirmwareRowMatchesTheDriver)
{
	// The rows are independent of each other: a wrong id is noted and the loop goes on, so one run
	// lists all ids that differ, up to a row without a partner.
	for (const fw::CmdRow &row : fw::CMD_ROWS) {
		// Reset for each model row; a pointer left over from the row before would hide a missing
		// partner and compare with the wrong id.
		const DriverRow *d = nullptr;
		// A linear search is enough for a table this short. It does not stop at a match, so with
		// two rows of one name the later one would count; names have to be unique. `r` must stay a
		// reference: its address is kept after the loop, and the address of a copy would dangle.
		for (const DriverRow &r : DRIVER_ROWS)
			if (strcmp(r.name, row.name) == 0)
				d = &r;
		// Fatal on purpose, since the next line reads through `d`. It returns from the test, so
		// the rows after a missing one are not looked at until that one is added.
		ASSERT_NE(d, nullptr) << "no driver row for " << row.name;
		// Puts the model's code and version together in the way the driver's constant holds them.
		// A right code with version 1 where the driver has version 2 gives another word and fails
		// here, with the row's name in the message.
		EXPECT_EQ(fw::cmd_id(row.code, row.version), d->id) << "row " << row.name << " differs";
	}
}

// Two things that have to agree before an object can be opened and described: the number that
// stands for its type, and the version of the attribute query for that type.
// AttributeAndQueryPositions relies on the same type codes as keys to the attribute fields.
TEST(KyrmcTables, ObjectCodesAndAttributeVersions)
{
	// Written out as pairs because the two sides name their constants differently and there is no
	// common name to search by. An object type added to the model needs its pair added by hand.
	const struct {
		// Only for the failure message; the pairing is by position in the row.
		const char *name;
		// Brace initialisation refuses a constant that does not fit a byte, so a type code above
		// 255 stops the build and is not cut down to a value that might match.
		uint8_t model, driver;
	} types[] = {
		{"dpni", fw::T_DPNI, MC_OBJ_DPNI},   {"dpio", fw::T_DPIO, MC_OBJ_DPIO},
		{"dpbp", fw::T_DPBP, MC_OBJ_DPBP},   {"dpdmux", fw::T_DPDMUX, MC_OBJ_DPDMUX},
		{"dpci", fw::T_DPCI, MC_OBJ_DPCI},   {"dpcon", fw::T_DPCON, MC_OBJ_DPCON},
		{"dpseci", fw::T_DPSECI, MC_OBJ_DPSECI}, {"dpdmai", fw::T_DPDMAI, MC_OBJ_DPDMAI},
	};
	// Non-fatal, so a renumbering that shifts several types shows all of them in one run.
	for (const auto &t : types)
		EXPECT_EQ(t.model, t.driver) << "type code of " << t.name;
	// The attribute query has the same code, 0x004, for the object types checked here, and only
	// the version differs by type. That is why the model keeps the version in attr_version() and
	// why CMD_ROWS cannot serve: each type is asked for its version, and the word built from it is
	// compared with the driver's constant for that object.
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPNI)), DPNI_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPDMAI)), DPDMAI_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPIO)), DPIO_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPBP)), DPBP_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPCON)), DPCON_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPCI)), DPCI_CMDID_GET_ATTR);
}

// Covers the positions the model holds as single constants in fw::pos, as against those in its
// field tables, which the later tests walk by name. Some positions exist in both forms, such as
// the key of dpni_set_rx_tc_dist; both are held to the same driver constant, which also keeps the
// model's two forms equal.
TEST(KyrmcTables, FieldPositions)
{
	// Pairs made by hand, as nothing links a model constant to its driver counterpart. Some model
	// constants appear more than once: QUEUE_DEST_ID and QUEUE_USER_CTX are checked against the
	// DPCI, DPSECI and DPDMAI constants, and DPNI_IRQ_STATUS against both the status and the clear
	// position. The model uses one number there, so moving just one of the driver's constants
	// fails its own row.
	const struct {
		// Names the object too where positions are shared, so that a failure tells which driver
		// constant moved.
		const char *name;
		// Both in the same unit, with no conversion between them: the numbers must be equal as
		// they stand.
		unsigned model, driver;
	} rows[] = {
		{"version revision", fw::pos::VER_REVISION, DPMNG_P_REVISION},
		{"version major", fw::pos::VER_MAJOR, DPMNG_P_MAJOR},
		{"version minor", fw::pos::VER_MINOR, DPMNG_P_MINOR},
		{"soc svr", fw::pos::SOC_SVR, DPMNG_P_SVR},
		{"soc pvr", fw::pos::SOC_PVR, DPMNG_P_PVR},
		{"object id", fw::pos::OBJ_ID, MC_P_OBJ_ID},
		{"api major", fw::pos::API_MAJOR, MC_P_API_MAJOR},
		{"api minor", fw::pos::API_MINOR, MC_P_API_MINOR},
		{"enabled", fw::pos::ENABLED, MC_P_ENABLED},
		{"dpbp bpid", fw::pos::DPBP_BPID, DPBP_P_ATTR_BPID},
		{"dpbp id", fw::pos::DPBP_ID, DPBP_P_ATTR_ID},
		{"dpbp free", fw::pos::DPBP_FREE, DPBP_P_NUM_FREE},
		{"dpio id", fw::pos::DPIO_ID, DPIO_P_ATTR_ID},
		{"dpio portal", fw::pos::DPIO_PORTAL, DPIO_P_ATTR_PORTAL_ID},
		{"dpio priorities", fw::pos::DPIO_PRIOS, DPIO_P_ATTR_NUM_PRIORITIES},
		{"dpio channel mode", fw::pos::DPIO_MODE, DPIO_P_ATTR_CHANNEL_MODE},
		{"dpio qbman version", fw::pos::DPIO_QBMAN_VERSION, DPIO_P_ATTR_QBMAN_VERSION},
		{"dpio stashing", fw::pos::DPIO_SDEST, DPIO_P_SDEST},
		{"dpio dpcon", fw::pos::DPIO_DPCON, DPIO_P_DPCON_ID},
		{"dpio channel index", fw::pos::DPIO_CHANNEL_INDEX, DPIO_P_CHANNEL_INDEX},
		{"dpcon id", fw::pos::DPCON_ID, DPCON_P_ATTR_ID},
		{"dpcon channel", fw::pos::DPCON_CHANNEL, DPCON_P_ATTR_CHANNEL_ID},
		{"dpcon priorities", fw::pos::DPCON_PRIOS, DPCON_P_ATTR_NUM_PRIORITIES},
		{"dpci id", fw::pos::DPCI_ID, DPCI_P_ATTR_ID},
		{"dpci priorities", fw::pos::DPCI_PRIOS, DPCI_P_ATTR_NUM_PRIORITIES},
		{"dpdmai id", fw::pos::DPDMAI_ID, DPDMAI_P_ATTR_ID},
		{"dpdmai priorities", fw::pos::DPDMAI_PRIOS, DPDMAI_P_ATTR_NUM_PRIORITIES},
		{"dpdmai queues", fw::pos::DPDMAI_QUEUES, DPDMAI_P_ATTR_NUM_QUEUES},
		{"dpni options", fw::pos::DPNI_OPTIONS, DPNI_P_ATTR_OPTIONS},
		{"dpni queues", fw::pos::DPNI_QUEUES, DPNI_P_ATTR_NUM_QUEUES},
		{"dpni rx tcs", fw::pos::DPNI_RX_TCS, DPNI_P_ATTR_NUM_RX_TCS},
		{"dpni tx tcs", fw::pos::DPNI_TX_TCS, DPNI_P_ATTR_NUM_TX_TCS},
		{"dpni qdid", fw::pos::DPNI_QDID, DPNI_P_QDID},
		{"dpni irq status", fw::pos::DPNI_IRQ_STATUS, DPNI_P_IRQ_STATUS},
		{"dpni irq clear", fw::pos::DPNI_IRQ_STATUS, DPNI_P_IRQ_CLEAR},
		{"dpni link up", fw::pos::DPNI_LINK_UP, DPNI_P_LINK_UP},
		{"dpni link rate", fw::pos::DPNI_LINK_RATE, DPNI_P_LINK_RATE},
		{"dpni max frame length", fw::pos::DPNI_MFL, DPNI_P_MAX_FRAME_LENGTH},
		{"dpni mac", fw::pos::DPNI_MAC, DPNI_P_MAC},
		{"tc dist class", fw::pos::TC_DIST_TC, DPNI_P_DIST_TC},
		{"tc dist key", fw::pos::TC_DIST_KEY, DPNI_P_DIST_KEY_IOVA},
		{"qos key", fw::pos::QOS_KEY, DPNI_P_QOS_KEY_IOVA},
		{"rx dist class", fw::pos::RX_DIST_TC, DPNI_P_RXD_TC},
		{"rx dist key", fw::pos::RX_DIST_KEY, DPNI_P_RXD_KEY_IOVA},
		{"dpdmux custom key", fw::pos::DMUX_KEY, DPDMUX_P_KEY_IOVA},
		{"dpdmux interface", fw::pos::DMUX_IF, DPDMUX_P_IF_ID},
		{"dpdmux counter type", fw::pos::DMUX_COUNTER_TYPE, DPDMUX_P_COUNTER_TYPE},
		{"dpdmux counter", fw::pos::DMUX_COUNTER, DPDMUX_P_COUNTER},
		{"dpdmux entry key size", fw::pos::DMUX_CLS_KEY_SIZE, DPDMUX_P_CLS_KEY_SIZE},
		{"dpdmux entry destination", fw::pos::DMUX_CLS_DEST_IF, DPDMUX_P_CLS_DEST_IF},
		{"dpdmux entry key", fw::pos::DMUX_CLS_KEY, DPDMUX_P_CLS_KEY},
		{"dpdmux entry mask", fw::pos::DMUX_CLS_MASK, DPDMUX_P_CLS_MASK},
		{"dpdmux attr interfaces", fw::pos::DMUX_ATTR_NUM_IFS, DPDMUX_P_NUM_IFS},
		{"tc dist size", fw::pos::TC_DIST_SIZE, DPNI_P_DIST_SIZE},
		{"tc dist mode", fw::pos::TC_DIST_MODE, DPNI_P_DIST_MODE_MISS},
		{"tc dist flags", fw::pos::TC_DIST_FLAGS, DPNI_P_DIST_KEEP},
		{"tc dist default flow", fw::pos::TC_DIST_DEFAULT_FLOW, DPNI_P_DIST_DEFAULT_FLOW},
		{"qos default class", fw::pos::QOS_DEFAULT_TC, DPNI_P_QOS_DEFAULT_TC},
		{"qos flags", fw::pos::QOS_FLAGS, DPNI_P_QOS_FLAGS},
		{"rx dist enable", fw::pos::RX_DIST_ENABLE, DPNI_P_RXD_ENABLE},
		{"rx dist miss flow", fw::pos::RX_DIST_MISS_FLOW, DPNI_P_RXD_MISS_FLOW},
		{"dpseci attr id", fw::pos::DPSECI_ATTR_ID, DPSECI_P_ATTR_ID},
		{"dpseci attr tx", fw::pos::DPSECI_ATTR_TX, DPSECI_P_ATTR_NUM_TX},
		{"dpseci attr rx", fw::pos::DPSECI_ATTR_RX, DPSECI_P_ATTR_NUM_RX},
		{"dpseci queue", fw::pos::SECI_QUEUE, DPSECI_P_QUEUE},
		{"dpseci rx fqid", fw::pos::SECI_RX_FQID, DPSECI_P_RX_FQID},
		{"dpseci tx fqid", fw::pos::SECI_TX_FQID, DPSECI_P_TX_FQID},
		{"dpseci tx priority", fw::pos::SECI_TX_PRIO, DPSECI_P_TX_PRIO},
		{"sec ip id", fw::pos::SEC_IP_ID, DPSECI_P_SEC_IP_ID},
		{"sec bytes", fw::pos::SEC_MAJOR, DPSECI_P_SEC_BYTES_LO},
		{"queue dest id", fw::pos::QUEUE_DEST_ID, DPCI_P_DEST_ID},
		{"queue user ctx", fw::pos::QUEUE_USER_CTX, DPCI_P_USER_CTX},
		{"dpseci dest id", fw::pos::QUEUE_DEST_ID, DPSECI_P_DEST_ID},
		{"dpseci user ctx", fw::pos::QUEUE_USER_CTX, DPSECI_P_USER_CTX},
		{"dpdmai dest id", fw::pos::QUEUE_DEST_ID, DPDMAI_P_DEST_ID},
		{"dpdmai user ctx", fw::pos::QUEUE_USER_CTX, DPDMAI_P_USER_CTX},
		{"dpci priority", fw::pos::DPCI_PRIO, DPCI_P_PRIORITY},
		{"dpci rx fqid", fw::pos::DPCI_RX_FQID, DPCI_P_RX_FQID},
		{"dpci tx fqid", fw::pos::DPCI_TX_FQID, DPCI_P_TX_FQID},
		{"dpdmai priority", fw::pos::DPDMAI_PRIO, DPDMAI_P_PRIORITY},
		{"dpdmai get queue", fw::pos::DPDMAI_GET_QUEUE, DPDMAI_P_GET_QUEUE_IDX},
		{"dpdmai set queue", fw::pos::DPDMAI_SET_QUEUE, DPDMAI_P_SET_QUEUE_IDX},
		{"dpdmai rx fqid", fw::pos::DPDMAI_RX_FQID, DPDMAI_P_RX_FQID},
		{"dpdmai tx fqid", fw::pos::DPDMAI_TX_FQID, DPDMAI_P_TX_FQID},
	};
	// All rows are compared even after a failure. A field that moved often pushes its neighbours
	// along, and the full list shows that at once.
	for (const auto &r : rows)
		EXPECT_EQ(r.model, r.driver) << "position of " << r.name << " differs";
}

/* The driver's reading of the rows the firmware answers from its field
 * table: the id, and the first byte of every field (a field packed with
 * others in one byte names that byte). */
struct DriverFields {
	// The join key to the `name` of a row in fw::FIELD_ROWS, matched exactly.
	const char *row;
	// Code and version in one word, as in DriverRow. A few commands, dpni_set_qos_table and
	// dpdmux_if_get_counter among them, stand in both driver tables, because the model lists them
	// in both of its own.
	uint16_t id;
	// Field name to position, request and answer fields together in one map. A name that occurs in
	// both directions therefore has a single position, and has to mean the same place in each.
	std::map<std::string, unsigned> at;
};

// An empty map says that the driver knows no table field for the command: should the model gain
// one, it is reported. Fields that share a byte repeat its constant, as the four pass_* flags do
// with DPNI_P_BL_FLAGS; their bits within the byte are not compared. The pool fields give the
// first pool only, the distance to the next being checked apart. For `cfg` the driver's constant
// names the last position and the field starts 4 before it: a last position of 12 would mean a
// start at 8.
const DriverFields DRIVER_FIELDS[] = {
	{"dpni_set_pools", DPNI_CMDID_SET_POOLS,
	 {{"num_dpbp", DPNI_P_POOLS_NUM}, {"backup", DPNI_P_POOLS_BACKUP}, {"dpbp_id", DPNI_P_POOL_DPBP_ID(0)},
	  {"priority_mask", DPNI_P_POOL_PRIO_MASK(0)}, {"buffer_size", DPNI_P_POOL_BUF_SIZE(0)}}},
	{"dpni_set_irq_enable", DPNI_CMDID_SET_IRQ_ENABLE, {{"irq_index", DPNI_P_IRQ_INDEX}, {"enable", DPNI_P_IRQ_ENABLE}}},
	{"dpni_get_irq_enable", DPNI_CMDID_GET_IRQ_ENABLE, {{"irq_index", DPNI_P_IRQ_INDEX}, {"enable", DPNI_P_IRQ_ENABLE}}},
	{"dpni_set_irq_mask", DPNI_CMDID_SET_IRQ_MASK, {{"irq_index", DPNI_P_IRQ_INDEX}, {"mask", DPNI_P_IRQ_MASK}}},
	{"dpni_get_irq_mask", DPNI_CMDID_GET_IRQ_MASK, {{"irq_index", DPNI_P_IRQ_INDEX}, {"mask", DPNI_P_IRQ_MASK}}},
	{"dpni_set_errors_behavior", DPNI_CMDID_SET_ERRORS_BEHAVIOR,
	 {{"errors", DPNI_P_ERR_MASK}, {"error_action", DPNI_P_ERR_ACTION}, {"set_frame_annotation", DPNI_P_ERR_ACTION}}},
	{"dpni_set_buffer_layout", DPNI_CMDID_SET_BUFFER_LAYOUT,
	 {{"qtype", DPNI_P_BL_QTYPE}, {"options", DPNI_P_BL_OPTIONS}, {"pass_timestamp", DPNI_P_BL_FLAGS},
	  {"pass_parser_result", DPNI_P_BL_FLAGS}, {"pass_frame_status", DPNI_P_BL_FLAGS},
	  {"pass_sw_opaque", DPNI_P_BL_FLAGS}, {"private_data_size", DPNI_P_BL_PRIV_SIZE},
	  {"data_align", DPNI_P_BL_ALIGN}, {"head_room", DPNI_P_BL_HEAD}, {"tail_room", DPNI_P_BL_TAIL}}},
	{"dpni_get_buffer_layout", DPNI_CMDID_GET_BUFFER_LAYOUT,
	 {{"qtype", DPNI_P_BL_QTYPE}, {"pass_timestamp", DPNI_P_BL_FLAGS}, {"pass_parser_result", DPNI_P_BL_FLAGS},
	  {"pass_frame_status", DPNI_P_BL_FLAGS}, {"pass_sw_opaque", DPNI_P_BL_FLAGS},
	  {"private_data_size", DPNI_P_BL_PRIV_SIZE}, {"data_align", DPNI_P_BL_ALIGN}, {"head_room", DPNI_P_BL_HEAD},
	  {"tail_room", DPNI_P_BL_TAIL}}},
	{"dpni_set_offload", DPNI_CMDID_SET_OFFLOAD, {{"type", DPNI_P_OFFLOAD_TYPE}, {"value", DPNI_P_OFFLOAD_VALUE}}},
	{"dpni_get_offload", DPNI_CMDID_GET_OFFLOAD, {{"type", DPNI_P_OFFLOAD_TYPE}, {"value", DPNI_P_OFFLOAD_VALUE}}},
	{"dpni_get_tx_data_offset", DPNI_CMDID_GET_TX_DATA_OFFSET, {}},
	{"dpni_set_link_cfg", DPNI_CMDID_SET_LINK_CFG, {{"rate", DPNI_P_LINK_CFG_RATE}, {"options", DPNI_P_LINK_CFG_OPTIONS}}},
	{"dpni_set_multicast_promisc", DPNI_CMDID_SET_MCAST_PROMISC, {{"enable", DPNI_P_PROMISC}}},
	{"dpni_get_multicast_promisc", DPNI_CMDID_GET_MCAST_PROMISC, {{"enable", DPNI_P_PROMISC}}},
	{"dpni_set_unicast_promisc", DPNI_CMDID_SET_UNICAST_PROMISC, {{"enable", DPNI_P_PROMISC}}},
	{"dpni_get_unicast_promisc", DPNI_CMDID_GET_UNICAST_PROMISC, {{"enable", DPNI_P_PROMISC}}},
	{"dpni_add_mac_addr", DPNI_CMDID_ADD_MAC_ADDR, {{"mac", DPNI_P_MAC}}},
	{"dpni_remove_mac_addr", DPNI_CMDID_REMOVE_MAC_ADDR, {{"mac", DPNI_P_MAC}}},
	{"dpni_clear_mac_filters", DPNI_CMDID_CLEAR_MAC_FILTERS, {{"unicast", DPNI_P_CLEAR_MAC}, {"multicast", DPNI_P_CLEAR_MAC}}},
	{"dpni_get_port_mac_addr", DPNI_CMDID_GET_PORT_MAC_ADDR, {{"mac", DPNI_P_MAC}}},
	{"dpni_enable_vlan_filter", DPNI_CMDID_ENABLE_VLAN_FILTER, {{"enable", DPNI_P_VLAN_FILTER}}},
	{"dpni_add_vlan_id", DPNI_CMDID_ADD_VLAN_ID, {{"vlan_id", DPNI_P_VLAN_ID}}},
	{"dpni_remove_vlan_id", DPNI_CMDID_REMOVE_VLAN_ID, {{"vlan_id", DPNI_P_VLAN_ID}}},
	{"dpni_clear_vlan_filters", DPNI_CMDID_CLEAR_VLAN_FILTERS, {}},
	{"dpni_set_tx_confirmation_mode", DPNI_CMDID_SET_TX_CONFIRMATION_MODE, {{"mode", DPNI_P_TX_CONF_MODE}}},
	{"dpni_get_tx_confirmation_mode", DPNI_CMDID_GET_TX_CONFIRMATION_MODE, {{"mode", DPNI_P_TX_CONF_MODE}}},
	{"dpni_set_qos_table", DPNI_CMDID_SET_QOS_TBL,
	 {{"default_tc", DPNI_P_QOS_DEFAULT_TC}, {"discard_on_miss", DPNI_P_QOS_FLAGS}, {"keep_entries", DPNI_P_QOS_FLAGS},
	  {"key_iova", DPNI_P_QOS_KEY_IOVA}}},
	{"dpni_add_qos_entry", DPNI_CMDID_ADD_QOS_ENT,
	 {{"tc", DPNI_P_RULE_TC}, {"key_size", DPNI_P_RULE_KEY_SIZE}, {"index", DPNI_P_RULE_INDEX},
	  {"key_iova", DPNI_P_RULE_KEY}, {"mask_iova", DPNI_P_RULE_MASK}}},
	{"dpni_remove_qos_entry", DPNI_CMDID_REMOVE_QOS_ENT,
	 {{"key_size", DPNI_P_RULE_KEY_SIZE}, {"key_iova", DPNI_P_RULE_KEY}, {"mask_iova", DPNI_P_RULE_MASK}}},
	{"dpni_clear_qos_table", DPNI_CMDID_CLR_QOS_TBL, {}},
	{"dpni_add_fs_entry", DPNI_CMDID_ADD_FS_ENT,
	 {{"tc", DPNI_P_RULE_TC}, {"options", DPNI_P_RULE_OPTIONS}, {"key_size", DPNI_P_RULE_KEY_SIZE},
	  {"index", DPNI_P_RULE_INDEX}, {"flow_id", DPNI_P_RULE_FLOW_ID}, {"key_iova", DPNI_P_RULE_KEY},
	  {"mask_iova", DPNI_P_RULE_MASK}, {"flc", DPNI_P_RULE_FLC}}},
	{"dpni_remove_fs_entry", DPNI_CMDID_REMOVE_FS_ENT,
	 {{"tc", DPNI_P_RULE_TC}, {"key_size", DPNI_P_RULE_KEY_SIZE}, {"key_iova", DPNI_P_RULE_KEY},
	  {"mask_iova", DPNI_P_RULE_MASK}}},
	{"dpni_clear_fs_entries", DPNI_CMDID_CLR_FS_ENT, {{"tc", DPNI_P_RULE_TC}}},
	{"dpni_set_congestion_notification", DPNI_CMDID_SET_CONGESTION_NOTIFICATION,
	 {{"qtype", DPNI_P_CN_QTYPE}, {"tc", DPNI_P_CN_TC}, {"dest_id", DPNI_P_CN_DEST_ID},
	  {"notification_mode", DPNI_P_CN_MODE}, {"dest_priority", DPNI_P_CN_DEST_PRIO},
	  {"dest_type", DPNI_P_CN_TYPE_UNITS}, {"units", DPNI_P_CN_TYPE_UNITS}, {"message_iova", DPNI_P_CN_MSG_IOVA},
	  {"message_ctx", DPNI_P_CN_MSG_CTX}, {"threshold_entry", DPNI_P_CN_ENTRY}, {"threshold_exit", DPNI_P_CN_EXIT}}},
	{"dpni_get_congestion_notification", DPNI_CMDID_GET_CONGESTION_NOTIFICATION,
	 {{"qtype", DPNI_P_CN_QTYPE}, {"tc", DPNI_P_CN_TC}, {"dest_id", DPNI_P_CN_DEST_ID},
	  {"notification_mode", DPNI_P_CN_MODE}, {"dest_priority", DPNI_P_CN_DEST_PRIO},
	  {"dest_type", DPNI_P_CN_TYPE_UNITS}, {"units", DPNI_P_CN_TYPE_UNITS}, {"message_iova", DPNI_P_CN_MSG_IOVA},
	  {"message_ctx", DPNI_P_CN_MSG_CTX}, {"threshold_entry", DPNI_P_CN_ENTRY}, {"threshold_exit", DPNI_P_CN_EXIT}}},
	{"dpni_set_queue", DPNI_CMDID_SET_QUEUE,
	 {{"qtype", DPNI_P_Q_QTYPE}, {"tc", DPNI_P_Q_TC}, {"index", DPNI_P_Q_INDEX}, {"options", DPNI_P_Q_OPTIONS},
	  {"dest_id", DPNI_P_Q_DEST_ID}, {"dest_priority", DPNI_P_Q_DEST_PRIO}, {"dest_type", DPNI_P_Q_FLAGS},
	  {"stash_control", DPNI_P_Q_FLAGS}, {"hold_active", DPNI_P_Q_FLAGS}, {"flc", DPNI_P_Q_FLC},
	  {"user_ctx", DPNI_P_Q_USER_CTX}}},
	{"dpni_get_queue", DPNI_CMDID_GET_QUEUE,
	 {{"qtype", DPNI_P_Q_QTYPE}, {"tc", DPNI_P_Q_TC}, {"index", DPNI_P_Q_INDEX}, {"options", DPNI_P_Q_OPTIONS},
	  {"dest_id", DPNI_P_Q_DEST_ID}, {"dest_priority", DPNI_P_Q_DEST_PRIO}, {"dest_type", DPNI_P_Q_FLAGS},
	  {"stash_control", DPNI_P_Q_FLAGS}, {"hold_active", DPNI_P_Q_FLAGS}, {"flc", DPNI_P_Q_FLC},
	  {"user_ctx", DPNI_P_Q_USER_CTX}}},
	{"dpni_get_statistics", DPNI_CMDID_GET_STATISTICS, {{"page", DPNI_P_STATS_PAGE}, {"param", DPNI_P_STATS_PARAM}}},
	{"dpni_reset_statistics", DPNI_CMDID_RESET_STATISTICS, {}},
	{"dpni_set_taildrop", DPNI_CMDID_SET_TAILDROP,
	 {{"cg_point", DPNI_P_TD_CP}, {"qtype", DPNI_P_TD_QTYPE}, {"tc", DPNI_P_TD_TC}, {"index", DPNI_P_TD_INDEX},
	  {"enable", DPNI_P_TD_ENABLE_OAL_LO}, {"oal_lo", DPNI_P_TD_ENABLE_OAL_LO}, {"oal_hi", DPNI_P_TD_OAL_HI},
	  {"units", DPNI_P_TD_UNITS}, {"threshold", DPNI_P_TD_THRESHOLD}}},
	{"dpni_get_taildrop", DPNI_CMDID_GET_TAILDROP,
	 {{"cg_point", DPNI_P_TD_CP}, {"qtype", DPNI_P_TD_QTYPE}, {"tc", DPNI_P_TD_TC}, {"index", DPNI_P_TD_INDEX},
	  {"enable", DPNI_P_TD_ENABLE_OAL_LO}, {"oal_lo", DPNI_P_TD_ENABLE_OAL_LO}, {"oal_hi", DPNI_P_TD_OAL_HI},
	  {"units", DPNI_P_TD_UNITS}, {"threshold", DPNI_P_TD_THRESHOLD}}},
	{"dpni_load_sw_sequence", DPNI_CMDID_LOAD_SW_SEQUENCE,
	 {{"dest", DPNI_P_SS_DEST}, {"ss_offset", DPNI_P_SS_OFFSET}, {"ss_size", DPNI_P_SS_SIZE}, {"ss_iova", DPNI_P_SS_IOVA}}},
	{"dpni_enable_sw_sequence", DPNI_CMDID_ENABLE_SW_SEQUENCE,
	 {{"dest", DPNI_P_SS_DEST}, {"ss_offset", DPNI_P_SS_OFFSET}, {"hxs", DPNI_P_SS_HXS},
	  {"set_start", DPNI_P_SS_SET_START}, {"param_offset", DPNI_P_SS_PARAM_OFFSET},
	  {"param_size", DPNI_P_SS_PARAM_SIZE}, {"param_iova", DPNI_P_SS_PARAM_IOVA}}},
	{"dpni_get_sw_sequence_layout", DPNI_CMDID_GET_SW_SEQUENCE_LAYOUT,
	 {{"src", DPNI_P_SS_LAYOUT_SRC}, {"iova", DPNI_P_SS_LAYOUT_IOVA}}},
	{"dpni_set_opr", DPNI_CMDID_SET_OPR,
	 {{"tc", DPNI_P_OPR_TC}, {"index", DPNI_P_OPR_INDEX}, {"options", DPNI_P_OPR_OPTIONS}, {"cfg", DPNI_P_OPR_CFG_LAST - 4}}},
	{"dpni_get_opr", DPNI_CMDID_GET_OPR,
	 {{"tc", DPNI_P_OPR_TC}, {"index", DPNI_P_OPR_INDEX}, {"cfg", OPR_P_CFG_LAST - 4}}},
	{"dpni_set_rx_tc_dist", DPNI_CMDID_SET_RX_TC_DIST,
	 {{"dist_size", DPNI_P_DIST_SIZE}, {"tc", DPNI_P_DIST_TC}, {"dist_mode", DPNI_P_DIST_MODE_MISS},
	  {"fs_miss_action", DPNI_P_DIST_MODE_MISS}, {"keep_entries", DPNI_P_DIST_KEEP}, {"keep_hash_key", DPNI_P_DIST_KEEP},
	  {"default_flow_id", DPNI_P_DIST_DEFAULT_FLOW}, {"key_iova", DPNI_P_DIST_KEY_IOVA}}},
	{"dpni_set_rx_fs_dist", DPNI_CMDID_SET_RX_FS_DIST,
	 {{"dist_size", DPNI_P_RXD_SIZE}, {"enable", DPNI_P_RXD_ENABLE}, {"tc", DPNI_P_RXD_TC},
	  {"miss_flow_id", DPNI_P_RXD_MISS_FLOW}, {"key_iova", DPNI_P_RXD_KEY_IOVA}}},
	{"dpni_set_rx_hash_dist", DPNI_CMDID_SET_RX_HASH_DIST,
	 {{"dist_size", DPNI_P_RXD_SIZE}, {"enable", DPNI_P_RXD_ENABLE}, {"tc", DPNI_P_RXD_TC}, {"key_iova", DPNI_P_RXD_KEY_IOVA}}},
	{"dpdmux_if_get_counter", DPDMUX_CMDID_IF_GET_COUNTER,
	 {{"if_id", DPDMUX_P_IF_ID}, {"counter_type", DPDMUX_P_COUNTER_TYPE}}},
	{"dpseci_set_opr", DPSECI_CMDID_SET_OPR,
	 {{"index", DPSECI_P_OPR_QUEUE}, {"options", DPSECI_P_OPR_OPTIONS}, {"cfg", DPSECI_P_OPR_CFG_LAST - 4}}},
	{"dpseci_get_opr", DPSECI_CMDID_GET_OPR, {{"index", DPSECI_P_OPR_QUEUE}, {"cfg", OPR_P_CFG_LAST - 4}}},
	{"dpseci_set_congestion_notification", DPSECI_CMDID_SET_CONGESTION_NOTIFICATION,
	 {{"dest_id", DPSECI_P_CN_DEST_ID}, {"notification_mode", DPSECI_P_CN_MODE}, {"dest_priority", DPSECI_P_CN_DEST_PRIO},
	  {"dest_type", DPSECI_P_CN_TYPE_UNITS}, {"units", DPSECI_P_CN_TYPE_UNITS}, {"message_iova", DPSECI_P_CN_MSG_IOVA},
	  {"message_ctx", DPSECI_P_CN_MSG_CTX}, {"threshold_entry", DPSECI_P_CN_ENTRY}, {"threshold_exit", DPSECI_P_CN_EXIT}}},
	{"dpseci_get_congestion_notification", DPSECI_CMDID_GET_CONGESTION_NOTIFICATION,
	 {{"dest_id", DPSECI_P_CN_DEST_ID}, {"notification_mode", DPSECI_P_CN_MODE}, {"dest_priority", DPSECI_P_CN_DEST_PRIO},
	  {"dest_type", DPSECI_P_CN_TYPE_UNITS}, {"units", DPSECI_P_CN_TYPE_UNITS}, {"message_iova", DPSECI_P_CN_MSG_IOVA},
	  {"message_ctx", DPSECI_P_CN_MSG_CTX}, {"threshold_entry", DPSECI_P_CN_ENTRY}, {"threshold_exit", DPSECI_P_CN_EXIT}}},
};

// Checks the model's `n` fields against the driver's map by name, so the order of the fields does
// not matter. It goes one way: a name only the driver has is passed over, which lets one map serve
// request and answer. `row` is used in messages alone. With `n` zero nothing is read from `fs`, so
// a command without fields in one direction needs no special case.
void compare_fields(const char *row, const fw::Field *fs, size_t n, const std::map<std::string, unsigned> &driver)
{
	// Failures in here are non-fatal, so the caller's remaining rows are still checked. Of three
	// fields with an unknown second one, the first and third are still compared.
	for (size_t i = 0; i < n; i++) {
		// find() and not operator[]: the map is const, and an unknown name has to be told from a
		// field at position 0.
		auto it = driver.find(fs[i].name);
		// A name unknown to the driver is a failure in itself: either the model made up a field,
		// or the two tables spell it differently.
		if (it == driver.end()) {
			ADD_FAILURE() << "row " << row << ": the driver has no field " << fs[i].name;
			// The iterator is the end of the map here, and the comparison below would read through
			// it.
			continue;
		}
		// Compares the start of the field only; its width and its bits are outside this check.
		EXPECT_EQ(fs[i].at, it->second) << "row " << row << ": position of " << fs[i].name << " differs";
	}
}

// The counterpart of EveryFirmwareRowMatchesTheDriver for commands the model answers from its
// field table. It checks the command word first, then the place of each field the model reads or
// writes, and last the spacing of the repeated pool fields, which a single position per name
// cannot show.
TEST(KyrmcTables, EveryTableRowAndFieldMatchesTheDriver)
{
	// A field row added to the model fails here until DRIVER_FIELDS has a row of the same name
	// with all of its fields.
	for (const fw::FieldRow &row : fw::FIELD_ROWS) {
		// Null again for each row, so that the assertion below sees a missing partner and not the
		// previous one.
		const DriverFields *d = nullptr;
		// Taken by reference for two reasons: the address outlives the loop, and a copy would
		// duplicate the row's map on each step.
		for (const DriverFields &r : DRIVER_FIELDS)
			if (strcmp(r.row, row.name) == 0)
				d = &r;
		// Ends the test, the pool strides below included, as there is no id or map to compare
		// with.
		ASSERT_NE(d, nullptr) << "no driver row for " << row.name;
		// A differing version does not stop the field checks that follow; both kinds of difference
		// can come from the same change, and are best seen together.
		EXPECT_EQ(fw::cmd_id(row.code, row.version), d->id) << "row " << row.name << " differs";
		// Request and answer go against the same map. A field the model has only in its request is
		// simply not asked for in the second call.
		compare_fields(row.name, row.req, row.nreq, d->at);
		compare_fields(row.name, row.resp, row.nresp, d->at);
	}
	/* The pools repeat: the driver's stride is the model's. */
	for (const fw::Field &f : fw::fields::POOLS) {
		// A field that occurs once has no second element, so its stride has nothing to be compared
		// with.
		if (f.count == 1)
			continue;
		// The driver has no stride constant; it gives the position of a pool's field by index, so
		// the stride is element 1 less element 0. If dpbp_id were at 4 for pool 0 and at 8 for
		// pool 1, the stride would be 4. The last branch takes any other name as buffer_size, so a
		// further repeated field needs a branch of its own here.
		const unsigned driver = strcmp(f.name, "dpbp_id") == 0	     ? DPNI_P_POOL_DPBP_ID(1) - DPNI_P_POOL_DPBP_ID(0)
					: strcmp(f.name, "priority_mask") == 0 ? DPNI_P_POOL_PRIO_MASK(1) - DPNI_P_POOL_PRIO_MASK(0)
									       : DPNI_P_POOL_BUF_SIZE(1) - DPNI_P_POOL_BUF_SIZE(0);
		// Together with the position of pool 0, checked through DRIVER_FIELDS, an equal stride
		// puts the later pools in the same place on both sides, given even spacing.
		EXPECT_EQ(f.stride, driver) << "stride of " << f.name;
		// The number of pools one command holds. A model that took more than the driver's limit
		// would read beyond the pools the driver fills in.
		EXPECT_EQ(f.count, DPNI_MAX_DPBP);
	}
}

// Does for the attribute answers what the field-row test does for commands. They have no row name,
// since the same query is answered by object type, so the type code is the key. The second half
// takes the remaining single positions of the order restoration, queue, statistics and link
// answers.
TEST(KyrmcTables, AttributeAndQueryPositions)
{
	// Keyed by the model's type codes, as the rows looked up below carry those; that they equal
	// the driver's is left to ObjectCodesAndAttributeVersions. The inner names have to be the
	// model's field names, which differ between types for like things: num_priorities for dpio and
	// dpcon, num_of_priorities for dpci and dpdmai.
	const std::map<uint8_t, std::map<std::string, unsigned>> driver = {
		{fw::T_DPNI,
		 {{"options", DPNI_P_ATTR_OPTIONS}, {"num_queues", DPNI_P_ATTR_NUM_QUEUES}, {"num_rx_tcs", DPNI_P_ATTR_NUM_RX_TCS},
		  {"mac_filter_entries", DPNI_P_ATTR_MAC_ENTRIES}, {"num_tx_tcs", DPNI_P_ATTR_NUM_TX_TCS},
		  {"vlan_filter_entries", DPNI_P_ATTR_VLAN_ENTRIES}, {"qos_entries", DPNI_P_ATTR_QOS_ENTRIES},
		  {"fs_entries", DPNI_P_ATTR_FS_ENTRIES}, {"qos_key_size", DPNI_P_ATTR_QOS_KEY_SIZE},
		  {"fs_key_size", DPNI_P_ATTR_FS_KEY_SIZE}, {"wriop_version", DPNI_P_ATTR_WRIOP_VERSION}}},
		{fw::T_DPIO,
		 {{"id", DPIO_P_ATTR_ID}, {"qbman_portal_id", DPIO_P_ATTR_PORTAL_ID}, {"num_priorities", DPIO_P_ATTR_NUM_PRIORITIES},
		  {"channel_mode", DPIO_P_ATTR_CHANNEL_MODE}, {"ce_offset", DPIO_P_ATTR_CE_OFFSET}, {"ci_offset", DPIO_P_ATTR_CI_OFFSET},
		  {"qbman_version", DPIO_P_ATTR_QBMAN_VERSION}, {"clk", DPIO_P_ATTR_CLK}}},
		{fw::T_DPBP, {{"bpid", DPBP_P_ATTR_BPID}, {"id", DPBP_P_ATTR_ID}}},
		{fw::T_DPCON,
		 {{"id", DPCON_P_ATTR_ID}, {"qbman_ch_id", DPCON_P_ATTR_CHANNEL_ID}, {"num_priorities", DPCON_P_ATTR_NUM_PRIORITIES}}},
		{fw::T_DPCI, {{"id", DPCI_P_ATTR_ID}, {"num_of_priorities", DPCI_P_ATTR_NUM_PRIORITIES}}},
		{fw::T_DPDMAI,
		 {{"id", DPDMAI_P_ATTR_ID}, {"num_of_priorities", DPDMAI_P_ATTR_NUM_PRIORITIES},
		  {"num_of_queues", DPDMAI_P_ATTR_NUM_QUEUES}}},
		{fw::T_DPSECI,
		 {{"id", DPSECI_P_ATTR_ID}, {"num_tx_queues", DPSECI_P_ATTR_NUM_TX}, {"num_rx_queues", DPSECI_P_ATTR_NUM_RX},
		  {"options", DPSECI_P_ATTR_OPTIONS}}},
		{fw::T_DPDMUX,
		 {{"method", DPDMUX_P_METHOD}, {"manip", DPDMUX_P_MANIP}, {"num_ifs", DPDMUX_P_NUM_IFS},
		  {"mem_size", DPDMUX_P_ATTR_MEM_SIZE}, {"id", DPDMUX_P_ATTR_ID}, {"options", DPDMUX_P_ATTR_OPTIONS}}},
	};
	// Walks the model's rows, so a type listed in the map above but without attributes in the
	// model goes unreported.
	for (const fw::AttrRow &r : fw::ATTR_ROWS) {
		// at() would throw on an unknown type and lose the message; find() leaves the case to the
		// assertion.
		auto d = driver.find(r.type);
		// Must come before `d->second` is read. The cast makes the message show the type as a
		// number, as a uint8_t would be streamed as a character.
		ASSERT_NE(d, driver.end()) << "type " << unsigned(r.type);
		// The temporary string lives to the end of this full expression, which includes the call,
		// so its c_str() is good throughout compare_fields(). Kept in a pointer variable first, it
		// would dangle by the time of the call.
		compare_fields(("attributes of type " + std::to_string(r.type)).c_str(), r.fields, r.n, d->second);
	}
	// Answer positions that the driver's field maps do not list: dpni_get_queue has no fqid or
	// qdbin there, and dpni_get_tx_data_offset has an empty map. Adding such a field to the
	// model's table would call for an entry in DRIVER_FIELDS as well.
	const struct {
		// The text of the failure message only; nothing is looked up by it.
		const char *name;
		// The OPR_P_* constants carry no object name: one set of positions stands for the order
		// restoration answer, whichever object was asked.
		unsigned model, driver;
	} rows[] = {
		{"opr flags", fw::pos::OPR_FLAGS, OPR_P_FLAGS},
		{"opr next expected", fw::pos::OPR_NEXT_EXPECTED, OPR_P_NEXT_EXPECTED},
		{"opr next delivered", fw::pos::OPR_NEXT_DELIVERED, OPR_P_NEXT_DELIVERED},
		{"opr head seq", fw::pos::OPR_HEAD_SEQ, OPR_P_HEAD_SEQ},
		{"opr tail seq", fw::pos::OPR_TAIL_SEQ, OPR_P_TAIL_SEQ},
		{"opr head ptr", fw::pos::OPR_HEAD_PTR, OPR_P_HEAD_PTR},
		{"opr tail ptr", fw::pos::OPR_TAIL_PTR, OPR_P_TAIL_PTR},
		{"opr id", fw::pos::OPR_ID, OPR_P_ID},
		{"opr virtual id", fw::pos::OPR_VIRTUAL_ID, OPR_P_VIRTUAL_ID},
		{"queue fqid", fw::pos::Q_FQID, DPNI_P_Q_FQID},
		{"queue qdbin", fw::pos::Q_QDBIN, DPNI_P_Q_QDBIN},
		{"tx data offset", fw::pos::TX_DATA_OFFSET, DPNI_P_TX_DATA_OFFSET},
		{"statistics", fw::pos::STATS_COUNTERS, DPNI_P_STATS_COUNTERS},
		{"link options", fw::pos::DPNI_LINK_OPTIONS, DPNI_P_LINK_OPTIONS},
	};
	// Reached only if each attribute type above was found; differing positions there do not keep
	// these from being checked.
	for (const auto &r : rows)
		EXPECT_EQ(r.model, r.driver) << "position of " << r.name << " differs";
}

} // namespace
