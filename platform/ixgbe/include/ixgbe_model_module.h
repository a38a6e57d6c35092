/*
 * Module memories for the 82599 model's cages, written from the model's
 * own reading of the SFF tables (SFF-8472 for SFP+, SFF-8436 for QSFP+):
 *
 *   auto &mem = *card.function(0).module();
 *   ovx::model::sfp_module(mem, ovx::model::SfpKind::sr, 0x00176A);
 *   ovx::model::qsfp_module(mem, ovx::model::QsfpKind::active_optical, 0x009065);
 */
#ifndef IXGBE_MODEL_MODULE_H
#define IXGBE_MODEL_MODULE_H

#include <stdint.h>

#include "model_i2c.h"

namespace ovx::model {

enum class SfpKind {
	sr, lr, passive, active_limiting, active_linear, base_sx, base_lx, base_t, sx_sr, lx_lr, none,
};
enum class QsfpKind { cr4, sr, lr, active, active_optical, sx_sr, none };

/* Clears the memory and writes identifier, compliance codes, cable bytes
 * and the OUI; `none` leaves it all zero (a part that is no SFP or QSFP). */
void sfp_module(I2cMemory &mem, SfpKind kind, uint32_t oui);
void qsfp_module(I2cMemory &mem, QsfpKind kind, uint32_t oui);

} // namespace ovx::model

#endif /* IXGBE_MODEL_MODULE_H */
