/*
 * Known-answer tests of security-engine crypto devices through the crypto
 * class: the published vectors Debian ships in python3-cryptography-vectors
 * (NIST CAVP AES CBC, GCM and TDES CBC, RFC 3686 AES-CTR, RFC 2202 and
 * RFC 4231 HMAC), and cipher with HMAC judged by OpenSSL computed here.
 * Every case runs on one segment and on several; both must give the
 * published (or OpenSSL's) bytes.
 *
 * One line per device, in one source file of its test program:
 *
 *   class JrKat : public ... { ovx_test::kat_device kat() { ... } };
 *   OVX_SEC_KAT(JrKat);
 *
 * The vector reader is the one the engine model's own tests use.
 */
#ifndef TEST_SEC_KAT_H
#define TEST_SEC_KAT_H

#include <ctype.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "ovx_crypto.h"
#include "ovx_cryptodev.h"
#include "ovx_mbuf.h"
#include "ovx_mempool.h"

namespace ovx_test::kat {

/* ---- the published vectors ---- */

inline const std::string vectors = "/usr/lib/python3/dist-packages/cryptography_vectors/";

/* One test case: its fields (names in lower case), the section and the bracketed parameters over it. */
using record = std::map<std::string, std::string>;

inline std::string lower(std::string s)
{
	// The cast to unsigned char matters where char is signed: tolower is undefined for negative
	// values other than EOF, which a byte of 0x80 or more would become.
	for (char &c : s)
		c = (char)tolower((unsigned char)c);
	return s;
}

inline std::string trim(const std::string &s)
{
	// The carriage return is in the set because std::getline strips only the newline, so a file
	// with CR LF line ends would otherwise keep one at the end of each value.
	size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
	// A string of blanks only gives npos for a and must not reach substr, which would throw.
	// Otherwise both ends exist: for " ab\r" a is 1 and b is 2, so two characters are kept.
	return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

/* The records of a CAVP response file (or one of its kind); empty when it cannot be read. */
inline std::vector<record> read_vectors(const std::string &name)
{
	// A file that cannot be opened raises no error here: the first getline fails, no record is
	// made, and the callers' EXPECT_FALSE(recs.empty()) reports it.
	std::ifstream in(vectors + name);
	std::vector<record> out;
	// params holds the bracketed values and lives on from record to record, while cur collects the
	// fields of one record and is emptied by flush.
	record params, cur;
	// Closes the current record, if it has any field, by laying its fields over a copy of params.
	// insert does not replace existing keys, so on a name clash the bracketed value wins. Calling
	// it twice in a row is harmless, which lets blank lines, brackets and the end of the file all
	// call it.
	auto flush = [&] {
		if (!cur.empty()) {
			record r = params;
			r.insert(cur.begin(), cur.end());
			out.push_back(r);
			cur.clear();
		}
	};
	std::string line;
	while (std::getline(in, line)) {
		line = trim(line);
		// A blank line ends a record, whereas a comment line is passed over and leaves the record
		// open.
		if (line.empty() || line[0] == '#') {
			if (line.empty())
				flush();
			continue;
		}
		if (line[0] == '[') {
			// The record before the bracket must be closed first, or it would be given the
			// parameters of the group that follows it.
			flush();
			// The text between the brackets: "[IVlen = 96]" gives "IVlen = 96", stored as ivlen
			// with the value 96, while "[ENCRYPT]" has no equals sign and is stored as section
			// with the value encrypt. A parameter stays in force until a later bracket sets the
			// same name.
			std::string body = line.substr(1, line.find(']') - 1);
			size_t eq = body.find('=');
			if (eq == std::string::npos)
				params["section"] = lower(body);
			else
				params[lower(trim(body.substr(0, eq)))] = trim(body.substr(eq + 1));
			continue;
		}
		size_t eq = line.find('=');
		// A bare word such as FAIL becomes a field with an empty value, so a reader has to test
		// for it with count() and not by its value.
		if (eq == std::string::npos)
			cur[lower(line)] = "";
		else
			cur[lower(trim(line.substr(0, eq)))] = trim(line.substr(eq + 1));
	}
	// The last record may end with the file and not with a blank line.
	flush();
	return out;
}

using octets = std::vector<uint8_t>;

// Turns two hex digits into one byte. An empty string gives no bytes, a single digit left at the
// end is ignored ("0a1" gives just 0x0a), and a pair such as "zz" makes std::stoul throw.
inline octets unhex(const std::string &s)
{
	octets b;
	for (size_t i = 0; i + 1 < s.size(); i += 2)
		b.push_back((uint8_t)std::stoul(s.substr(i, 2), nullptr, 16));
	return b;
}

inline octets join(std::initializer_list<octets> parts)
{
	octets r;
	for (const octets &p : parts)
		r.insert(r.end(), p.begin(), p.end());
	return r;
}

} // namespace ovx_test::kat

namespace ovx_test {

/* What a device's line gives the suite: a started device with queue pair 0. */
struct kat_device {
	uint8_t dev_id = 0;
	ovx_mempool *ops = nullptr;   /* operations with kat_priv_size of private area */
	ovx_mempool *mbufs = nullptr; /* data room of at least 2048 bytes behind the headroom */
	ovx_mempool *sess = nullptr;  /* sessions of the device's size */
	// Tests compare the status with this value when they hand over a spoiled digest, so a device
	// that reports a mismatch with another status sets it in its kat().
	uint8_t digest_failed = OVX_CRYPTO_OP_STATUS_AUTH_FAILED; /* a wrong digest to verify */
};

/* The operation's private area: IV, AAD, digest. */
constexpr uint16_t kat_iv_off = 0, kat_aad_off = 16, kat_digest_off = 256;
// The offsets leave 16 bytes for the IV (0 to 15), 240 for the AAD (16 to 255) and 64 for the
// digest (256 to 319), which is just enough for a full SHA-512 HMAC. The AAD limit in kat_gcm_file
// follows from this layout, so change them together.
constexpr uint16_t kat_priv_size = 320;
// Session parameters count the IV's place from the start of the operation and not from its private
// area, hence the added structure size.
constexpr uint16_t kat_iv_offset = sizeof(ovx_crypto_op) + kat_iv_off;

/* Runs single operations through the device and reads their results. */
class kat_runner {
public:
	// Keeps a copy of the description but not of the pools behind its pointers, so the device and
	// the pools must outlive the runner.
	explicit kat_runner(const kat_device &d) : d_(d) {}
	// Sessions handed out by session() belong to the runner and last until here, so one session
	// can serve many operations and callers never free it. The steps undo session() in reverse:
	// the device's part first, then the session itself.
	~kat_runner()
	{
		for (ovx_cryptodev_sym_session *s : sessions_) {
			ovx_cryptodev_sym_session_clear(d_.dev_id, s);
			ovx_cryptodev_sym_session_free(s);
		}
	}
	// A copy would hold the same session pointers, and both destructors would free them.
	kat_runner(const kat_runner &) = delete;
	kat_runner &operator=(const kat_runner &) = delete;

