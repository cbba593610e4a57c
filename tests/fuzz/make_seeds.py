#!/usr/bin/env python3
# SPDX-License-Identifier: MIT

"""Writes the fuzzers' seed corpus, tests/fuzz/corpus/<target>/seed-*.

Each seed is what a camera sends in one exchange, laid out as the fuzz
target reads its input (see the comment at the top of each fuzz_*.cpp).
Run it again after a change of these layouts; crash inputs kept as
regression cases live beside the seeds under other names and stay.

    tests/fuzz/make_seeds.py [BUILD_DIR]

With BUILD_DIR (a build holding mirvale and mirvale-simulated-camera), the
listing and walk seeds and the chunk seeds also come from real exchanges:
mirvale against the simulated camera's sample disk, once as it is and once
for each of the fault matrix's lying frames, the camera's bytes taken from
its record (--sent, --events).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def crc(data):
    value = 0
    for byte in data:
        for bit in range(8):
            low = value & 1
            value >>= 1
            if ((byte >> bit) & 1) != low:
                value ^= 0x8408
    return value


def frame(frame_type, body, seq=0x37, declared=None, crc_ok=True):
    """A 300-byte camera frame: markers, sequence byte, type, body length
    (`declared`, default the body's own), body, zero fill, CRC."""
    length = len(body) if declared is None else declared
    inner = bytes([seq, frame_type, length & 0xFF, (length >> 8) & 0xFF]) + body
    inner = inner[:296].ljust(296, b"\0")
    value = crc(inner) if crc_ok else crc(inner) ^ 0xFFFF
    return b"\xC0" + inner + struct.pack("<H", value) + b"\xC1"


ACK = frame(3, b"\x01\0\0\0")


def reply(value):
    """A reply frame: message header, status 0, `value` at frame bytes 25-28."""
    return frame(0x10, bytes(20) + struct.pack("<i", value))


def listing(names, count=None, pad_to=0, pad_byte=0):
    entries = [b".", b".."] + names
    data = bytearray(max([21 * (len(entries) - 1) + 32] + [21 * i + 12 + len(n) for i, n in enumerate(entries)]))
    for i, name in enumerate(entries):
        at = 21 * i + 11
        data[at:at + len(name) + 1] = name + b"\0"
    data[0] = len(names) + 2 if count is None else count
    data += bytes([pad_byte]) * max(0, pad_to - len(data))
    return bytes(data)


def listing_frames(data, per_frame=292, first_declared=None):
    frames = [frame(0x10, bytes(20) + data[:per_frame - 20], declared=first_declared)]
    at = per_frame - 20
    while at < len(data):
        frames.append(frame(0x10, data[at:at + per_frame]))
        at += per_frame
    return b"".join(frames) + ACK


def chunk_frames(data, indicator=32, first_declared=None, bad_crc_at=None, per_frame=292):
    frames = [frame(0x10, bytes(9) + bytes([indicator]) + bytes(26) + data[:per_frame - 36],
                    declared=first_declared, crc_ok=bad_crc_at != 0)]
    at, index = per_frame - 36, 1
    while at < len(data):
        frames.append(frame(0x10, data[at:at + per_frame], crc_ok=bad_crc_at != index))
        at += per_frame
        index += 1
    return b"".join(frames) + ACK


def picture(size, stamp):
    data = bytearray(i & 0xFF for i in range(size))
    if size >= 54:
        data[50:54] = struct.pack("<I", stamp)
    return bytes(data)


def download(size, stamp, **options):
    """The chunk replies for a whole file of `size` bytes."""
    data, out = picture(size, stamp), b""
    for at in range(0, size, 9308):
        out += chunk_frames(data[at:at + 9308], **options)
    return out


def file_sequence(size, stamp, handle=3):
    """Open, prepare, the download and the release of one file."""
    return reply(handle) + ACK + reply(size) + ACK + download(size, stamp) + reply(0) + ACK


def folder_sequence(names, handle=2):
    return reply(handle) + ACK + reply(0) + ACK + listing_frames(listing(names)) + reply(0) + ACK


def write(target, name, content):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as out:
        out.write(content)


def plan(sizes, stream):
    """Frame reader input: the count of piece sizes, the sizes (0: a
    silence), then the camera's bytes."""
    return bytes([len(sizes)] + sizes) + stream


def frame_reader_seeds():
    f = reply(1)
    write("frame_reader", "three-pieces-100-150-50", plan([100, 150, 50], f))
    write("frame_reader", "450-bytes-at-once", plan([], f + ACK[:150]))
    write("frame_reader", "120-then-silence", plan([120, 0, 255], f[:120] + ACK))
    write("frame_reader", "single-bytes", plan([1], ACK[:40]))
    write("frame_reader", "two-frames-and-a-tail", plan([255, 45], f + ACK + b"\xC0\x37\x03"))


def listing_walk_seeds():
    root = listing_frames(listing([b"CTG_0001"]))
    walk = folder_sequence([b"AUT_0001.JPG", b"\xE5UT_0002.JPG", b"DSC_0003.JPG"]) + file_sequence(600, 1049522828)
    write("listing_walk", "one-folder-one-file-by-frames", b"\x01" + root + walk)
    write("listing_walk", "one-folder-one-file-100-150-50", b"\x02" + root + walk)
    write("listing_walk", "one-folder-one-file-at-once", b"\x00" + root + walk)
    write("listing_walk", "root-in-pieces-of-37", b"\x25" + listing_frames(listing([b"CTG_0001"]), per_frame=40))
    write("listing_walk", "root-in-frames-of-40", b"\x01" + listing_frames(listing([b"MISC", b"CTG_0001"]), per_frame=40) +
          folder_sequence([b"AUT_0001.JPG"]) + file_sequence(10, 0))
    write("listing_walk", "count-255-names-without-nul",
          b"\x01" + listing_frames(listing([b"CTG_0001"], count=255, pad_to=6000, pad_byte=0x41)) +
          folder_sequence([b"AUT_0001.JPG"]))
    write("listing_walk", "long-names",
          b"\x01" + listing_frames(listing([b"CTG_0001_AND_MORE_OF_IT"])) +
          folder_sequence([b"AUT_0001.JPG_AND_MORE"]) + file_sequence(100, 7))
    write("listing_walk", "first-frame-below-20",
          b"\x01" + listing_frames(listing([b"CTG_0001"]), first_declared=10) + folder_sequence([]))
    write("listing_walk", "body-above-292",
          b"\x01" + listing_frames(listing([b"CTG_0001"]), first_declared=0xFFFF) + folder_sequence([]))
    write("listing_walk", "listing-past-30000",
          b"\x00" + listing_frames(listing([b"CTG_0001"], pad_to=31000)) + folder_sequence([b"AUT_0001.JPG"]))


def chunk_seeds():
    def head(mode, size):
        return bytes([mode]) + struct.pack("<I", size)

    write("chunks", "one-chunk-two-frames", head(1, 600) + download(600, 1049522828))
    write("chunks", "two-chunks-9309", head(1, 9309) + download(9309, 1049522829))
    write("chunks", "one-byte", head(2, 1) + download(1, 0))
    write("chunks", "thumbnail-top-bit-timestamp", head(0, 300) + download(300, 0x80000000, indicator=10))
    write("chunks", "first-frame-below-36", head(1, 600) + download(600, 5, first_declared=20))
    write("chunks", "bad-crc-and-65535", head(1, 600) + chunk_frames(picture(600, 5), bad_crc_at=1, first_declared=0xFFFF))
    write("chunks", "size-larger-than-sent", head(1, 100000) + chunk_frames(picture(500, 9)) + chunk_frames(b""))
    write("chunks", "pieces-of-7", head(7, 40) + download(40, 1))
    # One bit flipped in a full data frame of the second chunk: the frame
    # is repaired and waits for a second copy (an attempt has one).  In
    # pieces of a frame each, every chunk request drops the piece that waits
    # when it is written: a piece of filler before each answer.
    stream, filler = bytearray(), bytes(300)
    data = picture(20000, 1049522830)
    for at in range(0, 20000, 9308):
        stream += filler + chunk_frames(data[at:at + 9308])
    stream[300 + 33 * 300 + 300 + 5 * 300 + 1000 // 8] ^= 1 << (1000 % 8)
    write("chunks", "one-bit-flipped-in-the-second-chunk", head(1, 20000) + bytes(stream))


# The whole-walk target's input: per answer, in the order mirvale asks, a
# control byte (high four bits a lie, low four bits the answer's shape) and
# what it calls for (see fuzz_whole_walk.cpp).
def ww_listing(names, control=0):
    return bytes([control, len(names) + 2]) + b"".join(n + b"\0" for n in names)


def ww_reply(control=0, extra=b""):
    return bytes([control]) + extra


def ww_file(size, stamp, indicator=32, lies=None):
    """Open, prepare (a two-byte size), the chunks, release.  `lies` maps
    an answer of the file (open, prepare, chunk1, chunk2, ..., release) to
    its (lie, frame, parameter bytes)."""
    lies = lies or {}

    def answer(name, shape=0, body=b""):
        lie = lies.get(name)
        if lie is None:
            return bytes([shape]) + body
        kind, frame_at, parameter = lie
        # The lie's frame and parameters come after what the answer takes;
        # raw bytes (15) replace the answer and name no frame.
        return bytes([(kind << 4) | shape]) + body + (b"" if kind == 15 else bytes([frame_at])) + parameter

    out = answer("open") + answer("prepare", 0, struct.pack("<H", size))
    chunks = max(1, -(-size // 9308))
    for k in range(1, chunks + 1):
        first = struct.pack("<I", stamp) + bytes([indicator]) if k == 1 else b""
        out += answer("chunk%d" % k, 0, first)
    return out + answer("release")


def ww_folder(files, listing_names):
    return ww_reply() + ww_reply() + ww_listing(listing_names) + ww_reply() + b"".join(files)


# The sample disk (tools/camera/samples/disk.txt) as the whole-walk camera
# serves it: the same names, sizes, timestamps and indicators; the file data
# is the camera's own pattern.
SAMPLES = os.path.join(HERE, "..", "..", "tools", "camera", "samples")


def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as f:
        data = f.read()
    return len(data), struct.unpack("<I", data[50:54])[0]


def sample_disk(lies=None):
    lies = lies or {}
    one, two = sample("aut_0001.jpg"), sample("aut_0002.jpg")
    five, thumb = sample("aut_0005.jpg"), sample("aut_0005_thumb.jpg")
    root = ww_listing([b"CTG_0001", b"CTG_0002", b"MISC"])
    first = ww_folder([ww_file(*one, lies=lies.get(1)), ww_file(*two, lies=lies.get(2))],
                      [b"AUT_0001.JPG", b"AUT_0002.JPG", b"DSC_0003.JPG", b"\xE5UT_0004.JPG"])
    second = ww_folder([ww_file(*five, lies=lies.get(3)), ww_file(*thumb, indicator=10, lies=lies.get(4))],
                       [b"AUT_0005.JPG", b"AUT_0005.THM"])
    return root + first + second


def whole_walk_seeds():
    write("whole_walk", "sample-disk", sample_disk())
    # The lying frames of the fault matrix, in the sample disk's downloads.
    lying = {
        "chunk-crc": {1: {"chunk1": (8, 10, b"")}},
        "chunk-type-3-early": {1: {"chunk1": (9, 5, b"\x03")}},
        "chunk-body-32767": {1: {"chunk1": (10, 10, struct.pack("<H", 32767))}},
        "chunk-body-65535-on-the-last": {2: {"chunk2": (10, 1, struct.pack("<H", 65535))}},
        "first-chunk-frame-below-36": {3: {"chunk1": (10, 0, struct.pack("<H", 20))}},
        "chunk-cut-then-silence": {1: {"chunk1": (11, 10, b"\x78")}},
        "chunk-frame-dropped": {2: {"chunk1": (12, 3, b"")}},
        "silence-before-a-chunk-frame": {3: {"chunk2": (13, 0, b"")}},
        "chunk-frame-twice": {1: {"chunk2": (14, 0, b"")}},
        "size-reply-cut": {4: {"prepare": (11, 0, b"\x40")}},
        "open-reply-raw": {2: {"open": (15, 0, b"\x20\x00" + b"\xC0\x37\x10" * 10 + b"\x00\x00")}},
    }
    for name, lies in lying.items():
        write("whole_walk", name, sample_disk(lies))
    # A picture repaired in its second attempt: the first shows that chunk
    # answers carry what was asked, then loses frame 5 of the second chunk
    # (the frames after it placed by their count); the second attempt asks
    # again for the first two chunks only.
    size, stamp = 20000, 0x3E7F1A2B
    second_attempt = (ww_reply() + ww_reply(0, struct.pack("<H", size)) +
                      ww_reply(0, struct.pack("<I", stamp) + b"\x20") + ww_reply() + ww_reply())
    write("whole_walk", "picture-repaired-in-two-attempts",
          ww_listing([b"CTG_0001"]) +
          ww_folder([ww_file(size, stamp, lies={"chunk2": (8, 5, b"")}) + second_attempt], [b"AUT_0001.JPG"]))
    # Listings that lie.
    write("whole_walk", "root-padded-past-30000",
          ww_listing([b"CTG_%04d" % i for i in range(1, 20)], control=1) + b"\xF0\x41")
    write("whole_walk", "root-small-frames",
          ww_listing([b"CTG_0001"], control=2) + b"\x13" + ww_folder([ww_file(100, 7)], [b"AUT_0001.JPG"]))
    write("whole_walk", "folder-listing-body-1000",
          ww_listing([b"CTG_0001"]) + ww_reply() + ww_reply() +
          ww_listing([b"AUT_0001.JPG"], control=0xA0) + b"\x00\xE8\x03" + ww_reply() + ww_file(10, 0))
    write("whole_walk", "size-negative-and-huge",
          ww_listing([b"CTG_0001"]) + ww_folder([
              ww_reply() + ww_reply(2, b"\xFF\xFF\xFF\xFF") + ww_reply(),
              ww_reply() + ww_reply(2, b"\xFF\xFF\xFF\x7F") + ww_reply(0, struct.pack("<I", 5) + b"\x20") +
              ww_reply(1, b"\x00") + ww_reply()], [b"AUT_0001.JPG", b"AUT_0002.JPG"]))


# Seeds from real exchanges: mirvale against the simulated camera.
CAMERA_FAULTS = [
    [],
    ["dirdl#2/1:marker"],
    ["chunk#1/10:crc"],
    ["chunk#4/1:marker"],
    ["dirdl#1/0:body=1000"],
    ["chunk#1/10:body=32767"],
    ["chunk#4/1:body=65535"],
    ["dirdl#2/0:body=10"],
    ["chunk#1/0:body=20"],
    ["dirdl#2/1:type=3"],
    ["chunk#1/5:type=3"],
    ["chunk#2/0:cut=120"],
    ["dirdl#3/0:cut=120"],
    ["prepfdl#2/0:drop"],
]


def record(build, faults, listing_body):
    """The camera's bytes and the frames it sent (label, size), in order."""
    with tempfile.TemporaryDirectory() as folder:
        command = [os.path.join(build, "mirvale-simulated-camera"), "--disk", os.path.join(SAMPLES, "disk.txt"),
                   "--listing-body", str(listing_body), "--sent", "sent.bin", "--events", "events.txt"]
        for fault in faults:
            command += ["--fault", fault]
        command += ["--", os.path.join(build, "mirvale"), "4", "1"]
        environment = dict(os.environ, MIRVALE_QUIET="1")
        subprocess.run(command, cwd=folder, env=environment, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120, check=False)
        with open(os.path.join(folder, "sent.bin"), "rb") as f:
            sent = f.read()
        frames, cut = [], {}
        with open(os.path.join(folder, "events.txt")) as f:
            for line in f:
                words = line.split()
                if words[:1] == ["fault"] and words[2].startswith("cut="):
                    cut[words[1]] = int(words[2][4:])
                elif words[:1] == ["sent"]:
                    frames.append((words[1], cut.get(words[1], 300)))
        return sent, frames


def camera_seeds(build):
    def one(faults):
        listing_body = 40 if faults else 292
        return faults, record(build, faults, listing_body)

    with ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(one, CAMERA_FAULTS))
    written = set()

    def write_new(target, name, content):
        # A fault that lies in one file leaves the others as in the clean run.
        if (target, content) not in written:
            written.add((target, content))
            write(target, name, content)

    for faults, (sent, frames) in results:
        name = "camera-" + ("-".join(f.replace("#", "").replace("/", "-").replace(":", "-").replace("=", "")
                                     for f in faults) or "sample-disk")
        at, spans = 0, []
        for label, size in frames:
            spans.append((label, at, at + size))
            at += size
        # From the root listing on, without the root folder's release (the
        # target runs the walk right after the listing).
        starts = [s for s in spans if s[0] == "dirdl#1/0"]
        if not starts:
            continue
        root_release = [s for s in spans if s[0].startswith("forgetd#1/")]
        stream = sent[starts[0][1]:root_release[0][1]] + sent[root_release[-1][2]:]
        write_new("listing_walk", name, b"\x01" + stream)
        # The first two downloads' chunk replies, with the size the camera
        # reported in the prepare-file reply before them.
        runs, current, size = [], None, 0
        for label, begin, end in spans:
            if label.startswith("prepfdl#") and label.endswith("/0") and end - begin == 300:
                size = struct.unpack("<i", sent[begin + 25:begin + 29])[0]
            if label.startswith("chunk#"):
                current = current or [size, begin, end]
                current[2] = end
            elif current is not None:
                runs.append(current)
                current = None
        for k, (size, begin, end) in enumerate(runs[:2]):
            write_new("chunks", "%s-file%d" % (name, k + 1), b"\x01" + struct.pack("<i", size) + sent[begin:end])


if __name__ == "__main__":
    frame_reader_seeds()
    listing_walk_seeds()
    chunk_seeds()
    whole_walk_seeds()
    if len(sys.argv) > 1:
        camera_seeds(os.path.abspath(sys.argv[1]))
