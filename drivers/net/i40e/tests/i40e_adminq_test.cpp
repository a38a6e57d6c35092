/*
 * The hardware record's services and the admin queue against the firmware
 * model: MAC types, DMA zones, start-up with its version query, send and
 * receive semantics under the command-queue engine's knobs.
 */
#include <set>
#include <string>
#include <vector>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"
#include "log_capture.h"
#include "ovx_memzone.h"

namespace {

using namespace i40e_test;
namespace R = ovx::model::i40e_regs;

TEST(I40eMacType, ClassifiesByDeviceId)
{
	struct Case {
		uint16_t vendor, device;
		int ret;
		u32 type;
	} cases[] = {
		{0x8086, 0x1583, 0, I40E_MAC_XL710},      {0x8086, 0x1589, 0, I40E_MAC_XL710},
		{0x8086, 0x158B, 0, I40E_MAC_XL710},      {0x8086, 0x1582, 0, I40E_MAC_GENERIC},
		{0x8086, 0x1889, 0, I40E_MAC_VF},         {0x8086, 0x154C, 0, I40E_MAC_VF},
		{0x8086, 0x37D0, 0, I40E_MAC_X722},       {0x8086, 0x374C, 0, I40E_MAC_X722},
		{0x8086, 0x37CD, 0, I40E_MAC_X722_VF},    {0x8086, 0x374D, 0, I40E_MAC_X722_VF},
		{0x15b3, 0x1583, I40E_ERR_DEVICE_NOT_SUPPORTED, 77},
	};
	for (const Case &c : cases) {
		struct i40e_hw hw {};
		hw.vendor_id = c.vendor;
		hw.device_id = c.device;
		hw.mac.mac_type = 77; /* a foreign vendor leaves it as it was */
		EXPECT_EQ(i40e_set_mac_type(&hw), c.ret) << std::hex << c.device;
		EXPECT_EQ(hw.mac.mac_type, c.type) << std::hex << c.device;
	}
	/* A VF id is classified but the shared code refuses it before the NVM. */
	struct i40e_hw hw {};
	hw.vendor_id = 0x8086;
	hw.device_id = 0x1889;
	EXPECT_EQ(i40e_init_shared_code(&hw), I40E_ERR_DEVICE_NOT_SUPPORTED);
	EXPECT_EQ(hw.nvm.sr_size, 0);
}

TEST(I40eStrings, NamesAndNumbers)
{
	struct i40e_hw hw {};
	EXPECT_STREQ(i40e_aq_str(&hw, 0), "OK");
	EXPECT_STREQ(i40e_aq_str(&hw, 14), "I40E_AQ_RC_EINVAL");
	EXPECT_STREQ(i40e_aq_str(&hw, 22), "I40E_AQ_RC_EFBIG");
	EXPECT_STREQ(i40e_aq_str(&hw, 23), "23");
	EXPECT_STREQ(i40e_stat_str(&hw, -4), "I40E_ERR_CONFIG");
	EXPECT_STREQ(i40e_stat_str(&hw, -26), "I40E_ERR_INVALID_SIZE");
	EXPECT_STREQ(i40e_stat_str(&hw, -57), "I40E_ERR_ADMIN_QUEUE_NO_WORK");
	EXPECT_STREQ(i40e_stat_str(&hw, -65), "I40E_ERR_FIRMWARE_API_VERSION");
	EXPECT_STREQ(i40e_stat_str(&hw, -66), "I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR");
	EXPECT_STREQ(i40e_stat_str(&hw, -67), "-67");
	EXPECT_STREQ(i40e_stat_str(&hw, 3), "3");
}

class I40eDma : public Runtime {};

TEST_F(I40eDma, ZonesAreNamedApartAndStayInsideTwoMegabytes)
{
	start_runtime();
	struct i40e_hw hw {};
	struct i40e_dma_region a {}, b {};
	ASSERT_EQ(i40e_allocate_dma_mem_d(&hw, &a, 4096, 4096), 0);
	ASSERT_EQ(i40e_allocate_dma_mem_d(&hw, &b, 4096, 4096), 0);
	const auto *za = static_cast<const ovx_memzone *>(a.zone);
	const auto *zb = static_cast<const ovx_memzone *>(b.zone);
	EXPECT_STRNE(za->name, zb->name);
	EXPECT_EQ(strncmp(za->name, "i40e_dma_", 9), 0);
	EXPECT_EQ(a.pa / 0x200000, (a.pa + a.size - 1) / 0x200000);
	EXPECT_EQ(a.va, za->addr);
	EXPECT_EQ(i40e_free_dma_mem_d(&hw, &a), 0);
	EXPECT_EQ(a.va, nullptr);
	EXPECT_EQ(a.size, 4096u);
	/* The second free hands a null zone to the runtime and leaves the record as it is. */
	EXPECT_EQ(i40e_free_dma_mem_d(&hw, &a), 0);
	EXPECT_EQ(a.zone, nullptr);
	EXPECT_EQ(i40e_free_dma_mem_d(&hw, &b), 0);
	EXPECT_EQ(i40e_allocate_dma_mem_d(&hw, nullptr, 64, 64), I40E_ERR_PARAM);
	EXPECT_EQ(i40e_free_virt_mem_d(&hw, nullptr), I40E_ERR_PARAM);
}

using I40eAdminq = Model;

TEST_F(I40eAdminq, InitTakesTheFirmwareAndNvmVersions)
{
	I40eConfig cfg;
	bring_up(I40eVariant::xl710_api15, cfg);
	EXPECT_EQ(hw_.mac.mac_type, I40E_MAC_XL710);
	EXPECT_EQ(hw_.aq.fw_maj_ver, 5);
	EXPECT_EQ(hw_.aq.fw_min_ver, 0);
	EXPECT_EQ(hw_.aq.fw_build, cfg.fw_build);
	EXPECT_EQ(hw_.aq.api_maj_ver, 1);
	EXPECT_EQ(hw_.aq.api_min_ver, 5);
	EXPECT_EQ(hw_.nvm.version, cfg.nvm_version);
	EXPECT_EQ(hw_.nvm.eetrack, cfg.eetrack);
	EXPECT_EQ(hw_.nvm.oem_ver, cfg.oem_version);
	EXPECT_EQ(hw_.aq.asq_cmd_timeout, 250000u);
	EXPECT_EQ(hw_.flags & (I40E_HW_FLAG_802_1AD_CAPABLE | I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE), 0u);
	EXPECT_TRUE(i40e_check_asq_alive(&hw_));
	/* The NVM resource a previous owner may have kept is given back. */
	EXPECT_GE(aq().count(R::opc::release_resource), 1u);

	EXPECT_EQ(i40e_shutdown_adminq(&hw_), 0);
	EXPECT_EQ(aq().count(R::opc::queue_shutdown), 1u);
	EXPECT_EQ(aq().last(R::opc::queue_shutdown).u32(16), 1u);
	EXPECT_EQ(hw_.aq.asq.count, 0);
	EXPECT_EQ(regs().get(R::PF_ATQLEN), 0u);
	EXPECT_FALSE(i40e_check_asq_alive(&hw_));
}

TEST_F(I40eAdminq, ApiVersionsAndTheirFlags)
{
	bring_up(I40eVariant::xl710_api17);
	EXPECT_EQ(hw_.flags & (I40E_HW_FLAG_802_1AD_CAPABLE | I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE),
		  I40E_HW_FLAG_802_1AD_CAPABLE | I40E_HW_FLAG_AQ_PHY_ACCESS_CAPABLE);
}

TEST_F(I40eAdminq, ApiTwoIsRefusedWithBothQueuesShut)
{
	make(I40eVariant::xl710_api20);
	ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
	EXPECT_EQ(i40e_init_adminq(&hw_), I40E_ERR_FIRMWARE_API_VERSION);
	EXPECT_EQ(hw_.aq.asq.count, 0);
	EXPECT_EQ(hw_.aq.arq.count, 0);
	EXPECT_EQ(regs().get(R::PF_ATQLEN), 0u);
	EXPECT_EQ(regs().get(R::PF_ARQLEN), 0u);
}

TEST_F(I40eAdminq, FirmwareFourTwoWithApiOneOneReadsMinorTwo)
{
	bring_up(I40eVariant::xl710_fw42);
	EXPECT_EQ(hw_.aq.api_maj_ver, 1);
	EXPECT_EQ(hw_.aq.api_min_ver, 2);
	/* Firmware 4.1 keeps it. */
	card_->function(0).fw_minor = 1;
	u16 fmaj, fmin, amaj, amin;
	ASSERT_EQ(i40e_aq_get_firmware_version(&hw_, &fmaj, &fmin, nullptr, &amaj, &amin, nullptr), 0);
	EXPECT_EQ(amin, 1);
	/* Without every pointer nothing is adjusted. */
	card_->function(0).fw_minor = 2;
	ASSERT_EQ(i40e_aq_get_firmware_version(&hw_, &fmaj, nullptr, nullptr, &amaj, &amin, nullptr), 0);
	EXPECT_EQ(amin, 1);
}

TEST_F(I40eAdminq, VersionQueryRetriesAfterReprogrammingTheRings)
{
	struct Case {
		unsigned dropped;
		int ret;
	} cases[] = {{9, I40E_SUCCESS}, {10, I40E_ERR_ADMIN_QUEUE_TIMEOUT}};
	for (const Case &c : cases) {
		make();
		ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
		aq().drop(c.dropped);
		const uint64_t t0 = clock_.now_us();
		EXPECT_EQ(i40e_init_adminq(&hw_), c.ret) << c.dropped;
		EXPECT_EQ(aq().count(R::opc::get_version), 10u);
		/* 250 ms per lost answer, 100 ms before each reprogramming. */
		EXPECT_GE(clock_.now_us() - t0, uint64_t(c.dropped) * 250000 + 9 * 100000);
		if (c.ret != 0) {
			EXPECT_EQ(hw_.aq.asq.count, 0);
			EXPECT_EQ(regs().get(R::PF_ATQLEN), 0u);
		} else {
			EXPECT_EQ(hw_.aq.api_min_ver, 5);
			/* Reprogrammed in place: the receive ring's tail hands every slot over. */
			EXPECT_EQ(regs().get(R::PF_ARQT), 31u);
		}
		TearDown();
	}
}

TEST_F(I40eAdminq, ZeroSizesAreAConfigurationError)
{
	make();
	hw_.aq.asq_buf_size = 0;
	EXPECT_EQ(i40e_init_adminq(&hw_), I40E_ERR_CONFIG);
	hw_.aq.asq_buf_size = 4096;
	ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
	ASSERT_EQ(i40e_init_adminq(&hw_), 0);
	EXPECT_EQ(i40e_init_asq(&hw_), I40E_ERR_NOT_READY);
}

TEST_F(I40eAdminq, LostCompletionTimesOutAndIsReclaimedLater)
{
	bring_up();
	aq().drop(1);
	struct i40e_aq_desc d;
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), I40E_ERR_ADMIN_QUEUE_TIMEOUT);
	EXPECT_GE(clock_.now_us() - t0, 250000u);
	EXPECT_LT(clock_.now_us() - t0, 260000u);
	const u16 ntc = hw_.aq.asq.next_to_clean;
	EXPECT_EQ(aq().held(), 1u);

	/* The firmware answers late; the next command's clean frees the slot. */
	aq().release_dropped();
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), 0);
	EXPECT_EQ(hw_.aq.asq.next_to_clean, u16((ntc + 1) % 32));
	EXPECT_EQ(i40e_get16(&d, 24), 5);
}

