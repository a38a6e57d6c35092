/*
 * What the zeda security-engine driver reads back from the engine: the
 * frames on a queue pair's output queue. The first byte picks which:
 *   0  a frame made of the input (address, format, status): it names no
 *      context in flight, so no operation comes back and no context is
 *      freed;
 *   1  the frame of a real cipher operation, its status word from the
 *      input: the operation comes back once (the frame seen again is no
 *      completion), its context given back;
 *   2  the frame of a real IPsec operation, its status word and the
 *      output length in entry 0 from the input: the operation comes back
 *      once, its packet inside its buffer.
 * The engine holds the frames (it is not serving): the fuzzer plays its
 * part. The board, the runtime and the device are made once.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "ovx_cryptodev.h"
#include "ovx_eal.h"
#include "ovx_mbuf.h"
#include "ovx_memory.h"
#include "ovx_mempool.h"
#include "ovx_security.h"
#include "qm_engine.h"
#include "zeda_model.h"
#include "zeda_sec_engine.h"
#include "zeda_sec_priv.h"

using namespace ovx::zeda_sec;

namespace {

struct World {
	ovx::zeda_model::Topology topo = ovx::zeda_model::Topology::standard();
	std::unique_ptr<ovx::zeda_model::Board> board;
	std::unique_ptr<ovx::zeda_model::SecEngine> sec;
	uint8_t id = 0;
	zeda_sec_internals *in = nullptr;
	ovx_mempool *ops = nullptr, *mbufs = nullptr, *sess = nullptr;
	ovx_cryptodev_sym_session *cbc = nullptr;
	ovx_security_session *sa = nullptr;
	ovx_crypto_sym_xform c{}, a{};
	uint8_t ckey[16] = {1}, akey[32] = {2};
};

World *w;

[[noreturn]] void die(const char *why)
{
	fprintf(stderr, "fuzz_zeda_sec: %s\n", why);
	abort();
}

void make_device()
{
	w->id = uint8_t(ovx_cryptodev_get_dev_id("zeda_sec-4"));
	ovx_cryptodev_config conf = {0, 1};
	ovx_cryptodev_qp_conf qc = {512};
	if (ovx_cryptodev_configure(w->id, &conf) != 0 || ovx_cryptodev_queue_pair_setup(w->id, 0, &qc, 0, nullptr) != 0 ||
	    ovx_cryptodev_start(w->id) != 0)
		die("set-up or a call that cannot fail failed");
	w->in = static_cast<zeda_sec_internals *>(ovx_cryptodev_pmd_get_dev(w->id)->data->dev_private);
	w->ops = ovx_crypto_op_pool_create("fz_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 64, 0, 64, 0);
	w->mbufs = ovx_pktmbuf_pool_create("fz_mbufs", 64, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
	w->sess = ovx_mempool_create("fz_sess", 16, 1024, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
	w->c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	w->c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {w->ckey, 16}, {sizeof(ovx_crypto_op), 16}};
	w->cbc = ovx_cryptodev_sym_session_create(w->sess);
	if (w->cbc == nullptr || ovx_cryptodev_sym_session_init(w->id, w->cbc, &w->c, w->sess) != 0)
		die("set-up or a call that cannot fail failed");
	w->a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	w->a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA256_HMAC, {w->akey, 32}, {0, 0}, 16};
	ovx_crypto_sym_xform c = w->c;
	c.next = &w->a;
	ovx_security_session_conf sc{};
	sc.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
	sc.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
	sc.ipsec.tunnel.ttl = 64;
	sc.crypto_xform = &c;
	w->sa = ovx_security_session_create(ovx_cryptodev_get_sec_ctx(w->id), &sc, w->sess);
	if (w->ops == nullptr || w->mbufs == nullptr || w->sa == nullptr)
		die("set-up or a call that cannot fail failed");
}

ovx_crypto_op *new_op(bool ipsec)
{
	void *obj = nullptr;
	if (ovx_mempool_get(w->ops, &obj) != 0)
		die("set-up or a call that cannot fail failed");
	auto *o = static_cast<ovx_crypto_op *>(obj);
	memset(o->sym, 0, sizeof(o->sym[0]));
	o->sym->m_src = ovx_pktmbuf_alloc(w->mbufs);
	if (o->sym->m_src == nullptr || ovx_pktmbuf_append(o->sym->m_src, 64) == nullptr)
		die("no packet");
	o->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	o->sess_type = ipsec ? OVX_CRYPTO_OP_SECURITY_SESSION : OVX_CRYPTO_OP_WITH_SESSION;
	if (ipsec)
		o->sym->sec_session = w->sa;
	else
		o->sym->session = w->cbc;
	o->sym->cipher.data = {0, 64};
	return o;
}

void give_back(ovx_crypto_op *o)
{
	ovx_pktmbuf_free(o->sym->m_src);
	ovx_mempool_put(w->ops, o);
}

uint32_t word(const uint8_t *data, size_t size, size_t at)
{
	uint32_t v = 0;
	for (size_t i = 0; i < 4 && at + i < size; i++)
		v |= uint32_t(data[at + i]) << (8 * i);
	return v;
}

void put_be32(uint8_t *p, uint32_t v)
{
	for (unsigned i = 0; i < 4; i++)
		p[i] = uint8_t(v >> (24 - 8 * i));
}

uint32_t out_fqid()
{
	return w->in->qps[0].outq.fqid;
}

/* Dequeues what the output queue holds: the operations that came back. */
std::vector<ovx_crypto_op *> dequeue_all()
{
	std::vector<ovx_crypto_op *> got;
	ovx_crypto_op *ops[8];
	for (int i = 0; i < 4; i++) {
		const uint16_t n = ovx_cryptodev_dequeue_burst(w->id, 0, ops, 8);
		got.insert(got.end(), ops, ops + n);
	}
	return got;
}

