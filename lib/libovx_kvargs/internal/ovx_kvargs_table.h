/*
 * Device arguments as a table: one row per key says how its value is
 * parsed, what range it must lie in, which field of the driver's argument
 * record it fills and what is logged when the value is refused. A driver
 * of any class (Ethernet, event, crypto, raw) declares its rows once and
 * hands the parsed list to apply():
 *
 *   struct my_args { unsigned queues = 1; const char *iface = nullptr; };
 *   const ovx::kvargs::row rows[] = {
 *       {"queues", ovx::kvargs::parse_decimal, 1, 16, offsetof(my_args, queues),
 *        "%s: invalid queues value\n"},
 *       {"iface", ovx::kvargs::parse_string, 0, 0, offsetof(my_args, iface)},
 *   };
 *   my_args a;
 *   if (ovx::kvargs::apply(kvlist, rows, &a, {OVX_LOGTYPE_PMD, OVX_LOG_ERR, "PMD: ", name}) < 0)
 *           return -1;                 // the row's message is already logged
 *
 * The record must be standard-layout (offsetof). Values that a parser
 * stores as pointers point into the list: they live as long as it does.
 * Internal to the framework; not part of the C interface.
 */
#ifndef OVX_KVARGS_TABLE_H
#define OVX_KVARGS_TABLE_H

#include <errno.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <span>

#include "ovx_kvargs.h"
#include "ovx_log.h"

namespace ovx::kvargs {

struct row;

/* Parses `value` into `field` (the row's field of the record); false refuses it. */
using parser = bool (*)(const char *value, const row &r, void *field);

/* How often a key may be given for its row to apply. */
enum class occurs {
	each, /* every pair, in list order: a later pair overrides an earlier one */
	once, /* only when the key occurs exactly once; otherwise the key is ignored */
};

struct row {
	const char *key;
	parser parse;
	long long min;             /* inclusive range of a number; capacity for parse_name */
	long long max;
	size_t offset;             /* of the field in the argument record */
	const char *bad_value;     /* message after the prefix, a format with the device name
				    * (%s); null: nothing logged */
	occurs count = occurs::each;
};

/*
 * Where a refused value is reported: the driver's log type, level and
 * prefix, and the device name for the row's message. Drivers whose class
 * prefixes every message with the reporting function and line ("EVENTDEV:
 * [event_sw] %s() line %u: ") give them in `func` and `line`; the prefix is
 * then a format of exactly those two, so the refusal reads as every other
 * message of the driver does.
 *
 *   {OVX_LOGTYPE_EVENTDEV, OVX_LOG_ERR, "EVENTDEV: [event_sw] %s() line %u: ", name, __func__, __LINE__}
 */
struct report {
	int logtype;
	unsigned level;
	const char *prefix;
	const char *name;
	const char *func = nullptr;
	unsigned line = 0;
};

/* Logs a row's refusal message after the report's prefix. */
inline void log_refusal(const row &r, const report &rep)
{
	char head[160];
	if (rep.func != nullptr)
		snprintf(head, sizeof(head), rep.prefix, rep.func, rep.line);
	else
		snprintf(head, sizeof(head), "%s", rep.prefix);
	char text[256];
	snprintf(text, sizeof(text), r.bad_value, rep.name);
	ovx_log(rep.level, uint32_t(rep.logtype), "%s%s", head, text);
}

/* ---- parsers --------------------------------------------------------- */

/*
 * An unsigned 32-bit number with any base prefix ("0x", leading 0). The
 * whole text must be the number; a sign, overflow and all ones are refused.
 */
inline bool parse_u32(const char *value, const row &, void *field)
{
	if (value == nullptr || *value == '\0' || *value == '-')
		return false;
	char *end = nullptr;
	errno = 0;
	unsigned long v = strtoul(value, &end, 0);
	if (errno != 0 || end == value || *end != '\0' || v >= 0xFFFFFFFFUL)
		return false;
	*static_cast<unsigned *>(field) = unsigned(v);
	return true;
}

/*
 * A decimal int in [min, max], read the way strtol reads it: leading
 * digits count and whatever follows them is ignored, but a text without
 * digits, or one out of range, is refused (so a negative or overflowing
 * size never reaches the arithmetic that uses it).
 */
inline bool parse_decimal(const char *value, const row &r, void *field)
{
	errno = 0;
	char *end = nullptr;
	long v = strtol(value, &end, 10);
	if (errno != 0 || end == value || v < r.min || v > r.max)
		return false;
	*static_cast<int *>(field) = int(v);
	return true;
}

/* A decimal int in [min, max] as strtol reads it, where a text without
 * digits counts as 0. */
inline bool parse_decimal_or_zero(const char *value, const row &r, void *field)
{
	long v = strtol(value, nullptr, 10);
	if (v < r.min || v > r.max)
		return false;
	*static_cast<int *>(field) = int(v);
	return true;
}

/* A decimal int as atoi reads it; never refused. */
inline bool parse_atoi(const char *value, const row &, void *field)
{
	*static_cast<int *>(field) = atoi(value);
	return true;
}

/* The value itself (a const char * field pointing into the list). */
inline bool parse_string(const char *value, const row &, void *field)
{
	*static_cast<const char **>(field) = value;
	return true;
}

/* A copy into a char array of `min` bytes, cut to fit and always ended. */
inline bool parse_name(const char *value, const row &r, void *field)
{
	const size_t cap = size_t(r.min);
	size_t n = strnlen(value, cap - 1);
	memcpy(field, value, n);
	static_cast<char *>(field)[n] = '\0';
	return true;
}

/* ---- applying a table ------------------------------------------------ */

inline const row *find_row(std::span<const row> rows, const char *key)
{
	for (const row &r : rows)
		if (strcmp(r.key, key) == 0)
			return &r;
	return nullptr;
}

/*
 * Applies every pair of the list whose key has a row, in list order.
 * Returns 0, or -EINVAL at the first value a parser refuses (after logging
 * the row's message, when it has one); pairs after it are not read.
 */
[[nodiscard]] inline int apply(const ovx_kvargs *kvlist, std::span<const row> rows, void *record, const report &rep)
{
	if (kvlist == nullptr)
		return -EINVAL;
	for (unsigned i = 0; i < kvlist->count; i++) {
		const ovx_kvargs_pair &pair = kvlist->pairs[i];
		const row *r = find_row(rows, pair.key);
		if (r == nullptr)
			continue;
		if (r->count == occurs::once && ovx_kvargs_count(kvlist, r->key) != 1)
			continue;
		if (!r->parse(pair.value, *r, static_cast<char *>(record) + r->offset)) {
			if (r->bad_value != nullptr)
				log_refusal(*r, rep);
			return -EINVAL;
		}
	}
	return 0;
}

} // namespace ovx::kvargs

#endif /* OVX_KVARGS_TABLE_H */
