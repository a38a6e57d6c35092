/*
 * The 82599 card with SR-IOV on function 0, checked with its own code:
 * the VF functions in the tree, each VF's window joined to the PF's by
 * the mailbox, the link mirror, and the reset bits following the PF's.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_pci_tree.h"
#include "ixgbe_model.h"

namespace {

using namespace ovx::model::x82599;
using ovx::model::Ixgbe82599Card;
using ovx::model::IxgbeImageOptions;
using ovx::model::IxgbeSriovOptions;
using ovx::model::Mailboxes;
using ovx::model::RegFile;

std::string text(const std::string &path)
{
	std::ifstream in(path);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

IxgbeSriovOptions two_vfs()
{
	IxgbeSriovOptions o;
	o.vfs = 2;
	return o;
}

class IxgbeSriovModel : public testing::Test {
protected:
	void SetUp() override { ASSERT_TRUE(card_.ok()); }
	RegFile &pf() { return card_.function(0).regs(); }
	RegFile &vf(unsigned n) { return card_.vf(n).regs(); }
	uint32_t vf_rd(unsigned n, uint32_t off) { return uint32_t(vf(n).read(off, 4)); }

	ovx_platform::FakePciTree tree_;
	Ixgbe82599Card card_{tree_, "0000:02:00.0", -1, IxgbeImageOptions(), Ixgbe82599Card::backplane, -1, 64, two_vfs()};
};

TEST(IxgbeSriovModelAddr, VfRoutingIds)
{
	struct Row {
		const char *pf;
		unsigned n;
		const char *vf;
	} rows[] = {
		{"0000:02:00.0", 0, "0000:02:10.0"}, {"0000:02:00.0", 1, "0000:02:10.2"},
		{"0000:02:00.0", 4, "0000:02:11.0"}, {"0000:02:00.1", 0, "0000:02:10.1"},
		{"0000:02:00.0", 63, "0000:02:1f.6"}, {"0000:02:08.0", 63, "0000:03:07.6"},
		{"garbage", 0, ""},
	};
	for (const Row &r : rows)
		EXPECT_EQ(Ixgbe82599Card::vf_addr(r.pf, r.n), r.vf) << r.pf << " VF " << r.n;
}

TEST_F(IxgbeSriovModel, VfFunctionsInTheTree)
{
	ASSERT_EQ(card_.vf_count(), 2u);
	EXPECT_EQ(text(tree_.device_dir("0000:02:00.0") + "/sriov_numvfs"), "2\n");
	EXPECT_FALSE(std::ifstream(tree_.device_dir("0000:02:00.1") + "/sriov_numvfs").good());
	for (const char *addr : {"0000:02:10.0", "0000:02:10.2"}) {
		EXPECT_EQ(text(tree_.device_dir(addr) + "/device"), "0x10ed\n") << addr;
		EXPECT_EQ(text(tree_.device_dir(addr) + "/vendor"), "0x8086\n") << addr;
	}
	const ovx_platform::PciFunction &d = card_.vf(1).desc();
	EXPECT_EQ(d.bars[0].len, VF_WINDOW);
	EXPECT_EQ(d.kdrv, "vfio-pci") << "a VF has no INTx line";
	EXPECT_GE(d.iommu_group, 0);
	EXPECT_EQ(d.msix.bar, 3);
}

TEST_F(IxgbeSriovModel, MailboxJoinsTheFunctionsWindows)
{
	vf(1).write(VFMAILBOX, Mailboxes::VFU, 4);
	ASSERT_EQ(vf_rd(1, VFMAILBOX) & Mailboxes::VFU, Mailboxes::VFU);
	vf(1).write(VFMBMEM + 4, 0x12345678, 4);
	EXPECT_EQ(pf().read(PFMBMEM0 + 64 + 4, 4), 0x12345678u) << "VF 1's buffer on the PF";
	EXPECT_EQ(pf().read(PFMBMEM0 + 4, 4), 0u) << "VF 0's buffer untouched";
	EXPECT_EQ(card_.mailbox()->word(1, 1), 0x12345678u);

	/* The request is the PF's mailbox cause, beside VF 1's bit in PFMBICR. */
	EXPECT_EQ(pf().read(EICR, 4) & EICR_MAILBOX, 0u);
	vf(1).write(VFMAILBOX, Mailboxes::VF_REQ, 4);
	EXPECT_EQ(pf().get(PFMBICR0), 0x2u);
	EXPECT_EQ(pf().read(EICR, 4) & EICR_MAILBOX, EICR_MAILBOX);
	vf(0).write(VFCTRL, VFCTRL_RST, 4);
	EXPECT_EQ(pf().read(EICR, 4) & EICR_MAILBOX, EICR_MAILBOX) << "a VF's reset too";
}

