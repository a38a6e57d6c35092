/*
 * The zeda security-engine device on the zeda board, the engine model in
 * the same thread behind the queue manager's engine channel, side by side
 * with OpenSSL's EVP doing the same work in the same process:
 * AES-128-CBC + HMAC-SHA-1 (cipher, then the MAC over the ciphertext) and
 * AES-128-GCM, at 64 and 1504 bytes (1500 in whole blocks). Every row
 * checks its work: it fails when fewer operations came back, or came back
 * unsuccessful, than it timed. Median [min-max] over the rounds; the ratio
 * is each case's time over its comparator's, per round. Runs as root (the
 * zeda bus scan holds a packet socket).
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_memory.h"
#include "ovx_mempool.h"
#include "zeda_model.h"
#include "zeda_sec_engine.h"

namespace {

constexpr uint16_t burst = 32;
constexpr unsigned rounds_n = 7, bursts = 32;
uint8_t ckey[16] = {0x2b, 0x7e, 0x15, 0x16}, akey[20] = {0x0b}, iv[16] = {0};

struct world {
	std::unique_ptr<ovx::zeda_model::Board> board;
	std::unique_ptr<ovx::zeda_model::SecEngine> sec;
	uint8_t id = 0;
	ovx_mempool *ops = nullptr, *mbufs = nullptr, *sess = nullptr;
};
world *w;

void fail(const char *what)
{
	fprintf(stderr, "bench_zeda_sec: %s\n", what);
	exit(1);
}

void make_world()
{
	w->id = uint8_t(ovx_cryptodev_get_dev_id("zeda_sec-4"));
	ovx_cryptodev_config conf = {0, 1};
	ovx_cryptodev_qp_conf qc = {1024};
	w->ops = ovx_crypto_op_pool_create("bzs_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 256, 0, 64, 0);
	w->mbufs = ovx_pktmbuf_pool_create("bzs_mbufs", 256, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
	w->sess = ovx_mempool_create("bzs_sess", 16, 1024, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
	if (w->ops == nullptr || w->mbufs == nullptr || w->sess == nullptr)
		fail("no pools");
	if (ovx_cryptodev_configure(w->id, &conf) != 0 || ovx_cryptodev_queue_pair_setup(w->id, 0, &qc, 0, nullptr) != 0 ||
	    ovx_cryptodev_start(w->id) != 0)
		fail("cannot start the device");
}

ovx_cryptodev_sym_session *session(ovx_crypto_sym_xform *x)
{
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(w->sess);
	if (s == nullptr || ovx_cryptodev_sym_session_init(w->id, s, x, w->sess) != 0)
		fail("cannot make a session");
	return s;
}

/* A burst of operations of the session over `len` bytes each, the digest behind the data. */
std::vector<ovx_crypto_op *> make_ops(ovx_cryptodev_sym_session *s, uint32_t len, bool gcm)
{
	std::vector<ovx_crypto_op *> v(burst);
	if (ovx_mempool_get_bulk(w->ops, reinterpret_cast<void **>(v.data()), burst) != 0)
		fail("no operations");
	for (ovx_crypto_op *o : v) {
		memset(o->sym, 0, sizeof(o->sym[0]));
		o->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
		o->sym->session = s;
		o->sym->m_src = ovx_pktmbuf_alloc(w->mbufs);
		if (o->sym->m_src == nullptr || ovx_pktmbuf_append(o->sym->m_src, uint16_t(len + 20)) == nullptr)
			fail("no packet buffers");
		o->sym->m_src->data_len = uint16_t(len);
		o->sym->m_src->pkt_len = len;
		uint8_t *digest = ovx_pktmbuf_mtod(o->sym->m_src, uint8_t *) + len;
		const uint64_t digest_pa = o->sym->m_src->buf_iova + o->sym->m_src->data_off + len;
		if (gcm) {
			o->sym->aead.data = {0, len};
			o->sym->aead.digest = {digest, digest_pa};
		} else {
			o->sym->cipher.data = {0, len};
			o->sym->auth.data = {0, len};
			o->sym->auth.digest = {digest, digest_pa};
		}
		memcpy(reinterpret_cast<uint8_t *>(o) + sizeof(ovx_crypto_op), iv, 16);
	}
	return v;
}

void free_ops(std::vector<ovx_crypto_op *> &v)
{
	for (ovx_crypto_op *o : v)
		ovx_pktmbuf_free(o->sym->m_src);
	ovx_mempool_put_bulk(w->ops, reinterpret_cast<void **>(v.data()), burst);
}

