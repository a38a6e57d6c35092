/*
 * The zeda2 security-engine device of a DPSECI on the board runs the
 * conformance list every crypto driver runs. The runtime probes the DPSECI
 * at start-up; the list plugs and unplugs it through the test's own bus
 * over the kyrmc device list (kyrmc_plug_bus.h), as the zeda2 port's list
 * does. Its round trips are AES-CBC sessions (it takes no sessionless
 * operations).
 */
#include <string>

#include "kyrmc_plug_bus.h"
#include "test_crypto_conformance.h"

namespace {

std::string board_environment()
{
	if (kyrmc_plug::make_board({"dpmcp.1", "dpseci.1", "dpbp.3", "dpio.31", "dpio.33"}) == nullptr)
		return "the zeda2 board could not be made";
	kyrmc_plug::activate_board();
	return "";
}

std::string take_over()
{
	return kyrmc_plug::take_over("crypto_zeda2_sec", "dpseci.1");
}

} // namespace

OVX_CRYPTO_CONFORMANCE(Zeda2Sec, {"dpseci.1", "", take_over, ovx_test::conformance_aes_cbc, 0, kyrmc_plug::kBusName, "dpsec-1",
				  board_environment, kyrmc_plug::give_back,
				  "a secondary attaches to the primary's device of the DPSECI and makes none of its own"});
