/*
 * What VFs write into their mailboxes, as the 10 GbE PF host answers it: a
 * VF is a guest the PF must not trust. The input is a sequence of records,
 * each one byte then the message words (little-endian):
 *   bits 0-1  the VF (modulo the VF count)
 *   bits 2-5  the message length in words, less one (1-16)
 *   bit 6     a function-level reset of that VF before its message
 *   bit 7     the reset handshake of that VF before its message
 * Each message is placed in the 82599 mailbox model as the VF would place
 * it and handled by ixgbe_pf_mbx_process. After each one:
 *  - the other VFs' records are as they were; the sender's counts are
 *    within their bounds and its address is unicast;
 *  - the receive-address table changed only in the sender's entry, which
 *    gained no pool but the sender's; no two valid entries hold one address;
 *  - the pool enables changed only in the sender's bit, and no other VF's
 *    pool receive mode or VLAN insertion changed;
 *  - a request got an answer with ACK or NACK for its code.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../ixgbe_ethdev.h"
#include "../ixgbe_pf.h"
#include "ixgbe_api.h"
#include "ixgbe_mbx.h"
#include "ixgbe_mbx_model.h"
#include "model_clock.h"
#include "ovx_bus_pci.h"
#include "ovx_eal.h"
#include "ovx_ethdev.h"
#include "ovx_malloc.h"

using namespace ovx::ixgbe;
using ovx::model::IxgbeMailboxPair;

namespace {

constexpr unsigned VFS = 3, RARS = 128;
const u8 PF_ADDR[6] = {0x02, 0x1b, 0x21, 0x00, 0x00, 0x10};

ovx_eth_dev *pf;
ovx_pci_device pci;
ovx_intr_handle intr;
ovx_driver drv = {{}, "net_ixgbe", nullptr};

[[noreturn]] void fail(const char *what, unsigned vf)
{
	fprintf(stderr, "invariant broken after a message from VF %u: %s\n", vf, what);
	abort();
}

/* What a message may change, taken before it. */
struct Snapshot {
	std::vector<ixgbe_vf_info> vfs;
	uint32_t ral[RARS], rah[RARS], pools[RARS];
	uint32_t rx_en[2], tx_en[2], vmolr[VFS + 1], vmvir[VFS + 1];

	explicit Snapshot(IxgbeMailboxPair &m)
	{
		const ixgbe_vf_info *v = adapter_of(pf)->vf_table;
		vfs.assign(v, v + VFS);
		ovx::model::RegFile &r = m.pf_regs();
		for (unsigned i = 0; i < RARS; i++) {
			ral[i] = r.get(IXGBE_RAL(i));
			rah[i] = r.get(IXGBE_RAH(i));
			pools[i] = r.get(IXGBE_MAC_POOL_SEL(i, 0));
		}
		for (unsigned w = 0; w < 2; w++) {
			rx_en[w] = r.get(IXGBE_POOL_RX_EN(w));
			tx_en[w] = r.get(IXGBE_POOL_TX_EN(w));
		}
		for (unsigned p = 0; p <= VFS; p++) {
			vmolr[p] = r.get(IXGBE_POOL_RX_MODE(p));
			vmvir[p] = r.get(IXGBE_VF_VLAN_INSERT(p));
		}
	}
};

void check_records(const Snapshot &before, unsigned vf)
{
	const ixgbe_vf_info *vfs = adapter_of(pf)->vf_table;
	for (unsigned u = 0; u < VFS; u++)
		if (u != vf && memcmp(&vfs[u], &before.vfs[u], sizeof(ixgbe_vf_info)) != 0)
			fail("another VF's record changed", vf);
	if (vfs[vf].mc_hash_count > IXGBE_MBX_MAX_MC_HASHES)
		fail("more multicast hashes than the record holds", vf);
	if (vfs[vf].mac_addr[0] & 1)
		fail("a multicast address stored as the VF's own", vf);
	if (vfs[vf].mbx_api != 0 && vfs[vf].mbx_api != 2 && vfs[vf].mbx_api != 3)
		fail("an API version the host does not speak", vf);
}

void check_registers(IxgbeMailboxPair &m, const Snapshot &before, unsigned vf)
{
	ovx::model::RegFile &r = m.pf_regs();
	const unsigned own = RARS - 1 - vf;
	for (unsigned i = 0; i < RARS; i++) {
		const uint32_t ral = r.get(IXGBE_RAL(i)), rah = r.get(IXGBE_RAH(i)), pools = r.get(IXGBE_MAC_POOL_SEL(i, 0));
		if (i != own && (ral != before.ral[i] || rah != before.rah[i] || pools != before.pools[i]))
			fail("another receive-address entry written", vf);
		if (i == own && (pools & ~before.pools[i] & ~(1u << vf)))
			fail("the VF's entry gained another pool", vf);
		if (!(rah & IXGBE_RAH_AV))
			continue;
		for (unsigned j = 0; j < i; j++)
			if ((r.get(IXGBE_RAH(j)) & IXGBE_RAH_AV) && r.get(IXGBE_RAL(j)) == ral &&
			    (r.get(IXGBE_RAH(j)) & 0xFFFF) == (rah & 0xFFFF))
				fail("two receive-address entries hold one address", vf);
	}
	if ((r.get(IXGBE_POOL_RX_EN(0)) ^ before.rx_en[0]) & ~(1u << vf) || r.get(IXGBE_POOL_RX_EN(1)) != before.rx_en[1])
		fail("another pool's receive enable changed", vf);
	if ((r.get(IXGBE_POOL_TX_EN(0)) ^ before.tx_en[0]) & ~(1u << vf) || r.get(IXGBE_POOL_TX_EN(1)) != before.tx_en[1])
		fail("another pool's transmit enable changed", vf);
	for (unsigned p = 0; p < VFS; p++)
		if (p != vf && (r.get(IXGBE_POOL_RX_MODE(p)) != before.vmolr[p] ||
				r.get(IXGBE_VF_VLAN_INSERT(p)) != before.vmvir[p]))
			fail("another VF's pool words changed", vf);
}

