#!/usr/bin/env python3
"""Runs one test program of this project inside a QEMU TCG guest.

    guest.py prepare --cache DIR
        Builds what every guest boots, once per build tree, into DIR: the
        uncompressed kernel (PVH boot), its modules with their dependencies,
        and a busybox initramfs whose /init mounts the file systems, reserves
        hugepages, binds a device to a driver and runs one program.

    guest.py prepare --cache DIR --qemu10
        As well: QEMU 10 from the release's backports suite (igb), unpacked there.

    guest.py run --cache DIR --program FILE [--machine pc|q35] [--iommu] [--qemu10]
                 [--device SPEC]... [--bind VENDOR:DEVICE=DRIVER]...
                 [--modules M,...] [--frames dgram|stream] [--run-env NAME=VALUE]...
                 [--no-pci-hole64] [--timeout S] [-- ARGS...]
        Boots a guest with the devices asked for, runs FILE (shipped with
        the shared libraries it needs) and ends with its exit status. With
        --frames the first network device's back end is a UNIX datagram or
        stream socket of this process, and every frame the program reports
        as sent ("frame-sent: <hex>") must reach it.
        With --echo as well (stream only) the host sends every frame it
        receives straight back, and a line "port-stats: out N B in M C"
        from the program must match what the host counted: N frames sent
        and B bytes, M and C received, with the frame check sequences each
        device model counts (FCS_COUNTED). With --echo-swap the back end returns
        every frame with its destination and source addresses swapped.
        With --vhost-user PATH it is a vhost-user netdev instead, QEMU the
        client of the back end listening on PATH; the guest's memory is
        then a shared memfd the back end maps.

Exit status: the program's own, 77 when the guest cannot be run here
(no QEMU), 124 when the boot ran out of time, 2 on harness errors. The
console is printed when the test fails.
"""

import argparse
import fcntl
import gzip
import hashlib
import io
import lzma
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SKIP = 77
QEMU = os.environ.get("OVX_GUEST_QEMU", "qemu-system-x86_64")
GUEST_MEM_MB = 1024
# What a test program may find on the kernel command line: nothing else
# tells it that it runs as the guest's test program (its scan guard).
GUEST_MARK = "kova.guest=1"


def log(msg):
    print(f"guest: {msg}", flush=True)


# ---------------------------------------------------------------- newc cpio

class Cpio:
    """Writes a newc archive (what the kernel unpacks as an initramfs)."""

    def __init__(self):
        self.out = io.BytesIO()
        self.ino = 1

    def _entry(self, name, mode, data=b"", nlink=1):
        name_b = name.encode() + b"\0"
        hdr = "070701" + "".join(f"{v:08x}" for v in (
            self.ino, mode, 0, 0, nlink, 0, len(data), 0, 0, 0, 0, len(name_b), 0))
        self.ino += 1
        self.out.write(hdr.encode() + name_b)
        self.out.write(b"\0" * ((4 - (110 + len(name_b)) % 4) % 4))
        self.out.write(data)
        self.out.write(b"\0" * ((4 - len(data) % 4) % 4))

    def dir(self, name):
        self._entry(name, 0o040755, nlink=2)

    def file(self, name, data, mode=0o644):
        self._entry(name, 0o100000 | mode, data)

    def symlink(self, name, target):
        self._entry(name, 0o120777, target.encode())

    def dirs_for(self, path, made):
        parts = path.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            d = "/".join(parts[:i])
            if d and d not in made:
                made.add(d)
                self.dir(d)

    def finish(self):
        self._entry("TRAILER!!!", 0)
        return gzip.compress(self.out.getvalue(), compresslevel=1)


# ---------------------------------------------------------------- prepare

