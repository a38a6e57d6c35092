/*
 * The registers of the later 1 GbE variants, declared on a function's
 * register file after the common ones (e1000_model.h).
 */
#ifndef E1000_VARIANTS_H
#define E1000_VARIANTS_H

#include "e1000_model.h"

namespace ovx::model {

/* i210: NVM control with flash present and the flash update, the
 * shadow-RAM write register, the iNVM words (all uninitialised). */
void declare_i210(E1000Card &card, RegFile &r);
/* 82576 function `index`: NVM control as QEMU's 82576 reports it (no
 * auto-read done bit); function 0 also the PF end of the card's mailbox. */
void declare_82576(E1000Card &card, RegFile &r, unsigned index);

} // namespace ovx::model

#endif /* E1000_VARIANTS_H */
