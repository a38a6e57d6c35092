/*
 * The 40 GbE hardware layer on the controller model: the runtime on
 * ordinary memory with IO addresses as virtual addresses (a test bus votes
 * VA), so the admin rings' zones are reached by the model through the
 * memory segments; the virtual clock takes every delay; no PCI scan.
 *
 * Every test fails when the firmware model answered an opcode ENOSYS.
 */
#ifndef I40E_FIXTURE_H
#define I40E_FIXTURE_H

#include <sys/mman.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "i40e_model.h"
#include "i40e_prototype.h"
#include "model_clock.h"
#include "ovx_eal.h"
#include "ovx_errno.h"
#include "ovx_log.h"
#include "ovx_test_env.h"
#include "test_bus.h"

namespace i40e_test {

using ovx::model::I40eCard;
using ovx::model::I40eConfig;
using ovx::model::I40eVariant;

class Runtime : public testing::Test {
protected:
	static void start_runtime()
	{
		static struct test_bus_config cfg = {0, 0, 0, 0, OVX_IOVA_VA, 0};
		ASSERT_NE(test_bus_create("i40va", "i40va_", &cfg), nullptr);
		ovx_test::EalArgs args;
		ASSERT_GE(args.init(), 0) << ovx_strerror(ovx_errno);
		ASSERT_EQ(ovx_eal_iova_mode(), OVX_IOVA_VA);
	}
};

class Model : public Runtime {
protected:
	void SetUp() override
	{
		start_runtime();
		/* The layer's debug lines, which the driver's log type hides at its
		 * start-up level. */
		const int type = ovx_log_register("pmd.i40e.driver");
		if (type >= 0)
			ovx_log_set_level(uint32_t(type), OVX_LOG_DEBUG);
	}
	void TearDown() override
	{
		if (card_ != nullptr) {
			EXPECT_TRUE(card_->unknown_opcodes().empty()) << "the firmware model answered ENOSYS";
			if (hw_.aq.asq.count != 0 || hw_.aq.arq.count != 0)
				i40e_shutdown_adminq(&hw_);
			for (unsigned n = 0; n < card_->functions(); n++)
				card_->function(n).fn().detach(0);
		}
		if (view_ != nullptr)
			munmap(view_, len_);
		view_ = nullptr;
		card_.reset();
	}
	/* The card, function 0 mapped, and the record as the PF driver fills it. */
	I40eCard &make(I40eVariant v = I40eVariant::xl710_api15, const I40eConfig &cfg = I40eConfig())
	{
		char addr[16];
		snprintf(addr, sizeof(addr), "0000:%02x:00.0", 0x0a + cards_++);
		card_ = std::make_unique<I40eCard>(tree_, v, addr, cfg);
		EXPECT_TRUE(card_->ok());
		len_ = card_->function(0).fn().desc().bars[0].len;
		view_ = mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		EXPECT_NE(view_, MAP_FAILED);
		EXPECT_EQ(card_->function(0).fn().attach(0, view_), 0);
		memset(&hw_, 0, sizeof(hw_));
		hw_.hw_addr = static_cast<u8 *>(view_);
		hw_.vendor_id = 0x8086;
		hw_.device_id = card_->row().device_id;
		hw_.bus.device = 0;
		hw_.bus.func = 0;
		hw_.aq.num_arq_entries = 32;
		hw_.aq.num_asq_entries = 32;
		hw_.aq.arq_buf_size = 4096;
		hw_.aq.asq_buf_size = 4096;
		return *card_;
	}
	/* Shared code and the admin queue up, as the PF's start-up does. */
	void bring_up(I40eVariant v = I40eVariant::xl710_api15, const I40eConfig &cfg = I40eConfig())
	{
		make(v, cfg);
		ASSERT_EQ(i40e_init_shared_code(&hw_), I40E_SUCCESS);
		ASSERT_EQ(i40e_init_adminq(&hw_), I40E_SUCCESS);
	}
	ovx::model::CmdQueue &aq() { return card_->aq(0); }
	ovx::model::RegFile &regs() { return card_->function(0).regs(); }

	ovx::model::VirtualClock clock_;
	ovx_platform::FakePciTree tree_;
	std::unique_ptr<I40eCard> card_;
	void *view_ = nullptr;
	size_t len_ = 0;
	unsigned cards_ = 0;
	struct i40e_hw hw_ {};
};

} // namespace i40e_test

#endif /* I40E_FIXTURE_H */