def kernel_package(cache):
    """The linux-image .deb: $OVX_GUEST_KERNEL_DEB, one in the cache, or a
    fresh `apt-get download` of the version linux-image-amd64 depends on."""
    given = os.environ.get("OVX_GUEST_KERNEL_DEB")
    if given:
        return given
    debs = sorted(f for f in os.listdir(cache) if f.startswith("linux-image-") and f.endswith(".deb"))
    if debs:
        return os.path.join(cache, debs[-1])
    def depends():
        out = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True,
                             text=True).stdout
        return re.search(r"Depends: (linux-image-[0-9][^\s]*)", out)
    m = depends()
    if not m and os.geteuid() == 0:
        # A fresh machine may have no package lists yet.
        subprocess.run(["apt-get", "update", "-qq"], check=True)
        m = depends()
    if not m:
        raise RuntimeError("apt-cache names no kernel package for linux-image-amd64")
    log(f"downloading {m.group(1)}")
    subprocess.run(["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", m.group(1)],
                   cwd=cache, check=True, stdout=subprocess.DEVNULL)
    return kernel_package(cache)


def modinfo(data, key):
    m = re.search(rb"(?:^|\0)" + key.encode() + rb"=([^\0]*)", data)
    return m.group(1).decode() if m else None


def norm(name):
    return name.replace("-", "_")


def read_package(deb):
    """Streams the package once: the bzImage, and every module's file name,
    contents and dependencies."""
    proc = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
    vmlinuz, version, modules, extra = None, None, {}, {}
    with tarfile.open(fileobj=proc.stdout, mode="r|") as tar:
        for m in tar:
            if not m.isfile():
                continue
            path = m.name.lstrip("./")
            if re.fullmatch(r"boot/vmlinuz-.*", path):
                vmlinuz = tar.extractfile(m).read()
                version = path.split("vmlinuz-", 1)[1]
            elif path.endswith(".ko"):
                data = tar.extractfile(m).read()
                deps = modinfo(data, "depends") or ""
                modules[norm(os.path.basename(path)[:-3])] = (
                    path, data, [norm(d) for d in deps.split(",") if d])
            elif re.search(r"/modules\.(builtin|order|builtin\.modinfo)$", path):
                extra[path] = tar.extractfile(m).read()
    if proc.wait() != 0 or vmlinuz is None:
        raise RuntimeError(f"cannot read the kernel out of {deb}")
    return vmlinuz, version, modules, extra


def closure(wanted, modules):
    out, todo = [], [norm(w) for w in wanted]
    while todo:
        name = todo.pop()
        if name in out:
            continue
        if name not in modules:
            raise RuntimeError(f"module {name} is not in the kernel package")
        out.append(name)
        todo.extend(modules[name][2])
    return out


def stamp():
    """What the cached kernel and initramfs were built from."""
    h = hashlib.sha256()
    for f in ("init.sh", "modules.txt"):
        h.update(open(os.path.join(HERE, f), "rb").read())
    h.update(os.environ.get("OVX_GUEST_KERNEL_DEB", "").encode())
    return h.hexdigest()


def prepare(cache):
    os.makedirs(cache, exist_ok=True)
    done = os.path.join(cache, "ready")
    with open(os.path.join(cache, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(done) and open(done).readline().strip() == stamp():
            return
        t0 = time.time()
        deb = kernel_package(cache)
        vmlinuz, version, modules, extra = read_package(deb)
        # PVH boot needs the ELF kernel, which the xz stream of the bzImage holds.
        start = vmlinuz.find(b"\xfd7zXZ\x00")
        if start < 0:
            raise RuntimeError("the kernel image holds no xz stream")
        vmlinux = lzma.LZMADecompressor().decompress(vmlinuz[start:])
        with open(os.path.join(cache, "vmlinux"), "wb") as f:
            f.write(vmlinux)
        wanted = [l.strip() for l in open(os.path.join(HERE, "modules.txt"))
                  if l.strip() and not l.startswith("#")]
        names = closure(wanted, modules)
        root = tempfile.mkdtemp(dir=cache)
        try:
            for n in names:
                path, data, _ = modules[n]
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "wb") as f:
                    f.write(data)
            for path, data in extra.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "wb") as f:
                    f.write(data)
            busybox = shutil.which("busybox") or "/bin/busybox"
            subprocess.run([busybox, "depmod", "-b", root, version], check=True)
            cpio, made = Cpio(), set()
            for d in ("bin", "dev", "proc", "sys", "tmp", "mnt", "mnt/huge", "var", "var/run",
                      "etc", "lib", "lib64"):
                made.add(d)
                cpio.dir(d)
            cpio.file("bin/busybox", open(busybox, "rb").read(), 0o755)
            cpio.symlink("bin/sh", "busybox")
            cpio.file("init", open(os.path.join(HERE, "init.sh"), "rb").read(), 0o755)
            for top, _, files in sorted(os.walk(os.path.join(root, "lib"))):
                for fn in sorted(files):
                    full = os.path.join(top, fn)
                    rel = os.path.relpath(full, root)
                    cpio.dirs_for(rel, made)
                    cpio.file(rel, open(full, "rb").read())
            with open(os.path.join(cache, "base.cpio.gz"), "wb") as f:
                f.write(cpio.finish())
        finally:
            shutil.rmtree(root)
        with open(done, "w") as f:
            f.write(f"{stamp()}\n{version}\n{' '.join(names)}\n")
        if not os.environ.get("OVX_GUEST_KERNEL_DEB"):
            os.unlink(deb)  # 70 MB; a new download takes seconds
        log(f"prepared kernel {version} with {len(names)} modules in {time.time() - t0:.1f} s")


