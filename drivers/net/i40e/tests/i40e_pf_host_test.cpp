/*
 * The PF host of the virtual channel against a scripted VF end: requests
 * go in as the interrupt handler hands them over, and the replies are what
 * the firmware model's send-to-VF handler (replaced here) reads from the
 * PF's admin send queue. Judged by the model's registers, queue contexts
 * and switch.
 */
#include <string.h>

#include <vector>

#include "i40e_pf_host_fixture.h"
#include "log_capture.h"

namespace {

using namespace ovx::i40e;
using i40e_test::I40ePfHost;
using i40e_test::Reply;
namespace R = ovx::model::i40e_regs;

// i40e_pf_host_init() performs the first reset of each VF itself, so a count of 1 and a set-up VSI
// are the state every later test in the file starts from. Per-VF registers are spaced 4 bytes
// apart and indexed by the PF's own VF number, not the device-wide one.
TEST_F(I40ePfHost, InitResetsEveryVfIntoItsOwnVsi)
{
	host();
	ASSERT_NE(ad_->pf.vfs, nullptr);
	EXPECT_EQ(dev_->data->sriov.active, 2);
	EXPECT_EQ(reg(R::GLLAN_VF_HOST_CTL) & 0x10, 0u);
	for (unsigned i = 0; i < 2; i++) {
		const i40e_vsi *vsi = vf(i).vsi;
		ASSERT_NE(vsi, nullptr) << i;
		EXPECT_EQ(vsi->type, I40E_VSI_SRIOV);
		EXPECT_EQ(vsi->nb_qps, 4);
		EXPECT_EQ(vf(i).reset_cnt, 1);
		EXPECT_EQ(reg(R::VFGEN_RSTAT1 + 4 * i), 2u) << "VSI and queues set up again";
		EXPECT_EQ(reg(R::VPLAN_MAPENA + 4 * i), 1u);
		// The VPLAN table has a row per queue and a column per VF. Each entry turns the VF's own
		// queue number q into the device's queue base_queue + q, which is why a VF can number its
		// queues from 0 in its requests.
		for (unsigned q = 0; q < 4; q++)
			EXPECT_EQ(reg(R::VPLAN_QTABLE + R::VPLAN_QTABLE_STRIDE * q + 4 * i), vsi->base_queue + q);
		EXPECT_EQ(reg(R::VSILAN_QBASE + 4 * vsi->vsi_id), 0x800u);
		// One VSILAN register holds two queues, the even one in the low half and the odd one in
		// the high half. With a base queue of 8 the first register reads 0x00090008 and the next
		// 0x000B000A.
		EXPECT_EQ(reg(R::VSILAN_QTABLE + 4 * vsi->vsi_id), uint32_t(vsi->base_queue + 1) << 16 | vsi->base_queue);
		EXPECT_EQ(reg(R::VSILAN_QTABLE + R::VSILAN_QTABLE_STRIDE + 4 * vsi->vsi_id),
			  uint32_t(vsi->base_queue + 3) << 16 | (vsi->base_queue + 2u));
		// The third register would hold queues 4 and 5, which a four-queue VSI does not have, so
		// both halves carry the 0x7FF marker for no queue.
		EXPECT_EQ(reg(R::VSILAN_QTABLE + 2 * R::VSILAN_QTABLE_STRIDE + 4 * vsi->vsi_id), 0x07FF07FFu);
		EXPECT_EQ(card_->function(0).vsis.count(vsi->seid), 1u) << "the VF's VSI is in the switch";
	}
	EXPECT_NE(vf(0).vsi->base_queue, vf(1).vsi->base_queue);
	/* The capabilities' first VF is the one PF_VT_PFALLOC gives the function. */
	EXPECT_EQ(base_, reg(R::PF_VT_PFALLOC) & 0xFF);
}

TEST_F(I40ePfHost, ResetTimeoutsAndAVsiWithoutQueues)
{
	host();
	LogCapture log;
	// The offset of 4 selects VF 1's status register. Its done bit is held off, so the reset can
	// only end by running out of polls.
	regs().never(R::VPGEN_VFRSTAT + 4, R::VFRSTAT_VFRD);
	EXPECT_EQ(i40e_pf_host_vf_reset(&vf(1), true), -ETIMEDOUT);
	EXPECT_TRUE(log.has("VF reset timeout"));
	EXPECT_EQ(reg(R::VPGEN_VFRTRIG + 4) & 1, 1u) << "the trigger stays up with the reset unfinished";
	EXPECT_EQ(vf(1).state, I40E_VF_HW_RESET);
	// The held-off bit has to be released here, or the next reset would stop at the same wait and
	// never reach the PCI step.
	regs().clear_knobs();

	regs().error(R::PF_PCI_CIAD, R::CIAD_VF_TRANS_PENDING);
	EXPECT_EQ(i40e_pf_host_vf_reset(&vf(1), false), -ETIMEDOUT);
	EXPECT_TRUE(log.has("Wait VF PCI transaction end timeout"));
	// The PCI check addresses the VF by its device-wide number, placed from bit 12 up, with the
	// config-space offset below it. With a base of 16, VF 1 gives 17 << 12 | 0xAA = 0x110AA.
	EXPECT_EQ(reg(R::PF_PCI_CIAA), uint32_t(base_ + 1) << 12 | 0xAA);
	EXPECT_EQ(vf(1).vsi, nullptr) << "the old VSI went; the new one waits for the next reset";
	regs().clear_knobs();
	// After the failed reset the VF has no VSI, and even a version request is answered with an
	// error instead of being served or dropped. The next successful reset is what gives the VF a
	// VSI again.
	EXPECT_EQ(status(ask(1, VIRTCHNL_OP_VERSION, virtchnl_version_msg{1, 1})), I40E_ERR_NO_AVAILABLE_VSI);
	EXPECT_EQ(i40e_pf_host_vf_reset(&vf(1), false), 0);
	ASSERT_NE(vf(1).vsi, nullptr);

	// A queue count of 0 makes the queue disable step fail. That failure must come before the old
	// VSI is released, since the test goes on to write through vf(0).vsi to put the count back.
	vf(0).vsi->nb_qps = 0;
	EXPECT_EQ(i40e_pf_host_vf_reset(&vf(0), false), -EFAULT);
	EXPECT_TRUE(log.has("Disable VF queues failed"));
	vf(0).vsi->nb_qps = 4;
	EXPECT_EQ(i40e_pf_host_vf_reset(nullptr, false), -EINVAL);
}

TEST_F(I40ePfHost, ResetRequestGoesThroughStatusZeroOneTwo)
{
	host();
	const uint16_t old_seid = vf(0).vsi->seid;
	std::vector<uint32_t> statuses;
	/* The reset status as the VF would see it at each write. */
	regs().declare(ovx::model::named("VFGEN_RSTAT1", R::VFGEN_RSTAT1), nullptr,
		       [&](ovx::model::RegFile &, uint32_t, uint32_t v, uint32_t) { statuses.push_back(v); });
	answer(0); /* refused: a reset is done anyway */
	// A reset request draws no message at all; the VF follows its progress through the status
	// register. The order matters to it: 0 while the reset runs, 1 when the hardware part is done,
	// and 2 only once the VSI and queues are usable.
	EXPECT_TRUE(ask(0, VIRTCHNL_OP_RESET_VF, nullptr, 0).empty());
	EXPECT_EQ(statuses, (std::vector<uint32_t>{0, 1, 2}));
	ASSERT_NE(vf(0).vsi, nullptr);
	EXPECT_EQ(vf(0).reset_cnt, 2);
	// The new VSI may be given the seid the old one had. If it was, one entry under that number is
	// right; if not, the old entry must be gone. Either way a leaked VSI is caught.
	EXPECT_EQ(card_->function(0).vsis.count(old_seid), vf(0).vsi->seid == old_seid ? 1u : 0u);
	EXPECT_EQ(reg(R::VPGEN_VFRTRIG) & 1, 0u);
	/* Two VFs reported reset at once are both reset in one run. */
	statuses.clear();
	// The model takes device-wide VF numbers here. Both VFs are marked before the single handler
	// call, so a handler that stopped after the first would leave VF 1's count at 1. VF 0 reaches
	// 3 through the init, the request above and this run.
	card_->function(0).vf_reset(base_);
	card_->function(0).vf_reset(base_ + 1);
	ad_->pf.adapter->eth_dev = dev_;
	i40e_dev_interrupt_handler(dev_);
	EXPECT_EQ(vf(0).reset_cnt, 3);
	EXPECT_EQ(vf(1).reset_cnt, 2);
}

TEST_F(I40ePfHost, VersionResourcesAndTheApplicationsAnswer)
{
	host();
	memcpy(vf(1).mac_addr, "\x02\x00\x00\x00\x01\x01", 6);
	auto r = ask(1, VIRTCHNL_OP_VERSION, virtchnl_version_msg{1, 1});
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].abs_vf, base_ + 1);
	EXPECT_EQ(r[0].status, 0);
	ASSERT_EQ(r[0].msg.size(), 8u);
	virtchnl_version_msg ver;
	memcpy(&ver, r[0].msg.data(), 8);
	EXPECT_EQ(ver.major, 1u);
	// The VF offered 1.1 and is told 1.0: the reply states the version the PF speaks and does not
	// echo the request.
	EXPECT_EQ(ver.minor, 0u);

	r = ask(1, VIRTCHNL_OP_GET_VF_RESOURCES, nullptr, 0);
	ASSERT_EQ(r.size(), 1u);
	// The reply is a 20-byte head and room for two 16-byte VSI entries, 20 + 2 * 16 = 52, although
	// num_vsis announces just one.
	ASSERT_EQ(r[0].msg.size(), 52u);
	virtchnl_vf_res_msg res{};
	memcpy(&res, r[0].msg.data(), 52);
	EXPECT_EQ(res.num_vsis, 1);
	EXPECT_EQ(res.num_queue_pairs, 4);
	EXPECT_EQ(res.max_vectors, ad_->hw.func_caps.msix_vf_vectors);
	EXPECT_EQ(res.vf_offload_flags, 0x00010001u);
	EXPECT_EQ(res.vsi_res[0].vsi_id, vf(1).vsi->vsi_id);
	EXPECT_EQ(res.vsi_res[0].vsi_type, 6u);
	EXPECT_EQ(memcmp(res.vsi_res[0].default_mac_addr, vf(1).mac_addr, 6), 0);
	EXPECT_EQ(res.vsi_res[1].vsi_type, 0u) << "the spare entry is zero";

	/* The application refuses: version and statistics still answer, with -64. */
	answer(0);
	r = ask(1, VIRTCHNL_OP_VERSION, virtchnl_version_msg{1, 1});
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].status, I40E_NOT_SUPPORTED);
	EXPECT_EQ(r[0].msg.size(), 8u);
	virtchnl_queue_sel_msg sel{vf(1).vsi->vsi_id, 0, 0, 0};
	r = ask(1, VIRTCHNL_OP_GET_STATS, sel);
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].status, I40E_NOT_SUPPORTED);
	EXPECT_EQ(r[0].msg.size(), 96u);
	ASSERT_FALSE(checks_.empty());
	// The application is handed the PF's own VF number, 1, and not base_ + 1. The length is that
	// of the queue selection message, 12 bytes.
	EXPECT_EQ(checks_.back().vf_id, 1);
	EXPECT_EQ(checks_.back().msg_type, VIRTCHNL_OP_GET_STATS);
	EXPECT_EQ(checks_.back().msglen, 12);
	/* A refused address add changes nothing in the switch. */
	const auto &sw = card_->function(0).vsis.at(vf(1).vsi->seid);
	const size_t filters = sw.macvlan.size();
	// Bytes 0-1 hold the VSI id, 2-3 the number of addresses, and 8-byte entries follow, each an
	// address and two spare bytes. The 20 bytes have room for two entries, of which one is
	// announced.
	uint8_t add[20] = {};
	add[0] = uint8_t(vf(1).vsi->vsi_id);
	add[2] = 1;
	memcpy(add + 4, "\x02\x00\x00\x00\x09\x09", 6);
	EXPECT_EQ(status(ask(1, VIRTCHNL_OP_ADD_ETHER_ADDRESS, add, sizeof(add))), I40E_NOT_SUPPORTED);
	EXPECT_EQ(sw.macvlan.size(), filters);
	/* A refused unicast promiscuous request leaves the VSI as it was. */
	EXPECT_EQ(status(ask(1, VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE, virtchnl_promisc_msg{0, 3})), I40E_NOT_SUPPORTED);
	EXPECT_EQ(sw.promisc & R::PROMISC_UNICAST, 0);
	/* An unknown opcode is -5, refused or not. */
	EXPECT_EQ(status(ask(1, 4, nullptr, 0)), I40E_ERR_PARAM);
	answer(I40E_VF_MSG_PROCEED);
	EXPECT_EQ(status(ask(1, 4, nullptr, 0)), I40E_ERR_PARAM);
	EXPECT_EQ(status(ask(1, 99, nullptr, 0)), I40E_ERR_PARAM);
	/* A sender below the first VF number wraps and is dropped. */
	LogCapture log;
	replies_.clear();
	i40e_pf_host_handle_vf_msg(dev_, uint16_t(base_ - 1), VIRTCHNL_OP_VERSION, 0, nullptr, 0);
	// This sender maps to index 2, one past the last of the two VFs. Neither stray sender gets a
	// reply, because there is no VF record to answer.
	i40e_pf_host_handle_vf_msg(dev_, uint16_t(base_ + 2), VIRTCHNL_OP_VERSION, 0, nullptr, 0);
	EXPECT_TRUE(replies_.empty());
	EXPECT_TRUE(log.has("invalid argument"));
}

