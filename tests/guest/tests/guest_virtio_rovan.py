#!/usr/bin/env python3
"""rovan inside a QEMU guest forwarding between two virtio-net devices of
QEMU's (port 0 legacy, port 1 modern, both under uio_pci_generic), each
with a tap interface of the caller's namespace as its back end (a tap
carries the virtio-net header, so QEMU offers the checksum features rovan
asks for). The host sends IPv4 frames into each device through a packet
socket on its tap, addressed to a network behind the other port, and
checks what comes out of the other tap byte for byte: the next hop's and
the port's MAC addresses, the time to live one lower and the header
checksum patched to match, the rest unchanged.

    guest_virtio_rovan.py --guest-py tests/guest/guest.py --cache DIR --rovan FILE --script FILE
                          --tap IF0 --tap IF1

Exit status: 0 passed, 77 skipped (no QEMU), else failed.
"""

import argparse
import importlib.util
import os
import secrets
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

PORT_MAC = [bytes.fromhex("52540043560a"), bytes.fromhex("52540043560b")]
HOP_MAC = [bytes.fromhex("020000000a01"), bytes.fromhex("020000000b01")]
HOST_MAC = [bytes.fromhex("020000000a02"), bytes.fromhex("020000000b02")]
# rovan's route table: 1.1.1.0/24 behind port 0, 2.1.1.0/24 behind port 1.
HOST_IP = [bytes([1, 1, 1, 2]), bytes([2, 1, 1, 2])]
FORWARD_S = 8


class TapPeer:
    """A packet socket on one tap interface: what the guest's device sends
    arrives here, and frames sent here reach the device."""

    ETH_P_ALL = 0x0003
    PACKET_OUTGOING = 4

    def __init__(self, ifname):
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(self.ETH_P_ALL))
        self.sock.bind((ifname, 0))
        self.sock.settimeout(0.2)
        self.frames = []
        self.stop = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        while not self.stop:
            try:
                frame, addr = self.sock.recvfrom(65536)
                if addr[2] != self.PACKET_OUTGOING:
                    self.frames.append(frame)
            except socket.timeout:
                pass

    def send(self, frame):
        self.sock.send(frame)

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()


