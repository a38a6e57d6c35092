/*
 * Operations per second through the crypto class on the zeda2 security-
 * engine device, the board's engine model answering in the bench thread,
 * beside OpenSSL's EVP doing the same work on the same bytes: AES-128-CBC
 * with HMAC-SHA-1 (12-byte ICV) and AES-128-GCM (16-byte tag), 64 and 1500
 * bytes (CBC: the whole blocks of them), 32 operations a burst. Each row checks every operation came back
 * successful (and the reference computed what it timed).
 *
 * Then the driver's own enqueue + dequeue per operation, no model in the
 * loop: for its rounds the calling lcore's portal is a plain-memory one,
 * and the bench stands in for the queue manager and the engine, taking
 * each enqueued frame and answering the next pull with it, finished
 * (status word 0). Beside it the same bursts through the board ("through
 * the model": the portal model, the queue-manager core and the engine
 * computing) and the null device's enqueue + dequeue of the same bursts,
 * the comparator (goal: at most 12x its time).
 */
#include "bench_zeda2_sec.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/evp.h>
#include <openssl/core_names.h>
#include <openssl/params.h>

#include <string>
#include <vector>

#include "bench_harness.h"
#include "bench_zeda2_loop.h"
#include "fake_pci_tree.h"
#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "qm_engine.h"
#include "zeda2_model.h"

namespace {

constexpr unsigned kBurst = 32, kOps = 1024;
constexpr uint16_t kIvOff = sizeof(ovx_crypto_op), kDigestOff = sizeof(ovx_crypto_op) + 16;
uint8_t key[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

struct Dev {
	uint8_t id;
	ovx_mempool *ops, *mbufs, *sess;
};

ovx_cryptodev_sym_session *session(const Dev &d, ovx_crypto_sym_xform *x)
{
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(d.sess);
	if (s == nullptr || ovx_cryptodev_sym_session_init(d.id, s, x, d.sess) != 0)
		return nullptr;
	return s;
}

/* kOps operations of `len` bytes through the device, 32 a burst: false when one did not come back successful. */
bool run_device(const Dev &d, ovx_cryptodev_sym_session *s, bool gcm, uint32_t len)
{
	ovx_crypto_op *ops[kBurst];
	for (unsigned done = 0; done < kOps; done += kBurst) {
		if (ovx_mempool_get_bulk(d.ops, reinterpret_cast<void **>(ops), kBurst) != 0)
			return false;
		for (ovx_crypto_op *o : ops) {
			ovx_mbuf *m = ovx_pktmbuf_alloc(d.mbufs);
			if (m == nullptr || ovx_pktmbuf_append(m, uint16_t(len)) == nullptr)
				return false;
			o->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
			o->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
			memset(o->sym, 0, sizeof(o->sym[0]));
			o->sym->m_src = m;
			o->sym->session = s;
			uint8_t *base = reinterpret_cast<uint8_t *>(o);
			if (gcm) {
				o->sym->aead.data = {0, len};
				o->sym->aead.digest = {base + kDigestOff, o->phys_addr + kDigestOff};
			} else {
				o->sym->cipher.data = {0, len};
				o->sym->auth.data = {0, len};
				o->sym->auth.digest = {base + kDigestOff, o->phys_addr + kDigestOff};
			}
		}
		if (ovx_cryptodev_enqueue_burst(d.id, 0, ops, kBurst) != kBurst)
			return false;
		unsigned back = 0;
		for (int tries = 0; back < kBurst && tries < 1000; tries++)
			back += ovx_cryptodev_dequeue_burst(d.id, 0, ops + back, uint16_t(kBurst - back));
		if (back != kBurst)
			return false;
		for (ovx_crypto_op *o : ops) {
			if (o->status != OVX_CRYPTO_OP_STATUS_SUCCESS)
				return false;
			ovx_pktmbuf_free(o->sym->m_src);
		}
		ovx_mempool_put_bulk(d.ops, reinterpret_cast<void **>(ops), kBurst);
	}
	return true;
}

/* The same work in OpenSSL's EVP: kOps operations of `len` bytes, the keys set up once as a session does. */
bool run_evp(bool gcm, uint32_t len)
{
	std::vector<uint8_t> in(len, 0x5A), out(len + 32);
	uint8_t iv[16] = {0}, tag[20];
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	const bool ok_init = EVP_EncryptInit_ex(c, gcm ? EVP_aes_128_gcm() : EVP_aes_128_cbc(), nullptr, key, iv) == 1;
	EVP_CIPHER_CTX_set_padding(c, 0);
	EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
	EVP_MAC_CTX *h = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
	char sha1[] = "SHA1";
	const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha1, 0), OSSL_PARAM_construct_end()};
	bool ok = ok_init && h != nullptr && (gcm || EVP_MAC_init(h, key, 20, params) == 1);
	for (unsigned i = 0; ok && i < kOps; i++) {
		int n = 0, f = 0;
		ok = EVP_EncryptInit_ex(c, nullptr, nullptr, nullptr, iv) == 1 &&
		     EVP_EncryptUpdate(c, out.data(), &n, in.data(), int(len)) == 1 &&
		     EVP_EncryptFinal_ex(c, out.data() + n, &f) == 1 && n + f == int(len);
		if (ok && gcm)
			ok = EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
		size_t tl = 0;
		if (ok && !gcm)
			ok = EVP_MAC_init(h, nullptr, 0, nullptr) == 1 && EVP_MAC_update(h, out.data(), len) == 1 &&
			     EVP_MAC_final(h, tag, &tl, sizeof(tag)) == 1 && tl == 20;
	}
	EVP_MAC_CTX_free(h);
	EVP_MAC_free(mac);
	EVP_CIPHER_CTX_free(c);
	return ok;
}

