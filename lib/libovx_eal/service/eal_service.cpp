/*
 * Service cores: the service table, the service lcores and their runner.
 *
 * Writers (control calls, one thread at a time) publish with release or
 * sequentially consistent stores; runners read flags, run states and masks
 * with acquire or sequentially consistent loads and never lock, except the
 * run lock of a service that is not multi-thread safe and is mapped to more
 * than one lcore.
 *
 * Every runner round (and every iteration run on an application lcore) is
 * bracketed by a per-lcore round counter, odd while the round runs. A
 * control call that must know no lcore still works with an old view
 * (unregistering a service, making an unlocked service locked) changes the
 * view, then waits for the rounds that were running to end.
 */
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <string.h>

#include "ovx_atomic.h"
#include "ovx_common.h"
#include "ovx_cycles.h"
#include "ovx_eal.h"
#include "ovx_launch.h"
#include "ovx_lcore.h"
#include "ovx_malloc.h"
#include "ovx_service.h"
#include "ovx_service_component.h"

namespace {

constexpr uint8_t SERVICE_F_REGISTERED = 1U << 0;
constexpr uint8_t SERVICE_F_STATS_ENABLED = 1U << 1;
constexpr uint8_t SERVICE_F_START_CHECK = 1U << 2;

constexpr int8_t RUNSTATE_STOPPED = 0;
constexpr int8_t RUNSTATE_RUNNING = 1;

constexpr uint32_t DUMP_ALL = UINT32_MAX;

struct ovx_service_record {
	ovx_service_spec spec;
	uint32_t run_lock;     /* 1 while an lcore runs a shared, unsafe callback */
	int8_t app_runstate;
	int8_t comp_runstate;
	uint8_t flags;         /* SERVICE_F_* */
	uint32_t mapped_lcores;
	uint64_t calls;
	uint64_t cycles;
} __ovx_cache_aligned;

struct ovx_service_lcore_state {
	uint64_t service_mask;
	uint8_t runstate;
	uint8_t is_service_lcore;
	uint64_t service_calls[OVX_SERVICE_NUM_MAX];
	uint64_t round; /* odd while a round runs on this lcore */
} __ovx_cache_aligned;

ovx_service_record *ovx_services;
ovx_service_lcore_state *lcore_states;
uint32_t ovx_service_count;
int ovx_service_library_initialized;

/* Iterations in progress on threads that have no lcore id. */
uint32_t foreign_rounds;
/* Rounds the calling thread is inside of (a callback may run an iteration). */
__thread unsigned round_depth;

template <typename T> T load(const T &v, int order = __ATOMIC_ACQUIRE)
{
	return __atomic_load_n(&v, order);
}
template <typename T> void store(T &v, T val, int order = __ATOMIC_RELEASE)
{
	__atomic_store_n(&v, val, order);
}

bool lcore_ok(uint32_t lcore)
{
	return ovx_service_library_initialized && lcore < OVX_MAX_LCORE;
}

bool service_lcore(uint32_t lcore)
{
	return lcore_ok(lcore) && lcore_states[lcore].is_service_lcore;
}

ovx_service_record *service_valid(uint32_t id)
{
	if (!ovx_service_library_initialized || id >= OVX_SERVICE_NUM_MAX)
		return nullptr;
	ovx_service_record *s = &ovx_services[id];
	return (load(s->flags, __ATOMIC_SEQ_CST) & SERVICE_F_REGISTERED) ? s : nullptr;
}

void set_flag(ovx_service_record *s, uint8_t flag, bool on)
{
	if (on)
		__atomic_fetch_or(&s->flags, flag, __ATOMIC_SEQ_CST);
	else
		__atomic_fetch_and(&s->flags, uint8_t(~flag), __ATOMIC_SEQ_CST);
}

void round_enter()
{
	if (round_depth++ != 0)
		return;
	unsigned lcore = ovx_lcore_id();
	/* Sequentially consistent, like the loads of the view in the round and
	 * the writer's change and its loads of the counters: either the writer
	 * sees this round, or this round sees the writer's new view. */
	if (lcore < OVX_MAX_LCORE)
		__atomic_fetch_add(&lcore_states[lcore].round, 1, __ATOMIC_SEQ_CST);
	else
		__atomic_fetch_add(&foreign_rounds, 1, __ATOMIC_SEQ_CST);
}

void round_leave()
{
	if (--round_depth != 0)
		return;
	unsigned lcore = ovx_lcore_id();
	if (lcore < OVX_MAX_LCORE)
		__atomic_fetch_add(&lcore_states[lcore].round, 1, __ATOMIC_RELEASE);
	else
		__atomic_fetch_sub(&foreign_rounds, 1, __ATOMIC_RELEASE);
}

/* Waits until every round that may have started before the caller's last
 * change has ended (the caller's own round excepted). */
void wait_for_rounds()
{
	unsigned me = ovx_lcore_id();
	for (unsigned l = 0; l < OVX_MAX_LCORE; l++) {
		if (l == me && round_depth != 0)
			continue;
		uint64_t r = load(lcore_states[l].round, __ATOMIC_SEQ_CST);
		if (r & 1) {
			while (load(lcore_states[l].round) == r)
				sched_yield();
		}
	}
	uint32_t own = (me >= OVX_MAX_LCORE && round_depth != 0) ? 1 : 0;
	while (load(foreign_rounds, __ATOMIC_SEQ_CST) > own)
		sched_yield();
}

void do_callback(ovx_service_record *s, uint32_t id, unsigned lcore)
{
	if (load(s->flags, __ATOMIC_RELAXED) & SERVICE_F_STATS_ENABLED) {
		uint64_t start = ovx_get_timer_cycles();
		s->spec.callback(s->spec.callback_data);
		uint64_t spent = ovx_get_timer_cycles() - start;
		/* Counters may lose counts of a multi-thread-safe service; they
		 * are relaxed atomics only so that a concurrent dump is defined. */
		store(s->cycles, load(s->cycles, __ATOMIC_RELAXED) + spent, __ATOMIC_RELAXED);
		store(s->calls, load(s->calls, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
		if (lcore < OVX_MAX_LCORE) {
			uint64_t &c = lcore_states[lcore].service_calls[id];
			store(c, load(c, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
		}
	} else {
		s->spec.callback(s->spec.callback_data);
	}
}

/* One call of service `id` when `mask` has it: 0, -EINVAL, -ENOEXEC not running, -EBUSY locked. */
int32_t service_run(uint32_t id, uint64_t mask, unsigned lcore)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	if (load(s->comp_runstate) != RUNSTATE_RUNNING || load(s->app_runstate) != RUNSTATE_RUNNING ||
	    !(mask & (UINT64_C(1) << id)))
		return -ENOEXEC;
	bool mt_safe = s->spec.capabilities & OVX_SERVICE_MT_SAFE;
	if (!mt_safe && load(s->mapped_lcores, __ATOMIC_SEQ_CST) > 1) {
		uint32_t unlocked = 0;
		if (!__atomic_compare_exchange_n(&s->run_lock, &unlocked, 1, false, __ATOMIC_ACQUIRE,
						 __ATOMIC_RELAXED))
			return -EBUSY;
		do_callback(s, id, lcore);
		store(s->run_lock, 0u);
	} else {
		do_callback(s, id, lcore);
	}
	return 0;
}

int32_t service_runner_func(void *)
{
	const unsigned lcore = ovx_lcore_id();
	ovx_service_lcore_state *cs = &lcore_states[lcore];
	while (load(cs->runstate) == RUNSTATE_RUNNING) {
		round_enter();
		uint64_t mask = load(cs->service_mask, __ATOMIC_SEQ_CST);
		for (uint32_t i = 0; mask != 0 && i < OVX_SERVICE_NUM_MAX; i++) {
			if (mask & (UINT64_C(1) << i))
				service_run(i, mask, lcore);
		}
		round_leave();
	}
	store(lcore_config[lcore].state, OVX_LCORE_WAIT);
	return 0;
}

void set_roles(uint32_t lcore, ovx_lcore_role_t role)
{
	ovx_eal_get_configuration()->lcore_role[lcore] = role;
	/* The lcore's own thread reads it when its function returns. */
	__atomic_store_n(&lcore_config[lcore].core_role, uint8_t(role), __ATOMIC_RELAXED);
}

/* Maps or unmaps; the caller checked the arguments. */
void map_lcore(ovx_service_record *s, uint32_t id, uint32_t lcore, bool enable)
{
	ovx_service_lcore_state *cs = &lcore_states[lcore];
	uint64_t bit = UINT64_C(1) << id;
	bool mapped = load(cs->service_mask) & bit;
	if (enable && !mapped) {
		uint32_t n = __atomic_add_fetch(&s->mapped_lcores, 1, __ATOMIC_SEQ_CST);
		/* An unsafe service that now gets a second lcore is run under its
		 * lock from now on; a call already running without the lock must end
		 * before the new lcore may start one. */
		if (n > 1 && !(s->spec.capabilities & OVX_SERVICE_MT_SAFE))
			wait_for_rounds();
		__atomic_fetch_or(&cs->service_mask, bit, __ATOMIC_SEQ_CST);
	} else if (!enable && mapped) {
		__atomic_fetch_and(&cs->service_mask, ~bit, __ATOMIC_SEQ_CST);
		/* The other way round: while this lcore may still be inside a
		 * locked call, the count must not drop to 1 and let the last lcore
		 * run without the lock. */
		if (load(s->mapped_lcores, __ATOMIC_SEQ_CST) == 2 &&
		    !(s->spec.capabilities & OVX_SERVICE_MT_SAFE))
			wait_for_rounds();
		__atomic_sub_fetch(&s->mapped_lcores, 1, __ATOMIC_SEQ_CST);
	}
}

void unmap_all(uint32_t lcore)
{
	uint64_t mask = load(lcore_states[lcore].service_mask);
	for (uint32_t i = 0; i < OVX_SERVICE_NUM_MAX; i++) {
		if (mask & (UINT64_C(1) << i))
			map_lcore(&ovx_services[i], i, lcore, false);
	}
}

} // namespace

extern "C" {

int32_t ovx_service_init(void)
{
	if (ovx_service_library_initialized) {
		printf("service library init() called, init flag %d\n",
		       ovx_service_library_initialized);
		return -EALREADY;
	}
	ovx_services = static_cast<ovx_service_record *>(ovx_zmalloc(
		"ovx_services", sizeof(ovx_service_record) * OVX_SERVICE_NUM_MAX, OVX_CACHE_LINE_SIZE));
	if (ovx_services == nullptr) {
		printf("error allocating ovx services array\n");
		return -ENOMEM;
	}
	lcore_states = static_cast<ovx_service_lcore_state *>(
		ovx_zmalloc("ovx_service_core_states", sizeof(ovx_service_lcore_state) * OVX_MAX_LCORE,
			    OVX_CACHE_LINE_SIZE));
	if (lcore_states == nullptr) {
		printf("error allocating core states array\n");
		ovx_free(ovx_services);
		ovx_services = nullptr;
		return -ENOMEM;
	}
	ovx_service_library_initialized = 1;
	unsigned master = ovx_get_master_lcore();
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		if (i != master && lcore_config[i].core_role == OVX_LCORE_ROLE_SERVICE)
			ovx_service_lcore_add(i);
	}
	return 0;
}

int32_t ovx_service_component_register(const struct ovx_service_spec *spec, uint32_t *service_id)
{
	if (!ovx_service_library_initialized || spec == nullptr || spec->callback == nullptr ||
	    spec->name[0] == '\0')
		return -EINVAL;
	uint32_t id = 0;
	while (id < OVX_SERVICE_NUM_MAX && (load(ovx_services[id].flags) & SERVICE_F_REGISTERED))
		id++;
	if (id == OVX_SERVICE_NUM_MAX)
		return -ENOSPC;
	ovx_service_record *s = &ovx_services[id];
	s->spec = *spec;
	s->spec.name[OVX_SERVICE_NAME_MAX - 1] = '\0';
	store(s->flags, uint8_t(SERVICE_F_REGISTERED | SERVICE_F_START_CHECK));
	ovx_service_count++;
	if (service_id != nullptr)
		*service_id = id;
	return 0;
}

int32_t ovx_service_component_unregister(uint32_t id)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	set_flag(s, SERVICE_F_REGISTERED, false);
	for (unsigned l = 0; l < OVX_MAX_LCORE; l++)
		__atomic_fetch_and(&lcore_states[l].service_mask, ~(UINT64_C(1) << id),
				   __ATOMIC_SEQ_CST);
	/* A runner that passed the registered check before it was cleared may
	 * still call the component; only after its round may the slot go. */
	wait_for_rounds();
	s->spec = ovx_service_spec{};
	s->run_lock = 0;
	s->app_runstate = s->comp_runstate = RUNSTATE_STOPPED;
	store(s->mapped_lcores, 0u);
	store(s->calls, uint64_t(0), __ATOMIC_RELAXED);
	store(s->cycles, uint64_t(0), __ATOMIC_RELAXED);
	store(s->flags, uint8_t(0));
	ovx_service_count--;
	return 0;
}

int32_t ovx_service_component_runstate_set(uint32_t id, uint32_t runstate)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	store(s->comp_runstate, runstate ? RUNSTATE_RUNNING : RUNSTATE_STOPPED);
	return 0;
}

int32_t ovx_service_runstate_set(uint32_t id, uint32_t runstate)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	store(s->app_runstate, runstate ? RUNSTATE_RUNNING : RUNSTATE_STOPPED);
	return 0;
}

