/*
 * Small answerers for the indirect registers of the 1 GbE controllers, on
 * a routed register window: a PHY behind MDI_CTRL (optionally with the
 * GG82563 paging of registers 22 and 29, the model library's page scheme) and the KMRN registers behind
 * KMRN_CTRL_STATUS. Each answers at once and keeps what was written.
 *
 *   ovx::model::RegWindow win;
 *   MdicPhy phy(win.regs());  phy.regs[PHY_ID1] = 0x0141;
 *   KmrnRegs kmrn(win.regs()); kmrn.regs[0x1f] = 0x0004;
 */
#ifndef E1000_RESPONDERS_H
#define E1000_RESPONDERS_H

#include <map>
#include <vector>

#include "e1000_hw.h"
#include "model_phy.h"
#include "model_regs.h"

struct MdicPhy {
	std::map<u32, u16> regs; /* by (page << 5) | register when paged, else register */
	ovx::model::PhyPages pages; /* the model library's page schemes */
	std::vector<u32> writes;    /* offsets written, in order */

	explicit MdicPhy(ovx::model::RegFile &f, bool gg82563_paging = false)
	{
		pages.scheme = gg82563_paging ? ovx::model::PageScheme::gg82563 : ovx::model::PageScheme::none;
		f.declare({MDI_CTRL, 0, ovx::model::RegKind::rw}, nullptr,
			  [this](ovx::model::RegFile &r, uint32_t off, uint32_t v, uint32_t) {
				  const u32 reg = (v & MDI_CTRL_REG_MASK) >> MDI_CTRL_REG_SHIFT;
				  const u32 key = pages.page_of(reg) << 5 | reg;
				  if (v & MDI_CTRL_OP_READ) {
					  r.set(off, (v & ~MDI_CTRL_DATA_MASK) | regs[key] | MDI_CTRL_READY);
					  return;
				  }
				  regs[key] = u16(v);
				  writes.push_back(key);
				  pages.select(reg, u16(v & MDI_CTRL_DATA_MASK));
				  r.set(off, v | MDI_CTRL_READY);
			  });
	}
};

struct KmrnRegs {
	static constexpr u32 REN = 0x00200000;
	std::map<u32, u16> regs;
	std::vector<std::pair<u32, u16>> writes;

	explicit KmrnRegs(ovx::model::RegFile &f)
	{
		f.declare({KMRN_CTRL_STATUS, 0, ovx::model::RegKind::rw}, nullptr,
			  [this](ovx::model::RegFile &r, uint32_t off, uint32_t v, uint32_t) {
				  const u32 reg = (v >> 16) & 0x1f;
				  if (v & REN) {
					  r.set(off, (v & 0x001f0000) | regs[reg]);
					  return;
				  }
				  regs[reg] = u16(v);
				  writes.emplace_back(reg, u16(v));
			  });
	}
};

#endif /* E1000_RESPONDERS_H */
