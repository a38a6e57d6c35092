/*
 * Device commands on the controller model: PF reset, clearing the
 * hardware, addresses, PBA, LEDs, resources and the capability parser.
 */
#include <vector>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"

namespace {

using namespace i40e_test;
using ovx::model::Cmd;
using ovx::model::I40eCap;
namespace R = ovx::model::i40e_regs;

using I40eReset = Model;

TEST_F(I40eReset, PfResetPaths)
{
	make();
	ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
	EXPECT_EQ(i40e_pf_reset(&hw_), 0);
	EXPECT_EQ(regs().get(R::PFGEN_CTRL) & 1, 0u);

	/* A global reset in progress: waited for, and then no PF reset of its own. */
	regs().set(R::GLGEN_RSTAT, 1);
	clock_.after(350000, [this] { regs().set(R::GLGEN_RSTAT, 0); });
	uint64_t t0 = clock_.now_us();
	const uint64_t writes = regs().writes();
	EXPECT_EQ(i40e_pf_reset(&hw_), 0);
	EXPECT_GE(clock_.now_us() - t0, 350000u);
	EXPECT_EQ(regs().writes(), writes);

	/* One that never ends: delay field 8, so 160 waits of 100 ms. */
	regs().set(R::GLGEN_RSTAT, 2);
	t0 = clock_.now_us();
	EXPECT_EQ(i40e_pf_reset(&hw_), I40E_ERR_RESET_FAILED);
	EXPECT_GE(clock_.now_us() - t0, 16000000u);

	/* A delay field of 0 skips the wait; the PF reset then sees the core reset coming. */
	regs().set(R::GLGEN_RSTCTL, 0);
	regs().hold(R::PFGEN_CTRL, 1);
	EXPECT_EQ(i40e_pf_reset(&hw_), I40E_ERR_NOT_READY);
	regs().set(R::GLGEN_RSTAT, 0);
	EXPECT_EQ(i40e_pf_reset(&hw_), I40E_ERR_RESET_FAILED);
	regs().clear_knobs();

	/* The firmware reports core-done alone: accepted. Neither bit: failed. */
	card_->uld_core_only(true);
	EXPECT_EQ(i40e_pf_reset(&hw_), 0);
	regs().never(R::GLNVM_ULD, 0x18);
	t0 = clock_.now_us();
	EXPECT_EQ(i40e_pf_reset(&hw_), I40E_ERR_RESET_FAILED);
	EXPECT_GE(clock_.now_us() - t0, 2000000u);
}

TEST_F(I40eReset, ClearHwWritesTheRegisterImages)
{
	make();
	ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
	regs().set(R::PFINT_ICR0_ENA, 0xFFFFFFFF);
	for (unsigned q = 0; q < 70; q++) {
		regs().set(R::QTX_ENA + 4 * q, 1);
		regs().set(R::QRX_ENA + 4 * q, 1);
		regs().set(R::QINT_TQCTL + 4 * q, 7);
	}
	regs().set(R::PFINT_DYN_CTLN + 4 * 127, 0x55);
	regs().set(R::GLLAN_TXPRE_QDIS, 0xABC00000);
	i40e_clear_hw(&hw_);
	EXPECT_EQ(regs().get(R::PFINT_ICR0_ENA), 0u);
	/* 129 PF vectors: DYN_CTLN and LNKLSTN 0..126; 5 VF vectors: VPINT_LNKLSTN 0..2. */
	EXPECT_EQ(regs().get(R::PFINT_DYN_CTLN), 0x18u);
	EXPECT_EQ(regs().get(R::PFINT_DYN_CTLN + 4 * 126), 0x18u);
	EXPECT_EQ(regs().get(R::PFINT_DYN_CTLN + 4 * 127), 0x55u);
	EXPECT_EQ(regs().get(R::PFINT_LNKLST0), 0x7FFu);
	EXPECT_EQ(regs().get(R::PFINT_LNKLSTN + 4 * 126), 0x7FFu);
	EXPECT_EQ(regs().get(R::PFINT_LNKLSTN + 4 * 127), 0u);
	EXPECT_EQ(regs().get(R::VPINT_LNKLST0 + 4 * 31), 0x7FFu);
	EXPECT_EQ(regs().get(R::VPINT_LNKLST0 + 4 * 32), 0u);
	EXPECT_EQ(regs().get(R::VPINT_LNKLSTN + 4 * 2), 0x7FFu);
	EXPECT_EQ(regs().get(R::VPINT_LNKLSTN + 4 * 3), 0u);
	/* Queues 0..63: the last pre-disable written names queue 63, bits 11-31 kept. */
	EXPECT_EQ(regs().get(R::GLLAN_TXPRE_QDIS), 0xABC00000u | 0x40000000u | 63u);
	EXPECT_EQ(regs().get(R::QTX_ENA + 4 * 63), 0u);
	EXPECT_EQ(regs().get(R::QRX_ENA), 0u);
	EXPECT_EQ(regs().get(R::QINT_TQCTL + 4 * 10), 0u);
	EXPECT_EQ(regs().get(R::QTX_ENA + 4 * 64), 1u);

	hw_.func_caps.base_queue = 130;
	i40e_pre_tx_queue_cfg(&hw_, 3, true);
	EXPECT_EQ(regs().get(R::GLLAN_TXPRE_QDIS + 4) & 0xC00007FF, 0x80000000u | 5u);
}

using I40eDevice = Model;

TEST_F(I40eDevice, AddressesPbaAndLeds)
{
	I40eConfig cfg;
	bring_up(I40eVariant::xl710_api15, cfg);
	u8 mac[6] = {}, port[6] = {}, san[6] = {};
	ASSERT_EQ(i40e_get_mac_addr(&hw_, mac), 0);
	EXPECT_EQ(memcmp(mac, cfg.mac.data(), 6), 0);
	ASSERT_EQ(i40e_get_port_mac_addr(&hw_, port), 0);
	ASSERT_EQ(i40e_get_san_mac_addr(&hw_, san), 0);
	EXPECT_EQ(san[0], cfg.mac[0] | 0x02);
	EXPECT_EQ(i40e_validate_mac_addr(mac), 0);
	const u8 bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, zero[6] = {};
	EXPECT_EQ(i40e_validate_mac_addr(bcast), I40E_ERR_INVALID_MAC_ADDR);
	EXPECT_EQ(i40e_validate_mac_addr(zero), I40E_ERR_INVALID_MAC_ADDR);

	const u8 w[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
	ASSERT_EQ(i40e_aq_mac_address_write(&hw_, 0x4000, w, nullptr), 0);
	Cmd c = aq().last(R::opc::mac_address_write);
	EXPECT_EQ(c.u16(16), 0x4000);
	EXPECT_EQ(c.u16(18), 0x0211);
	EXPECT_EQ(c.u32(20), 0x22334455u);

	u8 pba[32];
	memset(pba, 0x5A, sizeof(pba));
	ASSERT_EQ(i40e_read_pba_string(&hw_, pba, sizeof(pba)), 0);
	EXPECT_STREQ(reinterpret_cast<char *>(pba), "K12345-000");
	EXPECT_EQ(i40e_read_pba_string(&hw_, pba, 10), I40E_ERR_PARAM);
	/* A block of length 1 is an empty text in one byte; length 0 is refused. */
	card_->nvm()[0x60] = 1;
	ASSERT_EQ(i40e_read_pba_string(&hw_, pba, 1), 0);
	EXPECT_EQ(pba[0], 0);
	card_->nvm()[0x60] = 0;
	memset(pba, 0x5A, sizeof(pba));
	EXPECT_EQ(i40e_read_pba_string(&hw_, pba, sizeof(pba)), I40E_ERR_PARAM);
	EXPECT_EQ(pba[0], 0x5A);
	/* No PBA block: a failure, the buffer untouched. */
	card_->nvm()[0x15] = 0;
	EXPECT_EQ(i40e_read_pba_string(&hw_, pba, sizeof(pba)), I40E_ERR_NVM);
	EXPECT_EQ(pba[0], 0x5A);

	/* LEDs: pins 22..29 that are this port's; modes 10, 13, 14 skipped. */
	hw_.func_caps.led[23] = true;
	hw_.func_caps.led[24] = true;
	regs().set(R::GLGEN_GPIO_CTL + 4 * 22, 5u << 12); /* not an LED of this function */
	regs().set(R::GLGEN_GPIO_CTL + 4 * 23, 13u << 12);
	regs().set(R::GLGEN_GPIO_CTL + 4 * 24, 7u << 12 | 0x800);
	EXPECT_EQ(i40e_led_get(&hw_), 7u);
	i40e_led_set(&hw_, 12, true);
	EXPECT_EQ(regs().get(R::GLGEN_GPIO_CTL + 4 * 24), 12u << 12);
	i40e_led_set(&hw_, 3, true);
	EXPECT_EQ(regs().get(R::GLGEN_GPIO_CTL + 4 * 24), 3u << 12 | 0x800);
	EXPECT_EQ(regs().get(R::GLGEN_GPIO_CTL + 4 * 23), 13u << 12);

	i40e_set_pci_config_data(&hw_, 0x0083);
	EXPECT_EQ(hw_.bus.speed, 8000u);
	EXPECT_EQ(hw_.bus.width, 8u);
	i40e_set_pci_config_data(&hw_, 0x0035);
	EXPECT_EQ(hw_.bus.speed, 0u);
	EXPECT_EQ(hw_.bus.width, 0u);
}

TEST_F(I40eDevice, VersionsAndResources)
{
	bring_up();
	struct i40e_driver_version dv {};
	dv.major_version = 2;
	dv.minor_version = 1;
	dv.build_version = 3;
	dv.subbuild_version = 4;
	memcpy(dv.driver_string, "kova\x90tail", 9);
	ASSERT_EQ(i40e_aq_send_driver_version(&hw_, &dv, nullptr), 0);
	Cmd c = aq().last(R::opc::driver_version);
	EXPECT_EQ(c.u32(16), 0x04030102u);
	EXPECT_EQ(c.flags & 0x1400, 0x1400);
	EXPECT_EQ(c.buf.size(), 4u);
	EXPECT_EQ(i40e_aq_send_driver_version(&hw_, nullptr, nullptr), I40E_ERR_PARAM);

	u64 timeout = 0;
	card_->nvm_owner(1500);
	EXPECT_EQ(i40e_aq_request_resource(&hw_, 1, 1, 0, &timeout, nullptr), I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(hw_.aq.asq_last_rc, u32(I40E_AQ_RC_EBUSY));
	EXPECT_EQ(timeout, 1500u);
	card_->nvm_owner(0);
	EXPECT_EQ(i40e_aq_request_resource(&hw_, 1, 2, 0, &timeout, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::request_resource).u16(18), 2);
	EXPECT_EQ(i40e_aq_release_resource(&hw_, 1, 0, nullptr), 0);
	EXPECT_EQ(i40e_aq_clear_pxe_mode(&hw_, nullptr), 0);
	EXPECT_EQ(aq().last(R::opc::clear_pxe_mode).u8(16), 2);
	EXPECT_EQ(regs().get(R::GLLAN_RCTL_0), 1u);
}

using I40eCaps = Model;

TEST_F(I40eCaps, ParserEdgesAndPorts)
{
	I40eConfig cfg;
	cfg.func_caps = {
		{0x0012, 1, 0, 2, 0, 0},      /* SR-IOV with number 2: left as it was */
		{0x0061, 1, 0, 1, 0, 30},     /* LED pin 30: no such pin */
		{0x0061, 1, 0, 1, 0, 29},
		{0x0021, 1, 0, 1, 0, 0},      /* FCoE: cleared after parsing */
		{0x0005, 1, 0, 0xF, 0, 0},    /* four functions */
		{0x0040, 1, 0, 512, 7, 0},
		{0x0018, 1, 0, 1, 0x3, 8},
		{0x0002, 2, 0, 3, 0x5, 0},
		{0x00F1, 2, 0, 2, 9, 10},
		{0x0064, 1, 0, 0x11, 0x22, 0},
		{0x0063, 1, 0, 1, 4, 2},
		{0x4242, 1, 0, 1, 1, 1},      /* unknown: ignored */
	};
	cfg.ports = 2;
	bring_up(I40eVariant::xl710_api15, cfg);
	/* A buffer too small: ENOMEM with the size needed, records untouched. */
	std::vector<u8> buf(64);
	u16 need = 0;
	EXPECT_EQ(i40e_aq_discover_capabilities(&hw_, buf.data(), u16(buf.size()), &need,
						i40e_aqc_opc_list_func_capabilities, nullptr),
		  I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_EQ(hw_.aq.asq_last_rc, u32(I40E_AQ_RC_ENOMEM));
	EXPECT_EQ(need, 12 * 32);
	EXPECT_FALSE(hw_.func_caps.rss);
	buf.resize(need);
	ASSERT_EQ(i40e_aq_discover_capabilities(&hw_, buf.data(), need, &need, i40e_aqc_opc_list_func_capabilities,
						nullptr),
		  0);
	const i40e_hw_capabilities &p = hw_.func_caps;
	EXPECT_FALSE(p.sr_iov);
	EXPECT_TRUE(p.led[29]);
	EXPECT_FALSE(p.fcoe);
	EXPECT_TRUE(p.rss);
	EXPECT_EQ(p.rss_table_size, 512u);
	EXPECT_TRUE(p.dcb);
	EXPECT_EQ(p.enabled_tc_map, 3u);
	EXPECT_EQ(p.max_tc, 8u);
	EXPECT_EQ(p.mctp_protocols, 5u);
	EXPECT_FALSE(p.flex10_enable);
	EXPECT_TRUE(p.flex10_capable);
	EXPECT_EQ(p.flex10_mode, 9u);
	EXPECT_EQ(p.wr_csr_prot, 0x0000002200000011ull);
	EXPECT_EQ(p.mdio_port_num, 2u);
	EXPECT_EQ(p.fixed_limit, 5);
	/* Ports by four debug reads of PRTGEN_CNF; partitions from the functions. */
	EXPECT_EQ(aq().count(R::opc::debug_read_reg), 4u);
	EXPECT_EQ(aq().log(R::opc::debug_read_reg)[3].u32(20), R::PRTGEN_CNF + 12);
	EXPECT_EQ(hw_.num_ports, 2);
	EXPECT_EQ(hw_.num_partitions, 2);
	EXPECT_EQ(hw_.partition_id, 1);
	EXPECT_EQ(i40e_aq_discover_capabilities(&hw_, buf.data(), need, &need, 0x000C, nullptr), I40E_ERR_PARAM);
}

TEST_F(I40eCaps, CountBeyondTheBufferIsCut)
{
	bring_up();
	/* A firmware that claims 1000 elements in a 96-byte answer. */
	aq().handle(R::opc::list_dev_caps, [](Cmd &c) {
		for (unsigned i = 0; i < 3 && 32 * i + 32 <= c.buf.size(); i++) {
			c.put16(32 * i, 0x0043);
			c.put32(32 * i + 4, 100 + i);
		}
		c.set32(20, 1000);
		c.datalen = 96;
	});
	std::vector<u8> buf(96);
	u16 need = 0;
	ASSERT_EQ(i40e_aq_discover_capabilities(&hw_, buf.data(), 96, &need, i40e_aqc_opc_list_dev_capabilities,
						nullptr),
		  0);
	EXPECT_EQ(hw_.dev_caps.msix_vectors, 102u);
	/* And a data length shorter than the count: only what was written. */
	aq().handle(R::opc::list_dev_caps, [](Cmd &c) {
		c.put16(0, 0x0043);
		c.put32(4, 7);
		c.put16(32, 0x0043);
		c.put32(36, 8);
		c.set32(20, 2);
		c.datalen = 32;
	});
	ASSERT_EQ(i40e_aq_discover_capabilities(&hw_, buf.data(), 96, &need, i40e_aqc_opc_list_dev_capabilities,
						nullptr),
		  0);
	EXPECT_EQ(hw_.dev_caps.msix_vectors, 7u);
}

} // namespace