	/* A session of the chain, or null (a failure is recorded). */
	ovx_cryptodev_sym_session *session(ovx_crypto_sym_xform *x)
	{
		ovx_cryptodev_sym_session *s = ovx_cryptodev_sym_session_create(d_.sess);
		EXPECT_NE(s, nullptr);
		if (s == nullptr)
			return nullptr;
		int r = ovx_cryptodev_sym_session_init(d_.dev_id, s, x, d_.sess);
		EXPECT_EQ(r, 0);
		// A session whose init failed is freed at once and never enters sessions_, so the
		// destructor does not clear something the device did not set up.
		if (r != 0) {
			ovx_cryptodev_sym_session_free(s);
			return nullptr;
		}
		sessions_.push_back(s);
		return s;
	}

	/* The data in `segments` chained buffers of about equal length. */
	ovx_mbuf *packet(const kat::octets &data, unsigned segments)
	{
		ovx_mbuf *head = nullptr;
		size_t at = 0;
		for (unsigned i = 0; i < segments; i++) {
			// The last segment takes the remainder: 112 bytes in three segments become 37, 37 and
			// 38. Such uneven cuts make cipher blocks straddle segments. Data shorter than the
			// number of segments would give empty leading ones, which the callers avoid by
			// skipping those cases.
			const size_t n = i + 1 == segments ? data.size() - at : data.size() / segments;
			ovx_mbuf *m = ovx_pktmbuf_alloc(d_.mbufs);
			EXPECT_NE(m, nullptr);
			if (m == nullptr)
				break;
			char *p = ovx_pktmbuf_append(m, uint16_t(n));
			EXPECT_NE(p, nullptr);
			// For empty data the vector's pointer may be null, which memcpy does not allow even
			// with a length of 0.
			if (p != nullptr && n != 0)
				memcpy(p, data.data() + at, n);
			at += n;
			if (head == nullptr)
				head = m;
			else
				EXPECT_EQ(ovx_pktmbuf_chain(head, m), 0);
		}
		return head;
	}

