/* The lcore options: core masks and lists, the lcore-to-CPU map, service
 * cores and the master lcore. Each rebuilds its share of the lcore roles in
 * the runtime configuration and lcore_config. */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string_view>

#include <ovx_eal.h>
#include <ovx_lcore.h>
#include <ovx_log.h>

#include "eal_options.h"
#include "eal_private.h"

namespace {

int hex_digit(char c)
{
	if (isdigit(static_cast<unsigned char>(c)))
		return c - '0';
	c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
	if (c >= 'a' && c <= 'f')
		return c - 'a' + 10;
	return -1;
}

/* Strips blanks around a mask and an optional 0x. Empty on bad text. */
std::string_view mask_digits(const char *text)
{
	std::string_view s(text);
	while (!s.empty() && isblank(static_cast<unsigned char>(s.front())))
		s.remove_prefix(1);
	if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
		s.remove_prefix(2);
	while (!s.empty() && isblank(static_cast<unsigned char>(s.back())))
		s.remove_suffix(1);
	return s;
}

/* Calls fn(lcore) for every set bit of a hexadecimal mask, lowest first.
 * -1 for a bad digit, a set bit at or beyond OVX_MAX_LCORE or fn < 0;
 * *covered receives the number of lcores the digits cover. */
template <typename Fn> int for_each_mask_bit(const char *text, unsigned *covered, Fn fn)
{
	std::string_view s = mask_digits(text);
	if (s.empty())
		return -1;
	unsigned idx = 0;
	for (size_t i = s.size(); i-- > 0;) {
		int val = hex_digit(s[i]);
		if (val < 0)
			return -1;
		for (int b = 0; b < 4; b++, idx++) {
			if (!(val & (1 << b)))
				continue;
			if (idx >= OVX_MAX_LCORE)
				return -1;
			if (fn(idx) < 0)
				return -1;
		}
	}
	*covered = idx;
	return 0;
}

void reset_lcore_cpuset(unsigned idx)
{
	CPU_ZERO(&lcore_config[idx].cpuset);
	if (lcore_config[idx].detected)
		CPU_SET(idx, &lcore_config[idx].cpuset);
}

/* Rebuilds the roles from scratch: every lcore off until enabled. */
void lcores_all_off(ovx_runtime_config *cfg)
{
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		cfg->lcore_role[i] = OVX_LCORE_ROLE_OFF;
		lcore_config[i].core_index = -1;
		reset_lcore_cpuset(i);
	}
}

void skip_blanks(const char *&p)
{
	while (isblank(static_cast<unsigned char>(*p)))
		p++;
}

/* A decimal id below OVX_MAX_LCORE; advances p. */
int parse_lcore_id(const char *&p, unsigned *out)
{
	if (!isdigit(static_cast<unsigned char>(*p)))
		return -1;
	char *end;
	errno = 0;
	unsigned long v = strtoul(p, &end, 10);
	if (errno != 0 || v >= OVX_MAX_LCORE)
		return -1;
	*out = static_cast<unsigned>(v);
	p = end;
	return 0;
}

/* "a,b-c,..." with blanks around numbers; fn(lcore) for every listed id
 * in order. A range whose end is below its start names nothing. */
template <typename Fn> int for_each_listed_lcore(const char *list, Fn fn)
{
	const char *p = list;
	for (;;) {
		unsigned lo, hi;
		skip_blanks(p);
		if (parse_lcore_id(p, &lo) < 0)
			return -1;
		skip_blanks(p);
		hi = lo;
		if (*p == '-') {
			p++;
			skip_blanks(p);
			if (parse_lcore_id(p, &hi) < 0)
				return -1;
			skip_blanks(p);
		}
		for (unsigned idx = lo; idx <= hi; idx++)
			if (fn(idx) < 0)
				return -1;
		if (*p == '\0')
			return 0;
		if (*p != ',')
			return -1;
		p++;
	}
}

