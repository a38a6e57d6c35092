/*
 * The 40 GbE controller model: register core and firmware on the
 * device-model library, the firmware's admin commands served by the
 * command-queue engine (model_cmdq.h).
 *
 *   ovx_platform::FakePciTree tree;
 *   model::I40eConfig cfg;                       // topology and versions, by the API only
 *   cfg.functions = 2;
 *   model::I40eCard card(tree, model::I40eVariant::xl710_api17, "0000:0a:00.0", cfg);
 *   card.aq(0).drop(1);                          // the engine's knobs, per function
 *   card.nvm_owner(3000);                         // another owner holds the NVM 3 s
 *   EXPECT_TRUE(card.unknown_opcodes().empty());  // opcodes answered ENOSYS
 *
 * Each function has an 8 MiB BAR 0 and configuration words 0xA4/0xA8
 * (extended tag) in its configuration file. Every opcode without a
 * handler answers ENOSYS (17) and is recorded.
 */
#ifndef I40E_MODEL_H
#define I40E_MODEL_H

#include <stdint.h>

#include <array>
#include <atomic>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "i40e_model_datapath.h"
#include "i40e_model_hmc.h"
#include "model_cmdq.h"
#include "model_function.h"
#include "model_variant.h"

namespace ovx::model {

enum class I40eVariant {
	xl710_api15,  /* PF 0x1583, firmware 5.0 API 1.5 */
	xl710_api17,  /* firmware 6.1 API 1.7: PHY registers through the firmware */
	xl710_api20,  /* API 2.0: a driver must refuse it */
	xl710_fw42,   /* firmware 4.2 reporting API 1.1 */
	x722,         /* 0x37D0: NVM and RSS through admin commands */
};

/* Functions, queue pairs and the shadow RAM's size are the defaults
 * I40eConfig starts from (it may set others). */
struct I40eVariantRow : VariantRow {
	uint16_t fw_major, fw_minor, api_major, api_minor;
	bool nvm_by_aq;
};

const I40eVariantRow &i40e_variant(I40eVariant v);

/* A capability element as the firmware lists it. */
struct I40eCap {
	uint16_t id;
	uint8_t major = 1, minor = 0;
	uint32_t number = 0, logical = 0, physical = 0;
};

struct I40eConfig {
	unsigned functions = 1;
	std::array<uint8_t, 6> mac = {0x00, 0x1b, 0x21, 0x40, 0x00, 0x00};
	uint32_t fw_build = 0x00012345;
	/* Shadow RAM: size code (GLNVM_GENS bits 5-7), words built by i40e_nvm_image. */
	unsigned sr_size_code = 6;
	uint16_t nvm_version = 0x0610, oem_pointer = 0x0100;
	uint32_t eetrack = 0x80001234, oem_version = 0x01020304;
	bool blank_nvm = false;
	/* Capabilities; empty: the defaults (VFs, VSIs, queues, vectors, RSS 512,
	 * FDIR, DCB and TC map, LED pins, MDIO). */
	std::vector<I40eCap> func_caps, dev_caps;
	unsigned ports = 2;
	/* VFs of each function: the tree's sriov_numvfs and the capabilities' VF count. */
	unsigned vfs = 0;
	/* Queue pairs of each function in its capabilities. */
	unsigned queue_pairs = 64;
	std::string kdrv = "igb_uio";
	int uio_no = -1;
	/* With kdrv "vfio-pci": the functions' IOMMU group of the VFIO stand-in,
	 * each function with an MSI-X table of MSIX_VECTORS entries. */
	int iommu_group = -1;
	static constexpr unsigned MSIX_VECTORS = 129;
};

/* A shadow-RAM image with the given words, its checksum word made right by
 * the model's own sum (word 0x3F and the two 512-word modules skipped). */
std::vector<uint16_t> i40e_nvm_image(unsigned words, const I40eConfig &cfg);
uint16_t i40e_nvm_checksum(const std::vector<uint16_t> &words);

class I40eCard;

class I40eFunction {
public:
	I40eFunction(I40eCard &card, ovx_platform::FakePciTree &tree, const ovx_platform::PciFunction &desc,
		     unsigned index);
	Function &fn() { return fn_; }
	RegFile &regs() { return fn_.regs(); }
	CmdQueue &aq() { return *aq_; }
	/* The host memory cache as the hardware sees it. */
	I40eHmc &hmc() { return *hmc_; }
	/* The queues and the switch. */
	I40eDataPath &data() { return *data_; }
	unsigned index() const { return index_; }
	/* Link, as the firmware reports it; a change posts event 0x0607 when
	 * the driver enabled link events. */
	void set_link(bool up, uint8_t speed = 0x10);
	bool link_events() const { return lse_; }
	/* A VF's function-level reset: its GLGEN_VFLRSTAT bit and cause 29. */
	void vf_reset(unsigned abs_vf);
	/* Interrupt 0 raised on the function's channel, and the causes latched. */
	unsigned irq0_raised() const { return irq0_raised_.load(); }
	/* Global registers written (by register or by the debug-write command), in order. */
	const std::vector<std::pair<uint32_t, uint32_t>> &global_writes() const { return global_writes_; }
	/* The last PHY configuration taken (the command's 16 parameter bytes). */
	std::array<uint8_t, 16> last_phy_config{};
	/* The next firmware version query answers as these (a knob). */
	uint16_t fw_major, fw_minor, api_major, api_minor;
	/* What the firmware reports of the PHY and link. */
	struct Phy {
		uint32_t phy_types = 1u << 6;
		uint8_t speeds = 0x10;
		uint8_t abilities = 0x3; /* transmit and receive pause */
		uint8_t phy_type = 0x06;
		uint8_t an_flags = 0x60;
		uint8_t link_flags = 0;  /* beyond link up */
		std::array<uint8_t, 3> module = {0x11, 0x22, 0x33};
		uint64_t local_advt = 0, partner_advt = 0x0000123400005678ull;
		std::map<uint32_t, uint32_t> regs; /* (device << 16 | register) -> value, through the firmware */
	} phy;
	/* PHY configurations the firmware took. */
	unsigned phy_configs = 0;
	/* The embedded switch as this function's firmware keeps it. */
	struct Vsi {
		uint16_t uplink = 0, flags = 0, number = 0;
		std::array<uint8_t, 128> info{};
		/* (address, VLAN tag as sent) -> the element's match: MACVLAN_PERFECT
		 * or MACVLAN_HASH, with MACVLAN_ANY_VLAN when it ignores the VLAN. */
		std::map<std::pair<std::array<uint8_t, 6>, uint16_t>, uint16_t> macvlan;
		std::set<uint16_t> vlans;
		uint16_t promisc = 0; /* PROMISC_*, PROMISC_VLAN included */
		uint16_t stat_index = 0xFFFF; /* its GLV counters (also in its properties); 0xFFFF: none yet */
	};
	struct Veb {
		uint16_t uplink = 0, downlink = 0, flags = 0;
		uint8_t tc = 0;
	};
	std::map<uint16_t, Vsi> vsis;
	std::map<uint16_t, Veb> vebs;
	unsigned mirror_rules = 0, mirror_limit = 4;
	unsigned stats_blocks = 0;
	std::vector<std::vector<uint8_t>> vf_messages; /* what was sent to VFs */
	/* LLDP: no MIB and no CEE configuration unless given (DCB falls back). */
	std::vector<uint8_t> local_mib, remote_mib;
	bool lldp_running = true, mib_events = true;
	/* Bandwidth and ETS records as last configured, by opcode. */
	std::map<uint16_t, std::vector<uint8_t>> bw_records;
	/* Alternate RAM, by double word. */
	std::map<uint32_t, uint32_t> alt_ram;
	/* Receive-control accesses answer EAGAIN this many more times. */
	unsigned rx_ctl_eagain = 0;
	/* RSS keys and tables by VSI (the PF's table under 0xFFFF). */
	std::map<uint16_t, std::vector<uint8_t>> rss_keys, rss_luts;
	/* Control-packet (ethertype) filters as the firmware holds them; a
	 * duplicate add answers EEXIST, an unknown remove ENOENT. */
	struct CtrlFilter {
		std::array<uint8_t, 6> mac{};
		uint16_t ethertype = 0, flags = 0, seid = 0, queue = 0;
	};
	std::vector<CtrlFilter> ctrl_filters;
	static constexpr unsigned CTRL_FILTERS_MAX = 512;
	/* Cloud filters, decoded; removal matches every field but the queue. A
	 * filter of cloud type 0x10 to 0x12 needs that type replaced first. */
	struct CloudFilter {
		uint16_t seid = 0;
		std::array<uint8_t, 6> outer_mac{}, inner_mac{};
		uint16_t inner_vlan = 0;
		std::array<uint8_t, 16> ip{};
		uint16_t flags = 0;
		uint32_t tenant = 0;
		uint16_t queue = 0;
		bool big = false;
		std::array<uint16_t, 32> general{};
		bool same_match(const CloudFilter &o) const;
	};
	std::vector<CloudFilter> cloud_filters;
	/* Filter types the replace command rewrote: new type -> old, L1 and cloud. */
	std::map<uint8_t, uint8_t> replaced_l1, replaced_cloud;
	/* Tag ether types of the last switch configuration (0: not given). */
	uint16_t switch_tag = 0, first_tag = 0, second_tag = 0;
	/* The outer tag type the switch parses frames with. */
	uint16_t outer_tpid();
	/* The 16 UDP tunnel slots (port, type; 0: free). */
	std::array<std::pair<uint16_t, uint8_t>, 16> udp_tunnels{};
	unsigned wol_filters = 0;

