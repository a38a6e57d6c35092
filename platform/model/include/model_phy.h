/*
 * Copper PHYs for the device models: a link partner on the virtual clock
 * and the management registers a driver reaches through its controller's
 * MDIO interface, in the two register schemes:
 *   - clause 22: 32 registers per page, vendor pages behind a page scheme
 *     (none, a page select in register 31, or the two select registers 22
 *     and 29 of some gigabit PHYs);
 *   - clause 45: registers by (device, register), the PMA/PMD, PCS and
 *     auto-negotiation devices answering link and negotiation status.
 *
 *   model::Clause22Phy phy(0x01410c20, [&] { port.link_changed(); });
 *   phy.partner_adv = 0x01e0;      // what the partner advertises (registers 5 and 10)
 *   phy.write(0, 0x1200);          // restart: done autoneg_us later on the virtual clock
 *   phy.set_carrier(false);        // cable out: link down until carrier returns
 *
 * The controller family decodes its own MDIO register (the frame format is
 * the family's) and calls read/write. `changed` runs whenever the link
 * the PHY reports comes or goes, so the family can raise its link interrupt.
 * Negotiation resolves the best common mode: 1000 full, 1000 half, 100
 * full, 100 half, 10 full, 10 half (clause 45 adds 10G when both offer it).
 */
#ifndef MODEL_PHY_H
#define MODEL_PHY_H

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <utility>

namespace ovx::model {

/* The link state both register schemes share: carrier, negotiation timer, result. */
class PhyLink {
public:
	explicit PhyLink(std::function<void()> changed) : changed_(std::move(changed)) {}
	virtual ~PhyLink();
	PhyLink(const PhyLink &) = delete;
	PhyLink &operator=(const PhyLink &) = delete;

	bool link() const { return link_; }
	unsigned speed() const { return speed_; } /* 10, 100, 1000, 10000 */
	bool full_duplex() const { return full_; }
	/* A cable and a partner at the other end; without carrier no link comes up. */
	void set_carrier(bool up);
	bool carrier() const { return carrier_; }
	void on_change(std::function<void()> fn) { changed_ = std::move(fn); }

	unsigned autoneg_us = 1500000;
	unsigned restarts = 0;

protected:
	/* Link down, then (forced) up at once or (negotiated) up after autoneg_us. */
	void restart(bool negotiate);
	void set_result(bool up, unsigned speed, bool full);
	/* The negotiated mode from the local and partner abilities. */
	virtual void resolve() = 0;
	/* The forced mode from the control register. */
	virtual void forced() = 0;
	virtual void negotiation_lost() {}
	bool latched_down_ = true; /* a link-status bit latches low until read */

private:
	void cancel_timer();
	std::function<void()> changed_;
	bool carrier_ = true;
	bool negotiate_ = true;
	bool link_ = false;
	unsigned speed_ = 0;
	bool full_ = false;
	uint64_t timer_ = 0;
};

/* How a clause-22 PHY reaches registers beyond page 0. */
enum class PageScheme : uint8_t {
	none,     /* 32 registers, no pages */
	reg31,    /* register 31 selects the page of registers 16..30, page in bits `shift`.. */
	gg82563,  /* registers 22 and 29 select the page of every other register */
};

/* A paged register store: the state of a page scheme and the vendor registers. */
struct PhyPages {
	PhyPages() = default;
	PhyPages(PageScheme s, unsigned page_shift) : scheme(s), shift(page_shift) {}
	PageScheme scheme = PageScheme::none;
	unsigned shift = 0; /* reg31: the bit the page number starts at */
	unsigned page = 0;
	std::map<std::pair<unsigned, unsigned>, uint16_t> regs; /* (page, register) */
	/* True when a write of `v` to `reg` selected a page (nothing else to store). */
	bool select(unsigned reg, uint16_t v);
	/* The page an access to `reg` reaches now. */
	unsigned page_of(unsigned reg) const;
	uint16_t &at(unsigned page, unsigned reg) { return regs[{page, reg}]; }
};

class Clause22Phy : public PhyLink {
public:
	Clause22Phy(uint32_t id, std::function<void()> changed = nullptr);

	uint16_t read(unsigned reg);
	void write(unsigned reg, uint16_t v);
	/* The PHY's own reset: registers to their defaults, advertisement kept, negotiation restarted. */
	void reset();
	uint32_t id() const { return id_; }
	/* Vendor pages (pages other than 0 under the scheme go to pages.regs). */
	PhyPages pages;

	/* Partner abilities in the form of registers 5 and 10. */
	uint16_t partner_adv = 0x01e0;
	uint16_t partner_gig = 0x0c00;

private:
	void resolve() override;
	void forced() override;
	void negotiation_lost() override;
	std::array<uint16_t, 32> regs_{};
	uint32_t id_;
};

/*
 * A clause-45 PHY: devices 1 (PMA/PMD), 3 (PCS) and 7 (auto-negotiation)
 * answer. Of two kinds:
 *   - negotiating: status bits and the latched link, negotiation on the
 *     virtual clock, a reset bit that brings every register to its default;
 *   - store: the registers as written, for a family whose MAC reports the
 *     link itself (the PHY is what the driver identifies and programs); the
 *     reset bit (15 of register 0 of the IEEE devices 1..7) clears itself
 *     unless `reset_stuck`, and a register nobody wrote reads 0.
 * `regs` and `get` are the raw store either way: a test sets and reads
 * back registers there without a side effect.
 */
class Clause45Phy : public PhyLink {
public:
	static constexpr unsigned PMA = 1, PCS = 3, AN = 7;
	enum class Kind : uint8_t { negotiating, store };
	Clause45Phy(uint32_t id, std::function<void()> changed = nullptr, Kind kind = Kind::negotiating);

	uint16_t read(unsigned dev, unsigned reg);
	void write(unsigned dev, unsigned reg, uint16_t v);
	void reset();
	uint16_t &reg(unsigned dev, unsigned reg) { return regs[{dev, reg}]; }
	/* The stored value, no latch read and nothing inserted. */
	uint16_t get(unsigned dev, unsigned reg) const;
	/* A new identifier in the PMA, PCS and auto-negotiation devices (registers 2 and 3). */
	void set_id(uint32_t id);
	uint32_t id() const { return id_; }
	Kind kind() const { return kind_; }

	/* Partner abilities: the base page (7.19) and 10GBASE-T ability (bit 11 of 7.33). */
	uint16_t partner_base = 0x01e0;
	uint16_t partner_10g = 0x0800;
	/* store: the reset bit never clears (a PHY that does not come out of reset). */
	bool reset_stuck = false;
	std::map<std::pair<unsigned, unsigned>, uint16_t> regs; /* (device, register) */

private:
	void resolve() override;
	void forced() override;
	void store(unsigned dev, unsigned reg, uint16_t v);
	uint32_t id_;
	Kind kind_;
};

} // namespace ovx::model

#endif /* MODEL_PHY_H */
