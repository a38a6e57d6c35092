/*
 * What VFs write into their mailboxes, as the igb PF's host answers it: a
 * VF is a guest the PF must not trust. The input is a sequence of records,
 * each one byte then the message words (little-endian):
 *   bits 0-2  the VF (modulo the VF count)
 *   bits 3-6  the message length in words, less one (1-16)
 *   bit 7     a function-level reset of that VF before its message
 * Each message is placed in the i350 model's mailbox as the VF would place
 * it and handled by igb_pf_mbx_process. After each one:
 *  - the other VFs' records are as they were; the sender's counts are
 *    within their bounds and its address is unicast;
 *  - the receive-address table changed only in the sender's entry, which
 *    gained no pool but the sender's; no two valid entries hold one address;
 *  - the pool enables changed only in the sender's bit, and no other VF's
 *    pool control word changed;
 *  - a request got an answer with ACK or NACK for its code.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e1000_82575_regs.h"
#include "../igb_sriov.h"
#include "e1000_api.h"
#include "e1000_mbx.h"
#include "e1000_sriov_model.h"
#include "e1000_vf.h"
#include "ovx_bus_pci.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_malloc.h"

using namespace ovx::igb;
using ovx::model::E1000MailboxPair;
using ovx::model::E1000SriovModel;

namespace {

constexpr unsigned VFS = 3;
constexpr uint32_t VF_REQ = 0x1, VFU = 0x4, PFSTS = 0x10;
constexpr uint32_t VFTE = 0x0C90;
constexpr uint32_t RAH_AV = 1u << 31, RAH_POOLS = 0xFFu << 18;
const uint8_t PF_ADDR[6] = {0x02, 0x1b, 0x21, 0x00, 0x00, 0x10};

ovx_eth_dev *pf;
ovx_pci_device pci;
ovx_intr_handle intr;

[[noreturn]] void fail(const char *what, unsigned vf)
{
	fprintf(stderr, "invariant broken after a message from VF %u: %s\n", vf, what);
	abort();
}

/* What a message may change, taken before it. */
struct Snapshot {
	std::vector<e1000_vf_info> vfs;
	uint32_t ral[E1000SriovModel::rar_entries], rah[E1000SriovModel::rar_entries];
	uint32_t vfre, vfte, vmolr[8];

	explicit Snapshot(E1000SriovModel &m)
	{
		const e1000_vf_info *v = adapter_of(pf)->vfs;
		vfs.assign(v, v + VFS);
		ovx::model::RegFile &r = m.pf_regs();
		for (unsigned i = 0; i < E1000SriovModel::rar_entries; i++) {
			ral[i] = r.get(E1000_RAL(i));
			rah[i] = r.get(E1000_RAH(i));
		}
		vfre = r.get(E1000_VFRE);
		vfte = r.get(VFTE);
		for (unsigned p = 0; p < 8; p++)
			vmolr[p] = r.get(E1000_VMOLR0 + 4 * p);
	}
};

void check(E1000SriovModel &m, const Snapshot &before, unsigned vf)
{
	const e1000_vf_info *vfs = adapter_of(pf)->vfs;
	for (unsigned u = 0; u < VFS; u++)
		if (u != vf && memcmp(&vfs[u], &before.vfs[u], sizeof(e1000_vf_info)) != 0)
			fail("another VF's record changed", vf);
	if (vfs[vf].mc_hash_count > IGB_VF_MC_HASHES)
		fail("more multicast hashes than the record holds", vf);
	if (vfs[vf].mac_addr[0] & 1)
		fail("a multicast address stored as the VF's own", vf);

	ovx::model::RegFile &r = m.pf_regs();
	const unsigned own = E1000SriovModel::rar_entries - 1 - vf;
	for (unsigned i = 0; i < E1000SriovModel::rar_entries; i++) {
		const uint32_t ral = r.get(E1000_RAL(i)), rah = r.get(E1000_RAH(i));
		if (i != own && (ral != before.ral[i] || rah != before.rah[i]))
			fail("another receive-address entry written", vf);
		if (i == own && (rah & RAH_POOLS & ~before.rah[i] & ~(E1000_RAH_POOL_1 << vf)))
			fail("the VF's entry gained another pool", vf);
		if (!(rah & RAH_AV))
			continue;
		for (unsigned j = 0; j < i; j++)
			if ((r.get(E1000_RAH(j)) & RAH_AV) && r.get(E1000_RAL(j)) == ral &&
			    (r.get(E1000_RAH(j)) & 0xFFFF) == (rah & 0xFFFF))
				fail("two receive-address entries hold one address", vf);
	}
	if ((r.get(E1000_VFRE) ^ before.vfre) & ~(1u << vf))
		fail("another pool's receive enable changed", vf);
	if ((r.get(VFTE) ^ before.vfte) & ~(1u << vf))
		fail("another pool's transmit enable changed", vf);
	for (unsigned p = 0; p < 8; p++)
		if (p != vf && p != VFS && r.get(E1000_VMOLR0 + 4 * p) != before.vmolr[p])
			fail("another VF's pool control word changed", vf);
}

