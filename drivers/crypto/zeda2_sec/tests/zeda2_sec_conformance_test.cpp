/*
 * The zeda2 security-engine device of a DPSECI on the board runs the
 * conformance list every crypto driver runs. The runtime probes the DPSECI
 * at start-up; the list plugs and unplugs it through the test's own bus
 * over the kyrmc device list (kyrmc_plug_bus.h), as the zeda2 port's list
 * does. Its round trips are AES-CBC sessions (it takes no sessionless
 * operations).
 */
#include <stdlib.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "kyrmc_plug_bus.h"
#include "qm_engine.h"
#include "test_crypto_conformance.h"
#include "zeda2_model.h"

namespace {

/* Kept to the end of the process and never destroyed: the runtime holds
 * the board's descriptors until exit, after the model's own statics go. */
ovx::platform::FakePciTree *g_tree;
ovx::zeda2_model::Board *g_board;

/* The tree's files in /dev/shm would outlive the process: they go when the
 * program's tests are done, before the runtime's exit. */
class TreeFiles : public testing::Environment {
public:
	void TearDown() override
	{
		if (g_tree == nullptr)
			return;
		std::error_code ec;
		std::filesystem::remove_all(g_tree->root(), ec);
	}
};
[[maybe_unused]] const testing::Environment *const g_tree_files = testing::AddGlobalTestEnvironment(new TreeFiles);

std::string board_environment()
{
	g_tree = new ovx::platform::FakePciTree();
	ovx::zeda2_model::Topology t;
	t.objects = {"dpmcp.1", "dpseci.1", "dpbp.3", "dpio.31", "dpio.33"};
	g_board = new ovx::zeda2_model::Board(*g_tree, t);
	if (!g_board->ok() || g_board->qm().bp_create(3 % 255 + 1, 1024) != 0)
		return "the zeda2 board could not be made";
	g_tree->activate();
	setenv("DPRC", t.container.c_str(), 1);
	return "";
}

std::string take_over()
{
	return kyrmc_plug::take_over("crypto_zeda2_sec", "dpseci.1");
}

uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

ovx_crypto_sym_xform *aes_cbc()
{
	static ovx_crypto_sym_xform x{};
	x.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	x.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {key, 16}, {sizeof(ovx_crypto_op), 16}};
	return &x;
}

} // namespace

OVX_CRYPTO_CONFORMANCE(Zeda2Sec, {"dpseci.1", "", take_over, aes_cbc, 0, kyrmc_plug::kBusName, "dpsec-1",
				  board_environment, kyrmc_plug::give_back,
				  "a secondary attaches to the primary's device of the DPSECI and makes none of its own"});
