/*
 * IPsec and PDCP sessions through the security context: what they build,
 * what they refuse, and ESP frames in place through the board's engine
 * (encapsulation then decapsulation gives the packet back).
 */
#include <string.h>

#include <unistd.h>

#include "log_capture.h"
#include "test_pcap.h"
#include "qbman_portal.h"
#include "zeda2_sec_fixture.h"

namespace {

using namespace zeda2_sec_test;

// Shared by the IPsec and PDCP sessions below, and also given to tshark as text, so the device and
// the dissector work from the same bytes.
uint8_t ckey[16] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81};
// HMAC-SHA-256 takes all 32 bytes; the CMAC and ZUC sessions take just the first 16.
uint8_t akey[32] = {0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b, 0x0b,
		    0x0b, 0x0b, 0x0b, 0x0b, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c, 0x0c};

// Fixture over a started device. It keeps the security context, a session pool, the two transforms
// that ipsec() chains, and a list of created sessions so that TearDown can destroy them.
class Zeda2SecProto : public SecBoard {
protected:
	void SetUp() override
	{
		SecBoard::SetUp();
		ASSERT_TRUE(start());
		ctx_ = ovx_cryptodev_get_sec_ctx(id_);
		ASSERT_NE(ctx_, nullptr);
		// Sixty-four elements of 80 bytes with no per-core cache. Refusals compares the available
		// count with this 64, so the two numbers change together.
		spool_ = ovx_mempool_create("sec_proto_sess", 64, 80, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, 0);
		ASSERT_NE(spool_, nullptr);
	}
	void TearDown() override
	{
		// Sessions are destroyed while the device behind ctx_ is still up; the board is taken down
		// afterwards.
		for (ovx_security_session *s : made_)
			ovx_security_session_destroy(ctx_, s);
		SecBoard::TearDown();
	}
	/* An ESP tunnel SA: AES-CBC with HMAC-SHA-256-128 unless told otherwise. */
	ovx_security_session_conf ipsec(uint32_t dir, uint32_t auth = OVX_CRYPTO_AUTH_SHA256_HMAC)
	{
		// The returned configuration points at c_ and a_, and each call overwrites them. A
		// configuration therefore has to go through create() before ipsec() is called again, or it
		// would describe the later SA.
		c_ = {};
		a_ = {};
		c_.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		// The direction picks the cipher operation: egress encrypts and ingress decrypts. The
		// 16-byte IV is at offset 0.
		c_.cipher = {dir == OVX_SECURITY_IPSEC_SA_DIR_EGRESS ? uint32_t(OVX_CRYPTO_CIPHER_OP_ENCRYPT)
								      : uint32_t(OVX_CRYPTO_CIPHER_OP_DECRYPT),
			     OVX_CRYPTO_CIPHER_AES_CBC, {ckey, 16}, {0, 16}};
		a_.type = OVX_CRYPTO_SYM_XFORM_AUTH;
		// The operation is GENERATE for both directions; a test that decapsulates sets a_.auth.op
		// to VERIFY before it creates the session. The digest length of 16 bytes is the 128-bit
		// ICV.
		a_.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, auth, {akey, uint16_t(auth == OVX_CRYPTO_AUTH_AES_CMAC ? 16 : 32)},
			   {0, 0}, 16};
		c_.next = &a_;
		ovx_security_session_conf conf{};
		conf.action_type = OVX_SECURITY_ACTION_TYPE_LOOKASIDE_PROTOCOL;
		conf.protocol = OVX_SECURITY_PROTOCOL_IPSEC;
		// The SPI and the tunnel addresses are repeated as text in the tshark test's SA record and
		// must agree with it.
		conf.ipsec.spi = 0x1000;
		conf.ipsec.direction = dir;
		conf.ipsec.proto = OVX_SECURITY_IPSEC_SA_PROTO_ESP;
		conf.ipsec.mode = OVX_SECURITY_IPSEC_SA_MODE_TUNNEL;
		// Copied byte by byte, so the addresses are in network order whatever the host's byte
		// order is.
		const uint8_t src[4] = {192, 0, 2, 1}, dst[4] = {198, 51, 100, 1};
		memcpy(&conf.ipsec.tunnel.src_ip, src, 4);
		memcpy(&conf.ipsec.tunnel.dst_ip, dst, 4);
		conf.ipsec.tunnel.ttl = 64;
		conf.ipsec.tunnel.dscp = 0;
		conf.crypto_xform = &c_;
		return conf;
	}
	// Records a session just when creation succeeds, so TearDown never meets a null pointer.
	ovx_security_session *create(ovx_security_session_conf &conf)
	{
		ovx_security_session *s = ovx_security_session_create(ctx_, &conf, spool_);
		if (s != nullptr)
			made_.push_back(s);
		return s;
	}
	static zeda2_sec_session *ses(ovx_security_session *s) { return static_cast<zeda2_sec_session *>(s->sess_private_data); }
	// Returns the first descriptor of the session and its length in 32-bit words, read from the
	// flow context beside it. The pointer leads into the session's own context, so it is good for
	// as long as the session exists.
	static const uint32_t *desc(ovx_security_session *s, int *len)
	{
		auto *ctx = static_cast<zeda2_sec_ctx *>(ses(s)->ctx);
		*len = ctx->fd_desc[0].flc[ZEDA2_SEC_FLC_DESC_LEN];
		return ctx->fd_desc[0].desc;
	}
	/* Runs one in-place operation of the session over m: its status. */
	uint8_t run(ovx_security_session *s, ovx_mbuf *m)
	{
		void *obj = nullptr;
		EXPECT_EQ(ovx_mempool_get(ops_, &obj), 0);
		auto *o = static_cast<ovx_crypto_op *>(obj);
		o->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
		o->sess_type = OVX_CRYPTO_OP_SECURITY_SESSION;
		// Clearing the symmetric part leaves the source mbuf and the session as its sole settings;
		// with no destination given, the result replaces the input.
		memset(o->sym, 0, sizeof(o->sym[0]));
		o->sym->m_src = m;
		o->sym->sec_session = s;
		// This value is returned when the enqueue is refused or the operation does not come back,
		// so a caller that expects SUCCESS fails in those cases too.
		uint8_t st = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
		if (ovx_cryptodev_enqueue_burst(id_, 0, &o, 1) == 1) {
			ovx_crypto_op *back = nullptr;
			// Polling is bounded: after 10000 empty dequeues the loop gives up and the check below
			// fails, instead of the test hanging.
			for (int i = 0; i < 10000 && back == nullptr; i++)
				ovx_cryptodev_dequeue_burst(id_, 0, &back, 1);
			EXPECT_EQ(back, o);
			st = back == o ? o->status : st;
		}
		ovx_mempool_put(ops_, o);
		return st;
	}

	ovx_security_ctx *ctx_ = nullptr;
	ovx_mempool *spool_ = nullptr;
	ovx_crypto_sym_xform c_{}, a_{};
	std::vector<ovx_security_session *> made_;
};

