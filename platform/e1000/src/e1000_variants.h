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
/* 82576 function 0: the PF end of the card's mailbox in the PF window. */
void declare_82576_mailbox(E1000Card &card, RegFile &r);

} // namespace ovx::model

#endif /* E1000_VARIANTS_H */
