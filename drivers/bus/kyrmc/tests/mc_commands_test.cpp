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
#include "mc_dpdmux.h"
#include "mc_dpio.h"
#include "mc_dpni.h"
#include "mc_dpseci.h"
#include "mc_fake_portal.h"

namespace {

using kyrmc_test::FakePortal;
using kyrmc_test::PortalCommand;

// The two bytes differ, so a token written in the wrong byte order would read back as 0x2143 and
// fail. It is also non-zero, which sets it apart from the rows that must send token 0, such as
// dpbp_open.
constexpr uint16_t TOKEN = 0x4321;

/* (position, bytes, value) in the parameter area. */
struct Field {
	// pos + bytes must stay within the 56-byte area and bytes must not exceed 8, because put()
	// checks neither and shifts a 64-bit value by 8 * i.
	unsigned pos, bytes;
	uint64_t value;
};

// One wrapper call with its expected command and its canned answer. The rows are aggregates filled
// by position, so the order of the members matters. The lambdas may hold references to locals of
// the test, since run() calls them before it returns.
struct Row {
	const char *name;
	uint16_t cmd_id;
	uint16_t token;
	// Bytes that no entry covers must be zero in the command. An entry with value 0, such as {5,
	// 1, 0}, therefore adds no further check; it documents where an argument that happens to be
	// zero belongs.
	std::vector<Field> request;  /* must be in the command as sent */
	// Bytes not listed are answered as zero.
	std::vector<Field> response; /* put in the answer */
	std::function<int(mc_io *)> call;
	// May be nullptr for a wrapper without output; run() then skips it.
	std::function<void()> check; /* the unpacked output */
};

// Writes the value least significant byte first, whatever the byte order of the host. For example
// {2, 2, 0x0123} sets p[2] = 0x23 and p[3] = 0x01. Bytes outside the field are left alone, so the
// caller has to clear the area first.
void put(uint8_t *p, const Field &f)
{
	for (unsigned i = 0; i < f.bytes; i++)
		p[f.pos + i] = uint8_t(f.value >> (8 * i));
}

// Plays each row against a portal of its own, so no command or answer carries over from the row
// before. A failed ASSERT leaves this function and drops the remaining rows, while a failed EXPECT
// lets them go on.
void run(const std::vector<Row> &rows)
{
	for (const Row &row : rows) {
		// The checks below are shared by all rows, so the row name in the trace is what tells
		// which wrapper failed. It also covers failures inside row.check.
		SCOPED_TRACE(row.name);
		FakePortal portal;
		ASSERT_TRUE(portal.ok());
		// The handler refers to row, which outlives the portal of this iteration.
		portal.respond([&](const PortalCommand &, uint8_t r[56]) {
			memset(r, 0, 56);
			for (const Field &f : row.response)
				put(r, f);
			// Status 0 is the success answer, which the wrapper must hand back as 0;
			// OutputsAreUntouchedOnFailure covers a non-zero status.
			return uint8_t(0);
		});
		ASSERT_EQ(row.call(&portal.io), 0);
		auto cmds = portal.commands();
		// A wrapper must send exactly one command. This has to be an ASSERT because cmds[0] is
		// read next.
		ASSERT_EQ(cmds.size(), 1u);
		EXPECT_EQ(cmds[0].cmd_id(), row.cmd_id);
		EXPECT_EQ(cmds[0].token(), row.token);
		// The expected area starts as zero and all 56 bytes are compared, so a stray byte in a
		// position the row does not name fails as well as a missing one.
		uint8_t want[56] = {};
		for (const Field &f : row.request)
			put(want, f);
		for (unsigned i = 0; i < 56; i++)
			EXPECT_EQ(cmds[0].p[i], want[i]) << "P" << i;
		// Calling an empty std::function would throw, hence the test before the call.
		if (row.check)
			row.check();
	}
}

// Takes one sample of each common operation and spreads the samples over the object types, so that
// open, close, enable, reset, create and destroy are not repeated for every object.
TEST(McCommands, SharedObjectCommands)
{
	uint16_t token = 0;
	// Starts at a value that is neither 0 nor 1. The answer byte is 0xFF and the result must be 1,
	// so the wrapper has to take a single bit rather than the whole byte or its truth as stored.
	int en = -1;
	uint16_t major = 0, minor = 0;
	uint32_t id = 0;
	// In the create and destroy rows the 9 passed ahead of the zero must land in the token field.
	// The object id of destroy, 77, goes in the parameter area instead, at P0.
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
			 // The answer holds 3 in P0-P1 and 10 in P2-P3; the values differ so that swapped
			 // halves are caught.
			 EXPECT_EQ(major, 3);
			 EXPECT_EQ(minor, 10);
		 }},
		{"dpbp_create", 0x9041, 9, {}, {{0, 4, 12}}, [&](mc_io *io) { return dpbp_create(io, 9, 0, &id); },
		 [&] { EXPECT_EQ(id, 12u); }},
	});
}

