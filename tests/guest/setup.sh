#!/usr/bin/env bash
# Prepares a machine for the guest tests (CTest label "guest"):
#   tests/guest/setup.sh [BUILD_DIR]      default build/release
# installs QEMU and busybox when they are missing (as root), downloads the
# Debian kernel package (never installed into /boot) and builds the guest
# kernel and initramfs into BUILD_DIR/guest, where the tests find them. The
# tests do the last step themselves when it was not done; without QEMU they
# skip with a message.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/release}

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
exec python3 tests/guest/guest.py prepare --cache "$build/guest"