def load_guest(path):
    spec = importlib.util.spec_from_file_location("guest", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def ip_checksum(hdr):
    s = sum(struct.unpack("!10H", hdr))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def ipv4_frame(dst_mac, src_mac, src_ip, dst_ip, ttl, payload):
    total = 20 + 8 + len(payload)
    hdr = struct.pack("!BBHHHBBH4s4s", 0x45, 0, total, 0x1234, 0, ttl, 17, 0, src_ip, dst_ip)
    hdr = hdr[:10] + struct.pack("!H", ip_checksum(hdr)) + hdr[12:]
    udp = struct.pack("!HHHH", 4000, 5000, 8 + len(payload), 0)
    return dst_mac + src_mac + b"\x08\x00" + hdr + udp + payload


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--guest-py", required=True)
    p.add_argument("--cache", required=True)
    p.add_argument("--rovan", required=True)
    p.add_argument("--script", required=True)
    p.add_argument("--tap", action="append", required=True, help="the back end of port 0, then port 1")
    p.add_argument("--timeout", type=int, default=180)
    a = p.parse_args()
    guest = load_guest(a.guest_py)
    if shutil.which(guest.QEMU) is None:
        guest.log(f"skipped: {guest.QEMU} is not installed (tests/guest/setup.sh installs it)")
        return guest.SKIP
    try:
        guest.prepare(a.cache)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        guest.log(f"cannot prepare the guest kernel: {e}")
        return 2

    token = secrets.token_hex(8)
    env = {
        "GUEST_MODULES": "uio_pci_generic",
        "GUEST_BIND": "1af4:1000=uio_pci_generic 1af4:1041=uio_pci_generic",
        "GUEST_HUGEPAGES": "256",
        "GUEST_RUN": f"/bin/{os.path.basename(a.script)} --token {token} {FORWARD_S} "
                     f"{HOP_MAC[0].hex(':')} {HOP_MAC[1].hex(':')}",
    }
    tmp = tempfile.mkdtemp(prefix="ovx-guest-rovan-")
    peers = []
    qemu = None
    try:
        for ifname in a.tap:
            peers.append(TapPeer(ifname))
        initrd = os.path.join(tmp, "initrd.gz")
        with open(initrd, "wb") as f:
            f.write(open(os.path.join(a.cache, "base.cpio.gz"), "rb").read())
            # Concatenated archives unpack one after the other: rovan joins
            # the script in /bin, with its shared libraries.
            f.write(guest.test_archive(a.script, env))
            f.write(guest.test_archive(a.rovan, env))
        console_path = os.path.join(tmp, "console.log")
        cmd = [guest.QEMU, "-accel", "tcg", "-machine", "pc", "-m", str(guest.GUEST_MEM_MB),
               "-smp", "2", "-cpu", "max", "-display", "none", "-monitor", "none", "-no-reboot",
               "-serial", f"file:{console_path}", "-kernel", os.path.join(a.cache, "vmlinux"),
               "-initrd", initrd, "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-nic", "none"]
        for i, mode in enumerate(["disable-modern=on", "disable-legacy=on"]):
            cmd += ["-netdev", f"tap,id=n{i},ifname={a.tap[i]},script=no,downscript=no",
                    "-device", f"virtio-net-pci,netdev=n{i},{mode},mac={PORT_MAC[i].hex(':')}"]
        cmd += ["-append", f"console=ttyS0 panic=-1 loglevel=4 mitigations=off {guest.GUEST_MARK}"]

        # Into port i, for the host behind the other port; what must leave it.
        sent, expected = [], []
        for i in range(2):
            o = 1 - i
            for n, size in enumerate([0, 200, 1400]):
                payload = f"kova virtio rovan {token} {i}->{o} #{n} ".encode()
                payload += bytes((k * 13 + n) & 0xFF for k in range(size))
                sent.append((i, ipv4_frame(PORT_MAC[i], HOST_MAC[i], HOST_IP[i], HOST_IP[o], 64, payload)))
                expected.append((o, ipv4_frame(HOP_MAC[o], PORT_MAC[o], HOST_IP[i], HOST_IP[o], 63, payload)))

        t0 = time.time()
        qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        console = ""
        forwarding = False
        while time.time() - t0 < a.timeout and qemu.poll() is None:
            console = open(console_path, errors="replace").read() if os.path.exists(console_path) else ""
            if "guest-rovan: forwarding" in console:
                forwarding = True
                break
            time.sleep(0.2)
        # rovan answers no ARP and the frames are not lost on a stream: each
        # is sent again only while its forwarded form has not arrived.
        deadline = time.time() + FORWARD_S - 1
        while forwarding and time.time() < deadline:
            missing = [k for k, (o, f) in enumerate(expected) if f not in peers[o].frames]
            if not missing:
                break
            for k in missing:
                peers[sent[k][0]].send(sent[k][1])
            time.sleep(0.5)
        try:
            qemu_out, _ = qemu.communicate(timeout=max(5, a.timeout - (time.time() - t0)))
        except subprocess.TimeoutExpired:
            qemu.kill()
            qemu_out, _ = qemu.communicate()
        time.sleep(0.3)
        console = open(console_path, errors="replace").read() if os.path.exists(console_path) else ""
        status = 0
        code = qemu.returncode
        if not forwarding:
            guest.log("rovan never reported both ports forwarding")
            status = 1
        elif code is None or code % 2 == 0 or code >> 1 != 0:
            guest.log(f"the guest's script failed (qemu exit {code})")
            status = 1
        for k, (o, f) in enumerate(expected):
            if f in peers[o].frames:
                print(f"ok: port {sent[k][0]} -> port {o}: the {len(f)}-byte frame left rovan rewritten "
                      f"(next hop and port MAC, TTL 63, checksum)")
            else:
                status = 1
                print(f"FAIL: port {sent[k][0]} -> port {o}: {f[:48].hex()}... not received "
                      f"(got {len(peers[o].frames)}: {[g[:48].hex() for g in peers[o].frames]})")
        if status != 0:
            sys.stdout.write("----- guest console -----\n" + console + "----- qemu -----\n" + qemu_out + "-----\n")
        else:
            sys.stdout.write(guest.program_lines(console))
        guest.log(f"guest_virtio_rovan: {'passed' if status == 0 else 'FAILED'} in {time.time() - t0:.1f} s")
        return status
    finally:
        if qemu is not None and qemu.poll() is None:
            qemu.kill()
            qemu.wait()
        for peer in peers:
            peer.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