TEST_F(I40eAdminq, FirmwareReturnCodes)
{
	bring_up();
	struct Case {
		uint16_t rc;
		int ret;
		u32 last;
	} cases[] = {{14, I40E_ERR_ADMIN_QUEUE_ERROR, 14}, {0x0100, I40E_SUCCESS, 0}, {12, I40E_ERR_ADMIN_QUEUE_ERROR, 12}};
	for (const Case &c : cases) {
		aq().inject(i40e_aqc_opc_get_version, c.rc);
		struct i40e_aq_desc d;
		i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
		EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), c.ret) << c.rc;
		EXPECT_EQ(hw_.aq.asq_last_rc, c.last);
		EXPECT_EQ(d.retval, c.rc);
	}
}

TEST_F(I40eAdminq, RefusedBeforePosting)
{
	bring_up();
	const unsigned before = aq().commands();
	std::vector<u8> big(4097);
	struct i40e_aq_desc d;
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, big.data(), 4097, nullptr), I40E_ERR_INVALID_SIZE);
	struct i40e_aq_cmd_opts opts {};
	opts.postpone = true;
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, &opts), I40E_ERR_PARAM);
	EXPECT_EQ(aq().commands(), before);

	/* Asynchronous: not waited for, 0 with no firmware code. */
	aq().stall(true);
	opts = {};
	opts.async = true;
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, &opts), 0);
	EXPECT_EQ(hw_.aq.asq_last_rc, 0u);
	/* Fill the ring: 31 slots can be in flight, then it is full. */
	for (unsigned i = 1; i < 31; i++) {
		i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
		ASSERT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, &opts), 0) << i;
	}
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, &opts), I40E_ERR_ADMIN_QUEUE_FULL);
	aq().stall(false);
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), 0);
}

