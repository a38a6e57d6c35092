/*
 * Frames through the security-engine model, side by side with OpenSSL's
 * EVP interface doing the same work in the same process (the model
 * computes with OpenSSL, so the ratio is the model's own cost):
 * AES-128-CBC + HMAC-SHA-1 at 1504 bytes (1500 in whole blocks),
 * AES-128-GCM at 64 and 1500 bytes. Then shared descriptors built per second by each builder.
 * Every case runs in 9 interleaved rounds; the tables give median
 * [min-max]. Runs on one CPU chosen from the least busy ("--cpus LIST"
 * or OVX_BENCH_CPUS to name it).
 */
#include <stdio.h>
#include <string.h>

#include <memory>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include "bench_gbench.h"
#include "bench_harness.h"
#include "model_dma.h"
#include "sec_desc_builders.h"
#include "sec_model.h"

using namespace ovx::sec_desc;
namespace sm = ovx::sec_model;

namespace {

// Operations per timed pass, not in total: with 9 rounds each side of a frame comparison handles 9
// x 20,000 = 180,000 frames, and each builder makes 9 x 200,000 = 1.8 million descriptors.
constexpr uint64_t frames = 20000;
constexpr uint64_t builds = 200000;

struct buffers {
	std::vector<uint8_t> in, out;
};

// The device address is simply the process address. The model resolves it because model_case
// registers its windows under the same value.
uint64_t iova(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// Stores the key's address, not its bytes, so the array must stay alive until the builder has run;
// ckey and akey last for the whole process. Fields not set here stay zero.
rta_alg_info info(uint32_t type, uint16_t mode, const uint8_t *key, uint32_t len)
{
	rta_alg_info a{};
	a.alg_type = type;
	a.alg_mode = mode;
	a.key = reinterpret_cast<uintptr_t>(key);
	a.key_len = len;
	a.key_location = RTA_DATA_IMMEDIATE;
	return a;
}

const uint8_t ckey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const uint8_t akey[20] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
			  0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b};
const uint8_t iv[16] = {};

/* One model frame loop: the descriptor, its input and output, all in DMA windows. */
struct model_case {
	// Must be declared before sec: members are initialised in declaration order and the engine is
	// built from dma.
	ovx::model::Dma dma;
	sm::Engine sec{dma};
	uint32_t desc[64];
	int len = 0;
	buffers b;
	uint32_t ovr = 0;

	// The windows record the addresses of desc and of the vectors' storage, so both vectors get
	// their final size first. Resizing them later, or copying or moving the object, would leave
	// the windows pointing at the old memory. Callers pass 0 for n and set len once the builder
	// has filled desc.
	model_case(int n, size_t in_len, size_t out_len, uint32_t override_word)
		: len(n), ovr(override_word)
	{
		dma.use_memsegs(false);
		b.in.assign(in_len, 0x5a);
		b.out.assign(out_len, 0);
		dma.add_window(desc, sizeof(desc), iova(desc));
		dma.add_window(b.in.data(), b.in.size(), iova(b.in.data()));
		dma.add_window(b.out.data(), b.out.size(), iova(b.out.data()));
	}
	bool frame()
	{
		auto r = sec.run_shared({iova(desc), (uint32_t)len, {true, false}},
					{{iova(b.in.data()), (uint32_t)b.in.size()}},
					{{iova(b.out.data()), (uint32_t)b.out.size()}}, ovr);
		return r.status == sm::outcome::ok;
	}
};

// Encrypts first, then computes the HMAC over the ciphertext in out and writes it right behind, at
// out + n. With padding off, n must be a multiple of 16, or the final step fails: 1504 is 94
// blocks. Both contexts are created and freed for each frame, so that cost is part of the measured
// time.
void cbc_hmac_evp(EVP_MAC *mac, const uint8_t *in, size_t n, uint8_t *out)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int l = 0, m = 0;
	EVP_EncryptInit_ex(c, EVP_aes_128_cbc(), nullptr, ckey, iv);
	EVP_CIPHER_CTX_set_padding(c, 0);
	EVP_EncryptUpdate(c, out, &l, in, (int)n);
	EVP_EncryptFinal_ex(c, out + l, &m);
	EVP_CIPHER_CTX_free(c);
	EVP_MAC_CTX *h = EVP_MAC_CTX_new(mac);
	char sha1[] = "SHA1";
	// A length of 0 makes OpenSSL take the string's own length. The parameter keeps a pointer to
	// sha1, which must outlive EVP_MAC_init.
	OSSL_PARAM p[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, sha1, 0),
			  OSSL_PARAM_construct_end()};
	size_t tl = 0;
	EVP_MAC_init(h, akey, sizeof(akey), p);
	EVP_MAC_update(h, out, n);
	// The 64 is the room declared for the tag, though SHA-1 gives 20 bytes: 1504 + 64 = 1568 still
	// fits the 1600-byte output.
	EVP_MAC_final(h, out + n, &tl, 64);
	EVP_MAC_CTX_free(h);
}

