#!/usr/bin/env python3
"""rovan inside a QEMU 10 guest forwarding between QEMU's 82574L (e1000e,
port 0, the em port) and 82576 (igb, port 1, the igb port), both under
uio_pci_generic, each with a `-netdev stream` back end that is a UNIX
socket of this process. The host sends IPv4 frames into each device,
addressed to a network behind the other port, and checks what comes out
of the other byte for byte: the next hop's and the port's MAC addresses,
the time to live one lower and the header checksum patched to match, the
rest unchanged. Then the counters the ports report (read by a secondary
process of rovan's while it runs) must be what the host sent into and
received from each device.

    guest_rovan_e1000.py --guest-py tests/guest/guest.py --cache DIR --rovan FILE
                         --stats FILE --script FILE

Exit status: 0 passed, 77 skipped (no QEMU 10), else failed.
"""

import argparse
import importlib.util
import os
import re
import secrets
import shutil
import subprocess
import sys
import tempfile
import time

DEVICES = [("e1000e", "8086:10d3"), ("igb", "8086:10c9")]
PORT_MAC = [bytes.fromhex("52540045310a"), bytes.fromhex("52540045310b")]
HOP_MAC = [bytes.fromhex("020000001a01"), bytes.fromhex("020000001b01")]
HOST_MAC = [bytes.fromhex("020000001a02"), bytes.fromhex("020000001b02")]
# rovan's route table: 1.1.1.0/24 behind port 0, 2.1.1.0/24 behind port 1.
HOST_IP = [bytes([1, 1, 1, 2]), bytes([2, 1, 1, 2])]
# Payload filler lengths; None fills the frame to 1514 bytes (IP MTU 1500).
SIZES = [0, 18, 200, 1400, None]
FORWARD_S = 12
# The host stops sending this long before the guest reads the counters.
QUIET_S = 4


