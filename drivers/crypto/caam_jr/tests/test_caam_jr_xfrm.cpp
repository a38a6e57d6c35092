/*
 * The Linux kernel's ESP as the far end of the job-ring device's
 * (test_kernel_esp.h): xfrm states with the device's SA keys accept what the
 * device encapsulates, and the device decapsulates what the kernel's tunnel
 * sends. The program runs in a guest (tests/guest), as root.
 */
#include "jr_ipsec.h"
#include "test_kernel_esp.h"

using namespace ovx_test::kernel_esp;

namespace {

class JrKernelEsp : public JrIpsec {
protected:
	void SetUp() override
	{
		ASSERT_EQ(geteuid(), 0u) << "needs root (the guest runs it as root)";
		peer_.open();
		if (HasFatalFailure())
			return;
		JrIpsec::SetUp();
	}
	void TearDown() override
	{
		JrIpsec::TearDown();
		peer_.close();
	}
	/* The device's result of one packet through session s, or empty. */
	octets through(ovx_security_session *s, const octets &pkt, uint8_t *status)
	{
		ovx_crypto_op *o = op(s, k_->packet(pkt, 1));
		*status = k_->run(o);
		const octets out = *status == OVX_CRYPTO_OP_STATUS_SUCCESS ? kat_runner::read(o->sym->m_src) : octets();
		k_->done(o);
		return out;
	}
	KernelEspPeer peer_;
};

/* Both rows in one process: the runtime and the made-up IO addresses are set up once. */
TEST_F(JrKernelEsp, KernelAcceptsTheDevicesPacketsAndTheDeviceDecapsulatesTheKernels)
{
	struct Row {
		const char *what;
		uint32_t cipher;
		const char *enc;
	} rows[] = {
		{"AES-CBC / HMAC-SHA-256-128", OVX_CRYPTO_CIPHER_AES_CBC, "cbc(aes)"},
		{"AES-CTR / HMAC-SHA-256-128", OVX_CRYPTO_CIPHER_AES_CTR, "rfc3686(ctr(aes))"},
	};
	uint32_t spi_in = 0x1234, spi_out = 0x5678;
	for (const Row &c : rows) {
		SCOPED_TRACE(c.what);
		ASSERT_EQ(flush_xfrm(), 0);
		const octets kernel_ckey = c.cipher == OVX_CRYPTO_CIPHER_AES_CTR ? ctr_sa_key() : ckey_;
		kernel_sa in{MODEL_OUTER, KERNEL_OUTER, spi_in, 1, c.enc, "hmac(sha256)", kernel_ckey, akey_, 128};
		kernel_sa out{KERNEL_OUTER, MODEL_OUTER, spi_out, 2, c.enc, "hmac(sha256)", kernel_ckey, akey_, 128};
		int rc = add_state(in);
		ASSERT_EQ(rc, 0) << "the kernel refuses the SA: " << strerror(-rc);
		ASSERT_EQ(add_state(out), 0);
		ASSERT_EQ(add_policy(XFRM_POLICY_IN, MODEL_INNER, KERNEL_INNER, in), 0);
		ASSERT_EQ(add_policy(XFRM_POLICY_OUT, KERNEL_INNER, MODEL_INNER, out), 0);
		ovx_security_session *egress = sa(0, c.cipher, OVX_CRYPTO_AUTH_SHA256_HMAC, 2, spi_in, KERNEL_OUTER);
		ovx_security_session *ingress = sa(1, c.cipher, OVX_CRYPTO_AUTH_SHA256_HMAC, 2, spi_out, KERNEL_OUTER);
		ASSERT_NE(egress, nullptr);
		ASSERT_NE(ingress, nullptr);

		/* device -> kernel: three packets, the sequence numbers growing */
		for (uint8_t frame = 1; frame <= 3; frame++) {
			const octets data(17 + frame * 13, uint8_t(frame * 7));
			uint8_t st = 0;
			const octets esp = through(egress, udp_packet(MODEL_INNER, KERNEL_INNER, MODEL_PORT, KERNEL_PORT, data), &st);
			ASSERT_EQ(st, OVX_CRYPTO_OP_STATUS_SUCCESS) << jr_->last().why;
			ASSERT_GE(esp.size(), 28u);
			EXPECT_EQ(uint32_t(esp[24] << 24 | esp[25] << 16 | esp[26] << 8 | esp[27]), uint32_t(frame));
			ASSERT_TRUE(peer_.to_kernel(esp));
			octets got;
			sockaddr_in from{};
			ASSERT_TRUE(peer_.datagram(&got, &from)) << "the kernel delivered nothing of packet " << int(frame);
			EXPECT_EQ(got, data);
			EXPECT_EQ(from.sin_addr.s_addr, ip4(MODEL_INNER));
			EXPECT_EQ(ntohs(from.sin_port), MODEL_PORT);
		}

		/* kernel -> device */
		sockaddr_in to{};
		to.sin_family = AF_INET;
		to.sin_port = htons(MODEL_PORT);
		to.sin_addr.s_addr = ip4(MODEL_INNER);
		for (uint32_t frame = 1; frame <= 3; frame++) {
			const octets data(5 + frame * 29, uint8_t(frame + 40));
			ASSERT_EQ(sendto(peer_.udp(), data.data(), data.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)),
				  ssize_t(data.size()));
			octets esp;
			ASSERT_TRUE(peer_.esp_from_kernel(&esp)) << "the kernel sent no ESP packet";
			ASSERT_GE(esp.size(), 28u);
			EXPECT_EQ(uint32_t(esp[20] << 24 | esp[21] << 16 | esp[22] << 8 | esp[23]), spi_out);
			uint8_t st = 0;
			const octets inner = through(ingress, esp, &st);
			ASSERT_EQ(st, OVX_CRYPTO_OP_STATUS_SUCCESS) << jr_->last().why;
			expect_kernel_datagram(inner, data);
			/* a bit flipped on the wire: the device's integrity check refuses it */
			esp[esp.size() - 1] ^= 0x10;
			through(ingress, esp, &st);
			EXPECT_EQ(st, OVX_CRYPTO_OP_STATUS_ERROR);
		}
		spi_in += 2;
		spi_out += 2;
	}
}

} // namespace