int32_t ovx_service_runstate_get(uint32_t id)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	bool mapped_ok = !(load(s->flags) & SERVICE_F_START_CHECK) || load(s->mapped_lcores) > 0;
	return load(s->app_runstate) == RUNSTATE_RUNNING &&
	       load(s->comp_runstate) == RUNSTATE_RUNNING && mapped_ok;
}

int32_t ovx_service_set_stats_enable(uint32_t id, int32_t enable)
{
	if (ovx_service_record *s = service_valid(id))
		set_flag(s, SERVICE_F_STATS_ENABLED, enable != 0);
	return 0;
}

int32_t ovx_service_set_runstate_mapped_check(uint32_t id, int32_t enable)
{
	if (ovx_service_record *s = service_valid(id))
		set_flag(s, SERVICE_F_START_CHECK, enable != 0);
	return 0;
}

uint32_t ovx_service_get_count(void)
{
	return ovx_service_count;
}

int32_t ovx_service_get_by_name(const char *name, uint32_t *service_id)
{
	if (service_id == nullptr || name == nullptr)
		return -EINVAL;
	for (uint32_t i = 0; i < OVX_SERVICE_NUM_MAX; i++) {
		ovx_service_record *s = service_valid(i);
		if (s != nullptr && strcmp(s->spec.name, name) == 0) {
			*service_id = i;
			return 0;
		}
	}
	return -ENODEV;
}

