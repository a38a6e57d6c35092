/*
 * Models of three 1 GbE controllers on the device-model library:
 *   - 82540EM: one function, Microwire EEPROM (64 words) driven bit by bit
 *     through the EEPROM control register, the older EEPROM-read layout,
 *     an M88 copper PHY;
 *   - 82574L: one function, EEPROM-read register (done bit 1), a BM PHY,
 *     the software semaphore;
 *   - i350: four functions sharing one NVM and the software and
 *     software/firmware semaphores, a copper PHY per function, eight
 *     queues each way in the advanced descriptor format;
 *   - i210: one function, a shadow RAM (the NVM image, written word by
 *     word through SHADOW_RAM_WRITE) in front of a flash that a flash
 *     update commits it to, the internal PHY, four advanced queues;
 *   - 82576: two functions sharing the NVM and semaphores, an IGP3 PHY each,
 *     function 0's PF/VF mailbox, sixteen advanced queues.
 *
 * Each variant is a row of the table in e1000_model.cpp (e1000_variant()).
 *
 *   ovx_platform::FakePciTree tree;
 *   ovx::model::E1000Card card(tree, ovx::model::E1000Variant::i82574l, "0000:05:00.0", 3);
 *   card.port(0).fn().attach(0, bar0_va);     // after the bus mapped BAR 0
 *   card.nvm()[0x3f] ^= 1;                     // a corrupt checksum, for the next reset
 *
 * The register offsets here are the model's own reading of the controllers,
 * kept apart from the driver's register header. The PHY answers at MDIO
 * address 1 and nowhere else; auto-negotiation with the modelled partner
 * (all speeds, pause) completes `autoneg_us` after a restart, on the
 * virtual clock when one is installed and at once otherwise.
 */
#ifndef E1000_MODEL_H
#define E1000_MODEL_H

#include <stdint.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "e1000_datapath.h"
#include "e1000_mbx_model.h"
#include "model_function.h"
#include "model_nvm.h"
#include "model_phy.h"
#include "model_variant.h"

namespace ovx::model {

enum class E1000Variant { i82540em, i82574l, i350, i210, i82576 };

class E1000Card;
class E1000Port;

/* One controller as data: what differs between the variants of the family. */
struct E1000VariantRow : VariantRow {
	unsigned nvm_sections; /* functions with a LAN section of their own in the NVM */
	uint32_t phy_id;
	bool tx_octets_fcs;    /* transmitted-octet counters include the check sequence */
	uint16_t partner_adv, partner_gig;
	bool microwire;        /* 8254x: a bit-banged EEPROM, the older word-read layout, no semaphores */
	bool phy_config;       /* reports each function's PHY configuration as loaded from the NVM */
	bool mac_per_function; /* a second function loads the first one's address with bit n flipped */
	bool vf_mailbox;
	void (*extra)(E1000Card &, E1000Port &); /* the variant's own registers */
};

const E1000VariantRow &e1000_variant(E1000Variant v);

/* The NVM image: station address, PBA, LED and control words, checksum. */
struct E1000Nvm {
	std::vector<uint16_t> words;
	/* Word offset of the LAN section of function n. */
	static unsigned section(E1000Variant v, unsigned fn);
	static E1000Nvm build(E1000Variant v, const std::array<uint8_t, 6> &mac, unsigned functions);
	/* Makes words 0x00..0x3f of a section sum to 0xbaba. */
	void fix_checksum(unsigned base = 0);
};

/* A clause-22 copper PHY with a link partner (model_phy.h). */
using E1000Phy = Clause22Phy;

class E1000Port {
public:
	E1000Port(E1000Card &card, ovx_platform::FakePciTree &tree, const ovx_platform::PciFunction &desc,
		  unsigned index);
	Function &fn() { return fn_; }
	RegFile &regs() { return fn_.regs(); }
	E1000Phy &phy() { return phy_; }
	unsigned index() const { return index_; }
	E1000Card &card() { return card_; }
	/* Microwire clock edges the EEPROM saw, for tests. */
	unsigned eeprom_clocks() const { return mw_.clocks(); }
	/* The MAC view of the link changed: status bits and the link interrupt. */
	void link_changed();
	/* Receive and transmit queues (e1000_datapath.h). */
	E1000DataPath &data() { return *data_; }

private:
	void declare();
	void device_reset();
	void mdic_write(uint32_t v);
	void raise(uint32_t cause);
	bool raise_msix(uint32_t cause);
	E1000Card &card_;
	Function fn_;
	E1000Phy phy_;
	unsigned index_;
	std::unique_ptr<E1000DataPath> data_;
	MicrowireEeprom mw_;
};

/* How a card's functions reach a driver: on UIO (function n as UIO
 * device uio_no + n) or on vfio-pci in one IOMMU group of the VFIO
 * stand-in (MSI-X vectors, DMA through the group's container). Only the
 * first `bound` functions get a driver; the others have none. */
struct E1000Binding {
	int uio_no = -1;
	int iommu_group = -1;
	unsigned bound = ~0u;
};

class E1000Card : public Card {
public:
	/* `addr` is function 0's address; i350 functions follow as .1 .. .3.
	 * Function n gets UIO number uio_no + n (none, and no driver, when
	 * uio_no < 0). */
	E1000Card(ovx_platform::FakePciTree &tree, E1000Variant v, const std::string &addr, int uio_no,
		  std::array<uint8_t, 6> mac = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x00});
	E1000Card(ovx_platform::FakePciTree &tree, E1000Variant v, const std::string &addr, const E1000Binding &bind,
		  std::array<uint8_t, 6> mac = {0x00, 0x1b, 0x21, 0x0a, 0x0b, 0x00});
	~E1000Card() override;

	E1000Variant variant() const { return variant_; }
	const E1000VariantRow &row() const { return row_; }
	E1000Port &port(unsigned n) { return *ports_[n]; }
	unsigned ports() const { return unsigned(ports_.size()); }
	std::vector<uint16_t> &nvm() { return nvm_.words; }
	bool ok() const;
	/* The station address function n loads at reset. */
	std::array<uint8_t, 6> mac(unsigned n) const;
	uint16_t device_id() const { return row_.device_id; }
	uint32_t phy_id() const { return row_.phy_id; }
	/* The NVM size as NVM_CTRL reports it: 1 << (field + 6) words. */
	unsigned nvm_size_field() const;
	/* i210: the flash behind the shadow RAM, and the flash updates seen. */
	std::vector<uint16_t> &flash() { return nvm_.flash; }
	unsigned flash_updates() const { return nvm_.updates; }
	void commit_flash() { nvm_.commit(); }
	ShadowRam &shadow() { return nvm_; }
	/* 82576: function 0's PF/VF mailbox with `vfs` VFs; null elsewhere. */
	E1000MailboxPair *mailbox() { return mbx_.get(); }
	static constexpr unsigned vfs = 2;

private:
	E1000Variant variant_;
	const E1000VariantRow &row_;
	ShadowRam nvm_;
	std::unique_ptr<E1000MailboxPair> mbx_;
	std::vector<std::unique_ptr<E1000Port>> ports_;
};

} // namespace ovx::model

#endif /* E1000_MODEL_H */