TEST_F(I40ePfHost, QueueConfigurationWritesTheContexts)
{
	host();
	const i40e_vsi *vsi = vf(0).vsi;
	auto m = queues_msg(vsi, 2);
	ASSERT_EQ(status(ask(0, VIRTCHNL_OP_CONFIG_VSI_QUEUES, m.data(), m.size())), 0);
	auto &hmc = card_->function(0).hmc();
	for (unsigned i = 0; i < 2; i++) {
		// The VF named its queues 0 and 1, while the contexts must appear at the device's numbers,
		// counted from the VSI's base queue.
		auto rx = hmc.rx_context(vsi->base_queue + i);
		ASSERT_TRUE(rx.has_value()) << i;
		EXPECT_EQ(rx->ring_iova, 0x300000ull + 0x10000ull * i);
		EXPECT_EQ(rx->queue_length, 256u);
		EXPECT_EQ(rx->data_buf_bytes, 2048u);
		EXPECT_EQ(rx->max_frame, 1518u);
		// The request built by queues_msg() sets neither of these two; the PF chooses 32-byte
		// descriptors and CRC stripping itself.
		EXPECT_TRUE(rx->desc_32byte);
		EXPECT_TRUE(rx->crc_strip);
		auto tx = hmc.tx_context(vsi->base_queue + i);
		ASSERT_TRUE(tx.has_value());
		EXPECT_EQ(tx->ring_iova, 0x100000ull + 0x10000ull * i);
		EXPECT_EQ(tx->queue_length, 512u);
		EXPECT_TRUE(tx->head_wb_enable);
		EXPECT_EQ(tx->head_wb_addr, 0x200000ull + 0x40ull * i);
		EXPECT_EQ(tx->queue_set, vsi->qs_handle[0]);
		// This register ties the transmit queue to its owner: the device-wide VF number from bit 7
		// and the PF number from bit 2. VF 0's number is base_ itself, so a base of 16 on PF 0
		// gives 0x800.
		EXPECT_EQ(reg(R::QTX_CTL + 4 * (vsi->base_queue + i)),
			  (base_ & 0x1FF) << 7 | (uint32_t(ad_->hw.pf_id) & 0xF) << 2);
	}
	// Only two of the VSI's four pairs were configured. The third may have no readable context or
	// an empty one, and both count as untouched.
	EXPECT_FALSE(hmc.rx_context(vsi->base_queue + 2).has_value() &&
		     hmc.rx_context(vsi->base_queue + 2)->queue_length != 0);
}

