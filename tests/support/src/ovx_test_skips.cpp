/*
 * Every skipped test is recorded, and under CI a skip must have a reason the
 * project accepts.
 *
 * A skip ends a test green, so a test that silently skips in CI never runs
 * there. Under CI (CI=true) a skip passes only when its reason begins with
 * an entry of scripts/ci-skips.txt for the lane in OVX_LANE (or "*");
 * otherwise the skip becomes a failure of the test. Every skip, allowed or not, is appended to
 * $OVX_SKIP_LOG when that is set, so the lane can list them. The same rules
 * are applied to the script tests by scripts/skip_policy.py.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool under_ci()
{
	const char *ci = getenv("CI");
	return ci != nullptr && strcmp(ci, "true") == 0;
}

std::string trimmed(const std::string &s)
{
	const size_t b = s.find_first_not_of(" \t\r\n");
	if (b == std::string::npos)
		return {};
	return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

/* The reasons allowed in this lane: the text after "<lanes>:" of each line
 * whose lanes are "*" or name OVX_LANE. */
std::vector<std::string> allowed_reasons()
{
	const char *path = getenv("OVX_CI_SKIPS");
	std::ifstream f(path != nullptr && *path != '\0' ? path : OVX_CI_SKIPS_FILE);
	const char *lane_env = getenv("OVX_LANE");
	const std::string lane = lane_env != nullptr ? lane_env : "";
	std::vector<std::string> out;
	std::string line;
	while (std::getline(f, line)) {
		const std::string t = trimmed(line);
		const size_t colon = t.find(':');
		if (t.empty() || t[0] == '#' || colon == std::string::npos)
			continue;
		bool ours = false;
		std::string lanes = t.substr(0, colon) + ",";
		for (size_t at = 0, next; (next = lanes.find(',', at)) != std::string::npos; at = next + 1) {
			const std::string l = trimmed(lanes.substr(at, next - at));
			ours = ours || l == "*" || l == lane;
		}
		if (ours)
			out.push_back(trimmed(t.substr(colon + 1)));
	}
	return out;
}

bool may_skip(const std::string &reason)
{
	if (!under_ci())
		return true;
	for (const std::string &r : allowed_reasons())
		if (!r.empty() && reason.compare(0, r.size(), r) == 0)
			return true;
	return false;
}

class SkipPolicy : public ::testing::EmptyTestEventListener {
public:
	void OnTestEnd(const ::testing::TestInfo &info) override
	{
		const ::testing::TestResult *r = info.result();
		if (r == nullptr || !r->Skipped())
			return;
		std::string reason;
		for (int i = 0; i < r->total_part_count(); i++) {
			const ::testing::TestPartResult &p = r->GetTestPartResult(i);
			if (p.skipped()) {
				reason = trimmed(p.message());
				break;
			}
		}
		const std::string name = std::string(info.test_suite_name()) + "." + info.name();
		const bool ok = may_skip(reason);
		if (const char *log = getenv("OVX_SKIP_LOG"); log != nullptr && *log != '\0') {
			if (FILE *f = fopen(log, "ae")) {
				fprintf(f, "%s: %s%s\n", name.c_str(), reason.c_str(),
					ok ? "" : "  [NOT ALLOWED UNDER CI]");
				fclose(f);
			}
		}
		/* GoogleTest calls the listeners' OnTestEnd in reverse order, so
		 * this runs before the result printer's, while the test is still
		 * the current one: the failure makes it a failed test, not a
		 * skipped one, for the printer, the exit status and CTest. */
		if (!ok)
			ADD_FAILURE() << "skipped for a reason CI does not allow (scripts/ci-skips.txt): " << reason;
	}
};

[[maybe_unused]] const bool skip_policy_installed = [] {
	::testing::UnitTest::GetInstance()->listeners().Append(new SkipPolicy);
	return true;
}();

} // namespace
