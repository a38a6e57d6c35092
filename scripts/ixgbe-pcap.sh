#!/bin/bash
# rovan forwarding between the two functions of an 82599 (10 GbE) model
# card, backplane variant, on the PCI board plug-in: frames from a capture
# file in, capture files out, every frame checked (scripts/pci-pcap.sh).
#
#   scripts/ixgbe-pcap.sh        OVX_DEMO_BUILD=<dir> to use another build
set -u
set -o pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pci-pcap.sh"
pci_pcap ixgbe-pcap "card = ixgbe backplane 0000:08:00.0 mac=02:00:00:00:00:01" 0000:08:00.0 0000:08:00.1 \
	02:00:00:00:00:01
