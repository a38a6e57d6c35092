/*
 * IPsec and PDCP sessions of the zeda security-engine device: what the
 * creation refuses, and the device's ESP packets judged by tshark's
 * dissector given the SA's keys (AES-CBC with HMAC-SHA-256, and AES-CTR
 * with its salt as nonce), then decapsulated by the device again.
 */
#include <arpa/inet.h>
#include <string.h>
#include <unistd.h>

#include "test_pcap.h"
#include "zeda_sec_fixture.h"

namespace {

using namespace zeda_sec_test;

// Sends ESP packets through the started device in both directions, has tshark check the encrypted
// form, and tries session requests that must be refused. ipsec() returns a configuration that
// points at the fixture's own transforms c and a, so a session has to be created before the next
// ipsec() call rewrites them. tshark_judges() makes one session per direction, drives three
// packets through run() and gives the captured frames to tshark together. CreationRefusals works
// on the same configurations, bent until the driver says no, and ends by checking what destroy
// leaves behind.
class ZedaSecProto : public SecBoard {
protected:
	void SetUp() override { ASSERT_TRUE(up()); }
	ovx_security_ctx *ctx() { return static_cast<ovx_security_ctx *>(dev()->security_ctx); }
	/* An ESP tunnel 192.0.2.1 -> 198.51.100.1, SPI 0x1000. */
	ovx_security_session_conf ipsec(uint32_t dir, uint32_t cipher = OVX_CRYPTO_CIPHER_AES_CBC)
	{
		// Both are cleared because the chain runs in opposite directions: egress leaves c.next at
		// a, and an ingress call that then set a.next to c would close a loop.
		c = {};
		a = {};
		c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		c.cipher.algo = cipher;
		c.cipher.op = dir == OVX_SECURITY_IPSEC_SA_DIR_EGRESS ? OVX_CRYPTO_CIPHER_OP_ENCRYPT : OVX_CRYPTO_CIPHER_OP_DECRYPT;
		c.cipher.key = {ckey, 16};
		a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
		a.auth.algo = OVX_CRYPTO_AUTH_SHA256_HMAC;
		a.auth.op = dir == OVX_SECURITY_IPSEC_SA_DIR_EGRESS ? OVX_CRYPTO_AUTH_OP_GENERATE : OVX_CRYPTO_AUTH_OP_VERIFY;
		a.auth.key = {akey, 32};
		// 16 of the 32 HMAC bytes are sent, which is the HMAC-SHA-256-128 named to tshark.
		a.auth.digest_length = 16;
		ovx_security_session_conf conf{};
		conf.action_type = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
		conf.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
		conf.ipsec.spi = 0x1000;
		// Copied as bytes, so the salt keeps the order in which the CTR test appends it to the
		// key.
		memcpy(&conf.ipsec.salt, salt, 4);
		conf.ipsec.direction = dir;
		conf.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
		conf.ipsec.mode = OVX_SECURITY_IPSEC_SA_MODE_TUNNEL;
		conf.ipsec.tunnel.src_ip = htonl(0xC0000201);
		conf.ipsec.tunnel.dst_ip = htonl(0xC6336401);
		conf.ipsec.tunnel.ttl = 64;
		// ESP encrypts first and authenticates the result, so egress starts at the cipher and
		// ingress at the authentication.
		if (dir == OVX_SECURITY_IPSEC_SA_DIR_EGRESS) {
			c.next = &a;
			conf.crypto_xform = &c;
		} else {
			a.next = &c;
			conf.crypto_xform = &a;
		}
		return conf;
	}
	/* One operation of the security session over m: its status. */
	uint8_t run(ovx_security_session *s, ovx_mbuf *m)
	{
		ovx_test::kat_runner k(kat());
		ovx_crypto_op *o = k.op(nullptr, m, {});
		// The operation is built without a symmetric session and then switched to the security
		// session, which needs both the type and the pointer.
		o->sess_type = OVX_CRYPTO_OP_SECURITY_SESSION;
		o->sym->sec_session = s;
		const uint8_t st = k.run(o);
		// Only the operation goes back to its pool. The caller keeps m, reads the result from it
		// and frees it.
		ovx_mempool_put(ops_, o);
		return st;
	}
	static std::vector<uint8_t> inner(size_t frame)
	{
		// Frames 1 to 3 are 77, 94 and 111 bytes long. With the 2-byte ESP trailer and 16-byte AES
		// blocks they need at least 1, 0 and 15 bytes of padding, so both ends of the range are
		// covered.
		std::vector<uint8_t> pkt(60 + 17 * frame);
		for (size_t i = 20; i < pkt.size(); i++)
			pkt[i] = uint8_t(i * 5 + frame);
		pkt[0] = 0x45;
		pkt[2] = uint8_t(pkt.size() >> 8);
		pkt[3] = uint8_t(pkt.size());
		pkt[8] = 64;
		pkt[9] = 253; /* an experimental protocol: tshark shows its bytes as data */
		pkt[12] = 172, pkt[13] = 16, pkt[14] = 10, pkt[15] = 99;
		pkt[16] = 172, pkt[17] = 16, pkt[18] = 10, pkt[19] = uint8_t(frame);
		// IPv4 header checksum, summed while bytes 10 and 11 are still zero. For frame 1 the words
		// add up to 0x1F2CE, the carry folds to 0xF2CF, and the complement 0x0D30 is stored.
		uint32_t sum = 0;
		for (unsigned i = 0; i < 20; i += 2)
			sum += uint32_t(pkt[i]) << 8 | pkt[i + 1];
		while (sum >> 16)
			sum = (sum & 0xFFFF) + (sum >> 16);
		pkt[10] = uint8_t(~sum >> 8);
		pkt[11] = uint8_t(~sum);
		return pkt;
	}
	void tshark_judges(uint32_t cipher, const std::string &enc_name, const std::vector<uint8_t> &enc_key);