TEST_F(I40ePfHost, MalformedRequestsChangeNothing)
{
	host();
	const i40e_vsi *vsi = vf(0).vsi;
	auto &hmc = card_->function(0).hmc();
	struct Case {
		const char *what;
		uint32_t op;
		std::vector<uint8_t> msg;
		int32_t status;
	};
	// The buffer is stretched to the length that 17 pairs need, so the length agrees with the
	// count and only the count can be the reason for refusal. The same goes for q5, which is one
	// pair over the VSI's four; qshort is the opposite case, a good count with one byte missing.
	auto q17 = queues_msg(vsi, 4);
	q17[2] = 17;
	q17.resize(virtchnl_vsi_queues_len(17));
	auto q5 = queues_msg(vsi, 4);
	q5[2] = 5;
	q5.resize(virtchnl_vsi_queues_len(5));
	auto qshort = queues_msg(vsi, 2);
	qshort.pop_back();
	// Count and length are set independently so that they can disagree. A first byte of 0 leaves
	// the address all zeros, and 2 makes it a unicast one.
	auto mac = [&](uint16_t n, size_t len, uint8_t first) {
		std::vector<uint8_t> v(len);
		v[2] = uint8_t(n);
		if (len > 4)
			v[4] = first;
		return v;
	};
	std::vector<uint8_t> sel(12), vlans(8), irq(14);
	// An irq map is a 2-byte count and 12-byte entries, so 14 bytes hold one entry and a count of
	// 3 would need 38. In the queue selections, bytes 4-7 are the rx bitmap and 8-11 the tx one:
	// 0x80000000 in both adds up to 0 in 32 bits, and rx 0x10 is queue 4, the first past the VF's
	// four.
	std::vector<Case> cases = {
		{"17 pairs", VIRTCHNL_OP_CONFIG_VSI_QUEUES, q17, I40E_ERR_PARAM},
		{"more pairs than the VSI", VIRTCHNL_OP_CONFIG_VSI_QUEUES, q5, I40E_ERR_PARAM},
		{"queues short of the pairs", VIRTCHNL_OP_CONFIG_VSI_QUEUES, qshort, I40E_ERR_PARAM},
		{"queues missing", VIRTCHNL_OP_CONFIG_VSI_QUEUES, {}, I40E_ERR_PARAM},
		{"queue id beyond the VSI", VIRTCHNL_OP_CONFIG_VSI_QUEUES, queues_msg(vsi, 1, 4), I40E_ERR_PARAM},
		{"irq map short", VIRTCHNL_OP_CONFIG_IRQ_MAP, std::vector<uint8_t>(13), I40E_ERR_PARAM},
		{"irq map announcing more than it holds", VIRTCHNL_OP_CONFIG_IRQ_MAP, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, I40E_ERR_PARAM},
		{"irq map vector beyond the VF's", VIRTCHNL_OP_CONFIG_IRQ_MAP, {1, 0, 0, 0, 99, 0, 1, 0, 1, 0, 0, 0, 0, 0}, I40E_ERR_PARAM},
		{"enable with bitmaps summing to 0", VIRTCHNL_OP_ENABLE_QUEUES, {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x80}, I40E_ERR_PARAM},
		{"enable another VF's queue", VIRTCHNL_OP_ENABLE_QUEUES, {0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0}, I40E_ERR_PARAM},
		{"enable, 11 bytes", VIRTCHNL_OP_ENABLE_QUEUES, std::vector<uint8_t>(11), I40E_ERR_PARAM},
		{"disable, 13 bytes", VIRTCHNL_OP_DISABLE_QUEUES, std::vector<uint8_t>(13), I40E_ERR_PARAM},
		{"12-byte address list", VIRTCHNL_OP_ADD_ETHER_ADDRESS, mac(0, 12, 0), I40E_ERR_PARAM},
		{"address list announcing 3", VIRTCHNL_OP_ADD_ETHER_ADDRESS, mac(3, 20, 2), I40E_ERR_PARAM},
		{"delete list announcing 9", VIRTCHNL_OP_DEL_ETHER_ADDRESS, mac(9, 20, 2), I40E_ERR_PARAM},
		{"zero address", VIRTCHNL_OP_ADD_ETHER_ADDRESS, mac(1, 20, 0), I40E_ERR_INVALID_MAC_ADDR},
		{"VLAN list of 6 bytes", VIRTCHNL_OP_ADD_VLAN, std::vector<uint8_t>(6), I40E_ERR_PARAM},
		{"VLAN list announcing 4", VIRTCHNL_OP_DEL_VLAN, {0, 0, 4, 0, 5, 0, 0, 0}, I40E_ERR_PARAM},
		{"promiscuous, 5 bytes", VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE, std::vector<uint8_t>(5), I40E_ERR_PARAM},
		{"promiscuous missing", VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE, {}, I40E_ERR_PARAM},
	};
	// status() also demands exactly one reply, so a malformed request must be answered, not
	// ignored. An empty message reaches the handler as a null pointer with length 0.
	for (auto &c : cases)
		EXPECT_EQ(status(ask(0, c.op, c.msg.data(), c.msg.size())), c.status) << c.what;
	EXPECT_FALSE(hmc.rx_context(vsi->base_queue).has_value() && hmc.rx_context(vsi->base_queue)->queue_length != 0)
		<< "no context written";
	// Eight queues are checked, the VF's own four and the four after them, so that a write past
	// the VSI's range would show too.
	for (unsigned q = 0; q < 8; q++) {
		EXPECT_EQ(reg(R::QRX_ENA + 4 * (vsi->base_queue + q)), 0u) << "nothing switched";
		EXPECT_EQ(reg(R::QINT_RQCTL + 4 * (vsi->base_queue + q)), 0u) << "no queue list linked";
	}
	/* Another VF's or the PF's address is not the sender's to take. */
	memcpy(vf(1).mac_addr, "\x02\x00\x00\x00\x01\x01", 6);
	std::vector<uint8_t> other = mac(1, 20, 0);
	memcpy(other.data() + 4, vf(1).mac_addr, 6);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_ADD_ETHER_ADDRESS, other.data(), other.size())), I40E_ERR_INVALID_MAC_ADDR);
	memcpy(other.data() + 4, ad_->hw.mac.addr, 6);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_ADD_ETHER_ADDRESS, other.data(), other.size())), I40E_ERR_INVALID_MAC_ADDR);
	memcpy(other.data() + 4, "\x01\x00\x5e\x00\x00\x01", 6);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_ADD_ETHER_ADDRESS, other.data(), other.size())), 0) << "multicast allowed";
}