// Tells whether the k bytes of needle occur anywhere in the n bytes of hay. Writing the bound as i
// + k <= n keeps the comparison inside the buffer and gives false when the needle is longer than
// the hay.
bool holds(const void *hay, size_t n, const uint8_t *needle, size_t k)
{
	const auto *h = static_cast<const uint8_t *>(hay);
	for (size_t i = 0; i + k <= n; i++)
		if (memcmp(h + i, needle, k) == 0)
			return true;
	return false;
}

// Returns the index of the first descriptor word that equals value under mask, or -1. Index 0 is a
// valid hit, so callers compare the result with 0 and do not use it as a truth value.
int find(const uint32_t *d, int len, uint32_t mask, uint32_t value)
{
	for (int i = 0; i < len; i++)
		if ((d[i] & mask) == value)
			return i;
	return -1;
}

// Builds the expected outer IPv4 header independently, checksum included, and looks for it as a
// run of bytes inside the egress descriptor.
TEST_F(Zeda2SecProto, EgressHeaderAndDescriptor)
{
	ovx_security_session_conf conf = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS);
	ovx_security_session *s = create(conf);
	ASSERT_NE(s, nullptr);
	// Total length 0x14 covers the bare 20-byte header, 0x40 is the TTL of 64 from ipsec(), and
	// 0x32 is protocol 50, ESP. The checksum bytes start at zero, as the sum below requires.
	uint8_t h[20] = {0x45, 0, 0, 0x14, 0, 0, 0, 0, 0x40, 0x32, 0, 0, 0xc0, 0, 2, 1, 0xc6, 0x33, 0x64, 1};
	// One's complement sum of the ten 16-bit words. Here they add up to 0x2717B; folding the carry
	// gives 0x717B + 2 = 0x717D, whose complement 0x8E82 goes into bytes 10 and 11.
	uint32_t sum = 0;
	for (unsigned i = 0; i < 20; i += 2)
		sum += uint32_t(h[i]) << 8 | h[i + 1];
	while (sum >> 16)
		sum = (sum & 0xFFFF) + (sum >> 16);
	h[10] = uint8_t(~sum >> 8);
	h[11] = uint8_t(~sum);
	// Summing again with the checksum in place must fold to 0xFFFF. This proves the test's own
	// header before it is searched for.
	uint32_t check = 0;
	for (unsigned i = 0; i < 20; i += 2)
		check += uint32_t(h[i]) << 8 | h[i + 1];
	while (check >> 16)
		check = (check & 0xFFFF) + (check >> 16);
	EXPECT_EQ(check, 0xFFFFu);
	int len = 0;
	const uint32_t *d = desc(s, &len);
	// The length counts words, hence the factor of 4 for bytes.
	EXPECT_TRUE(holds(d, size_t(len) * 4, h, 20));
	EXPECT_EQ(d[1], 0x3004002Cu);
	EXPECT_EQ(ses(s)->ctx_type, ZEDA2_SEC_IPSEC);
	const uint8_t *flc = static_cast<zeda2_sec_ctx *>(ses(s)->ctx)->fd_desc[0].flc;
	// Two bytes read as little-endian. Taken as a signed 16-bit number, 0xFF8E is -114, the same
	// distance by which the in-place test expects data_off to move back.
	EXPECT_EQ(flc[36] | flc[37] << 8, 0xFF8E);
	EXPECT_EQ(flc[38] | flc[39] << 8, 0xA000);
	EXPECT_EQ(flc[6] & 1, 1);
	EXPECT_EQ(flc[7] & 1, 1);
	EXPECT_EQ(flc[8] & 0x14, 0x14);
}

