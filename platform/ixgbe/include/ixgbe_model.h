/*
 * The core of the 82599 model on the device-model library: a card of two
 * backplane functions (device 0x10F8, BAR 0 of 512 KiB) that share one
 * EEPROM image, the software semaphore and the software/firmware sync.
 *
 *   ovx_platform::FakePciTree tree;
 *   ovx::model::Ixgbe82599Card card(tree, "0000:08:00.0", 6);   // UIO 6 and 7
 *   card.eeprom()[0x41] ^= 1;                 // a corrupt image
 *   card.knobs.gio_reads = -1;                // master requests never drain
 *   card.fw_hold(0x1);                        // firmware holds the EEPROM
 *
 * What the model does:
 *   - SWSM: bit 0 is set by a read that finds it clear (the driver's
 *     semaphore); bit 1 latches when written, unless held.
 *   - SW_FW_SYNC: software bits 0-4, firmware bits 5-9, one value for both
 *     functions; fw_hold() sets firmware bits as the firmware would.
 *   - STATUS: the LAN id of the function; bit 19 (master requests) drops
 *     `gio_reads` reads after CTRL bit 2 is written, or never (-1).
 *   - EEC: present, the size code of the image, 8 address bits, request and
 *     grant; the SPI pins drive an SPI EEPROM slave over the image.
 *     EERD/EEWR answer at once with their done bits (RegFile knobs delay them).
 *   - SECRXSTAT bit 0 shows `secrx_reads` reads after the block is
 *     disabled, or never (-1).
 *   - Statistics clear on read; flow-control, address, VLAN and pool
 *     registers are storage; LINKS, LINKS2, ANLP1, PCS1GANLP are set by tests.
 *   - The host interface (ixgbe_hostif_model.h) answers commands at HICR.
 *   - Queue registers of both receive banks and the transmit bank, the
 *     receive, transmit, RSS and pool registers (reset by the device
 *     reset); RXDCTL/TXDCTL bit 25 follows a write after
 *     `queue_enable_reads` reads, or never (-1). Frames move through the
 *     rings of receive queues 0-63 and transmit queues 0-127 (data()).
 * Topology and knobs come through the constructor and these members,
 * nothing from the environment.
 */
#ifndef IXGBE_MODEL_H
#define IXGBE_MODEL_H

#include <stdint.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ixgbe_hostif_model.h"
#include "ixgbe_mbx_model.h"
#include "ixgbe_model_datapath.h"
#include "ixgbe_model_mdio.h"
#include "ixgbe_model_regs.h"
#include "model_function.h"
#include "model_i2c.h"
#include "model_nvm.h"
#include "model_variant.h"

