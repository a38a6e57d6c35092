/*
 * Object commands on a portal without firmware: the id, token and the
 * bytes each wrapper puts in the parameter area, and what it reads back
 * from the response. The expected positions are written here from the
 * command tables, apart from the layer's own header.
 */
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "mc_dpbp.h"
#include "mc_dpci.h"
#include "mc_dpcon.h"
#include "mc_dpdmai.h"
#include "mc_dpio.h"
#include "mc_dpni.h"
#include "mc_fake_portal.h"

namespace {

using kyrmc_test::FakePortal;
using kyrmc_test::PortalCommand;

constexpr uint16_t TOKEN = 0x4321;

/* (position, bytes, value) in the parameter area. */
struct Field {
	unsigned pos, bytes;
	uint64_t value;
};

struct Row {
	const char *name;
	uint16_t cmd_id;
	uint16_t token;
	std::vector<Field> request;  /* must be in the command as sent */
	std::vector<Field> response; /* put in the answer */
	std::function<int(mc_io *)> call;
	std::function<void()> check; /* the unpacked output */
};

void put(uint8_t *p, const Field &f)
{
	for (unsigned i = 0; i < f.bytes; i++)
		p[f.pos + i] = uint8_t(f.value >> (8 * i));
}

void run(const std::vector<Row> &rows)
{
	for (const Row &row : rows) {
		SCOPED_TRACE(row.name);
		FakePortal portal;
		ASSERT_TRUE(portal.ok());
		portal.respond([&](const PortalCommand &, uint8_t r[56]) {
			memset(r, 0, 56);
			for (const Field &f : row.response)
				put(r, f);
			return uint8_t(0);
		});
		ASSERT_EQ(row.call(&portal.io), 0);
		auto cmds = portal.commands();
		ASSERT_EQ(cmds.size(), 1u);
		EXPECT_EQ(cmds[0].cmd_id(), row.cmd_id);
		EXPECT_EQ(cmds[0].token(), row.token);
		uint8_t want[56] = {};
		for (const Field &f : row.request)
			put(want, f);
		for (unsigned i = 0; i < 56; i++)
			EXPECT_EQ(cmds[0].p[i], want[i]) << "P" << i;
		if (row.check)
			row.check();
	}
}

TEST(McCommands, SharedObjectCommands)
{
	uint16_t token = 0;
	int en = -1;
	uint16_t major = 0, minor = 0;
	uint32_t id = 0;
	run({
		{"dpbp_open", 0x8041, 0, {{0, 4, 5}}, {}, [&](mc_io *io) { return dpbp_open(io, 0, 5, &token); },
		 [&] { EXPECT_EQ(token, 0); }},
		{"dpni_close", 0x8001, TOKEN, {}, {}, [](mc_io *io) { return dpni_close(io, 0, TOKEN); }, nullptr},
		{"dpio_enable", 0x0021, TOKEN, {}, {}, [](mc_io *io) { return dpio_enable(io, 0, TOKEN); }, nullptr},
		{"dpcon_disable", 0x0031, TOKEN, {}, {}, [](mc_io *io) { return dpcon_disable(io, 0, TOKEN); }, nullptr},
		{"dpci_reset", 0x0051, TOKEN, {}, {}, [](mc_io *io) { return dpci_reset(io, 0, TOKEN); }, nullptr},
		{"dpdmai_is_enabled", 0x0061, TOKEN, {}, {{0, 1, 0xFF}},
		 [&](mc_io *io) { return dpdmai_is_enabled(io, 0, TOKEN, &en); }, [&] { EXPECT_EQ(en, 1); }},
		{"dpni_destroy", 0x9811, 9, {{0, 4, 77}}, {}, [](mc_io *io) { return dpni_destroy(io, 9, 0, 77); },
		 nullptr},
		{"dpcon_get_api_version", 0xA081, 0, {}, {{0, 2, 3}, {2, 2, 10}},
		 [&](mc_io *io) { return dpcon_get_api_version(io, 0, &major, &minor); },
		 [&] {
			 EXPECT_EQ(major, 3);
			 EXPECT_EQ(minor, 10);
		 }},
		{"dpbp_create", 0x9041, 9, {}, {{0, 4, 12}}, [&](mc_io *io) { return dpbp_create(io, 9, 0, &id); },
		 [&] { EXPECT_EQ(id, 12u); }},
	});
}

TEST(McCommands, SmallObjects)
{
	dpbp_attr bp{};
	uint32_t nfree = 0;
	dpio_attr io_attr{};
	uint8_t sdest = 0, chan = 0;
	dpcon_attr con{};
	dpci_attr ci{};
	dpci_rx_queue_attr ci_rx{};
	dpci_tx_queue_attr ci_tx{};
	dpdmai_attr dm{};
	dpdmai_rx_queue_attr dm_rx{};
	dpdmai_tx_queue_attr dm_tx{};
	const dpci_rx_queue_cfg ci_cfg = {0xA5A5A5A5u, 0x0102030405060708ull, {2, 0x11223344, 6}, 1};
	const dpdmai_rx_queue_cfg dm_cfg = {0x5A5A5A5Au, 0x1112131415161718ull, {1, 0x55, 3}};
	const dpio_cfg pio_cfg = {2, 8};
	uint32_t id = 0;
	run({
		{"dpbp_get_attributes", 0x0041, TOKEN, {}, {{2, 2, 0x00FE}, {4, 4, 3}},
		 [&](mc_io *io) { return dpbp_get_attributes(io, 0, TOKEN, &bp); },
		 [&] {
			 EXPECT_EQ(bp.bpid, 0xFE);
			 EXPECT_EQ(bp.id, 3);
		 }},
		{"dpbp_get_num_free_bufs", 0x1B21, TOKEN, {}, {{0, 4, 1000}},
		 [&](mc_io *io) { return dpbp_get_num_free_bufs(io, 0, TOKEN, &nfree); }, [&] { EXPECT_EQ(nfree, 1000u); }},
		{"dpio_create", 0x9031, 9, {{2, 1, 2}, {4, 1, 8}}, {{0, 4, 4}},
		 [&](mc_io *io) { return dpio_create(io, 9, 0, &pio_cfg, &id); }, [&] { EXPECT_EQ(id, 4u); }},
		{"dpio_get_attributes", 0x0041, TOKEN, {},
		 {{0, 4, 7}, {4, 2, 33}, {6, 1, 2}, {7, 1, 0xF1}, {8, 8, 0x4000000}, {16, 8, 0x6000000}, {24, 4, 0x04010000},
		  {32, 4, 500}},
		 [&](mc_io *io) { return dpio_get_attributes(io, 0, TOKEN, &io_attr); },
		 [&] {
			 EXPECT_EQ(io_attr.id, 7);
			 EXPECT_EQ(io_attr.qbman_portal_id, 33);
			 EXPECT_EQ(io_attr.num_priorities, 2);
			 EXPECT_EQ(io_attr.channel_mode, 1u) << "bits 0-3 only";
			 EXPECT_EQ(io_attr.qbman_portal_ce_offset, 0x4000000u);
			 EXPECT_EQ(io_attr.qbman_portal_ci_offset, 0x6000000u);
			 EXPECT_EQ(io_attr.qbman_version, 0x04010000u);
			 EXPECT_EQ(io_attr.clk, 500u);
		 }},
		{"dpio_set_stashing_destination", 0x1201, TOKEN, {{0, 1, 5}}, {},
		 [](mc_io *io) { return dpio_set_stashing_destination(io, 0, TOKEN, 5); }, nullptr},
		{"dpio_get_stashing_destination", 0x1211, TOKEN, {}, {{0, 1, 9}},
		 [&](mc_io *io) { return dpio_get_stashing_destination(io, 0, TOKEN, &sdest); },
		 [&] { EXPECT_EQ(sdest, 9); }},
		{"dpio_add_static_dequeue_channel", 0x1221, TOKEN, {{0, 4, 17}}, {{0, 1, 15}},
		 [&](mc_io *io) { return dpio_add_static_dequeue_channel(io, 0, TOKEN, 17, &chan); },
		 [&] { EXPECT_EQ(chan, 15); }},
		{"dpio_remove_static_dequeue_channel", 0x1231, TOKEN, {{0, 4, 17}}, {},
		 [](mc_io *io) { return dpio_remove_static_dequeue_channel(io, 0, TOKEN, 17); }, nullptr},
		{"dpcon_get_attributes", 0x0041, TOKEN, {}, {{0, 4, 2}, {4, 2, 0x123}, {6, 1, 8}},
		 [&](mc_io *io) { return dpcon_get_attributes(io, 0, TOKEN, &con); },
		 [&] {
			 EXPECT_EQ(con.id, 2);
			 EXPECT_EQ(con.qbman_ch_id, 0x123);
			 EXPECT_EQ(con.num_priorities, 8);
		 }},
		{"dpci_get_attributes", 0x0041, TOKEN, {}, {{0, 4, 6}, {6, 1, 2}},
		 [&](mc_io *io) { return dpci_get_attributes(io, 0, TOKEN, &ci); },
		 [&] {
			 EXPECT_EQ(ci.id, 6);
			 EXPECT_EQ(ci.num_of_priorities, 2);
		 }},
		{"dpci_set_rx_queue", 0x0E01, TOKEN,
		 {{0, 4, 0x11223344}, {4, 1, 6}, {5, 1, 1}, {6, 1, 0x12}, {8, 8, 0x0102030405060708ull}, {16, 4, 0xA5A5A5A5u}},
		 {}, [&](mc_io *io) { return dpci_set_rx_queue(io, 0, TOKEN, 1, &ci_cfg); }, nullptr},
		{"dpci_get_rx_queue", 0x0E31, TOKEN, {{5, 1, 1}},
		 {{0, 4, 9}, {4, 1, 3}, {6, 1, 0xF2}, {8, 8, 0xCAFEull}, {16, 4, 0xABCDEF}},
		 [&](mc_io *io) { return dpci_get_rx_queue(io, 0, TOKEN, 1, &ci_rx); },
		 [&] {
			 EXPECT_EQ(ci_rx.dest_cfg.dest_id, 9);
			 EXPECT_EQ(ci_rx.dest_cfg.priority, 3);
			 EXPECT_EQ(ci_rx.dest_cfg.dest_type, 2u);
			 EXPECT_EQ(ci_rx.user_ctx, 0xCAFEull);
			 EXPECT_EQ(ci_rx.fqid, 0xABCDEFu);
		 }},
		{"dpci_get_tx_queue", 0x0E41, TOKEN, {{5, 1, 0}}, {{4, 4, 0x42}},
		 [&](mc_io *io) { return dpci_get_tx_queue(io, 0, TOKEN, 0, &ci_tx); }, [&] { EXPECT_EQ(ci_tx.fqid, 0x42u); }},
		{"dpdmai_get_attributes", 0x0042, TOKEN, {}, {{0, 4, 1}, {4, 1, 2}, {5, 1, 8}},
		 [&](mc_io *io) { return dpdmai_get_attributes(io, 0, TOKEN, &dm); },
		 [&] {
			 EXPECT_EQ(dm.id, 1);
			 EXPECT_EQ(dm.num_of_priorities, 2);
			 EXPECT_EQ(dm.num_of_queues, 8);
		 }},
		{"dpdmai_set_rx_queue", 0x1A02, TOKEN,
		 {{0, 4, 0x55}, {4, 1, 3}, {5, 1, 1}, {6, 1, 1}, {7, 1, 7}, {8, 8, 0x1112131415161718ull}, {16, 4, 0x5A5A5A5Au}},
		 {}, [&](mc_io *io) { return dpdmai_set_rx_queue(io, 0, TOKEN, 7, 1, &dm_cfg); }, nullptr},
		{"dpdmai_get_rx_queue", 0x1A12, TOKEN, {{5, 1, 1}, {6, 1, 7}},
		 {{0, 4, 4}, {4, 1, 1}, {6, 1, 1}, {8, 8, 0xBEEF}, {16, 4, 0x777}},
		 [&](mc_io *io) { return dpdmai_get_rx_queue(io, 0, TOKEN, 7, 1, &dm_rx); },
		 [&] {
			 EXPECT_EQ(dm_rx.dest_cfg.dest_id, 4);
			 EXPECT_EQ(dm_rx.fqid, 0x777u);
			 EXPECT_EQ(dm_rx.user_ctx, 0xBEEFull);
		 }},
		{"dpdmai_get_tx_queue", 0x1A22, TOKEN, {{5, 1, 0}, {6, 1, 3}}, {{8, 4, 0x999}},
		 [&](mc_io *io) { return dpdmai_get_tx_queue(io, 0, TOKEN, 3, 0, &dm_tx); },
		 [&] { EXPECT_EQ(dm_tx.fqid, 0x999u); }},
	});
}

TEST(McCommands, NetworkInterface)
{
	const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	uint8_t got_mac[6] = {};
	dpni_queue q{};
	q.destination = {0x0102, 1, 1, 4};
	q.user_context = 0xAAAAAAAAAAAAAAAAull;
	q.flc = {0xBBBBBBBBBBBBBBBBull, 1};
	dpni_queue gq{};
	dpni_queue_id qid{};
	dpni_taildrop td{1, 0, 0x10000, 128};
	dpni_taildrop gtd{};
	dpni_congestion_notification_cfg cn{};
	cn.units = 2;
	cn.threshold_entry = 100;
	cn.threshold_exit = 50;
	cn.message_ctx = 0xC7C7C7C7C7C7C7C7ull;
	cn.message_iova = 0xA0A0A0A0A0A0A0A0ull;
	cn.dest_cfg = {3, 0x12345, 5};
	cn.notification_mode = 0x0102;
	dpni_congestion_notification_cfg gcn{};
	const opr_cfg opr = {{3, 1, 0, 0, 1}};
	dpni_attr attr{};
	dpni_link_state link{};
	uint16_t qdid = 0, mfl = 0;
	uint32_t status = 0x3;
	dpni_pools_cfg pools{};
	pools.num_dpbp = 2;
	pools.pools[0] = {0x10003, 0x0F, 2048, 0};
	pools.pools[1] = {4, 0x01, 1024, 1};
	run({
		{"dpni_set_primary_mac_addr", 0x2241, TOKEN,
		 {{2, 1, 0x55}, {3, 1, 0x44}, {4, 1, 0x33}, {5, 1, 0x22}, {6, 1, 0x11}, {7, 1, 0x00}}, {},
		 [&](mc_io *io) { return dpni_set_primary_mac_addr(io, 0, TOKEN, mac); }, nullptr},
		{"dpni_get_primary_mac_addr", 0x2251, TOKEN, {}, {{2, 6, 0x001122334455ull}},
		 [&](mc_io *io) { return dpni_get_primary_mac_addr(io, 0, TOKEN, got_mac); },
		 [&] { EXPECT_EQ(memcmp(got_mac, mac, 6), 0); }},
		{"dpni_set_queue", 0x2601, TOKEN,
		 {{0, 1, DPNI_QUEUE_RX}, {1, 1, 2}, {2, 1, 3}, {3, 1, 0x0F}, {8, 4, 0x0102}, {14, 1, 4}, {15, 1, 0xC1},
		  {16, 8, 0xBBBBBBBBBBBBBBBBull}, {24, 8, 0xAAAAAAAAAAAAAAAAull}},
		 {}, [&](mc_io *io) { return dpni_set_queue(io, 0, TOKEN, DPNI_QUEUE_RX, 2, 3, 0x0F, &q); }, nullptr},
		{"dpni_get_queue", 0x25F1, TOKEN, {{0, 1, DPNI_QUEUE_TX}, {1, 1, 1}, {2, 1, 0}},
		 {{8, 4, 7}, {14, 1, 2}, {15, 1, 0x82}, {16, 8, 0x1234}, {24, 8, 0x5678}, {32, 4, 0xFFFFFF}, {36, 2, 0x1AB}},
		 [&](mc_io *io) { return dpni_get_queue(io, 0, TOKEN, DPNI_QUEUE_TX, 1, 0, &gq, &qid); },
		 [&] {
			 EXPECT_EQ(gq.destination.id, 7);
			 EXPECT_EQ(gq.destination.priority, 2);
			 EXPECT_EQ(gq.destination.type, 2u);
			 EXPECT_EQ(gq.destination.hold_active, 1);
			 EXPECT_EQ(gq.flc.stash_control, 0);
			 EXPECT_EQ(gq.flc.value, 0x1234u);
			 EXPECT_EQ(gq.user_context, 0x5678u);
			 EXPECT_EQ(qid.fqid, 0xFFFFFFu);
			 EXPECT_EQ(qid.qdbin, 0x1AB);
		 }},
		{"dpni_set_taildrop", 0x2622, TOKEN,
		 {{0, 1, 1}, {1, 1, DPNI_QUEUE_RX}, {2, 1, 0}, {3, 1, 5}, {8, 1, 0x01}, {9, 1, 0x01}, {12, 4, 0x10000}}, {},
		 [&](mc_io *io) { return dpni_set_taildrop(io, 0, TOKEN, 1, DPNI_QUEUE_RX, 0, 5, &td); }, nullptr},
		{"dpni_get_taildrop", 0x2612, TOKEN, {{0, 1, 1}, {1, 1, DPNI_QUEUE_RX}, {2, 1, 0}, {3, 1, 5}},
		 {{8, 1, 0xFF}, {9, 1, 0x1F}, {10, 1, 1}, {12, 4, 64}},
		 [&](mc_io *io) { return dpni_get_taildrop(io, 0, TOKEN, 1, DPNI_QUEUE_RX, 0, 5, &gtd); },
		 [&] {
			 EXPECT_EQ(gtd.enable, 1);
			 EXPECT_EQ(gtd.oal, 0xFFF) << "rebuilt from P8 and P9";
			 EXPECT_EQ(gtd.units, 1u);
			 EXPECT_EQ(gtd.threshold, 64u);
		 }},
		{"dpni_set_congestion_notification", 0x2671, TOKEN,
		 {{0, 1, DPNI_QUEUE_TX}, {1, 1, 2}, {8, 4, 0x12345}, {12, 2, 0x0102}, {14, 1, 5}, {15, 1, 0x23},
		  {16, 8, 0xA0A0A0A0A0A0A0A0ull}, {24, 8, 0xC7C7C7C7C7C7C7C7ull}, {32, 4, 100}, {36, 4, 50}},
		 {}, [&](mc_io *io) { return dpni_set_congestion_notification(io, 0, TOKEN, DPNI_QUEUE_TX, 2, &cn); },
		 nullptr},
		{"dpni_get_congestion_notification", 0x2681, TOKEN, {{0, 1, DPNI_QUEUE_TX}, {1, 1, 2}},
		 {{8, 4, 0x12345}, {12, 2, 0x0102}, {14, 1, 5}, {15, 1, 0x23}, {16, 8, 0xA0A0A0A0A0A0A0A0ull},
		  {24, 8, 0xC7C7C7C7C7C7C7C7ull}, {32, 4, 100}, {36, 4, 50}},
		 [&](mc_io *io) { return dpni_get_congestion_notification(io, 0, TOKEN, DPNI_QUEUE_TX, 2, &gcn); },
		 [&] {
			 EXPECT_EQ(gcn.message_iova, cn.message_iova);
			 EXPECT_EQ(gcn.message_ctx, cn.message_ctx);
			 EXPECT_EQ(gcn.units, 2u);
			 EXPECT_EQ(gcn.dest_cfg.dest_type, 3u);
			 EXPECT_EQ(gcn.dest_cfg.dest_id, 0x12345);
			 EXPECT_EQ(gcn.notification_mode, 0x0102);
			 EXPECT_EQ(gcn.threshold_exit, 50u);
		 }},
		{"dpni_set_opr", 0x26E1, TOKEN, {{1, 1, 2}, {2, 1, 4}, {3, 1, 1}, {15, 1, 3}, {14, 1, 1}, {11, 1, 1}}, {},
		 [&](mc_io *io) { return dpni_set_opr(io, 0, TOKEN, 2, 4, 1, &opr); }, nullptr},
		{"dpni_get_attributes", 0x0042, TOKEN, {},
		 {{0, 4, 0x100}, {4, 1, 8}, {5, 1, 4}, {6, 1, 16}, {7, 1, 2}, {8, 1, 32}, {10, 1, 64}, {12, 2, 1024},
		  {16, 1, 56}, {17, 1, 24}, {18, 2, 0x1101}},
		 [&](mc_io *io) { return dpni_get_attributes(io, 0, TOKEN, &attr); },
		 [&] {
			 EXPECT_EQ(attr.options, 0x100u);
			 EXPECT_EQ(attr.num_queues, 8);
			 EXPECT_EQ(attr.num_rx_tcs, 4);
			 EXPECT_EQ(attr.mac_filter_entries, 16);
			 EXPECT_EQ(attr.num_tx_tcs, 2);
			 EXPECT_EQ(attr.vlan_filter_entries, 32);
			 EXPECT_EQ(attr.qos_entries, 64);
			 EXPECT_EQ(attr.fs_entries, 1024);
			 EXPECT_EQ(attr.qos_key_size, 56);
			 EXPECT_EQ(attr.fs_key_size, 24);
			 EXPECT_EQ(attr.wriop_version, 0x1101);
		 }},
		{"dpni_get_link_state", 0x2151, TOKEN, {}, {{4, 1, 0x01}, {8, 4, 10000}, {16, 8, 0x8000000000000001ull}},
		 [&](mc_io *io) { return dpni_get_link_state(io, 0, TOKEN, &link); },
		 [&] {
			 EXPECT_EQ(link.up, 1);
			 EXPECT_EQ(link.rate, 10000u);
			 EXPECT_EQ(link.options, 0x8000000000000001ull);
		 }},
		{"dpni_get_qdid", 0x2101, TOKEN, {{0, 1, DPNI_QUEUE_TX}}, {{0, 2, 0x77}},
		 [&](mc_io *io) { return dpni_get_qdid(io, 0, TOKEN, DPNI_QUEUE_TX, &qdid); }, [&] { EXPECT_EQ(qdid, 0x77); }},
		{"dpni_set_max_frame_length", 0x2161, TOKEN, {{0, 2, 10240}}, {},
		 [](mc_io *io) { return dpni_set_max_frame_length(io, 0, TOKEN, 10240); }, nullptr},
		{"dpni_get_max_frame_length", 0x2171, TOKEN, {}, {{0, 2, 1522}},
		 [&](mc_io *io) { return dpni_get_max_frame_length(io, 0, TOKEN, &mfl); }, [&] { EXPECT_EQ(mfl, 1522); }},
		{"dpni_set_unicast_promisc", 0x2221, TOKEN, {{0, 1, 1}}, {},
		 [](mc_io *io) { return dpni_set_unicast_promisc(io, 0, TOKEN, 1); }, nullptr},
		{"dpni_get_irq_status", 0x0161, TOKEN, {{0, 4, 3}, {4, 1, 0}}, {{0, 4, 1}},
		 [&](mc_io *io) { return dpni_get_irq_status(io, 0, TOKEN, 0, &status); }, [&] { EXPECT_EQ(status, 1u); }},
		{"dpni_set_irq_enable", 0x0121, TOKEN, {{0, 1, 1}, {4, 1, 0}}, {},
		 [](mc_io *io) { return dpni_set_irq_enable(io, 0, TOKEN, 0, 1); }, nullptr},
		{"dpni_set_pools", 0x2002, TOKEN,
		 {{0, 1, 2}, {1, 1, 0x02}, {4, 2, 3}, {6, 1, 0x0F}, {8, 2, 4}, {10, 1, 0x01}, {36, 2, 2048}, {38, 2, 1024}},
		 {}, [&](mc_io *io) { return dpni_set_pools(io, 0, TOKEN, &pools); }, nullptr},
	});
}

TEST(McCommands, OutputsAreUntouchedOnFailure)
{
	FakePortal portal;
	portal.respond([](const PortalCommand &, uint8_t r[56]) {
		memset(r, 0x5A, 56);
		return uint8_t(12);
	});
	dpni_attr attr{};
	attr.options = 0xDEAD;
	EXPECT_EQ(dpni_get_attributes(&portal.io, 0, TOKEN, &attr), -ENODEV);
	EXPECT_EQ(attr.options, 0xDEADu);
	uint16_t token = 0xBEEF;
	EXPECT_EQ(dpbp_open(&portal.io, 0, 1, &token), -ENODEV);
	EXPECT_EQ(token, 0xBEEF);
}

} // namespace
