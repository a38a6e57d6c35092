/* The portal device layer (process.h). */
#include "process.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ovx_devfile.h"

namespace {

int fd = -1;
pthread_mutex_t fd_lock = PTHREAD_MUTEX_INITIALIZER;

struct zeda_irq_entry {
	int irq;
	qbman_irq_handler_t handler;
	unsigned long flags;
	const char *name;
	void *arg;
	zeda_irq_entry *prev, *next;
};

zeda_irq_entry *irq_list;
pthread_mutex_t irq_lock = PTHREAD_MUTEX_INITIALIZER;

/* A lock that cannot be taken or given back leaves the state unknown. */
void locked(pthread_mutex_t *m, bool take, const char *step)
{
	if ((take ? pthread_mutex_lock(m) : pthread_mutex_unlock(m)) != 0) {
		fprintf(stderr, "zeda: %s: %s of the lock failed\n", step, take ? "taking" : "release");
		abort();
	}
}

/* 0 once the device is open, else -ENODEV. */
int check_fd()
{
	if (__atomic_load_n(&fd, __ATOMIC_ACQUIRE) >= 0)
		return 0;
	locked(&fd_lock, true, "check_fd");
	if (fd < 0)
		__atomic_store_n(&fd, ovx_devfile_open("/dev/kyr-uszeda", O_RDWR | O_CLOEXEC), __ATOMIC_RELEASE);
	locked(&fd_lock, false, "check_fd");
	return fd >= 0 ? 0 : -ENODEV;
}

int request(unsigned long req, void *arg)
{
	return ovx_devfile_ioctl(fd, req, arg) == 0 ? 0 : -errno;
}

int raw_alloc(uint32_t type, struct zeda_raw_portal *portal)
{
	if (check_fd() < 0)
		return -ENODEV;
	zeda_ioctl_raw_portal in{};
	in.type = type;
	if (type == zeda_portal_qman) {
		in.enable_stash = portal->enable_stash;
		in.cpu = portal->cpu;
		in.cache = portal->cache;
		in.window = portal->window;
		in.sdest = portal->sdest;
	}
	in.index = portal->index;
	const int ret = request(ZEDA_IOCTL_ALLOC_RAW_PORTAL, &in);
	if (ret != 0) {
		errno = -ret;
		perror("ioctl(ZEDA_IOCTL_ALLOC_RAW_PORTAL)");
		return ret;
	}
	portal->index = in.index;
	portal->cinh = in.cinh;
	portal->cena = in.cena;
	return 0;
}

int raw_free(uint32_t type, struct zeda_raw_portal *portal)
{
	if (check_fd() < 0)
		return -ENODEV;
	zeda_ioctl_raw_portal in{};
	in.type = type;
	in.index = portal->index;
	in.cinh = portal->cinh;
	in.cena = portal->cena;
	const int ret = request(ZEDA_IOCTL_FREE_RAW_PORTAL, &in);
	if (ret != 0) {
		errno = -ret;
		perror("ioctl(ZEDA_IOCTL_FREE_RAW_PORTAL)");
	}
	return ret;
}

} // namespace

int process_alloc(enum zeda_id_type id_type, uint32_t *base, uint32_t num, uint32_t align, int partial)
{
	if (check_fd() < 0)
		return -ENODEV;
	zeda_ioctl_id_alloc id{0, static_cast<uint32_t>(id_type), num, align, partial};
	const int ret = request(ZEDA_IOCTL_ID_ALLOC, &id);
	if (ret != 0)
		return ret;
	/* The caller's array holds num ids: more granted go straight back. */
	if (id.num > num) {
		process_release(id_type, id.base + num, id.num - num);
		id.num = num;
	}
	for (uint32_t i = 0; i < id.num; i++)
		base[i] = id.base + i;
	return static_cast<int>(id.num);
}

void process_release(enum zeda_id_type id_type, uint32_t base, uint32_t num)
{
	if (check_fd() < 0) {
		fprintf(stderr, "Process FD failure\n");
		return;
	}
	zeda_ioctl_id_range id{static_cast<uint32_t>(id_type), base, num};
	if (request(ZEDA_IOCTL_ID_RELEASE, &id) != 0)
		fprintf(stderr, "Process FD ioctl failure type %d base 0x%x num %d\n", static_cast<int>(id_type),
			base, static_cast<int>(num));
}

int process_reserve(enum zeda_id_type id_type, uint32_t base, uint32_t num)
{
	if (check_fd() < 0)
		return -ENODEV;
	zeda_ioctl_id_range id{static_cast<uint32_t>(id_type), base, num};
	return request(ZEDA_IOCTL_ID_RESERVE, &id);
}

int bman_alloc_bpid_range(uint32_t *result, uint32_t count, uint32_t align, int partial)
{
	return process_alloc(zeda_id_bpid, result, count, align, partial);
}

int qman_alloc_fqid_range(uint32_t *result, uint32_t count, uint32_t align, int partial)
{
	return process_alloc(zeda_id_fqid, result, count, align, partial);
}