namespace ovx::model {

/* An EEPROM image of the 82599 with its checksum, written by the model's own code. */
struct IxgbeImageOptions {
	unsigned words = 256;
	std::array<uint8_t, 6> mac = {0x00, 0x1b, 0x21, 0x0c, 0x0d, 0x00};
	bool pba_block = false;          /* 0xFAFA block at word 0x15/0x16, else legacy 0x1234/0x5678 */
	uint16_t san_ptr = 0x60;         /* storage MAC block (function 1 at +3); 0xFFFF none */
	uint16_t wwn_ptr = 0x70;         /* alternate-MAC block with the world-wide names; 0xFFFF none */
	bool fcoe = true;                /* word 0x33 bit 5 and the FCoE block at 0x17 */
	uint16_t caps = 0;               /* word 0x2C */
	uint16_t thermal_ptr = 0xFFFF;   /* word 0x26 */
	uint16_t fw_ptr = 0x90;          /* word 0x0F: never summed */
	bool bad_checksum = false;       /* the stored checksum off by one */
	bool runaway_block = false;      /* a pointer block whose length runs past the image */
	bool addr16 = false;             /* 16-bit SPI addressing (EEC bit 10), else 8 bits */
	unsigned page_bytes = 64;        /* the SPI part's write page */
	uint64_t write_us = 5000;        /* its write-in-progress time */
	/* The firmware block at fw_ptr: the link-establishment firmware's
	 * parameters (pointer + 2, their word + 1 bit 15) and the pass-through
	 * patch version (pointer + 4, its word + 7). */
	bool lesm = false;
	uint16_t patch_version = 6;
	/* The module init-sequence list at word 0x2B: four module types, each
	 * with its analog words, ended by 0xFFFF. */
	bool sfp_list = true;
	uint16_t sfp_first_type = 3;     /* the list's four module types from this one (the 82598's: 0) */
	std::vector<uint16_t> sfp_words = {0x0102, 0x0304, 0x0506};
	uint16_t ctrl_word_1 = 0;        /* word 1: bit 1 drops the link in D3 */
};

/* The EEPROM size code of an image: 1 << (code + 6) words. */
uint32_t ixgbe_nvm_size_code(size_t words);

struct IxgbeImage {
	std::vector<uint16_t> words;
	static IxgbeImage build(const IxgbeImageOptions &o = IxgbeImageOptions());
	/* 0xBABA less the sum of words 0x00-0x3E and of the pointer blocks
	 * 0x03-0x0E; -1 when a block runs past the image. */
	static int32_t checksum(const std::vector<uint16_t> &words);
	void fix_checksum();
};

class Ixgbe82599Card;
class IxgbeVariantModel;

class Ixgbe82599Function {
public:
	Ixgbe82599Function(Ixgbe82599Card &card, ovx_platform::FakePciTree &tree,
			   const ovx_platform::PciFunction &desc, unsigned index);
	~Ixgbe82599Function();
	Function &fn() { return fn_; }
	/* A card of an 82598 or X540 id: the type's own register file over this
	 * function's (ixgbe_variant_model.h), for probe and configuration;
	 * null on the 82599 ids. */
	IxgbeVariantModel *variant() { return variant_.get(); }
	RegFile &regs() { return fn_.regs(); }
	unsigned index() const { return index_; }
	/* The SPI EEPROM this function's control pins drive (over the card's image). */
	SpiEeprom &spi() { return spi_; }
	/* The receive and transmit data path (ixgbe_model_datapath.h). */
	Ixgbe82599DataPath &data() { return *data_; }
	/* The PHYs on this function's MDIO bus. */
	IxgbeMdio &mdio() { return mdio_; }
	/* The module cage's two-wire bus (I2CCTL) and the module's memory at 0xA0. */
	I2cBus &i2c() { return i2c_; }
	std::shared_ptr<I2cMemory> module() { return module_; }
	/* The EMC thermal sensor at 0xF8 (function 0 of the SFP+ variant, else
	 * null): temperatures at x82599::EMC_TEMP, limits at x82599::EMC_LIMIT. */
	std::shared_ptr<I2cMemory> thermal() { return thermal_; }
	/* The station address loaded into RAR 0 by a reset. */
	std::array<uint8_t, 6> station() const;

	/* The link partner: its carrier, and how long negotiation takes once
	 * it is there (the link shows that much later, on the virtual clock).
	 * A change of the link the driver reads latches cause bit 20 and
	 * raises the function's interrupt when the cause is unmasked: on its
	 * MSI-X vector (IVAR_MISC) in MSI-X mode, else on the UIO line, which
	 * stays masked after one interrupt until the driver re-enables it. */
	void set_carrier(bool up);
	bool carrier() const { return carrier_; }
	uint32_t negotiation_ms = 0;
	/* Latches causes into EICR and raises what the masks let through. */
	void raise(uint32_t causes);
	/* Interrupts the function sent, for tests. */
	unsigned interrupts = 0;

