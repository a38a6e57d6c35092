/*
 * The ring engine of the device models: a device's descriptor rings walked
 * in host memory through DMA translation, with the descriptor format left
 * to a per-family codec and the frames handed to a back end.
 *
 *   model::CaptureBackend wire;                      // in-memory inject/capture
 *   model::RingEngine tx(fn.dma(), codec, wire);     // on the packet engines below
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
 * frame sent appended to a capture file), PcapReader (the frames of a
 * capture file received one by one), TapBackend (a tap interface: the
 * kernel's stack receives what the device sends and sends what it receives).
 */
#ifndef MODEL_RING_H
#define MODEL_RING_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model_dma.h"
#include "model_offload.h"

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
 * Frames for the device from a capture file: each receive() hands out the
 * next record, until the file ends. Both byte orders and the microsecond
 * and nanosecond forms are read; a file of another link type, or a record
 * longer than any frame (or cut short by the end of the file), ends the
 * reading with the reason in error(). A record the capture cut below its
 * wire length is skipped and counted, since it is not the frame that was
 * sent. What the device sends goes to `sent` (nowhere when null).
 */
class PcapReader : public Backend {
public:
	explicit PcapReader(const std::string &path, Backend *sent = nullptr);
	~PcapReader() override;
	PcapReader(const PcapReader &) = delete;
	PcapReader &operator=(const PcapReader &) = delete;
	/* The file opened and has an Ethernet capture header. */
	bool ok() const { return ok_; }
	/* Every record was handed out (or reading stopped on an error). */
	bool done() const;
	const std::string &error() const { return error_; }
	uint64_t frames() const;
	uint64_t skipped() const;
	void transmit(const Frame &f) override;
	bool receive(Frame *f) override;