/* The VF's side of one message: take the buffer, fill it, raise the request. */
bool place(E1000SriovModel &m, unsigned vf, const uint32_t *msg, unsigned len)
{
	ovx::model::RegFile &r = m.vf_regs(vf);
	r.write(E1000MailboxPair::vf_ctrl, VFU, 4);
	if (!m.mailbox().vf_owns(vf))
		return false;
	for (unsigned i = 0; i < len; i++)
		r.write(E1000MailboxPair::mem + 4 * i, msg[i], 4);
	r.write(E1000MailboxPair::vf_ctrl, VF_REQ, 4);
	return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	const std::string prefix = "--file-prefix=fzigbpf" + std::to_string(getpid());
	const char *argv[] = {"fuzz_igb_pf_mbx", "--no-pci", "--no-huge", "-m", "64", "--log-level", "1", prefix.c_str(),
			      nullptr};
	if (ovx_eal_init(8, const_cast<char **>(argv)) < 0)
		abort();
	pf = ovx_eth_dev_allocate("fuzz_igb_pf");
	if (pf == nullptr)
		abort();
	pf->data->dev_private = ovx_zmalloc("fuzz igb pf", sizeof(e1000_adapter), 64);
	if (pf->data->dev_private == nullptr)
		abort();
	pci.max_vfs = VFS;
	pf->device = &pci.device;
	pf->intr_handle = &intr;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 4096)
		return 0;
	E1000SriovModel m(VFS);
	e1000_adapter *ad = adapter_of(pf);
	memset(ad, 0, sizeof(*ad));
	e1000_hw *hw = &ad->hw;
	hw->hw_addr = m.pf_view();
	hw->mac.type = e1000_i350;
	hw->mac.rar_entry_count = E1000SriovModel::rar_entries;
	e1000_init_mac_ops_generic(hw);
	e1000_init_mbx_ops_generic(hw);
	if (e1000_init_mbx_params_pf(hw) != E1000_SUCCESS || igb_pf_host_init(pf) != 0)
		abort();
	/* The PF's own address in entry 0, as its init leaves it. */
	e1000_rar_set(hw, const_cast<uint8_t *>(PF_ADDR), 0);
	if (igb_pf_host_configure(pf) != 0)
		abort();

	size_t off = 0;
	while (off < size) {
		const uint8_t head = data[off++];
		const unsigned vf = (head & 7) % VFS, len = ((head >> 3) & 0xF) + 1;
		uint32_t msg[E1000_VFMAILBOX_SIZE] = {};
		const size_t bytes = len * 4 < size - off ? len * 4 : size - off;
		memcpy(msg, data + off, bytes);
		off += bytes;
		if (head & 0x80)
			m.mailbox().vf_function_reset(vf);
		const Snapshot before(m);
		const bool sent = place(m, vf, msg, len);
		igb_pf_mbx_process(pf);
		check(m, before, vf);
		const uint32_t ctrl = uint32_t(m.vf_regs(vf).read(E1000MailboxPair::vf_ctrl, 4));
		if (!sent || (msg[0] & (E1000_VT_MSGTYPE_ACK | E1000_VT_MSGTYPE_NACK)))
			continue;
		const uint32_t reply = m.mailbox().word(vf, 0);
		if (!(ctrl & PFSTS))
			fail("a request left unanswered", vf);
		if (!(reply & (E1000_VT_MSGTYPE_ACK | E1000_VT_MSGTYPE_NACK)) || (reply & 0xFFFF) != (msg[0] & 0xFFFF))
			fail("an answer without ACK or NACK for the request's code", vf);
	}
	igb_pf_host_uninit(pf);
	return 0;
}
