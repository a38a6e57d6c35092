/*
 * The firmware model's decoder on raw commands: tokens, unknown ids,
 * per-object state, and random commands that must never break it.
 */
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Firmware;
using ovx::zeda2_model::Topology;

// Word 0 holds the command id in bits 48-63 and the token in bits 32-47. The constant puts 1, the
// pending status, into bits 16-23, which execute() must replace: header(0x8011, 0) is
// 0x8011000000010000.
uint64_t header(uint16_t id, uint16_t token) { return uint64_t(id) << 48 | uint64_t(token) << 32 | 0x00010000u; }
uint8_t status_of(const uint64_t cmd[8]) { return uint8_t(cmd[0] >> 16); }

// The last two names lack a numeric id and are there deliberately: the model has to be built from
// such a list and still serve the well-formed objects.
Firmware board_firmware()
{
	Topology t;
	t.objects = {"dpio.3", "dpni.1", "dpbp.5", "dpsw.1", "dpni", "dpni.x1"};
	return Firmware(t);
}

// The object number goes in word 1, and the token comes back in the header bits where the request
// had 0.
uint16_t open(Firmware &fw, uint16_t open_id, uint32_t obj)
{
	uint64_t cmd[8] = {header(open_id, 0), obj};
	EXPECT_EQ(fw.execute(cmd), 0);
	return uint16_t(cmd[0] >> 32);
}

TEST(ZedaFirmware, TokensAndUnknownCommands)
{
	Firmware fw = board_firmware();
	const uint16_t a = open(fw, 0x8031, 3), b = open(fw, 0x8011, 1);
	EXPECT_NE(a, 0);
	EXPECT_NE(b, 0);
	EXPECT_NE(a, b);

	uint64_t missing[8] = {header(0x8011, 0), 99};
	EXPECT_NE(fw.execute(missing), 0) << "no dpni.99";

	// The command id is judged before the token: a known id with a dead token gives 3, while an
	// unknown id gives 11 with a live or a dead token alike.
	uint64_t bad_token[8] = {header(0x0021, 0x7777)};
	EXPECT_EQ(fw.execute(bad_token), 3);
	uint64_t unknown[8] = {header(0xFFF1, a)};
	EXPECT_EQ(fw.execute(unknown), 11);
	uint64_t unknown_bad_token[8] = {header(0x3331, 0x7777)};
	EXPECT_EQ(fw.execute(unknown_bad_token), 11) << "an unknown id, whatever the token";
	uint64_t create[8] = {header(0x9041, 0)};
	EXPECT_EQ(fw.execute(create), 11);
	uint64_t wrong_attr_version[8] = {header(0x0041, b)};
	EXPECT_EQ(fw.execute(wrong_attr_version), 11) << "the dpni attributes are version 2";

	uint64_t close[8] = {header(0x8001, a)};
	EXPECT_EQ(fw.execute(close), 0);
	uint64_t again[8] = {header(0x8001, a)};
	EXPECT_EQ(fw.execute(again), 3) << "a closed token";
	EXPECT_EQ(fw.open_objects(), 1u);
}

TEST(ZedaFirmware, StaticDequeueChannelsAreUniquePerPortal)
{
	/* A channel is a DPCON of the container: seventeen of them, 100-116. */
	Topology top;
	top.objects = {"dpio.3"};
	for (unsigned i = 0; i < 17; i++)
		top.objects.push_back("dpcon." + std::to_string(100 + i));
	Firmware fw(top);
	const uint16_t t = open(fw, 0x8031, 3);
	uint64_t unknown[8] = {header(0x1221, t), 99};
	EXPECT_NE(fw.execute(unknown), 0) << "no dpcon.99";
	// Indexes are handed out from 0 in order, so dpcon.100 gets 0 and dpcon.115 gets 15. The
	// refused dpcon.99 must not have used one up.
	for (uint32_t i = 0; i < 16; i++) {
		uint64_t add[8] = {header(0x1221, t), 100 + i};
		ASSERT_EQ(fw.execute(add), 0);
		EXPECT_EQ(add[1] & 0xFF, i);
	}
	// dpcon.116 exists in the container, so this refusal comes from the limit of sixteen. After
	// dpcon.105 is removed its index, 105 - 100 = 5, is free, and the same request succeeds with
	// that index.
	uint64_t full[8] = {header(0x1221, t), 116};
	EXPECT_NE(fw.execute(full), 0) << "sixteen channels at most";
	uint64_t remove[8] = {header(0x1231, t), 105};
	ASSERT_EQ(fw.execute(remove), 0);
	uint64_t reuse[8] = {header(0x1221, t), 116};
	ASSERT_EQ(fw.execute(reuse), 0);
	EXPECT_EQ(reuse[1] & 0xFF, 5u);
}

