/*
 * The 40 GbE PF driver's own functions for applications, and what the VF
 * mailbox event (OVX_ETH_EVENT_VF_MBOX) hands the application.
 *
 * Every request a VF sends over the virtual channel is first offered to the
 * port's VF-mailbox callbacks with an i40e_vf_msg_check as their result
 * parameter; a callback that leaves `result` other than
 * I40E_VF_MSG_PROCEED refuses the request (the VF gets -64, or for a
 * version or statistics request the answer with -64; a reset is done
 * anyway). The callbacks run in the interrupt thread.
 */
#ifndef OVX_PMD_I40E_H
#define OVX_PMD_I40E_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The VF-mailbox event's parameter. */
enum { I40E_VF_MSG_PROCEED = 2 };
struct i40e_vf_msg_check {
	uint16_t vf_id;    /* the sender's index within the PF */
	uint16_t msg_type; /* the channel opcode */
	uint16_t result;   /* preset to I40E_VF_MSG_PROCEED */
	void *msg;         /* the request's message (may be null) */
	uint16_t msglen;
};

#ifdef __cplusplus
}
#endif

#endif /* OVX_PMD_I40E_H */