TEST_F(I40ePfHost, QueueSwitchingAndLinkNotice)
{
	host();
	const i40e_vsi *vsi = vf(0).vsi;
	/* Bit 20 alone: nothing of the VF's, nothing switched. */
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_ENABLE_QUEUES, virtchnl_queue_sel_msg{0, 0, 1u << 20, 0})), 0);
	for (unsigned q = 0; q < 4; q++)
		EXPECT_EQ(reg(R::QRX_ENA + 4 * (vsi->base_queue + q)), 0u);
	/* Queues 0 and 1 on (contexts first, as the hardware wants them), then
	 * the link event (the VF's admin queues up). */
	auto cfg = queues_msg(vsi, 4);
	ASSERT_EQ(status(ask(0, VIRTCHNL_OP_CONFIG_VSI_QUEUES, cfg.data(), cfg.size())), 0);
	ovx::model::RegFile &r = regs();
	r.set(R::VF_ATQLEN, 0x80000020);
	auto rep = ask(0, VIRTCHNL_OP_ENABLE_QUEUES, virtchnl_queue_sel_msg{0, 0, 0x3, 0x3});
	// The order is fixed: the answer to the request comes first and the link event second.
	ASSERT_EQ(rep.size(), 2u);
	EXPECT_EQ(rep[0].status, 0);
	EXPECT_EQ(rep[1].op, uint32_t(VIRTCHNL_OP_EVENT));
	ASSERT_EQ(rep[1].msg.size(), 16u);
	virtchnl_event_msg ev;
	memcpy(&ev, rep[1].msg.data(), 16);
	EXPECT_EQ(ev.event, uint32_t(VIRTCHNL_EVENT_LINK_CHANGE));
	for (unsigned q = 0; q < 2; q++) {
		EXPECT_NE(reg(R::QTX_ENA + 4 * (vsi->base_queue + q)) & R::QENA_STAT, 0u);
		EXPECT_NE(reg(R::QRX_ENA + 4 * (vsi->base_queue + q)) & R::QENA_STAT, 0u);
	}
	EXPECT_EQ(reg(R::QRX_ENA + 4 * (vsi->base_queue + 2)) & R::QENA_STAT, 0u);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_DISABLE_QUEUES, virtchnl_queue_sel_msg{0, 0, 0x1, 0x1})), 0);
	EXPECT_EQ(reg(R::QRX_ENA + 4 * vsi->base_queue) & R::QENA_STAT, 0u);
	/* With both of the VF's admin queue lengths clear there is nobody to tell. */
	r.set(R::VF_ATQLEN, 0);
	// Queue 2 already has a context from the four-pair configuration above, so the request itself
	// succeeds; the single reply shows that only the event was left out.
	EXPECT_EQ(ask(0, VIRTCHNL_OP_ENABLE_QUEUES, virtchnl_queue_sel_msg{0, 0, 0x4, 0}).size(), 1u);
}

