/*
 * The flow-type table, RSS key, hash enable and lookup table, the hash
 * filter information and the input sets, on the controller model: what
 * the driver reports against the registers and firmware state the model
 * holds.
 */
#include <string.h>

#include <vector>

#include "i40e_classify_fixture.h"
#include "log_capture.h"

namespace {

using namespace ovx::i40e;
using i40e_test::I40eVariant;
namespace R = ovx::model::i40e_regs;

// Compares what the driver reports with the state the controller model holds. The helpers read the
// registers back into the driver's own layout (key bytes, a 64-bit hash enable, lookup table
// words), so a test can compare whole values after a call. A refused call is checked the same way:
// the values read before and after it have to match.
class I40eRss : public i40e_test::I40eClassify {
protected:
	// Unpacks each 32-bit key register from its low byte up, the order in which the driver packs
	// the key. A register holding 0xA3A2A1A0 gives the bytes A0, A1, A2, A3. The result is
	// compared with 52-byte keys, so its length is part of the check.
	std::vector<uint8_t> key_regs()
	{
		std::vector<uint8_t> k;
		for (unsigned i = 0; i < R::HKEY_WORDS; i++)
			for (unsigned b = 0; b < 4; b++)
				k.push_back(uint8_t(reg(R::PFQF_HKEY + R::HASH_STRIDE * i) >> (8 * b)));
		return k;
	}
	// Bit n of the result stands for pctype n, so pctype 33 is bit 1 of the second register. The
	// high half is widened before the shift, as a 32-bit value cannot be shifted by 32.
	uint64_t hena() { return uint64_t(reg(R::PFQF_HENA)) | uint64_t(reg(R::PFQF_HENA + R::HASH_STRIDE)) << 32; }
	// Returns the table as raw words with four entries in each: entry n is byte n % 4 of word n /
	// 4.
	std::vector<uint32_t> lut_regs()
	{
		std::vector<uint32_t> v;
		for (unsigned i = 0; i < R::HLUT_WORDS; i++)
			v.push_back(reg(R::PFQF_HLUT + R::HASH_STRIDE * i));
		return v;
	}
};

// Checks the translation between flow types, pctypes and hash enable bits. The two controllers
// differ in pctypes 29 and 30, which belong to flow type 5 on X722 and to no flow type on XL710.
TEST_F(I40eRss, FlowTypesToPctypesOnEveryController)
{
	// Each round brings up its own controller and takes it down by hand at the end, so the table
	// entry overwritten below does not reach the next one. The framework runs TearDown once more
	// after the body.
	for (I40eVariant v : {I40eVariant::xl710_api15, I40eVariant::x722}) {
		ASSERT_NO_FATAL_FAILURE(ready(v));
		const bool x722 = v == I40eVariant::x722;
		EXPECT_EQ(i40e_flowtype_to_pctype(ad_, OVX_ETH_FLOW_NONFRAG_IPV4_UDP), 31);
		EXPECT_EQ(i40e_flowtype_to_pctype(ad_, OVX_ETH_FLOW_NONFRAG_IPV6_TCP), 43);
		EXPECT_EQ(i40e_flowtype_to_pctype(ad_, OVX_ETH_FLOW_L2_PAYLOAD), 63);
		EXPECT_EQ(i40e_pctype_to_flowtype(ad_, 30), x722 ? 5 : 0);
		EXPECT_EQ(i40e_pctype_to_flowtype(ad_, 42), x722 ? 10 : 0);
		EXPECT_EQ(i40e_pctype_to_flowtype(ad_, 36), OVX_ETH_FLOW_FRAG_IPV4);
		EXPECT_EQ(i40e_flowtype_to_pctype(ad_, 64), 0);
		EXPECT_EQ(i40e_flowtype_to_pctype(ad_, OVX_ETH_FLOW_IPV4), 0); /* empty entry */
		// An entry is a bit mask of pctypes, so the value 1 names pctype 0. The lookup also
		// returns 0 for "no pctype", which is why that bit cannot be told from an empty entry.
		ad_->pctypes_tbl[20] = 1; /* only pctype 0: never returned */
		EXPECT_EQ(i40e_flowtype_to_pctype(ad_, 20), 0);
		// 0x7EF8 has bits 3 to 7 and 9 to 14 set. Bit 20 is missing although entry 20 was just
		// filled by hand: the mask is a stored value and does not follow later writes to the
		// table.
		EXPECT_EQ(ad_->flow_types_mask, 0x7EF8u);
		// 0xE0000000 is bits 29, 30 and 31, and 0x80000000 is bit 31 alone. The IPv4 flow type
		// adds nothing, since its table entry is empty.
		EXPECT_EQ(i40e_config_hena(ad_, OVX_ETH_RSS_NONFRAG_IPV4_UDP | OVX_ETH_RSS_IPV4),
			  x722 ? 0xE0000000ull : 0x80000000ull);
		EXPECT_EQ(i40e_config_hena(ad_, 0), 0u);
		// The way back: bit 33 becomes IPv4 TCP and bit 63 the L2 payload type.
		EXPECT_EQ(i40e_parse_hena(ad_, 1ull << 33 | 1ull << 63), OVX_ETH_RSS_NONFRAG_IPV4_TCP | OVX_ETH_RSS_L2_PAYLOAD);
		TearDown();
	}
}

// A key of the wrong length has to fail before the first register write. Otherwise the port would
// hash with half of a new key, or with new hash types over the old key.
TEST_F(I40eRss, KeyLengthIsCheckedBeforeAnyWrite)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	// All 52 bytes differ (0xA0 to 0xD3), so a swapped or shifted byte shows in the comparison.
	std::vector<uint8_t> key(52);
	for (unsigned i = 0; i < key.size(); i++)
		key[i] = uint8_t(0xA0 + i);
	ovx_eth_rss_conf conf{key.data(), 52, OVX_ETH_RSS_NONFRAG_IPV4_UDP};
	ASSERT_EQ(i40e_hw_rss_hash_set(&ad_->pf, &conf), 0);
	EXPECT_EQ(key_regs(), key);
	EXPECT_EQ(reg(R::PFQF_HKEY), 0xA3A2A1A0u); /* byte 0 in the low byte of word 0 */
	EXPECT_EQ(hena(), 1ull << 31);