/* Turns a 16-flag set into a CPU set, refusing CPUs that do not exist. */
int set_to_cpuset(ovx_cpuset_t *cpuset, const uint16_t *set)
{
	CPU_ZERO(cpuset);
	for (unsigned idx = 0; idx < OVX_MAX_LCORE; idx++) {
		if (!set[idx])
			continue;
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "core %u unavailable\n", idx);
			return -1;
		}
		CPU_SET(idx, cpuset);
	}
	return 0;
}

} /* namespace */

namespace ovx::eal {

int parse_coremask(const char *coremask)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0, covered = 0;

	lcores_all_off(cfg);
	int ret = for_each_mask_bit(coremask, &covered, [&](unsigned idx) {
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "lcore %u unavailable\n", idx);
			return -1;
		}
		cfg->lcore_role[idx] = OVX_LCORE_ROLE_NORMAL;
		lcore_config[idx].core_index = static_cast<int>(count++);
		return 0;
	});
	if (ret < 0 || count == 0)
		return -1;
	cfg->lcore_count = count;
	return 0;
}

int parse_corelist(const char *corelist)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0;

	lcores_all_off(cfg);
	int ret = for_each_listed_lcore(corelist, [&](unsigned idx) {
		if (cfg->lcore_role[idx] == OVX_LCORE_ROLE_NORMAL)
			return 0;
		/* An enabled lcore without a CPU would have its worker fail
		 * to pin itself: refuse it here, as the mask does. */
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "lcore %u unavailable\n", idx);
			return -1;
		}
		cfg->lcore_role[idx] = OVX_LCORE_ROLE_NORMAL;
		lcore_config[idx].core_index = static_cast<int>(count++);
		return 0;
	});
	if (ret < 0 || count == 0)
		return -1;
	cfg->lcore_count = count;
	return 0;
}

int parse_service_coremask(const char *coremask)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0, covered = 0;

	int ret = for_each_mask_bit(coremask, &covered, [&](unsigned idx) {
		if (master_lcore_parsed && cfg->master_lcore == idx) {
			OVX_LOG(ERR, EAL,
				"Error: lcore %u is master lcore, cannot use as service core\n",
				idx);
			return -1;
		}
		if (!lcore_config[idx].detected) {
			OVX_LOG(ERR, EAL, "lcore %u unavailable\n", idx);
			return -1;
		}
		lcore_config[idx].core_role = OVX_LCORE_ROLE_SERVICE;
		count++;
		return 0;
	});
	if (ret < 0)
		return -1;
	for (unsigned idx = covered; idx < OVX_MAX_LCORE; idx++)
		lcore_config[idx].core_index = -1;
	if (count == 0)
		return -1;
	cfg->service_lcore_count = count;
	return 0;
}

int parse_service_corelist(const char *corelist)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	unsigned count = 0;

	int ret = for_each_listed_lcore(corelist, [&](unsigned idx) {
		if (master_lcore_parsed && cfg->master_lcore == idx) {
			OVX_LOG(ERR, EAL,
				"Error: lcore %u is master lcore, cannot use as service core\n",
				idx);
			return -1;
		}
		lcore_config[idx].core_role = OVX_LCORE_ROLE_SERVICE;
		count++;
		return 0;
	});
	if (ret < 0 || count == 0)
		return -1;
	return 0;
}

int parse_master_lcore(const char *arg)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	char *end = nullptr;

	errno = 0;
	unsigned long v = strtoul(arg, &end, 0);
	if (errno != 0 || end == arg || *end != '\0' || v >= OVX_MAX_LCORE ||
	    arg[0] == '-')
		return -1;
	cfg->master_lcore = static_cast<uint32_t>(v);
	master_lcore_parsed = 1;
	if (lcore_config[v].core_role == OVX_LCORE_ROLE_SERVICE) {
		OVX_LOG(ERR, EAL, "Error: Master lcore is used as a service core.\n");
		return -1;
	}
	return 0;
}

