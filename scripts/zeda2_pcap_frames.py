#!/usr/bin/env python3
"""Test frames for scripts/zeda2-pcap.sh, and the checks of what came out.

  zeda2_pcap_frames.py write IN.pcap           frames in; prints what it expects
  zeda2_pcap_frames.py count OUT.pcap...       frames in the files (missing: 0)
  zeda2_pcap_frames.py check IN OUT0 OUT1 COUNTERS PORT0_MAC PORT1_MAC HOP0 HOP1

Only the standard library: the capture files are the classic form
(microsecond records, Ethernet link type).
"""
import re
import struct
import sys

SRC_MAC = bytes.fromhex("020000000200")
# The primary address the board gives dpni.1 (port 0): the frames pass
# its filter whether or not promiscuity is on yet when they arrive.
DST_MAC = bytes.fromhex("020000000001")
ROUTED = 8        # IPv4 frames for 2.1.1.x
MISSES = 2        # IPv4 frames no route covers
MALFORMED = 2     # dropped by rovan
IPV6 = 2          # for the IPv6 route of port 1


def csum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF


# Every frame is well formed, UDP checksum included (one of zero is no
# checksum for IPv4 but an error for IPv6): the port's checksum checks are
# on, and a frame with an error that arrives before the port has set its
# errors behaviour is discarded, which would make the run depend on timing.
def udp(src, dst, data):
    n = 8 + len(data)
    pseudo = src + dst + struct.pack("!HH", 17, n)
    c = csum(pseudo + struct.pack("!HHHH", 1024, 1024, n, 0) + data) or 0xFFFF
    return struct.pack("!HHHH", 1024, 1024, n, c) + data


def ipv4(dst, ttl=64):
    src = bytes([1, 1, 1, 2])
    body = udp(src, bytes(dst), b"kova-zeda2")
    h = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(body), 1, 0, ttl, 17, 0, src, bytes(dst))
    h = h[:10] + struct.pack("!H", csum(h)) + h[12:]
    return DST_MAC + SRC_MAC + b"\x08\x00" + h + body


def ipv6(dst):
    src = bytes([1] * 16)
    body = udp(src, bytes(dst), b"kova-zeda2-v6")
    h = struct.pack("!IHBB16s16s", 0x60000000, len(body), 17, 64, src, bytes(dst))
    return DST_MAC + SRC_MAC + b"\x86\xdd" + h + body


def frames():
    out = []  # (frame, expected port or None)
    for i in range(ROUTED):
        out.append((ipv4([2, 1, 1, 2 + i], ttl=64 - i), 1))
    for d in ([9, 9, 9, 9], [10, 0, 0, 1])[:MISSES]:
        out.append((ipv4(d), 0))
    # Headers rovan's check refuses. A header length under 5 or a total
    # length under 20 is no IPv4 header to the port's parser at all (its
    # errors behaviour is to continue): such frames are not IPv4 to rovan
    # either and go back out of their input port, so they are not here.
    out.append((ipv4([2, 1, 1, 9], ttl=1), None))            # expires here
    out.append((ipv4([2, 1, 1, 9], ttl=0), None))            # expired
    for i in range(IPV6):
        out.append((ipv6([2] + [1] * 14 + [i]), 1))
    return out


def write_pcap(path, recs):
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for n, r in enumerate(recs):
            f.write(struct.pack("<IIII", 1, n, len(r), len(r)))
            f.write(r)


def read_pcap(path):
    try:
        data = open(path, "rb").read()
    except FileNotFoundError:
        return []
    if len(data) < 24:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    e = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    recs, at = [], 24
    while at + 16 <= len(data):
        incl = struct.unpack(e + "IIII", data[at:at + 16])[2]
        if at + 16 + incl > len(data):
            break
        recs.append(data[at + 16:at + 16 + incl])
        at += 16 + incl
    return recs


def mac(text):
    return bytes.fromhex(text.replace(":", ""))


def check(argv):
    _, out0, out1, counters, port0_mac, port1_mac, hop0, hop1 = argv
    own = {0: port0_mac, 1: port1_mac}
    sent = frames()
    got = {0: read_pcap(out0), 1: read_pcap(out1)}
    bad = []
    for port in (0, 1):
        want = [f for f, p in sent if p == port]
        if len(got[port]) != len(want):
            bad.append("port %d: %d frames out, %d expected" % (port, len(got[port]), len(want)))
            continue
        for i, (w, g) in enumerate(zip(want, got[port])):
            hop = mac(hop1 if port == 1 else hop0)
            if g[0:6] != hop:
                bad.append("port %d frame %d: destination %s, not the next hop" % (port, i, g[0:6].hex(":")))
            if g[6:12] != mac(own[port]):
                bad.append("port %d frame %d: source %s, not the port's %s" % (port, i, g[6:12].hex(":"), own[port]))
            if g[12:] [:2] == b"\x08\x00":
                h = g[14:34]
                if h[8] != w[22] - 1:
                    bad.append("port %d frame %d: TTL %d, sent %d" % (port, i, h[8], w[22]))
                if csum(h) != 0:
                    bad.append("port %d frame %d: header checksum invalid" % (port, i))
                if g[14:22] + g[23:24] + g[26:] != w[14:22] + w[23:24] + w[26:]:
                    bad.append("port %d frame %d: changed beyond TTL and checksum" % (port, i))
            elif g[12:] != w[12:]:
                bad.append("port %d frame %d: IPv6 frame changed" % (port, i))
    text = open(counters).read()
    ins = outs = 0
    for line in text.splitlines():
        m = re.match(r"dpni\.\d+: in (\d+) frames \d+ bytes, out (\d+) frames", line)
        if m:
            ins += int(m.group(1))
            outs += int(m.group(2))
            for k in ("dma faults", "bad descriptors", "discarded", "no buffer", "out discarded"):
                v = re.search(r"(?<!out )%s (\d+)" % k if k == "discarded" else r"%s (\d+)" % k, line)
                if v and int(v.group(1)):
                    bad.append("%s: %s %s" % (line.split(":")[0], k, v.group(1)))
        m = re.search(r"double releases (\d+)", line)
        if m and int(m.group(1)):
            bad.append("queue manager: %s double releases" % m.group(1))
    return account(sent, ins, outs, bad, "zeda2-pcap")


def account(sent, ins, outs, bad, tag):
    """Every frame sent came in, and went out or was dropped by rovan as
    planned; prints what failed under the script's tag, returns the exit."""
    dropped = sum(1 for _, p in sent if p is None)
    if ins != len(sent) or outs + dropped != ins:
        bad.append("account: %d in, %d out, %d dropped by rovan (sent %d)" % (ins, outs, dropped, len(sent)))
    else:
        print("account: %d in = %d out + %d dropped" % (ins, outs, dropped))
    for b in bad:
        print(tag + ": " + b, file=sys.stderr)
    return 1 if bad else 0


def main():
    cmd = sys.argv[1] if len(sys.argv) > 1 else ""
    if cmd == "write" and len(sys.argv) == 3:
        sent = frames()
        write_pcap(sys.argv[2], [f for f, _ in sent])
        print("in %d frames: %d for 2.1.1.x, %d route misses, %d malformed, %d IPv6" %
              (len(sent), ROUTED, MISSES, MALFORMED, IPV6))
        print("out total %d" % sum(1 for _, p in sent if p is not None))
        return 0
    if cmd == "count" and len(sys.argv) >= 3:
        print(sum(len(read_pcap(p)) for p in sys.argv[2:]))
        return 0
    if cmd == "check" and len(sys.argv) == 10:
        return check(sys.argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