	/* A 40-byte key: refused, neither key nor hash enable written. */
	std::vector<uint8_t> short_key(40, 0x11);
	LogCapture log;
	conf = {short_key.data(), 40, OVX_ETH_RSS_NONFRAG_IPV4_TCP};
	// The request asks for TCP, pctype 33. The hash enable still reading bit 31 below shows that
	// the key check comes before the hash types are programmed.
	EXPECT_EQ(i40e_hw_rss_hash_set(&ad_->pf, &conf), -EINVAL);
	EXPECT_TRUE(log.has("i40e_set_rss_key(): Invalid key length 40"));
	EXPECT_EQ(key_regs(), key);
	EXPECT_EQ(hena(), 1ull << 31);

	/* A key pointer with length 0: the key stays, the hash enable is programmed. */
	conf = {short_key.data(), 0, OVX_ETH_RSS_NONFRAG_IPV4_TCP | OVX_ETH_RSS_NONFRAG_IPV6_UDP};
	EXPECT_EQ(i40e_hw_rss_hash_set(&ad_->pf, &conf), 0);
	EXPECT_EQ(key_regs(), key);
	// IPv4 TCP is pctype 33 and IPv6 UDP is pctype 41, so both bits lie in the second register and
	// the old bit 31 is gone.
	EXPECT_EQ(hena(), 1ull << 33 | 1ull << 41);
}

// With this flag set the key and the lookup table go through firmware commands. The checks
// therefore look at the firmware model's state, and the key register has to stay 0.
TEST_F(I40eRss, KeyAndTableThroughTheFirmwareOnX722)
{
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::x722));
	ASSERT_TRUE(ad_->pf.flags & I40E_FLAG_RSS_AQ_CAPABLE);
	std::vector<uint8_t> key(52, 0x5A);
	ovx_eth_rss_conf conf{key.data(), 52, OVX_ETH_RSS_NONFRAG_IPV4_UDP};
	ASSERT_EQ(i40e_hw_rss_hash_set(&ad_->pf, &conf), 0);
	EXPECT_EQ(fw().rss_keys.at(ad_->pf.main_vsi->vsi_id), key);
	EXPECT_EQ(reg(R::PFQF_HKEY), 0u) << "no register path with admin RSS";
	std::vector<uint8_t> back(52);
	ovx_eth_rss_conf get{back.data(), 52, 0};
	ASSERT_EQ(i40e_dev_rss_hash_conf_get(dev_, &get), 0);
	EXPECT_EQ(back, key);
	EXPECT_EQ(get.rss_hf, uint64_t(OVX_ETH_RSS_NONFRAG_IPV4_UDP));

	// The table is passed in groups of 64 entries, each with a 64-bit mask that selects the
	// entries to write. With all mask bits set the whole table is replaced.
	std::vector<ovx_eth_rss_reta_entry64> g(ad_->pf.hash_lut_size / 64);
	for (auto &e : g) {
		e.mask = ~0ull;
		for (unsigned i = 0; i < 64; i++)
			e.reta[i] = uint16_t(i % 3);
	}
	ASSERT_EQ(i40e_dev_rss_reta_update(dev_, g.data(), ad_->pf.hash_lut_size), 0);
	const auto &lut = fw().rss_luts.at(0xFFFF);
	ASSERT_EQ(lut.size(), ad_->pf.hash_lut_size);
	// Entry 65 is entry 1 of the second group and holds 1 % 3 = 1. The pattern restarts in each
	// group, so a table filled by the plain index would hold 65 % 3 = 2 here.
	EXPECT_EQ(lut[65], 65 % 64 % 3);
}

