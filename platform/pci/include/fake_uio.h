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
 *
 * A platform UIO device (no PCI function behind it) also has its class
 * entry: "/sys/class/uio/uio<n>/name" and "maps/map0/size" under the path
 * root, and its mmap of map 0 (offset 0) is answered by the caller's map
 * callbacks, given back through the claim's munmap:
 *
 *   uio.add_platform(5, "kyr-jr3", "0x1000", {map, unmap});
 *
 * The files go when the object goes.
 */
#ifndef FAKE_UIO_H
#define FAKE_UIO_H

#include <stdint.h>

#include <stddef.h>

#include <functional>
#include <string>

struct ovx_devfile_model;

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

	/* How map 0 of a platform device is mapped and given back: map(off,
	 * len) returns the mapping or MAP_FAILED with errno; unmap(va, len)
	 * returns 0, or -ENOENT when va is not one of its mappings. */
	struct Map0 {
		std::function<void *(uint64_t off, size_t len)> map;
		std::function<int(void *va, size_t len)> unmap;
	};
	/* A platform device: its class entry with `name` and the text of map 0's
	 * size file (written as given, so a test may give any text), and
	 * "/dev/uio<n>". False when a file could not be written or add() failed. */
	bool add_platform(unsigned uio_no, const std::string &name, const std::string &map0_size, Map0 map0);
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
		std::string class_dir; /* platform devices: the class entry written */
		Map0 map0;
	};

private:
	bool add_with(unsigned uio_no, const struct ovx_devfile_model *model);
	Slot *find(unsigned uio_no);
	const Slot *find(unsigned uio_no) const;
	Slot slots_[max_devices];
};

} // namespace ovx::platform

// The name tests and fixtures use.
namespace ovx_platform = ovx::platform;

#endif /* FAKE_UIO_H */
