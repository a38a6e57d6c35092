/*
 * The zeda QMan and BMan model's decoders of EQCR entries, RCR entries
 * and management command lines, reached the way a driver reaches them:
 * lines written into the portals' cache-enabled windows and flushed, and
 * register writes through the register helpers.
 *
 * Input: records of one selector byte and a 64-byte line (short records
 * are padded with zeros). Selector bits 0-2: 0 an EQCR entry, 1 a QMan
 * command, 2 an RCR entry, 3 a BMan command, 4 a QMan register write
 * (offset in bytes 0-1, value in 2-5), 5 a look at the DQRR and a DCAP of
 * byte 0, 6 a BMan register write, 7 a cache operation (byte 0) at an
 * offset (bytes 1-2) of a portal's window. Bit 3 picks the portal; bit 7
 * set gives the entry the valid bit the model expects, so most records
 * reach past the phase check.
 */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "ovx_cache.h"
#include "ovx_io.h"
#include "qm_gen1.h"
#include "zeda_qbman_model.h"

using namespace ovx::qm::gen1;

namespace {

struct Ring {
	unsigned idx = 0;
	uint8_t vb = VB;
	void next(unsigned size)
	{
		if (++idx == size) {
			idx = 0;
			vb ^= VB;
		}
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	ovx::zeda_model::QbmanConfig cfg;
	cfg.qman_portals = 2;
	cfg.bman_portals = 2;
	ovx::zeda_model::QbmanModel hw(cfg);
	if (!hw.ok())
		return 0;
	uint8_t *qce[2], *qci[2], *bce[2], *bci[2];
	for (unsigned p = 0; p < 2; p++) {
		hw.portal_attach(0, p, true);
		hw.portal_attach(1, p, true);
		qce[p] = static_cast<uint8_t *>(hw.portal_cena(0, p));
		qci[p] = static_cast<uint8_t *>(hw.portal_cinh(0, p));
		bce[p] = static_cast<uint8_t *>(hw.portal_cena(1, p));
		bci[p] = static_cast<uint8_t *>(hw.portal_cinh(1, p));
		ovx_io_write32(qci[p] + QCI_CFG, __builtin_bswap32(0x0AF200A0));
		ovx_io_write32(qci[p] + QCI_DQRR_SDQCR, __builtin_bswap32(0x31AB8000 | 0x4000));
	}
	Ring eq[2], rc[2], qmc[2], bmc[2];
	for (unsigned p = 0; p < 2; p++) {
		qmc[p].vb = VB;
		bmc[p].vb = VB;
	}
	size_t at = 0;
	while (at < size) {
		const uint8_t sel = data[at++];
		uint8_t line[LINE] = {};
		const size_t n = size - at < LINE ? size - at : LINE;
		memcpy(line, data + at, n);
		at += n;
		const unsigned p = (sel >> 3) & 1;
		const bool phase = (sel & 0x80) != 0;
		uint8_t *dst = nullptr;
		switch (sel & 7) {
		case 0:
			dst = qce[p] + QCE_EQCR + eq[p].idx * LINE;
			if (phase)
				line[0] = uint8_t((line[0] & ~VB) | eq[p].vb);
			eq[p].next(EQCR_SIZE);
			break;
		case 1:
			dst = qce[p] + QCE_CR;
			if (phase)
				line[0] = uint8_t((line[0] & ~VB) | qmc[p].vb);
			qmc[p].vb ^= VB;
			break;
		case 2:
			dst = bce[p] + BCE_RCR + rc[p].idx * LINE;
			if (phase)
				line[0] = uint8_t((line[0] & ~VB) | rc[p].vb);
			rc[p].next(RCR_SIZE);
			break;
		case 3:
			dst = bce[p] + BCE_CR;
			if (phase)
				line[0] = uint8_t((line[0] & ~VB) | bmc[p].vb);
			bmc[p].vb ^= VB;
			break;
		case 4:
			ovx_io_write32(qci[p] + (be16(line) & 0x3FFC), __builtin_bswap32(be32(line + 2)));
			continue;
		case 5:
			ovx_cache_line_clean_inval(qce[p] + QCE_DQRR);
			ovx_io_write32(qci[p] + QCI_DQRR_DCAP, __builtin_bswap32(line[0] | uint32_t(be16(line + 1)) << 16));
			continue;
		case 6:
			ovx_io_write32(bci[p] + (be16(line) & 0x3FFC), __builtin_bswap32(be32(line + 2)));
			continue;
		case 7: {
			uint8_t *base = (line[0] & 4) ? bce[p] : qce[p];
			volatile void *l = base + (be16(line + 1) & (PORTAL_LEN - 1));
			switch (line[0] & 3) {
			case 0: ovx_cache_line_zero(l); break;
			case 1: ovx_cache_line_clean(l); break;
			case 2: ovx_cache_line_clean_inval(l); break;
			default: ovx_cache_line_prefetch(l); break;
			}
			continue;
		}
		}
		/* Body first, verb last, then the flush that hands it over. */
		memcpy(dst + 1, line + 1, LINE - 1);
		__atomic_store_n(dst, line[0], __ATOMIC_RELEASE);
		ovx_cache_line_clean(dst);
	}
	return 0;
}