// The update call may change the key and the hash types but not move between "some pctype enabled"
// and "none enabled". What counts is the pctypes a mask leads to, not whether the mask itself is
// 0.
TEST_F(I40eRss, UpdateCannotSwitchRssOnOrOff)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	std::vector<uint8_t> key(52, 0x33);
	/* Off: a mask without pctypes changes nothing; one with them is refused. */
	ovx_eth_rss_conf conf{key.data(), 52, OVX_ETH_RSS_IPV4};
	// The IPv4 flow type has no pctype, so this asks for "off" while hashing is off. The call
	// succeeds without writing anything, the key it was given included.
	EXPECT_EQ(i40e_dev_rss_hash_update(dev_, &conf), 0);
	EXPECT_EQ(hena(), 0u);
	EXPECT_EQ(key_regs(), std::vector<uint8_t>(52, 0));
	conf.rss_hf = OVX_ETH_RSS_NONFRAG_IPV4_UDP;
	EXPECT_EQ(i40e_dev_rss_hash_update(dev_, &conf), -EINVAL);
	/* On: mask 0 is refused, a new mask and key are taken. */
	ASSERT_EQ(i40e_hw_rss_hash_set(&ad_->pf, &conf), 0);
	conf.rss_hf = 0;
	EXPECT_EQ(i40e_dev_rss_hash_update(dev_, &conf), -EINVAL);
	EXPECT_EQ(hena(), 1ull << 31);
	std::vector<uint8_t> key2(52, 0x44);
	conf = {key2.data(), 52, OVX_ETH_RSS_NONFRAG_IPV6_TCP};
	EXPECT_EQ(i40e_dev_rss_hash_update(dev_, &conf), 0);
	EXPECT_EQ(hena(), 1ull << 43);
	EXPECT_EQ(key_regs(), key2);
}

// The caller's buffer length has to be checked before the key is copied out, and a refused call
// leaves both the buffer and the length field as they were.
TEST_F(I40eRss, ConfGetRefusesAShortKeyBuffer)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	std::vector<uint8_t> key(52);
	for (unsigned i = 0; i < 52; i++)
		key[i] = uint8_t(i + 1);
	ovx_eth_rss_conf conf{key.data(), 52, OVX_ETH_RSS_NONFRAG_IPV4_UDP | OVX_ETH_RSS_L2_PAYLOAD};
	ASSERT_EQ(i40e_hw_rss_hash_set(&ad_->pf, &conf), 0);
	/* A caller written for 40-byte keys: its buffer has a guard behind it. */
	std::vector<uint8_t> buf(52, 0xEE);
	// The vector really has 52 bytes while the call is told 40. A copy of the full key would then
	// overwrite the 0xEE bytes from 40 on, which the comparison sees.
	ovx_eth_rss_conf get{buf.data(), 40, 0};
	EXPECT_EQ(i40e_dev_rss_hash_conf_get(dev_, &get), -EINVAL);
	EXPECT_EQ(buf, std::vector<uint8_t>(52, 0xEE));
	EXPECT_EQ(get.rss_key_len, 40);
	// The length given is larger than the key and than the vector, so the call has to copy 52
	// bytes and report 52, not fill the 60 it was offered.
	get = {buf.data(), 60, 0};
	ASSERT_EQ(i40e_dev_rss_hash_conf_get(dev_, &get), 0);
	EXPECT_EQ(buf, key);
	EXPECT_EQ(get.rss_key_len, 52);
	EXPECT_EQ(get.rss_hf, OVX_ETH_RSS_NONFRAG_IPV4_UDP | OVX_ETH_RSS_L2_PAYLOAD);
	// Without a key buffer the call still succeeds and reports the hash types.
	get = {nullptr, 0, 0};
	ASSERT_EQ(i40e_dev_rss_hash_conf_get(dev_, &get), 0);
	EXPECT_EQ(get.rss_hf, OVX_ETH_RSS_NONFRAG_IPV4_UDP | OVX_ETH_RSS_L2_PAYLOAD);
}