	uint8_t ckey[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};
	uint8_t akey[32] = {0x5a, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
			    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0xa5};
	uint8_t salt[4] = {0xca, 0xfe, 0xba, 0xbe};
	ovx_crypto_sym_xform c{}, a{};
};

// enc_key is the key as tshark wants it, which for AES-CTR is longer than the one given to the
// device. The sequence numbers are expected to start at 1, so the egress session must be new.
void ZedaSecProto::tshark_judges(uint32_t cipher, const std::string &enc_name, const std::vector<uint8_t> &enc_key)
{
	ovx_security_session_conf e = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS, cipher);
	ovx_security_session *enc = ovx_security_session_create(ctx(), &e, sess_);
	ASSERT_NE(enc, nullptr);
	ovx_security_session_conf d = ipsec(OVX_SECURITY_IPSEC_SA_DIR_INGRESS, cipher);
	ovx_security_session *dec = ovx_security_session_create(ctx(), &d, sess_);
	ASSERT_NE(dec, nullptr);
	std::vector<std::vector<uint8_t>> frames, sent;
	for (size_t frame = 1; frame <= 3; frame++) {
		const std::vector<uint8_t> pkt = inner(frame);
		ovx_mbuf *m = ovx_pktmbuf_alloc(mbufs_);
		ASSERT_NE(m, nullptr);
		memcpy(ovx_pktmbuf_append(m, uint16_t(pkt.size())), pkt.data(), pkt.size());
		ASSERT_EQ(run(enc, m), OVX_CRYPTO_OP_STATUS_SUCCESS) << sec().last_failure();
		// The mbuf starts at the IP header, so the capture gets a made-up 14-byte Ethernet header
		// with type 0x0800 (IPv4).
		std::vector<uint8_t> f = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00};
		const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
		EXPECT_EQ(p[9], 50);
		// Copied out now, because decapsulation below works on the same mbuf and turns it back
		// into the plain packet.
		f.insert(f.end(), p, p + m->data_len);
		frames.push_back(f);
		sent.push_back(pkt);
		/* and back through the device */
		ASSERT_EQ(run(dec, m), OVX_CRYPTO_OP_STATUS_SUCCESS) << sec().last_failure();
		EXPECT_EQ(std::vector<uint8_t>(ovx_pktmbuf_mtod(m, uint8_t *), ovx_pktmbuf_mtod(m, uint8_t *) + m->data_len), pkt);
		ovx_pktmbuf_free(m);
	}
	const std::string path = ovx_test::write_pcap(frames, "zeda_sec_esp");
	ASSERT_FALSE(path.empty());
	// One row of tshark's ESP SA table: protocol, addresses, SPI, cipher and key, authentication
	// and key. The fields need their double quotes, so the shell command wraps the row in single
	// quotes.
	const std::string sa_text = "\"IPv4\",\"192.0.2.1\",\"198.51.100.1\",\"0x00001000\",\"" + enc_name + "\",\"" +
				    ovx_test::hex_text(enc_key) + "\",\"HMAC-SHA-256-128 [RFC4868]\",\"" +
				    ovx_test::hex_text(std::vector<uint8_t>(akey, akey + 32)) + "\"";
	const std::string text = ovx_test::command_output(
		"tshark -n -r " + path +
		" -o esp.enable_encryption_decode:TRUE -o esp.enable_authentication_check:TRUE"
		" -o 'uat:esp_sa:" + sa_text + "'"
		" -T fields -E separator=, -e esp.sequence -e esp.icv_good -e esp.protocol -e ip.dst"
		" -e ip.len -e data.data -e _ws.malformed 2>&1");
	unlink(path.c_str());
	for (size_t i = 0; i < sent.size(); i++) {
		const std::vector<uint8_t> &p = sent[i];
		// The fields follow the -e order. Frame 1 expects sequence 1, a good ICV, next protocol 4
		// (IPv4), outer then inner destination, outer then inner length (77 inside), the payload
		// after the 20-byte header, and an empty malformed column.
		const std::string line = std::to_string(i + 1) + ",1,0x04,198.51.100.1,172.16.10." + std::to_string(i + 1) +
					 "," + std::to_string(frames[i].size() - 14) + "," + std::to_string(p.size()) + "," +
					 ovx_test::hex_text(std::vector<uint8_t>(p.begin() + 20, p.end())).substr(2) + ",\n";
		EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
	}
	// Leaving out the first letter matches both "Malformed" and "malformed".
	EXPECT_EQ(text.find("alformed"), std::string::npos) << text;
	EXPECT_EQ(ovx_security_session_destroy(ctx(), enc), 0);
	EXPECT_EQ(ovx_security_session_destroy(ctx(), dec), 0);
}

