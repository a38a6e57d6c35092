/*
 * NVM access on the controller model: shadow-RAM reads by register and by
 * admin command, ownership with its lease and bounded retries, and the
 * checksum against the model's own sum.
 */
#include <vector>

#include "i40e_fixture.h"
#include "i40e_model_regs.h"
#include "log_capture.h"

namespace {

using namespace i40e_test;
using ovx::model::Cmd;
namespace R = ovx::model::i40e_regs;

using I40eNvm = Model;

TEST_F(I40eNvm, SizeAndBlankFlash)
{
	I40eConfig cfg;
	cfg.sr_size_code = 6;
	make(I40eVariant::xl710_api15, cfg);
	ASSERT_EQ(i40e_init_shared_code(&hw_), 0);
	EXPECT_EQ(hw_.nvm.sr_size, 32768);
	EXPECT_EQ(hw_.nvm.nvm_timeout, 18000u);
	EXPECT_FALSE(hw_.nvm.blank_nvm);

	cfg.blank_nvm = true;
	cfg.sr_size_code = 5;
	make(I40eVariant::xl710_api15, cfg);
	EXPECT_EQ(i40e_init_shared_code(&hw_), I40E_ERR_NVM_BLANK_MODE);
	EXPECT_EQ(hw_.nvm.sr_size, 16384);
	EXPECT_TRUE(hw_.nvm.blank_nvm);
	/* Blank: ownership is granted without asking. */
	const unsigned before = card_->nvm_requests();
	EXPECT_EQ(i40e_acquire_nvm(&hw_, I40E_RESOURCE_READ), 0);
	EXPECT_EQ(card_->nvm_requests(), before);
}

TEST_F(I40eNvm, ChecksumAgainstTheModelsSum)
{
	bring_up();
	u16 sum = 0;
	EXPECT_EQ(i40e_validate_nvm_checksum(&hw_, &sum), 0);
	EXPECT_EQ(sum, card_->nvm()[R::sr::checksum]);

	std::vector<u16> &w = card_->nvm();
	/* All zeros but the checksum word: 0xBABA. */
	std::fill(w.begin(), w.end(), 0);
	w[R::sr::checksum] = 0x1234;
	ASSERT_EQ(i40e_calc_nvm_checksum(&hw_, &sum), 0);
	EXPECT_EQ(sum, 0xBABA);
	EXPECT_EQ(ovx::model::i40e_nvm_checksum(w), 0xBABA);
	/* A stored word that differs: -2, and the computed value all the same. */
	sum = 0;
	EXPECT_EQ(i40e_validate_nvm_checksum(&hw_, &sum), I40E_ERR_NVM_CHECKSUM);
	EXPECT_EQ(sum, 0xBABA);

	/* Module pointer 0x100 in word 0x2F leaves words 0x100..0x2FF out (the pointer itself counts). */
	w[R::sr::module1] = 0x100;
	w[R::sr::module2] = 0x7000;
	for (unsigned i = 0x100; i < 0x300; i++)
		w[i] = 0x1111;
	ASSERT_EQ(i40e_calc_nvm_checksum(&hw_, &sum), 0);
	EXPECT_EQ(sum, u16(0xBABA - 0x100 - 0x7000));
	EXPECT_EQ(ovx::model::i40e_nvm_checksum(w), sum);
	w[0x300] = 1;
	ASSERT_EQ(i40e_calc_nvm_checksum(&hw_, &sum), 0);
	EXPECT_EQ(sum, u16(0xBABA - 0x100 - 0x7000 - 1));
	EXPECT_EQ(ovx::model::i40e_nvm_checksum(w), sum);

	/* Writing it back goes through the firmware to word 0x3F. */
	ASSERT_EQ(i40e_update_nvm_checksum(&hw_), 0);
	Cmd c = aq().last(R::opc::nvm_update);
	EXPECT_EQ(c.u32(20), 0x7Eu);
	EXPECT_EQ(c.u16(18), 2);
	EXPECT_EQ(c.u8(16), 1);
	EXPECT_EQ(w[R::sr::checksum], sum);
	EXPECT_EQ(i40e_validate_nvm_checksum(&hw_, nullptr), 0);
}

TEST_F(I40eNvm, AdminReadsKeepToSectors)
{
	bring_up(I40eVariant::x722);
	EXPECT_EQ(hw_.flags & I40E_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE, I40E_HW_FLAG_AQ_SRCTL_ACCESS_ENABLE);
	/* Start-up read every word by admin command, none by the shadow-RAM registers. */
	EXPECT_GE(aq().count(R::opc::nvm_read), 6u);
	EXPECT_EQ(regs().get(R::GLNVM_SRCTL), R::SRCTL_DONE);
	EXPECT_EQ(hw_.nvm.eetrack, I40eConfig().eetrack);

	const unsigned before = aq().count(R::opc::nvm_read);
	u16 words = 10, data[10] = {};
	ASSERT_EQ(__i40e_read_nvm_buffer(&hw_, 2040, &words, data), 0);
	EXPECT_EQ(words, 10);
	for (unsigned i = 0; i < 10; i++)
		EXPECT_EQ(data[i], card_->nvm()[2040 + i]) << i;
	std::vector<Cmd> log = aq().log(R::opc::nvm_read);
	ASSERT_EQ(aq().count(R::opc::nvm_read), before + 2);
	const Cmd &a = log[log.size() - 2], &b = log.back();
	EXPECT_EQ(a.u32(20), 2040u * 2);
	EXPECT_EQ(a.u16(18), 16);
	EXPECT_EQ(a.u8(16), 0);
	EXPECT_EQ(b.u32(20), 2048u * 2);
	EXPECT_EQ(b.u16(18), 4);
	EXPECT_EQ(b.u8(16), 1);

	u16 two[2];
	EXPECT_EQ(i40e_read_nvm_aq(&hw_, 0, 2047, 2, two, true), I40E_ERR_NVM);
	EXPECT_EQ(i40e_read_nvm_aq(&hw_, 0, 32767, 2, two, true), I40E_ERR_NVM);
	EXPECT_EQ(i40e_read_nvm_aq(&hw_, 0, 0, 2049, two, true), I40E_ERR_NVM);
	EXPECT_EQ(aq().count(R::opc::nvm_read), before + 2);
	EXPECT_EQ(i40e_aq_read_nvm(&hw_, 0, 0x1000000, 2, two, true, nullptr), I40E_ERR_PARAM);
}

TEST_F(I40eNvm, RegisterReads)
{
	bring_up();
	u16 v = 0;
	EXPECT_EQ(i40e_read_nvm_word_srctl(&hw_, 0x2D, &v), 0);
	EXPECT_EQ(v, card_->nvm()[0x2D]);
	EXPECT_EQ(i40e_read_nvm_word_srctl(&hw_, 32768, &v), I40E_ERR_PARAM);
	u16 words = 4, data[4];
	EXPECT_EQ(i40e_read_nvm_buffer(&hw_, 32766, &words, data), I40E_ERR_PARAM);
	EXPECT_EQ(words, 2);
	/* A done bit that never comes: -37 after the poll bound. */
	regs().never(R::GLNVM_SRCTL, R::SRCTL_DONE);
	const uint64_t t0 = clock_.now_us();
	EXPECT_EQ(i40e_read_nvm_word_srctl(&hw_, 1, &v), I40E_ERR_TIMEOUT);
	EXPECT_GE(clock_.now_us() - t0, 500000u);
}

TEST_F(I40eNvm, OwnershipRetriesWithinTheirBound)
{
	bring_up();
	LogCapture log;
	hw_.debug_mask = I40E_DEBUG_NVM;

	/* Refused with time 0: at once. */
	aq().inject(R::opc::request_resource, R::rc::ebusy);
	uint64_t t0 = clock_.now_us();
	EXPECT_EQ(i40e_acquire_nvm(&hw_, I40E_RESOURCE_READ), I40E_ERR_ADMIN_QUEUE_ERROR);
	EXPECT_LT(clock_.now_us() - t0, 1000u);

	/* Held elsewhere for 30 s: the retries end after 18 s, with or without a timer wrap. */
	for (uint32_t start : {0u, 0xFFFFFFFFu - 5000000u}) {
		card_->timer_start(uint32_t(start - clock_.now_us()));
		card_->nvm_owner(30000);
		t0 = clock_.now_us();
		EXPECT_EQ(i40e_acquire_nvm(&hw_, I40E_RESOURCE_READ), I40E_ERR_ADMIN_QUEUE_ERROR) << start;
		EXPECT_GE(clock_.now_us() - t0, 18000000u) << start;
		EXPECT_LT(clock_.now_us() - t0, 18500000u) << start;
		EXPECT_EQ(hw_.nvm.sem_deadline, 0u);
		EXPECT_NE(log.text().find("NVM acquire timed out, wait"), std::string::npos);
		card_->nvm_owner(0);
	}
	/* Freed during the wait: granted with the lease noted. */
	card_->timer_start(0);
	card_->nvm_owner(500);
	card_->nvm_lease(2000);
	EXPECT_EQ(i40e_acquire_nvm(&hw_, I40E_RESOURCE_WRITE), 0);
	EXPECT_LE(hw_.nvm.sem_deadline, 2000000u + card_->timer());
	EXPECT_GE(hw_.nvm.sem_deadline + 20000, 2000000u + card_->timer());
	i40e_release_nvm(&hw_);

	/* A release the firmware never answers: a few retries, not 250,000. */
	aq().drop(1000);
	const unsigned released = aq().count(R::opc::release_resource);
	t0 = clock_.now_us();
	i40e_release_nvm(&hw_);
	EXPECT_EQ(aq().count(R::opc::release_resource), released + 11);
	EXPECT_LT(clock_.now_us() - t0, 3000000u);
	aq().clear_knobs();
	hw_.debug_mask = 0;
}

} // namespace