// Updates change selected entries of a table with four entries to a register, so the driver has to
// read each word, replace single bytes and write it back. The test compares all words to catch a
// changed neighbour.
TEST_F(I40eRss, RedirectionTable)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	// The group counts, indexes and messages below are worked out for 512 entries, which is 8
	// groups of 64.
	ASSERT_EQ(ad_->pf.hash_lut_size, 512);
	// Every word gets its own value, so a word written back to the wrong place is noticed.
	for (unsigned i = 0; i < R::HLUT_WORDS; i++)
		regs().set(R::PFQF_HLUT + R::HASH_STRIDE * i, 0x03020100u + i);
	const auto before = lut_regs();
	std::vector<ovx_eth_rss_reta_entry64> g(8);
	LogCapture log;
	EXPECT_EQ(i40e_dev_rss_reta_update(dev_, g.data(), 128), -EINVAL);
	EXPECT_TRUE(log.has("The size of hash lookup table configured (128) doesn't match the number hardware can "
			    "supported (512)"));
	// A size of 1024 would mean 16 groups while the array has 8, so the size has to be refused
	// before a group is touched.
	EXPECT_EQ(i40e_dev_rss_reta_query(dev_, g.data(), 1024), -EINVAL);
	/* All masks 0: the table is written back as it was. */
	ASSERT_EQ(i40e_dev_rss_reta_update(dev_, g.data(), 512), 0);
	EXPECT_EQ(lut_regs(), before);
	/* Entries 5 and 300 only. */
	g[0].mask = 1ull << 5;
	// Entry 5 is byte 1 of word 1, so bits 8 to 15 of that word change from 0x01 to 0x17.
	g[0].reta[5] = 0x17;
	g[4].mask = 1ull << (300 - 256);
	// Entry 300 is entry 44 of group 4, because 300 = 4 * 64 + 44.
	g[4].reta[300 - 256] = 0x2A;
	ASSERT_EQ(i40e_dev_rss_reta_update(dev_, g.data(), 512), 0);
	auto want = before;
	want[1] = (want[1] & ~0xFF00u) | 0x1700u;
	want[75] = (want[75] & ~0xFFu) | 0x2Au; /* entry 300: byte 0 of word 75 */
	EXPECT_EQ(lut_regs(), want);
	std::vector<ovx_eth_rss_reta_entry64> q(8);
	q[0].mask = 1ull << 5 | 1ull << 6;
	q[4].mask = 1ull << (300 - 256);
	ASSERT_EQ(i40e_dev_rss_reta_query(dev_, q.data(), 512), 0);
	EXPECT_EQ(q[0].reta[5], 0x17);
	// Entry 6 was not updated, but it shares word 1 with entry 5. The word now reads 0x03021701,
	// and its byte 2 still holds the old 0x02.
	EXPECT_EQ(q[0].reta[6], uint8_t(want[1] >> 16));
	EXPECT_EQ(q[4].reta[300 - 256], 0x2A);
	EXPECT_EQ(q[0].reta[7], 0) << "entries not selected stay as given";
}

/* ---- hash filter information ---- */