TEST_F(ZedaSecProto, TsharkDecryptsAesCbcHmacSha256)
{
	tshark_judges(OVX_CRYPTO_CIPHER_AES_CBC, "AES-CBC [RFC3602]", std::vector<uint8_t>(ckey, ckey + 16));
}

TEST_F(ZedaSecProto, TsharkDecryptsAesCtrWithTheSaltAsNonce)
{
	// RFC 3686 keying material is the AES key followed by the 4-byte nonce, here 16 + 4 = 20
	// bytes.
	std::vector<uint8_t> k(ckey, ckey + 16);
	k.insert(k.end(), salt, salt + 4);
	tshark_judges(OVX_CRYPTO_CIPHER_AES_CTR, "AES-CTR [RFC3686]", k);
}

TEST_F(ZedaSecProto, CreationRefusals)
{
	ovx_security_session_conf conf = ipsec(OVX_SECURITY_IPSEC_SA_DIR_INGRESS);
	// conf.crypto_xform points at a, so this edit changes the configuration already returned.
	a.auth.algo = OVX_CRYPTO_AUTH_SHA224_HMAC;
	EXPECT_EQ(ovx_security_session_create(ctx(), &conf, sess_), nullptr);
	conf.protocol = OVX_SECURITY_PROTOCOL_MACSEC;
	void *obj = nullptr;
	ASSERT_EQ(ovx_mempool_get(sess_, &obj), 0);
	auto *ss = static_cast<ovx_security_session *>(obj);
	// The driver's operation is called directly to see its error code, since the library call only
	// gives a null pointer. A missing context yields 0 and fails the check instead of crashing.
	EXPECT_EQ(dev()->security_ctx != nullptr ? ctx()->ops->session_create(dev(), &conf, ss, sess_) : 0, -EOPNOTSUPP);
	ovx_mempool_put(sess_, obj);
	/* PDCP: the control plane takes 5-bit sequence numbers only; the user plane keeps no authentication */
	ovx_crypto_sym_xform pc{}, pa{};
	pc.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	pc.cipher.algo = OVX_CRYPTO_CIPHER_NULL;
	pc.cipher.op = OVX_CRYPTO_CIPHER_OP_ENCRYPT;
	pc.next = &pa;
	pa.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	pa.auth.algo = OVX_CRYPTO_AUTH_NULL;
	ovx_security_session_conf p{};
	p.action_type = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
	p.protocol = OVX_SECURITY_PROTOCOL_PDCP;
	p.pdcp.domain = OVX_SECURITY_PDCP_MODE_CONTROL;
	p.pdcp.sn_size = 12;
	p.crypto_xform = &pc;
	EXPECT_EQ(ovx_security_session_create(ctx(), &p, sess_), nullptr);
	// The same 12-bit sequence number is accepted in the data domain, and the SNOW 3G
	// authentication asked for is stored as NULL.
	p.pdcp.domain = OVX_SECURITY_PDCP_MODE_DATA;
	pa.auth.algo = OVX_CRYPTO_AUTH_SNOW3G_UIA2;
	ovx_security_session *up = ovx_security_session_create(ctx(), &p, sess_);
	ASSERT_NE(up, nullptr);
	EXPECT_EQ(static_cast<zeda_sec_session *>(up->sess_private_data)->auth_alg, uint32_t(OVX_CRYPTO_AUTH_NULL));
	/* protocol operations on several segments are refused, not sent */
	ovx_test::kat_runner k(kat());
	const uint64_t frames = sec().frames();
	ovx_crypto_op *o = k.op(nullptr, k.packet(ovx_test::kat::octets(100, 1), 2), {});
	o->sess_type = OVX_CRYPTO_OP_SECURITY_SESSION;
	o->sym->sec_session = up;
	// A return of 0 means the operation was not taken, so it stays with the test and is tried
	// again with the ESP session.
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &o, 1), 0);
	ovx_security_session_conf e = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS);
	ovx_security_session *esp = ovx_security_session_create(ctx(), &e, sess_);
	ASSERT_NE(esp, nullptr);
	o->sym->sec_session = esp;
	EXPECT_EQ(ovx_cryptodev_enqueue_burst(id_, 0, &o, 1), 0);
	EXPECT_EQ(sec().frames(), frames);
	k.done(o);
	/* destroy wipes the key copies and the CDB */
	auto *ses = static_cast<zeda_sec_session *>(esp->sess_private_data);
	// The key pointer is saved first, because destroy also zeroes the structure that holds it.
	uint8_t *key = ses->cipher_key.data;
	EXPECT_EQ(ovx_security_session_destroy(ctx(), esp), 0);
	const uint8_t zero[sizeof(zeda_sec_session)] = {};
	EXPECT_EQ(memcmp(key, zero, 16), 0);
	EXPECT_EQ(memcmp(ses, zero, sizeof(*ses)), 0);
	EXPECT_EQ(ovx_security_session_destroy(ctx(), up), 0);
	EXPECT_EQ(attached(), 0u);
}

} // namespace
