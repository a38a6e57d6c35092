/* Random DQRR entries, pull results, enqueue responses, management
 * responses and congestion messages, written where the hardware writes
 * them, into the software portal's dequeue and completion paths; and
 * random enqueue responses into the DPIO's reclaim; enqueues against any
 * consumer index and array grant. The portal runs over plain memory, so
 * every word it reads is the input's.
 *
 * Input: byte 0 picks revision and access method; then records of one
 * operation byte and a 64-byte line. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_zeda2_dpio.h"
#include "qbman_portal.h"

namespace {

struct Mode {
	uint32_t rev;
	bool memback;
};
const Mode kModes[] = {
	{QMAN_REV_4000, false}, {QMAN_REV_4100, false}, {QMAN_REV_5000, false}, {QMAN_REV_5000, true}};

[[noreturn]] void fail(const char *what)
{
	fprintf(stderr, "fuzz_qbman_results: %s\n", what);
	abort();
}

/* The enqueue ring never counts more free entries than those not in
 * flight, whatever consumer index the input reported. */
void check_eqcr(const qbman_swp *s)
{
	const uint32_t size = s->eqcr.pi_ring_size;
	const uint32_t in_flight = (s->eqcr.pi - s->eqcr.ci) & (2 * size - 1);
	if (in_flight > size || s->eqcr.available < 0 || uint32_t(s->eqcr.available) + in_flight != size)
		fail("enqueue ring free count beyond what the manager consumed");
}

/* One pull outstanding at most: the count is 0 or 1, whatever the input. */
void check_vdq(const qbman_swp *s)
{
	if (s->vdq.available > 1)
		fail("pull credit above one");
}

void read_result(const qbman_result *r)
{
	uint64_t sink = qbman_result_is_DQ(r) + qbman_result_is_FQDAN(r) + qbman_result_is_CDAN(r) +
		qbman_result_is_CSCN(r) + qbman_result_is_BPSCN(r) + qbman_result_is_CGCU(r) +
		qbman_result_is_FQRN(r) + qbman_result_is_FQRNI(r) + qbman_result_is_FQPN(r);
	sink += qbman_result_DQ_flags(r) + qbman_result_DQ_seqnum(r) + qbman_result_DQ_odpid(r) +
		qbman_result_DQ_fqid(r) + qbman_result_DQ_byte_count(r) + qbman_result_DQ_frame_count(r) +
		qbman_result_DQ_fqd_ctx(r);
	const qbman_fd *fd = qbman_result_DQ_fd(r);
	sink += fd->addr + fd->len + fd->bpid_offset + fd->frc + fd->ctrl + fd->flc;
	sink += qbman_result_SCN_state(r) + qbman_result_SCN_rid(r) + qbman_result_SCN_ctx(r);
	sink += qbman_result_bpscn_bpid(r) + qbman_result_bpscn_has_free_bufs(r) +
		qbman_result_bpscn_is_depleted(r) + qbman_result_bpscn_is_surplus(r) + qbman_result_bpscn_ctx(r);
	sink += qbman_result_cgcu_cgid(r) + qbman_result_cgcu_icnt(r);
	volatile uint64_t keep = sink;
	(void)keep;
}

