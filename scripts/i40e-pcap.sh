#!/bin/bash
# rovan forwarding between the two functions of a 40 GbE model card
# (firmware API 1.5) on the PCI board plug-in: frames from a capture file
# in, capture files out, every frame checked (scripts/pci-pcap.sh).
#
#   scripts/i40e-pcap.sh         OVX_DEMO_BUILD=<dir> to use another build
set -u
set -o pipefail
. "$(dirname "${BASH_SOURCE[0]}")/pci-pcap.sh"
pci_pcap i40e-pcap "card = i40e xl710_api15 0000:0a:00.0 functions=2 mac=02:00:00:00:00:01" 0000:0a:00.0 0000:0a:00.1 \
	02:00:00:00:00:01
