#!/usr/bin/env python3
"""Writes the tray's three icons (16 and 32 pixels, 32-bit colour): a filled disc
with a light rim, green when protected, grey while not connected, blue while scanning.
Run from this folder; the .ico files are committed so the build needs no Python."""
import struct

ICONS = {
    "tray_normal.ico": (0x2E, 0x9E, 0x48),
    "tray_not_connected.ico": (0x8A, 0x8A, 0x8A),
    "tray_scanning.ico": (0x2F, 0x6F, 0xD0),
}


def image(size, colour):
    r, g, b = colour
    centre = (size - 1) / 2.0
    radius = size / 2.0 - 0.5
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up
        row = b""
        for x in range(size):
            d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            if d > radius:
                row += bytes((0, 0, 0, 0))
            elif d > radius - max(1.0, size / 16.0):
                row += bytes((0xF0, 0xF0, 0xF0, 0xFF))
            else:
                row += bytes((b, g, r, 0xFF))
        rows.append(row)
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = b"\x00" * (mask_row * size)  # the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def icon(colour):
    images = [image(s, colour) for s in (16, 32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((16, 32), images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


for name, colour in ICONS.items():
    with open(name, "wb") as f:
        f.write(icon(colour))