	/* Statistics as the controller keeps them (free-running, octets with
	 * the frame check sequence): one frame of `len` bytes without it,
	 * received from or sent to the wire, moves the port's counters and,
	 * with a statistics index (-1: none), that VSI's. */
	void count_rx(const uint8_t *frame, size_t len, int stat_index);
	void count_tx(const uint8_t *frame, size_t len, int stat_index);
	/* A frame count_rx counted that nothing took: the VSI's discards when
	 * its queue had no descriptor, the port's (-1) when no VSI wanted it. */
	void count_rx_discard(int stat_index);
	/* The statistics index of the VSI `seid` (-1: no such VSI). */
	int stat_index(uint16_t seid) const;
	/* The port number whose GLPRT and switch counters this function moves. */
	unsigned port() const;

private:
	friend class I40eCard;
	void declare();
	void handlers();
	void device_handlers();
	void nvm_handlers();
	void phy_handlers();
	void phy_register(Cmd &c, bool write);
	void switch_handlers();
	void vsi_handlers();
	void vsi_filter_handlers();
	Vsi *vsi_of(Cmd &c, uint16_t seid);
	void dcb_handlers();
	void filter_handlers();
	void tunnel_handlers();
	void cloud(Cmd &c, bool add);
	void unknown(Cmd &c);
	void declare_interrupts();
	void declare_stats();
	void place_stat_index(Vsi &v);
	void raise(uint32_t causes);
	void update_linksta();
	I40eCard &card_;
	Function fn_;
	unsigned index_;
	std::unique_ptr<CmdQueue> aq_;
	std::unique_ptr<I40eHmc> hmc_;
	std::unique_ptr<I40eDataPath> data_;
	bool lse_ = false, link_up_ = false;
	uint8_t speed_ = 0x10;
	uint16_t next_seid_ = 512;
	uint16_t next_stat_ = 0;
	std::atomic<unsigned> irq0_raised_{0};
	std::vector<std::pair<uint32_t, uint32_t>> global_writes_;
};

class I40eCard : public Card {
public:
	I40eCard(ovx_platform::FakePciTree &tree, I40eVariant v, const std::string &addr,
		 const I40eConfig &cfg = I40eConfig());
	~I40eCard() override;
	bool ok() const;
	I40eVariant variant() const { return variant_; }
	const I40eVariantRow &row() const { return row_; }
	const I40eConfig &config() const { return cfg_; }
	I40eFunction &function(unsigned n) { return *fns_[n]; }
	/* The carrier on port `fn`: new link information in the firmware and,
	 * with link events on, event 0x0607 (firmware speed code). */
	void set_carrier(unsigned fn, bool up, uint8_t speed = 0x10) { fns_[fn]->set_link(up, speed); }
	unsigned functions() const { return unsigned(fns_.size()); }
	CmdQueue &aq(unsigned n) { return fns_[n]->aq(); }
	std::vector<uint16_t> &nvm() { return nvm_; }

