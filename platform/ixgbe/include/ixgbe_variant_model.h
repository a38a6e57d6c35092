/*
 * The 10 GbE variants beyond the 82599 card, each a register file of its
 * own on any register file (a routed window, no PCI function): the 82598
 * (0x10C6 fibre with the nl PHY and its I2C bridge, 0x10DD CX4, 0x10C8
 * copper) and the X540 (0x1528). Built from the 10 GbE model's pieces (the
 * MDIO master and PHY table, the EEPROM image, the shadow RAM, module
 * memories) plus the type's own declare function of its variant row.
 *
 *   ovx::model::VirtualClock clock;
 *   ovx::model::RegWindow win(0x80000);
 *   ovx::model::IxgbeVariantModel x540(win.regs(), 0x1528);
 *   x540.fw_hold(0x20);                      // firmware holds the EEPROM
 *   x540.knobs.fludone_reads = 3;            // a flash update takes 3 polls
 *   hw.reg_base = win.view();
 *
 * What every variant does:
 *   - CTRL bits 3/26 reset the function (counted; AUTOC, RAR 0, the
 *     address and filter registers back to reset) and clear themselves
 *     unless `reset_stuck`; STATUS gives the LAN id; master requests drain at once.
 *   - EERD/EEWR read and write the image at once; EEC shows the size.
 *   - LINKS is set by tests (reset: up at 10 Gb/s, negotiation complete).
 * The 82598 (ixgbe_declare_82598):
 *   - ATLASCTL: the analog registers (`analog`), a write with bit 16 reads
 *     one into the low byte; every write recorded in `analog_writes`.
 *   - FCTRL, RMCS and FCRTL/FCRTH at a stride of 8; RAH pools in bits
 *     18-21; the four VLAN queue-index arrays; PCIE_CONTROL, HW_ECC_CTRL
 *     and DCA_RXCTRL/TXCTRL of queues 0-15: storage with reset values.
 *   - SWSM bit 0 set by a read that finds it clear; SW_FW_SYNC software
 *     bits 0-4, firmware bits 5-9 (fw_hold).
 *   - 0x10C6: an nl PHY at address 0 whose link (1.0xC79F) and lanes
 *     (1.0xC00C) are registers, and whose I2C bridge (1.0xC30A-0xC30C)
 *     reads `module()` (0xA0) or `diagnostics()` (0xA2) and shows
 *     `knobs.bridge_status`.
 *   - 0x10C8: a tn PHY at address 0; 0x10DD: none, AUTOC in CX4 mode.
 * The X540 (ixgbe_declare_x540):
 *   - SW_SEMAPHORE bit 0 taken by a read that finds it clear; SWFW_SYNC
 *     bit 31 taken the same way (the register lock), software bits
 *     0x1C0F stored, firmware and hardware bits held with fw_hold().
 *   - A flash behind the shadow RAM: EEC bit 23 requests an update
 *     (counted, committing the shadow to `nvm().flash`), bit 26 (done)
 *     drops for `knobs.fludone_reads` reads (-1: never returns), bit 25
 *     is `knobs.second_section`.
 *   - The internal copper PHY (clause 45) at address 0; LEDCTL and the
 *     forced-link register 0x4330 are storage.
 * The X550 family (ixgbe_declare_x550; X550 0x1563, X550EM_x 0x15AB KR and
 * 0x15AC SFP, X550EM_a 0x15C2 KR, 0x15C6/0x15C7 SGMII, 0x15E4 firmware PHY):
 *   - the X540's semaphores and sync word (on X550EM_a at its own offsets),
 *     an EEC showing the shadow RAM's size, no flash of its own;
 *   - the host interface (`hostif()`) answering the shadow-RAM read (0x31,
 *     words from the fourth word of the window, 0xFFFF past the end),
 *     write (0x33) and dump (0x36, commits the shadow), the sideband (0x0B,
 *     over `sideband`), the PHY token (0x0A: `knobs.token_retries` requests
 *     answered 0x80 first, -1 for ever; `knobs.token_answer` a status given
 *     instead) and receive disable (0xDE, clears RXCTRL bit 0);
 *   - rows with the register sideband: 0x11144/0x11148, busy for
 *     `knobs.sb_busy_reads` reads of 0x11144 after a request (-1 never),
 *     bits 18-19 set at completion when `knobs.sb_error`; a value written
 *     to 0x11148 after the request makes it a write, else a read.
 */