/* The frame an operation's enqueue left on its input queue, taken off it as the engine would. */
ovx::qm::Frame take_sent(ovx_crypto_op *o, bool ipsec)
{
	if (ovx_cryptodev_enqueue_burst(w->id, 0, &o, 1) != 1)
		die("a good operation was refused");
	auto *ses = static_cast<zeda_sec_session *>(ipsec ? o->sym->sec_session->sess_private_data
							: o->sym->session->sess_private_data[cryptodev_driver_id]);
	std::vector<ovx::qm::Dequeued> got;
	const uint32_t fqid = ses->inq[ovx_lcore_id() & 3]->fqid;
	if (w->board->qbman().engine().dequeue_fq(fqid, 1, got) != 1)
		die("the frame did not wait on its input queue");
	return got[0].frame;
}

void fuzz_raw(const uint8_t *data, size_t size)
{
	uint8_t fd[16] = {};
	memcpy(fd, data, size < sizeof(fd) ? size : sizeof(fd));
	const unsigned before = ovx_mempool_avail_count(w->in->ctx_pool);
	if (w->board->qbman().enqueue(out_fqid(), fd) != ovx::qm::RC_OK)
		return;
	if (!dequeue_all().empty())
		die("a made-up frame gave an operation");
	if (ovx_mempool_avail_count(w->in->ctx_pool) != before)
		die("a made-up frame freed a context");
}

void fuzz_completion(const uint8_t *data, size_t size, bool ipsec)
{
	ovx_crypto_op *o = new_op(ipsec);
	const unsigned before = ovx_mempool_avail_count(w->in->ctx_pool);
	ovx::qm::Frame f = take_sent(o, ipsec);
	put_be32(f.fd.data() + 12, word(data, size, 0) & 1 ? word(data, size, 4) : 0);
	if (ipsec) {
		uint64_t addr = 0;
		for (unsigned i = 3; i < 8; i++)
			addr = addr << 8 | f.fd[i];
		auto *ctx = static_cast<uint8_t *>(zeda_mem_ptov(addr));
		if (ctx == nullptr)
			die("the frame names no memory");
		uint8_t *val = ctx + 8; /* entry 0's length word */
		put_be32(val, (uint32_t(val[0]) << 24 & 0xC0000000u) | (word(data, size, 8) & ZEDA_SEC_SG_LEN));
	}
	uint8_t fd[16];
	memcpy(fd, f.fd.data(), 16);
	if (w->board->qbman().enqueue(out_fqid(), fd) != ovx::qm::RC_OK || w->board->qbman().enqueue(out_fqid(), fd) != ovx::qm::RC_OK)
		die("the output queue refused a frame");
	const std::vector<ovx_crypto_op *> got = dequeue_all();
	if (got.size() != 1 || got[0] != o)
		die("the operation did not come back exactly once");
	if (ovx_mempool_avail_count(w->in->ctx_pool) != before)
		die("the context was not given back once");
	const ovx_mbuf *m = o->sym->m_src;
	if (uint32_t(m->data_off) + m->pkt_len > m->buf_len || m->data_len > m->pkt_len)
		die("a result length past its buffer");
	give_back(o);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	w = new World;
	w->board = std::make_unique<ovx::zeda_model::Board>(w->topo);
	if (!w->board->ok() || ovx_mem_set_made_up_iova(0x10000000) != 0)
		die("the board did not start");
	std::string prefix = "--file-prefix=fzzs" + std::to_string(getpid());
	const char *argv[] = {"fuzz_zeda_sec", "--no-pci", "--no-huge", "-m", "256", prefix.c_str(), nullptr};
	if (ovx_eal_init(6, const_cast<char **>(argv)) < 0)
		die("set-up or a call that cannot fail failed");
	w->sec = std::make_unique<ovx::zeda_model::SecEngine>(*w->board);
	w->sec->serve(false);
	make_device();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	switch (data[0] % 3) {
	case 0:
		fuzz_raw(data + 1, size - 1);
		break;
	case 1:
		fuzz_completion(data + 1, size - 1, false);
		break;
	default:
		fuzz_completion(data + 1, size - 1, true);
		break;
	}
	return 0;
}
