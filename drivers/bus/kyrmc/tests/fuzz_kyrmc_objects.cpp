/*
 * Random attribute answers into the object handlers and the bus probe: the
 * input picks the board's objects and SoC, the attribute values the
 * firmware answers for them (any value, also outside the drivers' arrays)
 * and, optionally, chaos answers for one command kind. The bus scans and
 * probes the board as at start-up; every DPIO record it keeps has a QBMan
 * portal id below 64 and a software portal, every DPCON record names a
 * DPCON of the board, and nothing is left open, mapped or allocated once
 * the records are given back (the runtime's heap included).
 *
 * Input: byte 0 the objects, byte 1 the SoC, byte 2 the chaos knob (bit 7
 * on; bits 0-2 the command kind; bytes 3-10 the seed), then records of one
 * field byte and an 8-byte value.
 */
#include <dirent.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "fake_pci_tree.h"
#include "kyrmc_private.h"
#include "mc_cmd.h"
#include "mc_dpbp.h"
#include "mc_dpci.h"
#include "mc_dpcon.h"
#include "mc_dpio.h"
#include "mc_dpmng.h"
#include "ovx_bus_kyrmc.h"
#include "ovx_eal.h"
#include "ovx_log.h"
#include "ovx_malloc.h"
#include "ovx_memzone.h"
#include "ovx_vfio.h"
#include "ovx_zeda2_dpbp.h"
#include "ovx_zeda2_dpcon.h"
#include "ovx_zeda2_dpci.h"
#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"
#include "zeda2_model.h"