TEST_F(I40ePfHost, LinkChangeReachesEveryListeningVf)
{
	host();
	// VF 0 is given a send queue length and VF 1 a receive queue length, so the test shows that
	// either one is enough for a VF to count as listening.
	regs().set(R::VF_ATQLEN, 0x80000020);
	regs().set(R::VF_ARQLEN + 4, 0x80000020);
	card_->set_carrier(0, true, 0x10);
	replies_.clear();
	ASSERT_EQ(i40e_dev_link_update(dev_, 0), 0);
	ASSERT_EQ(replies_.size(), 2u);
	for (unsigned i = 0; i < 2; i++) {
		EXPECT_EQ(replies_[i].abs_vf, base_ + i);
		EXPECT_EQ(replies_[i].op, uint32_t(VIRTCHNL_OP_EVENT));
		virtchnl_event_msg ev;
		ASSERT_EQ(replies_[i].msg.size(), sizeof(ev));
		memcpy(&ev, replies_[i].msg.data(), sizeof(ev));
		EXPECT_EQ(ev.link_status, 1);
		EXPECT_EQ(ev.link_speed, uint32_t(VIRTCHNL_LINK_SPEED_40GB));
	}
	/* Only the second VF listens now; the link goes down. */
	regs().set(R::VF_ATQLEN, 0);
	card_->set_carrier(0, false);
	replies_.clear();
	ASSERT_EQ(i40e_dev_link_update(dev_, 0), 0);
	ASSERT_EQ(replies_.size(), 1u);
	EXPECT_EQ(replies_[0].abs_vf, base_ + 1);
	// Byte 8 of the event is the link status, after the 4-byte event code and the 4-byte speed.
	EXPECT_EQ(replies_[0].msg[8], 0);
}

