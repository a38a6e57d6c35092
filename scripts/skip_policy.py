#!/usr/bin/env python3
"""Whether a test may skip here, and the record of every skip.

    skip_policy.py <test> <reason>

records the skip and exits 77 (skipped) when the test may skip, or 1 when
it may not. Outside CI every skip is allowed. Under CI (CI=true) a skip is
allowed only when its reason begins with an entry of ci-skips.txt beside
this file that names the lane in $OVX_LANE (or "*"). Every skip, allowed
or not, is appended to $OVX_SKIP_LOG when that is set. The test kit's
GoogleTest listener (tests/support/src/ovx_test_skips.cpp) applies the same
rules to the C++ tests."""
import os
import sys

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))


def allowed_reasons(lane):
    path = os.environ.get("OVX_CI_SKIPS") or os.path.join(HERE, "ci-skips.txt")
    out = []
    for line in open(path):
        line = line.rstrip("\n")
        if not line.strip() or line.lstrip().startswith("#") or ":" not in line:
            continue
        lanes, text = line.split(":", 1)
        lanes = [l.strip() for l in lanes.split(",")]
        if "*" in lanes or lane in lanes:
            out.append(text.strip())
    return out


def may_skip(reason):
    if os.environ.get("CI") != "true":
        return True
    reason = reason.strip()
    return any(reason.startswith(r) for r in allowed_reasons(os.environ.get("OVX_LANE", "")))


def skip(test, reason):
    """The exit status for a test that wants to skip for reason."""
    ok = may_skip(reason)
    log = os.environ.get("OVX_SKIP_LOG")
    if log:
        with open(log, "a") as f:
            f.write(f"{test}: {reason.strip()}{'' if ok else '  [NOT ALLOWED UNDER CI]'}\n")
    if ok:
        return SKIPPED
    sys.stderr.write(f"{test}: skipped for a reason CI does not allow (scripts/ci-skips.txt): {reason}\n")
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write("usage: skip_policy.py <test> <reason>\n")
        sys.exit(2)
    sys.exit(skip(sys.argv[1], sys.argv[2]))