	/* What the driver did, for tests. */
	unsigned resets = 0;                  /* CTRL bit 3 or 26 */
	std::vector<uint32_t> autoc_writes;   /* every AUTOC value written */
	std::vector<bool> autoc_locked;       /* ... with sync bit 3 (MAC registers) held */
	std::vector<uint32_t> analog_writes;  /* every value written to 0x14F00 */
	std::vector<bool> analog_locked;      /* ... with sync bit 3 held */
	std::vector<std::pair<uint64_t, bool>> laser; /* ESDP bit 3 edges: time, off */
	std::map<uint8_t, uint8_t> analog;    /* the analog core registers */

private:
	void declare();
	void declare_link();
	void declare_intr();
	void declare_pins();
	void deliver();
	void reset();
	void restart_negotiation();
	uint32_t links();
	friend class Ixgbe82599Card;
	void declare_nvm();
	void declare_sync();
	void declare_status();
	/* Queue and unit registers (ixgbe_model_queues.cpp). */
	void declare_queues();
	void declare_queue_enable(uint32_t base, unsigned count, const char *name);
	void reset_queues();
	struct QueueEnable {
		uint32_t shown = 0; /* the enable bit reads show */
		unsigned left = 0;  /* reads until they show the written bit; ~0u never */
	};
	std::map<uint32_t, QueueEnable> qenable_;
	Ixgbe82599Card &card_;
	std::unique_ptr<IxgbeVariantModel> variant_;
	Function fn_;
	std::unique_ptr<Ixgbe82599DataPath> data_;
	unsigned index_;
	SpiEeprom spi_;
	unsigned gio_left_ = 0;
	bool gio_draining_ = false;
	unsigned secrx_left_ = 0;
	IxgbeMdio mdio_;
	I2cBus i2c_;
	std::shared_ptr<I2cMemory> module_;
	std::shared_ptr<I2cMemory> thermal_;
	bool negotiated_ = true;
	uint64_t anlp1_timer_ = 0;
	bool carrier_ = true;
	uint64_t carrier_timer_ = 0;
};

struct Ixgbe82599Knobs {
	int gio_reads = 0;      /* STATUS reads until bit 19 drops after CTRL bit 2; -1 never */
	int queue_enable_reads = 0; /* RXDCTL/TXDCTL reads until bit 25 follows a write; -1 never */
	int secrx_reads = 0;    /* SECRXSTAT reads until ready after the disable; -1 never */
	bool lan_swap = false;  /* FACTPS bit 30 */
	bool mng_clock_gated = false;
	bool module_present = true; /* ESDP bit 2 */
	bool reset_stuck = false;   /* CTRL bits 3/26 never clear */
	int anlp1_ms = 8;           /* ANLP1 bits 16-19 this long after a restart; -1 never */
	/* The backplane partner's abilities (AUTOC bits 16, 30, 31) and whether it links at all. */
	uint32_t partner = x82599::AUTOC_KR | x82599::AUTOC_KX4 | x82599::AUTOC_KX;
	bool partner_links = true;
	bool mng_veto = false;      /* 0x42D0 bit 0 */
	bool other_holds_grant = false; /* QSFP: the other function keeps the shared bus */
};

/* What sits behind a variant's MAC: backplane negotiation (KR, KX4, KX),
 * a module cage (SFP+, QSFP) on the two-wire bus, a copper PHY, or CX4. */
enum class IxgbeMedia : uint8_t { backplane, sfp, qsfp, copper, cx4 };
/* The MAC generation a row models. */
enum class IxgbeMac : uint8_t { m82598, m82599, x540, x550, x550em_x, x550em_a };
/* Where the EEPROM words live: an SPI part behind EEC's pins, a flash
 * behind EERD/EEWR (update requested through EEC), a shadow RAM. */
enum class IxgbeNvm : uint8_t { spi, flash, shadow_ram };
/* The semaphore layout: SWSM with software bits 0-4 and firmware bits 5-9
 * of SW_FW_SYNC, or the driver semaphore with a sync word locked by its
 * own bit 31 (software bits 0x1C0F, firmware copies, the hardware's flash bit). */
enum class IxgbeSync : uint8_t { swsm, regsmp };
/* The PHY on the MDIO bus: none, a tn copper PHY, an nl PHY carrying the
 * module's I2C bus, or the controller's internal copper PHY. */
enum class IxgbePhyKind : uint8_t { none, tn, nl, internal };
/* A sideband bus to the PHY and link blocks: none, through the register
 * pair 0x11144/0x11148, or through firmware commands. */
enum class IxgbeSideband : uint8_t { none, regs, firmware };

struct IxgbeVariantRow : VariantRow {
	IxgbeMedia media;
	IxgbeMac mac;
	IxgbeNvm nvm;
	IxgbeSync sync;
	IxgbePhyKind phy;
	IxgbeSideband sideband;
	/* The type's own register file (ixgbe_variant_model.h); null for the
	 * 82599 rows, which Ixgbe82599Card builds. */
	void (*declare)(IxgbeVariantModel &);
};

/* The row of a device id, null for an id without one (modelled as copper:
 * no cage, no backplane negotiation). */
const IxgbeVariantRow *ixgbe_variant(uint16_t device);

/*
 * SR-IOV on function 0 of the card: `vfs` VF functions (device 0x10ED)
 * at routing ids 0x80 + 2n past the PF (PF 0000:02:00.0: VF 0 is
 * 0000:02:10.0, VF 1 0000:02:10.2), the PF's sriov_numvfs. A VF has BAR 0
 * of 16 KiB with its registers and BAR 3 with its MSI-X table; it has no
 * INTx line, so it is bound to vfio-pci in `iommu_group` (the PF's group
 * when -1 and the PF is on VFIO, else 60). The PF and the VFs' windows are
 * joined by the mailbox pair (ixgbe_mbx_model.h); VFLINKS shows the PF's
 * LINKS; the VFs' reset bits follow the PF's reset-done bit (CTRL_EXT
 * bit 14): a PF reset clears it and shows every VF a reset in progress,
 * the driver's write of the bit shows them reset done. A VF's request,
 * acknowledgement or reset raises the PF's mailbox cause (EICR bit 19);
 * the PF's message or acknowledgement for a VF latches the VF's cause at
 * the vector VTIVAR_MISC maps (when valid) and, unmasked in VTEIMS,
 * signals that MSI-X vector (VTEIAC's causes then clear).
 *
 * Pools, while VT_CTL enables virtualisation: VF n's ring registers
 * (receive and transmit queue q, q below the queues per pool of GCR_EXT's
 * mode) are PF queue n x (queues per pool) + q, so frames move on the
 * PF's data path. A unicast frame goes to the first pool of its address's
 * MPSAR bits that is enabled (PFVFRE), takes untagged frames (VMOLR bit
 * 24) and, when tagged with a VLAN of a VLVF entry, is in that entry's
 * pool bits; any other frame, and an address no entry holds, goes to the
 * default pool (none when VT_CTL disables it). The pool's first queue
 * takes it; frames are not replicated to several pools. A frame a pool
 * sends needs the pool's transmit enable (PFVFTE), gets VMVIR's tag when
 * its mode says always, and, where PFVFSPOOF checks the pool, is dropped
 * and counted in SSVPC when its source address is not the pool's or its
 * VLAN is not in a VLVF entry of the pool. With PFDTXGSWC's loop-back
 * bit a unicast frame for an address another enabled pool holds is
 * received again instead of sent. A VF's counters (VFGPRC, VFGORC, VFMPRC,
 * VFGPTC, VFGOTC) count what its pool received and sent.
 *
 * Lock order VF to PF only: the PF's callbacks report its reset through
 * the mailbox's notification, never by taking a VF's register lock.
 */
struct IxgbeSriovOptions {
	unsigned vfs = 0;
	int iommu_group = -1;
	unsigned vectors = 3;
};

class Ixgbe82599Card : public Card {
public:
	static constexpr uint16_t device_id = 0x10F8; /* the backplane variant */
	static constexpr uint16_t backplane = 0x10F8, sfp = 0x10FB, qsfp = 0x1558, copper = 0x151C;
	static constexpr uint32_t bar_len = 512 * 1024;