const char *ovx_service_get_name(uint32_t id)
{
	ovx_service_record *s = service_valid(id);
	return s ? s->spec.name : nullptr;
}

int32_t ovx_service_probe_capability(uint32_t id, uint32_t capability)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	return (s->spec.capabilities & capability) ? 1 : 0;
}

int32_t ovx_service_run_iter_on_app_lcore(uint32_t id, uint32_t serialize_mt_unsafe)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	if (serialize_mt_unsafe)
		__atomic_add_fetch(&s->mapped_lcores, 1, __ATOMIC_SEQ_CST);
	int32_t ret;
	if (!(s->spec.capabilities & OVX_SERVICE_MT_SAFE) && load(s->mapped_lcores) > 1) {
		ret = -EBUSY;
	} else {
		round_enter();
		ret = service_run(id, UINT64_MAX, ovx_lcore_id());
		round_leave();
	}
	if (serialize_mt_unsafe)
		__atomic_sub_fetch(&s->mapped_lcores, 1, __ATOMIC_RELEASE);
	return ret;
}

int32_t ovx_service_lcore_add(uint32_t lcore)
{
	if (!lcore_ok(lcore))
		return -EINVAL;
	ovx_service_lcore_state *cs = &lcore_states[lcore];
	if (cs->is_service_lcore)
		return -EALREADY;
	set_roles(lcore, OVX_LCORE_ROLE_SERVICE);
	cs->is_service_lcore = 1;
	store(cs->service_mask, uint64_t(0));
	store(cs->runstate, uint8_t(RUNSTATE_STOPPED));
	return ovx_eal_wait_lcore(lcore);
}

