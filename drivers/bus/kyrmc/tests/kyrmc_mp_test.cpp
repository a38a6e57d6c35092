/*
 * A primary and a secondary on the one command portal: the secondary maps
 * it without the version query and creates DPIO records only, and then
 * both send commands at once; every answer must be its own command's.
 */
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_pci_tree.h"
#include "mc_dpni.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_memzone.h"
#include "ovx_test_env.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

std::vector<std::string> created;

int record(const char *kind, int id)
{
	created.push_back(std::string(kind) + "." + std::to_string(id));
	return 0;
}
int dpio_create(int, struct vfio_device_info *, int id) { return record("dpio", id); }
int dpbp_create(int, struct vfio_device_info *, int id) { return record("dpbp", id); }
int dpcon_create(int, struct vfio_device_info *, int id) { return record("dpcon", id); }

struct ovx_zeda2_object obj_dpio = {{nullptr, nullptr}, "dpio", ZEDA2_IO, dpio_create};
struct ovx_zeda2_object obj_dpbp = {{nullptr, nullptr}, "dpbp", ZEDA2_BPOOL, dpbp_create};
struct ovx_zeda2_object obj_dpcon = {{nullptr, nullptr}, "dpcon", ZEDA2_CON, dpcon_create};

/* The bus probes during ovx_eal_init(): the handlers must be there first. */
struct Handlers {
	Handlers()
	{
		ovx_kyrmc_object_register(&obj_dpio);
		ovx_kyrmc_object_register(&obj_dpbp);
		ovx_kyrmc_object_register(&obj_dpcon);
	}
} handlers;

constexpr unsigned COMMANDS = 10000;
constexpr const char *SHARED = "kyrmc_mp_test";

struct Shared {
	std::atomic<uint32_t> secondary_started;
	std::atomic<uint32_t> secondary_done;
};

/* Sends `n` queries for the interface's queuing destination, which is its
 * own id; the count of answers that belonged to another command. */
unsigned hammer(uint16_t dpni_id, unsigned n, const std::atomic<uint32_t> *until = nullptr)
{
	struct mc_io io = {ovx_mcp_ptr_list[0]};
	uint16_t token = 0;
	if (dpni_open(&io, 0, dpni_id, &token) != 0)
		return n;
	unsigned wrong = 0;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	for (unsigned i = 0; i < n || (until != nullptr && until->load() == 0); i++) {
		uint16_t qdid = 0xFFFF;
		if (dpni_get_qdid(&io, 0, token, DPNI_QUEUE_TX, &qdid) != 0 || qdid != dpni_id)
			wrong++;
		if (std::chrono::steady_clock::now() > deadline)
			break;
	}
	dpni_close(&io, 0, token);
	return wrong;
}

TEST(KyrmcMp, PrimaryAndSecondaryShareThePortal)
{
	OVX_TEST_REQUIRE_HUGEPAGES();
	ovx::platform::FakePciTree tree;
	Topology t;
	t.objects = {"dpni.1", "dpni.2", "dpbp.3", "dpcon.4", "dpio.7", "dpmcp.1"};
	Board board(tree, t);
	ASSERT_TRUE(board.ok());
	tree.activate();
	setenv("DPRC", t.container.c_str(), 1);
	ovx_test::EalArgs args;
	args.huge().socket_mem_mb(64);
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(created, (std::vector<std::string>{"dpcon.4", "dpbp.3", "dpio.7"}));
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	const struct ovx_memzone *mz = ovx_memzone_reserve(SHARED, sizeof(Shared), -1, 0);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<Shared *>(mz->addr);
	const uint64_t versions_before = board.firmware().commands();

	ovx_test::ChildResult r;
	std::thread child([&] { r = ovx_test::run_secondary("KyrmcMp.SecondaryBody", 120); });
	/* Start hammering once the secondary has probed, and go on until it is done. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	while (shared->secondary_started.load() == 0 && std::chrono::steady_clock::now() < deadline)
		std::this_thread::yield();
	const unsigned wrong = hammer(1, COMMANDS, &shared->secondary_done);
	child.join();
	EXPECT_EQ(r.exit_code, 0) << r.output;
	EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
	EXPECT_EQ(wrong, 0u) << "answers that belonged to the secondary's commands";

	unsigned version_queries = 0;
	for (uint16_t id : board.firmware().history())
		version_queries += id == 0x8311;
	EXPECT_EQ(version_queries, 1u) << "the secondary does not query the firmware version";
	EXPECT_GE(board.firmware().commands() - versions_before, 2u * COMMANDS);
}

OVX_TEST_BODY(KyrmcMp, SecondaryBody)
{
	OVX_TEST_SECONDARY_ONLY();
	ovx::platform::FakePciTree tree = ovx::platform::FakePciTree::attach_inherited();
	tree.activate();
	ovx_test::EalArgs args;
	ASSERT_GE(args.init(), 0);
	EXPECT_EQ(created, (std::vector<std::string>{"dpio.7"})) << "a secondary creates DPIO records only";
	ASSERT_NE(ovx_mcp_ptr_list, nullptr);
	const struct ovx_memzone *mz = ovx_memzone_lookup(SHARED);
	ASSERT_NE(mz, nullptr);
	auto *shared = static_cast<Shared *>(mz->addr);
	shared->secondary_started.store(1);
	const unsigned wrong = hammer(2, COMMANDS);
	shared->secondary_done.store(1);
	EXPECT_EQ(wrong, 0u) << "answers that belonged to the primary's commands";
}

} // namespace
