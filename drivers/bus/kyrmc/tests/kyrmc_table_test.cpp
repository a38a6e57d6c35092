/*
 * The firmware model's reading of the command set against the driver's:
 * every row the model answers has the same code and version, and every
 * field position it writes is where the driver reads it.
 */
#include <string.h>

#include <gtest/gtest.h>

#include "mc_cmd.h"
#include "zeda2_model_cmds.h"

namespace {

namespace fw = ovx::zeda2_model;

struct DriverRow {
	const char *name;
	uint16_t id;
};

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

TEST(KyrmcTables, EveryFirmwareRowMatchesTheDriver)
{
	for (const fw::CmdRow &row : fw::CMD_ROWS) {
		const DriverRow *d = nullptr;
		for (const DriverRow &r : DRIVER_ROWS)
			if (strcmp(r.name, row.name) == 0)
				d = &r;
		ASSERT_NE(d, nullptr) << "no driver row for " << row.name;
		EXPECT_EQ(fw::cmd_id(row.code, row.version), d->id) << "row " << row.name << " differs";
	}
}

TEST(KyrmcTables, ObjectCodesAndAttributeVersions)
{
	const struct {
		const char *name;
		uint8_t model, driver;
	} types[] = {
		{"dpni", fw::T_DPNI, MC_OBJ_DPNI},   {"dpio", fw::T_DPIO, MC_OBJ_DPIO},
		{"dpbp", fw::T_DPBP, MC_OBJ_DPBP},   {"dpdmux", fw::T_DPDMUX, MC_OBJ_DPDMUX},
		{"dpci", fw::T_DPCI, MC_OBJ_DPCI},   {"dpcon", fw::T_DPCON, MC_OBJ_DPCON},
		{"dpseci", fw::T_DPSECI, MC_OBJ_DPSECI}, {"dpdmai", fw::T_DPDMAI, MC_OBJ_DPDMAI},
	};
	for (const auto &t : types)
		EXPECT_EQ(t.model, t.driver) << "type code of " << t.name;
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPNI)), DPNI_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPDMAI)), DPDMAI_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPIO)), DPIO_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPBP)), DPBP_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPCON)), DPCON_CMDID_GET_ATTR);
	EXPECT_EQ(fw::cmd_id(0x004, fw::attr_version(fw::T_DPCI)), DPCI_CMDID_GET_ATTR);
}

TEST(KyrmcTables, FieldPositions)
{
	const struct {
		const char *name;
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
	for (const auto &r : rows)
		EXPECT_EQ(r.model, r.driver) << "position of " << r.name << " differs";
}

} // namespace
