/*
 * What the zeda2 security-engine driver reads back from the engine: the
 * completed frame descriptors. The first byte picks which:
 *   0  a descriptor made of the input: it names no block of the driver's
 *      (none is in flight), so no operation comes back and nothing is freed;
 *   1  the frame of a real cipher operation, its status word, length and
 *      invalid-pool bit from the input: the operation comes back once, its
 *      block given back (the frame seen again is no completion);
 *   2  the in-place frame of an IPsec operation, its length and status from
 *      the input: the operation comes back, its packet inside its buffer and
 *      its IO address restored;
 *  3  the frame of a real cipher operation run by the board's engine on a
 *      copy of its flow context whose descriptor length (byte 4), response
 *      context (bytes 8-15) and output offset (bytes 36-37) come from the
 *      input, the words past the session's descriptor zero: whatever the
 *      engine makes of it, its answer completes the operation once and
 *      gives its block back.
 * The board, the runtime and the device are made once.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <string>

#include "fake_pci_tree.h"
#include "ovx_cryptodev.h"
#include "ovx_eal.h"
#include "ovx_malloc.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_security.h"
#include "qbman_portal.h"
#include "qm_engine.h"
#include "test_crypto_fuzz.h"
#include "zeda2_dpseci_model.h"
#include "zeda2_model.h"
#include "zeda2_sec_priv.h"

using namespace ovx::zeda2_sec;

namespace {

struct World {
	ovx::platform::FakePciTree tree;
	ovx::zeda2_model::Topology topo;
	std::unique_ptr<ovx::zeda2_model::Board> board;
	uint8_t id = 0;
	ovx_test::crypto_fuzz_sessions fz;
	ovx_mempool *fle = nullptr;
	uint8_t *flc = nullptr; /* the flow context a case-3 frame names */
};

World *w;
/* A flow context with room for the longest descriptor its length byte can name. */
constexpr size_t kFlcRoom = ZEDA2_SEC_FLC_BYTES + 255 * 4;

[[noreturn]] void die(const char *why)
{
	fprintf(stderr, "fuzz_zeda2_sec: %s\n", why);
	abort();
}

void make_device()
{
	w->id = uint8_t(ovx_cryptodev_get_dev_id("dpsec-1"));
	ovx_cryptodev_config conf = {0, 1};
	ovx_cryptodev_qp_conf qc = {512};
	if (ovx_cryptodev_configure(w->id, &conf) != 0 || ovx_cryptodev_queue_pair_setup(w->id, 0, &qc, 0, nullptr) != 0 ||
	    ovx_cryptodev_start(w->id) != 0)
		die("set-up or a call that cannot fail failed");
	if (!w->fz.make(w->id, 128))
		die("set-up or a call that cannot fail failed");
	w->flc = static_cast<uint8_t *>(ovx_zmalloc("fz_flc", kFlcRoom, 64));
	w->fle = static_cast<zeda2_sec_dev_private *>(ovx_cryptodev_pmd_get_dev(w->id)->data->dev_private)->fle_pool;
	if (w->flc == nullptr)
		die("set-up or a call that cannot fail failed");
}

ovx_crypto_op *new_op(bool ipsec)
{
	ovx_crypto_op *o = w->fz.op(ipsec);
	if (o == nullptr)
		die("no operation or packet");
	return o;
}

uint32_t word(const uint8_t *data, size_t size, size_t at)
{
	uint32_t v = 0;
	for (size_t i = 0; i < 4 && at + i < size; i++)
		v |= uint32_t(data[at + i]) << (8 * i);
	return v;
}

void fuzz_raw(const uint8_t *data, size_t size)
{
	qbman_fd fd{};
	memcpy(&fd, data, size < sizeof(fd) ? size : sizeof(fd));
	const unsigned before = ovx_mempool_avail_count(w->fle);
	if (sec_fd_to_mbuf(&fd) != nullptr)
		die("a made-up descriptor gave an operation");
	if (ovx_mempool_avail_count(w->fle) != before)
		die("a made-up descriptor freed a block");
}

