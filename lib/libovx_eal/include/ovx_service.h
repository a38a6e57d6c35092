/*
 * Service cores.
 *
 * A service is a callback called over and over. Lcores given the service
 * role run the services mapped to them in a loop; an application may also
 * run one iteration on its own lcore. A service runs while the
 * application's and the component's run states are both 1 (and, with the
 * start check on, while at least one lcore is mapped to it). A service that
 * is not multi-thread safe never runs on two lcores at once.
 *
 * Control calls come from the master or an application thread, one at a
 * time; the runners read masks, flags and run states without locks.
 */
#ifndef OVX_SERVICE_H
#define OVX_SERVICE_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVX_SERVICE_NAME_MAX 32
#define OVX_SERVICE_NUM_MAX 64
/* The callback may run on several lcores at once. */
#define OVX_SERVICE_MT_SAFE (1U << 0)

/* Registered services. */
uint32_t ovx_service_get_count(void);
/* 0 and the id of the first registered service of that name; -EINVAL without an output; -ENODEV none. */
int32_t ovx_service_get_by_name(const char *name, uint32_t *service_id);
/* The name, or null. */
const char *ovx_service_get_name(uint32_t id);
/* 1 when the service has the capability, 0 when not; -EINVAL. */
int32_t ovx_service_probe_capability(uint32_t id, uint32_t capability);

/* 0 / mapped (1 or 0); -EINVAL for an unregistered id or an lcore that is not a service lcore. */
int32_t ovx_service_map_lcore_set(uint32_t id, uint32_t lcore, uint32_t enable);
int32_t ovx_service_map_lcore_get(uint32_t id, uint32_t lcore);

/* The application's wish: 1 running, 0 stopped. 0; -EINVAL. */
int32_t ovx_service_runstate_set(uint32_t id, uint32_t runstate);
/* 1 when the service runs, 0 when not; -EINVAL. */
int32_t ovx_service_runstate_get(uint32_t id);
/* Both always 0; an invalid id is ignored. */
int32_t ovx_service_set_stats_enable(uint32_t id, int32_t enable);
int32_t ovx_service_set_runstate_mapped_check(uint32_t id, int32_t enable);

/*
 * Runs one iteration on the calling lcore. With serialize_mt_unsafe the call
 * counts as a mapped lcore, so a service that is not multi-thread safe and
 * is mapped elsewhere is refused. 0; -EINVAL; -EBUSY busy; -ENOEXEC not running.
 */
int32_t ovx_service_run_iter_on_app_lcore(uint32_t id, uint32_t serialize_mt_unsafe);

/* 0 (the result of waiting for the lcore); -EINVAL; -EALREADY already a service lcore. */
int32_t ovx_service_lcore_add(uint32_t lcore);
/* 0; -EINVAL; -EBUSY while it runs. */
int32_t ovx_service_lcore_del(uint32_t lcore);
/* The launch result; -EINVAL; -EALREADY already running. */
int32_t ovx_service_lcore_start(uint32_t lcore);
/* 0; -EINVAL; -EALREADY already stopped; -EBUSY when it is the only lcore of a running service. */
int32_t ovx_service_lcore_stop(uint32_t lcore);
int32_t ovx_service_lcore_reset_all(void);
int32_t ovx_service_lcore_count(void);
/* The service lcores in ascending order; the count, -EINVAL without array, -ENOMEM array too small. */
int32_t ovx_service_lcore_list(uint32_t array[], uint32_t n);
/* Services mapped to the lcore; -EINVAL; -ENOTSUP not a service lcore. */
int32_t ovx_service_lcore_count_services(uint32_t lcore);

/* Starts every service lcore and maps the registered services round-robin. 0; -ENOTSUP no service lcore; -ENODEV; -ENOEXEC. */
int32_t ovx_service_start_with_defaults(void);

/* id 0xFFFFFFFF: every service and service lcore (their counters are reset). 0; -EINVAL. */
int32_t ovx_service_dump(FILE *f, uint32_t id);

#ifdef __cplusplus
}
#endif

#endif /* OVX_SERVICE_H */
