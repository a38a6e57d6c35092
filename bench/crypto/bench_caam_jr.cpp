/*
 * The job-ring crypto device, side by side with its comparators in one run:
 *
 *  - AES-128-CBC + HMAC-SHA-1 at 64 and 1504 bytes (1500 in whole blocks)
 *    through the device, its engine model in the same thread, against
 *    OpenSSL's EVP doing the same work (cipher, then the MAC over the
 *    ciphertext);
 *  - the driver's own enqueue + dequeue per operation, against the null
 *    device's enqueue + dequeue of the same bursts. No model runs in that
 *    loop: for its rounds the ring's registers are a plain page the bench
 *    owns, and the bench itself stands in for the engine, writing each
 *    job's output entry and the finished count there. The same row with
 *    the model's register page and its completion ("... through the
 *    model") shows what the model adds.
 *
 * Every row checks its work: it fails when fewer operations came back, or
 * came back unsuccessful, than it timed. Median [min-max] over the rounds;
 * the ratio is each case's time over its comparator's, per round.
 */
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_harness.h"
#include "caam_jr_pvt.h"
#include "caam_jr_regs.h"
#include "fake_uio.h"
#include "ovx_bus_vdev.h"
#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"
#include "ovx_platform.h"
#include "sec_job_ring.h"

namespace {

constexpr uint16_t burst = 32;
constexpr unsigned rounds_n = 7;
uint8_t ckey[16] = {0x2b, 0x7e, 0x15, 0x16}, akey[20] = {0x0b}, iv[16] = {0};

struct bench_world {
	ovx::model::Dma dma;
	ovx::sec_model::Engine engine{dma};
	ovx::sec_model::JobRing ring{dma, engine};
	ovx::platform::FakeUio uio;
	uint8_t jr = 0, null_dev = 0;
	ovx_mempool *ops = nullptr, *mbufs = nullptr, *sess = nullptr;
	ovx_crypto_sym_xform c{}, a{}, nc{};
	ovx_cryptodev_sym_session *jr_sess = nullptr, *null_sess = nullptr;
};
bench_world *w;

void fail(const char *what)
{
	fprintf(stderr, "bench_caam_jr: %s\n", what);
	exit(1);
}

uint8_t start_device(const char *name, const char *args)
{
	if (ovx_vdev_init(name, args) != 0)
		fail("cannot make a device");
	const uint8_t id = uint8_t(ovx_cryptodev_get_dev_id(name));
	ovx_cryptodev_config conf = {0, 1};
	ovx_cryptodev_qp_conf qc = {1024};
	if (ovx_cryptodev_configure(id, &conf) != 0 || ovx_cryptodev_queue_pair_setup(id, 0, &qc, 0, w->sess) != 0 ||
	    ovx_cryptodev_start(id) != 0)
		fail("cannot start a device");
	return id;
}

ovx_cryptodev_sym_session *session(uint8_t id, ovx_crypto_sym_xform *x)
{
	ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(w->sess);
	if (s == nullptr || ovx_cryptodev_sym_session_init(id, s, x, w->sess) != 0)
		fail("cannot make a session");
	return s;
}

void make_world()
{
	char tmpl[] = "/tmp/kova-benchjr-XXXXXX";
	if (mkdtemp(tmpl) == nullptr || ovx_platform_set_root(tmpl) != 0)
		fail("no path root");
	std::filesystem::create_directories(std::string(tmpl) + "/sys/class/uio");
	w = new bench_world;
	if (!w->uio.add_platform(0, "kyr-jr0", "0x1000",
				 {[](uint64_t off, size_t len) { return w->ring.map(off, len); },
				  [](void *va, size_t len) { return w->ring.unmap(va, len); }}))
		fail("no UIO job ring");
	w->ops = ovx_crypto_op_pool_create("bjr_ops", OVX_CRYPTO_OP_TYPE_SYMMETRIC, 256, 0, 64, 0);
	w->mbufs = ovx_pktmbuf_pool_create("bjr_mbufs", 256, 0, 0, 2048 + OVX_PKTMBUF_HEADROOM, 0);
	w->sess = ovx_mempool_create("bjr_sess", 16, 512, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
	if (w->ops == nullptr || w->mbufs == nullptr || w->sess == nullptr)
		fail("no pools");
	w->jr = start_device("crypto_caam_jr_bench", "");
	w->null_dev = start_device("crypto_null_bench", "");
	w->c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	w->c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {ckey, 16}, {sizeof(ovx_crypto_op), 16}};
	w->a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	w->a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_SHA1_HMAC, {akey, 20}, {0, 0}, 20};
	w->c.next = &w->a;
	w->jr_sess = session(w->jr, &w->c);
	w->nc.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	w->nc.cipher.algo = OVX_CRYPTO_CIPHER_NULL;
	w->null_sess = session(w->null_dev, &w->nc);
}

/* A burst of operations of the session over `len` bytes each. */
std::vector<ovx_crypto_op *> make_ops(ovx_cryptodev_sym_session *s, uint32_t len)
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
		o->sym->cipher.data = {0, len};
		o->sym->auth.data = {0, len};
		o->sym->auth.digest.data = ovx_pktmbuf_mtod(o->sym->m_src, uint8_t *) + len;
		o->sym->auth.digest.phys_addr = o->sym->m_src->buf_iova + o->sym->m_src->data_off + len;
		memcpy(reinterpret_cast<uint8_t *>(o) + sizeof(ovx_crypto_op), iv, 16);
	}
	return v;
}

ovx::caam_jr::caam_jr_job_ring *jr_ring()
{
	return static_cast<ovx::caam_jr::caam_jr_job_ring *>(ovx_cryptodev_pmd_get_dev(w->jr)->data->dev_private);
}

