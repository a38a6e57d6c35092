/*
 * The frame-manager library against the board's kernel frame-manager
 * devices: the records as the model reads them, the ids it writes back,
 * the devices a port opens, and a refused request that leaves nothing.
 */
#include <stddef.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "test_zeda_board.h"
#include "zeda_fm_model.h"
#include "zeda_fm_model_regs.h"
#include "zeda_fmlib.h"

namespace {

namespace fm = ovx::zeda_model::fm;

/* The library's reading of the records and requests against the model's. */
TEST(ZedaFmLayout, TheLibrarysRecordsAndRequestsAreTheModels)
{
	// A request number that differs from the model's stops the build instead of failing at run
	// time.
	static_assert(FM_IOC_GET_API_VERSION == fm::IOC_GET_API_VERSION && FM_PCD_IOC_ENABLE == fm::IOC_PCD_ENABLE &&
		      FM_PCD_IOC_DISABLE == fm::IOC_PCD_DISABLE && FM_PCD_IOC_NET_ENV_SET == fm::IOC_NETENV_SET &&
		      FM_PCD_IOC_NET_ENV_DELETE == fm::IOC_NETENV_DELETE && FM_PCD_IOC_KG_SCHEME_SET == fm::IOC_SCHEME_SET &&
		      FM_PCD_IOC_KG_SCHEME_DELETE == fm::IOC_SCHEME_DELETE && FM_PORT_IOC_DISABLE == fm::IOC_PORT_DISABLE &&
		      FM_PORT_IOC_ENABLE == fm::IOC_PORT_ENABLE && FM_PORT_IOC_SET_PCD == fm::IOC_PORT_SET_PCD &&
		      FM_PORT_IOC_DELETE_PCD == fm::IOC_PORT_DELETE_PCD);
	/* The size each request carries is its record's. */
	EXPECT_EQ((FM_PCD_IOC_NET_ENV_SET >> 16) & 0x3FFF, sizeof(fm_netenv_params));
	// Linux ioctl numbers hold the argument size in the 14 bits from bit 16 up, which the shift
	// and mask extract. A record that changes size therefore changes its request number too.
	EXPECT_EQ((FM_PCD_IOC_KG_SCHEME_SET >> 16) & 0x3FFF, sizeof(fm_kg_scheme_params));
	EXPECT_EQ((FM_PORT_IOC_SET_PCD >> 16) & 0x3FFF, sizeof(fm_port_pcd_params));
	EXPECT_EQ(sizeof(fm_netenv_params), fm::NETENV_SIZE);
	EXPECT_EQ(offsetof(fm_netenv_params, id), fm::NETENV_ID);
	EXPECT_EQ(offsetof(fm_netenv_params, units), fm::NETENV_UNIT0);
	EXPECT_EQ(sizeof(fm_kg_scheme_params), fm::SCH_SIZE);
	// Each row pairs the library's value with the model's. They are offsets except the row with
	// sizeof(fm_kg_extract), which is the distance from one extract to the next.
	const struct {
		size_t lib, model;
	} rows[] = {{offsetof(fm_kg_scheme_params, id_or_handle), fm::SCH_REL_ID},
		    {offsetof(fm_kg_scheme_params, netenv), fm::SCH_NETENV},
		    {offsetof(fm_kg_scheme_params, num_units), fm::SCH_UNITS},
		    {offsetof(fm_kg_scheme_params, use_hash), fm::SCH_USE_HASH},
		    {offsetof(fm_kg_scheme_params, num_extracts), fm::SCH_N_EXTRACT},
		    {offsetof(fm_kg_scheme_params, extracts), fm::SCH_EXTRACT0},
		    {sizeof(fm_kg_extract), fm::SCH_EXTRACT_STEP},
		    {offsetof(fm_kg_extract, hdr), fm::EXT_HDR},
		    {offsetof(fm_kg_extract, kind), fm::EXT_KIND},
		    {offsetof(fm_kg_extract, field), fm::EXT_FIELD},
		    {offsetof(fm_kg_scheme_params, num_fqs), fm::SCH_NUM_FQS},
		    {offsetof(fm_kg_scheme_params, base_fqid), fm::SCH_BASE_FQID},
		    {offsetof(fm_kg_scheme_params, next_engine), fm::SCH_NEXT_ENGINE},
		    {offsetof(fm_kg_scheme_params, next_obj), fm::SCH_NEXT_OBJ},
		    {offsetof(fm_kg_scheme_params, id), fm::SCH_ID},
		    {offsetof(fm_port_pcd_params, netenv), fm::PCD_NETENV},
		    {offsetof(fm_port_pcd_params, prs), fm::PCD_PRS},
		    {offsetof(fm_port_pcd_params, kg), fm::PCD_KG},
		    {offsetof(fm_port_pcd_kg, schemes), fm::KG_SCHEME0}};
	for (const auto &r : rows)
		EXPECT_EQ(r.lib, r.model);
}

// Opens the frame manager and its PCD object for each test, so a test starts with two open
// descriptors and no objects. Whatever a test creates under pcd it must delete again, dependents
// first, or pcd cannot be closed normally.
class ZedaFmLib : public ovx_test::ZedaBoardTest {
protected:
	void SetUp() override
	{
		ASSERT_TRUE(start());
		fmh = FM_Open(0);
		ASSERT_NE(fmh, nullptr);
		struct fm_pcd_open_params p = {};
		p.flag0 = p.flag2 = 1;
		p.fm = fmh;
		pcd = FM_PCD_Open(&p);
		ASSERT_NE(pcd, nullptr);
	}
	void TearDown() override
	{
		// A PCD handle that still has owners is not released by closing it, so it is closed only
		// at zero. A test that frees it by hand sets the pointer to null.
		if (pcd != nullptr && pcd->owners == 0)
			FM_PCD_Close(pcd);
		FM_Close(fmh);
		ZedaBoardTest::TearDown();
	}
	// Makes an environment with a single unit for the given header; returns null when the request
	// fails.
	struct fm_handle *netenv(uint32_t hdr)
	{
		struct fm_netenv_params e = {};
		e.num_units = 1;
		e.units[0].hdr = hdr;
		return FM_PCD_NetEnvCharacteristicsSet(pcd, &e);
	}
	struct fm_handle *fmh = nullptr, *pcd = nullptr;
};

TEST_F(ZedaFmLib, IdsComeBackAtTheirOffsetsAndHandlesGoOutAsIds)
{
	struct fm_netenv_params e = {};
	e.num_units = 1;
	e.units[0].hdr = fm::HDR_TCP;
	struct fm_handle *env = FM_PCD_NetEnvCharacteristicsSet(pcd, &e);
	ASSERT_NE(env, nullptr);
	// The record started zeroed, so a nonzero id can only have been written by the call.
	EXPECT_NE(e.id, 0u);
	EXPECT_EQ(GetDeviceId(env), e.id) << "the id the kernel wrote at 968";
	EXPECT_EQ(pcd->owners, 1u);
	struct fm_kg_scheme_params s = {};
	// Requests slot 3, which is checked below in the bytes sent; the id the kernel returns is a
	// separate field, s.id.
	s.id_or_handle.relative_id = 3;
	s.netenv = env;
	s.num_units = 1;
	s.use_hash = 1;
	s.num_extracts = 1;
	// The header and field set here are the pair expected in the model's store further down.
	s.extracts[0] = {0, fm::HDR_TCP, 0, 0, 2, fm::L4_DST, 0};
	s.num_fqs = 4;
	s.base_fqid = 0x200;
	s.next_engine = FM_NEXT_ENGINE_DONE;
	s.b1352 = 1;
	struct fm_handle *sch = FM_PCD_KgSchemeSet(pcd, &s);
	ASSERT_NE(sch, nullptr);
	EXPECT_EQ(GetDeviceId(sch), s.id) << "the id the kernel wrote at 1360";
	// The kernel needs an id where the caller has a pointer, so the library must not leave that id
	// in the caller's record; otherwise reusing the record would pass an id as a handle.
	EXPECT_EQ(s.netenv, env) << "the caller's record keeps its handle";
	const std::vector<uint8_t> rec = board().fm().last_record(fm::IOC_SCHEME_SET);
	// The size is asserted first because the reads below index straight into these bytes.
	ASSERT_EQ(rec.size(), fm::SCH_SIZE);
	uint64_t sent_env;
	// Copied out because the byte buffer promises no alignment for wider integers.
	memcpy(&sent_env, rec.data() + fm::SCH_NETENV, 8);
	EXPECT_EQ(sent_env, e.id) << "the environment went out as its id";
	uint32_t base, nfq;
	memcpy(&base, rec.data() + fm::SCH_BASE_FQID, 4);
	memcpy(&nfq, rec.data() + fm::SCH_NUM_FQS, 4);
	EXPECT_EQ(base, 0x200u);
	EXPECT_EQ(nfq, 4u);
	EXPECT_EQ(rec[fm::SCH_REL_ID], 3);
	EXPECT_EQ(rec[1352], 1);
	const auto st = board().fm().store();
	ASSERT_EQ(st.schemes.count(s.id), 1u);
	EXPECT_EQ(st.schemes.at(s.id).extracts.at(0), std::make_pair(fm::HDR_TCP, fm::L4_DST));
	// The scheme refers to the environment, so it is deleted first; the other order is refused.
	EXPECT_EQ(FM_PCD_KgSchemeDelete(sch), 0u);
	EXPECT_EQ(FM_PCD_NetEnvCharacteristicsDelete(env), 0u);
	// The count is back at zero, which lets TearDown close pcd.
	EXPECT_EQ(pcd->owners, 0u);
	EXPECT_EQ(board().fm().store().objects(), 0u);
}

TEST_F(ZedaFmLib, AFailedRequestReturnsTheLibraryErrorAndMakesNothing)
{
	// The injected error hits one request only: the same call succeeds right after it.
	board().fm().fail_next(fm::IOC_NETENV_SET, EIO);
	EXPECT_EQ(netenv(fm::HDR_TCP), nullptr);
	EXPECT_EQ(pcd->owners, 0u);
	struct fm_handle *env = netenv(fm::HDR_TCP);
	ASSERT_NE(env, nullptr);
	struct fm_kg_scheme_params s = {};
	s.netenv = env;
	s.num_fqs = 1;
	s.base_fqid = 0x300;
	s.next_engine = FM_NEXT_ENGINE_DONE;
	board().fm().fail_next(fm::IOC_SCHEME_SET, EINVAL);
	EXPECT_EQ(FM_PCD_KgSchemeSet(pcd, &s), nullptr);
	// The one owner is the environment; the failed scheme added none.
	EXPECT_EQ(pcd->owners, 1u);
	/* The kernel refuses what it cannot use: an environment still in use. */
	struct fm_handle *sch = FM_PCD_KgSchemeSet(pcd, &s);
	ASSERT_NE(sch, nullptr);
	EXPECT_EQ(FM_PCD_NetEnvCharacteristicsDelete(env), uint32_t(FM_LIB_ERROR));
	// The two objects are the environment and the scheme that uses it.
	EXPECT_EQ(board().fm().store().objects(), 2u) << "the refused delete changed nothing";
	board().fm().fail_next(fm::IOC_SCHEME_DELETE, EIO);
	EXPECT_EQ(FM_PCD_KgSchemeDelete(sch), uint32_t(FM_LIB_ERROR)) << "and the handle is kept for a retry";
	// The retry works only because the failed delete did not free the handle.
	EXPECT_EQ(FM_PCD_KgSchemeDelete(sch), 0u);
	EXPECT_EQ(FM_PCD_NetEnvCharacteristicsDelete(env), 0u);
	EXPECT_EQ(board().fm().store().objects(), 0u);
	// Neither the injected errors nor the refused delete count as violations.
	EXPECT_EQ(board().fm().violations(), 0u) << board().fm().last_violation();
}

TEST_F(ZedaFmLib, PortDevicesByTypeAndIdAndTheVersionAskedOnce)
{
	struct fm_port_open_params p = {};
	p.fm = fmh;
	/* 10 Gb/s ports are numbered from 6: receive id 2 would be device 8. */
	const struct {
		uint32_t type;
		uint8_t id;
		bool opens;
	} rows[] = {{FM_PORT_TX_10G, 1, true}, {FM_PORT_RX_1G, 5, true}, {FM_PORT_OH, 2, true},
		    {FM_PORT_RX_10G, 2, false}, {7, 0, false}};
	// Each port is closed before the next row, so the descriptor count starts from two every time.
	for (const auto &r : rows) {
		p.port_type = r.type;
		p.port_id = r.id;
		struct fm_handle *h = FM_PORT_Open(&p);
		EXPECT_EQ(h != nullptr, r.opens) << "type " << r.type << " id " << int(r.id);
		// Two descriptors belong to the fixture's handles; an opened port adds the third.
		EXPECT_EQ(board().fm().open_fds(), r.opens ? 3u : 2u) << "a failed open leaves nothing open";
		// The refused rows pass null here, so closing must accept a null handle.
		FM_PORT_Close(h);
	}
	/* Type 4, id 1: the transmit device number 7, which enable reaches. */
	p.port_type = FM_PORT_TX_10G;
	p.port_id = 1;
	struct fm_handle *tx = FM_PORT_Open(&p);
	ASSERT_NE(tx, nullptr);
	EXPECT_EQ(FM_PORT_Disable(tx), 0u);
	// Finding the entry under this name shows that the request went to the transmit device with
	// that number.
	EXPECT_EQ(board().fm().store().ports.count("tx7"), 1u);
	EXPECT_EQ(FM_PORT_Enable(tx), 0u);
	FM_PORT_Close(tx);
	// SetUp already opened this frame manager once, so this is a second open on the same board,
	// yet the version request count below stays at one.
	struct fm_handle *again = FM_Open(0);
	ASSERT_NE(again, nullptr);
	FM_Close(again);
	EXPECT_EQ(board().fm().requests(fm::IOC_GET_API_VERSION), 1u);
}

TEST_F(ZedaFmLib, ClosingThePcdObjectWithOwnersKeepsIt)
{
	struct fm_handle *env = netenv(fm::HDR_UDP);
	ASSERT_NE(env, nullptr);
	// The refusal is reported only as text on standard output, so it is captured around the close.
	testing::internal::CaptureStdout();
	FM_PCD_Close(pcd);
	const std::string out = testing::internal::GetCapturedStdout();
	EXPECT_NE(out.find("Trying to delete a previously created pcd handler(owners:1)!!"), std::string::npos) << out;
	// Reading the handle after the close is valid only because the owner kept it allocated.
	EXPECT_EQ(pcd->owners, 1u) << "the handle is still there";
	// The device descriptor is given up even though the handle stays.
	EXPECT_EQ(pcd->fd, -1);
	// With the PCD descriptor gone, the test releases both handles itself instead of sending
	// delete requests.
	free(env);
	free(pcd);
	// Keeps TearDown from reading the freed handle.
	pcd = nullptr;
}

} // namespace
