/* IPsec sessions of the job-ring device and their packets, on the engine model. */
#include <arpa/inet.h>
#include <errno.h>

#include "jr_ipsec.h"
#include "test_pcap.h"

namespace {

TEST_F(JrIpsec, EgressOuterHeader)
{
	ovx_security_session *s = sa(0, OVX_CRYPTO_CIPHER_AES_CBC, OVX_CRYPTO_AUTH_SHA256_HMAC);
	ASSERT_NE(s, nullptr);
	const uint8_t *h = priv(s)->ip4_hdr;
	// The fixed start of the IPv4 header: version 4 with five words, a length of 20 that covers
	// just the header so far, TTL 0x40 and protocol 0x32, which is 50 for ESP. Bytes 10 and 11
	// hold the checksum and are checked through the sum below.
	const octets head(h, h + 10), want = {0x45, 0, 0, 0x14, 0, 0, 0, 0, 0x40, 0x32};
	EXPECT_EQ(head, want);
	EXPECT_EQ(octets(h + 12, h + 20), (octets{192, 0, 2, 1, 198, 51, 100, 1}));
	uint32_t sum = 0;
	for (int i = 0; i < 20; i += 2)
		sum += uint32_t(h[i]) << 8 | h[i + 1];
	// Folds the carries back in, as the Internet checksum requires. A header with a correct
	// checksum sums to 0xFFFF: here the words add up to 0x2FFFD, and 0xFFFD + 2 gives 0xFFFF.
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	EXPECT_EQ(sum, 0xFFFFu);
	EXPECT_EQ(priv(s)->encap_pdb.options, 0x2004002Cu);
	// The private value is the reverse of the argument: sa() was given 0 for egress and the
	// session stores 1.
	EXPECT_EQ(priv(s)->dir, 1);
}

TEST_F(JrIpsec, RefusedSessions)
{
	// Taken before the refused request, so that a session object kept by the error path shows up
	// as a lower count.
	const unsigned avail = ovx_mempool_avail_count(sess_);
	LogCapture log;
	EXPECT_EQ(sa(0, OVX_CRYPTO_CIPHER_AES_CBC, OVX_CRYPTO_AUTH_SHA256_HMAC, OVX_SECURITY_IPSEC_SA_PROTO_AH), nullptr);
	EXPECT_EQ(ovx_mempool_avail_count(sess_), avail) << "AH leaves the pool as it was";
	EXPECT_TRUE(log.has("only ESP")) << log.text();
	/* "aes-cmac" makes a session whose descriptor cannot be built */
	ovx_security_session *s = sa(0, OVX_CRYPTO_CIPHER_AES_CBC, OVX_CRYPTO_AUTH_AES_CMAC);
	ASSERT_NE(s, nullptr);
	// Here the refusal comes late: creation succeeds and the algorithm is rejected when the
	// descriptor is built. The null cipher below is refused at creation instead.
	EXPECT_EQ(caam_jr_prep_cdb(priv(s)), -EOPNOTSUPP);
	EXPECT_TRUE(log.has("caam_jr: not supported auth alg\n")) << log.text();
	EXPECT_EQ(sa(0, OVX_CRYPTO_CIPHER_NULL, OVX_CRYPTO_AUTH_SHA256_HMAC), nullptr);
	EXPECT_TRUE(log.has("caam_jr: Crypto: Unsupported Cipher alg 1\n\n")) << log.text();
}

/* The tunnel both ways through the engine: the inner packet comes back. */
TEST_F(JrIpsec, EspRoundTrip)
{
	for (uint32_t cipher : {uint32_t(OVX_CRYPTO_CIPHER_AES_CBC), uint32_t(OVX_CRYPTO_CIPHER_AES_CTR)}) {
		SCOPED_TRACE(cipher);
		ovx_security_session *out = sa(0, cipher, OVX_CRYPTO_AUTH_SHA256_HMAC);
		// Same algorithms as the outbound session but direction 1; the engine can undo the
		// encapsulation because both ends share the keys.
		ovx_security_session *in = sa(1, cipher, OVX_CRYPTO_AUTH_SHA256_HMAC);
		ASSERT_NE(out, nullptr);
		ASSERT_NE(in, nullptr);
		const octets pkt = inner(100);
		ovx_crypto_op *o = op(out, k_->packet(pkt, 1));
		// Sets the bits that are tested after the run, to show that the driver clears a packet
		// type that no longer fits the encapsulated packet.
		o->sym->m_src->packet_type = 0x0F00;
		ASSERT_EQ(k_->run(o), OVX_CRYPTO_OP_STATUS_SUCCESS) << jr_->last().why;
		ovx_mbuf *m = o->sym->m_src;
		const octets esp = kat_runner::read(m);
		// A lower bound: 20 bytes of outer header, 8 of SPI and sequence number, 16 of ICV and the
		// 100 inner bytes. The IV and padding come on top.
		ASSERT_GE(esp.size(), 20u + 8 + 16 + 100);
		EXPECT_EQ(esp[9], 50) << "ESP";
		// The outer total length is big-endian in the packet and must agree with the length the
		// driver put in the buffer.
		EXPECT_EQ(m->pkt_len, uint32_t(esp[2]) << 8 | esp[3]);
		EXPECT_EQ(m->packet_type & 0x0F00u, 0u);
		// Takes the buffer away from the finished operation before it is released, because the
		// same buffer is the input of the inbound run.
		o->sym->m_src = nullptr;
		k_->done(o);
		ovx_crypto_op *back = op(in, m);
		ASSERT_EQ(k_->run(back), OVX_CRYPTO_OP_STATUS_SUCCESS) << jr_->last().why;
		// Equality of the whole packet also shows that the outer header, padding and ICV were
		// removed.
		EXPECT_EQ(kat_runner::read(back->sym->m_src), pkt);
		k_->done(back);
	}
}

/* The result's lengths come from its own header, by IP version, and must fit its buffer. */
TEST_F(JrIpsec, ResultLengthsFromTheResult)
{
	ovx_security_session *s = sa(0, OVX_CRYPTO_CIPHER_AES_CBC, OVX_CRYPTO_AUTH_SHA256_HMAC);
	struct Case {
		const char *what;
		// The bytes placed at the start of the result. 0x05DC is 1500; the IPv6 payload length of
		// 100 plus the 40-byte fixed header gives 140; 0xFFFF is 65535, more than the buffer
		// holds.
		octets head;
		uint8_t status;
		// Expected packet length. In the two error cases it stays at 64, the size of the packet
		// that was enqueued.
		uint32_t len;
	} cases[] = {
		{"IPv4 of 1500", {0x45, 0, 0x05, 0xDC}, OVX_CRYPTO_OP_STATUS_SUCCESS, 1500},
		{"IPv6 with 100 bytes of payload", {0x60, 0, 0, 0, 0, 100}, OVX_CRYPTO_OP_STATUS_SUCCESS, 140},
		{"IPv4 longer than the buffer", {0x45, 0, 0xFF, 0xFF}, OVX_CRYPTO_OP_STATUS_ERROR, 64},
		{"no IP header", {0x00, 0x11, 0x22, 0x33}, OVX_CRYPTO_OP_STATUS_ERROR, 64},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.what);
		ovx_crypto_op *o = op(s, k_->packet(inner(64), 1));
		// Keeps the engine from running the job, so that the test can write the result itself.
		jr_->hold(true);
		ASSERT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &o, 1), 1);
		caam_jr_job_ring *r = ring(name_);
		// The producer index already points past the job, so its slot is one back. The mask
		// handles the wrap: index 0 leads to the last slot.
		const uint64_t desc = r->input_ring[(r->pidx - 1) & SEC_JOB_RING_MASK];
		/* the engine's result, as if it had written it */
		memcpy(ovx_pktmbuf_mtod(o->sym->m_src, uint8_t *), c.head.data(), c.head.size());
		// Completes the job with status 0, so an error in the operation can come only from the
		// length check and not from the engine.
		jr_->finish(desc, 0);
		jr_->hold(false);
		ovx_crypto_op *back = nullptr;
		// A result with bad lengths is still handed back, carrying an error status, so the caller
		// gets its operation and buffer again.
		ASSERT_EQ(ovx_cryptodev_dequeue_burst(id_, 0, &back, 1), 1);
		EXPECT_EQ(back->status, c.status);
		EXPECT_EQ(back->sym->m_src->pkt_len, c.len);
		EXPECT_EQ(back->sym->m_src->data_len, c.len);
		k_->done(back);
		// Brings the indexes level so that the ring counts no job as outstanding when the next
		// case starts.
		r->pidx = r->cidx; /* the held job was finished by hand */
	}
}