#ifndef IXGBE_VARIANT_MODEL_H
#define IXGBE_VARIANT_MODEL_H

#include <stdint.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ixgbe_hostif_model.h"
#include "ixgbe_model.h"
#include "ixgbe_model_mdio.h"
#include "model_i2c.h"
#include "model_nvm.h"
#include "model_regs.h"

namespace ovx::model {

struct IxgbeVariantKnobs {
	bool reset_stuck = false;     /* CTRL bits 3/26 never clear */
	int fludone_reads = 0;        /* X540: EEC reads until bit 26 returns after a request; -1 never */
	bool second_section = true;   /* X540: EEC bit 25 */
	uint16_t bridge_status = 1;   /* 82598 nl PHY: the bridge's status (1 passed, 3 never done) */
	int token_retries = 0;        /* X550EM_a: token requests answered 0x80 first; -1 every one */
	int token_answer = -1;        /* X550EM_a: a token status given instead of the model's */
	int sb_busy_reads = 0;        /* register sideband: busy reads after a request; -1 never done */
	bool sb_error = false;        /* register sideband: bits 18-19 set at completion */
	int fw_phy_busy = 0;          /* firmware PHY: activities answered status 2 first; -1 every one */
};

/* The copper PHY the X550EM_a firmware owns, as its activity commands see it. */
struct IxgbeFwPhy {
	uint32_t speeds = 0x3F;           /* activity 7 word 0 bits 0-5 */
	uint32_t id = 0x03A1B300;         /* high half in word 0, bits 4-15 in word 1 */
	uint32_t revision = 2;
	uint32_t link_info = 0;           /* activity 3 word 0 (pause, negotiation, over-temperature bits) */
	bool down_for_temp = false;       /* activity 2 answers word 0 = 1 */
	std::vector<uint16_t> activities; /* every activity code received, in order */
	uint32_t setup_word = 0;          /* word 0 of the last activity 2 */
	uint32_t force_down_word = 0;     /* word 0 of the last activity 4 */
};

/* The port expander: a byte memory that tells its owner of each write. */
class IxgbePortExpander : public I2cMemory {
public:
	IxgbePortExpander() : I2cMemory(8) {}
	bool write(uint8_t byte) override;
	std::function<void()> on_write;
};

/* The SFP retimer of X550EM_x 0x15AC: 16-bit registers on the combined
 * protocol; a pulse of its reset line (the port expander's output bit 1
 * dropped and raised) reloads it: scratch register 2 back to 0, the id and
 * fuse registers showing it running. Both functions of a card share one. */
struct IxgbeRetimer {
	IxgbeRetimer();
	std::shared_ptr<I2cRegDevice> dev = std::make_shared<I2cRegDevice>();
	std::shared_ptr<IxgbePortExpander> expander = std::make_shared<IxgbePortExpander>();
	unsigned resets = 0;

private:
	bool line_low_ = false;
};

class IxgbeVariantModel {
public:
	/* The variant of `device` (a row with a declare function) as function
	 * `lan` of its card, on `regs`. The image is the 10 GbE image of
	 * `image`, its checksum the type's own. */
	IxgbeVariantModel(RegFile &regs, uint16_t device, unsigned lan = 0,
			  const IxgbeImageOptions &image = IxgbeImageOptions());
	IxgbeVariantModel(const IxgbeVariantModel &) = delete;
	IxgbeVariantModel &operator=(const IxgbeVariantModel &) = delete;

	/* False for a device id without a row of this kind. */
	bool ok() const { return row_ != nullptr; }
	const IxgbeVariantRow &row() const { return *row_; }
	RegFile &regs() { return regs_; }
	unsigned lan() const { return lan_; }
	/* The words EERD reads (the shadow RAM) and, for the X540, the flash behind them. */
	ShadowRam &nvm() { return nvm_; }
	std::vector<uint16_t> &eeprom() { return nvm_.words; }
	IxgbeMdio &mdio() { return mdio_; }
	/* Behind the nl PHY's bridge: the module's memory (0xA0) and diagnostics (0xA2). */
	std::shared_ptr<I2cMemory> module() { return module_; }
	std::shared_ptr<I2cMemory> diagnostics() { return diag_; }
	/* The station address a reset loads into RAR 0. */
	std::array<uint8_t, 6> station() const;

