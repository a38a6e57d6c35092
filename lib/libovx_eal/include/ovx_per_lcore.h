/* Per-thread ("per lcore") variables.
 *
 * Every framework thread has its own copy. The variable's symbol is
 * per_lcore_<name>, with C linkage so plug-ins and C callers find it. */
#ifndef OVX_PER_LCORE_H
#define OVX_PER_LCORE_H

/* Defines the variable (one translation unit). */
#define OVX_DEFINE_PER_LCORE(type, name) __thread type per_lcore_##name

/* Declares it for users in other translation units. */
#define OVX_DECLARE_PER_LCORE(type, name) extern __thread type per_lcore_##name

/* Reads or writes the calling thread's copy. */
#define OVX_PER_LCORE(name) (per_lcore_##name)

#endif
