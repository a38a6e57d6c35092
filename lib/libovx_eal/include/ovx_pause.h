/* ovx_pause(): the processor's yield hint for spin-wait loops. */
#ifndef OVX_PAUSE_H
#define OVX_PAUSE_H

#include "ovx_arch_pause.h"

#endif /* OVX_PAUSE_H */
