/* The bit-banged two-wire bus and its devices (model_i2c.h). */
#include "model_i2c.h"

#include "model_clock.h"

namespace ovx::model {

namespace {
uint64_t now_us()
{
	VirtualClock *c = VirtualClock::current();
	return c ? c->now_us() : 0;
}
} // namespace

I2cDevice::~I2cDevice() = default;

bool I2cMemory::select(bool read)
{
	if (gone())
		return false;
	/* A read without a pointer written in the same transaction runs on. */
	if (!read)
		have_ptr_ = false;
	return true;
}

// The first byte after a write select sets the pointer, later ones are data: 0x10, 0xAA, 0xBB
// store 0xAA at 0x10 and 0xBB at 0x11. Bytes past the end are acknowledged but dropped.
bool I2cMemory::write(uint8_t byte)
{
	if (gone())
		return false;
	if (!have_ptr_) {
		ptr_ = byte;
		have_ptr_ = true;
		return true;
	}
	if (ptr_ < mem.size())
		mem[ptr_] = byte;
	ptr_++;
	return true;
}

uint8_t I2cMemory::read()
{
	if (gone())
		return 0xFF;
	reads++;
	const uint8_t v = ptr_ < mem.size() ? mem[ptr_] : 0xFF;
	ptr_++;
	return v;
}

// One's complement of a byte sum with end-around carry: 0xF0 + 0x20 = 0x110 folds to 0x11, so the
// result is 0xEE.
uint8_t I2cRegDevice::checksum(const uint8_t *bytes, size_t n)
{
	unsigned s = 0;
	for (size_t i = 0; i < n; i++) {
		s += bytes[i];
		s = (s & 0xFF) + (s >> 8);
	}
	return uint8_t(~s & 0xFF);
}

bool I2cRegDevice::select(bool read)
{
	if (!read) {
		cur_.clear();
		return true;
	}
	// A read is acknowledged once per valid read request. The value is latched here with its
	// checksum, high byte first.
	if (!pending_read_)
		return false;
	pending_read_ = false;
	const uint16_t v = regs.count(reg_) ? regs[reg_] : 0;
	out_[0] = uint8_t(v >> 8);
	out_[1] = uint8_t(v);
	out_[2] = checksum(out_, 2);
	out_at_ = 0;
	return true;
}

// Bit 0 of the first byte tells a read request from a write. No register changes until the
// checksum byte matches; false means no acknowledge.
bool I2cRegDevice::write(uint8_t byte)
{
	written.push_back(byte);
	cur_.push_back(byte);
	const bool is_read = cur_[0] & 1;
	const size_t frame = is_read ? 3 : 5; /* register, [value,] checksum */
	if (cur_.size() < frame)
		return true;
	if (cur_.size() > frame)
		return false;
	if (checksum(cur_.data(), frame - 1) != cur_[frame - 1]) {
		bad_checksums++;
		return false;
	}
	// Bytes 0x02, 0x34 give 0x100 | 0x34, register 0x134.
	reg_ = uint16_t((cur_[0] & 0xFE) << 7 | cur_[1]);
	if (is_read)
		pending_read_ = true;
	else
		regs[reg_] = uint16_t(cur_[2] << 8 | cur_[3]);
	return true;
}

uint8_t I2cRegDevice::read() { return out_at_ < 3 ? out_[out_at_++] : 0xFF; }

// pending_read_ survives, so the read may follow a stop as well as a repeated start.
void I2cRegDevice::stop() { cur_.clear(); }

void I2cBus::declare(RegFile &r, uint32_t offset, const char *name, uint32_t reset)
{
	r.declare(
		named(name, offset, RegKind::rw, reset),
		[this](RegFile &, uint32_t, uint32_t stored) {
			// Reading the register also lets a stretched clock rise once its time has come.
			settle();
			return (stored & ~(pins_.data_in | pins_.clk_in)) | (sda() ? pins_.data_in : 0u) |
			       (line_scl_ ? pins_.clk_in : 0u);
		},
		[this](RegFile &, uint32_t, uint32_t v, uint32_t) { pins(v); });
}

bool I2cBus::scl() const { return line_scl_; }

void I2cBus::pins(uint32_t v)
{
	settle();
	// A line is driven high when its active-low output enable is set (released) or its output bit
	// is 1. A zero enable mask leaves the output bit alone to decide.
	const bool scl = (pins_.clk_oe_n && (v & pins_.clk_oe_n)) || (v & pins_.clk_out);
	const bool sda_m = (pins_.data_oe_n && (v & pins_.data_oe_n)) || (v & pins_.data_out);
	const bool old_sda = sda(), old_line = line_scl_;
	master_sda_ = sda_m;
	if (scl && !master_scl_) {
		master_scl_ = true;
		// The clock line is held low until settle() finds that virtual time has reached
		// held_until_. Without a clock there is no stretching, as time would stand still.
		if (stretch_us && VirtualClock::current()) {
			rise_pending_ = true;
			held_until_ = now_us() + stretch_us;
		} else {
			line_scl_ = true;
		}
	} else if (!scl && master_scl_) {
		master_scl_ = false;
		rise_pending_ = false;
		line_scl_ = false;
	}
	if (line_scl_ != old_line && sda() != old_sda)
		races++;
	// With the clock high before and after, falling data is a start and rising data a stop.
	if (old_line && line_scl_) {
		if (old_sda && !sda())
			start();
		else if (!old_sda && sda())
			stop();
	} else if (!old_line && line_scl_) {
		rising();
	} else if (old_line && !line_scl_) {
		falling();
	}
}

void I2cBus::settle()
{
	if (rise_pending_ && master_scl_ && now_us() >= held_until_) {
		rise_pending_ = false;
		line_scl_ = true;
		rising();
	}
}

void I2cBus::end_transaction()
{
	if (st_ != St::idle || pulses_ || cur_) {
		// Nine clocks with data high and no device addressed.
		if (pulses_ == 9 && all_high_ && !addressed_)
			bus_clears++;
	}
	if (cur_)
		cur_->stop();
	cur_ = nullptr;
	pulses_ = 0;
	all_high_ = true;
	addressed_ = false;
}

void I2cBus::start()
{
	end_transaction();
	starts++;
	/* The clock rose before this start: that rise is no pulse of the new transaction. */
	rise_seen_ = false;
	st_ = St::addr;
	bits_ = 0;
	shift_ = 0;
	slave_sda_ = true;
}

void I2cBus::stop()
{
	end_transaction();
	stops++;
	st_ = St::idle;
	slave_sda_ = true;
}

void I2cBus::rising()
{
	rise_seen_ = true;
	all_high_ = all_high_ && sda();
	if (st_ == St::addr || st_ == St::rx) {
		shift_ = uint8_t(shift_ << 1 | (sda() ? 1 : 0));
		bits_++;
	} else if (st_ == St::master_ack) {
		nacked_ = sda();
	}
}

// Most significant bit first; bits_ counts the bits already put out.
void I2cBus::drive_next()
{
	slave_sda_ = (out_ >> (7 - bits_)) & 1;
	bits_++;
}

// Within a transfer the device side changes data here, with the clock low, so it cannot produce a
// false start or stop. rising() gathers eight bits, and the ninth clock carries the acknowledge.
// In idle, clocks do nothing until the next start.
void I2cBus::falling()
{
	if (rise_seen_)
		pulses_++;
	rise_seen_ = false;
	switch (st_) {
	case St::addr: {
		if (bits_ < 8)
			return;
		// Devices are keyed by the address byte with the read bit clear: 0xA1 selects 0xA0 for
		// reading.
		const uint8_t a = uint8_t(shift_ & 0xFE);
		auto it = devices_.find(a);
		if (it != devices_.end() && !nack.count(a) && it->second->select(shift_ & 1)) {
			cur_ = it->second;
			reading_ = shift_ & 1;
			addressed_ = true;
			slave_sda_ = false;
			acked++;
			st_ = St::ack;
		} else {
			st_ = St::idle;
		}
		break;
	}
	case St::rx:
		if (bits_ < 8)
			return;
		if (cur_ && cur_->write(shift_)) {
			slave_sda_ = false;
			acked++;
			st_ = St::ack;
		} else {
			st_ = St::idle;
		}
		break;
	case St::ack:
		slave_sda_ = true;
		bits_ = 0;
		shift_ = 0;
		st_ = reading_ ? St::tx : St::rx;
		// The first data bit must be out before the next rising edge, so the byte is fetched as
		// the acknowledge clock ends.
		if (reading_) {
			out_ = cur_->read();
			drive_next();
		}
		break;
	case St::tx:
		if (bits_ < 8) {
			drive_next();
		} else {
			slave_sda_ = true;
			st_ = St::master_ack;
		}
		break;
	case St::master_ack:
		bits_ = 0;
		if (nacked_) {
			st_ = St::idle;
		} else {
			out_ = cur_->read();
			st_ = St::tx;
			drive_next();
		}
		break;
	case St::idle:
		break;
	}
}

} // namespace ovx::model
