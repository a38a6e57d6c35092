/*
 * The 40 GbE PF port on its controller model runs the conformance list
 * every Ethernet port driver runs, plugged through the PCI bus of the fake
 * tree as on hardware: the runtime probes the function at start-up; the
 * list takes it away and plugs it itself.
 */
#include <memory>
#include <string>

#include "fake_pci_tree.h"
#include "i40e_model.h"
#include "test_port_conformance.h"

namespace {

std::unique_ptr<ovx_platform::FakePciTree> g_tree;
std::unique_ptr<ovx::model::I40eCard> g_card;

std::string card_environment()
{
	g_tree = std::make_unique<ovx_platform::FakePciTree>();
	ovx::model::I40eConfig cfg;
	cfg.uio_no = 3;
	cfg.queue_pairs = 128;
	g_card = std::make_unique<ovx::model::I40eCard>(*g_tree, ovx::model::I40eVariant::xl710_api15, "0000:09:00.0",
							cfg);
	if (!g_card->ok())
		return "the 40 GbE model could not be made";
	g_card->function(0).fn().set_strict(0, true);
	g_card->set_carrier(0, true);
	g_tree->activate();
	return "";
}

const ovx_test::port_setting model_setting = {
	.huge = true,
	.eal_args = ovx_test::pci_eal_args,
	.bus = "pci",
	.ready = ovx_test::unplug_probed_pci,
	.link_after_stop = "the link follows the model's carrier: a stop sets the PHY down, which the firmware "
			   "model takes without dropping the carrier",
	.no_queue_stats = "the controller counts per port and VSI: the statistics fill no queue counters",
	.no_secondary = "a PCI function has one port, made by the primary: a secondary attaches to that "
			"port and makes none of its own",
};

} // namespace

OVX_PORT_CONFORMANCE(I40e, {"0000:09:00.0", "", nullptr, card_environment, &model_setting});