int32_t ovx_service_lcore_del(uint32_t lcore)
{
	if (!service_lcore(lcore))
		return -EINVAL;
	ovx_service_lcore_state *cs = &lcore_states[lcore];
	if (load(cs->runstate) == RUNSTATE_RUNNING)
		return -EBUSY;
	/* Its services no longer count it as a mapped lcore. */
	unmap_all(lcore);
	set_roles(lcore, OVX_LCORE_ROLE_NORMAL);
	cs->is_service_lcore = 0;
	return 0;
}

int32_t ovx_service_lcore_start(uint32_t lcore)
{
	if (!service_lcore(lcore))
		return -EINVAL;
	ovx_service_lcore_state *cs = &lcore_states[lcore];
	if (load(cs->runstate) == RUNSTATE_RUNNING)
		return -EALREADY;
	/* Running first, so that the runner does not leave at once. */
	store(cs->runstate, uint8_t(RUNSTATE_RUNNING));
	int ret = ovx_eal_remote_launch(service_runner_func, nullptr, lcore);
	/* Not launched: the lcore is not running, whatever we hoped. */
	if (ret != 0)
		store(cs->runstate, uint8_t(RUNSTATE_STOPPED));
	return ret;
}

int32_t ovx_service_lcore_stop(uint32_t lcore)
{
	if (!service_lcore(lcore))
		return -EINVAL;
	ovx_service_lcore_state *cs = &lcore_states[lcore];
	if (load(cs->runstate) == RUNSTATE_STOPPED)
		return -EALREADY;
	uint64_t mask = load(cs->service_mask);
	for (uint32_t i = 0; i < OVX_SERVICE_NUM_MAX; i++) {
		if (!(mask & (UINT64_C(1) << i)))
			continue;
		if (ovx_service_runstate_get(i) == 1 && load(ovx_services[i].mapped_lcores) == 1)
			return -EBUSY;
	}
	store(cs->runstate, uint8_t(RUNSTATE_STOPPED));
	return 0;
}

