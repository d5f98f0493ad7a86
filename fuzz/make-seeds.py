#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/seed-*)
from what the project's own tools make: the shipped patch area, the generic
executable, packaged copies (varnex-pack), sample firmware
(varnex-mkfirmware), machine descriptions (varnex-machine), and command
sequences of the update as the program sends them. Regression inputs
(regression-*) are left alone.

    python3 fuzz/make-seeds.py BUILD_DIR

BUILD_DIR is a build with the tools (any configuration). Each corpus stays
small: a seed holds the parts of an area or an executable that matter and
describes the rest (zeros, repeated patterns) in the target's input format.
Two regression inputs are written here as well, because they read better
made by hand than as found: a profile text and an image that hold the
patch marker.
"""

import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")

MARKER = b"[Programmed by Vesk"
PATCH_AREA_SIZE = 2179
KEY_BLOCKS_END = 6275  # the patch area and the four key blocks
AREA_SIZE = 2103427

README_PROFILE = {
    "title": "Flash Program for TAVO DVD RW PZK-356C",
    "model": "TAVO DVD RW PZK-356C",
    "version": "v2.1.6", "contact": "02-5550-0100", "date": "2004/09/14", "tag": "00-0A-E4-35-6C-02",
    "handshake": False,
    "switches": {"HIDDEN_DRIVES": 0, "LANGUAGE": 0, "N2OMESSAGE": 1, "CHKDISC": 1, "BOOTCODE": 0,
                 "REBOOT": 1, "AUTOMODE": 0, "CLOSEAP": 0, "WARNING": 1, "NBWARNING": 0,
                 "USE_ZRZFLASH": 0, "VISUAL_STYLE": 0},
    "images": [
        {"firmware": "a.bin", "new_fw": "RI02",
         "accept": [{"vendor": "TAVO", "product": "DVD RW PZK-356C", "from": "BY00", "to": "BYZZ"},
                    {"vendor": "TAVO", "product": "DVD RW PZK-356C", "from": "0Y07", "to": "0Y07"}]},
        {"firmware": "b.bin", "new_fw": "0Y08", "accept": "any"},
    ],
}


def write_seed(target, name, data, kind="seed"):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, kind + "-" + name), "wb") as out:
        out.write(data)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


class Tools:
    def __init__(self, build):
        self.bin = os.path.join(build, "bin")
        self.shipped_area = open(os.path.join(build, "app", "ShippedPatchArea.bin"), "rb").read()
        self.generic = open(os.path.join(self.bin, "varnex"), "rb").read()
        self.work = tempfile.mkdtemp(prefix="varnex-seeds-")

    def tool(self, name):
        return os.path.join(self.bin, name)

    def firmware(self, revision, size, vendor="TAVO", product="DVD RW PZK-356C"):
        path = os.path.join(self.work, "fw-%s-%d.bin" % (revision, size))
        run(self.tool("varnex-mkfirmware"), "--vendor", vendor, "--product", product,
            "--revision", revision, "--size", str(size), "--output", path)
        return open(path, "rb").read()

    def packed(self, profile, images):
        folder = os.path.join(self.work, "profile")
        os.makedirs(folder, exist_ok=True)
        for name, data in images.items():
            open(os.path.join(folder, name), "wb").write(data)
        path = os.path.join(folder, "profile.json")
        json.dump(profile, open(path, "w"))
        out = os.path.join(self.work, "packed")
        if os.path.exists(out):
            os.remove(out)
        run(self.tool("varnex-pack"), "--profile", path, "--input", self.tool("varnex"), "--output", out)
        return open(out, "rb").read()

    def machine(self, *args):
        folder = os.path.join(self.work, "machine-%d" % len(os.listdir(self.work)))
        run(self.tool("varnex-machine"), "new", *args, folder)
        return json.load(open(os.path.join(folder, "machine.json")))


# --- fuzz_patch_area: a drive record, then the area's first bytes --------------

def drive_record(vendor, product, revision, present=1):
    def field(text, width):
        return text.encode().ljust(width, b" ")[:width] + b"\0"
    return (field(vendor, 8) + field(product, 16) + revision.encode()[:4].ljust(4, b" ") + b"\0" +
            bytes([present, 0]) + struct.pack("<HH", 0, 0))


def area_of(executable):
    at = executable.find(MARKER)
    return executable[at:at + AREA_SIZE]


def patch_area_seeds(tools, packed):
    shipped = tools.shipped_area[:PATCH_AREA_SIZE]
    write_seed("fuzz_patch_area", "shipped-by01", drive_record("TAVO", "DVD RW PZK-356C", "BY01") + shipped)
    write_seed("fuzz_patch_area", "shipped-up-to-date",
               drive_record("TAVO", "DVD RW PZK-356C", "RI02") + shipped)
    write_seed("fuzz_patch_area", "packed-any-drive",
               drive_record("ACME", "DVDR-9", "AB12") + area_of(packed)[:PATCH_AREA_SIZE])
    write_seed("fuzz_patch_area", "no-drive", drive_record("", "", "", present=0) + shipped)


# --- fuzz_executable_area: an executable as literal pieces and zero runs -------

def literal(data):
    out = b""
    for at in range(0, len(data), 0xFFFF):
        piece = data[at:at + 0xFFFF]
        out += b"\0" + struct.pack("<H", len(piece)) + piece
    return out


def zeros(count):
    out = b""
    while count > 0:
        run_length = min(count, 0xFFFFFF)
        out += b"\1" + struct.pack("<I", run_length)[:3]
        count -= run_length
    return out


def executable_outline(executable, kept):
    """The ELF header and program headers, the first `kept` bytes of the
    patch area at its real offset, zeros for everything else."""
    phoff, = struct.unpack_from("<Q", executable, 32)
    phentsize, phnum = struct.unpack_from("<HH", executable, 54)
    headers = phoff + phentsize * phnum
    at = executable.find(MARKER)
    return (literal(executable[:headers]) + zeros(at - headers) + literal(executable[at:at + kept]) +
            zeros(AREA_SIZE - kept + 4096))


def executable_area_seeds(tools, packed):
    write_seed("fuzz_executable_area", "generic", executable_outline(tools.generic, PATCH_AREA_SIZE))
    write_seed("fuzz_executable_area", "packed", executable_outline(packed, PATCH_AREA_SIZE))


# --- fuzz_profile_pack: profile JSON, NUL, then a.bin..d.bin ------------------

def firmware_file(size, pattern):
    return struct.pack("<I", size)[:3] + struct.pack("<H", len(pattern)) + pattern


def profile_pack_seeds(tools):
    ri02 = tools.firmware("RI02", 2048)
    oy08 = tools.firmware("0Y08", 2048)
    readme_files = (firmware_file(2048, ri02) + firmware_file(2048, oy08) + firmware_file(0, b"") +
                    firmware_file(0, b""))
    write_seed("fuzz_profile_pack", "readme", json.dumps(README_PROFILE, indent=2).encode() + b"\0" + readme_files)

    direct = json.loads(json.dumps(README_PROFILE))
    direct["switches"]["USE_ZRZFLASH"] = 1
    direct["handshake"] = True
    del direct["version"]
    direct["images"] = [
        {"firmware": "a.bin", "new_fw": "RI03", "accept": [{"vendor": "TAVO", "to": "RI02"}, {}]},
        {"firmware": "b.bin", "new_fw": "0Y08", "accept": "any"},
        {"firmware": "c.bin", "new_fw": "0Y09", "accept": [{"product": "DVD RW PZK-356C", "from": "0Y00"}]},
        {"firmware": "d.bin", "new_fw": "ZZ99", "accept": "any"},
    ]
    files = (firmware_file(5000, ri02[:1024]) + firmware_file(1024, oy08[:1024]) +
             firmware_file(3000, b"\x5a\xa5") + firmware_file(131072, b"\x00\x01\x02\x03"))
    write_seed("fuzz_profile_pack", "four-images-direct-port", json.dumps(direct).encode() + b"\0" + files)

    outside = json.loads(json.dumps(README_PROFILE))
    outside["images"] = [{"firmware": "link.bin", "new_fw": "RI02", "accept": "any"},
                         {"firmware": "up/profile/a.bin", "new_fw": "RI02", "accept": "any"}]
    write_seed("fuzz_profile_pack", "links-leading-out",
               json.dumps(outside).encode() + b"\0" + firmware_file(2048, ri02))

    # A 64 KiB image is scrambled at most 31 bytes into each 64-byte slice:
    # the marker placed further in is stored as it is, and must be refused.
    slice_with_marker = bytes(40) + MARKER + bytes(64 - 40 - len(MARKER))
    write_seed("fuzz_profile_pack", "marker-in-image",
               json.dumps(README_PROFILE).encode() + b"\0" + firmware_file(65536, slice_with_marker) +
               firmware_file(2048, oy08), kind="regression")
    marked = dict(README_PROFILE, title="[Programmed by Vesk] copy")
    write_seed("fuzz_profile_pack", "marker-in-title", json.dumps(marked).encode() + b"\0" + readme_files,
               kind="regression")


# --- fuzz_machine_file: machine.json --------------------------------------------

def machine_file_seeds(tools):
    write_seed("fuzz_machine_file", "default", json.dumps(tools.machine(), indent=2).encode())
    two = tools.machine("--family", "9x", "--no-admin", "--drive",
                        "D:disc=yes,format=in_progress,tray=locked",
                        "E:vendor=ACME,product=DVDR-9,revision=AB12,size=65536,flash=C2EA0000,port=2,target=1")
    write_seed("fuzz_machine_file", "9x-two-drives", json.dumps(two, indent=2).encode())

    faulty = tools.machine()
    drive = faulty["drives"][0]
    drive["faults"] = [
        {"kind": "sense", "command": "3B 05", "sense": "3/0C/00", "nth": 3},
        {"kind": "stall", "command": "00", "seconds": 2.5},
        {"kind": "corrupt_read_back", "pass": 1, "chunk": 4, "byte": 17},
        {"kind": "never_ready", "after": "restart"},
        {"kind": "transport_error", "command": "DF 11"},
        {"kind": "disappear", "command": "3C", "nth": 9},
    ]
    drive["ide"]["transfer_mode"] = "udma2"
    drive["flash"]["chip_faults"] = {"toggle_bit_stuck": True, "bad_byte": 4660}
    faulty["ide"] = {"channels": "00 01", "disks": [
        {"channel": 0, "position": "master", "model": "VARNEX SIM DISK",
         "busy": [{"at_ms": 0, "for_ms": 50, "every_ms": 1000}]}]}
    faulty["pci"] = {"host_bridge": {"vendor": "8086", "device": "7190"}, "sis5513": True}
    write_seed("fuzz_machine_file", "faults-ide-pci", json.dumps(faulty, indent=2).encode())


# --- fuzz_state_files: which file, then its bytes ------------------------------

def state_file_seeds(tools):
    counters = {"boot_block_writes": 0, "commits": 2, "handshakes_accepted": 1}
    write_seed("fuzz_state_files", "counters", b"\0" + (json.dumps(counters, indent=2) + "\n").encode())
    registry = {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce":
                {"QKFWUpdate": "\"/opt/varnex/varnex-model\" /QKCHECK 0 RI02"}}
    write_seed("fuzz_state_files", "registry",
               b"\1" + (json.dumps(registry, indent=2) + "\n").encode() +
               b"\0HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RUNONCE\0QKFWUpdate\0"
               b"\"/opt/varnex/varnex-model\" /QKCHECK 1 RI03")
    write_seed("fuzz_state_files", "flash", b"\2" + struct.pack("<I", 8192)[:3] + tools.firmware("BY01", 1024))


# --- fuzz_image_restore: key block, NEW_FW sum, size, stored bytes --------------

def image_restore_seeds(tools):
    area = tools.shipped_area
    key = area[PATCH_AREA_SIZE:PATCH_AREA_SIZE + 1024]
    new_fw_sum = sum(struct.unpack("4b", b"RI02"))
    stored = area[KEY_BLOCKS_END:KEY_BLOCKS_END + 1024]
    write_seed("fuzz_image_restore", "shipped-image",
               key + struct.pack("<i", new_fw_sum) + struct.pack("<I", 262144)[:3] + stored)
    write_seed("fuzz_image_restore", "short-image",
               key + struct.pack("<i", new_fw_sum) + struct.pack("<I", 1023)[:3] + stored[:64])
    write_seed("fuzz_image_restore", "key-points-out",
               b"\xff" * 1024 + struct.pack("<i", -4) + struct.pack("<I", 2048)[:3] + stored[:64])


# --- fuzz_drive_replies: machine, operations, one answer per command ------------

def answer(status=0, key=0, asc=0, ascq=0, data=b"", flags=0, errno_index=0, host=0, driver=0,
           residual=0, duration=1, sense_length=None):
    if sense_length is None:
        sense_length = 18 if key else 0
    if key and status == 0:
        status = 2
        driver = 0x08
    return (bytes([flags, errno_index, status, host, driver]) + struct.pack("<hH", residual, duration) +
            bytes([key, asc, ascq, sense_length]) + struct.pack("<H", len(data)) + data)


GOOD = answer()
ECHO = answer(flags=0x08)


def inquiry_data(revision):
    data = bytearray(96)
    data[0] = 0x05
    data[4] = 91
    data[8:16] = b"TAVO    "
    data[16:32] = b"DVD RW PZK-356C "
    data[32:36] = revision.encode()
    return bytes(data)


def flash_info():
    data = bytearray(128)
    data[0:4] = bytes([0xDA, 0xC8, 0x00, 0x00])
    data[4:8] = struct.pack(">I", 2 << 20)
    data[8:12] = struct.pack(">I", 1 << 20)
    data[16:24] = b"W29C512A"
    return bytes(data)


OPS = {"wait": 0, "no_medium": 1, "tray_open": 2, "quiet": 3, "tray": 4, "refresh": 5, "download": 6,
       "loader": 7, "handshake": 8, "attention": 9, "oversized": 10, "select": 11, "rescan": 12}


def machine_header(family_flags, drives):
    out = bytes([family_flags, 0x01, len(drives)])
    for port, target in drives:
        out += bytes([port, 0, target, 0, 0, 0])
    return out


def steps(*ops):
    out = bytes([len(ops)])
    for name, a, b in ops:
        out += bytes([OPS[name], a]) + struct.pack("<H", b)
    return out


def scan_answers():
    # Unit attention cleared, the identity, the flash information.
    return (answer(key=6, asc=0x29) + GOOD + answer(data=inquiry_data("BY01")) + answer(data=flash_info()))


def update_answers():
    out = GOOD + GOOD  # ready
    out += answer(key=2, asc=0x3A) + answer(key=2, asc=0x3A)  # no medium
    out += answer(data=bytes(8))  # tray closed
    out += answer(data=bytes(256)) + GOOD  # no background format; stop
    # Download of 2 chunks: ready, stop, flash information, profile, then
    # each chunk written and read back, the commit.
    out += GOOD + GOOD + GOOD + answer(data=flash_info()) + GOOD
    out += GOOD + ECHO + GOOD + ECHO + GOOD
    # Handshake, then the new identity after the restart.
    out += answer(data=bytes(range(128))) + answer(data=bytes(range(128, 256))) + GOOD
    out += answer(data=inquiry_data("RI02"))
    return out


def drive_replies_seeds():
    update = steps(("wait", 0, 0), ("no_medium", 0, 0), ("tray_open", 0, 0), ("quiet", 0, 0),
                   ("download", 0, 2), ("handshake", 0, 0), ("refresh", 0, 0))
    write_seed("fuzz_drive_replies", "spti-update",
               machine_header(0, [(1, 0)]) + update + scan_answers() + update_answers())
    write_seed("fuzz_drive_replies", "aspi-update",
               machine_header(1, [(1, 0)]) + update + scan_answers() + update_answers())
    # Two drives; after the scan the drive stays not ready (sticky answer)
    # while the program waits, downloads and re-reads its identity.
    never_ready = answer(key=2, asc=0x04, ascq=0x01, flags=0x04)
    write_seed("fuzz_drive_replies", "never-ready",
               machine_header(2, [(1, 0), (0, 1)]) +
               steps(("wait", 2, 0), ("download", 0, 1), ("refresh", 0, 0)) +
               scan_answers() + scan_answers() + never_ready)
    # Descriptor sense, a transport failure, a host error and BUSY during
    # the scan; the loader; a short identity reply.
    loader = GOOD + GOOD + GOOD * 32 + GOOD
    write_seed("fuzz_drive_replies", "odd-answers-and-loader",
               machine_header(0, [(1, 0)]) +
               steps(("loader", 3, 0), ("refresh", 0, 0), ("wait", 1, 0), ("oversized", 0, 7)) +
               answer(key=6, asc=0x29, flags=0x02) + GOOD + answer(flags=0x01, errno_index=2) +
               answer(data=inquiry_data("BY01"), residual=-5, host=0x07) + answer(data=inquiry_data("BY01")) +
               answer(status=0x08) + loader + answer(data=inquiry_data("BY01"), residual=60) + GOOD + GOOD)


def drive_replies_regressions():
    # A drive that sends nothing back for READ BUFFER (a residual of the
    # whole chunk) while the chunk is all zeros: it must not be committed.
    padded_download = steps(("download", 0x20, 1))
    write_seed("fuzz_drive_replies", "short-read-back-of-zero-chunk",
               machine_header(0, [(1, 0)]) + padded_download + scan_answers() +
               GOOD + GOOD + GOOD + answer(data=bytes(128)) + GOOD + answer(residual=2048) + GOOD,
               kind="regression")


# --- fuzz_simulated_drive: drive, faults, commands -----------------------------

def command(cdb, direction=0, length=0, timeout=0, source=None, big=False):
    """direction 0 none, 1 in, 2 out; source for data-out: 0 the bytes that
    follow, 1 the image, 2 the chip's profile, 3 the handshake answer."""
    cdb = bytes(cdb).ljust(12, b"\0")
    kind = direction | (0x40 if big else 0)
    out = bytes([kind, len(cdb) - 6]) + cdb
    out += (struct.pack("<I", length)[:3] if big else struct.pack("<H", length)) + bytes([timeout])
    if direction == 2:
        out += bytes([source if source is not None else 0])
    return out