def load_guest(path):
    spec = importlib.util.spec_from_file_location("guest", path)
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def counters_want(guest, sent_into, received_from):
    """The (out frames, out bytes, in frames, in bytes) each port must report,
    from the frames the host sent into it and received from it."""
    want = []
    for i, (model, _) in enumerate(DEVICES):
        fcs_out, fcs_in = guest.fcs_counted(model, True)
        out, into = received_from[i], sent_into[i]
        want.append((len(out), sum(len(f) + 4 * fcs_out for f in out),
                     len(into), sum(len(f) + 4 * fcs_in for f in into)))
    return want


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--guest-py", required=True)
    p.add_argument("--cache", required=True)
    p.add_argument("--rovan", required=True)
    p.add_argument("--stats", required=True, help="guest_port_stats")
    p.add_argument("--script", required=True)
    p.add_argument("--timeout", type=int, default=200)
    a = p.parse_args()
    guest = load_guest(a.guest_py)
    if shutil.which(guest.QEMU) is None:
        guest.log(f"skipped: {guest.QEMU} is not installed (tests/guest/setup.sh installs it)")
        return guest.SKIP
    try:
        guest.prepare(a.cache)
        qemu_cmd = guest.qemu10_command(guest.prepare_qemu10(a.cache))
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        guest.log(f"skipped: the guest or QEMU 10 (igb) cannot be prepared here: {e}")
        return guest.SKIP

    token = secrets.token_hex(8)
    env = {
        "GUEST_MODULES": "uio_pci_generic",
        "GUEST_BIND": " ".join(f"{ids}=uio_pci_generic" for _, ids in DEVICES),
        "GUEST_HUGEPAGES": "256",
        "GUEST_RUN": f"/bin/{os.path.basename(a.script)} --token {token} {FORWARD_S} "
                     f"{HOP_MAC[0].hex(':')} {HOP_MAC[1].hex(':')}",
    }
    tmp = tempfile.mkdtemp(prefix="ovx-guest-rovan-e1000-")
    peers = []
    qemu = None
    t0 = time.time()
    try:
        for i in range(2):
            os.mkdir(os.path.join(tmp, f"p{i}"))
            peers.append(guest.FramePeer(os.path.join(tmp, f"p{i}"), "stream"))
        initrd = os.path.join(tmp, "initrd.gz")
        with open(initrd, "wb") as f:
            f.write(open(os.path.join(a.cache, "base.cpio.gz"), "rb").read())
            # Concatenated archives unpack one after the other: rovan and the
            # counter reader join the script in /bin, with their libraries.
            for program in (a.script, a.rovan, a.stats):
                f.write(guest.test_archive(program, env))
        console_path = os.path.join(tmp, "console.log")
        cmd = qemu_cmd + ["-accel", "tcg", "-machine", "q35", "-m", str(guest.GUEST_MEM_MB),
                          "-smp", "2", "-cpu", "max", "-display", "none", "-monitor", "none", "-no-reboot",
                          "-serial", f"file:{console_path}", "-kernel", os.path.join(a.cache, "vmlinux"),
                          "-initrd", initrd, "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-nic", "none"]
        # Fixed slots: the PCI scan's order makes the 82574L port 0.
        for i, (model, _) in enumerate(DEVICES):
            cmd += ["-netdev", peers[i].netdev(f"n{i}"),
                    "-device", f"{model},netdev=n{i},mac={PORT_MAC[i].hex(':')},addr={0x3 + i:#x}"]
        cmd += ["-append", f"console=ttyS0 panic=-1 loglevel=4 mitigations=off {guest.GUEST_MARK}"]

        # Into port i, for the host behind the other port; what must leave it.
        sent, expected = [], []
        for i in range(2):
            o = 1 - i
            for n, size in enumerate(SIZES):
                payload = f"kova e1000 rovan {token} {i}->{o} #{n} ".encode()
                fill = 1500 - 28 - len(payload) if size is None else size
                payload += bytes((k * 13 + n) & 0xFF for k in range(fill))
                sent.append((i, guest.ipv4_frame(PORT_MAC[i], HOST_MAC[i], HOST_IP[i], HOST_IP[o], 64, payload)))
                expected.append((o, guest.ipv4_frame(HOP_MAC[o], PORT_MAC[o], HOST_IP[i], HOST_IP[o], 63, payload)))

        qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        forwarding = False
        while time.time() - t0 < a.timeout and qemu.poll() is None:
            console = open(console_path, errors="replace").read() if os.path.exists(console_path) else ""
            if "guest-rovan: forwarding" in console:
                forwarding = True
                break
            time.sleep(0.2)
        # A stream loses nothing, so each frame goes once; rovan sends
        # nothing of its own, so everything received is a forwarded frame.
        sent_into = [[], []]
        if forwarding:
            for i, f in sent:
                if peers[i].send(f):
                    sent_into[i].append(f)
        deadline = time.time() + FORWARD_S - QUIET_S
        while forwarding and time.time() < deadline:
            if all(f in peers[o].frames for o, f in expected):
                break
            time.sleep(0.2)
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
        got = {int(m.group(1)): tuple(int(x) for x in m.groups()[1:])
               for m in re.finditer(r"port-stats: port (\d+) out (\d+) (\d+) in (\d+) (\d+)", console)}
        for i, want in enumerate(counters_want(guest, sent_into, [list(p.frames) for p in peers])):
            if got.get(i) == want:
                print(f"ok: port {i} ({DEVICES[i][0]}) counted {want} (frames, bytes out; in), as the host did")
            else:
                status = 1
                print(f"FAIL: port {i} ({DEVICES[i][0]}) counted {got.get(i)}, the host {want} "
                      f"(frames, bytes out; in)")
        if status != 0:
            sys.stdout.write("----- guest console -----\n" + console + "----- qemu -----\n" + qemu_out + "-----\n")
        else:
            sys.stdout.write(guest.program_lines(console))
        guest.log(f"guest_rovan_e1000: {'passed' if status == 0 else 'FAILED'} in {time.time() - t0:.1f} s")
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
