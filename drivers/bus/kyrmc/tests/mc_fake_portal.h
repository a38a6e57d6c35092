/*
 * A command portal without firmware: a routed 64-byte register window that
 * keeps every command as it stood when the sender's last header write
 * reached it, and completes it with the status (and response bytes) the
 * test chooses, or never.
 */
#ifndef MC_FAKE_PORTAL_H
#define MC_FAKE_PORTAL_H

#include <stdint.h>
#include <string.h>

#include <functional>
#include <mutex>
#include <vector>

#include "mc_sys.h"
#include "model_script.h"

namespace kyrmc_test {

struct PortalCommand {
	uint64_t header;
	uint8_t p[56]; /* the parameter area, P0-P55 */

	uint16_t cmd_id() const { return uint16_t(header >> 48); }
	uint16_t token() const { return uint16_t(header >> 32); }
	uint64_t get(unsigned pos, unsigned bytes) const
	{
		uint64_t v = 0;
		for (unsigned i = 0; i < bytes; i++)
			v |= uint64_t(p[pos + i]) << (8 * i);
		return v;
	}
};

class FakePortal {
public:
	/* Fills the response bytes and returns the completion status. */
	using Responder = std::function<uint8_t(const PortalCommand &cmd, uint8_t resp[56])>;

	FakePortal()
	{
		for (uint32_t off = 0; off < 64; off += 4)
			win_.regs().declare({off, 0, ovx::model::RegKind::rw},
					    nullptr,
					    [this](ovx::model::RegFile &r, uint32_t o, uint32_t v, uint32_t) {
						    on_write(r, o, v);
					    });
		io.regs = win_.view();
	}

	bool ok() const { return win_.ok(); }
	void respond(Responder fn) { responder_ = std::move(fn); }
	void stall(bool on) { stall_ = on; }

	std::vector<PortalCommand> commands() const
	{
		std::lock_guard<std::mutex> g(lock_);
		return commands_;
	}
	/* The word offsets written, in order (a 64-bit store shows as two). */
	std::vector<uint32_t> writes() const
	{
		std::lock_guard<std::mutex> g(lock_);
		return writes_;
	}
	void clear()
	{
		std::lock_guard<std::mutex> g(lock_);
		commands_.clear();
		writes_.clear();
	}

	struct mc_io io = {};

private:
	void on_write(ovx::model::RegFile &r, uint32_t off, uint32_t v)
	{
		std::lock_guard<std::mutex> g(lock_);
		writes_.push_back(off);
		if (off != 0)
			return;
		PortalCommand c{};
		c.header = uint64_t(r.get(4)) << 32 | v;
		for (uint32_t w = 8; w < 64; w += 4) {
			uint32_t x = r.get(w);
			memcpy(&c.p[w - 8], &x, 4);
		}
		commands_.push_back(c);
		if (stall_)
			return;
		uint8_t resp[56];
		memcpy(resp, c.p, sizeof(resp));
		uint8_t status = responder_ ? responder_(c, resp) : 0;
		for (uint32_t w = 8; w < 64; w += 4) {
			uint32_t x;
			memcpy(&x, &resp[w - 8], 4);
			r.set(w, x);
		}
		r.set(0, (v & ~0x00FF0000u) | uint32_t(status) << 16);
	}

	ovx::model::RegWindow win_{0x1000};
	mutable std::mutex lock_;
	std::vector<PortalCommand> commands_;
	std::vector<uint32_t> writes_;
	Responder responder_;
	bool stall_ = false;
};

} // namespace kyrmc_test

#endif /* MC_FAKE_PORTAL_H */