TEST_F(Zeda2SecProto, Refusals)
{
	// Has to exist before the refused calls so that their messages are captured.
	LogCapture log;
	ovx_security_session_conf conf = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS);
	conf.protocol = OVX_SECURITY_PROTOCOL_MACSEC;
	// Calling the operations table directly shows the error code, which create() could report just
	// as a null session.
	EXPECT_EQ(dev()->security_ctx->ops->session_create(dev(), &conf, reinterpret_cast<ovx_security_session *>(&made_),
							     spool_),
		  -EOPNOTSUPP);
	/* an AEAD SA is refused at creation */
	conf = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS);
	ovx_crypto_sym_xform g{};
	g.type = OVX_CRYPTO_SYM_XFORM_AEAD;
	g.aead = {OVX_CRYPTO_AEAD_OP_ENCRYPT, OVX_CRYPTO_AEAD_AES_GCM, {ckey, 16}, {0, 12}, 16, 8};
	conf.crypto_xform = &g;
	ovx_security_session tmp{};
	EXPECT_EQ(dev()->security_ctx->ops->session_create(dev(), &conf, &tmp, spool_), -EOPNOTSUPP);
	/* a control-plane PDCP session needs 5-bit sequence numbers */
	ovx_crypto_sym_xform c{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CTR, {ckey, 16}, {0, 16}};
	ovx_security_session_conf p{};
	p.protocol = OVX_SECURITY_PROTOCOL_PDCP;
	p.pdcp.domain = OVX_SECURITY_PDCP_MODE_CONTROL;
	p.pdcp.sn_size = 12;
	p.crypto_xform = &c;
	// This refusal returns a plain -1 where the two above return -EOPNOTSUPP, so the logged text
	// is checked as well to show which rule refused the session.
	EXPECT_EQ(dev()->security_ctx->ops->session_create(dev(), &p, &tmp, spool_), -1);
	EXPECT_NE(log.text().find("zeda2_sec: PDCP Seq Num size should be 5 bits for cmode\n"), std::string::npos);
	EXPECT_EQ(ovx_mempool_avail_count(spool_), 64u) << "every refusal gives its element back";
}

