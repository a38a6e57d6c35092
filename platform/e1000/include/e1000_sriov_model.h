/*
 * An i350 PF with `sriov_numvfs` VFs as far as SR-IOV goes: the PF's
 * register window and each VF's, joined by the mailbox pair, with
 *  - a VF's software reset (CTRL bit 26) reported to the PF as that VF's
 *    function reset, with no reset bit raised in the VF's own mailbox
 *    (those report the PF's resets: in progress, then done);
 *  - the VF's status register showing a 1000 Mb/s full-duplex link;
 *  - the receive switch: which pool a frame to a destination address goes
 *    to, from the PF's receive-address entries (valid bit, pool-select
 *    bits 18-25), the pool receive enables and the default pool of the
 *    virtualisation control register;
 *  - the data path (e1000_datapath.h) of the PF's eight queues, one per
 *    pool: a frame from the wire goes to the queue of its pool, and VF n's
 *    queue 0 in its own window is the PF's queue n (the PF's own queues
 *    start at the VF count), so what a VF port programs there is the ring
 *    the PF's switch fills and drains. With local switching on (bit 31 of
 *    register 0x5ACC), a unicast frame sent to an address another enabled
 *    pool holds is received there instead of sent.
 *
 *   ovx::model::E1000SriovModel m(2);
 *   pf.hw_addr = m.pf_view(); vf.hw_addr = m.vf_view(1);
 *   int pool = m.rx_pool(dst);   // -1: no enabled pool takes it
 *   m.data().capture().inject(frame); m.data().pump();
 *   m.data().capture().captured  // what the PF and its VFs sent
 *
 * The PF's receive and transmit units (RCTL, TCTL) gate the VFs' traffic
 * as on the card. Interrupts of the data path are not modelled: ports poll.
 *
 * The table is transcribed here from the controller's register layout,
 * apart from the driver's headers.
 */
#ifndef E1000_SRIOV_MODEL_H
#define E1000_SRIOV_MODEL_H

#include <stdint.h>

#include "e1000_datapath.h"
#include "e1000_mbx_model.h"
#include "model_dma.h"

namespace ovx::model {

class E1000SriovModel {
public:
	static constexpr uint32_t ctrl = e1000_regs::R_CTRL, status = e1000_regs::R_STATUS,
				  vfre = e1000_regs::R_VFRE, vt_ctl = e1000_regs::R_VT_CTL, ral0 = e1000_regs::R_RAL0,
				  ral16 = e1000_regs::R_RAL16, txswc = e1000_regs::R_TXSWC, rar_entries = 32, queues = 8;
	static constexpr size_t pf_window = 128 * 1024, vf_window = 16 * 1024;

	explicit E1000SriovModel(unsigned sriov_numvfs);

	uint8_t *pf_view() { return pair_.pf_view(); }
	uint8_t *vf_view(unsigned n) { return pair_.vf_view(n); }
	RegFile &pf_regs() { return pair_.pf_regs(); }
	RegFile &vf_regs(unsigned n) { return pair_.vf_regs(n); }
	E1000MailboxPair &mailbox() { return pair_; }
	E1000DataPath &data() { return dp_; }
	/* The translation the queues' DMA goes through (the runtime's memory by default). */
	Dma &dma() { return dma_; }
	unsigned vfs() const { return vfs_; }

	/* While held, VF n's mailbox shows a PF reset in progress (RSTI), so
	 * the VF's reset waits for it. */
	void hold_reset(unsigned n, bool hold);

	/* The pool a frame to `dst` is received into, or -1 when the matching
	 * pool is not enabled (or no entry matches and the default is off). */
	int rx_pool(const uint8_t dst[6]);

private:
	/* False when no address-table entry holds `dst`; else *pool is the
	 * entry's enabled pool, -1 when it has none on. */
	bool entry_pool(const uint8_t dst[6], int *pool);
	bool stays_local(const Frame &f, unsigned from_queue);

	unsigned vfs_;
	E1000MailboxPair pair_;
	Dma dma_;
	E1000DataPath dp_;
};

} // namespace ovx::model

#endif /* E1000_SRIOV_MODEL_H */