TEST_F(I40eRss, SymmetricHashAndGlobalConfiguration)
{
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::x722));
	ovx_eth_hash_filter_info info{};
	info.info_type = OVX_ETH_HASH_FILTER_SYM_HASH_ENA_PER_PORT;
	info.info.enable = 1;
	LogCapture log;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_SET, &info), 0);
	EXPECT_EQ(reg(R::PRTQF_CTL_0) & R::PRTQF_CTL_0_HSYM, R::PRTQF_CTL_0_HSYM);
	// Enabling twice is no error: the call returns 0 and logs that nothing had to change.
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_SET, &info), 0);
	EXPECT_TRUE(log.has("Symmetric hash has already been enabled"));
	// Cleared before the query, so the 1 checked below can come from the driver and not from the
	// earlier request.
	info.info.enable = 0;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_GET, &info), 0);
	EXPECT_EQ(info.info.enable, 1);

	/* Symmetric hash for IPv4 UDP (pctypes 29 to 31 here), simple XOR. */
	info = {};
	info.info_type = OVX_ETH_HASH_FILTER_GLOBAL_CONFIG;
	info.info.global_conf.hash_func = OVX_ETH_HASH_FUNCTION_SIMPLE_XOR;
	// The valid mask names the flow types the request speaks about and the enable mask gives their
	// new state. Flow type 5 is switched on, flow type 4 is named but left off.
	info.info.global_conf.valid_bit_mask[0] = 1u << 5 | 1u << 4;
	info.info.global_conf.sym_hash_enable_mask[0] = 1u << 5;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_SET, &info), 0);
	for (unsigned p : {29u, 30u, 31u})
		EXPECT_EQ(reg(R::GLQF_HSYM + 4 * p), R::HSYM_ENA) << p;
	EXPECT_EQ(reg(R::GLQF_HSYM + 4 * 33), 0u);
	EXPECT_EQ(reg(R::GLQF_CTL) & R::GLQF_CTL_HTOEP, 0u);
	EXPECT_TRUE(log.has("PMD: Global register is changed during set symmetric hash"));
	EXPECT_TRUE(log.has("PMD: Global register is changed during support hash function setting"));
	info = {};
	info.info_type = OVX_ETH_HASH_FILTER_GLOBAL_CONFIG;
	ASSERT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_GET, &info), 0);
	EXPECT_EQ(info.info.global_conf.hash_func, uint32_t(OVX_ETH_HASH_FUNCTION_SIMPLE_XOR));
	EXPECT_EQ(info.info.global_conf.sym_hash_enable_mask[0], 1u << 5);
	// The query reports every flow type that has pctypes as valid, not the two bits the request
	// named.
	EXPECT_EQ(info.info.global_conf.valid_bit_mask[0], uint32_t(ad_->flow_types_mask));

	/* What is refused, before any register changes. */
	struct {
		uint32_t type, func, valid;
		uint32_t op;
		int ret;
	} bad[] = {
		{OVX_ETH_HASH_FILTER_GLOBAL_CONFIG, 3, 0, OVX_ETH_FILTER_SET, -EINVAL},
		{OVX_ETH_HASH_FILTER_GLOBAL_CONFIG, 1, 1u << 2, OVX_ETH_FILTER_SET, -EINVAL}, /* flow type 2: empty */
		{9, 0, 0, OVX_ETH_FILTER_SET, -EINVAL},
		{9, 0, 0, OVX_ETH_FILTER_GET, -EINVAL},
		{OVX_ETH_HASH_FILTER_GLOBAL_CONFIG, 1, 0, OVX_ETH_FILTER_ADD, -ENOTSUP},
	};
	for (auto &b : bad) {
		info = {};
		info.info_type = b.type;
		info.info.global_conf.hash_func = b.func;
		info.info.global_conf.valid_bit_mask[0] = b.valid;
		EXPECT_EQ(ctrl(OVX_ETH_FILTER_HASH, b.op, &info), b.ret) << b.type << " " << b.func;
	}
	EXPECT_EQ(reg(R::GLQF_CTL) & R::GLQF_CTL_HTOEP, 0u);
	// Set needs its argument and fails with -EFAULT on a null one. The no-op accepts null, as
	// there is nothing for it to read.
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_SET, nullptr), -EFAULT);
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_NOP, nullptr), 0);
}

// The second argument of ready() turns on multi-driver mode, in which the port shares the global
// registers. The hash function is one of them, so the request is refused, the register keeps its
// value, and no "changed" message is logged.
TEST_F(I40eRss, GlobalConfigurationRefusedWithMultiDriver)
{
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::xl710_api15, true));
	ovx_eth_hash_filter_info info{};
	info.info_type = OVX_ETH_HASH_FILTER_GLOBAL_CONFIG;
	info.info.global_conf.hash_func = OVX_ETH_HASH_FUNCTION_SIMPLE_XOR;
	LogCapture log;
	EXPECT_EQ(ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_SET, &info), -ENOTSUP);
	EXPECT_TRUE(log.has("Hash global configuration is not supported."));
	EXPECT_EQ(reg(R::GLQF_CTL) & R::GLQF_CTL_HTOEP, R::GLQF_CTL_HTOEP);
	EXPECT_FALSE(log.has("Global register is changed"));
}

/* ---- input sets ---- */

