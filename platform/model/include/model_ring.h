/*
 * The ring engine of the device models: a device's descriptor rings walked
 * in host memory through DMA translation, with the descriptor format left
 * to a per-family codec and the frames handed to a back end.
 *
 *   model::CaptureBackend wire;                      // in-memory inject/capture
 *   model::RingEngine tx(fn.dma(), codec, wire);
 *   tx.set_ring(ring_iova, 256);
 *   head = tx.transmit(head, tail);                  // on the tail doorbell write
 *   EXPECT_EQ(wire.captured.size(), 1u);
 *
 * A codec reads one descriptor (the buffer's IO address and length, end of
 * frame) and writes its completion back. A descriptor or buffer the DMA
 * translation refuses stops the ring: nothing more is processed until
 * restart(), and the fault is in the Dma record. Back ends: CaptureBackend
 * (frames kept in memory, frames injected by a test), Wire (two modelled
 * ports joined: what one sends the other receives), PcapWriter (every
 * frame sent appended to a capture file), TapBackend (a tap interface: the
 * kernel's stack receives what the device sends and sends what it receives).
 */
#ifndef MODEL_RING_H
#define MODEL_RING_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "model_dma.h"

namespace ovx::model {

using Frame = std::vector<uint8_t>;

/* Where the frames a device sends go, and where the frames it receives come from. */
class Backend {
public:
	virtual ~Backend() = default;
	virtual void transmit(const Frame &f) = 0;
	/* The next frame for the device, false when there is none. */
	virtual bool receive(Frame *f) = 0;
};

class CaptureBackend : public Backend {
public:
	void transmit(const Frame &f) override;
	bool receive(Frame *f) override;
	void inject(Frame f);
	std::deque<Frame> captured;

private:
	std::mutex lock_;
	std::deque<Frame> injected_;
};

/* Two ends: what end(0) sends, end(1) receives, and back. */
class Wire {
public:
	Wire();
	Backend &end(unsigned i) { return *ends_[i]; }

private:
	struct End : Backend {
		Wire *wire;
		unsigned side;
		void transmit(const Frame &f) override;
		bool receive(Frame *f) override;
	};
	std::mutex lock_;
	std::deque<Frame> queue_[2]; /* frames waiting for side i */
	End e0_, e1_;
	End *ends_[2];
};

/* Appends every frame sent to a capture file (microsecond timestamps, Ethernet). */
class PcapWriter : public Backend {
public:
	explicit PcapWriter(const std::string &path);
	~PcapWriter() override;
	PcapWriter(const PcapWriter &) = delete;
	PcapWriter &operator=(const PcapWriter &) = delete;
	bool ok() const { return f_ != nullptr; }
	void transmit(const Frame &f) override;
	bool receive(Frame *) override { return false; }

private:
	FILE *f_ = nullptr;
	std::mutex lock_;
};

/*
 * A tap interface of the caller's network namespace as the far end of the
 * wire. The interface is made (or attached to, when it exists) by name and
 * stays until the object goes; reads never wait, so the device's receive
 * side finds nothing rather than blocking when the kernel has sent nothing.
 */
class TapBackend : public Backend {
public:
	explicit TapBackend(const std::string &ifname);
	~TapBackend() override;
	TapBackend(const TapBackend &) = delete;
	TapBackend &operator=(const TapBackend &) = delete;
	bool ok() const { return fd_ >= 0; }
	const std::string &name() const { return name_; }
	void transmit(const Frame &f) override;
	bool receive(Frame *f) override;

private:
	int fd_ = -1;
	std::string name_;
};

/* A family's descriptor format. */
class DescCodec {
public:
	virtual ~DescCodec() = default;
	virtual size_t desc_size() const = 0;
	/* Transmit: the buffer of a descriptor the driver filled; false when the
	 * descriptor is not ready for the device. */
	virtual bool tx_read(const void *desc, uint64_t *buf, size_t *len, bool *eop) const = 0;
	virtual void tx_done(void *desc) const = 0;
	/* Receive: the buffer the driver gave; then the write-back of what the device put there. */
	virtual bool rx_read(const void *desc, uint64_t *buf, size_t *cap) const = 0;
	virtual void rx_done(void *desc, size_t len, bool eop) const = 0;
};

class RingEngine {
public:
	RingEngine(Dma &dma, const DescCodec &codec, Backend &backend);
	void set_ring(uint64_t iova, unsigned count);
	/* Sends the descriptors in [head, tail); the new head. */
	unsigned transmit(unsigned head, unsigned tail);
	/* Fills the descriptors in [head, tail) with waiting frames; the new head. */
	unsigned receive(unsigned head, unsigned tail);
	bool stopped() const { return stopped_; }
	void restart() { stopped_ = false; }
	uint64_t frames() const { return frames_; }

private:
	void *desc(unsigned i);
	Dma &dma_;
	const DescCodec &codec_;
	Backend &backend_;
	uint64_t ring_ = 0;
	unsigned count_ = 0;
	bool stopped_ = false;
	uint64_t frames_ = 0;
	Frame partial_;
};

} // namespace ovx::model

#endif /* MODEL_RING_H */