TEST_F(I40eAdminq, CompletionKnobsAndCallbacks)
{
	bring_up();
	struct Seen {
		static void cb(struct i40e_hw *hw, struct i40e_aq_desc *desc)
		{
			hw->debug_mask = desc->opcode; /* a place the test can read */
		}
	};
	aq().complete_after_us(3000);
	struct i40e_aq_desc d, wb;
	struct i40e_aq_cmd_opts opts {};
	opts.callback = Seen::cb;
	opts.cookie = 0x1122334455667788ull;
	opts.wb_desc = &wb;
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	uint64_t t0 = clock_.now_us();
	ASSERT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, &opts), 0);
	EXPECT_GE(clock_.now_us() - t0, 3000u);
	EXPECT_EQ(d.cookie_high, 0x11223344u);
	EXPECT_EQ(d.cookie_low, 0x55667788u);
	EXPECT_EQ(memcmp(&wb, &d, sizeof(d)), 0);
	EXPECT_EQ(aq().last(R::opc::get_version).u32(8), 0x11223344u);
	aq().clear_knobs();
	aq().complete_after_reads(4);
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_queue_shutdown);
	ASSERT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), 0);
	/* The callback runs when a later command cleans the slot. */
	EXPECT_EQ(hw_.debug_mask, u32(i40e_aqc_opc_get_version));
	hw_.debug_mask = 0;
}