namespace {

using ovx::zeda2_model::Board;
using ovx::zeda2_model::Firmware;
using ovx::zeda2_model::Topology;

constexpr size_t PORTAL_BYTES = 4096; /* the dpmcp's one region */

/* Candidate objects (byte 0 picks among them; a dpmcp is always there),
 * and the command interfaces bits 4 and 5 of byte 1 pick. */
const char *const OBJECTS[] = {"dpio.7", "dpio.40", "dpcon.4", "dpcon.5", "dpio.1", "dpmcp.3", "dpbp.2", "dpni.1"};
const char *const DPCIS[] = {"dpci.3", "dpci.6"};

struct Field {
	const char *object, *name;
};
const Field FIELDS[] = {
	{"dpio.7", "qbman_portal_id"}, {"dpio.7", "qbman_version"},   {"dpio.7", "num_priorities"},
	{"dpio.7", "channel_mode"},    {"dpio.7", "id"},              {"dpio.40", "qbman_portal_id"},
	{"dpio.40", "qbman_version"},  {"dpio.40", "num_priorities"}, {"dpio.1", "qbman_portal_id"},
	{"dpio.1", "id"},              {"dpcon.4", "qbman_ch_id"},    {"dpcon.4", "num_priorities"},
	{"dpcon.4", "id"},             {"dpcon.5", "qbman_ch_id"},    {"dpcon.5", "num_priorities"},
	{"dpci.3", "num_of_priorities"}, {"dpci.3", "id"},            {"dpci.6", "num_of_priorities"},
};

/* Command kinds a chaos knob confuses: the opens, attributes, enable,
 * reset, the version and SoC queries, or every command. */
const int CHAOS_CMDS[] = {MC_CMDID_OPEN(MC_OBJ_DPIO), MC_CMDID_OPEN(MC_OBJ_DPCON), DPIO_CMDID_GET_ATTR,
			  DPCON_CMDID_GET_ATTR,       MC_CMDID_ENABLE,             MC_CMDID_RESET,
			  DPMNG_CMDID_GET_SOC_VERSION, Firmware::any_cmd};

const uint32_t SOCS[] = {0x87030000, 0x87360000, 0x87360010, 0x87030001};

uint64_t word(const uint8_t *p)
{
	uint64_t v = 0;
	memcpy(&v, p, sizeof(v));
	return v;
}

std::set<int> open_fds()
{
	std::set<int> out;
	if (DIR *d = opendir("/proc/self/fd")) {
		while (struct dirent *e = readdir(d))
			if (e->d_name[0] != '.')
				out.insert(atoi(e->d_name));
		closedir(d);
	}
	return out;
}

uint32_t heap_allocations()
{
	struct ovx_malloc_socket_stats st = {};
	return ovx_malloc_get_socket_stats(0, &st) == 0 ? st.alloc_count : 0;
}

ovx::platform::FakePciTree *tree;

/* Gives back everything the probe built: the handlers' records (closed
 * in the firmware), the portal mapping, the scan and the VFIO set-up. */
void give_back()
{
	while (struct zeda2_dpcon_dev *d = TAILQ_FIRST(&dpcon_dev_list)) {
		TAILQ_REMOVE(&dpcon_dev_list, d, next);
		dpcon_close(d->dpcon, 0, d->token);
		ovx_free(d->dpcon);
		ovx_free(d);
	}
	while (struct zeda2_dpci_dev *d = TAILQ_FIRST(&dpci_dev_list)) {
		TAILQ_REMOVE(&dpci_dev_list, d, next);
		dpci_disable(d->dpci, 0, d->token);
		dpci_close(d->dpci, 0, d->token);
		for (auto &q : d->rx_queue) {
			zeda2_free_dq_storage(q.q_storage->dq_storage);
			ovx_free(q.q_storage);
		}
		ovx_free(d->dpci);
		ovx_free(d);
	}
	while (struct zeda2_dpbp_dev *d = TAILQ_FIRST(&dpbp_dev_list)) {
		TAILQ_REMOVE(&dpbp_dev_list, d, next);
		dpbp_close(d->dpbp, 0, d->token);
		ovx_free(d->dpbp);
		ovx_free(d);
	}
	ovx::kyrmc::dpio_free_for_tests();
	if (ovx_mcp_ptr_list != nullptr && ovx_mcp_ptr_list[0] != nullptr)
		munmap(ovx_mcp_ptr_list[0], PORTAL_BYTES);
	ovx::kyrmc::reset_for_tests();
	ovx::kyrmc::forget_vfio_for_tests();
	zeda2_svr_family = 0;
	zeda2_cluster_sz = 2;
	zeda2_core_cluster_base = 4;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	std::string prefix = "--file-prefix=fzkyobj" + std::to_string(getpid());
	const char *argv[] = {"fuzz_kyrmc_objects", "--no-pci", "--no-huge", "-m", "64", prefix.c_str(), nullptr};
	unsetenv("DPRC"); /* the start-up's own scan finds no container */
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		abort();
	ovx_log_set_global_level(OVX_LOG_CRIT);
	/* The object handlers and the bus probe only: the network driver's
	 * ports (tested on their own) would outlive each input's board. */
	for (ovx_zeda2_driver *d = TAILQ_FIRST(&ovx_kyrmc_bus.driver_list); d; d = TAILQ_NEXT(d, next))
		if (strcmp(d->driver.name, "net_zeda2") == 0) {
			ovx_kyrmc_driver_unregister(d);
			break;
		}
	tree = new ovx::platform::FakePciTree;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 3)
		return 0;
	Topology t;
	t.objects = {"dpmcp.1"};
	std::set<std::string> dpios, dpcons, dpcis;
	for (unsigned i = 0; i < 8; i++) {
		if (!(data[0] & (1u << i)))
			continue;
		const std::string o = OBJECTS[i];
		t.objects.push_back(o);
		if (o.rfind("dpio.", 0) == 0)
			dpios.insert(o);
		else if (o.rfind("dpcon.", 0) == 0)
			dpcons.insert(o);
	}
	for (unsigned i = 0; i < 2; i++)
		if (data[1] & (0x10u << i)) {
			t.objects.push_back(DPCIS[i]);
			dpcis.insert(DPCIS[i]);
		}
	t.svr = SOCS[data[1] % 4];
	const bool chaos = (data[2] & 0x80) != 0 && size >= 11;
	const std::set<int> fds_before = open_fds();
	/* The portal lock's zone is taken once, by the first probe, and the
	 * DPIO ownership table's by the first DPIO. */
	const bool zone_there = ovx_memzone_lookup("kyrmc_mc_portal_lock") != nullptr &&
				ovx_memzone_lookup("zeda2_dpio_owners") != nullptr;
	const uint32_t heap_before = heap_allocations();
	{
		Board board(*tree, t);
		if (!board.ok())
			abort();
		tree->activate();
		if (ovx_vfio_enable("vfio") != 0)
			abort();
		for (size_t at = chaos ? 11 : 3; at + 9 <= size; at += 9) {
			const Field &f = FIELDS[data[at] % (sizeof(FIELDS) / sizeof(FIELDS[0]))];
			/* Fields of objects this board lacks are refused. */
			board.firmware().set_attribute(f.object, f.name, word(data + at + 1));
		}
		if (chaos)
			board.firmware().chaos(word(data + 3), CHAOS_CMDS[data[2] & 7]);
		setenv("DPRC", t.container.c_str(), 1);
		if (ovx_kyrmc_scan() != 0 || ovx_kyrmc_probe() != 0)
			abort();

		size_t n = 0;
		struct zeda2_dpio_dev *d;
		TAILQ_FOREACH(d, &dpio_dev_list, next)
		{
			n++;
			if (dpios.count("dpio." + std::to_string(d->hw_id)) == 0 || d->sw_portal == nullptr ||
			    d->dpio == nullptr || d->eqresp == nullptr)
				abort();
			/* The id indexes the portals' table of 64. */
			const struct qbman_swp_desc *desc = qbman_swp_get_desc(d->sw_portal);
			if (desc == nullptr || desc->idx < 0 || desc->idx >= ZEDA2_MAX_PORTAL_ID)
				abort();
		}
		if (n > dpios.size())
			abort();
		n = 0;
		struct zeda2_dpcon_dev *c;
		TAILQ_FOREACH(c, &dpcon_dev_list, next)
		{
			n++;
			if (dpcons.count("dpcon." + std::to_string(c->dpcon_id)) == 0 || c->dpcon == nullptr)
				abort();
		}
		if (n > dpcons.size())
			abort();
		n = 0;
		struct zeda2_dpci_dev *ci;
		TAILQ_FOREACH(ci, &dpci_dev_list, next)
		{
			n++;
			if (dpcis.count("dpci." + std::to_string(ci->dpci_id)) == 0 || ci->dpci == nullptr)
				abort();
			for (const auto &q : ci->rx_queue)
				if (q.q_storage == nullptr || q.q_storage->dq_storage[0] == nullptr ||
				    q.q_storage->dq_storage[1] == nullptr)
					abort();
		}
		if (n > dpcis.size())
			abort();

		board.firmware().clear_knobs();
		give_back();
		/* Without chaos every close is answered: a handler that kept an
		 * object open for a record it dropped shows here. */
		if (!chaos && board.firmware().open_objects() != 0)
			abort();
		tree->deactivate();
	}
	unsetenv("DPRC");
	/* The runtime's heap is beyond the leak checker's sight. */
	if (zone_there && heap_allocations() != heap_before)
		abort();
	/* The bus hands each handler a VFIO device descriptor and keeps it for
	 * the process's life (the records' interrupts use it); the board that
	 * served them is gone, so they are closed here to keep runs bounded. */
	for (int fd : open_fds())
		if (fds_before.count(fd) == 0)
			close(fd);
	return 0;
}