/*
 * tshark's ESP dissector, given the SA's keys, decrypts what the device
 * encapsulated, finds the ICV good and decodes the inner packet the test sent.
 */
TEST_F(JrIpsec, TsharkDecryptsTheDevicesPackets)
{
	struct Case {
		uint32_t cipher;
		const char *enc_name;
	} cases[] = {
		{OVX_CRYPTO_CIPHER_AES_CBC, "AES-CBC [RFC3602]"},
		{OVX_CRYPTO_CIPHER_AES_CTR, "AES-CTR [RFC3686]"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.enc_name);
		ovx_security_session *s = sa(0, c.cipher, OVX_CRYPTO_AUTH_SHA256_HMAC);
		ASSERT_NE(s, nullptr);
		std::vector<octets> frames, sent;
		for (size_t frame = 1; frame <= 3; frame++) {
			// Sizes 77, 94 and 111 vary the padding. With two trailer bytes and 16-byte blocks,
			// CBC needs 1, 0 and 15 bytes of it.
			octets pkt = inner(60 + 17 * frame);
			pkt[12] = 172, pkt[13] = 16, pkt[14] = 10, pkt[15] = 99;
			pkt[16] = 172, pkt[17] = 16, pkt[18] = 10, pkt[19] = uint8_t(frame);
			pkt[9] = 253; /* an experimental protocol: tshark shows its bytes as data */
			ovx_crypto_op *o = op(s, k_->packet(pkt, 1));
			ASSERT_EQ(k_->run(o), OVX_CRYPTO_OP_STATUS_SUCCESS) << jr_->last().why;
			// An Ethernet header of 14 bytes, ending in type 0x0800 for IPv4, because the capture
			// holds whole frames.
			octets f = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00};
			const octets esp = kat_runner::read(o->sym->m_src);
			f.insert(f.end(), esp.begin(), esp.end());
			frames.push_back(f);
			sent.push_back(pkt);
			k_->done(o);
		}
		const std::string path = ovx_test::write_pcap(frames, "caam_jr_esp");
		ASSERT_FALSE(path.empty());
		// For AES-CTR, RFC 3686 keying material is the AES key followed by a 4-byte nonce, so the
		// plain cipher key would not do.
		const octets key = c.cipher == OVX_CRYPTO_CIPHER_AES_CTR ? ctr_sa_key() : ckey_;
		// One record of tshark's SA table. The addresses and SPI have to match what sa() set up,
		// or tshark finds no SA for the packets and leaves them encrypted.
		const std::string sa_text = "\"IPv4\",\"192.0.2.1\",\"198.51.100.1\",\"0x00001000\",\"" +
					    std::string(c.enc_name) + "\",\"" + ovx_test::hex_text(key) +
					    "\",\"HMAC-SHA-256-128 [RFC4868]\",\"" + ovx_test::hex_text(akey_) + "\"";
		const std::string text = ovx_test::command_output(
			"tshark -n -r " + path +
			" -o esp.enable_encryption_decode:TRUE -o esp.enable_authentication_check:TRUE"
			" -o 'uat:esp_sa:" + sa_text + "'"
			" -T fields -E separator=, -e esp.sequence -e esp.icv_good -e esp.protocol -e ip.dst"
			" -e ip.len -e data.data -e _ws.malformed 2>&1");
		unlink(path.c_str());
		/* sequence, ICV good, next header IPv4, outer and inner destination and length, payload */
		for (size_t i = 0; i < sent.size(); i++) {
			const octets &p = sent[i];
			// Sequence numbers start at 1 in a new session. The outer length is the frame less its
			// 14-byte Ethernet header, the payload starts after the 20-byte inner header,
			// substr(2) drops two leading characters of the hex text, and the last comma precedes
			// an empty malformed field.
			const std::string line = std::to_string(i + 1) + ",1,0x04,198.51.100.1,172.16.10." +
						 std::to_string(i + 1) + "," + std::to_string(frames[i].size() - 14) + "," +
						 std::to_string(p.size()) + "," + ovx_test::hex_text(octets(p.begin() + 20, p.end())).substr(2) + ",\n";
			EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
		}
		// Leaves out the first letter so that both "Malformed" and "malformed" are found.
		EXPECT_EQ(text.find("alformed"), std::string::npos) << text;
	}
}

} // namespace
