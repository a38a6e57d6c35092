#!/usr/bin/env bash
# Installs the Debian packages a task needs, skipping those already there.
#   install-packages.sh demo   building rovan and running scripts/demo.sh
#   install-packages.sh ci     everything the build, the tests and CI use
# Recommends policy: packages are installed without their recommendations
# (--no-install-recommends), so every machine gets the same set: the lists
# below and what they depend on. What a machine has beyond that (say the
# qemu-system-gui that a plain "apt-get install qemu-system-x86" brings)
# must change no test's outcome.
set -euo pipefail

demo=(build-essential cmake ninja-build googletest libgtest-dev libgmock-dev
      iproute2 iputils-ping procps ethtool)
ci=("${demo[@]}" clang libclang-rt-14-dev libbenchmark-dev
    g++-aarch64-linux-gnu qemu-user-static util-linux python3
    # the guest tests: QEMU's device models and a busybox initramfs
    qemu-system-x86 busybox-static
    # linkers the build prefers when present (cmake/kova.cmake), and the
    # symbolizer sanitizer reports use to read split debug information
    mold lld llvm
    # peers the benchmarks compare against (built, not run, in CI)
    libabsl-dev libcuckoo-dev libboost1.81-dev libck-dev
    libconcurrentqueue-dev libjemalloc-dev libgoogle-perftools-dev libpcap-dev
    # a slow-protocol decoder nobody here wrote, for the bonding tests
    tshark
    # the ciphers and MACs the security-engine model computes with, its
    # HMAC split keys, and the published vectors its tests run
    libssl-dev nettle-dev python3-cryptography-vectors)
# SNOW 3G and ZUC for the security-engine model: libipsec-mb is built for
# amd64 only; elsewhere the model answers "algorithm not modelled".
if [ "$(dpkg --print-architecture)" = amd64 ]; then
  ci+=(libipsec-mb-dev)
fi
# The arm64 lane cross-builds the security-engine model, which links the
# target's libcrypto and nettle: Debian's own arm64 builds, installed beside
# the host's through multiarch (dpkg's arm64 architecture added, packages
# from the same main archive, so each library matches its host version as
# multiarch requires). cmake/aarch64-linux-gnu.cmake finds them in
# /usr/include/aarch64-linux-gnu and /usr/lib/aarch64-linux-gnu. The
# benchmark library likewise: the arm64 lane builds the benchmarks that run
# under its emulator.
foreign=()
if [ "$(dpkg --print-architecture)" != arm64 ]; then
  ci+=(libssl-dev:arm64 nettle-dev:arm64 libbenchmark-dev:arm64)
  foreign=(arm64)
fi

case "${1:-}" in
  demo) wanted=("${demo[@]}") ;;
  ci) wanted=("${ci[@]}") ;;
  *) echo "usage: $0 demo|ci" >&2; exit 2 ;;
esac

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages (install them as root): ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
if [ "${1:-}" = ci ]; then
  for arch in "${foreign[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