	/* Longest record taken. */
	static constexpr uint32_t MAX_RECORD = 262144;

private:
	mutable std::mutex lock_;
	FILE *f_ = nullptr;
	bool ok_ = false, swap_ = false, done_ = false;
	std::string error_;
	uint64_t frames_ = 0, skipped_ = 0;
	Backend *sent_;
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
	/* The interface's hardware address as the kernel has it (the far
	 * end's, seen from the device); false when it cannot be read. */
	bool hw_address(uint8_t mac[6]) const;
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


/*
 * The packet-level engine of controllers with offloads: transmit contexts,
 * checksum insertion, segmentation and tag insertion on the way out; frames
 * spread over as many receive buffers as they need, with a family's
 * write-back of status, checksum results, tag and hash on the way in. The
 * family's codec reads and writes its descriptor format; what to check
 * and strip on receive (its registers) stays with the family.
 */

/* What a transmit context or a data descriptor asks of the frame. */
struct TxOffload {
	bool ip_csum = false;
	unsigned ipcss = 0, ipcso = 0, ipcse = 0; /* end 0: to the end of the IP header */
	bool l4_csum = false;
	unsigned tucss = 0, tucso = 0, tucse = 0; /* end 0: to the end of the frame */
	bool tso = false;
	bool ipv4 = true;
	unsigned hdr_len = 0, mss = 0;
	bool vlan = false;
	uint16_t tci = 0;
};

/* One transmit descriptor as the codec reads it. */
struct TxSlot {
	enum Kind { not_ready, context, data } kind = not_ready;
	unsigned ctx_index = 0;   /* the context a context descriptor loads, or a data descriptor uses */
	TxOffload ctx;            /* context: what it loads */
	uint64_t buf = 0;         /* data: */
	size_t len = 0;
	bool eop = false;
	bool ip_csum = false, l4_csum = false, tso = false, vlan = false; /* taken per packet, first descriptor */
	uint16_t tci = 0;
	bool tci_from_ctx = false; /* the tag is the context's, not the descriptor's */
	bool inline_ctx = false;   /* a data descriptor that carries its own checksum fields in ctx */
};

/* The write-back of one receive descriptor. */
struct RxWriteback {
	size_t len = 0;
	bool eop = false;
	bool vlan = false;
	uint16_t tci = 0;
	bool ip_checked = false, ip_bad = false;
	bool l4_checked = false, l4_bad = false, udp = false;
	uint8_t rss_type = 0; /* 0: no hash */
	uint32_t rss_hash = 0;
	uint16_t ptype = 0;   /* the family's packet-type bits */
	/* A flow-director (perfect filter) match, with the filter's id when it reports one. */
	bool fd_match = false, fd_id_valid = false;
	uint32_t fd_id = 0;
};

class PacketCodec {
public:
	virtual ~PacketCodec() = default;
	virtual size_t desc_size() const = 0;
	virtual void tx_decode(const void *desc, TxSlot *s) const = 0;
	/* The completion of a transmit descriptor (done bit), when the driver asked for it. */
	virtual void tx_done(void *desc) const = 0;
	/* The buffer of a receive descriptor the driver handed over. */
	virtual uint64_t rx_buffer(const void *desc) const = 0;
	virtual void rx_write(void *desc, const RxWriteback &wb) const = 0;
	/* The number of contexts a queue holds. */
	virtual unsigned contexts() const { return 1; }
};

/* Counters of one queue's traffic, in the units the statistics registers want. */
struct QueueTraffic {
	uint64_t frames = 0, bytes = 0; /* without frame check sequence */
	uint64_t tso_contexts = 0;
};

class TxPacketEngine {
public:
	TxPacketEngine(Dma &dma, const PacketCodec &codec);
	void set_ring(uint64_t iova, unsigned count);
	void reset();
	/* The tag type inserted, and whether frames under 60 bytes are padded. */
	void set_vlan_tpid(uint16_t tpid) { tpid_ = tpid; }
	void set_pad_short(bool on) { pad_ = on; }
	/* Sends the descriptors in [head, tail) and hands every frame (each
	 * segment of a segmented one) to `out`; the new head. A frame whose
	 * last descriptor is not yet there waits for the next doorbell. */
	unsigned transmit(unsigned head, unsigned tail, Backend &out, QueueTraffic *t);
	bool stopped() const { return stopped_; }
	/* Goes on after a DMA fault, keeping a frame in progress. */
	void restart() { stopped_ = false; }
	void set_name(const std::string &name) { name_ = "transmit descriptor of " + name; }
	/* Frames the offload parameters did not fit, sent unchanged. */
	uint64_t malformed() const { return malformed_; }

private:
	void emit(Frame &f, const TxOffload &o, Backend &out, QueueTraffic *t);
	Dma &dma_;
	const PacketCodec &codec_;
	uint64_t ring_ = 0;
	unsigned count_ = 0;
	bool stopped_ = false;
	std::vector<TxOffload> ctx_;
	uint64_t malformed_ = 0;
	uint16_t tpid_ = 0x8100;
	bool pad_ = true;
	Frame partial_;
	TxSlot first_; /* the first data descriptor of the frame in progress */
	std::string name_;
};

class RxPacketEngine {
public:
	RxPacketEngine(Dma &dma, const PacketCodec &codec);
	void set_ring(uint64_t iova, unsigned count);
	/* Descriptors the driver has handed over, from head to tail. */
	unsigned available(unsigned head, unsigned tail) const;
	/* Descriptors a frame of `len` bytes takes with buffers of `buf_size`. */
	static unsigned needed(size_t len, size_t buf_size);
	/* Stores the frame from `*head` on, one buffer of buf_size per
	 * descriptor, the last with end of packet; `wb` gives the rest of the
	 * write-back. False (nothing written) when the descriptors up to tail
	 * do not hold it or a DMA fault stopped the ring. */
	bool receive(const Frame &f, RxWriteback wb, unsigned *head, unsigned tail, size_t buf_size);
	bool stopped() const { return stopped_; }
	void restart() { stopped_ = false; }
	/* Descriptor i of the ring, null (and stopped) when the translation refuses it. */
	void *descriptor(unsigned i);
	/* Names the ring in DMA fault reports (its base register, "RDBAL[3]"). */
	void set_name(const std::string &name) { name_ = "receive descriptor of " + name; }

private:
	Dma &dma_;
	const PacketCodec &codec_;
	uint64_t ring_ = 0;
	unsigned count_ = 0;
	bool stopped_ = false;
	std::string name_;
};

/*
 * A ring of a plain descriptor format (DescCodec: buffer, length, end of
 * frame, completion) on the same packet engines, without offloads: each
 * receive descriptor says how much its buffer holds, and a frame longer
 * than that is cut, as a device without chaining would store it.
 */
class RingEngine {
public:
	RingEngine(Dma &dma, const DescCodec &codec, Backend &backend);
	~RingEngine();
	void set_ring(uint64_t iova, unsigned count);
	/* Sends the descriptors in [head, tail); the new head. */
	unsigned transmit(unsigned head, unsigned tail);
	/* Fills the descriptors in [head, tail) with waiting frames; the new head. */
	unsigned receive(unsigned head, unsigned tail);
	bool stopped() const { return tx_.stopped() || rx_.stopped(); }
	void restart()
	{
		tx_.restart();
		rx_.restart();
	}
	uint64_t frames() const { return frames_; }

private:
	class Adapter;
	const DescCodec &codec_;
	Backend &backend_;
	std::unique_ptr<Adapter> adapter_;
	TxPacketEngine tx_;
	RxPacketEngine rx_;
	unsigned count_ = 0;
	uint64_t frames_ = 0;
};

} // namespace ovx::model

#endif /* MODEL_RING_H */