	/* Function n is `addr` with its last digit n, on UIO uio_no + n (none when uio_no < 0);
	 * with an IOMMU group, both functions are bound to vfio-pci in that
	 * group of the VFIO stand-in instead, MSI-X table of `vectors` entries
	 * (64 on the controller) in BAR 3. */
	Ixgbe82599Card(ovx_platform::FakePciTree &tree, const std::string &addr, int uio_no,
		       const IxgbeImageOptions &image = IxgbeImageOptions(), uint16_t device = backplane,
		       int iommu_group = -1, unsigned vectors = 64,
		       const IxgbeSriovOptions &sriov = IxgbeSriovOptions());
	uint16_t device() const { return device_; }
	static constexpr uint16_t vf_device_id = 0x10ED;

	/* SR-IOV: VF n's function, the mailbox pair (null without VFs), and
	 * the address of VF n of the PF at `pf`. */
	unsigned vf_count() const { return unsigned(vfs_.size()); }
	Function &vf(unsigned n) { return *vfs_[n]; }
	IxgbeMailboxPair *mailbox() { return mbx_.get(); }
	static std::string vf_addr(const std::string &pf, unsigned n);
	IxgbeMedia media() const { return media_; }
	~Ixgbe82599Card() override;

	Ixgbe82599Function &function(unsigned n) { return *functions_[n]; }
	unsigned count() const { return unsigned(functions_.size()); }
	bool ok() const;
	std::vector<uint16_t> &eeprom() { return image_.words; }

