/*
 * vhost-user messages from a front end: the input is a stream of
 * messages as a peer would write them, each preceded by one byte saying
 * which descriptors ride with it (bits 0-1: how many guest-memory memfd
 * duplicates, bit 2: an eventfd). Whatever the stream, the handler either
 * handles each message or ends the connection, and afterwards a burst each
 * way on the first rings neither crashes nor leaks descriptors or buffers.
 */
#include <sys/eventfd.h>

#include "fuzz_frontend.h"
#include "open_fds.h"
#include "ovx_mbuf.h"

using namespace vhost_fuzz;

namespace {

ovx_mempool *pool;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
	init("fzvhmsg");
	pool = ovx_pktmbuf_pool_create("fz_vhost", 256, 0, 0, 2176, 0);
	if (pool == nullptr)
		abort();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 8192)
		return 0;
	int before = vhost_test::open_fd_count();
	{
		device dev;
		size_t off = 0;
		while (off + 1 + VHOST_USER_HDR_SIZE <= size) {
			uint8_t ctl = data[off++];
			vhost_msg m = {};
			memcpy(&m, data + off, VHOST_USER_HDR_SIZE);
			off += VHOST_USER_HDR_SIZE;
			size_t plen = m.size <= VHOST_USER_PAYLOAD_MAX ? m.size : 0;
			/* A payload cut short by the end of the input is sent as
			 * what it is: waiting for bytes that never come only costs
			 * the handler's time bound, which the codec tests cover. */
			if (plen > size - off) {
				plen = size - off;
				m.size = uint32_t(plen);
			}
			memcpy(&m.payload, data + off, plen);
			off += plen;
			int fds[4];
			int nfds = 0;
			for (int i = 0; i < (ctl & 3); i++)
				fds[nfds++] = guest_mem().fd;
			int efd = -1;
			if (ctl & 4)
				fds[nfds++] = efd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
			bool alive = dev.run(m, fds, nfds);
			if (efd >= 0)
				close(efd);
			if (!alive)
				break;
		}
		ovx_mbuf *pkts[4];
		for (int i = 0; i < 4; i++) {
			pkts[i] = ovx_pktmbuf_alloc(pool);
			memset(ovx_pktmbuf_append(pkts[i], 100), 0x5a, 100);
		}
		uint16_t sent = ovx_vhost_enqueue_burst(dev.vid, 0, pkts, 4);
		(void)sent;
		for (ovx_mbuf *p : pkts)
			ovx_pktmbuf_free(p);
		ovx_mbuf *out[8];
		uint16_t n = ovx_vhost_dequeue_burst(dev.vid, 1, pool, out, 8);
		for (uint16_t i = 0; i < n; i++)
			ovx_pktmbuf_free(out[i]);
	}
	if (vhost_test::open_fd_count() != before)
		abort(); /* a descriptor outlived its connection */
	if (ovx_mempool_avail_count(pool) != 256)
		abort(); /* a buffer was lost */
	return 0;
}