/* n bursts through the device; the engine runs each frame as it is enqueued. */
void run_bursts(std::vector<ovx_crypto_op *> &v, unsigned n)
{
	ovx_crypto_op *out[burst];
	for (unsigned b = 0; b < n; b++) {
		if (ovx_cryptodev_enqueue_burst(w->id, 0, v.data(), burst) != burst)
			fail("a burst was not taken");
		unsigned got = 0;
		for (int tries = 0; got < burst && tries < 1000; tries++)
			got += ovx_cryptodev_dequeue_burst(w->id, 0, out + got, uint16_t(burst - got));
		if (got != burst)
			fail("fewer operations came back than went in");
		for (unsigned i = 0; i < got; i++)
			if (out[i]->status != OVX_CRYPTO_OP_STATUS_SUCCESS)
				fail("an operation failed");
	}
}

void evp_cbc_hmac(const uint8_t *in, size_t n, uint8_t *out)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int l = 0, m = 0;
	EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, ckey, iv);
	EVP_CIPHER_CTX_set_padding(c, 0);
	if (EVP_EncryptUpdate(c, out, &l, in, int(n)) != 1 || EVP_EncryptFinal_ex(c, out + l, &m) != 1)
		fail("OpenSSL refused the cipher");
	EVP_CIPHER_CTX_free(c);
	unsigned tl = 0;
	if (HMAC(EVP_sha1(), akey, sizeof(akey), out, n, out + n, &tl) == nullptr)
		fail("OpenSSL refused the MAC");
}

void evp_gcm(const uint8_t *in, size_t n, uint8_t *out)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int l = 0, m = 0;
	EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, ckey, iv);
	if (EVP_EncryptUpdate(c, out, &l, in, int(n)) != 1 || EVP_EncryptFinal_ex(c, out + l, &m) != 1 ||
	    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, out + n) != 1)
		fail("OpenSSL refused GCM");
	EVP_CIPHER_CTX_free(c);
}

void compare(const std::string &what, ovx_cryptodev_sym_session *s, uint32_t len, bool gcm)
{
	std::vector<ovx_crypto_op *> v = make_ops(s, len, gcm);
	std::vector<uint8_t> in(len, 0x5A), out(len + 64);
	bench::rounds r(what + ", " + std::to_string(len) + " bytes: device and model against EVP");
	r.add("zeda SEC + model", uint64_t(bursts) * burst, bench::rounds::timed([&] { run_bursts(v, bursts); }));
	r.add("OpenSSL EVP", uint64_t(bursts) * burst, bench::rounds::timed([&] {
		      for (unsigned i = 0; i < bursts * burst; i++)
			      (gcm ? evp_gcm : evp_cbc_hmac)(in.data(), len, out.data());
	      }));
	r.run(rounds_n);
	r.print("OpenSSL EVP");
	free_ops(v);
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::print_conditions(cpus);
	w = new world;
	w->board = std::make_unique<ovx::zeda_model::Board>(ovx::zeda_model::Topology::standard());
	if (!w->board->ok() || ovx_mem_set_made_up_iova(0x10000000) != 0 ||
	    !bench::start_plain_runtime(argv[0], "bench_zeda_sec", cpus))
		return 1;
	w->sec = std::make_unique<ovx::zeda_model::SecEngine>(*w->board);
	make_world();
	ovx_crypto_sym_xform c{}, a{}, g{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {ckey, 16}, {sizeof(ovx_crypto_op), 16}};
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA1_HMAC, {akey, 20}, {0, 0}, 20};
	c.next = &a;
	g.type = OVX_CRYPTO_SYM_XFORM_AEAD;
	g.aead.op = OVX_CRYPTO_AEAD_OP_ENCRYPT;
	g.aead.algo = OVX_CRYPTO_AEAD_AES_GCM;
	g.aead.key = {ckey, 16};
	g.aead.iv = {sizeof(ovx_crypto_op), 12};
	g.aead.digest_length = 16;
	ovx_cryptodev_sym_session *cbc = session(&c), *gcm = session(&g);
	for (uint32_t len : {64u, 1504u}) {
		compare("AES-128-CBC + HMAC-SHA-1", cbc, len, false);
		compare("AES-128-GCM", gcm, len, true);
	}
	return 0;
}
