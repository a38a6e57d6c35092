/*
 * The first-generation zeda platform as a driver finds it, configured by a
 * topology record before ovx_eal_init():
 *
 *   files under the path root  "/proc/device-tree" (directories and
 *                              big-endian property files for the frame
 *                              managers, MACs, ports, pools, the queue and
 *                              buffer managers and their portals, the
 *                              security engine, the PFE), the sysfs node
 *                              "soc:kyr,zeda" and "/sys/devices/soc0/soc_id";
 *   "/dev/mem"                 the model's register blocks only (each FMan's
 *                              CCSR with its MAC and port blocks, the QMan
 *                              and BMan CCSR, the PFE's CBUS); every other
 *                              offset refused;
 *   "/dev/kyr-uszeda", "-irq"  identifier ranges, portal windows and their
 *                              interrupt bindings.
 *
 *   ovx::zeda_model::Topology t = ovx::zeda_model::Topology::standard();
 *   ovx::zeda_model::Board board(t);           // the root is a fresh directory
 *   ... of_init_path("/proc/device-tree"), fman_init(), ...
 *   board.fman(0).get(mac_reg + 0x8);          // the MAC's command register
 *
 * Registers are big-endian register files (model_regs.h). What a driver
 * does wrong (a refused offset, a block unmapped with another length, an
 * unknown request, a release of ids it does not hold) is counted in
 * violations(), never a crash. The model includes no driver header.
 */
#ifndef ZEDA_MODEL_H
#define ZEDA_MODEL_H

#include <stdint.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "model_regs.h"
#include "zeda_qbman_model.h"

namespace ovx::zeda_model {

class PfeModel;
class FmDevices;

enum class MacKind : uint8_t { g1, g10, memac };

struct Mac {
	MacKind kind = MacKind::memac;
	std::string phy = "sgmii";   /* memac's "phy-connection-type"; empty: none */
	uint32_t reg = 0xE0000;      /* the MAC block's offset in its FMan */
	std::array<uint8_t, 6> addr{0x00, 0x04, 0x9F, 0x00, 0x00, 0x01};
	uint16_t tx_channel = 0x800;
	uint32_t rx_err_fqid = 0x100, rx_def_fqid = 0x101, tx_err_fqid = 0x102, tx_conf_fqid = 0x103;
	std::vector<unsigned> pools{0}; /* indexes into Topology::pools */
	bool disabled = false;
};

struct Fman {
	uint32_t cell_index = 0;
	uint64_t ccsr = 0x1A00000;   /* physical address of the CCSR block */
	uint8_t ip_rev = 6;          /* the IP major revision */
	std::vector<Mac> macs;
};

struct Pool {
	uint32_t bpid = 0;
	bool cfg = true;             /* has "kyr,bpool-ethernet-cfg" */
	uint64_t count = 0, size = 0, base = 0;
};

struct Topology {
	std::vector<Fman> fmans;
	std::vector<Pool> pools;
	std::string qman_portal_rev = "3.1.2"; /* "kyr,qman-portal-<rev>" */
	std::string bman_portal_rev = "2.1.0";
	unsigned qman_portals = 10, bman_portals = 10;
	uint32_t soc_id = 0x87010010;
	bool sec = true;
	uint32_t sec_era = 8;
	bool pfe = false;
	/* The PFE node's DDR region: made-up IO addresses below 2 GiB
	 * (ovx_mem_set_made_up_iova), so the driver finds it in a segment. */
	uint64_t pfe_ddr_iova = 0x40000000;
	uint64_t pfe_ddr_size = 0xC00000;
	/* One FMan of revision 6 with four multi-rate MACs (indexes 1, 3, 5, 2)
	 * and one pool. */
	static Topology standard();
};

/* The physical addresses of the blocks other than the FMans. */
constexpr uint64_t qman_ccsr_pa = 0x318000;
constexpr uint64_t bman_ccsr_pa = 0x31A000;
/* The PFE's CBUS window (Topology::pfe), 12 MiB. */
constexpr uint64_t pfe_cbus_pa = 0x4000000;

class Board {
public:
	explicit Board(const Topology &t);
	~Board();
	Board(const Board &) = delete;
	Board &operator=(const Board &) = delete;

	/* False when the root, a file or a claim could not be made. */
	bool ok() const { return ok_; }
	const std::string &root() const;
	const Topology &topology() const { return topo_; }

	/* FMan f's CCSR register file (MAC and port blocks at their offsets). */
	ovx::model::RegFile &fman(unsigned f);
	/* The offset of MAC m's receive-port block in its FMan. */
	static uint32_t rx_port_of(const Mac &m);
	static uint32_t tx_port_of(const Mac &m);
	/* The 64 buckets of MAC m's multicast hash, bit n = bucket n. */
	uint64_t mac_hash(unsigned f, unsigned m) const;
	/* The statistics clear never completes (its bit reads as set). */
	void stall_stats_clear(unsigned f, unsigned m, bool on);
	/* The queue and buffer managers behind the portals (zeda_qbman_model.h). */
	QbmanModel &qbman();
	/* The BMan register block (pool thresholds, free counts). */
	ovx::model::RegFile &bman_ccsr();
	/* The packet-forwarding engine (pfe_model.h), null without Topology::pfe. */
	PfeModel *pfe();
	/* The kernel frame-manager driver's devices (zeda_fm_model.h). */
	FmDevices &fm();
	/* Mappings of "/dev/mem" currently handed out. */
	size_t mem_mappings() const;

	/* Portal p of type 0 (QMan) or 1 (BMan): mapped, and the descriptor of
	 * "/dev/kyr-uszeda-irq" its interrupt is bound to (-1: none). */
	bool portal_mapped(unsigned type, unsigned p) const;
	int portal_irq(unsigned type, unsigned p) const;
	/* Opens of "/dev/kyr-uszeda" seen, and whether opening it fails. */
	unsigned device_opens() const;
	void fail_device_open(bool on);
	/* Grants n ids more than each allocation asks for (a misbehaving
	 * kernel side), while the space has them. */
	void grant_extra(unsigned n);
	/* An identifier the process holds. */
	bool id_held(uint32_t kind, uint32_t id) const;

	unsigned violations() const;
	std::string last_violation() const;

	struct Impl;

private:
	Topology topo_;
	std::unique_ptr<Impl> impl_;
	bool ok_ = false;
};

} // namespace ovx::zeda_model

#endif /* ZEDA_MODEL_H */