class I40eInputSet : public i40e_test::I40eClassify {
protected:
	// Sends one input set request for a flow type through the filter control call and returns its
	// result. `c` refers into `info`, so filling it fills the request. The codes are copied
	// without a bounds check: a caller must pass no more than the field array holds.
	int select(uint16_t flow, std::vector<uint32_t> codes, uint32_t op = OVX_ETH_INPUT_SET_SELECT)
	{
		ovx_eth_hash_filter_info info{};
		info.info_type = OVX_ETH_HASH_FILTER_INPUT_SET_SELECT;
		ovx_eth_input_set_conf &c = info.info.input_set_conf;
		c.flow_type = flow;
		c.inset_size = uint16_t(codes.size());
		for (size_t i = 0; i < codes.size(); i++)
			c.field[i] = codes[i];
		c.op = op;
		return ctrl(OVX_ETH_FILTER_HASH, OVX_ETH_FILTER_SET, &info);
	}
	// The 64-bit set of pctype p lies in two registers 8 bytes apart from the next pctype's, with
	// the low half first.
	uint64_t hash_inset(unsigned p)
	{
		return uint64_t(reg(R::GLQF_HASH_INSET + 8 * p)) | uint64_t(reg(R::GLQF_HASH_INSET + 8 * p + 4)) << 32;
	}
	// Each pctype has two mask registers, i = 0 and 1. This pair is the limit the mask test runs
	// into.
	uint32_t hash_mask(unsigned i, unsigned p) { return reg(R::GLQF_HASH_MSK + 8 * p + 4 * i); }
	// The flow director keeps its sets per port in another layout: the high half lies
	// FD_INSET_HIGH behind the low one instead of 4 bytes.
	uint64_t fd_inset(unsigned p)
	{
		return uint64_t(reg(R::PRTQF_FD_INSET + R::FD_INSET_STRIDE * p)) |
		       uint64_t(reg(R::PRTQF_FD_INSET + R::FD_INSET_STRIDE * p + R::FD_INSET_HIGH)) << 32;
	}
};

// A field that covers half of a 16-bit word needs a mask register, and a pctype has two of them.
// The test walks through no mask, one mask and three masks, and checks that the stored set and the
// registers agree.
TEST_F(I40eInputSet, MaskWordsAndTheirLimit)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	// Puts a stale value into the second mask register. The first selection needs no mask, so it
	// must write 0 there, or the old mask would apply to the new set.
	regs().set(R::GLQF_HASH_MSK + 8 * 31 + 4, 0x1234);
	/* Protocol with time to live fill their word: no mask. */
	ASSERT_EQ(select(OVX_ETH_FLOW_NONFRAG_IPV4_UDP, {OVX_INSET_L3_IP4_PROTO, OVX_INSET_L3_IP4_TTL}), 0);
	EXPECT_EQ(hash_inset(31), 0x0004000000000000ull);
	EXPECT_EQ(hash_mask(0, 31), 0u);
	EXPECT_EQ(hash_mask(1, 31), 0u);
	/* Protocol alone: one mask word, the other cleared. */
	ASSERT_EQ(select(OVX_ETH_FLOW_NONFRAG_IPV4_UDP, {OVX_INSET_L3_IP4_PROTO, OVX_INSET_L3_SRC_IP4}), 0);
	// Source address is bits 47 and 48, and the protocol word is bit 50: together
	// 0x0005800000000000.
	EXPECT_EQ(hash_inset(31), 0x0005800000000000ull);
	// Protocol and time to live share one word, so either alone needs a mask: 0x000DFF00 for the
	// protocol here, 0x000D00FF for the time to live in the flow director test below.
	EXPECT_EQ(hash_mask(0, 31), 0x000DFF00u);
	EXPECT_EQ(hash_mask(1, 31), 0u);
	EXPECT_EQ(ad_->pf.hash_input_set[31], 0x20100u);
	/* Three mask words: refused, nothing written. */
	const uint64_t before = hash_inset(31);
	EXPECT_EQ(select(OVX_ETH_FLOW_NONFRAG_IPV4_UDP,
			 {OVX_INSET_L3_IP4_TOS, OVX_INSET_L3_IP4_PROTO, OVX_INSET_L3_IP6_TC}),
		  -EINVAL);
	EXPECT_EQ(hash_inset(31), before);
	EXPECT_EQ(hash_mask(0, 31), 0x000DFF00u);
	uint32_t m[3] = {};
	// The helper returns how many mask words a set needs. Two fields that fill one word together
	// need none, and either of them alone needs one.
	EXPECT_EQ(i40e_generate_inset_mask_reg(0x10000 | 0x20000 | 0x80000, m, 3), 3);
	EXPECT_EQ(i40e_generate_inset_mask_reg(0x200000 | 0x400000, m, 2), 0);
	EXPECT_EQ(i40e_generate_inset_mask_reg(0x400000, m, 2), 1);
	EXPECT_EQ(m[0], 0x000CFF00u);
	/* Add: the new field joins the set and the registers. */
	ASSERT_EQ(select(OVX_ETH_FLOW_NONFRAG_IPV4_UDP, {OVX_INSET_L4_UDP_DST_PORT}, OVX_ETH_INPUT_SET_ADD), 0);
	EXPECT_EQ(hash_inset(31), 0x0005800200000000ull);
	// Add merges into the stored set: 0x20100 with the new port field 0x2000 gives 0x22100, and
	// the register gains bit 33.
	EXPECT_EQ(ad_->pf.hash_input_set[31], 0x22100u);
}

