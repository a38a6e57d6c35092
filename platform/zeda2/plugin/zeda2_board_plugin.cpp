/*
 * The board as a "-d" plug-in: an operator who cannot write C++ puts a
 * topology file (zeda2.topology) beside this shared object and loads it
 * before the buses scan:
 *
 *   DPRC=dprc.2 rovan -d /opt/kova/zeda2_board.so --no-pci ...
 *
 * Each DPNI's back end is a line of the file (a pcap file read in and one
 * written out, a tap by name, the wire to another DPNI); the board's
 * counters are logged when the program ends.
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
#include "qm_engine.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Topology;

struct Instance {
	ovx::platform::FakePciTree tree;
	std::unique_ptr<Board> board;
};
Instance *g_board;
/* Buffers each pool of the queue manager holds at most. */
constexpr uint32_t POOL_BUFFERS = 16384;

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
	/* Each buffer pool object stands for a pool of the queue manager, with
	 * the id the firmware gives "dpbp.N" (N % 255 + 1). */
	for (const std::string &o : t.objects) {
		if (o.compare(0, 5, "dpbp.") != 0)
			continue;
		const unsigned long n = strtoul(o.c_str() + 5, nullptr, 10);
		const uint16_t bpid = uint16_t(n % 255 + 1);
		if (!b->board->qm().bp_exists(bpid) && b->board->qm().bp_create(bpid, POOL_BUFFERS) != 0) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "zeda2 board: cannot make the pool of %s\n", o.c_str());
			delete b;
			return;
		}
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