TEST_F(I40ePfHost, IrqMapInterleavesTheQueueLists)
{
	host();
	const i40e_vsi *vsi = vf(1).vsi;
	const uint32_t n = ad_->hw.func_caps.msix_vf_vectors;
	ASSERT_GE(n, 2u);
	/* Two entries: vector 1 with rx 0x3 and tx 0x1, vector 0 with nothing. */
	uint8_t m[26] = {2, 0};
	// The last two fields are the throttling indexes, 0 for rx and 1 for tx; they come back from
	// bit 11 of the queue registers below.
	virtchnl_vector_entry e1{vsi->vsi_id, 1, 0x3, 0x1, 0, 1};
	virtchnl_vector_entry e0{vsi->vsi_id, 0, 0, 0, 0, 0};
	memcpy(m + 2, &e1, 12);
	memcpy(m + 14, &e0, 12);
	ASSERT_EQ(status(ask(1, VIRTCHNL_OP_CONFIG_IRQ_MAP, m, sizeof(m))), 0);
	const uint32_t b = vsi->base_queue;
	// Vector 0 has a register of its own, so each VF owns n - 1 entries here and vector v of VF i
	// sits at (n - 1) * i + v - 1. With n = 5, vector 1 of VF 1 is entry 4.
	EXPECT_EQ(reg(R::VPINT_LNKLSTN + 4 * ((n - 1) * 1 + 0)), b) << "rx 0 first";
	// Each queue's register names the next in the list: vector in the low bits, next queue from
	// bit 16, next type at bit 27 (1 for tx), and bit 30 to enable the cause. With b = 8 this one
	// reads 0x48080001.
	EXPECT_EQ(reg(R::QINT_RQCTL + 4 * b), 1u | 0u << 11 | b << 16 | 1u << 27 | 1u << 30) << "then tx 0";
	EXPECT_EQ(reg(R::QINT_TQCTL + 4 * b), 1u | 1u << 11 | (b + 1) << 16 | 0u << 27 | 1u << 30) << "then rx 1";
	EXPECT_EQ(reg(R::QINT_RQCTL + 4 * (b + 1)), 1u | 0u << 11 | 0x7FFu << 16 | 1u << 30) << "end";
	// Vector 0 was mapped with two empty bitmaps, so its list head is the end marker itself.
	EXPECT_EQ(reg(R::VPINT_LNKLST0 + 4), 0x7FFu);
	/* A bitmap beyond the VF's queue bits is refused. */
	virtchnl_vector_entry bad{vsi->vsi_id, 1, 0x10, 0, 0, 0};
	// Only the second entry is replaced; the valid first one does not save the request.
	memcpy(m + 14, &bad, 12);
	EXPECT_EQ(status(ask(1, VIRTCHNL_OP_CONFIG_IRQ_MAP, m, sizeof(m))), I40E_ERR_PARAM);
}