// Covers the commands particular to the dpbp, dpio, dpcon, dpci and dpdmai objects. Similar
// commands place the same value at different positions, so a layout can't be carried over from one
// object to another.
TEST(McCommands, SmallObjects)
{
	// The output structures start zeroed, so a member the wrapper fails to fill differs from the
	// non-zero value expected of it.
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
	// The members do not go out in this order: 0xA5A5A5A5 lands at P16, the 64-bit value at P8,
	// and the destination {2, 0x11223344, 6} at P6, P0 and P4. P6 is shared, with the type in bits
	// 0-3 and the last member in bit 4, which gives 0x10 | 2 = 0x12.
	const dpci_rx_queue_cfg ci_cfg = {0xA5A5A5A5u, 0x0102030405060708ull, {2, 0x11223344, 6}, 1};
	// The queue index 7 used with this goes to P7 in the set command, because P6 already holds the
	// destination type 1. The get command has no type to send and puts the index at P6.
	const dpdmai_rx_queue_cfg dm_cfg = {0x5A5A5A5Au, 0x1112131415161718ull, {1, 0x55, 3}};
	const dpio_cfg pio_cfg = {2, 8};
	uint32_t id = 0;
	run({
		{"dpbp_get_attributes", 0x0041, TOKEN, {}, {{2, 2, 0x00FE}, {4, 4, 3}},
		 [&](mc_io *io) { return dpbp_get_attributes(io, 0, TOKEN, &bp); },
		 [&] {
			 // Here the id is read from P4 and the pool id from P2, while the dpio, dpcon, dpci
			 // and dpdmai answers carry the object id at P0.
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
			 // The two portal offsets are 64-bit fields at P8 and P16, ahead of the 32-bit version
			 // at P24 and the clock at P32.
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
			 // Needs both bytes P4 and P5; reading only one would give 0x23.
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
			 // P6 is 0xF2 in the answer: only the low four bits are the type, and the set upper
			 // bits must not leak into it.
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
			 // In this answer P8 holds user_ctx and P16 the fqid, whereas the dpdmai tx answer has
			 // its fqid at P8, so the rx and tx responses need separate layouts.
			 EXPECT_EQ(dm_rx.dest_cfg.dest_id, 4);
			 EXPECT_EQ(dm_rx.fqid, 0x777u);
			 EXPECT_EQ(dm_rx.user_ctx, 0xBEEFull);
		 }},
		{"dpdmai_get_tx_queue", 0x1A22, TOKEN, {{5, 1, 0}, {6, 1, 3}}, {{8, 4, 0x999}},
		 [&](mc_io *io) { return dpdmai_get_tx_queue(io, 0, TOKEN, 3, 0, &dm_tx); },
		 [&] { EXPECT_EQ(dm_tx.fqid, 0x999u); }},
	});
}

