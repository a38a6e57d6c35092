#!/bin/bash
# rovan forwarding between two functions of an i350 (1 GbE) model card on
# the PCI board plug-in: frames from a capture file in, capture files out,
# every frame checked (scripts/pci-pcap.sh).
#
#   scripts/e1000-pcap.sh        OVX_DEMO_BUILD=<dir> to use another build
set -u
set -o pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pci-pcap.sh"
pci_pcap e1000-pcap "card = e1000 i350 0000:07:00.0 functions=2 mac=02:00:00:00:00:01" 0000:07:00.0 0000:07:00.1 \
	02:00:00:00:00:01
