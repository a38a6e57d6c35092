/* rovan over the engine's two MACs: the fixture of the rovan tests. */
#ifndef ROVAN_PFE_H
#define ROVAN_PFE_H

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "pfe_board.h"
#include "rovan.h"
#include "test_rovan_model.h"

namespace pfe_test {

using namespace ovx_test::rovan_model;

class RovanPfeModel : public PfeBoard {
protected:
	/* rovan over the two ports: each MAC's counts are what its wire
	 * carried and what its port's statistics say. */
	void forward(const Wires &w)
	{
		auto mac = [](uint16_t p) {
			std::array<uint8_t, 6> m;
			port_mac(p, m.data());
			return m;
		};
		forward_and_compare_ports(w,
					  {"MAC 0, port 0", [&] { return mac(0); }, [&] { return pfe().gemac(0).received(); },
					   [&] { return pfe().gemac(0).sent(); }},
					  {"MAC 1, port 1", [&] { return mac(1); }, [&] { return pfe().gemac(1).received(); },
					   [&] { return pfe().gemac(1).sent(); }});
		EXPECT_EQ(pfe().dma_faults(), 0u);
		EXPECT_EQ(pfe().overwrites(), 0u);
	}
	/* The board, made-up IO addresses and the runtime's arguments for rovan. */
	bool prepare(ovx_test::EalArgs &eal)
	{
		if (!start() || ovx_mem_set_made_up_iova(IOVA_BASE) != 0)
			return false;
		eal.no_huge().mem_mb(512).arg("-l").arg("0").arg("--vdev=eth_pfe0").arg("--vdev=eth_pfe1");
		return true;
	}
};

} // namespace pfe_test

#endif /* ROVAN_PFE_H */