	/* Firmware (or hardware) takes sync bits: raw bits of the sync word
	 * that a driver write cannot clear; fw_release() lets them go. */
	void fw_hold(uint32_t bits) { fw_bits_ |= bits; }
	void fw_release(uint32_t bits) { fw_bits_ &= ~bits; }
	/* The sync word as the driver would read it, without taking its lock,
	 * and the bits other drivers left in it (not held: a write clears them). */
	uint32_t sync() const { return sync_ | fw_bits_; }
	void set_sync(uint32_t bits) { sync_ = bits; }

	/* X550 family: the firmware's host interface and the sideband registers
	 * behind it (register | target << 28 for the register sideband). */
	IxgbeHostIfResponder &hostif() { return hostif_; }
	std::map<uint32_t, uint32_t> sideband;
	/* X550EM_a 0x15E4: the firmware PHY. X550EM_x 0x15AC: the I2C bus on
	 * the embedded pins, the module at 0xA0 (none until a test attaches
	 * one), the retimer at 0xBE and the port expander at 0xE0;
	 * share_retimer() puts another function's retimer on this bus. */
	IxgbeFwPhy fw_phy;
	I2cBus *i2c() { return i2c_.get(); }
	std::shared_ptr<IxgbeRetimer> retimer() { return retimer_; }
	void share_retimer(std::shared_ptr<IxgbeRetimer> r);
	/* X550 family, for tests. */
	unsigned token_requests = 0, sr_reads = 0, sr_writes = 0, rx_disables = 0, sb_accesses = 0;
	bool token_held = false;

	IxgbeVariantKnobs knobs;
	std::map<uint8_t, uint8_t> analog;   /* 82598: the analog registers */
	std::vector<uint32_t> analog_writes; /* 82598: every ATLASCTL write */
	unsigned resets = 0;                 /* CTRL bit 3 or 26 */
	uint32_t last_reset = 0;             /* the reset bits of the last of them */
	unsigned flash_requests = 0;         /* X540: EEC bit 23 written */
	/* The image's checksum as the type computes it (0xBABA less the sum of
	 * words 0x00-0x3E and of the sections), for tests. */
	static uint16_t checksum(const std::vector<uint16_t> &words, IxgbeMac mac);

private:
	friend void ixgbe_declare_82598(IxgbeVariantModel &m);
	friend void ixgbe_declare_x540(IxgbeVariantModel &m);
	friend void ixgbe_declare_x550(IxgbeVariantModel &m);
	void declare_common();
	void declare_regsmp(uint32_t sem, uint32_t sync, uint32_t fw_status);
	void declare_x550_hostif();
	void declare_register_sideband();
	void declare_fw_phy();
	void declare_retimer_bus();
	void declare_nl_bridge();
	void reset();
	RegFile &regs_;
	const IxgbeVariantRow *row_;
	unsigned lan_;
	IxgbeImageOptions options_;
	ShadowRam nvm_;
	IxgbeMdio mdio_;
	std::shared_ptr<I2cMemory> module_, diag_;
	uint32_t sync_ = 0, fw_bits_ = 0;
	unsigned fludone_left_ = 0;
	bool fludone_never_ = false;
	IxgbeHostIfResponder hostif_;
	int token_retried_ = 0;
	int sb_busy_left_ = 0;
	bool sb_pending_ = false, sb_data_written_ = false;
	int fw_phy_busy_seen_ = 0;
	std::unique_ptr<I2cBus> i2c_;
	std::shared_ptr<IxgbeRetimer> retimer_;
};

/* The declare functions of the variant rows. */
void ixgbe_declare_82598(IxgbeVariantModel &m);
void ixgbe_declare_x540(IxgbeVariantModel &m);
void ixgbe_declare_x550(IxgbeVariantModel &m);

} // namespace ovx::model

#endif /* IXGBE_VARIANT_MODEL_H */
