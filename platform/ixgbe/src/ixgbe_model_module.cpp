/* Module memories of the 82599 model's cages (ixgbe_model_module.h). */
#include "ixgbe_model_module.h"

#include <algorithm>

namespace ovx::model {

namespace {

/* SFP+: identifier, 10 GbE codes, 1 GbE codes, cable technology, OUI, cable compliance. */
constexpr unsigned SFP_ID = 0, SFP_10G = 3, SFP_1G = 6, SFP_CABLE = 8, SFP_OUI = 37, SFP_CABLE_SPEC = 60;
constexpr uint8_t SFP_IDENTIFIER = 0x03;
// The SR, LR and SX codes also serve qsfp_module, at that layout's own offsets.
constexpr uint8_t C10_SR = 0x10, C10_LR = 0x20, C1_SX = 0x01, C1_LX = 0x02, C1_T = 0x08;
constexpr uint8_t CABLE_PASSIVE = 0x04, CABLE_ACTIVE = 0x08, SPEC_LIMITING = 0x04;
/* QSFP+: identifier, connector, 10/40 GbE codes, 1 GbE codes, cable length, technology, OUI. */
constexpr unsigned Q_ID = 0, Q_CONNECTOR = 0x82, Q_10G = 0x83, Q_1G = 0x86, Q_LENGTH = 0x92, Q_TECH = 0x93,
		   Q_OUI = 0xA5;
constexpr uint8_t Q_IDENTIFIER = 0x0D, Q_ACTIVE = 0x01, Q_CR4 = 0x08, Q_NO_SEPARABLE = 0x23;

// Stores the low 24 bits with the highest byte first: 0x123456 becomes 12, 34, 56 at rising
// offsets. The caller's offset must leave room for three bytes.
void put_oui(I2cMemory &mem, unsigned at, uint32_t oui)
{
	mem.mem[at] = uint8_t(oui >> 16);
	mem.mem[at + 1] = uint8_t(oui >> 8);
	mem.mem[at + 2] = uint8_t(oui);
}

} // namespace

void sfp_module(I2cMemory &mem, SfpKind kind, uint32_t oui)
{
	// Clearing comes first because the cases below set only their own bytes; codes of a previous
	// module would otherwise stay and mix with the new ones. An empty cage is left all zero.
	std::fill(mem.mem.begin(), mem.mem.end(), 0);
	// Reset for SfpKind::none as well, so a setting made for the previous module does not carry
	// over.
	mem.vanish_after = -1;
	if (kind == SfpKind::none)
		return;
	mem.mem[SFP_ID] = SFP_IDENTIFIER;
	put_oui(mem, SFP_OUI, oui);
	switch (kind) {
	case SfpKind::sr: mem.mem[SFP_10G] = C10_SR; break;
	case SfpKind::lr: mem.mem[SFP_10G] = C10_LR; break;
	case SfpKind::passive: mem.mem[SFP_CABLE] = CABLE_PASSIVE; break;
	// Limiting and linear active cables share the technology byte and differ only in the
	// compliance byte, which stays 0 for linear.
	case SfpKind::active_limiting:
		mem.mem[SFP_CABLE] = CABLE_ACTIVE;
		mem.mem[SFP_CABLE_SPEC] = SPEC_LIMITING;
		break;
	case SfpKind::active_linear: mem.mem[SFP_CABLE] = CABLE_ACTIVE; break;
	case SfpKind::base_sx: mem.mem[SFP_1G] = C1_SX; break;
	case SfpKind::base_lx: mem.mem[SFP_1G] = C1_LX; break;
	case SfpKind::base_t: mem.mem[SFP_1G] = C1_T; break;
	// A dual-rate module fills both code bytes, so it shows its 10 GbE and its 1 GbE ability
	// together.
	case SfpKind::sx_sr:
		mem.mem[SFP_10G] = C10_SR;
		mem.mem[SFP_1G] = C1_SX;
		break;
	case SfpKind::lx_lr:
		mem.mem[SFP_10G] = C10_LR;
		mem.mem[SFP_1G] = C1_LX;
		break;
	// Already handled by the early return above.
	case SfpKind::none: break;
	}
}

void qsfp_module(I2cMemory &mem, QsfpKind kind, uint32_t oui)
{
	std::fill(mem.mem.begin(), mem.mem.end(), 0);
	mem.vanish_after = -1;
	if (kind == QsfpKind::none)
		return;
	mem.mem[Q_ID] = Q_IDENTIFIER;
	put_oui(mem, Q_OUI, oui);
	switch (kind) {
	case QsfpKind::cr4: mem.mem[Q_10G] = Q_CR4; break;
	case QsfpKind::sr: mem.mem[Q_10G] = C10_SR; break;
	case QsfpKind::lr: mem.mem[Q_10G] = C10_LR; break;
	case QsfpKind::active: mem.mem[Q_10G] = Q_ACTIVE; break;
	// Both Ethernet code bytes stay 0 here; connector, cable length and technology are what mark
	// this kind.
	case QsfpKind::active_optical:
		mem.mem[Q_CONNECTOR] = Q_NO_SEPARABLE;
		mem.mem[Q_LENGTH] = 3;
		mem.mem[Q_TECH] = 0x00; /* 850 nm VCSEL */
		break;
	case QsfpKind::sx_sr:
		mem.mem[Q_10G] = C10_SR;
		mem.mem[Q_1G] = C1_SX;
		break;
	case QsfpKind::none: break;
	}
}

} // namespace ovx::model
