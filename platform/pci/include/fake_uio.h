/*
 * A UIO stand-in: "/dev/uio<n>" opened through the device-file seam gives
 * one end of a socketpair; the test keeps the other end.
 *
 *   ovx_platform::FakeUio uio;
 *   uio.add(3);                       // claims "/dev/uio3"
 *   ...                               // the bus opens it while probing
 *   uio.fire(3);                      // an interrupt: 4-byte count to the runtime
 *   uint32_t v; uio.read_control(3, &v, 1000);   // an enable (1) / disable (0) write
 *
 * Because the two directions are separate, the runtime's re-enable write is
 * never read back as an interrupt. Claims end with the object.
 */
#ifndef FAKE_UIO_H
#define FAKE_UIO_H

#include <stdint.h>

#include <string>

namespace ovx::platform {

class FakeUio {
public:
	static constexpr int max_devices = 8;

	FakeUio() = default;
	~FakeUio();
	FakeUio(const FakeUio &) = delete;
	FakeUio &operator=(const FakeUio &) = delete;

	/* Claims "/dev/uio<n>"; false when the seam refused or all slots are used. */
	bool add(unsigned uio_no);
	/* Sends one interrupt with the given count; false when it could not be written. */
	bool fire(unsigned uio_no, uint32_t count = 1);
	/* Waits at most timeout_ms for one 4-byte control write of the runtime. */
	bool read_control(unsigned uio_no, uint32_t *value, int timeout_ms);
	/* Descriptors the runtime opened and has not closed yet. */
	int open_count(unsigned uio_no) const;

	struct Slot {
		bool used = false;
		unsigned uio_no = 0;
		int runtime_end = -1; /* dup'ed for every open */
		int test_end = -1;
		uint64_t ino = 0;     /* identifies the runtime's descriptors */
		int opens = 0;
		std::string path;
	};

private:
	Slot *find(unsigned uio_no);
	const Slot *find(unsigned uio_no) const;
	Slot slots_[max_devices];
};

} // namespace ovx::platform

// The name tests and fixtures use.
namespace ovx_platform = ovx::platform;

#endif /* FAKE_UIO_H */