	// Joins the bytes of the whole chain, so a result can be compared with the expected bytes
	// whatever way it was split.
	static kat::octets read(const ovx_mbuf *m)
	{
		kat::octets out;
		for (; m != nullptr; m = m->next) {
			const uint8_t *p = ovx_pktmbuf_mtod(m, const uint8_t *);
			out.insert(out.end(), p, p + m->data_len);
		}
		return out;
	}

	/* An operation of the session over m, its IV, AAD and digest in the private area. */
	ovx_crypto_op *op(ovx_cryptodev_sym_session *s, ovx_mbuf *m, const kat::octets &iv, const kat::octets &aad = {},
			  const kat::octets &digest = {})
	{
		void *obj = nullptr;
		EXPECT_EQ(ovx_mempool_get(d_.ops, &obj), 0);
		auto *o = static_cast<ovx_crypto_op *>(obj);
		if (o == nullptr)
			return nullptr;
		// Operations come back from the pool with the contents of their last use, so the status,
		// the symmetric part and the private area are all set afresh.
		o->status = OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
		o->sess_type = OVX_CRYPTO_OP_WITH_SESSION;
		memset(o->sym, 0, sizeof(o->sym[0]));
		o->sym->m_src = m;
		o->sym->session = s;
		uint8_t *priv = reinterpret_cast<uint8_t *>(o) + sizeof(ovx_crypto_op);
		// Clearing the digest's place as well means that bytes left by an earlier operation cannot
		// pass for a digest the device has just generated.
		memset(priv, 0, kat_priv_size);
		// No length is checked here: the caller must keep the IV to 16 bytes, the AAD to 240 and
		// the digest to 64, or one field runs into the next.
		std::copy(iv.begin(), iv.end(), priv + kat_iv_off);
		std::copy(aad.begin(), aad.end(), priv + kat_aad_off);
		std::copy(digest.begin(), digest.end(), priv + kat_digest_off);
		// The device is given physical addresses, so each pointer into the private area is paired
		// with the same offset from the operation's own physical address.
		const uint64_t base = o->phys_addr + sizeof(ovx_crypto_op);
		/* the AEAD fields share their place with the cipher and auth ones */
		o->sym->auth.digest.data = priv + kat_digest_off;
		o->sym->auth.digest.phys_addr = base + kat_digest_off;
		return o;
	}
	/* The same operation as an AEAD one: its digest and AAD in the private area. */
	static void as_aead(ovx_crypto_op *o, uint32_t off, uint32_t len)
	{
		// Has to be called after op() and before run(): it writes over the auth digest fields that
		// op() filled in, as both kinds share storage. The bytes of the AAD and digest are already
		// in place from op(), and just the references to them are set here.
		uint8_t *priv = reinterpret_cast<uint8_t *>(o) + sizeof(ovx_crypto_op);
		const uint64_t base = o->phys_addr + sizeof(ovx_crypto_op);
		o->sym->aead.data = {off, len};
		o->sym->aead.digest.data = priv + kat_digest_off;
		o->sym->aead.digest.phys_addr = base + kat_digest_off;
		o->sym->aead.aad.data = priv + kat_aad_off;
		o->sym->aead.aad.phys_addr = base + kat_aad_off;
	}
	static kat::octets digest_of(const ovx_crypto_op *o, size_t len)
	{
		// After a generate or encrypt operation this is where the device has put its digest. len
		// may not exceed the 64 bytes of that place.
		const uint8_t *p = reinterpret_cast<const uint8_t *>(o) + sizeof(ovx_crypto_op) + kat_digest_off;
		return kat::octets(p, p + len);
	}