// GCM's default nonce is 12 bytes, so only the first 12 of iv are read. The tag exists only after
// the final step and goes behind the ciphertext, so out needs n + 16 bytes.
void gcm_evp(const uint8_t *in, size_t n, uint8_t *out)
{
	EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
	int l = 0, m = 0;
	EVP_EncryptInit_ex(c, EVP_aes_128_gcm(), nullptr, ckey, iv);
	EVP_EncryptUpdate(c, out, &l, in, (int)n);
	EVP_EncryptFinal_ex(c, out + l, &m);
	EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, out + n);
	EVP_CIPHER_CTX_free(c);
}

} // namespace

int main(int argc, char **argv)
{
	auto cpus = bench::choose_cpus(1, argc, argv);
	bench::print_conditions(cpus);
	if (!cpus.empty())
		bench::pin_self(cpus[0]);
	EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);

	/* AES-128-CBC + HMAC-SHA-1, 1500 bytes in whole blocks */
	model_case chain(0, 16 + 1504, 1504 + 20, 0);
	chain.len = cnstr_shdsc_cipher_auth(chain.desc, info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, ckey, 16),
					    info(OP_ALG_ALGSEL_SHA1, OP_ALG_AAI_HMAC, akey, 20), 16, 0,
					    0, DIR_ENC);
	/* AES-128-GCM, 64 and 1500 bytes */
	model_case gcm64(0, 12 + 64, 64 + 16, 0x80000000u), gcm1500(0, 12 + 1500, 1500 + 16, 0x80000000u);
	gcm64.len = cnstr_shdsc_aead_gcm_encap(gcm64.desc, info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, ckey, 16), 12, 16);
	// The builder is given no payload length, so one descriptor serves both frame sizes.
	memcpy(gcm1500.desc, gcm64.desc, sizeof(gcm64.desc));
	gcm1500.len = gcm64.len;
	// The length checks come first, so a failed build never reaches frame(), which casts len to
	// unsigned. The timed loops ignore frame()'s result, which leaves this as the one place a
	// refused frame is noticed.
	if (chain.len <= 0 || gcm64.len <= 0 || !chain.frame() || !gcm64.frame() || !gcm1500.frame()) {
		fprintf(stderr, "bench_sec: the model refused a frame\n");
		return 1;
	}
	std::vector<uint8_t> in(1504, 0x5a), out(1600);

	bench::rounds r1("AES-128-CBC + HMAC-SHA-1, 1504 bytes");
	r1.add("OpenSSL EVP", frames, bench::rounds::timed([&] {
		for (uint64_t i = 0; i < frames; i++)
			cbc_hmac_evp(mac, in.data(), 1504, out.data());
	}));
	r1.add("model", frames, bench::rounds::timed([&] {
		for (uint64_t i = 0; i < frames; i++)
			chain.frame();
	}));
	bench::rounds r2("AES-128-GCM, 64 bytes");
	r2.add("OpenSSL EVP", frames, bench::rounds::timed([&] {
		for (uint64_t i = 0; i < frames; i++)
			gcm_evp(in.data(), 64, out.data());
	}));
	r2.add("model", frames, bench::rounds::timed([&] {
		for (uint64_t i = 0; i < frames; i++)
			gcm64.frame();
	}));
	bench::rounds r3("AES-128-GCM, 1500 bytes");
	r3.add("OpenSSL EVP", frames, bench::rounds::timed([&] {
		for (uint64_t i = 0; i < frames; i++)
			gcm_evp(in.data(), 1500, out.data());
	}));
	r3.add("model", frames, bench::rounds::timed([&] {
		for (uint64_t i = 0; i < frames; i++)
			gcm1500.frame();
	}));

	bench::rounds r4("shared descriptors built");
	// Every builder overwrites this same array; only the returned length is used.
	uint32_t w[64];
	ipsec_encap_pdb pdb{};
	uint8_t outer[20] = {0x45};
	pdb.options = 0x3004002C;
	pdb.ip_hdr_len = 20;
	// Holds the address of outer, which must therefore live until r4 has run.
	pdb.ip_hdr = iova(outer);
	auto add_build = [&](const char *name, std::function<int()> fn) {
		// fn is captured by value because r4 calls this lambda after add_build has returned, when
		// the parameter is gone.
		r4.add(name, builds, bench::rounds::timed([&, fn] {
			for (uint64_t i = 0; i < builds; i++)
				benchmark::DoNotOptimize(fn());
		}));
	};
	add_build("cipher", [&] { return cnstr_shdsc_cipher(w, info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, ckey, 16), 16, DIR_ENC); });
	add_build("hmac", [&] { return cnstr_shdsc_auth(w, info(OP_ALG_ALGSEL_SHA1, OP_ALG_AAI_HMAC, akey, 20), 0, DIR_ENC); });
	add_build("gcm", [&] { return cnstr_shdsc_aead_gcm_encap(w, info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_GCM, ckey, 16), 12, 16); });
	add_build("cipher+hmac", [&] { return cnstr_shdsc_cipher_auth(w, info(OP_ALG_ALGSEL_AES, OP_ALG_AAI_CBC, ckey, 16), info(OP_ALG_ALGSEL_SHA1, OP_ALG_AAI_HMAC, akey, 20), 16, 0, 0, DIR_ENC); });
	add_build("ipsec encap", [&] { return cnstr_shdsc_ipsec_new_encap(w, pdb, info(OP_PCL_IPSEC_AES_CBC, 0, ckey, 16), info(OP_PCL_IPSEC_HMAC_SHA1_96, 0, akey, 20)); });
	add_build("pdcp u-plane", [&] { return cnstr_shdsc_pdcp_u_plane_encap(w, 12, 1, 2, 0, 3, info(PDCP_CIPHER_TYPE_AES, 0, ckey, 16)); });

	// One round of each comparison in turn spreads a change in machine load over all three.
	for (int round = 0; round < 9; round++) {
		r1.run(1);
		r2.run(1);
		r3.run(1);
	}
	r4.run(9);
	r1.print("OpenSSL EVP");
	r2.print("OpenSSL EVP");
	r3.print("OpenSSL EVP");
	r4.print("cipher");
	/* the goal is stated in operations per second: the model's share of OpenSSL's */
	for (bench::rounds *r : {&r1, &r2, &r3}) {
		// These are times per operation, so the share is inverted: 1000 ns for OpenSSL against
		// 1250 ns for the model prints 80 %.
		bench::spread m = r->ns("model"), o = r->ns("OpenSSL EVP");
		if (m.median > 0)
			printf("  model at %.0f %% of OpenSSL's operations per second (medians)\n",
			       100.0 * o.median / m.median);
	}
	// The names must match those given to add_build. A median of 500 ns prints as 1e3 / 500 = 2.00
	// M per second.
	for (const char *b : {"cipher", "hmac", "gcm", "cipher+hmac", "ipsec encap", "pdcp u-plane"}) {
		bench::spread s = r4.ns(b);
		if (s.median > 0)
			printf("  %-14s %.2f M sessions built per second\n", b, 1e3 / s.median);
	}
	EVP_MAC_free(mac);
	return 0;
}