	/* The shared semaphore state, as the functions read it. */
	uint32_t swsm() const { return swsm_; }
	uint32_t sw_fw_sync() const { return sync_; }
	/* The firmware takes (or lets go of) resource bits of the sync. */
	void fw_hold(uint32_t mask) { sync_ |= (mask & x82599::SW_FW_SYNC_SW_MASK) << x82599::SW_FW_SYNC_FW_SHIFT; }
	/* Bit 1 of SWSM cannot be taken (another agent keeps it). */
	bool swesmbi_held = false;

	Ixgbe82599Knobs knobs;
	IxgbeHostIfResponder &host_if() { return host_if_; }

private:
	friend class Ixgbe82599Function;
	void add_vfs(ovx_platform::FakePciTree &tree, const std::string &addr, int pf_group,
		     const IxgbeSriovOptions &sriov);
	void declare_vf(unsigned n, RegFile &vf);
	/* The PF's message or ack for VF n: its mailbox vector (VTIVAR_MISC). */
	void vf_mailbox_interrupt(unsigned n);
	void vf_deliver(unsigned n);
	/* What VF n's pool moved: kept here by the data path (under the PF's
	 * lock) and added to the VF's counters at its next read of one (under
	 * the VF's), so the data path never takes a VF's lock. */
	struct VfCounts {
		std::atomic<uint64_t> rx_packets{0}, rx_octets{0}, rx_multicast{0}, tx_packets{0}, tx_octets{0};
	};
	void fold_vf_counts(unsigned n, RegFile &vf);
	void count_vf(unsigned pool, bool rx, const Frame &f) const;
	std::vector<std::unique_ptr<VfCounts>> vf_counts_;
	/* The pools on the PF's data path (ixgbe_model_pools.cpp): VF n's ring
	 * registers onto the PF's queues, receive steering, the transmit checks. */
	void declare_vf_queues(unsigned n, RegFile &vf);
	void install_pools();
	unsigned queues_per_pool() const;
	uint64_t address_pools(const uint8_t *mac, bool *found) const;
	int rx_pool_queue(const Frame &f) const;
	bool tx_pool_check(Frame &f, unsigned q);
	bool stays_local(const Frame &f, unsigned q) const;
	/* The PF's reset (function 0): its reset-done bit drops, every VF sees a reset in progress. */
	void pf_reset();
	IxgbeImageOptions options_;
	uint16_t device_;
	IxgbeMedia media_;
	IxgbeImage image_;
	uint32_t swsm_ = 0;
	uint32_t sync_ = 0;
	IxgbeHostIfResponder host_if_;
	std::vector<std::unique_ptr<Ixgbe82599Function>> functions_;
	std::vector<std::unique_ptr<Function>> vfs_;
	std::unique_ptr<IxgbeMailboxPair> mbx_;
};

} // namespace ovx::model

#endif /* IXGBE_MODEL_H */