/* The VF's side of one message: take the buffer, fill it, raise the request. */
bool place(IxgbeMailboxPair &m, unsigned vf, const uint32_t *msg, unsigned len)
{
	ovx::model::RegFile &r = m.vf_regs(vf);
	r.write(IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_VFU, 4);
	if (!m.vf_owns(vf))
		return false;
	for (unsigned i = 0; i < len; i++)
		r.write(IXGBE_VFMBMEM(i), msg[i], 4);
	r.write(IXGBE_VFMAILBOX, IXGBE_VFMAILBOX_REQ, 4);
	return true;
}

void setup_port(IxgbeMailboxPair &m)
{
	ixgbe_adapter *ad = adapter_of(pf);
	memset(ad, 0, sizeof(*ad));
	memset(&pf->data->conf, 0, sizeof(pf->data->conf));
	pf->data->conf.txmode.mq_mode = OVX_ETH_MQ_TX_VMDQ_ONLY;
	ixgbe_hw *hw = &ad->hw;
	hw->reg_base = m.pf_view();
	hw->vendor_id = 0x8086;
	hw->device_id = 0x10FB;
	if (ixgbe_init_shared_code(hw) != 0)
		abort();
	hw->mac.rar_count = RARS;
	hw->mac.mc_table_size = 128;
	hw->mac.vlan_table_size = 128;
	if (ixgbe_pf_host_init(pf) != 0)
		abort();
	/* The PF's own address in entry 0, as its init leaves it. */
	ixgbe_set_rar(hw, 0, const_cast<u8 *>(PF_ADDR), 0, IXGBE_RAH_AV);
	if (ixgbe_pf_host_configure(pf) != 0)
		abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	const std::string prefix = "--file-prefix=fzixpf" + std::to_string(getpid());
	const char *argv[] = {"fuzz_ixgbe_pf_mbx", "--no-pci", "--no-huge", "-m", "64", "--log-level", "1", prefix.c_str(),
			      nullptr};
	if (ovx_eal_init(8, const_cast<char **>(argv)) < 0)
		abort();
	pf = ovx_eth_dev_allocate("fuzz_ixgbe_pf");
	if (pf == nullptr)
		abort();
	pf->data->dev_private = ovx_zmalloc("fuzz ixgbe pf", sizeof(ixgbe_adapter), 64);
	if (pf->data->dev_private == nullptr)
		abort();
	pci.max_vfs = VFS;
	pci.device.driver = &drv;
	pf->device = &pci.device;
	pf->intr_handle = &intr;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 4096)
		return 0;
	ovx::model::VirtualClock clock;
	IxgbeMailboxPair m(VFS);
	setup_port(m);
	size_t off = 0;
	while (off < size) {
		const uint8_t head = data[off++];
		const unsigned vf = (head & 3) % VFS, len = ((head >> 2) & 0xF) + 1;
		uint32_t msg[16] = {};
		const size_t bytes = len * 4 < size - off ? len * 4 : size - off;
		memcpy(msg, data + off, bytes);
		off += bytes;
		if (head & 0x40)
			m.vf_regs(vf).write(IXGBE_VFCTRL, IXGBE_VFCTRL_RST, 4);
		if (head & 0x80) {
			const uint32_t reset = IXGBE_MBX_RESET;
			if (place(m, vf, &reset, 1))
				ixgbe_pf_mbx_process(pf);
			(void)m.vf_regs(vf).read(IXGBE_VFMAILBOX, 4);
		}
		const Snapshot before(m);
		const bool sent = place(m, vf, msg, len);
		ixgbe_pf_mbx_process(pf);
		check_records(before, vf);
		check_registers(m, before, vf);
		const uint32_t ctrl = uint32_t(m.vf_regs(vf).read(IXGBE_VFMAILBOX, 4));
		if (!sent || (msg[0] & (IXGBE_MBX_ACK | IXGBE_MBX_NACK)))
			continue;
		const uint32_t reply = m.word(vf, 0);
		if (!(ctrl & IXGBE_VFMAILBOX_PFSTS))
			fail("a request left unanswered", vf);
		if (!(reply & (IXGBE_MBX_ACK | IXGBE_MBX_NACK)) || (reply & 0xFFFF) != (msg[0] & 0xFFFF))
			fail("an answer without ACK or NACK for the request's code", vf);
	}
	ixgbe_pf_host_uninit(pf);
	return 0;
}