TEST_F(Zeda2SecProto, PdcpSessions)
{
	ovx_crypto_sym_xform c{}, a{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CTR, {ckey, 16}, {0, 16}};
	ovx_security_session_conf p{};
	p.protocol = OVX_SECURITY_PROTOCOL_PDCP;
	p.pdcp.domain = OVX_SECURITY_PDCP_MODE_DATA;
	p.pdcp.sn_size = 12;
	p.pdcp.hfn = 0x55;
	p.crypto_xform = &c;
	ovx_security_session *u = create(p);
	ASSERT_NE(u, nullptr);
	int len = 0;
	const uint32_t *d = desc(u, &len);
	EXPECT_EQ(d[1], 0u);
	// The hyper frame number sits above the 12 sequence-number bits: 0x55 shifted left by 12 is
	// 0x55000.
	EXPECT_EQ(d[2], 0x55u << 12);
	/* SNOW 3G UEA2 with ZUC EIA3: the mixed control-plane body */
	c.cipher.algo = OVX_CRYPTO_CIPHER_SNOW3G_UEA2;
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, OVX_CRYPTO_AUTH_ZUC_EIA3, {akey, 16}, {0, 16}, 4};
	// The cipher transform is reused with its key and IV; the new algorithm and the chained
	// authentication turn it into a control-plane session. The sequence-number size drops to 5
	// because control mode refuses other sizes.
	c.next = &a;
	p.pdcp.domain = OVX_SECURITY_PDCP_MODE_CONTROL;
	p.pdcp.sn_size = 5;
	ovx_security_session *m = create(p);
	ASSERT_NE(m, nullptr);
	d = desc(m, &len);
	EXPECT_EQ(d[len - 1] & 0xFFFF, 0x0103u);
	EXPECT_EQ(ses(m)->ctx_type, ZEDA2_SEC_PDCP);
}

// A search result below 0 means that no word matches, so the two searches prove one command absent
// and the other present. The CMAC session gets 16 key bytes from ipsec(), not 32.
TEST_F(Zeda2SecProto, CmacTakesAPlainKey)
{
	ovx_security_session_conf conf = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS, OVX_CRYPTO_AUTH_AES_CMAC);
	ovx_security_session *s = create(conf);
	ASSERT_NE(s, nullptr);
	int len = 0;
	const uint32_t *d = desc(s, &len);
	EXPECT_EQ(d[len - 1] & 0xFF, 8u);                       /* the protocol's authentication code */
	EXPECT_LT(find(d, len, 0xFFF00000u, 0x80200000u), 0);    /* no derived-key command */
	EXPECT_GE(find(d, len, 0xFF800000u, 0x04800000u), 0);    /* a class-2 KEY, immediate */
}