TEST(ZedaFirmware, ResetClearsTheInterfacesSettings)
{
	Firmware fw = board_firmware();
	const uint16_t t = open(fw, 0x8011, 1);
	// The setting is moved away from its default first; after the reset the same query, on the
	// same token, must answer 1522 instead of 9000.
	uint64_t set[8] = {header(0x2161, t), 9000};
	ASSERT_EQ(fw.execute(set), 0);
	uint64_t get[8] = {header(0x2171, t)};
	ASSERT_EQ(fw.execute(get), 0);
	EXPECT_EQ(get[1] & 0xFFFF, 9000u);
	uint64_t reset[8] = {header(0x0051, t)};
	ASSERT_EQ(fw.execute(reset), 0);
	uint64_t after[8] = {header(0x2171, t)};
	ASSERT_EQ(fw.execute(after), 0);
	EXPECT_EQ(after[1] & 0xFFFF, 1522u);
}

TEST(ZedaFirmware, InjectedStatusForTheNextCommandsOfAnId)
{
	Firmware fw = board_firmware();
	// Two commands with this id are to answer 12, and the third must run normally again. The
	// status is checked both as the return value and in the header, since a driver sees only the
	// header.
	fw.inject(0x8311, 12, 2);
	for (uint8_t want : {12, 12, 0}) {
		uint64_t cmd[8] = {header(0x8311, 0)};
		EXPECT_EQ(fw.execute(cmd), want);
		EXPECT_EQ(status_of(cmd), want);
	}
}

TEST(ZedaFirmware, KeyImageParser)
{
	/* The worked example: one whole-field header extract, protocol 6, field 16. */
	uint8_t img[256] = {};
	// Byte 0 is the number of extracts and the first extract starts at byte 8: protocol at 8, kind
	// at 9, field at 12. Its type is at 8 + 12 = 20, where the refused image below puts a 2.
	img[0] = 1;
	img[8] = 6;
	img[9] = 2;
	img[12] = 16;
	ovx::zeda2_model::KeyProfile k;
	ASSERT_TRUE(ovx::zeda2_model::parse_key_image(img, &k));
	ASSERT_EQ(k.count, 1u);
	EXPECT_EQ(k.extracts[0].prot, 6);
	EXPECT_EQ(k.extracts[0].kind, 2);
	EXPECT_EQ(k.extracts[0].field, 16u);

	uint8_t too_many[256] = {11};
	EXPECT_FALSE(ovx::zeda2_model::parse_key_image(too_many, &k));
	uint8_t bad_type[256] = {1};
	bad_type[8 + 12] = 2;
	EXPECT_FALSE(ovx::zeda2_model::parse_key_image(bad_type, &k));

	// The fixed seed makes every run use the same 2000 images. About one in 23 starts with a count
	// of ten or less; whatever the parser accepts must respect that limit.
	std::mt19937_64 rng(7);
	for (unsigned n = 0; n < 2000; n++) {
		uint8_t r[256];
		for (uint8_t &b : r)
			b = uint8_t(rng());
		if (ovx::zeda2_model::parse_key_image(r, &k)) {
			ASSERT_LE(k.count, 10u);
		}
	}
}

TEST(ZedaFirmware, RandomCommandsNeverBreakTheDecoder)
{
	Firmware fw = board_firmware();
	std::mt19937_64 rng(43);
	open(fw, 0x8011, 1);
	for (unsigned n = 0; n < 20000; n++) {
		uint64_t cmd[8];
		for (uint64_t &w : cmd)
			w = rng();
		/* Now and then a live token, so the per-object handlers see garbage too. */
		if (n % 4 == 0)
			cmd[0] = (cmd[0] & ~(0xFFFFull << 32)) | (uint64_t(1) << 32);
		// The garbage may be refused with any status except 1: a caller polling the header would
		// wait forever on a command that still reads as pending.
		const uint8_t st = fw.execute(cmd);
		EXPECT_EQ(status_of(cmd), st);
		ASSERT_NE(st, 1) << "a completed command never reads as pending";
	}
	// Refused commands count too: 20000 random ones plus the open before the loop.
	EXPECT_EQ(fw.commands(), 20001u);
}

