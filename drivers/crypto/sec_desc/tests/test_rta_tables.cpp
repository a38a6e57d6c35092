/* What each era accepts: algorithms, protocols, AAI modes, flags. */
#include <errno.h>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "sec_desc_rta.h"
#include "sec_desc_tables.h"
#include "sec_desc_test_util.h"

using namespace ovx::sec_desc;

namespace {

// Probes which algorithms, modes, protocols and flags are accepted in which era, judging by return
// values and log text and not by stored words. operation and protocol each emit one command into a
// fresh four-word program, so 0 is the position of an accepted command and -EINVAL a refusal. The
// era is the global rta_sec_era; EraScope changes it until the enclosing block ends. Checks
// outside such a scope run in the initial era and rely on it accepting the newer rows.
int operation(uint32_t selector, uint32_t aai)
{
	uint32_t w[4] = {};
	rta_program p;
	rta_program_init(&p, w, 4);
	return rta_operation(&p, selector, aai, OP_ALG_AS_INITFINAL, 0, DIR_ENC);
}

int protocol(uint32_t type, uint32_t id, uint32_t info, LogCapture *log = nullptr)
{
	uint32_t w[4] = {};
	rta_program p;
	rta_program_init(&p, w, 4);
	(void)log;
	return rta_proto_operation(&p, type, id, info);
}

TEST(SecDescTables, EraSevenKnowsNoWirelessAlgorithms)
{
	struct Case {
		uint32_t selector, aai;
	} wireless[] = {{0x00600000, 0xC00}, {0x00700000, 0xC00}, {0x00A00000, 0xC80},
			{0x00B00000, 0xC00}, {0x00C00000, 0xC80}};
	for (const Case &c : wireless) {
		// Accepting the pair in the initial era first shows that the refusal below comes from the
		// era and not from a bad selector or mode.
		EXPECT_EQ(operation(c.selector, c.aai), 0) << std::hex << c.selector;
		// The scope ends with each pass, so the next row again starts in the initial era.
		EraScope era(RTA_SEC_ERA_7);
		LogCapture log;
		EXPECT_EQ(operation(c.selector, c.aai), -EINVAL) << std::hex << c.selector;
		EXPECT_TRUE(log.has("PMD: rta_operation(): OPERATION: Invalid Command. SEC Program "
				    "Line: 0\n\n"));
	}
	EraScope era(RTA_SEC_ERA_7);
	for (uint32_t sel : {0x00100000u, 0x00210000u, 0x00430000u})
		EXPECT_EQ(operation(sel, sel == 0x00430000u ? 0x10 : 0x100), 0) << std::hex << sel;

	struct Proto {
		uint32_t id, info;
	} wireless_protocols[] = {{0x31, 0x0710}, {0x32, 1}, {0x33, 2}, {0x42, 1}, {0x43, 2}};
	// These checks still run under the era 7 scope opened above.
	for (const Proto &c : wireless_protocols) {
		LogCapture log;
		EXPECT_EQ(protocol(OP_TYPE_ENCAP_PROTOCOL, c.id, c.info), -EINVAL) << std::hex << c.id;
		EXPECT_TRUE(log.has("PROTO_DESC: Bad PROTO Type")) << log.text();
	}
}

TEST(SecDescTables, PdcpZucNeedsEraFive)
{
	EXPECT_EQ(protocol(OP_TYPE_DECAP_PROTOCOL, 0x42, 3), 0);
	EraScope era(RTA_SEC_ERA_4);
	EXPECT_EQ(protocol(OP_TYPE_DECAP_PROTOCOL, 0x42, 3), -EINVAL);
	// The same protocol with another info value is accepted in era 4, so the era limit applies to
	// the value 3 and not to the whole protocol.
	EXPECT_EQ(protocol(OP_TYPE_DECAP_PROTOCOL, 0x42, 2), 0);
}

TEST(SecDescTables, EncapsulationMatchesDecapsulationRowsOnly)
{
	EXPECT_EQ(protocol(OP_TYPE_ENCAP_PROTOCOL, 0x11, 0x0C0C), 0);
	EXPECT_EQ(protocol(OP_TYPE_DECAP_PROTOCOL, 0x11, 0x0C0C), 0);
	// Capture starts after the two accepted calls, so the text found here comes from the mismatch.
	LogCapture log;
	EXPECT_EQ(protocol(OP_TYPE_UNI_PROTOCOL, 0x11, 0x0C0C), -EINVAL);
	EXPECT_TRUE(log.has("PROTO_DESC: Operation Type Mismatch"));
	/* and a unidirectional one does not match as encapsulation */
	EXPECT_EQ(protocol(OP_TYPE_ENCAP_PROTOCOL, 0x23, 0x0014), -EINVAL);
	EXPECT_EQ(protocol(OP_TYPE_UNI_PROTOCOL, 0x23, 0x0014), 0);
}

TEST(SecDescTables, AesAaiModesByEra)
{
	struct Case {
		uint32_t era;
		uint32_t aai;
		int result;
	} cases[] = {
		{RTA_SEC_ERA_1, 0xC00, -EINVAL}, {RTA_SEC_ERA_2, 0xC00, 0},
		{RTA_SEC_ERA_8, 0xC00, 0},       {RTA_SEC_ERA_8, 0xF00, -EINVAL},
		{RTA_SEC_ERA_8, 0x1100, 0},      {RTA_SEC_ERA_8, 0x2800, 0},
		{RTA_SEC_ERA_8, 0x2A00, -EINVAL}, {RTA_SEC_ERA_4, 0x2800, -EINVAL},
	};
	for (const Case &c : cases) {
		EraScope era(c.era);
		EXPECT_EQ(operation(0x00100000, c.aai), c.result) << c.era << std::hex << " " << c.aai;
	}
	EXPECT_EQ(__rta_alg_aai_md5(0x10), 0);
	EraScope era(RTA_SEC_ERA_1);
	EXPECT_EQ(__rta_alg_aai_md5(0x10), -EINVAL);
	// The era 1 limit belongs to the MD5 table; this SHA mode is accepted in the same era.
	EXPECT_EQ(__rta_alg_aai_sha(0x40), 0);
}

// The check functions are called directly with the info word. For IPsec the cipher and
// authentication halves are judged together: 0x0E00 passes, while 0x0E0C fails although 0x0C is
// accepted beside cipher 0x0C.
TEST(SecDescTables, ProtocolChecks)
{
	struct Case {
		int (*check)(uint16_t);
		uint16_t info;
		int result;
	} cases[] = {
		{__rta_ipsec_proto, 0x0C0C, 0},       {__rta_ipsec_proto, 0x0D08, 0},
		{__rta_ipsec_proto, 0x0E00, 0},       {__rta_ipsec_proto, 0x0E0C, -EINVAL},
		{__rta_ipsec_proto, 0x0C03, -EINVAL}, {__rta_ipsec_proto, 0x0A0C, -EINVAL},
		{__rta_ssl_proto, 0x002F, 0},         {__rta_ssl_proto, 0x0004, 0},
		{__rta_ssl_proto, 0x0001, -EINVAL},   {__rta_wifi_proto, 0xAC04, 0},
		{__rta_blob_proto, 0x0001, -EINVAL},  {__rta_blob_proto, 0x0090, 0},
		{__rta_rsa_enc_proto, 0x0012, -EINVAL}, {__rta_rsa_enc_proto, 0x0011, 0},
		{__rta_dkp_proto, 0x0014, 0},         {__rta_dkp_proto, 0x1014, -EINVAL},
		{__rta_dkp_proto, 0xA014, 0},
	};
	for (const Case &c : cases)
		EXPECT_EQ(c.check(c.info), c.result) << std::hex << c.info;
	EraScope era(RTA_SEC_ERA_7);
	// The table above accepts this same value in the initial era.
	EXPECT_EQ(__rta_ssl_proto(0x0004), -EINVAL);
}

TEST(SecDescTables, EraFlagTables)
{
	uint32_t w[8];
	rta_program p;
	{
		EraScope era(RTA_SEC_ERA_6);
		// The program is initialised anew before each command, so that neither the position nor a
		// recorded refusal carries over.
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_key(&p, KEY1, RTA_KEY_PTS, 0, 16, 0), -EINVAL);
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_mathi(&p, MATH0, MATH_FUN_ADD, 1, MATH0, 4, 0), 0);
	}
	{
		EraScope era(RTA_SEC_ERA_5);
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_mathi(&p, MATH0, MATH_FUN_ADD, 1, MATH0, 4, 0), -EINVAL);
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_key(&p, KEY1, 0, 0, 16, RTA_SEQ | RTA_VLF), -EINVAL);
	}
	{
		EraScope era(RTA_SEC_ERA_4);
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_seq_in_ptr(&p, 1, RTA_SOP), -EINVAL);
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_fifo_store(&p, METADATA, RTA_SEQ), -EINVAL);
	}
	{
		EraScope era(RTA_SEC_ERA_2);
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_math(&p, PROTO_OVERRIDE, MATH_FUN_ADD, ZERO, MATH0, 4, 0), -EINVAL);
		rta_program_init(&p, w, 8);
		EXPECT_EQ(rta_move(&p, RTA_MOVE, AB1, 0, OUT_FIFO, 0, MATH0, 0), -EINVAL);
	}
	rta_program_init(&p, w, 8);
	// The same KEY flag was refused under era 6, and with the scope closed it is accepted again.
	EXPECT_EQ(rta_key(&p, KEY1, RTA_KEY_PTS, 0, 16, 0), 0);
}

} // namespace