TEST_F(Zeda2SecProto, InPlaceEncapsulationThenDecapsulation)
{
	// Stops the test at once if the mbuf pool is not run by the board's own pool operations.
	ASSERT_STREQ(ovx_mempool_get_ops(mbufs_->ops_index)->name, "zeda2");
	ovx_security_session_conf e = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS);
	// Created before the second ipsec() call, which overwrites the transforms that e points to.
	ovx_security_session *enc = create(e);
	ovx_security_session_conf dc = ipsec(OVX_SECURITY_IPSEC_SA_DIR_INGRESS);
	// The configuration in dc reaches a_ through its transform chain, so this change takes effect
	// when the session is created on the next line.
	a_.auth.op = OVX_CRYPTO_AUTH_OP_VERIFY;
	ovx_security_session *dec = create(dc);
	ASSERT_NE(enc, nullptr);
	ASSERT_NE(dec, nullptr);
	/* an inner IPv4 packet of 84 bytes */
	std::vector<uint8_t> inner(84);
	// Multiples of 3 up to 249 do not wrap within 84 bytes, so the pattern has no repeats and a
	// shifted or misplaced byte shows up in the final comparison.
	for (size_t i = 0; i < inner.size(); i++)
		inner[i] = uint8_t(i * 3);
	// The version and header-length byte and a total length of 84 make the start of the pattern a
	// matching IPv4 header.
	inner[0] = 0x45;
	inner[2] = 0;
	inner[3] = 84;
	ovx_mbuf *m = ovx_pktmbuf_alloc(mbufs_);
	ASSERT_NE(m, nullptr);
	memcpy(ovx_pktmbuf_append(m, 84), inner.data(), 84);
	// Saved now because the operation changes this same mbuf.
	const uint16_t off = m->data_off;
	const uint64_t iova = m->buf_iova;
	ASSERT_EQ(run(enc, m), OVX_CRYPTO_OP_STATUS_SUCCESS);
	// The result begins 114 bytes before the old data. The added headers take 20 + 8 + 16 = 44
	// bytes, so the encrypted payload itself also moves, to 70 bytes before its old place.
	EXPECT_EQ(m->data_off, off - 114);
	EXPECT_EQ(m->buf_iova, iova);
	// The result stays in one segment. The 84 inner bytes and the 2-byte ESP trailer make 86,
	// padded to 96, the next multiple of the 16-byte AES block; with headers and ICV the total is
	// 156.
	EXPECT_EQ(m->pkt_len, m->data_len);
	/* outer header, ESP header, IV, the padded inner packet, the ICV */
	EXPECT_EQ(m->pkt_len, 20u + 8 + 16 + 96 + 16);
	const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
	EXPECT_EQ(p[0], 0x45);
	EXPECT_EQ(p[9], 50);
	// The header template in the descriptor carries a length of 20, so this shows that the real
	// packet length was written for the frame.
	EXPECT_EQ(p[2] << 8 | p[3], int(m->pkt_len));
	// The same mbuf goes back through the ingress session, which has to strip what was added and
	// restore the inner length.
	ASSERT_EQ(run(dec, m), OVX_CRYPTO_OP_STATUS_SUCCESS);
	EXPECT_EQ(m->pkt_len, 84u);
	EXPECT_EQ(std::vector<uint8_t>(ovx_pktmbuf_mtod(m, uint8_t *), ovx_pktmbuf_mtod(m, uint8_t *) + m->data_len), inner);
	ovx_pktmbuf_free(m);
}

/*
 * tshark's ESP dissector, given the SA's keys, decrypts what the device
 * encapsulated in place, finds the ICV good and decodes the inner packet.
 */
TEST_F(Zeda2SecProto, TsharkDecryptsTheDevicesPackets)
{
	ovx_security_session_conf e = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS);
	ovx_security_session *enc = create(e);
	ASSERT_NE(enc, nullptr);
	std::vector<std::vector<uint8_t>> frames, sent;
	// The inner sizes are 77, 94 and 111 bytes, so the ESP padding differs from frame to frame.
	// The loop counts from 1 to match the ESP sequence numbers that tshark prints.
	for (size_t frame = 1; frame <= 3; frame++) {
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
		uint32_t sum = 0;
		for (unsigned i = 0; i < 20; i += 2)
			sum += uint32_t(pkt[i]) << 8 | pkt[i + 1];
		while (sum >> 16)
			sum = (sum & 0xFFFF) + (sum >> 16);
		pkt[10] = uint8_t(~sum >> 8);
		pkt[11] = uint8_t(~sum);
		ovx_mbuf *m = ovx_pktmbuf_alloc(mbufs_);
		ASSERT_NE(m, nullptr);
		memcpy(ovx_pktmbuf_append(m, uint16_t(pkt.size())), pkt.data(), pkt.size());
		ASSERT_EQ(run(enc, m), OVX_CRYPTO_OP_STATUS_SUCCESS);
		// A 14-byte Ethernet header with type 0x0800 lets the capture be read as IPv4 over
		// Ethernet. The same 14 bytes are subtracted again when the expected outer length is
		// computed.
		std::vector<uint8_t> f = {2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2, 0x08, 0x00};
		const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
		f.insert(f.end(), p, p + m->data_len);
		frames.push_back(f);
		sent.push_back(pkt);
		ovx_pktmbuf_free(m);
	}
	const std::string path = ovx_test::write_pcap(frames, "zeda2_sec_esp");
	ASSERT_FALSE(path.empty());
	// One record of tshark's ESP SA table. It repeats the SPI, addresses, algorithms and keys of
	// ipsec(), and a change there must be made here too, or the packets will not decrypt.
	const std::string sa_text = "\"IPv4\",\"192.0.2.1\",\"198.51.100.1\",\"0x00001000\",\"AES-CBC [RFC3602]\",\"" +
				    ovx_test::hex_text(std::vector<uint8_t>(ckey, ckey + 16)) +
				    "\",\"HMAC-SHA-256-128 [RFC4868]\",\"" + ovx_test::hex_text(std::vector<uint8_t>(akey, akey + 32)) + "\"";
	// Standard error is merged into the text, so a complaint from tshark appears in the failure
	// output.
	const std::string text = ovx_test::command_output(
		"tshark -n -r " + path +
		" -o esp.enable_encryption_decode:TRUE -o esp.enable_authentication_check:TRUE"
		" -o 'uat:esp_sa:" + sa_text + "'"
		" -T fields -E separator=, -e esp.sequence -e esp.icv_good -e esp.protocol -e ip.dst"
		" -e ip.len -e data.data -e _ws.malformed 2>&1");
	unlink(path.c_str());
	for (size_t i = 0; i < sent.size(); i++) {
		const std::vector<uint8_t> &p = sent[i];
		// Fields in the order requested: sequence, good ICV, next header 4 (IPv4), outer then
		// inner destination, outer then inner length, data, and an empty malformed field. For the
		// first packet the inner length is 77 and the outer one 20 + 8 + 16 + 80 + 16 = 140. The
		// substr(2) drops the prefix of the hex text.
		const std::string line = std::to_string(i + 1) + ",1,0x04,198.51.100.1,172.16.10." + std::to_string(i + 1) +
					 "," + std::to_string(frames[i].size() - 14) + "," + std::to_string(p.size()) + "," +
					 ovx_test::hex_text(std::vector<uint8_t>(p.begin() + 20, p.end())).substr(2) + ",\n";
		EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
	}
	// Leaving out the first letter matches the word with either a capital or a small m.
	EXPECT_EQ(text.find("alformed"), std::string::npos) << text;
}

