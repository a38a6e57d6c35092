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
	void forward(const Wires &w)
	{
		std::array<uint8_t, 6> macs[2];
		for (uint16_t p = 0; p < 2; p++)
			port_mac(p, macs[p].data());
		const uint8_t *port_mac_of[2] = {macs[0].data(), macs[1].data()};
		uint64_t rx[2] = {}, tx[2] = {};
		RovanRun run;
		forward_and_check(w, port_mac_of, [&] {
			for (unsigned p = 0; p < 2; p++) {
				rx[p] = pfe().gemac(p).received();
				tx[p] = pfe().gemac(p).sent();
			}
		}, &run);
		for (unsigned p = 0; p < 2; p++) {
			SCOPED_TRACE("port " + std::to_string(p));
			EXPECT_EQ(rx[p], run.in(p));
			EXPECT_EQ(tx[p], run.got[p].size());
			ASSERT_EQ(run.st_ret[p], 0);
			EXPECT_EQ(run.st[p].ipackets, rx[p]);
			EXPECT_EQ(run.st[p].opackets, tx[p]);
			EXPECT_EQ(run.st[p].ibytes, run.in_bytes(p));
			EXPECT_EQ(run.st[p].obytes, run.out_bytes(p));
		}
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