TEST(ZedaTopology, FileForm)
{
	Topology t;
	std::string err;
	// Object lines add up in file order, with optional name=value attributes stored under the
	// object's name. Names without a number are accepted here as well, and the text after # on the
	// firmware line must be ignored.
	ASSERT_TRUE(ovx::zeda2_model::parse_topology("# a board\n"
						     "container = dprc.3\n"
						     "iommu_group = 7\n"
						     "soc = QV310x\n"
						     "pvr = 0x10\n"
						     "firmware = 10.9.2   # too old\n"
						     "noiommu = yes\n"
						     "object = dpni.1 num_queues=16 port_mac=0x020000000009\n"
						     "object = dpsw.1\n"
						     "object = dpni\n"
						     "object = dprc.4\n",
						     &t, &err))
		<< err;
	EXPECT_EQ(t.container, "dprc.3");
	EXPECT_EQ(t.iommu_group, 7);
	EXPECT_EQ(t.svr, 0x87030000u);
	EXPECT_EQ(t.pvr, 0x10u);
	EXPECT_EQ(t.fw_major, 10u);
	EXPECT_EQ(t.fw_minor, 9u);
	EXPECT_EQ(t.fw_revision, 2u);
	EXPECT_TRUE(t.noiommu);
	EXPECT_EQ(t.objects, (std::vector<std::string>{"dpni.1", "dpsw.1", "dpni", "dprc.4"}));
	EXPECT_EQ(t.attributes["dpni.1"]["num_queues"], 16u);
	EXPECT_EQ(t.attributes["dpni.1"]["port_mac"], 0x020000000009u);

	Topology dflt;
	ASSERT_TRUE(ovx::zeda2_model::parse_topology("svr = 0x87360001\n", &dflt, &err));
	EXPECT_EQ(dflt.container, "dprc.2");
	EXPECT_EQ(dflt.fw_minor, 18u) << "firmware 10.18.0 unless the file says otherwise";
	EXPECT_EQ(dflt.svr, 0x87360001u);

	for (const char *bad : {"container = ../x", "container = dprc.2/dpni.1", "iommu_group = -1", "soc = QV9",
				"firmware = 10.18", "firmware = 10.18.0.1", "firmware = a.b.c", "noiommu = maybe",
				"object = ../dpni.1", "object = dpni.1 num_queues", "object = dpni.1 num_queues=x",
				"colour = blue", "container"}) {
		SCOPED_TRACE(bad);
		Topology x;
		x.container = "unchanged";
		EXPECT_FALSE(ovx::zeda2_model::parse_topology(std::string("iommu_group = 4\n") + bad + "\n", &x, &err));
		EXPECT_EQ(err, std::string("line 2: ") + bad);
		EXPECT_EQ(x.container, "unchanged") << "nothing taken from a refused file";
	}
	EXPECT_FALSE(ovx::zeda2_model::load_topology("/nonexistent/zeda2.topology", &t, &err));
}

TEST(ZedaFirmware, AttributesFromTheTopology)
{
	Topology t;
	t.objects = {"dpni.1"};
	t.attributes["dpni.1"]["num_queues"] = 200; /* beyond any driver's array */
	Firmware fw(t);
	const uint16_t tok = open(fw, 0x8011, 1);
	uint64_t attr[8] = {header(0x0042, tok)};
	ASSERT_EQ(fw.execute(attr), 0);
	// In the attribute reply, word 1 carries the queue count in bits 32-39 and the receive class
	// count in bits 40-47. The second is changed after the open, and the same token must see 17.
	EXPECT_EQ((attr[1] >> 32) & 0xFF, 200u);
	EXPECT_TRUE(fw.set_attribute("dpni.1", "num_rx_tcs", 17));
	EXPECT_FALSE(fw.set_attribute("dpni.9", "num_rx_tcs", 1));
	uint64_t again[8] = {header(0x0042, tok)};
	ASSERT_EQ(fw.execute(again), 0);
	EXPECT_EQ((again[1] >> 40) & 0xFF, 17u);
}

} // namespace