# ---------------------------------------------------------------- QEMU 10

# The emulator, its firmware, and every package of the same build that holds
# loadable modules. QEMU tries its module directory first and then the
# system's, taking the first file of a module's name it finds: a module of
# the system's older QEMU (qemu-system-gui, which apt brings as a
# recommendation of qemu-system-x86) aborts it with "Only modules from the
# same build can be loaded". With every module of its own build beside it,
# it never reaches the system's.
QEMU10_PACKAGES = ["qemu-system-x86", "qemu-system-data", "qemu-system-common", "seabios",
                   "qemu-system-gui", "qemu-system-modules-opengl", "qemu-system-modules-spice",
                   "qemu-block-extra"]


def apt_sources():
    """The machine's own apt sources as (URIs, Suites, Signed-By) triples,
    from deb822 files and one-line lists alike."""
    found = []
    d = "/etc/apt/sources.list.d"
    files = ["/etc/apt/sources.list"] + sorted(
        os.path.join(d, f) for f in (os.listdir(d) if os.path.isdir(d) else [])
        if f.endswith((".list", ".sources")))
    for path in files:
        try:
            text = open(path).read()
        except OSError:
            continue
        if path.endswith(".sources"):
            for stanza in re.split(r"\n\s*\n", text):
                fields = {}
                for line in stanza.splitlines():
                    if line.startswith("#") or ":" not in line:
                        continue
                    k, v = line.split(":", 1)
                    fields[k.strip().lower()] = v.strip()
                if "deb" in fields.get("types", "").split() and fields.get("enabled", "yes") != "no":
                    found.append((fields.get("uris", "").split(), fields.get("suites", "").split(),
                                  fields.get("signed-by")))
            continue
        for line in text.splitlines():
            m = re.match(r"\s*deb\s+(?:\[([^\]]*)\]\s+)?(\S+)\s+(\S+)", line)
            if m:
                opts = dict(o.split("=", 1) for o in (m.group(1) or "").split() if "=" in o)
                found.append(([m.group(2)], [m.group(3)], opts.get("signed-by")))
    return found


def backports_source():
    """A deb822 source for this release's backports suite, at the archive
    the machine's apt already uses for the release itself: nothing but the
    suite changes."""
    release = ""
    try:
        for line in open("/etc/os-release"):
            if line.startswith("VERSION_CODENAME="):
                release = line.split("=", 1)[1].strip().strip('"')
    except OSError:
        pass
    if not release:
        raise RuntimeError("/etc/os-release names no release codename")
    for uris, suites, signed in apt_sources():
        if release in suites and uris:
            text = f"Types: deb\nURIs: {' '.join(uris)}\nSuites: {release}-backports\nComponents: main\n"
            if signed:
                text += f"Signed-By: {signed}\n"
            return release, text
    raise RuntimeError(f"no apt source of this machine serves {release}")


