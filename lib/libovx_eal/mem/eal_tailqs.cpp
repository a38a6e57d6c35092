/* Named shared object lists: registration before main, heads at start-up. */
#include <stdio.h>
#include <string.h>

#include "eal_private.h"
#include "ovx_eal.h"
#include "ovx_eal_memconfig.h"
#include "ovx_log.h"
#include "ovx_rwlock.h"
#include "ovx_tailq.h"

/* Process-local registry of the lists, in registration order. */
static struct {
	struct ovx_tailq_elem *first;
	// Address of the link to fill next: &first while the list is empty, then the last element's
	// tqe_next. Appending therefore needs no special case for an empty list.
	struct ovx_tailq_elem **last;
} ovx_tailq_elem_head = {nullptr, &ovx_tailq_elem_head.first};

/* Heads created so far (primary); -1 before start-up. */
static int ovx_tailqs_count = -1;

namespace {

struct ovx_mem_config *mem_config()
{
	return ovx_eal_get_configuration()->mem_config;
}

/* List lock held (either way). */
struct ovx_tailq_head *find_head(struct ovx_mem_config *mcfg, const char *name, size_t n)
{
	for (unsigned i = 0; i < OVX_MAX_TAILQ; i++) {
		struct ovx_tailq_head *h = &mcfg->tailq_head[i];
		// Unused slots have an empty name and are skipped, so looking up an empty name finds
		// nothing.
		if (h->name[0] != '\0' && strncmp(name, h->name, n) == 0)
			return h;
	}
	return nullptr;
}

// Gives null when the name is taken or no slot is left. The check and the creation share one write
// lock, so two callers cannot both create the same name.
struct ovx_tailq_head *create_head(const char *name)
{
	struct ovx_mem_config *mcfg = mem_config();
	struct ovx_tailq_head *head = nullptr;

	ovx_rwlock_write_lock(&mcfg->qlock);
	if (find_head(mcfg, name, OVX_TAILQ_NAMESIZE - 1) == nullptr &&
	    ovx_tailqs_count + 1 < OVX_MAX_TAILQ) {
		// The count doubles as the index of the next free slot, so it must already be 0 or more
		// here and may grow only when a slot is filled.
		head = &mcfg->tailq_head[ovx_tailqs_count];
		/* Formatted into 31 bytes: at most 30 characters are kept. */
		const size_t n = strnlen(name, OVX_TAILQ_NAMESIZE - 2);
		memcpy(head->name, name, n);
		head->name[n] = '\0';
		ovx_tailq_init(&head->tailq_head);
		ovx_tailqs_count++;
	}
	ovx_rwlock_write_unlock(&mcfg->qlock);
	return head;
}

void link_head(struct ovx_tailq_elem *t)
{
	// A secondary process creates no heads; it finds those the primary made, and gets null for a
	// missing one.
	if (ovx_eal_process_type() == OVX_PROC_SECONDARY)
		t->head = ovx_eal_tailq_lookup(t->name);
	else
		t->head = create_head(t->name);
}

void registry_remove(struct ovx_tailq_elem *t)
{
	// tqe_prev is the address of the link pointing at t, so no search is needed. When t is last,
	// the tail must move back, or the next append would write into the removed element.
	if (t->next.tqe_next != nullptr)
		t->next.tqe_next->next.tqe_prev = t->next.tqe_prev;
	else
		ovx_tailq_elem_head.last = t->next.tqe_prev;
	*t->next.tqe_prev = t->next.tqe_next;
}

} // namespace

struct ovx_tailq_head *ovx_eal_tailq_lookup(const char *name)
{
	struct ovx_mem_config *mcfg = mem_config();
	if (name == nullptr)
		return nullptr;
	ovx_rwlock_read_lock(&mcfg->qlock);
	struct ovx_tailq_head *h = find_head(mcfg, name, OVX_TAILQ_NAMESIZE);
	ovx_rwlock_read_unlock(&mcfg->qlock);
	return h;
}

void ovx_dump_tailq(FILE *f)
{
	struct ovx_mem_config *mcfg = mem_config();
	ovx_rwlock_read_lock(&mcfg->qlock);
	for (unsigned i = 0; i < OVX_MAX_TAILQ; i++) {
		const struct ovx_tailq_head *h = &mcfg->tailq_head[i];
		fprintf(f, "Tailq %u: qname:<%s>, tqh_first:%p, tqh_last:%p\n", i, h->name,
			static_cast<void *>(h->tailq_head.first.next),
			static_cast<void *>(h->tailq_head.last));
	}
	ovx_rwlock_read_unlock(&mcfg->qlock);
}

// The element itself is linked in, not a copy, so it must stay valid for as long as it is
// registered.
int ovx_eal_tailq_register(struct ovx_tailq_elem *t)
{
	for (struct ovx_tailq_elem *e = ovx_tailq_elem_head.first; e != nullptr; e = e->next.tqe_next) {
		if (strncmp(t->name, e->name, OVX_TAILQ_NAMESIZE) == 0) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: %s tailq is already registered\n",
				t->name);
			t->head = nullptr;
			return -1;
		}
	}
	t->next.tqe_next = nullptr;
	t->next.tqe_prev = ovx_tailq_elem_head.last;
	*ovx_tailq_elem_head.last = t;
	ovx_tailq_elem_head.last = &t->next.tqe_next;

	// A negative count means start-up has not run; the element just waits in the registry until
	// ovx_eal_tailqs_init() links it.
	if (ovx_tailqs_count < 0)
		return 0;
	link_head(t);
	if (t->head == nullptr) {
		ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Cannot initialize tailq: %s\n", t->name);
		// Without this the registry would keep an element whose registration was reported as
		// failed, and a retry would be refused as a duplicate.
		registry_remove(t);
		return -1;
	}
	return 0;
}

int ovx_eal_tailqs_init(void)
{
	// Must come before the loop, as create_head() uses the count as its index. From here on, later
	// registrations are linked at once.
	ovx_tailqs_count = 0;
	for (struct ovx_tailq_elem *t = ovx_tailq_elem_head.first; t != nullptr; t = t->next.tqe_next) {
		link_head(t);
		if (t->head == nullptr) {
			ovx_log(OVX_LOG_ERR, OVX_LOGTYPE_EAL, "EAL: Cannot initialize tailq: %s\n", t->name);
			ovx_dump_tailq(stderr);
			return -1;
		}
	}
	return 0;
}
