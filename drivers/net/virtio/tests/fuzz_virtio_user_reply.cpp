/*
 * What a vhost-user back end (another process) writes on the socket in
 * answer to the front end's two queries, and map-list text: byte 0 picks
 * the query, the rest is the answer as the server would write it. Whatever
 * the bytes, the query is answered 0 with the 8 payload bytes copied, or
 * refused with -1, and nothing is read past the answer.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vhost.h"

using namespace ovx::virtio;
using namespace ovx::vhost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 || size > 4096)
		return 0;
	int sv[2];
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
		return 0;
	/* The whole answer is there before the query is sent, then the server
	 * end closes: a short answer ends at once instead of waiting. */
	if (write(sv[1], data + 1, size - 1) != (ssize_t)(size - 1)) {
		close(sv[0]);
		close(sv[1]);
		return 0;
	}
	shutdown(sv[1], SHUT_WR);
	virtio_user_dev dev{};
	dev.vhost_fd = sv[0];
	dev.backend = &ops_user;
	const uint32_t req = (data[0] & 1) ? VHOST_USER_GET_VRING_BASE : VHOST_USER_GET_FEATURES;
	uint64_t arg = 0;
	const int r = vhost_user_sock(&dev, req, &arg);
	if (r != 0 && r != -1)
		__builtin_trap();
	close(sv[0]);
	close(sv[1]);

	/* The same bytes as a map list: never more than eight regions. */
	FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
	if (f != nullptr) {
		const mem_range own = {0, ~0ULL};
		hugepage_map out[VHOST_MEMORY_MAX_NREGIONS];
		if (vhost_user_find_hugepages(f, &own, 1, out) > (int)VHOST_MEMORY_MAX_NREGIONS)
			__builtin_trap();
		fclose(f);
	}
	return 0;
}