	/* Enqueues the operation and waits for it: its status (NOT_PROCESSED when refused or lost). */
	uint8_t run(ovx_crypto_op *o)
	{
		if (ovx_cryptodev_enqueue_burst(d_.dev_id, 0, &o, 1) != 1)
			return OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
		ovx_crypto_op *back = nullptr;
		// Polls a bounded number of times, so a device that never answers fails the test instead
		// of hanging it. With one operation in flight at a time, whatever comes back must be the
		// one just sent.
		for (int i = 0; i < 10000 && back == nullptr; i++)
			ovx_cryptodev_dequeue_burst(d_.dev_id, 0, &back, 1);
		EXPECT_EQ(back, o);
		return back == o ? o->status : OVX_CRYPTO_OP_STATUS_NOT_PROCESSED;
	}
	void done(ovx_crypto_op *o)
	{
		// Gives back both the buffers and the operation, so the output and the digest must be read
		// before this call.
		ovx_pktmbuf_free(o->sym->m_src);
		ovx_mempool_put(d_.ops, o);
	}
	const kat_device &device() const { return d_; }

private:
	kat_device d_;
	std::vector<ovx_cryptodev_sym_session *> sessions_;
};

/* The device claims the algorithm with this key and digest (or IV) size. */
inline bool kat_claims(const kat_device &d, uint32_t type, uint32_t algo, size_t key, size_t digest)
{
	ovx_cryptodev_info info{};
	ovx_cryptodev_info_get(d.dev_id, &info);
	// An increment of 0 means that just the two ends of the range are allowed. Otherwise the value
	// must lie on a step from the minimum: with 16, 32 and an increment of 8, the sizes 16, 24 and
	// 32 pass and 20 does not.
	auto in = [](const ovx_crypto_param_range &r, size_t v) {
		return v >= r.min && v <= r.max && (r.increment == 0 ? v == r.min || v == r.max : (v - r.min) % r.increment == 0);
	};
	// The capability list has no count; an entry with op 0 ends it.
	for (const ovx_cryptodev_capabilities *c = info.capabilities; c != nullptr && c->op != 0; c++) {
		if (c->sym.xform_type != type || c->sym.auth.algo != algo)
			continue;
		if (type == OVX_CRYPTO_SYM_XFORM_CIPHER)
			return in(c->sym.cipher.key_size, key);
		// The first entry for the algorithm decides, and later entries for the same one are not
		// looked at.
		return in(c->sym.auth.key_size, key) && in(c->sym.auth.digest_size, digest);
	}
	return false;
}

/* Block-cipher vectors, one segment and three: the number run. */
inline size_t kat_cipher_file(const kat_device &d, const std::string &file, uint32_t algo)
{
	std::vector<kat::record> recs = kat::read_vectors(file);
	EXPECT_FALSE(recs.empty()) << kat::vectors + file << " is missing (scripts/install-packages.sh ci installs it)";
	kat_runner k(d);
	size_t n = 0;
	for (kat::record &r : recs) {
		// Three ways to write a key: "key" as it stands, "keys" for one value used as all three
		// parts of a triple DES key, and "key1" to "key3" for separate parts. With 8-byte parts
		// the last two give 24 bytes.
		kat::octets key = r.count("key")    ? kat::unhex(r["key"])
				  : r.count("keys") ? kat::join({kat::unhex(r["keys"]), kat::unhex(r["keys"]), kat::unhex(r["keys"])})
						    : kat::join({kat::unhex(r["key1"]), kat::unhex(r["key2"]), kat::unhex(r["key3"])});
		// Looking up a missing field with [] adds it as an empty string, which is why the records
		// are not const, and unhex turns that into no bytes.
		kat::octets iv = kat::unhex(r["iv"]), pt = kat::unhex(r["plaintext"]), ct = kat::unhex(r["ciphertext"]);
		// Any record not under an encrypt section is run as a decryption, including one with no
		// section at all. For CTR this is as good a test, since both directions XOR the same key
		// stream.
		const bool enc = r["section"] == "encrypt";
		ovx_crypto_sym_xform x{};
		x.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
		x.cipher = {uint32_t(enc ? OVX_CRYPTO_CIPHER_OP_ENCRYPT : OVX_CRYPTO_CIPHER_OP_DECRYPT), algo,
			    {key.data(), uint16_t(key.size())}, {kat_iv_offset, uint16_t(iv.size())}};
		// The ciphers are not looked up in the device's capabilities first, so one it does not
		// support is recorded as a failure by session().
		ovx_cryptodev_sym_session *s = k.session(&x);
		if (s == nullptr)
			continue;
		for (unsigned segs : {1u, 3u}) {
			const kat::octets &in = enc ? pt : ct;
			// Asks for at least 16 bytes per segment: 32 bytes run in one segment only, while 48
			// also run as three of 16.
			if (segs > in.size() / 16)
				continue;
			ovx_crypto_op *o = k.op(s, k.packet(in, segs), iv);
			o->sym->cipher.data = {0, uint32_t(in.size())};
			EXPECT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS) << file << " " << r["count"] << " segments " << segs;
			// No separate destination is set, so the output replaces the input in the source
			// buffers.
			EXPECT_EQ(kat_runner::read(o->sym->m_src), enc ? ct : pt) << file << " " << r["count"] << " segments " << segs;
			k.done(o);
		}
		n++;
	}
	return n;
}

/* RFC 2202 and RFC 4231 HMACs the device claims: generate, verify, and a wrong digest refused. */
inline size_t kat_hmac_file(const kat_device &d, const std::string &file, uint32_t algo)
{
	std::vector<kat::record> recs = kat::read_vectors("HMAC/" + file);
	EXPECT_FALSE(recs.empty()) << file << " is missing (scripts/install-packages.sh ci installs it)";
	kat_runner k(d);
	size_t n = 0;
	for (kat::record &r : recs) {
		kat::octets key = kat::unhex(r["key"]), msg = kat::unhex(r["msg"]), md = kat::unhex(r["md"]);
		// Sizes the device does not claim are passed over without a failure. The count returned
		// keeps this honest, because OVX_SEC_KAT expects at least one record per file to have run.
		if (msg.empty() || !kat_claims(d, OVX_CRYPTO_SYM_XFORM_AUTH, algo, key.size(), md.size()))
			continue;
		const std::string what = file + " len " + r["len"] + " key " + std::to_string(key.size());
		for (uint32_t op : {uint32_t(OVX_CRYPTO_AUTH_OP_GENERATE), uint32_t(OVX_CRYPTO_AUTH_OP_VERIFY)}) {
			ovx_crypto_sym_xform x{};
			x.type = OVX_CRYPTO_SYM_XFORM_AUTH;
			x.auth = {op, algo, {key.data(), uint16_t(key.size())}, {0, 0}, uint16_t(md.size())};
			ovx_cryptodev_sym_session *s = k.session(&x);
			if (s == nullptr)
				continue;
			for (unsigned segs : {1u, 3u}) {
				if (segs > msg.size())
					continue;
				kat::octets wrong = md;
				// Flipping just the lowest bit of the last byte catches a device that compares
				// only the leading part of the digest.
				wrong.back() ^= 1;
				for (const kat::octets *given : {&md, &wrong}) {
					// A generated digest has nothing to be compared with on input, so the spoiled
					// one makes sense for verify only. With both segment counts, a record thus
					// takes two generate and four verify operations.
					if (op == OVX_CRYPTO_AUTH_OP_GENERATE && given == &wrong)
						continue;
					// A generate operation gets no digest, so its place starts as zeros and the
					// comparison below shows what the device wrote.
					ovx_crypto_op *o = k.op(s, k.packet(msg, segs), {}, {},
								op == OVX_CRYPTO_AUTH_OP_VERIFY ? *given : kat::octets{});
					o->sym->auth.data = {0, uint32_t(msg.size())};
					const uint8_t want = given == &md ? OVX_CRYPTO_OP_STATUS_SUCCESS : d.digest_failed;
					EXPECT_EQ(k.run(o), want) << what << " op " << op << " segments " << segs;
					if (op == OVX_CRYPTO_AUTH_OP_GENERATE) {
						EXPECT_EQ(kat_runner::digest_of(o, md.size()), md) << what << " segments " << segs;
					}
					k.done(o);
				}
			}
		}
		n++;
	}
	return n;
}

/* NIST GCM vectors with 96-bit IVs the device claims (tag and AAD sizes). */
inline size_t kat_gcm_file(const kat_device &d, const std::string &file)
{
	std::vector<kat::record> recs = kat::read_vectors("ciphers/AES/GCM/" + file);
	EXPECT_FALSE(recs.empty()) << file << " is missing";
	kat_runner k(d);
	// The direction is taken from the file's name: gcmDecrypt128.rsp is run as decryption,
	// gcmEncryptExtIV128.rsp as encryption.
	const bool decrypt = file.find("Decrypt") != std::string::npos;
	size_t n = 0;
	for (kat::record &r : recs) {
		kat::octets key = kat::unhex(r["key"]), iv = kat::unhex(r["iv"]), aad = kat::unhex(r["aad"]),
			    ct = kat::unhex(r["ct"]), tag = kat::unhex(r["tag"]), pt = kat::unhex(r["pt"]);
		// The limits are fixed and not read from the capabilities, so a device that refuses a size
		// passed here fails in session(). The AAD must fit its 240 bytes, and tags must be 8 bytes
		// or more in steps of 4, so 12 and 16 pass but 13 does not. Records without payload are
		// left out. Only records that ran raise n, so the last one runs with n at 60 and at most
		// 61 run per file.
		if (r["ivlen"] != "96" || aad.size() > 240 || tag.size() < 8 || tag.size() % 4 != 0 ||
		    (decrypt ? ct : pt).empty() || n > 60)
			continue;
		const std::string what = file + " count " + r["count"] + " tag " + r["taglen"] + " aad " + r["aadlen"];
		ovx_crypto_sym_xform x{};
		x.type = OVX_CRYPTO_SYM_XFORM_AEAD;
		x.aead = {uint32_t(decrypt ? OVX_CRYPTO_AEAD_OP_DECRYPT : OVX_CRYPTO_AEAD_OP_ENCRYPT), OVX_CRYPTO_AEAD_AES_GCM,
			  {key.data(), uint16_t(key.size())}, {kat_iv_offset, 12}, uint16_t(tag.size()), uint16_t(aad.size())};
		ovx_cryptodev_sym_session *s = k.session(&x);
		if (s == nullptr)
			continue;
		// FAIL marks a record whose tag must be refused. It carries no value, so its presence is
		// what counts.
		const bool must_fail = r.count("fail") != 0;
		for (unsigned segs : {1u, 2u}) {
			const kat::octets &in = decrypt ? ct : pt;
			ovx_crypto_op *o = k.op(s, k.packet(in, segs), iv, aad, decrypt ? tag : kat::octets{});
			kat_runner::as_aead(o, 0, uint32_t(in.size()));
			const uint8_t st = k.run(o);
			// For a refused tag only the status is judged; the contents of the buffers are left
			// unchecked.
			if (must_fail) {
				EXPECT_EQ(st, d.digest_failed) << what;
			} else {
				EXPECT_EQ(st, OVX_CRYPTO_OP_STATUS_SUCCESS) << what << " segments " << segs;
				EXPECT_EQ(kat_runner::read(o->sym->m_src), decrypt ? pt : ct) << what << " segments " << segs;
				if (!decrypt) {
					EXPECT_EQ(kat_runner::digest_of(o, tag.size()), tag) << what;
				}
			}
			k.done(o);
		}
		n++;
	}
	return n;
}

/* OpenSSL's AES-CBC and HMAC of the same bytes. */
inline kat::octets kat_ref_aes_cbc(const kat::octets &key, const kat::octets &iv, const kat::octets &in, bool enc)
{
	// Any key length other than 16 or 24 bytes selects AES-256, so the caller has to pass 16, 24
	// or 32.
	const EVP_CIPHER *c = key.size() == 16 ? EVP_aes_128_cbc() : key.size() == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
	EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
	// One block more than the input, the most that EVP_CipherUpdate may write; the resize at the
	// end cuts the vector to the real length.
	kat::octets out(in.size() + 16);
	int l1 = 0, l2 = 0;
	EVP_CipherInit_ex(ctx, c, nullptr, key.data(), iv.data(), enc ? 1 : 0);
	// With padding on, 96 bytes would encrypt to 112 and no longer match the device's output. With
	// it off, the input must be a multiple of 16 bytes.
	EVP_CIPHER_CTX_set_padding(ctx, 0);
	EVP_CipherUpdate(ctx, out.data(), &l1, in.data(), int(in.size()));
	EVP_CipherFinal_ex(ctx, out.data() + l1, &l2);
	EVP_CIPHER_CTX_free(ctx);
	out.resize(size_t(l1 + l2));
	return out;
}

// Returns the full digest of the hash; shortening it to the wanted length is left to the caller.
inline kat::octets kat_ref_hmac(const EVP_MD *md, const kat::octets &key, const kat::octets &msg)
{
	unsigned char out[EVP_MAX_MD_SIZE];
	unsigned len = 0;
	HMAC(md, key.data(), int(key.size()), msg.data(), msg.size(), out, &len);
	return kat::octets(out, out + len);
}

/* AES-CBC with HMAC over an authenticated-only prefix and the ciphertext, both ways, judged by OpenSSL. */
inline void kat_cipher_hmac(const kat_device &d, uint32_t auth_algo, const EVP_MD *md, size_t dl, size_t akey_len)
{
	kat_runner k(d);
	// The packet is 16 bytes of prefix and 96 of payload. The fills below start from different
	// values, so that a key, IV or prefix taken from the wrong place changes the result.
	kat::octets ckey(16), akey(akey_len), iv(16), prefix(16), pt(96);
	for (size_t i = 0; i < ckey.size(); i++) ckey[i] = uint8_t(0x10 + i);
	for (size_t i = 0; i < akey.size(); i++) akey[i] = uint8_t(0x80 ^ i);
	for (size_t i = 0; i < iv.size(); i++) iv[i] = uint8_t(0xA0 + i);
	for (size_t i = 0; i < prefix.size(); i++) prefix[i] = uint8_t(0x55 + i);
	for (size_t i = 0; i < pt.size(); i++) pt[i] = uint8_t(i * 7);
	const kat::octets ct = kat_ref_aes_cbc(ckey, iv, pt, true);
	// The HMAC covers the prefix and the ciphertext, not the plaintext, so the device has to
	// encrypt before it authenticates.
	const kat::octets mac = kat_ref_hmac(md, akey, kat::join({prefix, ct}));
	// Keeps the first dl bytes, for example 12 of the 20 that SHA-1 gives. dl must not exceed the
	// length of the hash.
	const kat::octets icv(mac.begin(), mac.begin() + long(dl));
	ovx_crypto_sym_xform c{}, a{};
	c.type = OVX_CRYPTO_SYM_XFORM_CIPHER;
	a.type = OVX_CRYPTO_SYM_XFORM_AUTH;
	a.auth = {OVX_CRYPTO_AUTH_OP_GENERATE, auth_algo, {akey.data(), uint16_t(akey.size())}, {0, 0}, uint16_t(dl)};
	c.cipher = {OVX_CRYPTO_CIPHER_OP_ENCRYPT, OVX_CRYPTO_CIPHER_AES_CBC, {ckey.data(), 16}, {kat_iv_offset, 16}};
	// The order of the chain is the order of the work: cipher then auth when generating.
	c.next = &a;
	ovx_cryptodev_sym_session *enc = k.session(&c);
	// The same two transforms are turned round for the other direction, auth then cipher, because
	// the digest is taken over the ciphertext. This relies on the first session having taken in
	// what it needs when session() returned. c.next must be reset, or the two would point at each
	// other and the chain would never end.
	a.auth.op = OVX_CRYPTO_AUTH_OP_VERIFY;
	c.cipher.op = OVX_CRYPTO_CIPHER_OP_DECRYPT;
	c.next = nullptr;
	a.next = &c;
	ovx_cryptodev_sym_session *dec = k.session(&a);
	// ASSERT_ leaves only this function, so the macro's later calls still run, and the runner's
	// destructor still gives back whichever session was made.
	ASSERT_NE(enc, nullptr);
	ASSERT_NE(dec, nullptr);
	for (unsigned segs : {1u, 3u}) {
		SCOPED_TRACE("segments " + std::to_string(segs));
		ovx_crypto_op *o = k.op(enc, k.packet(kat::join({prefix, pt}), segs), iv);
		// Offsets count from the start of the packet across its segments: the cipher covers bytes
		// 16 to 111 and the HMAC 0 to 111. In three segments the cuts fall at 37 and 74, both in
		// the middle of a cipher block.
		o->sym->cipher.data = {16, uint32_t(pt.size())};
		o->sym->auth.data = {0, uint32_t(prefix.size() + pt.size())};
		ASSERT_EQ(k.run(o), OVX_CRYPTO_OP_STATUS_SUCCESS);
		EXPECT_EQ(kat_runner::read(o->sym->m_src), kat::join({prefix, ct}));
		EXPECT_EQ(kat_runner::digest_of(o, dl), icv);
		k.done(o);
		kat::octets wrong = icv;
		// Here the top bit of the first byte is changed, where kat_hmac_file spoils the last byte.
		wrong[0] ^= 0x80;
		// The cast gives both pointers the same type, without which the braced list would not
		// compile, as icv is const and wrong is not.
		for (const kat::octets *given : {&icv, static_cast<const kat::octets *>(&wrong)}) {
			o = k.op(dec, k.packet(kat::join({prefix, ct}), segs), iv, {}, *given);
			o->sym->cipher.data = {16, uint32_t(ct.size())};
			o->sym->auth.data = {0, uint32_t(prefix.size() + ct.size())};
			const uint8_t st = k.run(o);
			if (given == &icv) {
				EXPECT_EQ(st, OVX_CRYPTO_OP_STATUS_SUCCESS);
				// The prefix must come back unchanged, which shows that the cipher did not touch
				// the bytes before its offset.
				EXPECT_EQ(kat_runner::read(o->sym->m_src), kat::join({prefix, pt}));
			} else {
				EXPECT_EQ(st, d.digest_failed);
			}
			k.done(o);
		}
	}
}

} // namespace ovx_test

