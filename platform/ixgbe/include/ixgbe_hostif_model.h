/*
 * The firmware's side of the 10 GbE host interface: a write callback of
 * HICR that, when bit 1 (command) rises with bit 0 (enabled) set, decodes
 * the command in the data window at 0x15800, calls the handler registered
 * for its command byte, writes the response there, clears bit 1 and sets
 * bit 2 (status valid). FWSTS bit 9 is write-1-to-clear.
 *
 *   IxgbeHostIfResponder hi;                     // answers 0xDD (driver version)
 *   hi.declare(fn.regs());
 *   hi.knobs.never = true;                       // a command that never completes
 *   hi.on(0xE0, [](const std::vector<uint8_t> &cmd, std::vector<uint8_t> &resp) { ... return 1; });
 *
 * A handler sees the whole command (header included) and fills the
 * response's data; its result is the status byte. The header checksum is
 * checked with the model's own code (the bytes of header and data sum to 0);
 * a checksum byte of 0xFF marks a command the firmware does not check.
 */
#ifndef IXGBE_HOSTIF_MODEL_H
#define IXGBE_HOSTIF_MODEL_H

#include <stdint.h>

#include <functional>
#include <map>
#include <vector>

#include "model_regs.h"

namespace ovx::model {

class IxgbeHostIfResponder {
public:
	using Handler = std::function<uint8_t(const std::vector<uint8_t> &cmd, std::vector<uint8_t> &resp)>;
	static constexpr uint8_t status_ok = 1, status_bad_checksum = 0x20, status_unknown = 0x10;

	IxgbeHostIfResponder();
	/* HICR, FWSTS and the data window on `regs`. */
	void declare(RegFile &regs);
	void on(uint8_t command, Handler h) { handlers_[command] = std::move(h); }
	/* A command whose data length is the 16 bits of header bytes 1-2, high byte first. */
	void on_long(uint8_t command, Handler h)
	{
		long_.push_back(command);
		on(command, std::move(h));
	}

	struct Knobs {
		bool disabled = false;    /* HICR bit 0 clear */
		int status = -1;          /* a status byte given instead of the handler's */
		int response_length = -1; /* a data length given instead of the response's */
		bool never = false;       /* bit 1 stays set */
	} knobs;

	/* Commands seen, for tests. */
	unsigned commands() const { return commands_; }
	const std::vector<uint8_t> &last_command() const { return last_; }

	/* 0 when the bytes sum to 0 modulo 256: the checksum of a command. */
	static uint8_t sum(const uint8_t *p, size_t n);

private:
	void run(RegFile &r);
	std::map<uint8_t, Handler> handlers_;
	std::vector<uint8_t> long_;
	unsigned commands_ = 0;
	std::vector<uint8_t> last_;
};

} // namespace ovx::model

#endif /* IXGBE_HOSTIF_MODEL_H */
