/*
 * The board as a "-d" plug-in: an operator who cannot write C++ puts a
 * topology file (zeda2.topology) beside this shared object and loads it
 * before the buses scan:
 *
 *   DPRC=dprc.2 rovan -d /opt/kova/zeda2_board.so --no-pci ...
 *
 * The file is read from the plug-in's own directory only: neither the
 * environment nor the working directory chooses what the board is.
 */
#include <dlfcn.h>
#include <stdlib.h>

#include <memory>
#include <string>

#include "fake_pci_tree.h"
#include "ovx_log.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

struct Instance {
	ovx::platform::FakePciTree tree;
	std::unique_ptr<Board> board;
};
Instance *g_board;

void stop_board()
{
	if (g_board != nullptr && g_board->board)
		ovx_log(OVX_LOG_NOTICE, OVX_LOGTYPE_EAL, "zeda2 board counters:\n%s", g_board->board->counters().c_str());
	delete g_board;
	g_board = nullptr;
}

std::string own_directory()
{
	Dl_info info{};
	if (dladdr(reinterpret_cast<void *>(&own_directory), &info) == 0 || info.dli_fname == nullptr)
		return "";
	const std::string path = info.dli_fname;
	const size_t slash = path.rfind('/');
	return slash == std::string::npos ? "." : path.substr(0, slash);
}

__attribute__((constructor)) void start_board()
{
	const std::string dir = own_directory();
	Topology t;
	std::string error;
	if (dir.empty() || !ovx::zeda2_model::load_topology(dir + "/" + ovx::zeda2_model::TOPOLOGY_FILE, &t, &error)) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "zeda2 board: %s\n", error.empty() ? "no directory" : error.c_str());
		return;
	}
	auto *b = new Instance;
	b->board = std::make_unique<Board>(b->tree, t);
	if (!b->board->ok()) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "zeda2 board: cannot build %s\n", t.container.c_str());
		delete b;
		return;
	}
	b->tree.activate();
	g_board = b;
	/* Registered after the statics the board's construction first used,
	 * so it runs before they are destroyed. */
	atexit(stop_board);
	ovx_log(OVX_LOG_INFO, OVX_LOGTYPE_EAL, "zeda2 board: %s with %zu entries\n", t.container.c_str(),
		t.objects.size());
}

} // namespace
