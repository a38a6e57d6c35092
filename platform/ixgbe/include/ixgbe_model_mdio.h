/*
 * The 82599 model's MDIO master (MSCA/MSRWD running clause-45 cycles) on a
 * table of PHYs at chosen addresses, each a model::Clause45Phy of the store
 * kind (the MAC's LINKS register reports the link, not the PHY).
 *
 *   ovx::model::IxgbeMdio mdio;
 *   mdio.declare(regs);
 *   auto &phy = mdio.phy(5);                 // a PHY at address 5
 *   phy.set_id(0x00A19410);                  // 1.2 / 1.3
 *   phy.regs[{1, 0xB}] = 0x0024;             // extended abilities
 *   mdio.busy_reads = 99;                    // MSCA busy for 99 reads of each cycle
 *
 * Addresses without a PHY read 0xFFFF. The reset bit (15 of 4.0, PHY XS
 * reset) clears itself unless the PHY's `reset_stuck` is set. Every cycle
 * is logged.
 */
#ifndef IXGBE_MODEL_MDIO_H
#define IXGBE_MODEL_MDIO_H

#include <stdint.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "model_phy.h"
#include "model_regs.h"

namespace ovx::model {

class IxgbeMdio {
public:
	void declare(RegFile &r);
	/* The PHY at `addr`, an empty one (identifier 0) made on first use. */
	Clause45Phy &phy(unsigned addr)
	{
		return phys_.try_emplace(addr, 0u, nullptr, Clause45Phy::Kind::store).first->second;
	}
	void remove(unsigned addr) { phys_.erase(addr); }
	void clear() { phys_.clear(); }

	/* Reads of MSCA that still show the busy bit after each cycle; -1: the
	 * bit never clears (and the cycle never runs). */
	int busy_reads = 0;
	/* Called after each write cycle to a PHY of the table (a PHY's own
	 * side effects: a bridge command, a self-clearing bit). */
	std::function<void(unsigned phy, unsigned dev, unsigned reg, uint16_t v)> on_write;

	struct Cycle {
		unsigned op, phy, dev, reg;
		uint16_t data;
	};
	/* Every cycle started (address, write and read), in order. */
	std::vector<Cycle> cycles;
	/* The write cycles alone, as (phy, device, register, data). */
	std::vector<Cycle> writes() const;
	unsigned reads_started() const;

private:
	void command(RegFile &f, uint32_t v);
	std::map<unsigned, Clause45Phy> phys_;
	std::map<std::pair<unsigned, unsigned>, unsigned> addr_; /* latched register per (phy, device) */
	unsigned busy_left_ = 0;
	bool busy_forever_ = false;
};

} // namespace ovx::model

#endif /* IXGBE_MODEL_MDIO_H */