/* An engine length that would run the packet past its buffer completes with status 5, the lengths kept. */
TEST_F(Zeda2SecProto, InPlaceResultThatDoesNotFit)
{
	ovx_security_session_conf e = ipsec(OVX_SECURITY_IPSEC_SA_DIR_EGRESS);
	ovx_security_session *enc = create(e);
	ASSERT_NE(enc, nullptr);
	ovx_mbuf *m = ovx_pktmbuf_alloc(mbufs_);
	ASSERT_NE(m, nullptr);
	memset(ovx_pktmbuf_append(m, 100), 0x45, 100);
	const uint64_t iova = m->buf_iova;
	void *obj = nullptr;
	ASSERT_EQ(ovx_mempool_get(ops_, &obj), 0);
	auto *o = static_cast<ovx_crypto_op *>(obj);
	o->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	o->sess_type = OVX_CRYPTO_OP_SECURITY_SESSION;
	memset(o->sym, 0, sizeof(o->sym[0]));
	o->sym->m_src = m;
	o->sym->sec_session = enc;
	qbman_fd fd{};
	// The frame is built and completed by direct calls without passing through the engine, which
	// lets the test choose the length that the completion sees.
	ASSERT_EQ(build_sec_fd(o, &fd, zeda2_sec_pool_id(m)), 0);
	EXPECT_EQ((fd.bpid_offset >> ZEDA2_SEC_FD_FORMAT_SHIFT) & ZEDA2_SEC_FD_FORMAT_MASK, ZEDA2_SEC_FD_SINGLE);
	EXPECT_EQ(fd.len, 100u);
	fd.len = m->buf_len; /* the engine's length: the data offset less 114 plus this passes the buffer's end */
	// The operation is handed back even though it failed; the error is reported in its status.
	EXPECT_EQ(sec_fd_to_mbuf(&fd), o);
	EXPECT_EQ(o->status, SEC_OP_STATUS_ERROR);
	EXPECT_EQ(m->pkt_len, 100u);
	// The offset is unchanged: the move back by 114 must not be applied when the result is
	// rejected.
	EXPECT_EQ(m->data_off, OVX_PKTMBUF_HEADROOM);
	EXPECT_EQ(m->buf_iova, iova);
	ovx_pktmbuf_free(m);
	ovx_mempool_put(ops_, o);
}

} // namespace
