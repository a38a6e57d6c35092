/*
 * The 82599 card with two VFs on function 0 for a test program: the PF
 * 0000:02:00.0 and its VFs 0000:02:10.0 and 0000:02:10.2 bound to vfio-pci
 * in one group of the VFIO stand-in, probed by the runtime's scan
 * ("net_ixgbe" and "net_ixgbe_vf"). Every function's DMA goes through the
 * stand-in's container, so the runtime runs without hugepages.
 *
 *   ovx_test::IxgbeSriovWorld *const g_world = ovx_test::IxgbeSriovWorld::install();
 *   ...
 *   ASSERT_TRUE(g_world->up) << g_world->why;
 *   g_world->card->vf(0).regs() ... g_world->port(ovx_test::IxgbeSriovWorld::VF0)
 */
#ifndef TEST_IXGBE_SRIOV_WORLD_H
#define TEST_IXGBE_SRIOV_WORLD_H

#include <stdint.h>

#include "ixgbe_model.h"
#include "ovx_dev.h"
#include "ovx_ethdev.h"
#include "test_model_world.h"

namespace ovx_test {

struct IxgbeSriovWorld : ModelWorld {
	static constexpr const char *PF = "0000:02:00.0", *VF0 = "0000:02:10.0", *VF1 = "0000:02:10.2";
	static constexpr int GROUP = 31;
	ovx::model::Ixgbe82599Card *card = nullptr;

	IxgbeSriovWorld() { no_huge = true; }

	static IxgbeSriovWorld *install() { return ModelWorld::install<IxgbeSriovWorld>(); }

	/* The port the scan made for `name`, UINT16_MAX when none. */
	static uint16_t port(const char *name)
	{
		uint16_t p = UINT16_MAX;
		return ovx_eth_dev_get_port_by_name(name, &p) == 0 ? p : UINT16_MAX;
	}

protected:
	/* The ports go before the board: their interrupt callbacks and the
	 * stand-in's eventfds stop before the models they reach. VFs first. */
	void stop() override
	{
		for (const char *name : {VF0, VF1, PF}) {
			uint16_t p = 0;
			if (ovx_eth_dev_get_port_by_name(name, &p) != 0)
				continue;
			ovx_eth_dev_stop(p);
			ovx_eal_hotplug_remove("pci", name);
		}
	}
	bool build(ModelBoard &board) override
	{
		if (!board.vfio()) {
			why = "the VFIO stand-in did not install";
			return false;
		}
		ovx::model::IxgbeSriovOptions sriov;
		sriov.vfs = 2;
		card = &board.add<ovx::model::Ixgbe82599Card>(PF, -1, ovx::model::IxgbeImageOptions(),
							      ovx::model::Ixgbe82599Card::backplane, GROUP, 64u, sriov);
		if (!card->ok()) {
			why = "the card's functions were not made";
			return false;
		}
		card->knobs.anlp1_ms = 0;
		return true;
	}
};

} // namespace ovx_test

#endif /* TEST_IXGBE_SRIOV_WORLD_H */
