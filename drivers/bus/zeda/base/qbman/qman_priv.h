/* What the queue manager's sources share beyond qman.h. */
#ifndef ZEDA_QMAN_PRIV_H
#define ZEDA_QMAN_PRIV_H

#include <stddef.h>
#include <stdint.h>

#include "qman.h"

namespace ovx::zeda_qbman {

extern thread_local qman_portal qm_thread_portal;
extern qman_fq **qm_fq_table;
extern size_t qm_fq_table_size;
extern qman_cb_dc_ern qm_dc_ern_handler;

/* The queue at a tag from the hardware: null unless 1 <= tag <= the
 * table's size and the slot holds a queue. */
inline qman_fq *qm_fq_lookup(uint32_t tag)
{
	if (tag == 0 || tag > qm_fq_table_size || qm_fq_table == nullptr)
		return nullptr;
	return __atomic_load_n(&qm_fq_table[tag], __ATOMIC_ACQUIRE);
}

/* An entry consumed with nobody to give it to: counted, one CRIT line per
 * process. */
void qm_drop_entry(const char *what, uint32_t value);
const char *qm_mcr_result_str(uint8_t r);

/* A management command: the zeroed line to fill, then commit and wait.
 * The result line, or null after a message when none came in time. */
uint8_t *qm_mc_start(qman_portal *p);
void qm_mc_commit(qman_portal *p, uint8_t verb);
const uint8_t *qm_mc_result(qman_portal *p);
const uint8_t *qm_mc_run(qman_portal *p, uint8_t *cmd, uint8_t verb);

unsigned qm_poll_dqrr(qman_portal *p, unsigned limit);
int qm_query_congestion(qman_portal *p, qm_mcr_querycongestion *congestion);
void qm_retire_list_del(qman_portal *p, qman_fq *fq);
qman_fq *qm_retire_list_find(qman_portal *p, uint32_t fqid);

} // namespace ovx::zeda_qbman

#endif /* ZEDA_QMAN_PRIV_H */
