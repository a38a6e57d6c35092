#!/usr/bin/env python3
"""Test frames for the PCI board scripts (scripts/<family>-pcap.sh), and the
checks of what came out. The frames are those of zeda2_pcap_frames.py,
addressed to the first port's station address.

  pci_pcap_frames.py write IN.pcap PORT0_MAC   frames in; prints what it expects
  pci_pcap_frames.py count OUT.pcap...         frames in the files (missing: 0)
  pci_pcap_frames.py check IN OUT0 OUT1 COUNTERS PORT0_MAC PORT1_MAC HOP0 HOP1

COUNTERS holds the board's lines "<PCI address>: in N frames, out N frames,
dropped N", for the two ports in order.
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import zeda2_pcap_frames as z  # noqa: E402


def sent(port0_mac):
    z.DST_MAC = z.mac(port0_mac)
    return z.frames()


def check(argv):
    _, out0, out1, counters, port0_mac, port1_mac, hop0, hop1 = argv
    own = {0: port0_mac, 1: port1_mac}
    frames = sent(port0_mac)
    got = {0: z.read_pcap(out0), 1: z.read_pcap(out1)}
    bad = []
    for port in (0, 1):
        want = [f for f, p in frames if p == port]
        if len(got[port]) != len(want):
            bad.append("port %d: %d frames out, %d expected" % (port, len(got[port]), len(want)))
            continue
        hop = z.mac(hop1 if port == 1 else hop0)
        for i, (w, g) in enumerate(zip(want, got[port])):
            # The wire carries a frame of at least 60 bytes: a shorter
            # one arrives padded with zeros (the padding stays).
            w = w + bytes(max(0, 60 - len(w)))
            if g[0:6] != hop:
                bad.append("port %d frame %d: destination %s, not the next hop" % (port, i, g[0:6].hex(":")))
            if g[6:12] != z.mac(own[port]):
                bad.append("port %d frame %d: source %s, not the port's %s" % (port, i, g[6:12].hex(":"), own[port]))
            if len(g) != len(w):
                bad.append("port %d frame %d: %d bytes, sent %d" % (port, i, len(g), len(w)))
            elif g[12:14] == b"\x08\x00":
                h = g[14:34]
                if h[8] != w[22] - 1:
                    bad.append("port %d frame %d: TTL %d, sent %d" % (port, i, h[8], w[22]))
                if z.csum(h) != 0:
                    bad.append("port %d frame %d: header checksum invalid" % (port, i))
                if g[14:22] + g[23:24] + g[26:] != w[14:22] + w[23:24] + w[26:]:
                    bad.append("port %d frame %d: changed beyond TTL and checksum" % (port, i))
            elif g[12:] != w[12:]:
                bad.append("port %d frame %d: IPv6 frame changed" % (port, i))
    ins = outs = 0
    lines = [m for m in (re.match(r"(\S+): in (\d+) frames, out (\d+) frames, dropped (\d+)$", l)
                         for l in open(counters).read().splitlines()) if m]
    if len(lines) < 2:
        bad.append("the board printed %d port counters, not 2" % len(lines))
    for m in lines[:2]:
        ins += int(m.group(2))
        outs += int(m.group(3))
        if int(m.group(4)):
            bad.append("%s: the model dropped %s frames" % (m.group(1), m.group(4)))
    return z.account(frames, ins, outs, bad, "pci-pcap")


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "write" and len(sys.argv) == 4:
        frames = sent(sys.argv[3])
        z.write_pcap(sys.argv[2], [f for f, _ in frames])
        print("in %d frames: %d for 2.1.1.x, %d route misses, %d malformed, %d IPv6" %
              (len(frames), z.ROUTED, z.MISSES, z.MALFORMED, z.IPV6))
        print("out total %d" % sum(1 for _, p in frames if p is not None))
        return 0
    if cmd == "count" and len(sys.argv) >= 3:
        print(sum(len(z.read_pcap(p)) for p in sys.argv[2:]))
        return 0
    if cmd == "check" and len(sys.argv) == 10:
        return check(sys.argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