int32_t ovx_service_lcore_reset_all(void)
{
	if (!ovx_service_library_initialized)
		return 0;
	for (uint32_t l = 0; l < OVX_MAX_LCORE; l++) {
		ovx_service_lcore_state *cs = &lcore_states[l];
		if (!cs->is_service_lcore)
			continue;
		store(cs->service_mask, uint64_t(0));
		set_roles(l, OVX_LCORE_ROLE_NORMAL);
		cs->is_service_lcore = 0;
		store(cs->runstate, uint8_t(RUNSTATE_STOPPED));
	}
	for (uint32_t i = 0; i < OVX_SERVICE_NUM_MAX; i++)
		store(ovx_services[i].mapped_lcores, 0u);
	return 0;
}

int32_t ovx_service_lcore_count(void)
{
	int32_t n = 0;
	for (uint32_t l = 0; l < OVX_MAX_LCORE; l++)
		n += service_lcore(l);
	return n;
}

int32_t ovx_service_lcore_list(uint32_t array[], uint32_t n)
{
	if (array == nullptr)
		return -EINVAL;
	uint32_t count = uint32_t(ovx_service_lcore_count());
	if (count > n)
		return -ENOMEM;
	uint32_t idx = 0;
	for (uint32_t l = 0; l < OVX_MAX_LCORE; l++) {
		if (service_lcore(l))
			array[idx++] = l;
	}
	return int32_t(count);
}