TEST_F(IxgbeSriovModel, VfLinksMirrorsThePfsLink)
{
	const uint32_t pf_links = uint32_t(pf().read(LINKS, 4));
	ASSERT_TRUE(pf_links & LINKS_UP);
	EXPECT_EQ(vf_rd(0, VFLINKS), pf_links);
	card_.function(0).set_carrier(false);
	EXPECT_EQ(vf_rd(0, VFLINKS), 0u);
	EXPECT_EQ(vf_rd(1, VFLINKS), 0u);
	card_.function(0).set_carrier(true);
	EXPECT_EQ(vf_rd(1, VFLINKS), pf_links);
}

TEST_F(IxgbeSriovModel, VfResetBitsFollowThePfsResetDone)
{
	/* Before the PF's driver sets reset-done, a VF's reset raises the PF's
	 * event but shows the VF no reset bit. */
	vf(1).write(VFCTRL, VFCTRL_RST, 4);
	EXPECT_EQ(pf().read(VFLRE0, 4), 0x2u);
	EXPECT_EQ(vf_rd(1, VFMAILBOX) & (Mailboxes::RSTI | Mailboxes::RSTD), 0u);
	pf().write(VFLREC0, 0x2, 4);
	EXPECT_EQ(pf().read(VFLRE0, 4), 0u);

	pf().write(CTRL_EXT, CTRL_EXT_PFRSTD, 4);
	EXPECT_EQ(vf_rd(0, VFMAILBOX) & Mailboxes::RSTD, Mailboxes::RSTD) << "reset done, shown to every VF";
	EXPECT_EQ(vf_rd(0, VFMAILBOX) & Mailboxes::RSTD, 0u) << "read to clear";
	vf(0).write(VFCTRL, VFCTRL_RST, 4);
	EXPECT_EQ(vf_rd(0, VFMAILBOX) & Mailboxes::RSTD, Mailboxes::RSTD);
	EXPECT_EQ(vf_rd(0, VFCTRL) & VFCTRL_RST, 0u) << "the bit clears itself";

	/* The PF's own reset: reset-done drops, the VFs see a reset in progress. */
	pf().write(CTRL, CTRL_RST, 4);
	EXPECT_EQ(pf().read(CTRL_EXT, 4) & CTRL_EXT_PFRSTD, 0u);
	EXPECT_EQ(vf_rd(1, VFMAILBOX) & Mailboxes::RSTI, Mailboxes::RSTI);
	EXPECT_EQ(vf_rd(1, VFMAILBOX) & Mailboxes::RSTI, Mailboxes::RSTI) << "stays while in progress";
	(void)vf_rd(0, VFMAILBOX);
	vf(0).write(VFCTRL, VFCTRL_RST, 4);
	EXPECT_EQ(vf_rd(0, VFMAILBOX) & Mailboxes::RSTD, 0u);
	pf().write(CTRL_EXT, CTRL_EXT_PFRSTD, 4);
	EXPECT_EQ(vf_rd(1, VFMAILBOX) & (Mailboxes::RSTI | Mailboxes::RSTD), Mailboxes::RSTD);

	/* The knob holds it clear whatever the PF says. */
	card_.mailbox()->hold_reset_done(true);
	vf(1).write(VFCTRL, VFCTRL_RST, 4);
	EXPECT_EQ(vf_rd(1, VFMAILBOX) & Mailboxes::RSTD, 0u);
}

} // namespace
