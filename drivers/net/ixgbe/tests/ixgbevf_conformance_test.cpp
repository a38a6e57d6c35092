/*
 * The 10 GbE VF port on the 82599 model: the shared port conformance list
 * with its leak check over VF 0000:02:10.0 of a PF with two VFs, every
 * function on the VFIO stand-in (no hugepages). The PF is started first,
 * as a VF needs (its frames move on the PF's data path, its requests are
 * the PF host's); the list then takes the probed VF and plugs it itself.
 */
#include <memory>
#include <string>

#include "ixgbe_model.h"
#include "ovx_dev.h"
#include "ovx_ethdev.h"
#include "ovx_mbuf.h"
#include "test_model_board.h"
#include "test_port_conformance.h"

namespace {

constexpr const char *PF = "0000:02:00.0";
constexpr int GROUP = 32;

struct Board {
	ovx_test::ModelBoard board;
	std::unique_ptr<ovx::model::Ixgbe82599Card> card; /* goes before the board's tree */
};
std::unique_ptr<Board> g_board;

std::string board_environment()
{
	g_board = std::make_unique<Board>();
	if (!g_board->board.vfio())
		return "the VFIO stand-in did not install";
	ovx::model::IxgbeSriovOptions sriov;
	sriov.vfs = 2;
	g_board->card = std::make_unique<ovx::model::Ixgbe82599Card>(
		g_board->board.tree(), PF, -1, ovx::model::IxgbeImageOptions(), ovx::model::Ixgbe82599Card::backplane,
		GROUP, 64u, sriov);
	if (!g_board->card->ok())
		return "the card's functions were not made";
	g_board->card->knobs.anlp1_ms = 0;
	std::string why;
	return g_board->board.ready(&why) ? "" : why;
}

/* The PF up with one queue pair, then the VF taken over by the list. */
std::string start_pf_take_vf(const ovx_test::port_conformance &p)
{
	if (!ovx_test::is_secondary()) {
		uint16_t pf = 0;
		if (ovx_eth_dev_get_port_by_name(PF, &pf) != 0)
			return "the PF was not probed";
		ovx_mempool *mp = ovx_mempool_lookup("conf_pool");
		ovx_eth_conf conf{};
		if (ovx_eth_dev_configure(pf, 1, 1, &conf) != 0 || ovx_eth_rx_queue_setup(pf, 0, 64, 0, nullptr, mp) != 0 ||
		    ovx_eth_tx_queue_setup(pf, 0, 64, 0, nullptr) != 0 || ovx_eth_dev_start(pf) != 0)
			return "the PF did not start";
	}
	return ovx_test::unplug_probed_pci(p);
}

/* The PF goes, then the board: before the program's exit, which takes
 * the VFIO stand-in's registry away before a static board would go. */
void remove_pf(const ovx_test::port_conformance &)
{
	if (ovx_test::is_secondary())
		return;
	uint16_t pf = 0;
	if (ovx_eth_dev_get_port_by_name(PF, &pf) == 0) {
		ovx_eth_dev_stop(pf);
		ovx_eal_hotplug_remove("pci", PF);
	}
	g_board.reset();
}

const ovx_test::port_setting vf_setting = {
	.eal_args = ovx_test::pci_eal_args,
	.bus = "pci",
	.ready = start_pf_take_vf,
	.finish = remove_pf,
	.link_after_stop = "a VF's link is its PF's (VFLINKS): it stays up while the PF runs",
	.no_queue_stats = "a VF counts per pool (VFGPRC, VFGPTC...), not per queue",
	.no_secondary = "a PCI function has one port, made by the primary: a secondary attaches to that "
			"port and makes none of its own",
};

} // namespace

OVX_PORT_CONFORMANCE(IxgbeVf, {"0000:02:10.0", "", nullptr, board_environment, &vf_setting});