TEST_F(I40eAdminq, ReceiveEvents)
{
	bring_up();
	/* Every receive descriptor is armed with a 4096-byte buffer, large. */
	auto *ring = static_cast<struct i40e_aq_desc *>(hw_.aq.arq.desc_buf.va);
	for (unsigned i = 0; i < 32; i++) {
		EXPECT_EQ(ring[i].flags, 0x1200);
		EXPECT_EQ(ring[i].datalen, 4096);
	}
	std::vector<u8> buf(8192);
	struct i40e_aq_event e {};
	e.buf_len = u16(buf.size());
	e.msg_buf = buf.data();
	u16 pending = 99;
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), I40E_ERR_ADMIN_QUEUE_NO_WORK);
	EXPECT_EQ(pending, 0);

	std::vector<uint8_t> desc(32, 0);
	desc[0] = R::AQ_FLAG_ERR;
	desc[2] = 0x07;
	desc[3] = 0x06;
	desc[6] = 5;
	const u8 msg[3] = {1, 2, 3};
	ASSERT_TRUE(aq().post_event(desc, msg, 3));
	desc[0] = 0;
	ASSERT_TRUE(aq().post_event(desc, msg, 2));
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(e.desc.opcode, 0x0607);
	EXPECT_EQ(e.msg_len, 3);
	EXPECT_EQ(buf[2], 3);
	EXPECT_EQ(hw_.aq.arq_last_rc, 5u);
	EXPECT_EQ(pending, 1);
	EXPECT_EQ(ring[0].flags, 0x1200); /* re-armed */
	EXPECT_EQ(regs().get(R::PF_ARQT), 0u);
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), 0);
	EXPECT_EQ(e.msg_len, 2);
	EXPECT_EQ(pending, 0);

	/* A length the firmware cannot have written is cut to the slot buffer. */
	aq().event_len(8000);
	std::vector<u8> big(8000, 0xEE);
	ASSERT_TRUE(aq().post_event(desc, big.data(), big.size()));
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), 0);
	EXPECT_EQ(e.desc.datalen, 8000);
	EXPECT_EQ(e.msg_len, 4096);
	EXPECT_EQ(buf[4096], 0);
	/* And to the caller's buffer. */
	aq().event_len(-1);
	e.buf_len = 16;
	ASSERT_TRUE(aq().post_event(desc, big.data(), 100));
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), 0);
	EXPECT_EQ(e.msg_len, 16);
}

