/*
 * Numbered frames for the virtio-user tests: every frame says which queue
 * and sequence number it is, its length and bytes follow from both, so a
 * receiver checks each frame it gets against what was sent.
 */
#ifndef VIRTIO_USER_TRAFFIC_H
#define VIRTIO_USER_TRAFFIC_H

#include <stdint.h>
#include <string.h>
#include <time.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ovx_ethdev.h"
#include "ovx_mbuf.h"

namespace vu_test {

constexpr uint16_t kEtherType = 0x88B5; /* local experimental */
constexpr size_t kSeqOff = 14;

inline uint32_t frame_len(uint32_t seq, uint16_t queue) { return 60 + ((seq * 7 + queue * 13) % 440); }

inline uint8_t frame_byte(uint32_t seq, uint16_t queue, size_t i)
{
	return (uint8_t)(seq * 31 + queue * 17 + i * 7);
}

inline void fill_frame(uint8_t *p, uint32_t seq, uint16_t queue)
{
	const uint32_t len = frame_len(seq, queue);
	static const uint8_t macs[12] = {0x02, 0, 0, 0, 0, 1, 0x02, 0, 0, 0, 0, 2};
	memcpy(p, macs, sizeof(macs));
	p[12] = kEtherType >> 8;
	p[13] = kEtherType & 0xFF;
	memcpy(p + kSeqOff, &seq, sizeof(seq));
	memcpy(p + kSeqOff + 4, &queue, sizeof(queue));
	for (size_t i = kSeqOff + 6; i < len; i++)
		p[i] = frame_byte(seq, queue, i);
}

/* Empty when the bytes are those of frame (seq, queue), else what differs. */
inline std::string check_frame(const uint8_t *p, size_t len, uint32_t seq, uint16_t queue)
{
	if (len != frame_len(seq, queue))
		return "length " + std::to_string(len) + ", sent " + std::to_string(frame_len(seq, queue));
	uint32_t got_seq;
	uint16_t got_queue;
	memcpy(&got_seq, p + kSeqOff, sizeof(got_seq));
	memcpy(&got_queue, p + kSeqOff + 4, sizeof(got_queue));
	if (got_seq != seq || got_queue != queue)
		return "frame " + std::to_string(got_seq) + "/" + std::to_string(got_queue) + " where " +
		       std::to_string(seq) + "/" + std::to_string(queue) + " was due";
	for (size_t i = kSeqOff + 6; i < len; i++)
		if (p[i] != frame_byte(seq, queue, i))
			return "byte " + std::to_string(i) + " differs";
	return {};
}

inline ovx_mbuf *make_frame(ovx_mempool *mp, uint32_t seq, uint16_t queue)
{
	ovx_mbuf *m = ovx_pktmbuf_alloc(mp);
	if (m == nullptr)
		return nullptr;
	auto *p = reinterpret_cast<uint8_t *>(ovx_pktmbuf_append(m, (uint16_t)frame_len(seq, queue)));
	fill_frame(p, seq, queue);
	return m;
}

inline double now_s()
{
	timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec * 1e-9;
}

/*
 * Sends `per_queue` numbered frames on each of `queues` transmit queues of
 * `port` and takes them back on the receive queue of the same number (what
 * is in between returns every frame on the queue it came by, in order),
 * checking each. `pump` runs between bursts (the far side of a back end in
 * this process). At most `window` frames of a queue are on their way at a
 * time. false on a wrong frame or when `limit_s` passes.
 */
inline bool exchange(uint16_t port, ovx_mempool *mp, uint16_t queues, uint32_t per_queue,
		     const std::function<void()> &pump, double limit_s = 60, uint32_t window = 96)
{
	std::vector<uint32_t> sent(queues, 0), got(queues, 0);
	uint64_t done = 0;
	const uint64_t total = (uint64_t)queues * per_queue;
	const double deadline = now_s() + limit_s;
	ovx_mbuf *burst[32];
	while (done < total) {
		if (now_s() > deadline) {
			ADD_FAILURE() << "only " << done << " of " << total << " frames came back in " << limit_s << " s";
			return false;
		}
		for (uint16_t q = 0; q < queues; q++) {
			uint16_t n = 0;
			while (n < 32 && sent[q] + n < per_queue && sent[q] + n - got[q] < window) {
				burst[n] = make_frame(mp, sent[q] + n, q);
				if (burst[n] == nullptr)
					break;
				n++;
			}
			const uint16_t out = n != 0 ? ovx_eth_tx_burst(port, q, burst, n) : 0;
			for (uint16_t i = out; i < n; i++)
				ovx_pktmbuf_free(burst[i]);
			sent[q] += out;
		}
		if (pump)
			pump();
		for (uint16_t q = 0; q < queues; q++) {
			const uint16_t n = ovx_eth_rx_burst(port, q, burst, 32);
			for (uint16_t i = 0; i < n; i++) {
				ovx_mbuf *m = burst[i];
				std::string err = m->nb_segs != 1 ? std::string("segmented frame")
								  : check_frame(ovx_pktmbuf_mtod(m, const uint8_t *),
										m->pkt_len, got[q], q);
				ovx_pktmbuf_free(m);
				if (!err.empty()) {
					for (uint16_t k = i + 1; k < n; k++)
						ovx_pktmbuf_free(burst[k]);
					ADD_FAILURE() << "queue " << q << ": " << err;
					return false;
				}
				got[q]++;
				done++;
			}
		}
	}
	return true;
}

} // namespace vu_test

#endif
