/*
 * Registering a service: the side a component (an event scheduler, a
 * receive adapter) uses to get a thread of execution it does not own.
 */
#ifndef OVX_SERVICE_COMPONENT_H
#define OVX_SERVICE_COMPONENT_H

#include <stdint.h>

#include "ovx_service.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One iteration of a service. */
typedef int32_t (*ovx_service_func)(void *args);

/* What a component registers; the library keeps a copy. */
struct ovx_service_spec {
	char name[OVX_SERVICE_NAME_MAX]; /* not empty */
	ovx_service_func callback;
	void *callback_data;
	uint32_t capabilities; /* OVX_SERVICE_MT_SAFE */
	int socket_id;
};

/* 0 and the id; -EINVAL without callback or with an empty name; -ENOSPC when all 64 slots are used. */
int32_t ovx_service_component_register(const struct ovx_service_spec *spec, uint32_t *service_id);
/*
 * 0; -EINVAL for an id above 63 or a free slot. When it returns, no lcore runs
 * the service any more: the component may free what its callback uses.
 */
int32_t ovx_service_component_unregister(uint32_t id);
/* The component's own wish: 1 running, 0 stopped. 0; -EINVAL. */
int32_t ovx_service_component_runstate_set(uint32_t id, uint32_t runstate);

/* Start-up: allocates the records and adds the lcores given the service role. */
int32_t ovx_service_init(void);

#ifdef __cplusplus
}
#endif

#endif /* OVX_SERVICE_COMPONENT_H */