	/* Opcodes answered ENOSYS, in order. */
	std::vector<uint16_t> unknown_opcodes() const;

	/* Knobs. */
	/* Another owner holds the NVM for `ms` more (0: free); each refused
	 * request answers EBUSY with the time left. */
	void nvm_owner(uint64_t ms);
	/* A granted NVM lease is this long (ms). */
	void nvm_lease(uint32_t ms) { lease_ms_ = ms; }
	/* GLVFGEN_TIMER's value at virtual time 0 (to test its wrap). */
	void timer_start(uint32_t v) { timer_start_ = v; }
	/* After a PF reset only the core-done bit shows in GLNVM_ULD. */
	void uld_core_only(bool on) { uld_core_only_ = on; }
	/* The NVM resource requests seen. */
	unsigned nvm_requests() const { return nvm_requests_; }

	uint32_t timer() const;

private:
	friend class I40eFunction;
	I40eVariant variant_;
	const I40eVariantRow &row_;
	I40eConfig cfg_;
	std::vector<uint16_t> nvm_;
	std::vector<std::unique_ptr<I40eFunction>> fns_;
	std::vector<uint16_t> unknown_;
	uint64_t owner_until_us_ = 0;
	int holder_ = -1;           /* function holding the NVM, -1 none */
	uint64_t held_until_us_ = 0;
	uint32_t lease_ms_ = 3000;
	uint32_t timer_start_ = 0;
	bool uld_core_only_ = false;
	unsigned nvm_requests_ = 0;
};

} // namespace ovx::model

#endif /* I40E_MODEL_H */