def prepare_qemu10(cache):
    """QEMU 10 from the release's backports suite (the first with the igb
    model), downloaded with apt's own client into private lists and unpacked
    into the cache: the system's apt configuration and its QEMU stay as they
    are. The path of its qemu-system-x86_64."""
    root = os.path.join(cache, "qemu10")
    binary = os.path.join(root, "usr", "bin", "qemu-system-x86_64")
    stamp_file = os.path.join(root, ".packages")
    wanted = " ".join(QEMU10_PACKAGES) + "\n"
    with open(os.path.join(cache, "lock-qemu10"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(binary):
            try:
                if open(stamp_file).read() == wanted:
                    return binary
            except OSError:
                pass
            shutil.rmtree(root)  # unpacked by an earlier version, without its modules
        release, source = backports_source()
        work = tempfile.mkdtemp(dir=cache)
        try:
            for d in ("sources", "lists/partial", "cache/archives/partial"):
                os.makedirs(os.path.join(work, d))
            with open(os.path.join(work, "sources", "backports.sources"), "w") as f:
                f.write(source)
            apt = ["-q", "-o", "Dir::Etc::SourceList=/dev/null",
                   "-o", f"Dir::Etc::SourceParts={work}/sources",
                   "-o", f"Dir::State::Lists={work}/lists", "-o", f"Dir::Cache={work}/cache",
                   "-o", "APT::Sandbox::User=root"]
            subprocess.run(["apt-get", *apt, "update"], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["apt-get", *apt, "download"] +
                           [f"{p}/{release}-backports" for p in QEMU10_PACKAGES],
                           cwd=work, check=True, stdout=subprocess.DEVNULL)
            unpacked = os.path.join(work, "root")
            for deb in sorted(f for f in os.listdir(work) if f.endswith(".deb")):
                subprocess.run(["dpkg-deb", "-x", os.path.join(work, deb), unpacked], check=True)
            with open(os.path.join(unpacked, ".packages"), "w") as f:
                f.write(wanted)
            os.rename(unpacked, root)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        log(f"unpacked QEMU 10 from {release}-backports")
        return binary


def qemu10_command(binary):
    """QEMU 10 runs with its own modules and firmware (7.2's SeaBIOS stalls
    it on q35), and with no sound back end, so that it probes none."""
    usr = os.path.dirname(os.path.dirname(binary))
    os.environ["QEMU_MODULE_DIR"] = os.path.join(usr, "lib", "x86_64-linux-gnu", "qemu")
    return [binary, "-L", os.path.join(usr, "share", "qemu"),
            "-L", os.path.join(usr, "share", "seabios"), "-audio", "none"]


# ---------------------------------------------------------------- run

def skipped(args, reason):
    """The exit status of a guest test that cannot run here: SKIP, unless CI
    does not accept the reason (scripts/skip_policy.py)."""
    sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
    import skip_policy
    log(f"skipped: {reason}")
    name = os.environ.get("OVX_GUEST_TEST") or os.path.basename(getattr(args, "program", None) or "guest")
    return skip_policy.skip(name, reason)


def shared_libraries(program):
    """The program's shared libraries and loader, as ldd finds them."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    libs = []
    for line in out.splitlines():
        m = re.search(r"(/\S+) \(0x", line)
        if m:
            libs.append(m.group(1))
    return libs


def test_archive(program, env):
    cpio, made = Cpio(), set()
    name = "bin/" + os.path.basename(program)
    cpio.dirs_for(name, made)
    cpio.file(name, open(program, "rb").read(), 0o755)
    for lib in shared_libraries(program):
        rel = lib.lstrip("/")
        cpio.dirs_for(rel, made)
        cpio.file(rel, open(os.path.realpath(lib), "rb").read(), 0o755)
    cpio.dirs_for("etc/guest.env", made)
    cpio.file("etc/guest.env", "".join(f"{k}='{v}'\n" for k, v in env.items()).encode())
    return cpio.finish()


class FramePeer:
    """The host end of the first network device's back end, collecting the
    frames the guest sends: `-netdev dgram` (one frame per UNIX datagram)
    or `-netdev stream` (a UNIX stream of frames, each after its 4-byte
    big-endian length; it has back-pressure, so nothing is lost)."""

    def __init__(self, tmp, kind, echo=None):
        """echo: None, "same" (every frame sent back as it came) or "swap"
        (sent back with its destination and source addresses swapped)."""
        self.kind = kind
        self.echo = echo
        self.back = []  # frames to send back, in order
        self.cv = threading.Condition()
        self.host = os.path.join(tmp, "h.sock")
        self.guest = os.path.join(tmp, "q.sock")
        stype = socket.SOCK_DGRAM if kind == "dgram" else socket.SOCK_STREAM
        self.sock = socket.socket(socket.AF_UNIX, stype)
        self.sock.bind(self.host)
        if kind == "stream":
            self.sock.listen(1)
        self.sock.settimeout(0.2)
        self.frames = []
        self.stop = False
        self.draining = False
        self.thread = threading.Thread(target=self._loop, daemon=True)
        self.thread.start()
        self.conn = None
        if self.echo:
            self.writer = threading.Thread(target=self._echo_loop, daemon=True)
            self.writer.start()

    def _echo_loop(self):
        # Apart from the reader, so that a guest slow to receive never stops
        # the host from taking what the guest sends.
        while True:
            with self.cv:
                while not self.back and not self.stop:
                    self.cv.wait(0.2)
                if self.stop:
                    return
                f = self.back.pop(0)
                conn = self.conn
            if conn is None:
                continue
            # The socket's timeout serves the reader; a guest slow to take
            # frames must not make a send give up half way.
            out = memoryview(len(f).to_bytes(4, "big") + f)
            while out and not self.stop:
                try:
                    out = out[conn.send(out):]
                except socket.timeout:
                    continue
                except OSError:
                    break

    def _loop(self):
        conn, data = None, b""
        while not self.stop:
            try:
                if self.kind == "dgram":
                    frame = self.sock.recv(65536)
                    self.frames.append(frame)
                    if self.echo:
                        try:
                            self.sock.sendto(self.echoed(frame), self.guest)
                        except OSError:
                            pass  # the guest has ended: its socket is gone
                    continue
                if conn is None:
                    conn, _ = self.sock.accept()
                    conn.settimeout(0.2)
                    self.conn = conn
                chunk = conn.recv(65536)
                if not chunk:
                    conn.close()
                    conn = None
                data += chunk
                while len(data) >= 4 and len(data) >= 4 + int.from_bytes(data[:4], "big"):
                    n = int.from_bytes(data[:4], "big")
                    self.frames.append(data[4:4 + n])
                    if self.echo:
                        with self.cv:
                            self.back.append(self.echoed(data[4:4 + n]))
                            self.cv.notify()
                    data = data[4 + n:]
            except socket.timeout:
                # Nothing left to read and nothing more to come.
                if self.draining:
                    break
        if conn is not None:
            conn.close()

    def send(self, frame):
        """Sends one frame to the guest's device (stream back ends, no echo):
        False while QEMU has not connected yet."""
        conn = self.conn
        if conn is None:
            return False
        out = memoryview(len(frame).to_bytes(4, "big") + frame)
        while out and not self.stop:
            try:
                out = out[conn.send(out):]
            except socket.timeout:
                continue
        return True

    def echoed(self, frame):
        if self.echo == "swap":
            return frame[6:12] + frame[0:6] + frame[12:]
        return frame

    def netdev(self, ident):
        if self.kind == "stream":
            return f"stream,id={ident},server=off,addr.type=unix,addr.path={self.host}"
        return (f"dgram,id={ident},local.type=unix,local.path={self.guest},"
                f"remote.type=unix,remote.path={self.host}")

    def drain(self):
        """Once QEMU has ended: reads what the back end's socket still holds,
        then stops reading, so that `frames` is all the guest sent. A reader
        thread that a loaded machine holds off may be far behind QEMU."""
        self.draining = True
        self.thread.join()

    def close(self):
        self.stop = True
        self.thread.join()
        if self.echo:
            with self.cv:
                self.cv.notify()
            self.writer.join()
        self.sock.close()


def ip_checksum(hdr):
    """The IPv4 header checksum of a 20-byte header."""
    s = sum(int.from_bytes(hdr[k:k + 2], "big") for k in range(0, 20, 2))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def ipv4_frame(dst_mac, src_mac, src_ip, dst_ip, ttl, payload):
    """An Ethernet frame of one IPv4 UDP datagram with a valid header checksum."""
    total = 20 + 8 + len(payload)
    hdr = (bytes([0x45, 0]) + total.to_bytes(2, "big") + bytes([0x12, 0x34, 0, 0, ttl, 17, 0, 0])
           + src_ip + dst_ip)
    hdr = hdr[:10] + ip_checksum(hdr).to_bytes(2, "big") + hdr[12:]
    udp = (4000).to_bytes(2, "big") + (5000).to_bytes(2, "big") + (8 + len(payload)).to_bytes(2, "big") + b"\0\0"
    return dst_mac + src_mac + b"\x08\x00" + hdr + udp + payload


def run(args):
    if shutil.which(QEMU) is None:
        return skipped(args, f"{QEMU} is not installed (tests/guest/setup.sh installs it)")
    try:
        prepare(args.cache)
    except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
        log(f"cannot prepare the guest kernel: {e}")
        return 2
    qemu = [QEMU]
    if args.qemu10:
        try:
            qemu = qemu10_command(prepare_qemu10(args.cache))
        except (OSError, RuntimeError, subprocess.CalledProcessError) as e:
            return skipped(args, f"QEMU 10 from the backports suite is not available here: {e}")
    token = secrets.token_hex(8)
    env = {
        "GUEST_MODULES": " ".join(args.modules.split(",")) if args.modules else "",
        "GUEST_BIND": " ".join(args.bind),
        "GUEST_HUGEPAGES": str(args.hugepages),
        "GUEST_RUN": " ".join((["env"] + args.run_env if args.run_env else [])
                              + ["/bin/" + os.path.basename(args.program), "--token", token]
                              + args.args),
    }
    tmp = tempfile.mkdtemp(prefix="ovx-guest-")
    echo = "swap" if args.echo_swap else "same" if args.echo else None
    peer = FramePeer(tmp, args.frames, echo) if args.frames else None
    console_path = os.path.join(tmp, "console.log")
    try:
        initrd = os.path.join(tmp, "initrd.gz")
        with open(initrd, "wb") as f:
            f.write(open(os.path.join(args.cache, "base.cpio.gz"), "rb").read())
            f.write(test_archive(args.program, env))
        machine = "q35" if args.machine == "q35" else "pc"
        cmd = qemu + ["-accel", "tcg", "-machine", machine, "-m", str(GUEST_MEM_MB),
               "-smp", "2", "-cpu", "max", "-display", "none", "-monitor", "none",
               "-no-reboot", "-serial", f"file:{console_path}",
               "-kernel", os.path.join(args.cache, "vmlinux"), "-initrd", initrd,
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04", "-nic", "none"]
        # no_timer_check: on a busy host the emulated CPU can miss the
        # kernel's early check that the IO-APIC timer ticks, and with
        # interrupt remapping (the IOMMU guests) that miss is a panic.
        append = ["console=ttyS0", "panic=-1", "loglevel=4", "mitigations=off", "no_timer_check",
                  GUEST_MARK]
        if args.iommu:
            # 48 address bits: with QEMU's default of 39 the kernel refuses
            # (EINVAL) to map user-space virtual addresses as IO addresses.
            cmd += ["-device", "intel-iommu,intremap=on,caching-mode=on,aw-bits=48"]
            append += ["intel_iommu=on"]
        if args.vhost_user:
            # A vhost-user back end reads the rings and buffers in the
            # guest's memory itself: without share=on the guest hangs.
            cmd += ["-object", f"memory-backend-memfd,id=mem0,size={GUEST_MEM_MB}M,share=on",
                    "-numa", "node,memdev=mem0",
                    "-chardev", f"socket,id=vu0,path={args.vhost_user}",
                    "-netdev", "vhost-user,id=n0,chardev=vu0"]
        for i, dev in enumerate(args.device):
            if i == 0 and peer is not None:
                cmd += ["-netdev", peer.netdev("n0")]
                dev += ",netdev=n0"
            elif i == 0 and args.vhost_user:
                dev += ",netdev=n0"
            cmd += ["-device", dev]
        if args.no_pci_hole64:
            # QEMU 10 decodes a VF's BARs at the low 32 bits of their
            # addresses only, although they are 64-bit BARs: without a window
            # above 4 GiB the kernel places them below.
            host = "q35-pcihost" if machine == "q35" else "i440FX-pcihost"
            cmd += ["-global", f"{host}.pci-hole64-size=0"]
        cmd += ["-append", " ".join(append)]
        t0 = time.time()
        qemu, qemu_out, timed_out = boot(cmd, console_path, t0 + args.timeout)
        elapsed = time.time() - t0
        if peer is not None:
            peer.drain()  # the last frames
        console = open(console_path, errors="replace").read() if os.path.exists(console_path) else ""
        status = verdict(qemu.returncode, timed_out, console, qemu_out, peer, args, elapsed)
        if status != 0:
            sys.stdout.write("----- guest console -----\n" + console +
                             "----- qemu -----\n" + qemu_out + "-----\n")
        else:
            sys.stdout.write(program_lines(console))
        log(f"{os.path.basename(args.program)}: {'passed' if status == 0 else 'FAILED'} "
            f"in {elapsed:.1f} s")
        return status
    finally:
        if peer is not None:
            peer.close()
        shutil.rmtree(tmp, ignore_errors=True)


# What the guest kernel prints when one of its processors has not run for
# 21 s. Before the program has started that is the host starving a TCG
# processor thread (a loaded machine), not anything under test.
KERNEL_STALL = "rcu_preempt detected stalls on CPUs"


def boot(cmd, console_path, deadline):
    """Runs QEMU until it ends or the deadline passes: (process, its output,
    timed out). A guest kernel that stalls before the program has started
    is booted once more, within the same deadline."""
    for attempt in range(2):
        if os.path.exists(console_path):
            os.unlink(console_path)
        qemu = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        stalled = False
        while qemu.poll() is None and time.time() < deadline:
            time.sleep(0.5)
            if attempt == 0 and os.path.exists(console_path):
                console = open(console_path, errors="replace").read()
                if KERNEL_STALL in console and "guest-init: run" not in console:
                    stalled = True
                    break
        if stalled:
            qemu.kill()
            qemu.communicate()
            log("the guest kernel stalled before the program started (a starved processor thread); "
                "booting it again")
            continue
        if qemu.poll() is None:
            qemu.kill()
            qemu_out, _ = qemu.communicate()
            return qemu, qemu_out, True
        qemu_out, _ = qemu.communicate()
        return qemu, qemu_out, False
    raise AssertionError("unreachable")


def program_lines(console):
    """What the program printed (the lines between the /init markers)."""
    m = re.search(r"guest-init: run .*?\n(.*)guest-init: status", console, re.S)
    return m.group(1) if m else console


# Whether the byte counts a port reports (out, in) hold the 4-byte frame
# check sequence, by device model and QEMU 10 or not; both do unless listed.
# QEMU 7.2's 82574L (e1000e) counts the octets it sends without it and those
# it receives with it (QEMU 10's counts both with it); the igb port takes it
# off both of the 82576's counters.
FCS_COUNTED = {("e1000e", False): (False, True), ("igb", True): (False, False)}


def fcs_counted(model, qemu10):
    return FCS_COUNTED.get((model, bool(qemu10)), (True, True))


def verdict(code, timed_out, console, qemu_out, peer, args, elapsed):
    if timed_out:
        log(f"the guest did not end within {args.timeout} s")
        return 124
    # isa-debug-exit: QEMU ends with (status << 1) | 1; a plain power-off is 0.
    if code is None or code % 2 == 0:
        log(f"the guest ended without reporting a status (qemu exit {code})")
        return 2
    status = code >> 1
    if status != 0:
        log(f"the test program ended with status {status}")
        if peer is not None:
            log(f"the host's back end received {len(peer.frames)} frames")
        return status
    if peer is not None and args.echo:
        m = re.search(r"port-stats: out (\d+) (\d+) in (\d+) (\d+)", console)
        if m is None:
            log("the program reported no port statistics")
            return 1
        n = len(peer.frames)
        b = sum(len(f) + 4 for f in peer.frames)
        fcs_out, fcs_in = fcs_counted(args.device[0].split(",")[0] if args.device else "", args.qemu10)
        want = (n, b if fcs_out else b - 4 * n, n, b if fcs_in else b - 4 * n)
        got = tuple(int(x) for x in m.groups())
        if got != want:
            log(f"port statistics {got} differ from the host's count {want} (frames, bytes out; in)")
            return 1
        print(f"ok: the host counted {n} frames ({b} bytes with check sequences) each way, as the port did")
        return 0
    if peer is not None:
        sent = [bytes.fromhex(h) for h in re.findall(r"frame-sent: ([0-9a-f]+)", console)]
        if not sent:
            log("the program reported no frame sent")
            return 1
        for f in sent:
            if f not in peer.frames:
                log(f"frame not received on the host: {f.hex()} "
                    f"(received {len(peer.frames)}: {[g.hex() for g in peer.frames]})")
                return 1
            print(f"ok: the host's back end received the {len(f)}-byte frame the guest sent")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)
    pp = sub.add_parser("prepare")
    pp.add_argument("--cache", required=True)
    pp.add_argument("--qemu10", action="store_true", help="also QEMU 10 from the backports suite")
    pr = sub.add_parser("run")
    pr.add_argument("--cache", required=True)
    pr.add_argument("--program", required=True)
    pr.add_argument("--machine", default="pc", choices=["pc", "q35"])
    pr.add_argument("--qemu10", action="store_true",
                    help="boot with QEMU 10 from the backports suite (skips when unreachable)")
    pr.add_argument("--iommu", action="store_true")
    pr.add_argument("--device", action="append", default=[])
    pr.add_argument("--bind", action="append", default=[], help="VENDOR:DEVICE=DRIVER")
    pr.add_argument("--modules", default="")
    pr.add_argument("--run-env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment variable the program runs with")
    pr.add_argument("--hugepages", type=int, default=64)
    pr.add_argument("--frames", choices=["dgram", "stream"],
                    help="collect the frames the guest sends through this back end")
    pr.add_argument("--echo", action="store_true",
                    help="with --frames stream: send every frame back, compare the port's statistics")
    pr.add_argument("--echo-swap", action="store_true",
                    help="with --frames: return every frame, destination and source swapped")
    pr.add_argument("--vhost-user", metavar="PATH",
                    help="the first network device's back end is the vhost-user server on PATH")
    pr.add_argument("--no-pci-hole64", action="store_true",
                    help="no PCI window above 4 GiB: every BAR is placed below (SR-IOV VFs)")
    pr.add_argument("--timeout", type=int, default=150)
    ps = sub.add_parser("skip")
    ps.add_argument("reason")
    pr.add_argument("args", nargs="*")
    a = p.parse_args()
    if a.cmd == "prepare":
        prepare(a.cache)
        if a.qemu10:
            prepare_qemu10(a.cache)
        return 0
    if a.cmd == "run" and a.echo and a.frames != "stream":
        p.error("--echo needs --frames stream")
    if a.cmd == "run" and a.frames and a.vhost_user:
        p.error("--frames and --vhost-user both name the first device's back end")
    if a.cmd == "skip":
        return skipped(a, a.reason)
    return run(a)


if __name__ == "__main__":
    sys.exit(main())
