/* The 82599 model's MDIO master and PHY table (ixgbe_model_mdio.h). */
#include "ixgbe_model_mdio.h"

#include "ixgbe_model_regs.h"

namespace ovx::model {

using namespace x82599;

void IxgbeMdio::declare(RegFile &r)
{
	// While busy_left_ is above zero, each read of the register uses up one busy answer. With
	// busy_reads at 2, two reads show MSCA_BUSY and the third shows it clear.
	r.declare(named("MSCA", MSCA), [this](RegFile &, uint32_t, uint32_t stored) {
		if (busy_forever_)
			return stored | MSCA_BUSY;
		if (busy_left_ > 0) {
			busy_left_--;
			return stored | MSCA_BUSY;
		}
		return stored & ~MSCA_BUSY;
	}, [this](RegFile &f, uint32_t, uint32_t v, uint32_t) { command(f, v); });
	r.declare(named("MSRWD", MSRWD));
}

void IxgbeMdio::command(RegFile &f, uint32_t v)
{
	// A write without MSCA_BUSY starts no cycle and is not logged.
	if (!(v & MSCA_BUSY))
		return;
	const unsigned reg = v & 0xFFFF, dev = (v >> MSCA_DEV_SHIFT) & 0x1F, addr = (v >> MSCA_PHY_SHIFT) & 0x1F,
		       op = (v >> MSCA_OP_SHIFT) & 0x3;
	// Logged ahead of the busy test, so a cycle that never completes still shows up in writes()
	// and reads_started().
	cycles.push_back({op, addr, dev, reg, uint16_t(f.get(MSRWD))});
	if (busy_reads < 0) {
		busy_forever_ = true;
		return;
	}
	// From here the cycle takes effect at once; only the busy bit lags behind.
	busy_forever_ = false;
	busy_left_ = unsigned(busy_reads);
	auto it = phys_.find(addr);
	switch (op) {
	case MSCA_OP_ADDR:
		// Data cycles carry no register number of their own use: they act on the one latched here
		// for the same PHY and device.
		addr_[{addr, dev}] = reg;
		break;
	case MSCA_OP_WRITE: {
		if (it == phys_.end())
			break;
		it->second.write(dev, addr_[{addr, dev}], uint16_t(f.get(MSRWD)));
		if (on_write)
			on_write(addr, dev, addr_[{addr, dev}], uint16_t(f.get(MSRWD)));
		break;
	}
	case MSCA_OP_READ: {
		const uint16_t data = it == phys_.end() ? 0xFFFF : it->second.read(dev, addr_[{addr, dev}]);
		// Read data lands in the upper half and the write data below is kept: 0x00001234 with data
		// 0xABCD becomes 0xABCD1234.
		f.set(MSRWD, (f.get(MSRWD) & 0xFFFF) | uint32_t(data) << 16);
		break;
	}
	default:
		break;
	}
}

std::vector<IxgbeMdio::Cycle> IxgbeMdio::writes() const
{
	std::vector<Cycle> w;
	for (const Cycle &c : cycles)
		if (c.op == MSCA_OP_WRITE)
			w.push_back(c);
	return w;
}

unsigned IxgbeMdio::reads_started() const
{
	unsigned n = 0;
	for (const Cycle &c : cycles)
		n += c.op == MSCA_OP_READ;
	return n;
}

} // namespace ovx::model
