/*
 * A firmware command queue: the pair of descriptor rings in DMA memory
 * through which a driver talks to a controller's firmware, served on a
 * register file. Generic over the descriptor's size and fields and over
 * the ring registers, so every family whose firmware speaks through rings
 * of descriptors (with an optional indirect buffer each) builds on it.
 *
 *   model::CmdQueue q(fn.regs(), fn.dma(), layout, send_regs, recv_regs);
 *   q.handle(0x0001, [](model::Cmd &c) { c.set16(24, 4); });   // a handler per opcode
 *   q.unknown([](model::Cmd &c) { c.retval = 17; });         // what answers the rest
 *   q.post_event(desc, data, len);                           // an event on the receive ring
 *   q.on_event([&] { fn.interrupt(); });                     // the event's cause
 *
 * Send ring: a driver write of the tail register (with the length
 * register's enable bit set) takes every descriptor from the head up to the
 * new tail: the descriptor and its indirect buffer (when the descriptor's
 * buffer flag is set: the address and length it names, at most the
 * layout's buffer size) are translated through the function's DMA, the
 * opcode's handler runs on copies, then the descriptor (with the done
 * flags, the return value and the error flag when it is not 0) and the
 * buffer are written back and the head advances past it. A translation
 * fault completes nothing (the ring stops, as a device that lost its
 * memory does).
 *
 * Receive ring: post_event() writes an event into the descriptor at the
 * head when the driver armed it (head != tail), data cut to the length
 * the driver armed, advances the head and calls the cause callback.
 *
 * Knobs (for the driver's failure paths):
 *   complete_after_reads(n)  each completion shows after n reads of the head
 *   complete_after_us(us)    each completion shows after `us` of virtual time
 *   drop(n)                  the next n completions never show, until
 *                            release_dropped() (a late completion)
 *   stall(on)                nothing completes while on (a full ring)
 *   inject(opcode, rc, n)    the next n commands of `opcode` (any_opcode:
 *                            every one) answer `rc` without their handler
 *   event_len(len)           events report this data length whatever was
 *                            copied (a firmware that lies about lengths)
 *   head_fault(ring, after, value)
 *                            after `after` more driver reads of that ring's
 *                            head register, every read gives `value` (a
 *                            firmware that lost the ring; all ones: a
 *                            device gone from the bus), until head_sane(ring)
 *   event_storm(n)           each of the next n re-arms of a receive slot
 *                            (a write of the receive tail) is answered by
 *                            the last event again (a firmware that keeps
 *                            the ring full)
 *   chaos(seed)              every answer gets random lengths, counts, flags
 *                            and values over the handler's (fuzz targets)
 *
 * Handlers and the knobs' completions run under the register file's lock:
 * they touch model state and the file's get/set only. Deliveries to
 * another function (an event on its queue, a message) go through defer(),
 * which runs them after the driver's register access has left the lock,
 * so no lock of another function is ever taken under this one.
 */
#ifndef MODEL_CMDQ_H
#define MODEL_CMDQ_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "model_dma.h"
#include "model_regs.h"

namespace ovx::model {

/* Where the engine finds what it needs in a descriptor (byte offsets,
 * little-endian 16- and 32-bit fields). */
struct CmdLayout {
	unsigned desc_size = 32;
	unsigned flags_at = 0;
	unsigned opcode_at = 2;
	unsigned datalen_at = 4;
	unsigned retval_at = 6;
	unsigned addr_high_at = 24;
	unsigned addr_low_at = 28;
	uint16_t buf_flag = 0x1000;   /* the descriptor names an indirect buffer */
	uint16_t done_flags = 0x0003; /* set on every written-back descriptor */
	uint16_t err_flag = 0x0004;   /* set when the return value is not 0 */
	unsigned buf_max = 4096;      /* largest indirect buffer the firmware takes */
};

/* The ring registers of one queue. */
struct CmdRingRegs {
	uint32_t base_low = 0, base_high = 0, len = 0, head = 0, tail = 0;
	uint32_t enable = 1u << 31; /* in the length register */
	uint32_t count_mask = 0x3ff; /* entries, in the length register */
	uint32_t index_mask = 0x3ff; /* of the head and tail registers */
	const char *name = "cmdq";
};

/* One command as a handler sees it: copies of the descriptor and buffer,
 * written back when the handler returns. */
struct Cmd {
	std::vector<uint8_t> desc;
	std::vector<uint8_t> buf; /* the indirect buffer (empty: none) */
	uint16_t opcode = 0;
	uint16_t flags = 0;
	uint16_t retval = 0;       /* the firmware's return code */
	int datalen = -1;          /* data length written back; -1: as sent */
	bool has_buf() const { return !buf.empty(); }
	uint8_t u8(unsigned at) const { return desc[at]; }
	uint16_t u16(unsigned at) const { return uint16_t(desc[at] | desc[at + 1] << 8); }
	uint32_t u32(unsigned at) const { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; }
	void set8(unsigned at, uint8_t v) { desc[at] = v; }
	void set16(unsigned at, uint16_t v)
	{
		desc[at] = uint8_t(v);
		desc[at + 1] = uint8_t(v >> 8);
	}
	void set32(unsigned at, uint32_t v)
	{
		set16(at, uint16_t(v));
		set16(at + 2, uint16_t(v >> 16));
	}
	uint16_t buf16(unsigned at) const { return at + 2 <= buf.size() ? uint16_t(buf[at] | buf[at + 1] << 8) : 0; }
	uint32_t buf32(unsigned at) const { return uint32_t(buf16(at)) | uint32_t(buf16(at + 2)) << 16; }
	void put16(unsigned at, uint16_t v)
	{
		if (at + 2 <= buf.size()) {
			buf[at] = uint8_t(v);
			buf[at + 1] = uint8_t(v >> 8);
		}
	}
	void put32(unsigned at, uint32_t v)
	{
		put16(at, uint16_t(v));
		put16(at + 2, uint16_t(v >> 16));
	}
};

class CmdQueue {
public:
	using Handler = std::function<void(Cmd &)>;
	static constexpr int any_opcode = -1;
	enum class Ring { send, recv };

