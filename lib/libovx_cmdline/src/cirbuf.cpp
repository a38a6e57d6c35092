#include "cmdline_cirbuf.h"

#include <algorithm>
#include <cerrno>

namespace {

inline uint32_t next(const cirbuf *c, uint32_t i) { return i + 1 == c->maxlen ? 0 : i + 1; }
inline uint32_t prev(const cirbuf *c, uint32_t i) { return i == 0 ? c->maxlen - 1 : i - 1; }
inline uint32_t at(const cirbuf *c, uint32_t i) { return (c->start + i) % c->maxlen; }

} // namespace

extern "C" {

int cirbuf_init(cirbuf *cbuf, char *buf, unsigned int start, unsigned int maxlen)
{
	/* A start outside the memory would be written on the first add. */
	if (cbuf == nullptr || buf == nullptr || (maxlen > 0 && start >= maxlen) ||
	    (maxlen == 0 && start != 0))
		return -EINVAL;
	cbuf->maxlen = maxlen;
	cbuf->start = start;
	cbuf->end = start;
	cbuf->len = 0;
	cbuf->buf = buf;
	return 0;
}

void cirbuf_add_head(cirbuf *cbuf, char c)
{
	if (cbuf->len != 0)
		cbuf->start = prev(cbuf, cbuf->start);
	cbuf->buf[cbuf->start] = c;
	cbuf->len++;
}

void cirbuf_add_tail(cirbuf *cbuf, char c)
{
	if (cbuf->len != 0)
		cbuf->end = next(cbuf, cbuf->end);
	cbuf->buf[cbuf->end] = c;
	cbuf->len++;
}

int cirbuf_add_head_safe(cirbuf *cbuf, char c)
{
	if (cbuf == nullptr || cbuf->len >= cbuf->maxlen)
		return -EINVAL;
	cirbuf_add_head(cbuf, c);
	return 0;
}

int cirbuf_add_tail_safe(cirbuf *cbuf, char c)
{
	if (cbuf == nullptr || cbuf->len >= cbuf->maxlen)
		return -EINVAL;
	cirbuf_add_tail(cbuf, c);
	return 0;
}

void cirbuf_del_head(cirbuf *cbuf)
{
	cbuf->len--;
	if (cbuf->len != 0)
		cbuf->start = next(cbuf, cbuf->start);
}

void cirbuf_del_tail(cirbuf *cbuf)
{
	cbuf->len--;
	if (cbuf->len != 0)
		cbuf->end = prev(cbuf, cbuf->end);
}

int cirbuf_del_head_safe(cirbuf *cbuf)
{
	if (cbuf == nullptr || cbuf->len == 0)
		return -EINVAL;
	cirbuf_del_head(cbuf);
	return 0;
}

int cirbuf_del_tail_safe(cirbuf *cbuf)
{
	if (cbuf == nullptr || cbuf->len == 0)
		return -EINVAL;
	cirbuf_del_tail(cbuf);
	return 0;
}

int cirbuf_add_buf_head(cirbuf *cbuf, const char *c, unsigned int n)
{
	if (cbuf == nullptr || c == nullptr || n == 0 || n > cbuf->maxlen - cbuf->len)
		return -EINVAL;
	for (unsigned int i = n; i > 0; i--)
		cirbuf_add_head(cbuf, c[i - 1]);
	return static_cast<int>(n);
}

int cirbuf_add_buf_tail(cirbuf *cbuf, const char *c, unsigned int n)
{
	if (cbuf == nullptr || c == nullptr || n == 0 || n > cbuf->maxlen - cbuf->len)
		return -EINVAL;
	for (unsigned int i = 0; i < n; i++)
		cirbuf_add_tail(cbuf, c[i]);
	return static_cast<int>(n);
}

int cirbuf_del_buf_head(cirbuf *cbuf, unsigned int n)
{
	if (cbuf == nullptr || n > cbuf->len)
		return -EINVAL;
	if (n == 0)
		return 0;
	cbuf->len -= n;
	cbuf->start = cbuf->len == 0 ? cbuf->end : (cbuf->start + n) % cbuf->maxlen;
	return 0;
}

int cirbuf_del_buf_tail(cirbuf *cbuf, unsigned int n)
{
	if (cbuf == nullptr || n > cbuf->len)
		return -EINVAL;
	if (n == 0)
		return 0;
	cbuf->len -= n;
	cbuf->end = cbuf->len == 0 ? cbuf->start
				   : (cbuf->end + cbuf->maxlen - n) % cbuf->maxlen;
	return 0;
}

char cirbuf_get_head(cirbuf *cbuf)
{
	return cbuf->buf[cbuf->start];
}

char cirbuf_get_tail(cirbuf *cbuf)
{
	return cbuf->buf[cbuf->end];
}

int cirbuf_get_buf_head(cirbuf *cbuf, char *c, unsigned int n)
{
	if (cbuf == nullptr || c == nullptr)
		return -EINVAL;
	unsigned int count = std::min(n, cbuf->len);
	for (unsigned int i = 0; i < count; i++)
		c[i] = cbuf->buf[at(cbuf, i)];
	return static_cast<int>(count);
}

int cirbuf_get_buf_tail(cirbuf *cbuf, char *c, unsigned int n)
{
	if (cbuf == nullptr || c == nullptr)
		return -EINVAL;
	unsigned int count = std::min(n, cbuf->len);
	unsigned int first = cbuf->len - count;
	for (unsigned int i = 0; i < count; i++)
		c[i] = cbuf->buf[at(cbuf, first + i)];
	return static_cast<int>(count);
}

int cirbuf_align_left(cirbuf *cbuf)
{
	if (cbuf == nullptr)
		return -EINVAL;
	if (cbuf->maxlen == 0)
		return 0;
	std::rotate(cbuf->buf, cbuf->buf + cbuf->start, cbuf->buf + cbuf->maxlen);
	cbuf->start = 0;
	cbuf->end = cbuf->len == 0 ? 0 : cbuf->len - 1;
	return 0;
}

int cirbuf_align_right(cirbuf *cbuf)
{
	if (cbuf == nullptr)
		return -EINVAL;
	if (cbuf->maxlen == 0)
		return 0;
	std::rotate(cbuf->buf, cbuf->buf + next(cbuf, cbuf->end), cbuf->buf + cbuf->maxlen);
	cbuf->end = cbuf->maxlen - 1;
	cbuf->start = cbuf->len == 0 ? cbuf->end : cbuf->maxlen - cbuf->len;
	return 0;
}

} // extern "C"