namespace {

TEST_F(I40eNvm, LeaseIsSharedByTheFunctions)
{
	I40eConfig cfg;
	cfg.functions = 2;
	bring_up(I40eVariant::xl710_api15, cfg);
	/* Function 1 through its own view and record. */
	ovx::model::Function &fn1 = card_->function(1).fn();
	void *view1 = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	ASSERT_NE(view1, MAP_FAILED);
	ASSERT_EQ(fn1.attach(0, view1), 0);
	struct i40e_hw hw1 = hw_;
	memset(&hw1.aq, 0, sizeof(hw1.aq));
	hw1.hw_addr = static_cast<u8 *>(view1);
	hw1.bus.func = 1;
	hw1.aq.num_arq_entries = hw1.aq.num_asq_entries = 32;
	hw1.aq.arq_buf_size = hw1.aq.asq_buf_size = 4096;
	ASSERT_EQ(i40e_init_shared_code(&hw1), 0);
	EXPECT_EQ(hw1.pf_id, 1);
	EXPECT_EQ(hw1.port, 1);
	ASSERT_EQ(i40e_init_adminq(&hw1), 0);

	/* Function 0 writes under a 2 s lease; function 1 waits it out. */
	card_->nvm_lease(2000);
	ASSERT_EQ(i40e_acquire_nvm(&hw_, I40E_RESOURCE_WRITE), 0);
	const uint64_t t0 = clock_.now_us();
	ASSERT_EQ(i40e_acquire_nvm(&hw1, I40E_RESOURCE_READ), 0);
	EXPECT_GE(clock_.now_us() - t0, 2000000u);
	EXPECT_LT(clock_.now_us() - t0, 2100000u);
	i40e_release_nvm(&hw1);
	i40e_release_nvm(&hw_);
	EXPECT_TRUE(card_->unknown_opcodes().empty());
	i40e_shutdown_adminq(&hw1);
	fn1.detach(0);
	munmap(view1, len_);
}

} // namespace
