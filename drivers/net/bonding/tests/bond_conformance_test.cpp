/*
 * The bonded port over two tap members made beside it in each process (a
 * null port takes no MAC address, which every bonding mode gives its
 * members).
 */
#include <string>

#include "ovx_bus_vdev.h"
#include "test_port_conformance.h"

namespace {

const char *const members[2][2][2] = {{{"net_tap_bcm0", "iface=kbcm0"}, {"net_tap_bcm1", "iface=kbcm1"}},
				      {{"net_tap_bcs0", "iface=kbcs0"}, {"net_tap_bcs1", "iface=kbcs1"}}};

std::string make_members(const ovx_test::port_conformance &)
{
	for (const auto &m : members[ovx_test::is_secondary() ? 1 : 0]) {
		if (ovx_vdev_init(m[0], m[1]) != 0)
			return std::string("cannot make the member ") + m[0];
	}
	return "";
}

void remove_members(const ovx_test::port_conformance &)
{
	for (const auto &m : members[ovx_test::is_secondary() ? 1 : 0])
		ovx_vdev_uninit(m[0]);
}

std::string bond_args(const ovx_test::port_conformance &)
{
	return ovx_test::is_secondary() ? "mode=0,slave=net_tap_bcs0,slave=net_tap_bcs1"
					: "mode=0,slave=net_tap_bcm0,slave=net_tap_bcm1";
}

const ovx_test::port_setting bond_setting = {
	.ready = make_members,
	.finish = remove_members,
	.args = bond_args,
};

} // namespace

OVX_PORT_CONFORMANCE(Bonding, {"net_bonding_conf", "", nullptr, ovx_test::tap_environment, &bond_setting});