TEST_F(I40eInputSet, FieldCodesAndRefusals)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	ASSERT_EQ(select(OVX_ETH_FLOW_NONFRAG_IPV4_TCP, {OVX_INSET_DEFAULT}), 0);
	EXPECT_EQ(hash_inset(33), i40e_translate_input_set_reg(I40E_MAC_XL710, 0x3300));
	// The default set 0x3300 is both addresses and both ports: bits 47 and 48 for the source, 35
	// and 36 for the destination, 34 and 33 for the ports.
	EXPECT_EQ(hash_inset(33), 0x0001801E00000000ull);
	const uint64_t before = hash_inset(33);
	// The refused requests: the default code mixed with another, an unknown code, a flow type
	// without a pctype, one past the table, and an unknown operation. The register is compared
	// once after all of them, so none may have written it.
	struct {
		uint16_t flow;
		std::vector<uint32_t> codes;
		uint32_t op;
		int ret;
	} bad[] = {
		{OVX_ETH_FLOW_NONFRAG_IPV4_TCP, {OVX_INSET_DEFAULT, OVX_INSET_L3_SRC_IP4}, 1, -EINVAL},
		{OVX_ETH_FLOW_NONFRAG_IPV4_TCP, {0x99}, 1, -EINVAL},
		{OVX_ETH_FLOW_IPV4, {OVX_INSET_L3_SRC_IP4}, 1, -EINVAL}, /* no pctype */
		{70, {OVX_INSET_L3_SRC_IP4}, 1, -EINVAL},
		{OVX_ETH_FLOW_NONFRAG_IPV4_TCP, {OVX_INSET_L3_SRC_IP4}, 3, -EINVAL},
	};
	for (auto &b : bad)
		EXPECT_EQ(select(b.flow, b.codes, b.op), b.ret) << b.flow;
	EXPECT_EQ(hash_inset(33), before);
	/* The empty list and "none" give the empty set. */
	ASSERT_EQ(select(OVX_ETH_FLOW_NONFRAG_IPV4_TCP, {OVX_INSET_NONE}), 0);
	EXPECT_EQ(hash_inset(33), 0u);
	/* X722's IPv4 addresses sit elsewhere in the field vector. */
	EXPECT_EQ(i40e_translate_input_set_reg(I40E_MAC_X722, 0x100), 0x0006000000000000ull);
	EXPECT_EQ(i40e_translate_input_set_reg(I40E_MAC_XL710, 0x100), 0x0001800000000000ull);
	EXPECT_EQ(i40e_translate_input_set_reg(I40E_MAC_X722, 0x20000), 0x0010000000000000ull);
	EXPECT_EQ(i40e_validate_input_set(31, 8, 0xFF0000240007331Full), 0);
	EXPECT_EQ(i40e_validate_input_set(31, 7, 0x10000), 0);
	EXPECT_EQ(i40e_validate_input_set(31, 7, 0x20000), -EINVAL); /* protocol: hash only */
	// A pctype past the last one has no allowed fields, so the empty set passes and any field at
	// all is refused.
	EXPECT_EQ(i40e_validate_input_set(64, 8, 0), 0);
	EXPECT_EQ(i40e_validate_input_set(64, 8, 1), -EINVAL);
}