void eqresp_reclaim(qbman_swp *s, const uint8_t *data, size_t n)
{
	static qbman_result ring[ZEDA2_EQRESP_RING];
	static zeda2_eqresp_metadata meta[ZEDA2_EQRESP_RING];
	static unsigned freed;
	zeda2_dpio_dev d{};
	d.sw_portal = s;
	d.eqresp = ring;
	d.eqresp_meta = meta;
	d.eqresp_ci = uint16_t(data[0] % ZEDA2_EQRESP_RING);
	d.eqresp_pi = uint16_t(data[1] % ZEDA2_EQRESP_RING);
	for (unsigned i = 0; i < ZEDA2_EQRESP_RING; i++) {
		memcpy(&ring[i], data + (i * 7) % (n - 63), 64);
		meta[i].queue = &freed;
		meta[i].free_eqresp_buf = [](void *q, uint16_t ci) {
			if (ci >= ZEDA2_EQRESP_RING)
				fail("rejected frame index out of the ring");
			++*static_cast<unsigned *>(q);
		};
		read_result(&ring[i]);
		(void)qbman_result_eqresp_rc(&ring[i]);
		volatile uint64_t a = qbman_result_eqresp_fd(&ring[i])->addr;
		(void)a;
	}
	zeda2_dpio_dev *saved = ZEDA2_PER_LCORE_DPIO;
	ZEDA2_PER_LCORE_DPIO = &d;
	const uint32_t got = zeda2_free_eq_descriptors();
	ZEDA2_PER_LCORE_DPIO = saved;
	if (got > 32)
		fail("more free enqueue descriptors than the ring holds");
	if (d.eqresp_ci >= ZEDA2_EQRESP_RING)
		fail("reclaim index out of the ring");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 + 65)
		return 0;
	const Mode m = kModes[data[0] % 4];
	uint8_t *cena = static_cast<uint8_t *>(aligned_alloc(65536, QBMAN_CENA_MEMBACK_SIZE));
	uint8_t *cinh = static_cast<uint8_t *>(aligned_alloc(4096, QBMAN_CINH_SIZE));
	memset(cena, 0, QBMAN_CENA_MEMBACK_SIZE);
	memset(cinh, 0, QBMAN_CINH_SIZE);
	qbman_swp_desc desc{};
	desc.cena_area = cena;
	desc.cinh_area = cinh;
	desc.irq = -1;
	desc.idx = 5;
	desc.qman_version = m.rev;
	desc.eqcr_mode = data[0] & 4 ? QBMAN_EQCR_MODE_ARRAY : QBMAN_EQCR_MODE_RING;
	desc.cena_access_mode = m.memback ? QBMAN_CENA_ACCESS_MEMBACK : 1;
	qbman_swp *s = qbman_swp_init(&desc);
	if (s == nullptr)
		fail("set-up over clean memory refused");
	const unsigned dq_off = m.memback ? QBMAN_CENA_SWP_DQRR_MEM(0) : QBMAN_CENA_SWP_DQRR(0);
	qbman_result *storage = static_cast<qbman_result *>(aligned_alloc(64, 32 * sizeof(qbman_result)));
	memset(storage, 0, 32 * sizeof(qbman_result));
	bool pulled = false;

	for (size_t at = 1; at + 65 <= size; at += 65) {
		const uint8_t op = data[at];
		const uint8_t *line = data + at + 1;
		switch (op % 6) {
		case 0: { /* a DQRR entry where the next one is due */
			uint8_t *slot = cena + dq_off + 64 * s->dqrr.next_idx;
			memcpy(slot, line, 64);
			if (op & 0x80) /* most often in phase, so the walk goes on */
				slot[0] = uint8_t((slot[0] & ~QB_VALID_BIT) | s->dqrr.valid_bit);
			/* The 4.0 portal reads the producer index first. */
			ovx_io_write32(cinh + QBMAN_CINH_SWP_DQPI, line[2]);
			const qbman_result *r = qbman_swp_dqrr_next(s);
			if (r != nullptr) {
				const uint8_t *p = reinterpret_cast<const uint8_t *>(r);
				if (p < cena + dq_off || p >= cena + dq_off + 64 * s->dqrr.dqrr_size)
					fail("DQRR entry outside the ring");
				read_result(r);
				const uint8_t idx = qbman_get_dqrr_idx(r);
				read_result(qbman_get_dqrr_from_idx(s, idx));
				if (op & 0x40)
					qbman_swp_dqrr_consume(s, r);
			}
			break;
		}
		case 1: { /* a pull and results in its storage */
			if (!pulled) {
				qbman_pull_desc pd;
				qbman_pull_desc_clear(&pd);
				qbman_pull_desc_set_storage(&pd, storage, reinterpret_cast<uintptr_t>(storage), 1);
				qbman_pull_desc_set_numframes(&pd, uint8_t(line[0] % 32 + 1));
				qbman_pull_desc_set_token(&pd, line[1]);
				qbman_pull_desc_set_fq(&pd, uint32_t(line[2]) << 16 | line[3]);
				pulled = qbman_swp_pull(s, &pd) == 0;
			}
			const unsigned k = line[4] % 32;
			memcpy(&storage[k], line, 64);
			for (unsigned i = 0; i < 32; i++) {
				const int got = i == 0 ? qbman_result_has_new_result(s, &storage[0])
						       : (op & 0x80 ? qbman_check_command_complete(&storage[i])
								    : qbman_check_new_result(&storage[i]));
				if (!got)
					continue;
				read_result(&storage[i]);
				if (s->vdq.available == 1)
					pulled = false;
			}
			break;
		}
		case 2: /* enqueue responses into the reclaim */
			eqresp_reclaim(s, data + at, size - at);
			break;
		case 3: { /* a management response on both response lines */
			if (m.memback) {
				memcpy(cena + QBMAN_CENA_SWP_RR_MEM, line, 64);
			} else {
				memcpy(cena + QBMAN_CENA_SWP_RR(0), line, 64);
				memcpy(cena + QBMAN_CENA_SWP_RR(QB_VALID_BIT), line, 64);
			}
			switch (line[5] % 5) {
			case 0: {
				const unsigned n = line[6] % 9; /* 0 and 8 are refused */
				uint64_t *bufs = static_cast<uint64_t *>(malloc(sizeof(uint64_t) * (n ? n : 1)));
				const int got = qbman_swp_acquire(s, uint16_t(line[7]), bufs, n);
				if (got > int(n))
					fail("acquire reports more buffers than asked for");
				free(bufs);
				break;
			}
			case 1:
				(void)qbman_swp_alt_fq_state(s, uint32_t(line[6]) << 24 | line[7],
							     line[8] & 1 ? QBMAN_FQ_XON : QBMAN_FQ_XOFF);
				break;
			case 2:
				(void)qbman_swp_CDAN_set_context_enable(s, uint16_t(line[6]), line[9]);
				break;
			case 3: {
				qbman_result st;
				if (qbman_fq_query_state(s, line[6], &st) == 0) {
					volatile uint32_t v = qbman_fq_state_frame_count(&st) + qbman_fq_state_byte_count(&st);
					(void)v;
				}
				break;
			}
			default:
				(void)qbman_swp_fq_schedule(s, line[6]);
				break;
			}
			break;
		}
		case 4: { /* a congestion state-change message at its address */
			qbman_result msg;
			memcpy(&msg, line, 64);
			read_result(&msg);
			break;
		}
		default: { /* an enqueue, consuming a DQRR slot the input names */
			qbman_eq_desc d;
			qbman_eq_desc_clear(&d);
			qbman_eq_desc_set_no_orp(&d, line[0] & 1);
			qbman_eq_desc_set_fq(&d, uint32_t(line[1]) << 8 | line[2]);
			if (line[3] & 1)
				qbman_eq_desc_set_dca(&d, 1, line[4], line[3] & 2);
			qbman_eq_desc_set_token(&d, line[5]);
			qbman_fd fd;
			memcpy(&fd, line + 32, sizeof(fd));
			/* The consumer index as the hardware left it. */
			memcpy(cena + (m.memback ? QBMAN_CENA_SWP_EQCR_CI_MEMBACK : QBMAN_CENA_SWP_EQCR_CI), line + 8, 4);
			ovx_io_write32(cinh + QBMAN_CINH_SWP_EQCR_CI, uint32_t(line[9]));
			ovx_io_write32(cinh + QBMAN_CINH_SWP_EQAR, uint32_t(line[10]) << 1);
			uint32_t flags[4] = {uint32_t(line[11]) << 24, 0, 0, 0};
			/* What lies after the enqueue ring (the dequeue ring, the
			 * releases and the commands) is no enqueue's to write. */
			const size_t past = 64 * s->eqcr.pi_ring_size, end = m.memback ? 0x1800 : QBMAN_CENA_DIRECT_SIZE;
			uint8_t before[0x1800];
			memcpy(before, cena + past, end - past);
			const int n = op & 0x80 ? qbman_swp_enqueue_multiple(s, &d, &fd, flags, 1)
						: qbman_swp_enqueue(s, &d, &fd);
			if (n > 1)
				fail("enqueue took more frames than given");
			if (memcmp(before, cena + past, end - past) != 0)
				fail("enqueue entry written outside the ring");
			check_eqcr(s);
			break;
		}
		}
		check_vdq(s);
	}
	qbman_swp_finish(s);
	free(storage);
	free(cinh);
	free(cena);
	return 0;
}
