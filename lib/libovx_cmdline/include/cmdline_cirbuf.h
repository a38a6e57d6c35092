/* Circular byte buffer over caller memory.
 *
 *   buf: [ . . . s x x x x e . . . ]     start (s) and end (e) are the indexes
 *                                        of the first and last byte held
 *
 * An empty buffer has start == end; the first byte added lands at that index
 * without moving it. The unchecked forms are for callers that already know
 * there is room (or content); the _safe forms check and return -EINVAL.
 */
#ifndef CMDLINE_CIRBUF_H
#define CMDLINE_CIRBUF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct cirbuf {
	uint32_t maxlen; /* capacity */
	uint32_t start;  /* index of the first byte */
	uint32_t end;    /* index of the last byte */
	uint32_t len;    /* bytes held */
	char *buf;
};

#define CIRBUF_GET_LEN(c) ((c)->len)
#define CIRBUF_GET_MAXLEN(c) ((c)->maxlen)
#define CIRBUF_GET_FREELEN(c) ((c)->maxlen - (c)->len)
#define CIRBUF_IS_EMPTY(c) ((c)->len == 0)
#define CIRBUF_IS_FULL(c) ((c)->len == (c)->maxlen)

int cirbuf_init(struct cirbuf *cbuf, char *buf, unsigned int start, unsigned int maxlen);

void cirbuf_add_head(struct cirbuf *cbuf, char c);
void cirbuf_add_tail(struct cirbuf *cbuf, char c);
int cirbuf_add_head_safe(struct cirbuf *cbuf, char c);
int cirbuf_add_tail_safe(struct cirbuf *cbuf, char c);

void cirbuf_del_head(struct cirbuf *cbuf);
void cirbuf_del_tail(struct cirbuf *cbuf);
int cirbuf_del_head_safe(struct cirbuf *cbuf);
int cirbuf_del_tail_safe(struct cirbuf *cbuf);

int cirbuf_add_buf_head(struct cirbuf *cbuf, const char *c, unsigned int n);
int cirbuf_add_buf_tail(struct cirbuf *cbuf, const char *c, unsigned int n);
int cirbuf_del_buf_head(struct cirbuf *cbuf, unsigned int n);
int cirbuf_del_buf_tail(struct cirbuf *cbuf, unsigned int n);

char cirbuf_get_head(struct cirbuf *cbuf);
char cirbuf_get_tail(struct cirbuf *cbuf);
int cirbuf_get_buf_head(struct cirbuf *cbuf, char *c, unsigned int n);
int cirbuf_get_buf_tail(struct cirbuf *cbuf, char *c, unsigned int n);

int cirbuf_align_left(struct cirbuf *cbuf);
int cirbuf_align_right(struct cirbuf *cbuf);

#ifdef __cplusplus
}
#endif

#endif