/* Occurrences of `what` in the text. */
unsigned occurrences(const std::string &text, const std::string &what)
{
	unsigned n = 0;
	for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
		n++;
	return n;
}

using Ring = ovx::model::CmdQueue::Ring;

/* A receive head the firmware cannot have written (at or beyond the ring,
 * or all ones from a device gone from the bus): taking events up to it
 * would walk the ring for ever. Each call is a critical error with nothing
 * pending, reported once; events flow again once the head is sane. */
TEST_F(I40eAdminq, ReceiveHeadOutsideTheRingIsCritical)
{
	struct Case {
		const char *what;
		uint32_t head;
	} cases[] = {{"the ring's size", 32}, {"the index field's top", 0x3FF}, {"all ones", 0xFFFFFFFF}};
	for (const Case &c : cases) {
		bring_up();
		std::vector<uint8_t> desc(32, 0);
		desc[2] = 0x07;
		desc[3] = 0x06;
		ASSERT_TRUE(aq().post_event(desc, nullptr, 0));
		aq().head_fault(Ring::recv, 0, c.head);
		std::vector<u8> buf(4096);
		struct i40e_aq_event e {};
		e.buf_len = u16(buf.size());
		e.msg_buf = buf.data();
		LogCapture log;
		for (int call = 0; call < 3; call++) {
			u16 pending = 99;
			EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR) << c.what;
			EXPECT_EQ(pending, 0) << c.what;
		}
		EXPECT_EQ(hw_.aq.arq.next_to_clean, 0) << c.what;
		char line[96];
		snprintf(line, sizeof(line), "AQRX: critical error: head register 0x%08X outside the ring of 32 entries",
			 c.head);
		EXPECT_EQ(occurrences(log.text(), line), 1u) << c.what << "\n" << log.text();
		EXPECT_EQ(hw_.aq.arq_spinlock.locked, 0) << c.what;

		aq().clear_knobs();
		u16 pending = 99;
		EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), 0) << c.what;
		EXPECT_EQ(e.desc.opcode, 0x0607) << c.what;
		EXPECT_EQ(pending, 0) << c.what;
		TearDown();
	}
}

/* The send head leaves the ring after the send path's first look (a
 * firmware that lost the ring, a device leaving the bus), seen by the
 * clean, by the completion poll or by the last look: the command ends at
 * once with a critical error, reported once, and the lock is given back.
 * Reads of the head in a command after another: the first look, two in the
 * clean (the last command's slot, then the stop), the poll, the last look. */
