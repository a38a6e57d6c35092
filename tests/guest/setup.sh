#!/usr/bin/env bash
# Prepares a machine for the guest tests (CTest label "guest"):
#   tests/guest/setup.sh [BUILD_DIR]      default build/release
# installs QEMU and busybox when they are missing (as root), downloads the
# Debian kernel package (never installed into /boot), builds the guest
# kernel and initramfs into BUILD_DIR/guest, where the tests find them, and
# unpacks QEMU 10 from the release's backports suite there (for the igb model; the
# system's QEMU stays). The tests do the last two steps themselves when they
# were not done; without QEMU (or, for igb, QEMU 10) they skip with a message.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build/release}")  # apt needs absolute paths for its private lists

missing=()
for p in qemu-system-x86 busybox-static; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages (install them as root): ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$build/guest"
python3 tests/guest/guest.py prepare --cache "$build/guest"
python3 tests/guest/guest.py prepare --cache "$build/guest" --qemu10 ||
  echo "setup: QEMU 10 from the backports suite is not available; the igb guest test will skip" >&2