TEST_F(I40eInputSet, MultiDriverKeepsOffTheGlobalRegisters)
{
	ASSERT_NO_FATAL_FAILURE(ready(I40eVariant::xl710_api15, true));
	EXPECT_EQ(select(OVX_ETH_FLOW_NONFRAG_IPV4_UDP, {OVX_INSET_L3_SRC_IP4}), -ENOTSUP);
	EXPECT_EQ(hash_inset(31), 0u);
	/* The flow director's own registers take a set without masks. */
	ovx_eth_input_set_conf c{};
	c.flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_UDP;
	c.inset_size = 1;
	c.field[0] = OVX_INSET_L3_DST_IP4;
	c.op = OVX_ETH_INPUT_SET_SELECT;
	ASSERT_EQ(i40e_fdir_filter_inset_select(&ad_->pf, &c), 0);
	EXPECT_EQ(fd_inset(31), 0x0000001800000000ull);
	// This field needs a mask, and the mask registers are global. The call has to fail before the
	// set is written, so the destination address (bits 35 and 36) stays selected.
	c.field[0] = OVX_INSET_L3_IP4_TOS;
	EXPECT_EQ(i40e_fdir_filter_inset_select(&ad_->pf, &c), -ENOTSUP);
	EXPECT_EQ(fd_inset(31), 0x0000001800000000ull);
	EXPECT_EQ(reg(R::GLQF_FD_MSK + 8 * 31), 0u);
}

TEST_F(I40eInputSet, FlowDirectorSelectKeepsTheFlexibleWords)
{
	ASSERT_NO_FATAL_FAILURE(ready());
	// Seeds the low part of the set register. Bits 6 to 13 (0x3FC0) are the flexible words and
	// must survive a selection; bit 14 lies outside them and must be cleared.
	regs().set(R::PRTQF_FD_INSET + R::FD_INSET_STRIDE * 33, 0x3FC0 | 0x4000);
	ovx_eth_input_set_conf c{};
	c.flow_type = OVX_ETH_FLOW_NONFRAG_IPV4_TCP;
	c.inset_size = 2;
	c.field[0] = OVX_INSET_L3_SRC_IP4;
	c.field[1] = OVX_INSET_L3_IP4_TTL;
	c.op = OVX_ETH_INPUT_SET_SELECT;
	ASSERT_EQ(i40e_fdir_filter_inset_select(&ad_->pf, &c), 0);
	EXPECT_EQ(fd_inset(33), 0x0005800000003FC0ull);
	EXPECT_EQ(reg(R::GLQF_FD_MSK + 8 * 33), 0x000D00FFu);
	EXPECT_EQ(ad_->pf.fdir_input_set[33], 0x40100u);
	c.inset_size = 1;
	c.field[0] = OVX_INSET_L4_TCP_SRC_PORT;
	c.op = OVX_ETH_INPUT_SET_ADD;
	ASSERT_EQ(i40e_fdir_filter_inset_select(&ad_->pf, &c), 0);
	// The added source port is bit 34. The address bits, the time-to-live word and the flexible
	// words are carried over.
	EXPECT_EQ(fd_inset(33), 0x0005800400003FC0ull);
}

TEST_F(I40eInputSet, InitialProgrammingSkipsPctypes29And30)
{
	for (I40eVariant v : {I40eVariant::xl710_api15, I40eVariant::x722}) {
		ASSERT_NO_FATAL_FAILURE(ready(v));
		// Captures are made anew in each round, so the message checked at the end comes from this
		// controller's programming.
		LogCapture log;
		i40e_filter_input_set_init(&ad_->pf);
		const uint32_t mac = ad_->hw.mac.mac_type;
		// These two stay at 0 on X722 as well, although they belong to a flow type there.
		for (unsigned p : {29u, 30u}) {
			EXPECT_EQ(fd_inset(p), 0u) << p;
			EXPECT_EQ(hash_inset(p), 0u) << p;
		}
		for (unsigned p : {31u, 33u, 35u, 41u, 46u, 63u}) {
			EXPECT_EQ(fd_inset(p), i40e_translate_input_set_reg(mac, i40e_get_default_input_set(uint16_t(p))))
				<< p;
			EXPECT_EQ(hash_inset(p), fd_inset(p)) << p;
			EXPECT_EQ(ad_->pf.hash_input_set[p], i40e_get_default_input_set(uint16_t(p)));
		}
		// The one pctype in this test whose programming depends on the controller: it has a
		// default set on X722 and stays 0 on XL710.
		EXPECT_EQ(fd_inset(32) != 0, v == I40eVariant::x722) << "X722's TCP SYN type";
		EXPECT_TRUE(log.has("PMD: Global register is changed during configure hash mask"));
		TearDown();
	}
}

} // namespace
