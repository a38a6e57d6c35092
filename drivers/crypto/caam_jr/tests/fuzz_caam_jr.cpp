/*
 * What the job-ring driver reads from outside: the UIO class entries
 * (device names and map-size texts) and what the engine leaves on the
 * output ring (entry addresses, status words, IPsec result bytes). The
 * first byte picks which:
 *   0  the input is a UIO device name and a map-size text, split at the
 *      first newline: the scan reads the name, opening the ring maps it or
 *      refuses, and giving it back leaves no entry open;
 *   1  status words of finished jobs (4 bytes each, up to 8 jobs): each
 *      operation comes back once, in order, successful or in error (entries
 *      naming no job are the unit tests' part);
 *   2  the bytes an IPsec job's result starts with: the lengths it takes
 *      stay within the buffer.
 * The runtime, a path root and one job ring of the engine model are made
 * once.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "caam_jr_pvt.h"
#include "fake_uio.h"
#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_eal.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_platform.h"
#include "ovx_security.h"
#include "sec_job_ring.h"
#include "test_crypto_fuzz.h"

using namespace ovx::caam_jr;

namespace {

struct World {
	ovx::model::Dma dma;
	ovx::sec_model::Engine engine{dma};
	ovx::sec_model::JobRing ring{dma, engine};
	std::string root;
	uint8_t id = 0;
	ovx_test::crypto_fuzz_sessions fz;
	ovx::platform::FakeUio uio; /* the device's own ring, uio0 */
};

World *w;

[[noreturn]] void die(const char *why)
{
	fprintf(stderr, "fuzz_caam_jr: %s\n", why);
	abort();
}

ovx::platform::FakeUio::Map0 map0()
{
	return {[](uint64_t off, size_t len) { return w->ring.map(off, len); },
		[](void *va, size_t len) { return w->ring.unmap(va, len); }};
}

void make_device()
{
	if (!w->uio.add_platform(0, "kyr-jr0", "0x1000", map0()) || ovx_vdev_init("crypto_caam_jr_fz", "") != 0)
		die("set-up or a call that cannot fail failed");
	w->id = uint8_t(ovx_cryptodev_get_dev_id("crypto_caam_jr_fz"));
	ovx_cryptodev_config conf = {0, 1};
	ovx_cryptodev_qp_conf qc = {512};
	if (ovx_cryptodev_configure(w->id, &conf) != 0 || ovx_cryptodev_queue_pair_setup(w->id, 0, &qc, 0, nullptr) != 0 ||
	    ovx_cryptodev_start(w->id) != 0)
		die("set-up or a call that cannot fail failed");
	if (!w->fz.make(w->id, 512))
		die("set-up or a call that cannot fail failed");
}

/* One operation of the session (or SA) over 64 bytes, held on the ring. */
ovx_crypto_op *held_op(bool ipsec)
{
	ovx_crypto_op *o = w->fz.op(ipsec);
	if (o == nullptr)
		die("no operation or packet");
	w->ring.hold(true);
	if (ovx_cryptodev_enqueue_burst(w->id, 0, &o, 1) != 1)
		die("a good operation was refused");
	return o;
}

uint64_t job_address()
{
	caam_jr_job_ring *r = static_cast<caam_jr_job_ring *>(ovx_cryptodev_pmd_get_dev(w->id)->data->dev_private);
	return r->input_ring[(r->pidx - 1) & SEC_JOB_RING_MASK];
}

void fuzz_uio(const uint8_t *data, size_t size)
{
	std::string text(reinterpret_cast<const char *>(data), size);
	const size_t nl = text.find('\n');
	const std::string name = text.substr(0, nl), map_size = nl == std::string::npos ? "" : text.substr(nl + 1);
	if (name.find('\0') != std::string::npos)
		return;
	const int open_before = g_uio_jr_num;
	{
		ovx::platform::FakeUio uio;
		if (!uio.add_platform(1, name, map_size, map0()))
			return;
		const int found = sec_configure();
		if (found < 1 || found > int(MAX_SEC_JOB_RINGS))
			die("the device's own ring is always there");
		/* the next free entry: the fuzzed one when its name was a job ring's */
		if (caam_jr_uio_job_ring *e = config_job_ring())
			free_job_ring(e->uio_fd);
		if (g_uio_jr_num != open_before)
			die("an entry left open");
	}
}

/* Status words of finished jobs, one per job: every operation comes back once, successful or in error. */
void fuzz_statuses(const uint8_t *data, size_t size)
{
	constexpr size_t most = 8;
	ovx_crypto_op *sent[most];
	size_t n = 0;
	for (; n < most && (n + 1) * 4 <= size; n++) {
		uint32_t status;
		memcpy(&status, data + 4 * n, 4);
		sent[n] = held_op(false);
		w->ring.finish(job_address(), status);
	}
	ovx_crypto_op *back[most + 1] = {};
	size_t got = 0;
	for (int tries = 0; tries < 4 && got < n; tries++)
		got += ovx_cryptodev_dequeue_burst(w->id, 0, back + got, uint16_t(most + 1 - got));
	if (got != n)
		die("an operation was lost");
	for (size_t i = 0; i < n; i++) {
		if (back[i] != sent[i])
			die("operations came back out of order or twice");
		if (back[i]->status != OVX_CRYPTO_OP_STATUS_SUCCESS && back[i]->status != OVX_CRYPTO_OP_STATUS_ERROR)
			die("a status other than success or error");
		w->fz.give_back(back[i]);
	}
}

void fuzz_result(const uint8_t *data, size_t size)
{
	ovx_crypto_op *o = held_op(true);
	ovx_mbuf *m = o->sym->m_src;
	const size_t room = m->buf_len - m->data_off;
	memcpy(ovx_pktmbuf_mtod(m, uint8_t *), data, size < room ? size : room);
	w->ring.finish(job_address(), 0);
	ovx_crypto_op *back = nullptr;
	if (ovx_cryptodev_dequeue_burst(w->id, 0, &back, 1) != 1 || back != o)
		die("the IPsec operation did not come back");
	if (m->pkt_len > room || m->data_len > room)
		die("a result length past its buffer");
	w->fz.give_back(o);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	std::string prefix = "--file-prefix=fzjr" + std::to_string(getpid());
	const char *argv[] = {"fuzz_caam_jr", "--no-pci", "--no-huge", "-m", "128", prefix.c_str(), nullptr};
	if (ovx_mem_set_made_up_iova(0x40000000) != 0 || ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		die("set-up or a call that cannot fail failed");
	w = new World;
	char tmpl[] = "/tmp/kova-fzjr-XXXXXX";
	if (mkdtemp(tmpl) == nullptr || ovx_platform_set_root(tmpl) != 0)
		die("set-up or a call that cannot fail failed");
	w->root = tmpl;
	std::filesystem::create_directories(w->root + "/sys/class/uio");
	make_device();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	switch (data[0] % 3) {
	case 0:
		fuzz_uio(data + 1, size - 1);
		break;
	case 1:
		fuzz_statuses(data + 1, size - 1);
		break;
	default:
		fuzz_result(data + 1, size - 1);
		break;
	}
	return 0;
}