TEST_F(I40eAdminq, SendHeadOutsideTheRingEndsTheCommand)
{
	struct Case {
		const char *what;
		unsigned good_reads;
		uint32_t head;
		bool posted;
	} cases[] = {
		{"the clean's first read", 1, 40, false},
		{"the clean's second read, all ones", 2, 0xFFFFFFFF, false},
		{"the poll", 3, 32, true},
		{"the last look", 4, 0xFFFFFFFF, true},
	};
	for (const Case &c : cases) {
		bring_up();
		const unsigned before = aq().commands();
		aq().head_fault(Ring::send, c.good_reads, c.head);
		LogCapture log;
		struct i40e_aq_desc d;
		i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
		const uint64_t t0 = clock_.now_us();
		EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), I40E_ERR_ADMIN_QUEUE_CRITICAL_ERROR)
			<< c.what;
		EXPECT_LT(clock_.now_us() - t0, 1000u) << c.what << ": no wait for a head that cannot come";
		EXPECT_EQ(aq().commands() - before, c.posted ? 1u : 0u) << c.what;
		EXPECT_EQ(hw_.aq.asq_spinlock.locked, 0) << c.what;
		/* The head stays lost: the next command's first look refuses it. */
		i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
		EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), I40E_ERR_QUEUE_EMPTY) << c.what;
		EXPECT_EQ(i40e_clean_asq(&hw_), 0) << c.what;
		char line[96];
		snprintf(line, sizeof(line), "AQTX: critical error: head register 0x%08X outside the ring of 32 entries",
			 c.head);
		EXPECT_EQ(occurrences(log.text(), line), 1u) << c.what << "\n" << log.text();
		TearDown();
	}
}

/* A firmware event longer than the caller's buffer with the AQ debug dump
 * on: the dump shows the bytes copied, never the memory after the buffer
 * (a heap buffer, so the sanitizer sees any read beyond it). */
TEST_F(I40eAdminq, DebugDumpOfALongEventStaysInTheCallersBuffer)
{
	bring_up();
	hw_.debug_mask = I40E_DEBUG_AQ_COMMAND;
	std::vector<uint8_t> desc(32, 0);
	desc[2] = 0x01;
	desc[3] = 0x0A;
	std::vector<u8> data(4096, 0xAB);
	aq().event_len(4096);
	ASSERT_TRUE(aq().post_event(desc, data.data(), data.size()));
	auto small = std::make_unique<u8[]>(40);
	struct i40e_aq_event e {};
	e.buf_len = 40;
	e.msg_buf = small.get();
	LogCapture log;
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, nullptr), 0);
	hw_.debug_mask = 0;
	EXPECT_EQ(e.desc.datalen, 4096);
	EXPECT_EQ(e.msg_len, 40);
	const std::string text = log.text();
	EXPECT_EQ(occurrences(text, "AQ CMD Buffer:"), 1u) << text;
	EXPECT_NE(text.find("\t0x0020  AB AB AB AB AB AB AB AB 00 00 00 00 00 00 00 00"), std::string::npos) << text;
	EXPECT_EQ(text.find("\t0x0030  "), std::string::npos) << text;
}

TEST_F(I40eAdminq, UninitialisedQueues)
{
	make();
	struct i40e_aq_desc d;
	i40e_fill_default_direct_cmd_desc(&d, i40e_aqc_opc_get_version);
	EXPECT_EQ(d.flags, 0x2000);
	EXPECT_EQ(i40e_asq_send_command(&hw_, &d, nullptr, 0, nullptr), I40E_ERR_QUEUE_EMPTY);
	struct i40e_aq_event e {};
	u16 pending = 7;
	EXPECT_EQ(i40e_clean_arq_element(&hw_, &e, &pending), I40E_ERR_QUEUE_EMPTY);
	EXPECT_EQ(pending, 7);
	EXPECT_FALSE(i40e_check_asq_alive(&hw_));
	EXPECT_EQ(i40e_shutdown_asq(&hw_), I40E_ERR_NOT_READY);
}

} // namespace