/* A burst of operations of the session over `len` bytes each, filled once
 * and enqueued again every burst. */
bool fill_ops(const Dev &d, ovx_cryptodev_sym_session *s, uint32_t len, ovx_crypto_op **ops)
{
	if (ovx_mempool_get_bulk(d.ops, reinterpret_cast<void **>(ops), kBurst) != 0)
		return false;
	for (unsigned i = 0; i < kBurst; i++) {
		ovx_crypto_op *o = ops[i];
		ovx_mbuf *m = ovx_pktmbuf_alloc(d.mbufs);
		if (m == nullptr || ovx_pktmbuf_append(m, uint16_t(len)) == nullptr)
			return false;
		o->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
		memset(o->sym, 0, sizeof(o->sym[0]));
		o->sym->m_src = m;
		o->sym->session = s;
		o->sym->cipher.data = {0, len};
		o->sym->auth.data = {0, len};
		uint8_t *base = reinterpret_cast<uint8_t *>(o);
		o->sym->auth.digest = {base + kDigestOff, o->phys_addr + kDigestOff};
	}
	return true;
}

/* n bursts of the same operations through device `id`: false when one was
 * not taken, did not come back or came back unsuccessful. */
bool run_bursts(uint8_t id, ovx_crypto_op **ops, unsigned n)
{
	ovx_crypto_op *out[kBurst];
	for (unsigned b = 0; b < n; b++) {
		if (ovx_cryptodev_enqueue_burst(id, 0, ops, kBurst) != kBurst)
			return false;
		unsigned got = 0;
		for (int tries = 0; got < kBurst && tries < 1000; tries++)
			got += ovx_cryptodev_dequeue_burst(id, 0, out + got, uint16_t(kBurst - got));
		if (got != kBurst)
			return false;
		for (unsigned i = 0; i < got; i++)
			if (out[i]->status != OVX_CRYPTO_OP_STATUS_SUCCESS)
				return false;
	}
	return true;
}

/* The null device of this run, started with one queue pair, and its session. */
ovx_cryptodev_sym_session *null_device(const Dev &d, uint8_t *id)
{
	ovx_cryptodev_config cc = {0, 1};
	ovx_cryptodev_qp_conf qc = {512};
	if (ovx_vdev_init("crypto_null_bz", "") != 0)
		return nullptr;
	*id = uint8_t(ovx_cryptodev_get_dev_id("crypto_null_bz"));
	if (ovx_cryptodev_configure(*id, &cc) != 0 || ovx_cryptodev_queue_pair_setup(*id, 0, &qc, 0, d.sess) != 0 ||
	    ovx_cryptodev_start(*id) != 0)
		return nullptr;
	static ovx_crypto_sym_xform nc{};
	nc.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	nc.cipher.algo = OVX_CRYPTO_CIPHER_NULL;
	return session(Dev{*id, d.ops, d.mbufs, d.sess}, &nc);
}

/* The driver's enqueue + dequeue beside the null device's: 0 when every row moved what it timed. */
int driver_rows(const Dev &d, ovx_cryptodev_sym_session *cbc)
{
	uint8_t null_id = 0;
	ovx_cryptodev_sym_session *ns = null_device(d, &null_id);
	ovx_crypto_op *zops[kBurst], *nops[kBurst];
	if (ns == nullptr || !fill_ops(d, cbc, 64, zops) || !fill_ops(d, ns, 64, nops)) {
		fprintf(stderr, "bench_zeda2: the null device or the operations could not be made\n");
		return 1;
	}
	constexpr unsigned n = 64; /* bursts a round */
	bench_zeda2::PortalMem mem{true, 5};
	struct zeda2_dpio_dev dpio = {};
	dpio.index = 9;
	bool ok = true;
	const std::string drv = "zeda2_sec (bench completes)", model = "zeda2_sec through the model", null = "null device";
	bench::rounds r("AES-128-CBC + HMAC-SHA-1 64 bytes, enqueue + dequeue per operation, bursts of 32");
	r.add(drv, uint64_t(n) * kBurst, [&] {
		bench_zeda2::OnPlainPortal on(mem, dpio);
		bench_zeda2::loop::complete = true;
		const double t = bench::rounds::timed([&] { ok = run_bursts(d.id, zops, n) && ok; })();
		bench_zeda2::loop::complete = false;
		return t;
	});
	r.add(model, uint64_t(n) * kBurst, bench::rounds::timed([&] { ok = run_bursts(d.id, zops, n) && ok; }));
	r.add(null, uint64_t(n) * kBurst, bench::rounds::timed([&] { ok = run_bursts(null_id, nops, n) && ok; }));
	r.run(7);
	r.print(null);
	printf("  the driver's own work %sx the null device's (goal: at most 12)\n",
	       bench::format(r.ratio_spread(drv, null)).c_str());
	for (ovx_crypto_op **v : {zops, nops}) {
		for (unsigned i = 0; i < kBurst; i++)
			ovx_pktmbuf_free(v[i]->sym->m_src);
		ovx_mempool_put_bulk(d.ops, reinterpret_cast<void **>(v), kBurst);
	}
	if (!ok)
		fprintf(stderr, "bench_zeda2: enqueue + dequeue: an operation failed or did not come back\n");
	return ok ? 0 : 1;
}

} // namespace