// Defines four tests on the fixture, each calling kat() for itself. A file that is missing or
// yields no record that ran fails its EXPECT_GT, so a device must support at least one record of
// each listed file. The last two numbers given to kat_cipher_hmac are the digest and HMAC key
// lengths in bytes: 12 and 20 shorten SHA-1, while 64 and 128 use the whole SHA-512 digest,
// filling its place in the private area, with a key as long as that hash's block.
#define OVX_SEC_KAT(Fixture)                                                                                      \
	TEST_F(Fixture, KatAesCbcCtrAndTdesCbc)                                                                   \
	{                                                                                                         \
		const ovx_test::kat_device d = kat();                                                             \
		for (const char *f : {"CBCMMT128.rsp", "CBCMMT256.rsp", "CBCGFSbox128.rsp", "CBCVarTxt192.rsp"}) \
			EXPECT_GT(ovx_test::kat_cipher_file(d, std::string("ciphers/AES/CBC/") + f,              \
							    OVX_CRYPTO_CIPHER_AES_CBC), 0u) << f;                  \
		for (const char *f : {"aes-128-ctr.txt", "aes-192-ctr.txt", "aes-256-ctr.txt"})                  \
			EXPECT_GT(ovx_test::kat_cipher_file(d, std::string("ciphers/AES/CTR/") + f,              \
							    OVX_CRYPTO_CIPHER_AES_CTR), 0u) << f;                  \
		for (const char *f : {"TCBCMMT2.rsp", "TCBCMMT3.rsp"})                                            \
			EXPECT_GT(ovx_test::kat_cipher_file(d, std::string("ciphers/3DES/CBC/") + f,             \
							    OVX_CRYPTO_CIPHER_3DES_CBC), 0u) << f;                 \
	}                                                                                                         \
	TEST_F(Fixture, KatHmacGenerateAndVerify)                                                                 \
	{                                                                                                         \
		const ovx_test::kat_device d = kat();                                                             \
		struct File {                                                                                     \
			const char *name;                                                                         \
			uint32_t algo;                                                                            \
		} files[] = {{"rfc-2202-md5.txt", OVX_CRYPTO_AUTH_MD5_HMAC},                                      \
			     {"rfc-2202-sha1.txt", OVX_CRYPTO_AUTH_SHA1_HMAC},                                    \
			     {"rfc-4231-sha224.txt", OVX_CRYPTO_AUTH_SHA224_HMAC},                                \
			     {"rfc-4231-sha256.txt", OVX_CRYPTO_AUTH_SHA256_HMAC},                                \
			     {"rfc-4231-sha384.txt", OVX_CRYPTO_AUTH_SHA384_HMAC},                                \
			     {"rfc-4231-sha512.txt", OVX_CRYPTO_AUTH_SHA512_HMAC}};                               \
		for (const File &f : files)                                                                       \
			EXPECT_GT(ovx_test::kat_hmac_file(d, f.name, f.algo), 0u) << f.name;                       \
	}                                                                                                         \
	TEST_F(Fixture, KatAesGcm)                                                                                \
	{                                                                                                         \
		const ovx_test::kat_device d = kat();                                                             \
		for (const char *f : {"gcmEncryptExtIV128.rsp", "gcmEncryptExtIV256.rsp", "gcmDecrypt128.rsp"})  \
			EXPECT_GT(ovx_test::kat_gcm_file(d, f), 0u) << f;                                          \
	}                                                                                                         \
	TEST_F(Fixture, KatCipherThenHmacWithAuthOnlyPrefix)                                                      \
	{                                                                                                         \
		const ovx_test::kat_device d = kat();                                                             \
		ovx_test::kat_cipher_hmac(d, OVX_CRYPTO_AUTH_SHA1_HMAC, EVP_sha1(), 12, 20);                      \
		ovx_test::kat_cipher_hmac(d, OVX_CRYPTO_AUTH_SHA256_HMAC, EVP_sha256(), 16, 32);                  \
		ovx_test::kat_cipher_hmac(d, OVX_CRYPTO_AUTH_SHA384_HMAC, EVP_sha384(), 48, 48);                  \
		ovx_test::kat_cipher_hmac(d, OVX_CRYPTO_AUTH_SHA512_HMAC, EVP_sha512(), 64, 128);                 \
	}

#endif /* TEST_SEC_KAT_H */