void fuzz_compound(const uint8_t *data, size_t size)
{
	ovx_crypto_op *o = new_op(false);
	const unsigned before = ovx_mempool_avail_count(w->fle);
	qbman_fd fd{};
	if (build_sec_fd(o, &fd, 4) != 0)
		die("a good operation was refused");
	fd.frc = word(data, size, 0);
	fd.len = word(data, size, 4);
	if (word(data, size, 8) & 1)
		fd.bpid_offset |= ZEDA2_SEC_IVP;
	if (sec_fd_to_mbuf(&fd) != o)
		die("the operation did not come back");
	if (sec_fd_to_mbuf(&fd) != nullptr)
		die("a frame seen twice came back twice");
	if (ovx_mempool_avail_count(w->fle) != before)
		die("the block was not given back once");
	w->fz.give_back(o);
}

void fuzz_inplace(const uint8_t *data, size_t size)
{
	ovx_crypto_op *o = new_op(true);
	ovx_mbuf *m = o->sym->m_src;
	const uint64_t iova = m->buf_iova;
	qbman_fd fd{};
	if (build_sec_fd(o, &fd, zeda2_sec_pool_id(m)) != 0)
		die("a good IPsec operation was refused");
	fd.len = word(data, size, 0);
	fd.frc = word(data, size, 4) & 1 ? word(data, size, 8) : 0;
	if (sec_fd_to_mbuf(&fd) != o)
		die("the IPsec operation did not come back");
	if (m->buf_iova != iova)
		die("the packet's IO address was not restored");
	if (uint32_t(m->data_off) + m->pkt_len > m->buf_len || m->data_len > m->pkt_len)
		die("a result length past its buffer");
	w->fz.give_back(o);
}

void fuzz_flow_context(const uint8_t *data, size_t size)
{
	ovx_crypto_op *o = new_op(false);
	const unsigned before = ovx_mempool_avail_count(w->fle);
	qbman_fd fd{};
	if (build_sec_fd(o, &fd, 4) != 0)
		die("a good operation was refused");
	const auto *real = reinterpret_cast<const uint8_t *>(uintptr_t(fd.flc));
	memset(w->flc, 0, kFlcRoom);
	memcpy(w->flc, real, ZEDA2_SEC_FLC_BYTES + 4u * real[ZEDA2_SEC_FLC_DESC_LEN]);
	uint8_t in[11] = {};
	memcpy(in, data, size < sizeof(in) ? size : sizeof(in));
	w->flc[ZEDA2_SEC_FLC_DESC_LEN] = in[0];
	memcpy(w->flc + ZEDA2_SEC_FLC_RFLC, in + 1, 8);
	memcpy(w->flc + ZEDA2_SEC_FLC_OUT_OFFSET, in + 9, 2);
	fd.flc = uint64_t(uintptr_t(w->flc));
	std::array<uint8_t, 32> frame{};
	static_assert(sizeof(fd) == frame.size());
	memcpy(frame.data(), &fd, sizeof(fd));
	frame = w->board->dpseci("dpseci.1")->run(frame);
	memcpy(&fd, frame.data(), sizeof(fd));
	if (sec_fd_to_mbuf(&fd) != o)
		die("the operation of a frame the engine ran did not come back");
	if (sec_fd_to_mbuf(&fd) != nullptr)
		die("a frame seen twice came back twice");
	if (ovx_mempool_avail_count(w->fle) != before)
		die("the block was not given back once");
	w->fz.give_back(o);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	w = new World;
	w->topo.objects = {"dpmcp.1", "dpseci.1", "dpbp.3", "dpio.31", "dpio.33"};
	w->board = std::make_unique<ovx::zeda2_model::Board>(w->tree, w->topo);
	if (!w->board->ok() || w->board->qm().bp_create(3 % 255 + 1, 64) != 0)
		die("the board did not start");
	w->tree.activate();
	setenv("DPRC", w->topo.container.c_str(), 1);
	std::string prefix = "--file-prefix=fzz2s" + std::to_string(getpid());
	const char *argv[] = {"fuzz_zeda2_sec", "--no-pci", "--no-huge", "-m", "256", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		die("set-up or a call that cannot fail failed");
	unsetenv("DPRC");
	make_device();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	switch (data[0] % 4) {
	case 0:
		fuzz_raw(data + 1, size - 1);
		break;
	case 1:
		fuzz_compound(data + 1, size - 1);
		break;
	case 2:
		fuzz_inplace(data + 1, size - 1);
		break;
	default:
		fuzz_flow_context(data + 1, size - 1);
		break;
	}
	return 0;
}
