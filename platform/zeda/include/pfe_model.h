/*
 * The packet-forwarding engine of the zeda board (Topology::pfe): two
 * Ethernet MACs (GEMACs) behind a host interface (HIF) of two descriptor
 * rings in host memory, reached through the CBUS register window that the
 * board's "/dev/mem" serves at the node's first "reg" entry, and the
 * character device "/dev/pfe_us_cdev" (link of each MAC, the receive
 * interrupt's eventfd).
 *
 *   ovx::zeda_model::Board board(t);             // t.pfe = true
 *   PfeModel &pfe = *board.pfe();
 *   pfe.gemac(0).capture().inject(frame);         // a frame arrives on MAC 0
 *   pfe.gemac(0).pump();                          // into the HIF's receive ring
 *   pfe.gemac(1).capture().captured               // what MAC 1 sent
 *   ovx::model::Wire w;                           // or the MACs back to back
 *   pfe.gemac(0).set_backend(&w.end(0)); pfe.gemac(1).set_backend(&w.end(1));
 *
 * Receive (a write of 5 to the receive control, a pump or the engine loop):
 * each frame a MAC's filter lets through (address slots 1 to 4, broadcast
 * unless refused, the group hash, copy-all, the maximum frame) goes into
 * the descriptors the host owns from the ring's cursor on, 22-byte header
 * first (client id = MAC, queue 0, the packet type), as many descriptors as
 * it needs; a frame that finds too few waits, nothing is lost. Transmit (a
 * write of 5 to the transmit control): every complete chain of armed
 * descriptors up to the one with the last bit, its 6-byte header stripped,
 * leaves by the MAC its client id names.
 *
 * What the driver does wrong (a descriptor the DMA cannot reach, a frame
 * shorter than its header, a descriptor rewritten while the hardware still
 * owned it) is counted, never a crash. The model includes no driver header.
 */
#ifndef PFE_MODEL_H
#define PFE_MODEL_H

#include <stdint.h>

#include <map>
#include <memory>
#include <vector>

#include "model_datapath.h"
#include "model_dma.h"
#include "model_script.h"

namespace ovx::zeda_model {

class PfeModel;

/* One MAC: its filter on the way in, its back end on the way out. */
class PfeGemac : public ovx::model::DataPathBase {
public:
	PfeGemac(PfeModel &pfe, unsigned id);
	~PfeGemac() override;
	/* A frame the HIF sent out of this MAC. */
	void send(const ovx::model::Frame &f);
	uint64_t received() const { return rx_; }
	uint64_t sent() const { return tx_; }
	/* Frames the filter or the maximum frame refused. */
	uint64_t filtered() const { return dropped(); }

private:
	bool accept(const ovx::model::Frame &f) const;
	PfeModel &pfe_;
	unsigned id_;
	uint32_t base_;
	uint64_t rx_ = 0, tx_ = 0;
};

class PfeModel {
public:
	/* The CBUS at physical address `cbus_pa`; DMA through the runtime's
	 * memory segments (the node's DDR region is made-up IO addresses). */
	explicit PfeModel(uint64_t cbus_pa);
	~PfeModel();
	PfeModel(const PfeModel &) = delete;
	PfeModel &operator=(const PfeModel &) = delete;

	/* Claims "/dev/pfe_us_cdev"; false when it cannot. */
	bool claim_cdev();

	ovx::model::RegWindow &cbus() { return cbus_; }
	ovx::model::RegFile &regs() { return cbus_.regs(); }
	uint64_t cbus_pa() const { return cbus_pa_; }
	PfeGemac &gemac(unsigned i) { return *gemac_[i]; }
	ovx::model::Dma &dma() { return dma_; }

	/* Knobs. */
	/* The transmit walk waits while held; releasing it runs the walk. */
	void hold_tx(bool on);
	/* The receive DMA reads as active until the engine takes a frame
	 * from its classifier queue (the dummy frame of the idle sequence). */
	void set_rx_busy(bool on);
	void set_link(unsigned gem, bool up);
	/* What the two buffer managers' allocate registers hand out (0: none). */
	void set_bmu_buffers(uint32_t ddr, uint32_t lmem);

	/* Counters. */
	uint64_t rx_frames() const;
	uint64_t tx_frames() const;
	/* Armed transmit descriptors that changed before they were sent. */
	uint64_t overwrites() const;
	/* Transmitted frames shorter than their header, or for no MAC. */
	uint64_t tx_malformed() const;
	/* Frames taken from the classifier's input queue, and their header's
	 * first word (the DDR buffer's address, as the engine reads it). */
	uint64_t dummy_frames() const;
	uint32_t last_dummy_ddr() const;
	/* Eventfd signals sent for received frames. */
	uint64_t interrupts() const;
	unsigned dma_faults() const { return dma_.faults(); }

	/* The HIF's receive store for a frame MAC `gem` let through. */
	ovx::model::RxStore hif_receive(unsigned gem, const ovx::model::Frame &f);
	bool rx_enabled() const;
	int cdev_ioctl(unsigned long req, void *arg);
	int cdev_open();
	int cdev_close(int fd);
	bool cdev_owns(int fd);

private:
	void declare();
	void tx_walk();
	void tx_note_armed();
	bool tx_frame(uint64_t first, std::vector<uint64_t> *descs, ovx::model::Frame *f);
	void classifier_input(uint32_t addr);
	void rx_interrupt();
	uint32_t *desc(uint64_t pa, const char *what);

	uint64_t cbus_pa_;
	ovx::model::RegWindow cbus_;
	ovx::model::Dma dma_;
	std::unique_ptr<PfeGemac> gemac_[2];
	uint64_t rx_cur_ = 0, tx_cur_ = 0;
	bool tx_held_ = false, rx_busy_ = false, armed_ = false;
	bool link_[2] = {true, true};
	std::map<uint64_t, std::pair<uint32_t, uint32_t>> tx_seen_; /* descriptor -> control, data */
	uint64_t rx_frames_ = 0, tx_frames_ = 0, overwrites_ = 0, malformed_ = 0, dummies_ = 0, irqs_ = 0;
	uint32_t last_dummy_ = 0;
	int irq_fd_ = -1;
	std::vector<int> cdev_fds_;
	bool claimed_ = false;
};

} // namespace ovx::zeda_model

#endif /* PFE_MODEL_H */