int zeda2_sec_rows(const std::vector<unsigned> &cpus, const char *argv0)
{
	ovx::platform::FakePciTree tree;
	ovx::zeda2_model::Topology topo;
	topo.objects = {"dpmcp.1", "dpseci.1", "dpbp.3", "dpio.31", "dpio.33"};
	ovx::zeda2_model::Board board(tree, topo);
	constexpr unsigned kPackets = 4095;
	if (!board.ok() || board.qm().bp_create(3 % 255 + 1, kPackets) != 0)
		return 1;
	tree.activate();
	setenv("DPRC", topo.container.c_str(), 1);
	if (!bench::start_plain_runtime(argv0, "bench_zeda2s_", cpus))
		return 1;
	unsetenv("DPRC");
	board.engine().stop(); /* every frame runs in the bench thread */
	Dev d{};
	const int id = ovx_cryptodev_get_dev_id("dpsec-1");
	d.id = uint8_t(id);
	d.ops = ovx_crypto_op_pool_create("bz_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 256, 64, 64, 0);
	d.mbufs = ovx_pktmbuf_pool_create("bz_mbufs", kPackets, 256, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
	d.sess = ovx_mempool_create("bz_sess", 16, 128, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
	ovx_cryptodev_config cc = {0, 1};
	ovx_cryptodev_qp_conf qc = {512};
	if (id < 0 || d.ops == nullptr || d.mbufs == nullptr || d.sess == nullptr || ovx_cryptodev_configure(d.id, &cc) != 0 ||
	    ovx_cryptodev_queue_pair_setup(d.id, 0, &qc, 0, nullptr) != 0 || ovx_cryptodev_start(d.id) != 0) {
		fprintf(stderr, "bench_zeda2: the security-engine device did not start\n");
		return 1;
	}
	ovx_crypto_sym_xform c{}, a{}, g{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {key, 16}, {kIvOff, 16}};
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA1_HMAC, {key, 20}, {0, 0}, 12};
	c.next = &a;
	g.type = OVX_CRYPTO_SYM_XFORM_AEAD;
	g.aead = {OVX_CRYPTO_AEAD_OP_ENCRYPT, OVX_CRYPTO_AEAD_AES_GCM, {key, 16}, {kIvOff, 12}, 16, 0};
	ovx_cryptodev_sym_session *cbc = session(d, &c), *gcm = session(d, &g);
	if (cbc == nullptr || gcm == nullptr)
		return 1;
	int rc = 0;
	for (uint32_t packet : {64u, 1500u}) {
		for (bool is_gcm : {false, true}) {
			/* CBC takes whole blocks: a 1500-byte packet ciphers 1488 */
			const uint32_t len = is_gcm ? packet : packet & ~15u;
			const std::string what = std::string(is_gcm ? "AES-128-GCM" : "AES-128-CBC + HMAC-SHA-1") + " " +
						 std::to_string(len) + " bytes";
			const std::string evp = "OpenSSL EVP", dev = "zeda2_sec + model";
			bool ok = true;
			bench::rounds r(what + ", per operation");
			r.add(evp, kOps, bench::rounds::timed([&] { ok = run_evp(is_gcm, len) && ok; }));
			r.add(dev, kOps, bench::rounds::timed([&] { ok = run_device(d, is_gcm ? gcm : cbc, is_gcm, len) && ok; }));
			r.run(7);
			r.print(evp);
			const bench::spread q = r.ratio_spread(evp, dev);
			printf("  throughput %s of OpenSSL's\n", bench::format(q).c_str());
			if (!ok) {
				fprintf(stderr, "bench_zeda2: %s: an operation failed or did not come back\n", what.c_str());
				rc = 1;
			}
		}
	}
	if (driver_rows(d, cbc) != 0)
		rc = 1;
	ovx_cryptodev_stop(d.id);
	return rc;
}
