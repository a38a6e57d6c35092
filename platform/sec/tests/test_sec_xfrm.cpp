/*
 * The Linux kernel's ESP as the far end of the model's (test_kernel_esp.h):
 * the kernel's xfrm states hold the keys of the model's descriptors, decrypt
 * what the model encapsulates, and the model decapsulates what the kernel's
 * tunnel sends. The program runs in a guest (tests/guest), as root.
 */
#include <gtest/gtest.h>

#include "sec_desc_builders.h"
#include "sec_model_fixture.h"
#include "test_kernel_esp.h"

using namespace ovx::sec_desc;
using namespace ovx_test::kernel_esp;
using ovx::sec_model::outcome;

namespace {

// Four bytes that both ends must agree on for AES-CTR: the kernel gets them at the end of its key,
// the model in its parameter blocks.
const bytes nonce = hex("00faac24");

// Keeps only the address of the key bytes, so key must outlive the builder call that uses the
// result.
rta_alg_info alg(uint32_t type, const bytes &key)
{
	rta_alg_info a{};
	a.alg_type = type;
	a.key_len = (uint32_t)key.size();
	a.key = reinterpret_cast<uintptr_t>(key.data());
	a.key_location = RTA_DATA_IMMEDIATE;
	return a;
}

// One pair of algorithms in the terms of both ends: constants for the model's builders, algorithm
// names for the kernel. Key lengths are in bytes, but the truncation is in bits, so 128 stands for
// a 16-byte ICV.
struct Suite {
	const char *what;
	uint32_t cipher, ckey, auth, akey, trunc_bits;
	const char *enc, *auth_name;
};

const Suite suites[] = {
	{"AES-CBC / HMAC-SHA-256-128", OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_HMAC_SHA2_256_128, 32, 128,
	 "cbc(aes)", "hmac(sha256)"},
	{"AES-CTR / HMAC-SHA1-96", OP_PCL_IPSEC_AES_CTR, 16, OP_PCL_IPSEC_HMAC_SHA1_96, 20, 96,
	 "rfc3686(ctr(aes))", "hmac(sha1)"},
	{"3DES / HMAC-MD5-96", OP_PCL_IPSEC_3DES, 24, OP_PCL_IPSEC_HMAC_MD5_96, 16, 96, "cbc(des3_ede)",
	 "hmac(md5)"},
	{"NULL / HMAC-SHA-512-256", OP_PCL_IPSEC_NULL, 0, OP_PCL_IPSEC_HMAC_SHA2_512_256, 64, 256,
	 "ecb(cipher_null)", "hmac(sha512)"},
	{"AES-192-CBC / HMAC-SHA-384-192", OP_PCL_IPSEC_AES_CBC, 24, OP_PCL_IPSEC_HMAC_SHA2_384_192, 48, 192,
	 "cbc(aes)", "hmac(sha384)"},
	{"AES-CBC / AES-CMAC-96", OP_PCL_IPSEC_AES_CBC, 16, OP_PCL_IPSEC_AES_CMAC_96, 16, 96, "cbc(aes)",
	 "cmac(aes)"},
};

class SecModelKernelEsp : public ::testing::Test {
protected:
	void SetUp() override { peer_.open(); }
	void TearDown() override { peer_.close(); }
	KernelEspPeer peer_;
};

TEST_F(SecModelKernelEsp, KernelAcceptsTheModelsPacketsAndTheModelDecapsulatesTheKernels)
{
	// The outer IPv4 header as a template: 20 bytes, TTL 64, protocol 50 (ESP). Total length and
	// checksum are 0 here, as they depend on each packet.
	const uint8_t outer[20] = {0x45, 0, 0, 0, 0x12, 0x34, 0x40, 0, 64, 50, 0, 0,
				   192, 0, 2, 1, 198, 51, 100, 7};
	uint32_t spi_in = 0x1234, spi_out = 0x5678;
	for (const Suite &c : suites) {
		SCOPED_TRACE(c.what);
		// Each suite uses the same tunnel and inner addresses, so the states and policies of the
		// one before have to go first.
		ASSERT_EQ(flush_xfrm(), 0);
		Board b;
		bytes ckey = pattern(c.ckey, 21), akey = pattern(c.akey, 33);
		// The kernel's rfc3686 key is the AES key with the nonce appended, 16 + 4 = 20 bytes. The
		// descriptors still get the 16-byte key.
		bytes kernel_ckey = c.cipher == OP_PCL_IPSEC_AES_CTR ? cat({ckey, nonce}) : ckey;
		// Both directions share their keys and differ in addresses and SPI.
		kernel_sa in{MODEL_OUTER, KERNEL_OUTER, spi_in, 1, c.enc, c.auth_name, kernel_ckey, akey, c.trunc_bits};
		kernel_sa out{KERNEL_OUTER, MODEL_OUTER, spi_out, 2, c.enc, c.auth_name, kernel_ckey, akey, c.trunc_bits};
		int rc = add_state(in);
		// add_state() returns a negative errno, hence strerror(-rc).
		ASSERT_EQ(rc, 0) << "the kernel refuses the SA: " << strerror(-rc) << " (no ESP or no " << c.enc
				 << " / " << c.auth_name << " in this kernel?)";
		ASSERT_EQ(add_state(out), 0);
		ASSERT_EQ(add_policy(XFRM_POLICY_IN, MODEL_INNER, KERNEL_INNER, in), 0);
		ASSERT_EQ(add_policy(XFRM_POLICY_OUT, KERNEL_INNER, MODEL_INNER, out), 0);

		/* model -> kernel: three frames, the sequence numbers growing */
		ipsec_encap_pdb ep{};
		ep.options = 0x3004002C;
		ep.spi = spi_in;
		ep.ip_hdr_len = 20;
		ep.ip_hdr = Board::iova(outer);
		memcpy(ep.ctr.ctr_nonce, nonce.data(), 4);
		uint32_t e[64];
		int en = cnstr_shdsc_ipsec_new_encap(e, ep, alg(c.cipher, ckey), alg(c.auth, akey));
		ASSERT_GT(en, 0);
		const uint32_t *ed = b.place(e, en);
		for (uint8_t frame = 1; frame <= 3; frame++) {
			// Lengths of 30, 43 and 56 bytes, so the frames do not all need the same ESP padding.
			bytes data = pattern(17 + frame * 13, frame);
			bytes esp;
			// 256 is only room for the output here, not the expected length as in the vector
			// tests.
			auto r = b.run(ed, en, udp_packet(MODEL_INNER, KERNEL_INNER, MODEL_PORT, KERNEL_PORT, data),
				       256, &esp);
			ASSERT_EQ(r.status, outcome::ok) << r.why;
			ASSERT_TRUE(peer_.to_kernel(esp));
			bytes got;
			sockaddr_in from{};
			ASSERT_TRUE(peer_.datagram(&got, &from)) << "the kernel delivered nothing of frame " << (int)frame;
			EXPECT_EQ(got, data);
			EXPECT_EQ(from.sin_addr.s_addr, ip4(MODEL_INNER));
			EXPECT_EQ(ntohs(from.sin_port), MODEL_PORT);
		}

		/* kernel -> model */
		ipsec_decap_pdb dp{};
		// The 20 bytes of outer header to strip, held in the upper half of the options:
		// 0x00140000.
		dp.options = 20u << 16;
		memcpy(dp.ctr.salt, nonce.data(), 4);
		uint32_t d[64];
		int dn = cnstr_shdsc_ipsec_new_decap(d, dp, alg(c.cipher, ckey), alg(c.auth, akey));
		ASSERT_GT(dn, 0);
		const uint32_t *dd = b.place(d, dn);
		sockaddr_in to{};
		to.sin_family = AF_INET;
		to.sin_port = htons(MODEL_PORT);
		to.sin_addr.s_addr = ip4(MODEL_INNER);
		for (uint32_t frame = 1; frame <= 3; frame++) {
			bytes data = pattern(5 + frame * 29, (uint8_t)(frame + 40));
			ASSERT_EQ(sendto(peer_.udp(), data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)),
				  (ssize_t)data.size());
			bytes esp;
			ASSERT_TRUE(peer_.esp_from_kernel(&esp)) << "the kernel sent no ESP packet";
			// 20 bytes of outer header and 8 of SPI and sequence number, which the next two checks
			// index up to esp[27].
			ASSERT_GE(esp.size(), 28u);
			EXPECT_EQ(esp[20] << 24 | esp[21] << 16 | esp[22] << 8 | esp[23], (int)spi_out);
			// The state was just created, so its sequence numbers start at 1 and match the frame
			// count.
			EXPECT_EQ((uint32_t)(esp[24] << 24 | esp[25] << 16 | esp[26] << 8 | esp[27]), frame);
			bytes inner;
			auto r = b.run(dd, dn, esp, 256, &inner);
			ASSERT_EQ(r.status, outcome::ok) << r.why;
			expect_kernel_datagram(inner, data);
			/* a bit flipped on the wire: the model's integrity check refuses it */
			esp[esp.size() - 1] ^= 0x10;
			// The changed byte is the packet's last, which belongs to the ICV. The same packet was
			// accepted just before, so the flip alone makes the difference.
			EXPECT_EQ(b.run(dd, dn, esp, 256, &inner).status, outcome::icv_mismatch);
		}
		// New SPIs for the next suite (0x1234, 0x1236, ...), so a packet left over from this one
		// cannot be taken for one of the next.
		spi_in += 2;
		spi_out += 2;
	}
}

} // namespace