	CmdQueue(RegFile &regs, Dma &dma, const CmdLayout &layout, const CmdRingRegs &send, const CmdRingRegs &recv);
	~CmdQueue();
	CmdQueue(const CmdQueue &) = delete;
	CmdQueue &operator=(const CmdQueue &) = delete;

	void handle(uint16_t opcode, Handler h);
	/* What answers an opcode without a handler (default: return value 0xffff). */
	void unknown(Handler h) { unknown_ = std::move(h); }

	/* Receive ring: an event; false when the ring is off or not armed.
	 * The descriptor is `desc` (layout size, shorter is zero-filled). */
	bool post_event(const std::vector<uint8_t> &desc, const void *data, size_t len);
	void on_event(std::function<void()> fn) { on_event_ = std::move(fn); }
	/* Runs fn once the register access in progress has left the lock (at
	 * once when none is). */
	void defer(std::function<void()> fn);

	/* Knobs. */
	void complete_after_reads(unsigned n);
	void complete_after_us(uint64_t us);
	void drop(unsigned n);
	void release_dropped();
	void stall(bool on);
	void inject(int opcode, uint16_t rc, unsigned times = 1);
	void event_len(int len) { event_len_ = len; }
	void head_fault(Ring ring, unsigned after, uint32_t value);
	void head_sane(Ring ring);
	void event_storm(unsigned n);
	void chaos(uint64_t seed);
	void clear_knobs();

	/* Seen so far. */
	unsigned commands() const;
	unsigned count(uint16_t opcode) const;
	std::vector<uint16_t> opcodes() const;
	/* The last command of `opcode` as the firmware read it (before the
	 * handler), empty when none. */
	Cmd last(uint16_t opcode) const;
	/* Every command of `opcode` seen (the latest 256), oldest first. */
	std::vector<Cmd> log(uint16_t opcode) const;
	/* Completions held back (dropped, stalled or waiting for a knob). */
	unsigned held() const;
	unsigned events_posted() const { return events_; }
	bool faulted() const { return faulted_; }

private:
	struct Pending {
		uint32_t slot;
		Cmd cmd;
		uint64_t buf_iova;
		bool dropped;
	};
	struct HeadFault {
		bool on = false;
		unsigned after = 0;
		uint32_t value = 0;
		uint32_t seen(uint32_t stored);
	};
	void on_tail(uint32_t tail);
	void on_recv_tail();
	void run(uint32_t slot);
	void chaos_answer(Cmd &c);
	void arm_gate();
	void publish_ready();
	void publish(const Pending &p);
	uint32_t head_read(uint32_t);
	uint64_t ring_base(const CmdRingRegs &r) const;
	bool enabled(const CmdRingRegs &r) const;
	uint32_t entries(const CmdRingRegs &r) const;
	void run_deferred();

	RegFile &regs_;
	Dma &dma_;
	CmdLayout l_;
	CmdRingRegs send_, recv_;
	std::map<uint16_t, Handler> handlers_;
	Handler unknown_;
	std::function<void()> on_event_;

	uint32_t next_ = 0; /* next send slot the firmware takes */
	std::vector<Pending> pending_;
	unsigned after_reads_ = 0, reads_left_ = 0;
	uint64_t after_us_ = 0;
	uint64_t timer_ = 0;
	bool armed_ = false, gate_open_ = false;
	unsigned drop_ = 0;
	bool stall_ = false;
	std::map<int, std::pair<uint16_t, unsigned>> inject_;
	int event_len_ = -1;
	HeadFault send_fault_, recv_fault_;
	unsigned storm_ = 0;
	/* The last event posted, for the storm. */
	std::vector<uint8_t> last_desc_, last_data_;
	bool chaos_ = false;
	std::mt19937_64 rng_;

	unsigned commands_ = 0, events_ = 0;
	std::map<uint16_t, unsigned> counts_;
	std::map<uint16_t, std::vector<Cmd>> log_;
	bool faulted_ = false;

	std::mutex defer_lock_;
	std::vector<std::function<void()>> deferred_;
};

} // namespace ovx::model

#endif /* MODEL_CMDQ_H */
