/* Speeds, duplex values and speed/duplex bit sets of the 1 GbE layer. */
#ifndef E1000_DEFINES_H
#define E1000_DEFINES_H

#include "e1000_osdep.h"

constexpr u16 SPEED_10 = 10;
constexpr u16 SPEED_100 = 100;
constexpr u16 SPEED_1000 = 1000;
constexpr u16 HALF_DUPLEX = 1;
constexpr u16 FULL_DUPLEX = 2;

/* Speed/duplex bit sets: advertised, mask and forced. */
constexpr u16 ADVERTISE_10_HALF = 0x0001;
constexpr u16 ADVERTISE_10_FULL = 0x0002;
constexpr u16 ADVERTISE_100_HALF = 0x0004;
constexpr u16 ADVERTISE_100_FULL = 0x0008;
constexpr u16 ADVERTISE_1000_HALF = 0x0010; /* never advertised */
constexpr u16 ADVERTISE_1000_FULL = 0x0020;
constexpr u16 E1000_ALL_SPEED_DUPLEX = 0x002f;
constexpr u16 E1000_ALL_NOT_GIG = 0x000f;
constexpr u16 E1000_ALL_10_SPEED = 0x0003;
constexpr u16 E1000_ALL_HALF_DUPLEX = 0x0005;
constexpr u16 E1000_ALL_100_SPEED = 0x000c;

/* Adaptive inter-frame spacing. */
constexpr u16 IFS_MAX = 80;
constexpr u16 IFS_MIN = 40;
constexpr u16 IFS_STEP = 10;
constexpr u16 IFS_RATIO = 4;
constexpr u32 MIN_NUM_XMITS = 1000;

constexpr u32 E1000_COLLISION_DISTANCE = 63;
constexpr u32 FC_ETHERTYPE = 0x8808;
constexpr u32 FC_ADDR_HIGH_VALUE = 0x0100;
constexpr u32 FC_ADDR_LOW_VALUE = 0x00c28001;

/* LED_CTRL: one byte per LED. */
constexpr u32 LEDCTL_MODE_MASK = 0x0f;
constexpr u32 LEDCTL_IVRT = 0x40;
constexpr u32 LEDCTL_BLINK = 0x80;
constexpr u32 LEDCTL_MODE_LED_ON = 0x0e;
constexpr u32 LEDCTL_MODE_LED_OFF = 0x0f;

/* Polls of the generic MAC. */
constexpr unsigned MASTER_DISABLE_TIMEOUT = 800;
constexpr unsigned AUTO_READ_DONE_TIMEOUT = 10;
constexpr unsigned CTRL_8BIT_TIMEOUT = 640;
constexpr unsigned FIBER_LINK_UP_LIMIT = 50;

#endif /* E1000_DEFINES_H */
