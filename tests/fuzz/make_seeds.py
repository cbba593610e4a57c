#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus, tests/fuzz/corpus/<target>/seed-*.

Each seed is what a camera sends in one exchange, laid out as the fuzz
target reads its input (see the comment at the top of each fuzz_*.cpp).
Run it again after a change of these layouts; crash inputs kept as
regression cases live beside the seeds under other names and stay.
"""
import os
import struct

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


if __name__ == "__main__":
    frame_reader_seeds()
    listing_walk_seeds()
    chunk_seeds()
