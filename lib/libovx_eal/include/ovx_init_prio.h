/*
 * Every constructor priority of the framework, in one place. The order of
 * registration before main is observable, so each registry whose order
 * matters has its place here:
 *
 *   101      the log facility: every later constructor may register a log type
 *   110      the buses, before the drivers that attach to them
 *   200-206  pool handlers: a pool in shared memory stores only its handler's
 *            index, so every process must register them in this order
 *   300-301  crypto drivers: a device records its driver's id, which is the
 *            driver's place in registration order
 *   65535    everything else (drivers, log types of components, ...)
 *
 * Constructors of equal priority run in link order. 0..100 are reserved by
 * the toolchain, and priorities run before the constructors without one
 * (ordinary C++ static initialisation), so the log registry is ready even
 * for those. A test checks the indexes and ids these give.
 */
#ifndef OVX_INIT_PRIO_H
#define OVX_INIT_PRIO_H

#define OVX_PRIO_LOG 101
#define OVX_PRIO_BUS 110

#define OVX_MEMPOOL_OPS_PRIO_RING_MP_MC 200 /* index 0 */
#define OVX_MEMPOOL_OPS_PRIO_RING_SP_SC 201 /* index 1 */
#define OVX_MEMPOOL_OPS_PRIO_RING_MP_SC 202 /* index 2 */
#define OVX_MEMPOOL_OPS_PRIO_RING_SP_MC 203 /* index 3 */
#define OVX_MEMPOOL_OPS_PRIO_STACK 204      /* index 4 */
#define OVX_MEMPOOL_OPS_PRIO_ZEDA 205       /* index 5 */
#define OVX_MEMPOOL_OPS_PRIO_ZEDA2 206      /* index 6 */

#define OVX_CRYPTO_DRIVER_PRIO_NULL 300      /* id 0 */
#define OVX_CRYPTO_DRIVER_PRIO_SCHEDULER 301 /* id 1 */

#define OVX_PRIO_LAST 65535

#endif /* OVX_INIT_PRIO_H */