int32_t ovx_service_lcore_count_services(uint32_t lcore)
{
	if (!lcore_ok(lcore))
		return -EINVAL;
	if (!lcore_states[lcore].is_service_lcore)
		return -ENOTSUP;
	return __builtin_popcountll(load(lcore_states[lcore].service_mask));
}

int32_t ovx_service_map_lcore_set(uint32_t id, uint32_t lcore, uint32_t enable)
{
	ovx_service_record *s = service_valid(id);
	if (s == nullptr || !service_lcore(lcore))
		return -EINVAL;
	map_lcore(s, id, lcore, enable != 0);
	return 0;
}

int32_t ovx_service_map_lcore_get(uint32_t id, uint32_t lcore)
{
	if (service_valid(id) == nullptr || !service_lcore(lcore))
		return -EINVAL;
	return (load(lcore_states[lcore].service_mask) & (UINT64_C(1) << id)) ? 1 : 0;
}

int32_t ovx_service_start_with_defaults(void)
{
	uint32_t ids[OVX_MAX_LCORE];
	int32_t count = ovx_service_library_initialized ? ovx_service_lcore_list(ids, OVX_MAX_LCORE) : 0;
	if (count <= 0)
		return -ENOTSUP;
	for (int32_t i = 0; i < count; i++)
		ovx_service_lcore_start(ids[i]); /* one already running is fine */

	/* Every registered slot, not the first "count" ids: after an
	 * unregister the registered services need not be contiguous. */
	uint32_t next = 0;
	for (uint32_t id = 0; id < OVX_SERVICE_NUM_MAX; id++) {
		if (service_valid(id) == nullptr)
			continue;
		if (ovx_service_map_lcore_set(id, ids[next++ % uint32_t(count)], 1) != 0)
			return -ENODEV;
		if (ovx_service_runstate_set(id, 1) != 0)
			return -ENOEXEC;
	}
	return 0;
}

int32_t ovx_service_dump(FILE *f, uint32_t id)
{
	auto line = [f](ovx_service_record *s, bool reset) {
		uint64_t calls = load(s->calls, __ATOMIC_RELAXED);
		uint64_t cycles = load(s->cycles, __ATOMIC_RELAXED);
		fprintf(f, "  %s: stats %d\tcalls %lu\tcycles %lu\tavg: %lu\n", s->spec.name,
			(load(s->flags) & SERVICE_F_STATS_ENABLED) ? 1 : 0, (unsigned long)calls,
			(unsigned long)cycles, (unsigned long)(cycles / (calls ? calls : 1)));
		if (reset) {
			store(s->calls, uint64_t(0), __ATOMIC_RELAXED);
			store(s->cycles, uint64_t(0), __ATOMIC_RELAXED);
		}
	};
	if (id == DUMP_ALL) {
		if (!ovx_service_library_initialized)
			return -EINVAL;
		fprintf(f, "Services Summary\n");
		for (uint32_t i = 0; i < OVX_SERVICE_NUM_MAX; i++) {
			if (ovx_service_record *s = service_valid(i))
				line(s, true);
		}
		fprintf(f, "Service Cores Summary\n");
		for (uint32_t l = 0; l < OVX_MAX_LCORE; l++) {
			if (ovx_eal_lcore_role(l) != OVX_LCORE_ROLE_SERVICE)
				continue;
			fprintf(f, "%02d\t", int(l));
			for (uint32_t i = 0; i < OVX_SERVICE_NUM_MAX; i++) {
				if (service_valid(i) == nullptr)
					continue;
				uint64_t &c = lcore_states[l].service_calls[i];
				fprintf(f, "%lu\t", (unsigned long)load(c, __ATOMIC_RELAXED));
				store(c, uint64_t(0), __ATOMIC_RELAXED);
			}
			fprintf(f, "\n");
		}
		return 0;
	}
	ovx_service_record *s = service_valid(id);
	if (s == nullptr)
		return -EINVAL;
	fprintf(f, "Service %s Summary\n", s->spec.name);
	line(s, false);
	return 0;
}

} // extern "C"
