#!/usr/bin/env python3
# SPDX-License-Identifier: MIT

"""Makes the sample pictures of the simulated camera (run once; the results
are committed).  Draws each picture as a PPM, compresses it with cjpeg
(Debian package libjpeg-turbo-progs) and then puts the picture's timestamp
where the camera's files carry it: 32 bits little-endian at byte offset 50,
inside an APP9 segment placed right after the JFIF APP0 segment.  Every
result is decoded again with djpeg to prove it is still a valid JPEG."""

import calendar
import math
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TIMESTAMP_OFFSET = 50

# file, width, height, quality, UTC time, scene seed
SAMPLES = [
    ("aut_0001.jpg", 320, 240, 85, (2003, 6, 14, 10, 21, 33), 1),
    ("aut_0002.jpg", 480, 360, 80, (2003, 6, 14, 10, 25, 2), 2),
    ("aut_0005.jpg", 256, 192, 85, (2003, 7, 1, 18, 44, 10), 3),
    ("aut_0005_thumb.jpg", 80, 60, 75, (2003, 7, 1, 18, 44, 11), 3),
]


def scene(width, height, seed):
    """A sky, a sun and rolling hills: something a camera could have taken."""
    sun_x, sun_y = width * (0.25 + 0.15 * seed), height * 0.3
    rows = []
    noise = seed * 2654435761 & 0xFFFFFFFF
    for y in range(height):
        row = bytearray()
        for x in range(width):
            hill = height * (0.62 + 0.08 * math.sin(x / width * (3 + seed) + seed))
            if y > hill:
                # Grass: a deterministic speckle, which also gives the JPEG some size.
                noise = (noise * 1103515245 + 12345) & 0x7FFFFFFF
                speckle = (noise >> 16) % 70 - 35
                shade = 1.0 - (y - hill) / height
                r, g, b = 40 * shade + speckle / 2, 120 + 60 * shade + speckle, 40 + speckle / 3
            else:
                t = y / height
                r, g, b = 90 + 100 * t, 140 + 80 * t, 235
                d = math.hypot(x - sun_x, y - sun_y)
                if d < height * 0.09:
                    r, g, b = 255, 230, 120
            row += bytes(max(0, min(255, int(v))) for v in (r, g, b))
        rows.append(bytes(row))
    return b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows)


def with_timestamp(jpeg, timestamp):
    assert jpeg[:2] == b"\xff\xd8", "no SOI"
    at = 2
    if jpeg[2:4] == b"\xff\xe0":  # keep the JFIF segment first
        at = 4 + struct.unpack(">H", jpeg[4:6])[0]
    payload_start = at + 4
    payload = bytearray(b"MIRVALE\0" + bytes(56))
    index = TIMESTAMP_OFFSET - payload_start
    assert 8 <= index <= len(payload) - 4
    payload[index:index + 4] = struct.pack("<I", timestamp)
    segment = b"\xff\xe9" + struct.pack(">H", len(payload) + 2) + bytes(payload)
    result = jpeg[:at] + segment + jpeg[at:]
    assert struct.unpack("<I", result[TIMESTAMP_OFFSET:TIMESTAMP_OFFSET + 4])[0] == timestamp
    return result


def main():
    for name, width, height, quality, when, seed in SAMPLES:
        jpeg = subprocess.run(["cjpeg", "-quality", str(quality), "-optimize"], input=scene(width, height, seed),
                              capture_output=True, check=True).stdout
        data = with_timestamp(jpeg, calendar.timegm(when))
        path = os.path.join(HERE, name)
        with open(path, "wb") as out:
            out.write(data)
        decoded = subprocess.run(["djpeg", path], capture_output=True, check=True).stdout
        assert decoded.startswith(b"P6\n%d %d\n" % (width, height)), name
        print("%s: %d bytes, %dx%d, timestamp %s UTC" % (name, len(data), width, height,
                                                         "%04d-%02d-%02d %02d:%02d:%02d" % when))
    return 0


if __name__ == "__main__":
    sys.exit(main())
