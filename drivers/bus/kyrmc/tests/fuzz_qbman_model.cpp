/* Random enqueue, release, pull and management entries into the portal
 * model's decoders, handed over by cleans (direct access) and doorbells
 * (memory-backed access), with random register writes between. The model
 * answers or counts each entry; every IO address it is given lands in one
 * scratch area, so a write outside it is a finding.
 *
 * Input: byte 0 picks revision and access method; then records of one
 * operation byte, a register word and a 64-byte line. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_cache.h"
#include "ovx_io.h"
#include "qm_engine.h"
#include "zeda2_portal_model.h"
#include "zeda2_qbman_model_regs.h"

using namespace ovx;
namespace qb = ovx::zeda2_model::qb;

namespace {

const uint32_t kRevs[] = {0x04000000, 0x04010000, 0x05000000, 0x05000000};

/* A pull of 32 results, plus one line either side the model must not reach. */
alignas(64) uint8_t scratch[64 * 34];

const uint32_t kLines[] = {qb::CE_EQCR, qb::CE_EQCR + 64 * 3, qb::CE_EQCR + 64 * 7, qb::CE_RCR,
			   qb::CE_RCR + 64 * 5, qb::CE_CMD, qb::CE_VDQ, qb::MB_RCR, qb::MB_CMD, qb::MB_VDQ,
			   qb::CE_DQRR, qb::CE_EQCR + 64 * 31};
const uint32_t kRegs[] = {qb::CI_EQCR_PI, qb::CI_CR_RT, qb::CI_VDQCR_RT, qb::CI_EQCR_AM_RT, qb::CI_EQCR_AM_RT + 8,
			  qb::CI_RCR_AM_RT, qb::CI_RCR_AM_RT + 4, qb::CI_DCAP, qb::CI_SDQCR, qb::CI_RCR_PI,
			  qb::CI_DQRR_ITR, qb::CI_ITPR, qb::CI_IER, qb::CI_ISR, qb::CI_EQCR_AM_RT2 + 60, qb::CI_CFG};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size < 1 + 69)
		return 0;
	const unsigned mi = data[0] % 4;
	const bool memback = mi == 3;
	uint8_t *cena = static_cast<uint8_t *>(aligned_alloc(65536, qb::MB_LEN));
	uint8_t *cinh = static_cast<uint8_t *>(aligned_alloc(4096, qb::CI_LEN));
	memset(cena, 0, qb::MB_LEN);
	memset(cinh, 0, qb::CI_LEN);
	memset(scratch, 0, sizeof(scratch));
	{
		qm::Engine qm;
		qm.fq_create(1, {});
		qm.fq_create(0x100, {});
		qm.bp_create(1, 1000);
		qm.bp_create(5, 16);
		zeda2_model::PortalModel model(qm, cena, cinh, zeda2_model::PortalConfig{kRevs[mi], 0});
		if (!model.ok())
			abort();
		model.set_dma([](uint64_t iova) -> void * {
			return iova & 1 ? nullptr : scratch + 64;
		});
		ovx_io_write32(cinh + qb::CI_CFG, memback ? 0x81B8FF : (data[0] & 4 ? 0x803B3F : 0x813A3F));
		for (size_t at = 1; at + 69 <= size; at += 69) {
			const uint8_t op = data[at];
			uint32_t reg;
			memcpy(&reg, data + at + 1, 4);
			const uint32_t line = kLines[(op >> 3) % (sizeof(kLines) / sizeof(kLines[0]))];
			memcpy(cena + line, data + at + 5, 64);
			switch (op % 5) {
			case 0:
				ovx_cache_line_clean(cena + line);
				break;
			case 1:
				ovx_io_write32(cinh + kRegs[reg % (sizeof(kRegs) / sizeof(kRegs[0]))], reg >> 4);
				break;
			case 2:
				(void)ovx_io_read32(cinh + (reg & 1 ? qb::CI_EQAR : qb::CI_RAR));
				break;
			case 3:
				if (reg & 1)
					model.reset();
				else
					model.set_enabled(reg & 2);
				break;
			default:
				model.pump();
				break;
			}
		}
		model.pump();
		for (unsigned i = 0; i < 64; i++)
			if (scratch[i] != 0 || scratch[64 * 33 + i] != 0)
				abort(); /* written outside the result area */
		if (qm.bp_free(1) < 0 || qm.bp_free(5) < 0)
			abort();
	}
	free(cinh);
	free(cena);
	return 0;
}