/* How a burst's held jobs are finished: not at all (the engine runs them),
 * by the model's completion, or by the bench on its plain register page. */
enum class finish { engine, model, bench };

/* The ring's registers as a plain page, swapped in for a row's rounds. */
alignas(4096) uint8_t plain_regs[4096];

void bench_finishes(ovx::caam_jr::caam_jr_job_ring *r)
{
	for (unsigned i = 0; i < burst; i++) {
		const uint64_t desc = r->input_ring[(r->pidx - burst + i) & ovx::caam_jr::SEC_JOB_RING_MASK];
		r->output_ring[(r->cidx + i) & ovx::caam_jr::SEC_JOB_RING_MASK] = {desc, 0};
	}
	__atomic_store_n(reinterpret_cast<uint32_t *>(plain_regs + caam_jr_reg::ORSF), uint32_t(burst),
			 __ATOMIC_RELEASE);
}

/* n bursts through the device, each finished as `how` says. */
void run_bursts(uint8_t id, std::vector<ovx_crypto_op *> &v, unsigned n, finish how)
{
	ovx_crypto_op *out[burst];
	ovx::caam_jr::caam_jr_job_ring *r = jr_ring();
	for (unsigned b = 0; b < n; b++) {
		if (ovx_cryptodev_enqueue_burst(id, 0, v.data(), burst) != burst)
			fail("a burst was not taken");
		if (how == finish::model)
			for (unsigned i = 0; i < burst; i++)
				w->ring.finish(r->input_ring[(r->pidx - burst + i) & ovx::caam_jr::SEC_JOB_RING_MASK], 0);
		else if (how == finish::bench)
			bench_finishes(r);
		unsigned got = 0;
		for (int tries = 0; got < burst && tries < 1000; tries++)
			got += ovx_cryptodev_dequeue_burst(id, 0, out + got, uint16_t(burst - got));
		if (how == finish::bench)
			__atomic_store_n(reinterpret_cast<uint32_t *>(plain_regs + caam_jr_reg::ORSF), 0u,
					 __ATOMIC_RELEASE);
		if (got != burst)
			fail("fewer operations came back than went in");
		for (unsigned i = 0; i < got; i++)
			if (out[i]->status != OVX_CRYPTO_OP_STATUS_SUCCESS)
				fail("an operation failed");
	}
}

/* The row's rounds on the plain register page, the model's page put back after. */
double on_plain_regs(const std::function<double()> &round)
{
	ovx::caam_jr::caam_jr_job_ring *r = jr_ring();
	auto *model_regs = r->register_base_addr;
	memset(plain_regs, 0, sizeof(plain_regs));
	r->register_base_addr = reinterpret_cast<ovx::caam_jr::caam_jr_regs *>(plain_regs);
	const double t = round();
	r->register_base_addr = model_regs;
	return t;
}

void evp_cbc_hmac(const uint8_t *in, size_t n, uint8_t *out)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int l = 0, m = 0;
	EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, ckey, iv);
	EVP_CIPHER_CTX_set_padding(c, 0);
	EVP_EncryptUpdate(c, out, &l, in, int(n));
	EVP_EncryptFinal_ex(c, out + l, &m);
	EVP_CIPHER_CTX_free(c);
	unsigned tl = 0;
	HMAC(EVP_sha1(), akey, sizeof(akey), out, n, out + n, &tl);
}

} // namespace

int main(int argc, char **argv)
{
	std::vector<unsigned> cpus = bench::choose_cpus(1, argc, argv);
	bench::print_conditions(cpus);
	if (ovx_mem_set_made_up_iova(0x40000000) != 0 || !bench::start_plain_runtime(argv[0], "bench_caam_jr", cpus))
		return 1;
	make_world();
	const unsigned n = 64; /* bursts a round */
	for (uint32_t len : {64u, 1504u}) {
		std::vector<ovx_crypto_op *> v = make_ops(w->jr_sess, len);
		std::vector<uint8_t> in(len, 0x5A), out(len + 64);
		bench::rounds r("AES-128-CBC + HMAC-SHA-1, " + std::to_string(len) + " bytes: device and model against EVP");
		r.add("job ring + model", uint64_t(n) * burst, bench::rounds::timed([&] { run_bursts(w->jr, v, n, finish::engine); }));
		r.add("OpenSSL EVP", uint64_t(n) * burst, bench::rounds::timed([&] {
			      for (unsigned i = 0; i < n * burst; i++)
				      evp_cbc_hmac(in.data(), len, out.data());
		      }));
		r.run(rounds_n);
		r.print("OpenSSL EVP");
		for (ovx_crypto_op *o : v)
			ovx_pktmbuf_free(o->sym->m_src);
		ovx_mempool_put_bulk(w->ops, reinterpret_cast<void **>(v.data()), burst);
	}
	std::vector<ovx_crypto_op *> jv = make_ops(w->jr_sess, 64), nv = make_ops(w->null_sess, 64);
	w->ring.hold(true);
	bench::rounds r("enqueue + dequeue per operation, bursts of 32, the engine out of the loop");
	auto by_bench = bench::rounds::timed([&] { run_bursts(w->jr, jv, n, finish::bench); });
	r.add("job ring (bench completes the ring)", uint64_t(n) * burst, [&] { return on_plain_regs(by_bench); });
	r.add("job ring through the model", uint64_t(n) * burst,
	      bench::rounds::timed([&] { run_bursts(w->jr, jv, n, finish::model); }));
	r.add("null device", uint64_t(n) * burst,
	      bench::rounds::timed([&] { run_bursts(w->null_dev, nv, n, finish::engine); }));
	r.run(rounds_n);
	r.print("null device");
	return 0;
}