// Several set and get rows share their values here, which ties the packing and unpacking of one
// layout together.
TEST(McCommands, NetworkInterface)
{
	// The address travels reversed: mac[5] = 0x55 goes to P2 and mac[0] = 0x00 to P7. Six
	// different bytes make any other order visible. In the get row the same order is written as
	// the little-endian number 0x001122334455 at P2.
	const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
	uint8_t got_mac[6] = {};
	dpni_queue q{};
	// P15 combines three things in the set command: the type 1 in the low bits, the stash control
	// in bit 6 and hold_active in bit 7, so 0x01 | 0x40 | 0x80 = 0xC1. The id goes to P8 and the
	// priority 4 to P14.
	q.destination = {0x0102, 1, 1, 4};
	q.user_context = 0xAAAAAAAAAAAAAAAAull;
	// The flow context value goes to P16 and user_context to P24; their different patterns show
	// which is which. The stash flag is not stored beside its value but in P15.
	q.flc = {0xBBBBBBBBBBBBBBBBull, 1};
	dpni_queue gq{};
	dpni_queue_id qid{};
	// The last member, 128, is split over two bytes next to the enable bit. Its low 7 bits go to
	// bits 1-7 of P8 and the rest to P9. As 128 is 1 << 7, P8 keeps only enable (0x01) and P9
	// becomes 0x01.
	dpni_taildrop td{1, 0, 0x10000, 128};
	dpni_taildrop gtd{};
	dpni_congestion_notification_cfg cn{};
	cn.units = 2;
	cn.threshold_entry = 100;
	cn.threshold_exit = 50;
	cn.message_ctx = 0xC7C7C7C7C7C7C7C7ull;
	cn.message_iova = 0xA0A0A0A0A0A0A0A0ull;
	// The type 3 shares P15 with units 2, which sits in the upper half: 2 << 4 | 3 = 0x23. The id
	// needs more than 16 bits, so a short field at P8 would lose its top digit.
	cn.dest_cfg = {3, 0x12345, 5};
	cn.notification_mode = 0x0102;
	dpni_congestion_notification_cfg gcn{};
	// These five bytes are placed downwards from P15: 3 at P15, 1 at P14, zeros at P13 and P12,
	// and 1 at P11.
	const opr_cfg opr = {{3, 1, 0, 0, 1}};
	dpni_attr attr{};
	dpni_link_state link{};
	uint16_t qdid = 0, mfl = 0;
	// Used in both directions: the 3 is sent at P0 as input, and the answer then replaces it with
	// 1.
	uint32_t status = 0x3;
	dpni_pools_cfg pools{};
	pools.num_dpbp = 2;
	// Each pool takes four bytes from P4 on for its id and second member, while its buffer size
	// goes to a separate array of 16-bit values from P36. The id field is 16 bits wide, so 0x10003
	// is sent as 3.
	pools.pools[0] = {0x10003, 0x0F, 2048, 0};
	// The last member does not go into the pool's own slot. It becomes one bit per pool in P1, so
	// a 1 for pool 1 gives 1 << 1 = 0x02.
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
			 // P15 is 0x82 here: bit 7 gives hold_active 1, the low bits give type 2, and the
			 // clear bit 6 gives stash_control 0.
			 EXPECT_EQ(gq.destination.type, 2u);
			 EXPECT_EQ(gq.destination.hold_active, 1);
			 EXPECT_EQ(gq.flc.stash_control, 0);
			 EXPECT_EQ(gq.flc.value, 0x1234u);
			 EXPECT_EQ(gq.user_context, 0x5678u);
			 EXPECT_EQ(qid.fqid, 0xFFFFFFu);
			 // 0x1AB does not fit in one byte, so both P36 and P37 have to be read.
			 EXPECT_EQ(qid.qdbin, 0x1AB);
		 }},
		{"dpni_set_taildrop", 0x2622, TOKEN,
		 {{0, 1, 1}, {1, 1, DPNI_QUEUE_RX}, {2, 1, 0}, {3, 1, 5}, {8, 1, 0x01}, {9, 1, 0x01}, {12, 4, 0x10000}}, {},
		 [&](mc_io *io) { return dpni_set_taildrop(io, 0, TOKEN, 1, DPNI_QUEUE_RX, 0, 5, &td); }, nullptr},
		{"dpni_get_taildrop", 0x2612, TOKEN, {{0, 1, 1}, {1, 1, DPNI_QUEUE_RX}, {2, 1, 0}, {3, 1, 5}},
		 {{8, 1, 0xFF}, {9, 1, 0x1F}, {10, 1, 1}, {12, 4, 64}},
		 [&](mc_io *io) { return dpni_get_taildrop(io, 0, TOKEN, 1, DPNI_QUEUE_RX, 0, 5, &gtd); },
		 [&] {
			 // P8 is 0xFF, yet only its bit 0 is the enable flag, so the result is 1 and not 255.
			 EXPECT_EQ(gtd.enable, 1);
			 // P8 >> 1 gives 0x7F for the low 7 bits and P9 = 0x1F supplies the upper 5: 0x1F << 7
			 // | 0x7F = 0xFFF.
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
			 // The answer repeats the bytes the set row expects from P8 up, so reading it must
			 // give back the members of cn.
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
			 // Two bytes wide at P12, unlike the one-byte entry counts before it; 1024 would come
			 // out as 0 from a single byte.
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
			 // The highest and lowest bits are both set, so cutting the options to 32 bits would
			 // be noticed.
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

// Like the dpni commands, but with positions of their own. The congestion commands in particular
// have no leading queue bytes, which moves each field 8 bytes lower than in the dpni layout.
TEST(McCommands, SecurityEngineInterface)
{
	dpseci_cfg cfg{};
	cfg.options = 0x11;
	cfg.num_tx_queues = 2;
	cfg.num_rx_queues = 3;
	// The priorities 1 to 16 do not go out as one block. The first eight fill P0-P7, which reads
	// as 0x0807060504030201, and the other eight fill P24-P31, with the queue counts and options
	// in between.
	for (unsigned i = 0; i < 16; i++)
		cfg.priorities[i] = uint8_t(i + 1);
	uint32_t id = 0;
	dpseci_attr attr{};
	// The second member has a byte of its own at P20, where the dpci command packs its flag into
	// the byte of the destination type. P6 is therefore the plain type 2.
	const dpseci_rx_queue_cfg rxq = {0x7, 1, 0xABCDull, {2, 0x33, 4}};
	dpseci_rx_queue_attr rxa{};
	dpseci_tx_queue_attr txa{};
	dpseci_sec_attr sec{};
	dpseci_sec_counters cnt{};
	const opr_cfg opr = {{3, 1, 0, 0, 1}};
	dpseci_congestion_notification_cfg cn{};
	cn.units = 1;
	cn.threshold_entry = 10;
	cn.threshold_exit = 5;
	cn.message_ctx = 0x2222222222222222ull;
	cn.message_iova = 0x1111111111111111ull;
	// P7 holds units 1 in the upper half and type 2 in the lower, 0x12; the id goes to P0 and the
	// priority to P6.
	cn.dest_cfg = {2, 9, 3};
	cn.notification_mode = 0x7;
	dpseci_congestion_notification_cfg gcn{};
	run({
		{"dpseci_create", 0x9093, 9,
		 {{0, 8, 0x0807060504030201ull}, {8, 1, 2}, {9, 1, 3}, {16, 4, 0x11}, {24, 8, 0x100F0E0D0C0B0A09ull}},
		 {{0, 4, 21}}, [&](mc_io *io) { return dpseci_create(io, 9, 0, &cfg, &id); }, [&] { EXPECT_EQ(id, 21u); }},
		{"dpseci_get_attributes", 0x0041, TOKEN, {}, {{0, 4, 5}, {8, 1, 2}, {9, 1, 2}, {16, 4, 0x1}},
		 [&](mc_io *io) { return dpseci_get_attributes(io, 0, TOKEN, &attr); },
		 [&] {
			 EXPECT_EQ(attr.id, 5);
			 EXPECT_EQ(attr.num_tx_queues, 2);
			 EXPECT_EQ(attr.num_rx_queues, 2);
			 EXPECT_EQ(attr.options, 1u);
		 }},
		{"dpseci_set_rx_queue", 0x1941, TOKEN,
		 {{0, 4, 0x33}, {4, 1, 4}, {5, 1, 1}, {6, 1, 2}, {8, 8, 0xABCD}, {16, 4, 0x7}, {20, 1, 1}}, {},
		 [&](mc_io *io) { return dpseci_set_rx_queue(io, 0, TOKEN, 1, &rxq); }, nullptr},
		{"dpseci_get_rx_queue", 0x1961, TOKEN, {{5, 1, 1}},
		 {{0, 4, 0x33}, {4, 1, 4}, {6, 1, 2}, {8, 8, 0xABCD}, {16, 4, 0x4567}, {20, 1, 1}},
		 [&](mc_io *io) { return dpseci_get_rx_queue(io, 0, TOKEN, 1, &rxa); },
		 [&] {
			 EXPECT_EQ(rxa.fqid, 0x4567u);
			 EXPECT_EQ(rxa.order_preservation_en, 1);
			 EXPECT_EQ(rxa.user_ctx, 0xABCDull);
			 EXPECT_EQ(rxa.dest_cfg.dest_type, 2u);
		 }},
		{"dpseci_get_tx_queue", 0x1971, TOKEN, {{5, 1, 0}}, {{4, 4, 0x99}, {8, 1, 6}},
		 [&](mc_io *io) { return dpseci_get_tx_queue(io, 0, TOKEN, 0, &txa); },
		 [&] {
			 EXPECT_EQ(txa.fqid, 0x99u);
			 EXPECT_EQ(txa.priority, 6);
		 }},
		{"dpseci_get_sec_attr", 0x1982, TOKEN, {},
		 {{0, 2, 0x0A12}, {2, 8, 0x0908070605040302ull}, {10, 8, 0x11100F0E0D0C0B0Aull}, {24, 2, 0x1312}},
		 [&](mc_io *io) { return dpseci_get_sec_attr(io, 0, TOKEN, &sec); },
		 [&] {
			 EXPECT_EQ(sec.ip_id, 0x0A12);
			 // The 18 bytes come from two ranges. P2-P17 hold 0x02 to 0x11 and fill bytes[0] to
			 // bytes[15]; then P18-P23 are skipped, and P24 and P25 supply 0x12 and 0x13. Each
			 // byte thus equals its index plus 2, and a wrong jump breaks the sequence.
			 for (unsigned i = 0; i < 18; i++)
				 EXPECT_EQ(sec.bytes[i], i + 2) << i;
		 }},
		{"dpseci_get_sec_counters", 0x1991, TOKEN, {}, {{0, 8, 1}, {48, 8, 7}},
		 [&](mc_io *io) { return dpseci_get_sec_counters(io, 0, TOKEN, &cnt); },
		 [&] {
			 EXPECT_EQ(cnt.raw[0], 1u);
			 // Checks the last 8-byte slot: raw[6] starts at P48 and ends at P55, the end of the
			 // parameter area.
			 EXPECT_EQ(cnt.raw[6], 7u);
		 }},
		{"dpseci_set_opr", 0x19A1, TOKEN, {{2, 1, 1}, {3, 1, 2}, {15, 1, 3}, {14, 1, 1}, {11, 1, 1}}, {},
		 [&](mc_io *io) { return dpseci_set_opr(io, 0, TOKEN, 1, 2, &opr); }, nullptr},
		{"dpseci_set_congestion_notification", 0x1701, TOKEN,
		 {{0, 4, 9}, {4, 2, 7}, {6, 1, 3}, {7, 1, 0x12}, {8, 8, 0x1111111111111111ull}, {16, 8, 0x2222222222222222ull},
		  {24, 4, 10}, {28, 4, 5}},
		 {}, [&](mc_io *io) { return dpseci_set_congestion_notification(io, 0, TOKEN, &cn); }, nullptr},
		{"dpseci_get_congestion_notification", 0x1711, TOKEN, {},
		 {{0, 4, 9}, {4, 2, 7}, {6, 1, 3}, {7, 1, 0x12}, {8, 8, 0x1111111111111111ull}, {16, 8, 0x2222222222222222ull},
		  {24, 4, 10}, {28, 4, 5}},
		 [&](mc_io *io) { return dpseci_get_congestion_notification(io, 0, TOKEN, &gcn); },
		 [&] {
			 EXPECT_EQ(gcn.message_iova, cn.message_iova);
			 EXPECT_EQ(gcn.message_ctx, cn.message_ctx);
			 EXPECT_EQ(gcn.units, 1u);
			 EXPECT_EQ(gcn.dest_cfg.dest_type, 2u);
			 EXPECT_EQ(gcn.threshold_entry, 10u);
		 }},
	});
}

// The interface commands carry the interface id in P0-P1, so their own parameters start at P2 or
// later. Commands for the whole object, such as the frame length, use P0 for the value itself.
TEST(McCommands, Multiplexer)
{
	// The address has the same reversed order as in the dpni commands, from P2 to P7, and the 100
	// follows at P12. Adding and removing a rule differ only in the command id.
	const dpdmux_l2_rule rule = {{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, 100};
	// Both members share P2, the first in the low half and the second in the high half: 1 << 4 | 2
	// = 0x12.
	const dpdmux_accepted_frames acc = {2, 1};
	dpdmux_if_attr ia{};
	dpdmux_attr attr{};
	dpdmux_link_state ls{};
	const dpdmux_link_cfg lc = {1000, 0x5, 0x9};
	const dpdmux_rule_cfg cls = {0x1000, 0x2000, 8};
	// Sent at P6 only when an entry is added. The remove command takes no action, so P6-P7 must
	// stay zero there while the rule fields are the same.
	const dpdmux_cls_action act = {3};
	uint16_t def = 0;
	uint64_t counter = 0;
	run({
		{"dpdmux_if_add_l2_rule", 0x0B01, TOKEN, {{0, 2, 1}, {2, 6, 0x001122334455ull}, {12, 2, 100}}, {},
		 [&](mc_io *io) { return dpdmux_if_add_l2_rule(io, 0, TOKEN, 1, &rule); }, nullptr},
		{"dpdmux_if_remove_l2_rule", 0x0B11, TOKEN, {{0, 2, 1}, {2, 6, 0x001122334455ull}, {12, 2, 100}}, {},
		 [&](mc_io *io) { return dpdmux_if_remove_l2_rule(io, 0, TOKEN, 1, &rule); }, nullptr},
		{"dpdmux_if_set_accepted_frames", 0x0A71, TOKEN, {{0, 2, 2}, {2, 1, 0x12}}, {},
		 [&](mc_io *io) { return dpdmux_if_set_accepted_frames(io, 0, TOKEN, 2, &acc); }, nullptr},
		{"dpdmux_if_get_attributes", 0x0A81, TOKEN, {{0, 2, 2}}, {{3, 1, 0x3}, {7, 1, 0xF1}, {8, 4, 2500}},
		 [&](mc_io *io) { return dpdmux_if_get_attributes(io, 0, TOKEN, 2, &ia); },
		 [&] {
			 // P3 is 0x3 and holds two flags in separate bits; each must come out as 1, not as the
			 // value of the whole byte.
			 EXPECT_EQ(ia.enabled, 1);
			 EXPECT_EQ(ia.is_default, 1);
			 EXPECT_EQ(ia.accept_frame_type, 1u);
			 EXPECT_EQ(ia.rate, 2500u);
		 }},
		{"dpdmux_get_attributes", 0x0041, TOKEN, {},
		 {{0, 1, 1}, {1, 1, 2}, {2, 2, 4}, {4, 2, 64}, {16, 4, 6}, {24, 8, 0xF0}},
		 [&](mc_io *io) { return dpdmux_get_attributes(io, 0, TOKEN, &attr); },
		 [&] {
			 EXPECT_EQ(attr.method, 1u);
			 EXPECT_EQ(attr.manip, 2u);
			 EXPECT_EQ(attr.num_ifs, 4);
			 EXPECT_EQ(attr.mem_size, 64);
			 // The object id is at P16 in this answer, since P0 holds the method.
			 EXPECT_EQ(attr.id, 6);
			 EXPECT_EQ(attr.options, 0xF0u);
		 }},
		{"dpdmux_if_set_link_cfg", 0x0B32, TOKEN, {{0, 2, 1}, {8, 4, 1000}, {16, 8, 5}, {24, 8, 9}}, {},
		 [&](mc_io *io) { return dpdmux_if_set_link_cfg(io, 0, TOKEN, 1, &lc); }, nullptr},
		{"dpdmux_if_get_link_state", 0x0B42, TOKEN, {{0, 2, 1}},
		 {{4, 1, 0x3}, {8, 4, 1000}, {16, 8, 5}, {24, 8, 0x77}, {32, 8, 0x88}},
		 [&](mc_io *io) { return dpdmux_if_get_link_state(io, 0, TOKEN, 1, &ls); },
		 [&] {
			 EXPECT_EQ(ls.up, 1);
			 EXPECT_EQ(ls.state_valid, 1);
			 EXPECT_EQ(ls.rate, 1000u);
			 // The two 64-bit masks follow the options at P24 and P32; different values show
			 // whether they are exchanged.
			 EXPECT_EQ(ls.supported, 0x77u);
			 EXPECT_EQ(ls.advertising, 0x88u);
		 }},
		{"dpdmux_if_set_default", 0x0B81, TOKEN, {{0, 2, 3}}, {},
		 [](mc_io *io) { return dpdmux_if_set_default(io, 0, TOKEN, 3); }, nullptr},
		{"dpdmux_if_get_default", 0x0B91, TOKEN, {}, {{0, 2, 3}},
		 [&](mc_io *io) { return dpdmux_if_get_default(io, 0, TOKEN, &def); }, [&] { EXPECT_EQ(def, 3); }},
		{"dpdmux_set_custom_key", 0x0B51, TOKEN, {{48, 8, 0xFEDC000ull}}, {},
		 [](mc_io *io) { return dpdmux_set_custom_key(io, 0, TOKEN, 0xFEDC000ull); }, nullptr},
		{"dpdmux_add_custom_cls_entry", 0x0B61, TOKEN, {{3, 1, 8}, {6, 2, 3}, {8, 8, 0x1000}, {16, 8, 0x2000}}, {},
		 [&](mc_io *io) { return dpdmux_add_custom_cls_entry(io, 0, TOKEN, &cls, &act); }, nullptr},
		{"dpdmux_remove_custom_cls_entry", 0x0B71, TOKEN, {{3, 1, 8}, {8, 8, 0x1000}, {16, 8, 0x2000}}, {},
		 [&](mc_io *io) { return dpdmux_remove_custom_cls_entry(io, 0, TOKEN, &cls); }, nullptr},
		{"dpdmux_if_get_counter", 0x0B21, TOKEN, {{0, 2, 1}, {2, 1, 4}}, {{8, 8, 12345}},
		 [&](mc_io *io) { return dpdmux_if_get_counter(io, 0, TOKEN, 1, 4, &counter); },
		 [&] { EXPECT_EQ(counter, 12345u); }},
		{"dpdmux_set_max_frame_length", 0x0A11, TOKEN, {{0, 2, 9000}}, {},
		 [](mc_io *io) { return dpdmux_set_max_frame_length(io, 0, TOKEN, 9000); }, nullptr},
		{"dpdmux_ul_reset_counters", 0x0A31, TOKEN, {}, {},
		 [](mc_io *io) { return dpdmux_ul_reset_counters(io, 0, TOKEN); }, nullptr},
		{"dpdmux_if_enable", 0x0A91, TOKEN, {{0, 2, 2}}, {}, [](mc_io *io) { return dpdmux_if_enable(io, 0, TOKEN, 2); },
		 nullptr},
	});
}

// The structures below list their members in another order than the command does. Most values are
// distinct, so that a member packed at another's position is seen.
TEST(McCommands, NetworkInterfaceClassifiersAndLayouts)
{
	// In the command these become 0x10 at P0, 4 at P4, 2 at P5, 8 at P6, 16 at P8, 64 at P10,
	// 0x400 at P12 and 5 at P14. Only the first keeps its place, so the structure can't be copied
	// as a block.
	const dpni_cfg cfg = {0x10, 0x0400, 16, 8, 4, 2, 5, 64};
	uint32_t id = 0;
	// The four flags after the options become bits 0 to 3 of P6. With 1, 1, 0, 1 that is 1 | 2 | 8
	// = 0x0B; the sizes then follow as 16-bit fields from P8.
	const dpni_buffer_layout bl = {0x3F, 1, 1, 0, 1, 64, 256, 128, 32};
	dpni_buffer_layout gbl{};
	const dpni_qos_tbl_cfg qos = {0xABC000, 1, 1, 3};
	// Used for both QoS and flow steering entries, which place it alike: size at P3 and the two
	// addresses at P8 and P16.
	const dpni_rule_cfg rule = {0x1000, 0x2000, 12};
	const dpni_fs_action_cfg fs = {0xF1C0, 7, 0x1};
	// The two middle members are exchanged in the command: 0x20 goes to P8 and 0x40 to P12.
	const dpni_load_ss_cfg load = {1, 0x40, 0x20, 0x5000};
	const dpni_enable_ss_cfg ena = {1, 0x50, 1, 0x20, 4, 8, 0x6000};
	// The last member, 9, is sent at P4 only by dpni_set_rx_fs_dist. dpni_set_rx_hash_dist gets
	// the same structure but must leave those bytes zero.
	const dpni_rx_dist_cfg dist = {8, 0x7000, 1, 2, 9};
	// The last two members share P4: 1 << 4 | 2 = 0x12.
	const dpni_error_cfg errs = {0xFF, 2, 1};
	const dpni_link_cfg link = {1000, 0x6};
	run({
		{"dpni_create", 0x9012, 9, {{0, 4, 0x10}, {4, 1, 4}, {5, 1, 2}, {6, 1, 8}, {8, 1, 16}, {10, 1, 64}, {12, 2, 0x400}, {14, 1, 5}},
		 {{0, 4, 3}}, [&](mc_io *io) { return dpni_create(io, 9, 0, &cfg, &id); }, [&] { EXPECT_EQ(id, 3u); }},
		{"dpni_set_buffer_layout", 0x2652, TOKEN,
		 {{0, 1, DPNI_QUEUE_RX}, {4, 2, 0x3F}, {6, 1, 0x0B}, {8, 2, 64}, {10, 2, 256}, {12, 2, 128}, {14, 2, 32}}, {},
		 [&](mc_io *io) { return dpni_set_buffer_layout(io, 0, TOKEN, DPNI_QUEUE_RX, &bl); }, nullptr},
		{"dpni_get_buffer_layout", 0x2642, TOKEN, {{0, 1, DPNI_QUEUE_TX}},
		 {{6, 1, 0x06}, {8, 2, 64}, {10, 2, 256}, {12, 2, 128}, {14, 2, 32}},
		 [&](mc_io *io) { return dpni_get_buffer_layout(io, 0, TOKEN, DPNI_QUEUE_TX, &gbl); },
		 [&] {
			 // P6 is 0x06 in the answer, so bit 0 (timestamp) is clear while bit 1 (parser result)
			 // and bit 2 (frame status) are set.
			 EXPECT_EQ(gbl.pass_timestamp, 0);
			 EXPECT_EQ(gbl.pass_parser_result, 1);
			 EXPECT_EQ(gbl.pass_frame_status, 1);
			 EXPECT_EQ(gbl.data_head_room, 128);
			 EXPECT_EQ(gbl.data_tail_room, 32);
		 }},
		{"dpni_set_errors_behavior", 0x20B1, TOKEN, {{0, 4, 0xFF}, {4, 1, 0x12}}, {},
		 [&](mc_io *io) { return dpni_set_errors_behavior(io, 0, TOKEN, &errs); }, nullptr},
		{"dpni_set_link_cfg", 0x21A1, TOKEN, {{8, 4, 1000}, {16, 8, 6}}, {},
		 [&](mc_io *io) { return dpni_set_link_cfg(io, 0, TOKEN, &link); }, nullptr},
		{"dpni_set_qos_table", 0x2402, TOKEN, {{4, 1, 3}, {5, 1, 3}, {48, 8, 0xABC000}}, {},
		 [&](mc_io *io) { return dpni_set_qos_table(io, 0, TOKEN, &qos); }, nullptr},
		{"dpni_add_qos_entry", 0x2411, TOKEN, {{2, 1, 1}, {3, 1, 12}, {4, 2, 5}, {8, 8, 0x1000}, {16, 8, 0x2000}}, {},
		 [&](mc_io *io) { return dpni_add_qos_entry(io, 0, TOKEN, &rule, 1, 5); }, nullptr},
		{"dpni_add_fs_entry", 0x2441, TOKEN,
		 {{0, 2, 1}, {2, 1, 2}, {3, 1, 12}, {4, 2, 6}, {6, 2, 7}, {8, 8, 0x1000}, {16, 8, 0x2000}, {24, 8, 0xF1C0}}, {},
		 [&](mc_io *io) { return dpni_add_fs_entry(io, 0, TOKEN, 2, 6, &rule, &fs); }, nullptr},
		{"dpni_remove_fs_entry", 0x2451, TOKEN, {{2, 1, 2}, {3, 1, 12}, {8, 8, 0x1000}, {16, 8, 0x2000}}, {},
		 [&](mc_io *io) { return dpni_remove_fs_entry(io, 0, TOKEN, 2, &rule); }, nullptr},
		{"dpni_load_sw_sequence", 0x2701, TOKEN, {{0, 1, 1}, {8, 2, 0x20}, {12, 2, 0x40}, {16, 8, 0x5000}}, {},
		 [&](mc_io *io) { return dpni_load_sw_sequence(io, 0, TOKEN, &load); }, nullptr},
		{"dpni_enable_sw_sequence", 0x2711, TOKEN,
		 {{0, 1, 1}, {8, 2, 0x20}, {10, 2, 0x50}, {12, 1, 1}, {16, 1, 8}, {20, 1, 4}, {24, 8, 0x6000}}, {},
		 [&](mc_io *io) { return dpni_enable_sw_sequence(io, 0, TOKEN, &ena); }, nullptr},
		{"dpni_set_rx_fs_dist", 0x2731, TOKEN, {{0, 2, 8}, {2, 1, 1}, {3, 1, 2}, {4, 2, 9}, {8, 8, 0x7000}}, {},
		 [&](mc_io *io) { return dpni_set_rx_fs_dist(io, 0, TOKEN, &dist); }, nullptr},
		{"dpni_set_rx_hash_dist", 0x2741, TOKEN, {{0, 2, 8}, {2, 1, 1}, {3, 1, 2}, {8, 8, 0x7000}}, {},
		 [&](mc_io *io) { return dpni_set_rx_hash_dist(io, 0, TOKEN, &dist); }, nullptr},
		{"dpni_add_vlan_id", 0x2311, TOKEN, {{4, 2, 100}}, {},
		 [](mc_io *io) { return dpni_add_vlan_id(io, 0, TOKEN, 100); }, nullptr},
		{"dpni_clear_mac_filters", 0x2281, TOKEN, {{0, 1, 0x2}}, {},
		 [](mc_io *io) { return dpni_clear_mac_filters(io, 0, TOKEN, 0, 1); }, nullptr},
	});
}

// Tests the parsing of a buffer in memory, so no portal is involved.
TEST(McCommands, SoftParserLayoutEndsAtTheFirstEmptyEntry)
{
	// Room for 40 entries of 8 bytes, more than the layout can take, so that the second half of
	// the test reaches the limit while still inside the buffer.
	uint8_t buf[8 * 40] = {};
	// Fills entries 0 to 2 and leaves entry 3 all zero as the terminator. Entry 2 gets offset
	// 0x30, size 6 and parameter offset 2.
	for (unsigned i = 0; i < 3; i++) {
		buf[8 * i] = uint8_t(0x10 * (i + 1));
		buf[8 * i + 2] = uint8_t(i + 4);
		buf[8 * i + 4] = uint8_t(i);
		buf[8 * i + 5] = 2;
	}
	buf[8 * 4] = 0x99; /* behind the terminator: not read */
	dpni_sw_sequence_layout layout{};
	dpni_extract_sw_sequence_layout(&layout, buf);
	// An ASSERT, since ss[2] is only filled if three entries were found.
	ASSERT_EQ(layout.num_ss, 3);
	EXPECT_EQ(layout.ss[2].ss_offset, 0x30);
	EXPECT_EQ(layout.ss[2].ss_size, 6);
	EXPECT_EQ(layout.ss[2].param_offset, 2);

	// Gives every entry a non-zero offset, which removes the terminator. Entry 3 and those from 5
	// on still have size 0, so a zero size alone must not end the list.
	for (unsigned i = 0; i < 40; i++)
		buf[8 * i] = 1;
	// The layout still holds the first result; the count has to be set anew, not added to the 3.
	dpni_extract_sw_sequence_layout(&layout, buf);
	EXPECT_EQ(layout.num_ss, DPNI_SW_SEQUENCE_LAYOUT_SIZE) << "at most 32 entries";
}

// Both objects return the same answer layout and differ only in the request: dpni sends 2 and 5 at
// P1 and P2, dpseci just its index at P2.
TEST(McCommands, OrderRestorationQuery)
{
	opr_cfg cfg{};
	opr_qry q{};
	// The 16-bit values name their own position: 0x2001 is at P20, 0x3601 at P36. A value read
	// from the wrong place thus shows where it came from.
	const std::vector<Field> answer = {
		{8, 1, 0x2},      {20, 2, 0x2001}, {16, 2, 0x1601}, {28, 2, 0x2801}, {30, 1, 1},
		{24, 2, 0x2401},  {26, 1, 0},      {36, 2, 0x3601}, {32, 2, 0x3201}, {44, 2, 0x4401},
		{40, 2, 0x4001},  {15, 1, 3},      {11, 1, 1},
	};
	auto check = [&] {
		// The configuration bytes are read downwards, as they are sent by the set commands:
		// bytes[0] from P15 and bytes[4] from P11.
		EXPECT_EQ(cfg.bytes[0], 3);
		EXPECT_EQ(cfg.bytes[4], 1);
		// P8 is 0x2, so enabled is bit 1 and in_progress is bit 0; exchanged bits would fail both
		// checks.
		EXPECT_EQ(q.enabled, 1);
		EXPECT_EQ(q.in_progress, 0);
		EXPECT_EQ(q.next_expected, 0x2001);
		EXPECT_EQ(q.next_delivered, 0x1601);
		EXPECT_EQ(q.tail_seq, 0x2801);
		EXPECT_EQ(q.tail_is_late, 1);
		EXPECT_EQ(q.head_seq, 0x2401);
		EXPECT_EQ(q.head_is_late, 0);
		EXPECT_EQ(q.head_ptr, 0x3601);
		EXPECT_EQ(q.tail_ptr, 0x3201);
		EXPECT_EQ(q.virtual_id, 0x4401);
		EXPECT_EQ(q.id, 0x4001);
	};
	run({
		{"dpni_get_opr", 0x26F1, TOKEN, {{1, 1, 2}, {2, 1, 5}}, answer,
		 [&](mc_io *io) { return dpni_get_opr(io, 0, TOKEN, 2, 5, &cfg, &q); }, check},
		{"dpseci_get_opr", 0x19B1, TOKEN, {{2, 1, 4}}, answer,
		 [&](mc_io *io) { return dpseci_get_opr(io, 0, TOKEN, 4, &cfg, &q); }, check},
	});
}

// A caller may rely on its output variables keeping their old contents when a command fails.
TEST(McCommands, OutputsAreUntouchedOnFailure)
{
	FakePortal portal;
	// The failed answer is filled with 0x5A, so a wrapper that unpacks before it looks at the
	// status would overwrite the outputs with visible values.
	portal.respond([](const PortalCommand &, uint8_t r[56]) {
		memset(r, 0x5A, 56);
		return uint8_t(12);
	});
	dpni_attr attr{};
	// Differs both from zero and from the 0x5A filling, so clearing and unpacking are both
	// detected.
	attr.options = 0xDEAD;
	EXPECT_EQ(dpni_get_attributes(&portal.io, 0, TOKEN, &attr), -ENODEV);
	EXPECT_EQ(attr.options, 0xDEADu);
	// Open is checked separately because its output is the token and not a structure unpacked from
	// an attributes answer.
	uint16_t token = 0xBEEF;
	EXPECT_EQ(dpbp_open(&portal.io, 0, 1, &token), -ENODEV);
	EXPECT_EQ(token, 0xBEEF);
}

} // namespace
