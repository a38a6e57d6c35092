#!/usr/bin/env python3
"""rovan inside a QEMU guest forwarding between two devices of QEMU's,
both under uio_pci_generic. The host sends IPv4 frames into each device,
addressed to a network behind the other port, and checks what comes out
of the other byte for byte: the next hop's and the port's MAC addresses,
the time to live one lower and the header checksum patched to match, the
rest unchanged.

Two set-ups:
  virtio  QEMU's own: a legacy (port 0) and a modern (port 1) virtio-net
          device, each with a tap interface of the caller's namespace as
          its back end (a tap carries the virtio-net header, so QEMU
          offers the checksum features rovan asks for); --tap IF0 --tap IF1.
  e1000   QEMU 10: an 82574L (port 0, the em port) and an 82576 (port 1,
          the igb port), each with a stream socket of this process as its
          back end. The ports' counters, read by a secondary process of
          rovan's while it runs (--stats), must also be what the host sent
          into and received from each device.

    guest_rovan.py --setup virtio|e1000 --guest-py tests/guest/guest.py --cache DIR
                   --rovan FILE --script FILE [--stats FILE] [--tap IF0 --tap IF1]

Exit status: 0 passed, 77 skipped (no QEMU, or no QEMU 10 for e1000), else failed.
"""

import argparse
import importlib.util
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

# rovan's route table: 1.1.1.0/24 behind port 0, 2.1.1.0/24 behind port 1.
HOST_IP = [bytes([1, 1, 1, 2]), bytes([2, 1, 1, 2])]

SETUPS = {
    "virtio": {
        "test": "guest_virtio_rovan", "machine": "pc", "qemu10": False, "forward_s": 8,
        "devices": [("virtio-net-pci,disable-modern=on", "1af4:1000"),
                    ("virtio-net-pci,disable-legacy=on", "1af4:1041")],
        "port_mac": ["52540043560a", "52540043560b"],
        "hop_mac": ["020000000a01", "020000000b01"],
        "host_mac": ["020000000a02", "020000000b02"],
        # Payload filler lengths.
        "sizes": [0, 200, 1400],
    },
    "e1000": {
        "test": "guest_rovan_e1000", "machine": "q35", "qemu10": True, "forward_s": 12,
        "devices": [("e1000e", "8086:10d3"), ("igb", "8086:10c9")],
        "port_mac": ["52540045310a", "52540045310b"],
        "hop_mac": ["020000001a01", "020000001b01"],
        "host_mac": ["020000001a02", "020000001b02"],
        # None fills the frame to 1514 bytes (IP MTU 1500).
        "sizes": [0, 18, 200, 1400, None],
    },
}
# The host stops sending this long before the guest reads the counters.
QUIET_S = 4


class TapPeer:
    """A packet socket on one tap interface: what the guest's device sends
    arrives here, and frames sent here reach the device."""

    ETH_P_ALL = 0x0003
    PACKET_OUTGOING = 4

    def __init__(self, ifname):
        self.ifname = ifname
        self.sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(self.ETH_P_ALL))
        self.sock.bind((ifname, 0))
        self.sock.settimeout(0.2)
        self.frames = []
        self.stop = False
        self.draining = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()

    def _loop(self):
        while not self.stop:
            try:
                frame, addr = self.sock.recvfrom(65536)
                if addr[2] != self.PACKET_OUTGOING:
                    self.frames.append(frame)
            except socket.timeout:
                if self.draining:
                    break

    def send(self, frame):
        self.sock.send(frame)
        return True

    def netdev(self, ident):
        return f"tap,id={ident},ifname={self.ifname},script=no,downscript=no"

    def drain(self):
        """As guest.FramePeer.drain: what the socket holds, then no more."""
        self.draining = True
        self.thread.join()

    def close(self):
        self.stop = True
        self.thread.join()
        self.sock.close()