int qman_alloc_pool_range(uint32_t *result, uint32_t count, uint32_t align, int partial)
{
	return process_alloc(zeda_id_qpool, result, count, align, partial);
}

int qman_alloc_cgrid_range(uint32_t *result, uint32_t count, uint32_t align, int partial)
{
	return process_alloc(zeda_id_cgrid, result, count, align, partial);
}

void bman_release_bpid_range(uint32_t bpid, uint32_t count)
{
	process_release(zeda_id_bpid, bpid, count);
}

void qman_release_fqid_range(uint32_t fqid, uint32_t count)
{
	process_release(zeda_id_fqid, fqid, count);
}

void qman_release_pool_range(uint32_t pool, uint32_t count)
{
	process_release(zeda_id_qpool, pool, count);
}

void qman_release_cgrid_range(uint32_t cgrid, uint32_t count)
{
	process_release(zeda_id_cgrid, cgrid, count);
}

int bman_reserve_bpid_range(uint32_t bpid, uint32_t count)
{
	return process_reserve(zeda_id_bpid, bpid, count);
}

int qman_reserve_fqid_range(uint32_t fqid, uint32_t count)
{
	return process_reserve(zeda_id_fqid, fqid, count);
}

int qman_reserve_pool_range(uint32_t pool, uint32_t count)
{
	return process_reserve(zeda_id_qpool, pool, count);
}

int qman_reserve_cgrid_range(uint32_t cgrid, uint32_t count)
{
	return process_reserve(zeda_id_cgrid, cgrid, count);
}

int process_portal_map(struct zeda_ioctl_portal_map *params)
{
	if (check_fd() < 0)
		return -ENODEV;
	const int ret = request(ZEDA_IOCTL_PORTAL_MAP, params);
	if (ret != 0) {
		errno = -ret;
		perror("ioctl(ZEDA_IOCTL_PORTAL_MAP)");
	}
	return ret;
}

int process_portal_unmap(struct zeda_portal_map *map)
{
	if (check_fd() < 0)
		return -ENODEV;
	zeda_portal_map m = *map;
	const int ret = request(ZEDA_IOCTL_PORTAL_UNMAP, &m);
	if (ret != 0) {
		errno = -ret;
		perror("ioctl(ZEDA_IOCTL_PORTAL_UNMAP)");
	}
	return ret;
}

int process_portal_irq_map(int irq_fd, struct zeda_ioctl_irq_map *irq)
{
	irq->fd = static_cast<uint32_t>(__atomic_load_n(&fd, __ATOMIC_ACQUIRE));
	return ovx_devfile_ioctl(irq_fd, ZEDA_IOCTL_PORTAL_IRQ_MAP, irq) == 0 ? 0 : -errno;
}

void process_portal_irq_unmap(int irq_fd)
{
	ovx_devfile_close(irq_fd);
}

int qman_allocate_raw_portal(struct zeda_raw_portal *portal)
{
	return raw_alloc(zeda_portal_qman, portal);
}

int bman_allocate_raw_portal(struct zeda_raw_portal *portal)
{
	return raw_alloc(zeda_portal_bman, portal);
}

int qman_free_raw_portal(struct zeda_raw_portal *portal)
{
	return raw_free(zeda_portal_qman, portal);
}

int bman_free_raw_portal(struct zeda_raw_portal *portal)
{
	return raw_free(zeda_portal_bman, portal);
}

int qbman_request_irq(int irq, qbman_irq_handler_t handler, unsigned long flags, const char *name, void *arg)
{
	auto *e = static_cast<zeda_irq_entry *>(calloc(1, sizeof(zeda_irq_entry)));
	if (e == nullptr)
		return -ENOMEM;
	e->irq = irq;
	e->handler = handler;
	e->flags = flags;
	e->name = name;
	e->arg = arg;
	locked(&irq_lock, true, "process_interrupt_install");
	e->next = irq_list;
	if (irq_list != nullptr)
		irq_list->prev = e;
	irq_list = e;
	locked(&irq_lock, false, "process_interrupt_install");
	return 0;
}

int qbman_free_irq(int irq, void *arg)
{
	(void)arg;
	locked(&irq_lock, true, "process_interrupt_remove");
	zeda_irq_entry *e = irq_list;
	while (e != nullptr && e->irq != irq)
		e = e->next;
	if (e != nullptr) {
		if (e->prev != nullptr)
			e->prev->next = e->next;
		else
			irq_list = e->next;
		if (e->next != nullptr)
			e->next->prev = e->prev;
	}
	locked(&irq_lock, false, "process_interrupt_remove");
	free(e);
	return 0;
}

int qbman_invoke_irq(int irq)
{
	locked(&irq_lock, true, "process_interrupt_find");
	zeda_irq_entry *e = irq_list;
	while (e != nullptr && e->irq != irq)
		e = e->next;
	qbman_irq_handler_t handler = e != nullptr ? e->handler : nullptr;
	void *arg = e != nullptr ? e->arg : nullptr;
	locked(&irq_lock, false, "process_interrupt_find");
	/* Called outside the lock: a handler may register or free. */
	return handler != nullptr ? handler(irq, arg) : 0;
}