int parse_lcores(const char *lcores)
{
	ovx_runtime_config *cfg = ovx_eal_get_configuration();
	uint16_t set[OVX_MAX_LCORE];
	ovx_cpuset_t cpuset;
	unsigned count = 0;

	skip_blanks(lcores);
	for (unsigned i = 0; i < OVX_MAX_LCORE; i++) {
		cfg->lcore_role[i] = OVX_LCORE_ROLE_OFF;
		lcore_config[i].core_index = -1;
		CPU_ZERO(&lcore_config[i].cpuset);
	}

	const char *p = lcores;
	const char *end;
	do {
		skip_blanks(p);
		if (*p == '\0')
			return -1;
		const char *start = p;
		bool own_cpu = false;
		if (*p == '(') {
			p += strcspn(p, ")");
			if (*p == '\0')
				return -1;
			p++;
		}
		p += strcspn(p, "@,");
		bool explicit_cpus = *p == '@';
		if (explicit_cpus) {
			int off = eal_parse_set(p + 1, set, OVX_MAX_LCORE);
			if (off < 0 || set_to_cpuset(&cpuset, set) < 0)
				return -1;
			end = p + 1 + off;
		} else {
			end = p;
			/* A bare range such as 1-3 pins each lcore to its own CPU. */
			size_t first = strcspn(start, "(-");
			if (start + first < end && start[first] == '-')
				own_cpu = true;
		}
		if (*end != ',' && *end != '\0')
			return -1;
		if (eal_parse_set(start, set, OVX_MAX_LCORE) < 0)
			return -1;
		if (!explicit_cpus && set_to_cpuset(&cpuset, set) < 0)
			return -1;
		for (unsigned idx = 0; idx < OVX_MAX_LCORE; idx++) {
			if (!set[idx])
				continue;
			if (cfg->lcore_role[idx] != OVX_LCORE_ROLE_NORMAL) {
				cfg->lcore_role[idx] = OVX_LCORE_ROLE_NORMAL;
				lcore_config[idx].core_index = static_cast<int>(count++);
			}
			if (own_cpu) {
				CPU_ZERO(&lcore_config[idx].cpuset);
				CPU_SET(idx, &lcore_config[idx].cpuset);
			} else {
				lcore_config[idx].cpuset = cpuset;
			}
		}
		p = end + 1;
	} while (*end != '\0');

	if (count == 0)
		return -1;
	cfg->lcore_count = count;
	return 0;
}

} /* namespace ovx::eal */

extern "C" {

int eal_parse_set(const char *input, uint16_t set[], unsigned num)
{
	const char *p = input;
	memset(set, 0, num * sizeof(set[0]));
	skip_blanks(p);

	auto mark = [&](unsigned a, unsigned b) {
		if (a > b) {
			unsigned t = a;
			a = b;
			b = t;
		}
		for (unsigned i = a; i <= b; i++)
			set[i] = 1;
	};
	auto number = [&](unsigned *out) {
		if (!isdigit(static_cast<unsigned char>(*p)))
			return -1;
		char *end;
		errno = 0;
		unsigned long v = strtoul(p, &end, 10);
		if (errno != 0 || v >= num)
			return -1;
		*out = static_cast<unsigned>(v);
		p = end;
		return 0;
	};

	if (*p != '(') {
		unsigned a, b;
		if (number(&a) < 0)
			return -1;
		skip_blanks(p);
		b = a;
		if (*p == '-') {
			p++;
			skip_blanks(p);
			if (number(&b) < 0)
				return -1;
			skip_blanks(p);
		}
		if (*p != ',' && *p != '@' && *p != '\0')
			return -1;
		mark(a, b);
		return static_cast<int>(p - input);
	}

	p++; /* '(' */
	for (;;) {
		unsigned a, b;
		skip_blanks(p);
		if (number(&a) < 0)
			return -1;
		skip_blanks(p);
		b = a;
		if (*p == '-') {
			p++;
			skip_blanks(p);
			if (number(&b) < 0)
				return -1;
			skip_blanks(p);
			if (*p == '-')
				return -1;
		}
		mark(a, b);
		if (*p == ',') {
			p++;
			continue;
		}
		if (*p == ')') {
			p++;
			break;
		}
		if (*p == '\0')
			break;
		return -1;
	}
	skip_blanks(p);
	return static_cast<int>(p - input);
}

} /* extern "C" */