TEST_F(I40ePfHost, AddressesVlansPromiscuousAndStatistics)
{
	host();
	const i40e_vsi *vsi = vf(0).vsi;
	// This refers to the model's live entry for the VSI, so later checks see each change. It holds
	// only while the VF is not reset, since a reset replaces the VSI.
	const auto &sw = card_->function(0).vsis.at(vsi->seid);
	uint8_t add[20] = {0, 0, 1, 0, 0x02, 0, 0, 0, 0x0a, 0x0b};
	ASSERT_EQ(status(ask(0, VIRTCHNL_OP_ADD_ETHER_ADDRESS, add, sizeof(add))), 0);
	const std::array<uint8_t, 6> a = {0x02, 0, 0, 0, 0x0a, 0x0b};
	bool found = false;
	// The model's filters are keyed by address and VLAN; the search compares the address alone, so
	// a match under any VLAN counts.
	for (auto &[key, match] : sw.macvlan)
		found |= key.first == a;
	EXPECT_TRUE(found);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_DEL_ETHER_ADDRESS, add, sizeof(add))), 0);
	found = false;
	for (auto &[key, match] : sw.macvlan)
		found |= key.first == a;
	EXPECT_FALSE(found);

	uint8_t vl[8] = {0, 0, 1, 0, 100, 0, 0, 0};
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_ADD_VLAN, vl, sizeof(vl))), 0);
	// The VLAN table is a bitmap of 32-bit words: VLAN 100 is bit 4 of word 3.
	EXPECT_NE(vsi->vfta[100 / 32] & (1u << (100 % 32)), 0u);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_DEL_VLAN, vl, sizeof(vl))), 0);
	EXPECT_EQ(vsi->vfta[100 / 32] & (1u << (100 % 32)), 0u);

	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE, virtchnl_promisc_msg{0, 3})), 0);
	EXPECT_EQ(sw.promisc & (R::PROMISC_UNICAST | R::PROMISC_MULTICAST), R::PROMISC_UNICAST | R::PROMISC_MULTICAST);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_CONFIG_PROMISCUOUS_MODE, virtchnl_promisc_msg{0, 0})), 0);
	EXPECT_EQ(sw.promisc & (R::PROMISC_UNICAST | R::PROMISC_MULTICAST), 0);

	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_ENABLE_VLAN_STRIPPING, nullptr, 0)), 0);
	EXPECT_EQ(status(ask(0, VIRTCHNL_OP_DISABLE_VLAN_STRIPPING, nullptr, 0)), 0);

	/* Statistics: the VSI's counters as the PF keeps them. */
	const int idx = card_->function(0).stat_index(vsi->seid);
	ASSERT_GE(idx, 0);
	std::vector<uint8_t> frame(60, 0);
	memset(frame.data(), 0xFF, 6);
	(void)ask(0, VIRTCHNL_OP_GET_STATS, virtchnl_queue_sel_msg{0, 0, 0, 0}); /* the offsets */
	// The request above fixed the starting values, so the next reply counts these two frames and
	// nothing before them. Their destination is all ones, which is why they count as broadcast.
	card_->function(0).count_rx(frame.data(), frame.size(), idx);
	card_->function(0).count_rx(frame.data(), frame.size(), idx);
	auto r = ask(0, VIRTCHNL_OP_GET_STATS, virtchnl_queue_sel_msg{0, 0, 0, 0});
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].status, 0);
	// The reply is twelve 64-bit counters, 12 * 8 = 96 bytes.
	ASSERT_EQ(r[0].msg.size(), 96u);
	virtchnl_stats_msg st;
	memcpy(&st, r[0].msg.data(), 96);
	EXPECT_EQ(st.rx_broadcast, 2u);
	EXPECT_EQ(st.rx_broadcast, vsi->eth_stats.rx_broadcast);
	EXPECT_EQ(st.rx_bytes, vsi->eth_stats.rx_bytes);
}

} // namespace