def pause(tenths_of_seconds_times_hundred):
    return bytes([0x80]) + struct.pack("<H", tenths_of_seconds_times_hundred)


def sim_drive(flags=0, chip=0, flash_size_index=4, firmware_half=1, faults=b"\0"):
    return bytes([flags, chip, flash_size_index, firmware_half]) + struct.pack("<HHH", 0, 2500, 6000) + faults


def simulated_drive_seeds():
    scan = (command([0x00]) + command([0x12, 0, 0, 0, 96], 1, 96) + command([0xDF, 0x11], 1, 128) +
            command([0x4A, 1, 0, 0, 0x10, 0, 0, 0, 8], 1, 8) + command([0x51, 0, 0, 0, 0, 0, 0, 1, 0], 1, 256))
    write_seed("fuzz_simulated_drive", "scan", sim_drive(flags=0x01) + scan)

    # The program's download to a drive with chip DA C8 00 00 (profile
    # entry 0: 318 bytes at the high window, control 0), a 64 KiB image of
    # 32 chunks, the commit, the restart, the handshake.
    download = command([0x00]) + command([0x1B]) + command([0xDF, 0x11], 1, 128)
    download += command([0x3B, 0x05, 0x01, 0x08, 0x00, 0x00, 0x00, 0x01, 0x3E, 0x00], 2, 318, source=2)
    for j in range(32):
        offset = struct.pack(">I", j * 2048)[1:]
        download += command([0x3B, 0x05, 0x01] + list(offset) + [0, 8, 0, 0], 2, 2048, source=1)
        download += command([0x3C, 0x01, 0x01] + list(offset) + [0, 8, 0, 0], 1, 2048)
    download += command([0x3B, 0x05, 0x01, 0, 0, 0, 0, 0, 0, 0x80], 0, 0, timeout=100)
    download += command([0x00]) + pause(700) + command([0x00]) + command([0x00])
    download += command([0xDF, 0x89], 1, 128) + command([0xDF, 0x00, 0x0A, 0x00], 1, 128)
    download += command([0xDF, 0x00, 0x0A, 0x01], 2, 128, source=3)
    download += command([0x12, 0, 0, 0, 96], 1, 96)
    write_seed("fuzz_simulated_drive", "download-and-handshake", sim_drive(chip=0, flash_size_index=4) + download)

    # The loader's 128 KiB image in 32 chunks of 4096 bytes and their sums.
    loader = command([0xF2, 0x01]) + command([0xF2, 0x01])
    for j in range(32):
        loader += command([0xF2, 0x03] + list(struct.pack(">I", j * 4096)) + [0, 0, 0x10, 0x02], 2, 4098, source=1)
    loader += command([0xF2, 0x04, 0, 0, 0, 0, 0, 0x02, 0, 0, 0, 0x01])
    write_seed("fuzz_simulated_drive", "loader", sim_drive(flash_size_index=5) + loader)

    # A faulty drive: sense on the 3rd WRITE BUFFER, corrupted read-back of
    # chunk 1 in pass 1, a stall on TEST UNIT READY.
    faults = bytes([3])
    faults += bytes([0, 2, 0x3B, 0x05, 1, 3]) + bytes([3, 0x0C, 0]) + bytes([0]) + struct.pack("<H", 0)
    faults += bytes([2, 1, 0x3C, 2, 1, 1]) + bytes([1, 0, 0]) + bytes([0]) + struct.pack("<H", 17)
    faults += bytes([3, 1, 0x00, 0]) + bytes([1, 0, 0]) + bytes([10]) + struct.pack("<H", 0)
    short = command([0x00], timeout=1)
    for j in range(3):
        offset = struct.pack(">I", j * 2048)[1:]
        short += command([0x3B, 0x05, 0x01] + list(offset) + [0, 8, 0, 0], 2, 2048, source=1)
        short += command([0x3C, 0x01, 0x01] + list(offset) + [0, 8, 0, 0], 1, 2048)
    write_seed("fuzz_simulated_drive", "faults", sim_drive(flags=0x07, chip=3, faults=faults) + short)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tools = Tools(sys.argv[1])
    try:
        write_all(tools)
    finally:
        shutil.rmtree(tools.work)


def write_all(tools):
    packed = tools.packed(
        dict(README_PROFILE, handshake=True),
        {"a.bin": tools.firmware("RI02", 65536), "b.bin": tools.firmware("0Y08", 32768)})
    patch_area_seeds(tools, packed)
    executable_area_seeds(tools, packed)
    profile_pack_seeds(tools)
    machine_file_seeds(tools)
    state_file_seeds(tools)
    image_restore_seeds(tools)
    drive_replies_seeds()
    drive_replies_regressions()
    simulated_drive_seeds()


if __name__ == "__main__":
    main()