def load_guest(path):
    spec = importlib.util.spec_from_file_location("guest", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def counters_want(guest, devices, sent_into, received_from):
    """The (out frames, out bytes, in frames, in bytes) each port must report,
    from the frames the host sent into it and received from it."""
    want = []
    for i, (model, _) in enumerate(devices):
        fcs_out, fcs_in = guest.fcs_counted(model, True)
        out, into = received_from[i], sent_into[i]
        want.append((len(out), sum(len(f) + 4 * fcs_out for f in out),
                     len(into), sum(len(f) + 4 * fcs_in for f in into)))
    return want


def frames(guest, setup, name, token):
    """What the host sends into port i, for the host behind the other port,
    and what must leave the other port."""
    port_mac = [bytes.fromhex(m) for m in setup["port_mac"]]
    hop_mac = [bytes.fromhex(m) for m in setup["hop_mac"]]
    host_mac = [bytes.fromhex(m) for m in setup["host_mac"]]
    sent, expected = [], []
    for i in range(2):
        o = 1 - i
        for n, size in enumerate(setup["sizes"]):
            payload = f"kova {name} rovan {token} {i}->{o} #{n} ".encode()
            fill = 1500 - 28 - len(payload) if size is None else size
            payload += bytes((k * 13 + n) & 0xFF for k in range(fill))
            sent.append((i, guest.ipv4_frame(port_mac[i], host_mac[i], HOST_IP[i], HOST_IP[o], 64, payload)))
            expected.append((o, guest.ipv4_frame(hop_mac[o], port_mac[o], HOST_IP[i], HOST_IP[o], 63, payload)))
    return sent, expected


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--setup", required=True, choices=sorted(SETUPS))
    p.add_argument("--guest-py", required=True)
    p.add_argument("--cache", required=True)
    p.add_argument("--rovan", required=True)
    p.add_argument("--script", required=True)
    p.add_argument("--stats", help="guest_port_stats: also check the ports' counters")
    p.add_argument("--tap", action="append", default=[], help="the back end of port 0, then port 1")
    p.add_argument("--timeout", type=int, default=200)
    a = p.parse_args()
    setup = SETUPS[a.setup]
    name = setup["test"]
    if a.setup == "virtio" and len(a.tap) != 2:
        p.error("the virtio set-up needs --tap IF0 --tap IF1")
    guest = load_guest(a.guest_py)
    if shutil.which(guest.QEMU) is None:
        guest.log(f"skipped: {guest.QEMU} is not installed (tests/guest/setup.sh installs it)")
        return guest.SKIP
    try:
        guest.prepare(a.cache)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        guest.log(f"cannot prepare the guest kernel: {e}")
        return 2
    qemu_cmd = [guest.QEMU]
    if setup["qemu10"]:
        try:
            qemu_cmd = guest.qemu10_command(guest.prepare_qemu10(a.cache))
        except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
            guest.log(f"skipped: QEMU 10 cannot be prepared here: {e}")
            return guest.SKIP

    forward_s = setup["forward_s"]
    token = secrets.token_hex(8)
    stats = " --stats" if a.stats else ""
    env = {
        "GUEST_MODULES": "uio_pci_generic",
        "GUEST_BIND": " ".join(f"{ids}=uio_pci_generic" for _, ids in setup["devices"]),
        "GUEST_HUGEPAGES": "256",
        "GUEST_RUN": f"/bin/{os.path.basename(a.script)} --token {token}{stats} {forward_s} "
                     + " ".join(bytes.fromhex(m).hex(':') for m in setup["hop_mac"]),
    }
    tmp = tempfile.mkdtemp(prefix=f"ovx-{name}-")
    peers = []
    qemu = None
    t0 = time.time()
    try:
        for i in range(2):
            if a.tap:
                peers.append(TapPeer(a.tap[i]))
            else:
                os.mkdir(os.path.join(tmp, f"p{i}"))
                peers.append(guest.FramePeer(os.path.join(tmp, f"p{i}"), "stream"))
        initrd = os.path.join(tmp, "initrd.gz")
        with open(initrd, "wb") as f:
            f.write(open(os.path.join(a.cache, "base.cpio.gz"), "rb").read())
            # Concatenated archives unpack one after the other: rovan (and the
            # counter reader) join the script in /bin, with their libraries.
            for program in [a.script, a.rovan] + ([a.stats] if a.stats else []):
                f.write(guest.test_archive(program, env))
        console_path = os.path.join(tmp, "console.log")
        cmd = qemu_cmd + ["-accel", "tcg", "-machine", setup["machine"], "-m", str(guest.GUEST_MEM_MB),
                          "-smp", "2", "-cpu", "max", "-display", "none", "-monitor", "none", "-no-reboot",
                          "-serial", f"file:{console_path}", "-kernel", os.path.join(a.cache, "vmlinux"),
                          "-initrd", initrd, "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-nic", "none"]
        # Fixed slots: the PCI scan's order makes the first device port 0.
        for i, (model, _) in enumerate(setup["devices"]):
            mac = bytes.fromhex(setup["port_mac"][i]).hex(':')
            cmd += ["-netdev", peers[i].netdev(f"n{i}"),
                    "-device", f"{model},netdev=n{i},mac={mac},addr={0x3 + i:#x}"]
        cmd += ["-append", f"console=ttyS0 panic=-1 loglevel=4 mitigations=off {guest.GUEST_MARK}"]
        sent, expected = frames(guest, setup, a.setup, token)

        qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        forwarding = False
        while time.time() - t0 < a.timeout and qemu.poll() is None:
            console = open(console_path, errors="replace").read() if os.path.exists(console_path) else ""
            if "guest-rovan: forwarding" in console:
                forwarding = True
                break
            time.sleep(0.2)
        # rovan sends nothing of its own, so everything received is a
        # forwarded frame. A stream loses nothing and the counters must
        # match, so there each frame goes once; a tap may drop a frame
        # while the guest's device comes up, so there each one is sent
        # again while its forwarded form has not arrived.
        sent_into = [[], []]
        resend = not a.stats
        deadline = time.time() + forward_s - (QUIET_S if a.stats else 1)
        if forwarding:
            for i, f in sent:
                if peers[i].send(f):
                    sent_into[i].append(f)
        # A frame counts as missing only after it has had a wait to arrive.
        while forwarding and time.time() < deadline:
            time.sleep(0.5 if resend else 0.2)
            missing = [k for k, (o, f) in enumerate(expected) if f not in peers[o].frames]
            if not missing:
                break
            if resend:
                for k in missing:
                    peers[sent[k][0]].send(sent[k][1])
        try:
            qemu_out, _ = qemu.communicate(timeout=max(5, a.timeout - (time.time() - t0)))
        except subprocess.TimeoutExpired:
            qemu.kill()
            qemu_out, _ = qemu.communicate()
        # Every frame the guest sent, however far behind a loaded machine
        # held the readers.
        for peer in peers:
            peer.drain()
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
        if a.stats:
            got = {int(m.group(1)): tuple(int(x) for x in m.groups()[1:])
                   for m in re.finditer(r"port-stats: port (\d+) out (\d+) (\d+) in (\d+) (\d+)", console)}
            devices = setup["devices"]
            for i, want in enumerate(counters_want(guest, devices, sent_into, [list(p.frames) for p in peers])):
                if got.get(i) == want:
                    print(f"ok: port {i} ({devices[i][0]}) counted {want} (frames, bytes out; in), as the host did")
                else:
                    status = 1
                    print(f"FAIL: port {i} ({devices[i][0]}) counted {got.get(i)}, the host {want} "
                          f"(frames, bytes out; in)")
        if status != 0:
            sys.stdout.write("----- guest console -----\n" + console + "----- qemu -----\n" + qemu_out + "-----\n")
        else:
            sys.stdout.write(guest.program_lines(console))
        guest.log(f"{name}: {'passed' if status == 0 else 'FAILED'} in {time.time() - t0:.1f} s")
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
