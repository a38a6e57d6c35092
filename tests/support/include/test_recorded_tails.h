/*
 * Two tail registers of a model::RegWindow that keep every value the
 * driver writes, for a family's ring fixture (test_ixgbe_rings.h,
 * test_i40e_rings.h) in its recorded mode: the driver's queue records
 * point at the window's words, the device side reads the registers.
 *
 *   test_recorded_tails t("RDT", "TDT", nb_rx - 1);
 *   set_tails(t.rx(), t.tx(), t.rx_reader(), t.tx_reader());
 *   t.rx_writes()   // {31, 63, ...}
 */
#ifndef TEST_RECORDED_TAILS_H
#define TEST_RECORDED_TAILS_H

#include <stdint.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "model_regs.h"
#include "model_script.h"

class test_recorded_tails {
public:
	/* Where the tails sit in their window. */
	static constexpr uint32_t rx_off = 0x0, tx_off = 0x4;

	test_recorded_tails(const char *rx_name, const char *tx_name, uint32_t rx_reset)
	{
		using namespace ovx::model;
		win_ = std::make_unique<RegWindow>(0x1000);
		if (!win_->ok())
			abort();
		RegFile &r = win_->regs();
		r.declare(named(rx_name, rx_off), nullptr, on_value([this](uint32_t v) { note(rx_writes_, v); }));
		r.declare(named(tx_name, tx_off), nullptr, on_value([this](uint32_t v) { note(tx_writes_, v); }));
		r.set(rx_off, rx_reset);
	}
	test_recorded_tails(const test_recorded_tails &) = delete;
	test_recorded_tails &operator=(const test_recorded_tails &) = delete;

	volatile uint32_t *rx() { return reinterpret_cast<volatile uint32_t *>(win_->view() + rx_off); }
	volatile uint32_t *tx() { return reinterpret_cast<volatile uint32_t *>(win_->view() + tx_off); }
	std::function<uint32_t()> rx_reader()
	{
		return [this] { return win_->regs().get(rx_off); };
	}
	std::function<uint32_t()> tx_reader()
	{
		return [this] { return win_->regs().get(tx_off); };
	}

	/* Every value written to a tail, in order. */
	std::vector<uint32_t> rx_writes() const
	{
		std::lock_guard<std::mutex> g(lock_);
		return rx_writes_;
	}
	std::vector<uint32_t> tx_writes() const
	{
		std::lock_guard<std::mutex> g(lock_);
		return tx_writes_;
	}

private:
	void note(std::vector<uint32_t> &to, uint32_t v)
	{
		std::lock_guard<std::mutex> g(lock_);
		to.push_back(v);
	}
	mutable std::mutex lock_;
	std::vector<uint32_t> rx_writes_, tx_writes_;
	std::unique_ptr<ovx::model::RegWindow> win_;
};

#endif /* TEST_RECORDED_TAILS_H */
