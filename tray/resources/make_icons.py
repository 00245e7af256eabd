#!/usr/bin/env python3
"""Writes the tray's icons (16, 20, 24 and 32 pixels, 32-bit colour with alpha), three per
edition: protected (green, a tick), scanning (blue, a magnifier) and not protecting (grey,
a bar; shown while the engine is not connected and, blinking, while protection is off).
The editions differ in outline: the anti-virus edition's icons are discs, the anti-spyware
edition's shields. Run from this folder; the .ico files are committed so the build needs
no Python."""
import math
import struct

SIZES = (16, 20, 24, 32)
SAMPLES = 4  # per pixel and axis, for smooth edges

STATES = {
    "normal": ((0x2E, 0x9E, 0x48), "tick"),
    "scanning": ((0x2F, 0x6F, 0xD0), "magnifier"),
    "not_connected": ((0x80, 0x80, 0x80), "bar"),
}


def disc(x, y):
    """Signed inside test of the anti-virus outline in unit coordinates (> 0 inside)."""
    return 0.48 - math.hypot(x - 0.5, y - 0.5)


def shield(x, y):
    """The anti-spyware outline: straight sides, rounded top corners, a point at the bottom."""
    half = 0.44
    if y < 0.56:
        inside = half - abs(x - 0.5)
        top = y - 0.04
        corner = 0.12
        dx, dy = abs(x - 0.5) - (half - corner), (0.04 + corner) - y
        if dx > 0 and dy > 0:
            return corner - math.hypot(dx, dy)
        return min(inside, top)
    width = half * (1 - (y - 0.56) / 0.42)
    return min(width - abs(x - 0.5), 0.98 - y) * 0.7


def segment_distance(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - ax - t * vx, py - ay - t * vy)


def glyph(name, x, y):
    """Whether the white sign of a state covers the point."""
    if name == "tick":
        return min(segment_distance(x, y, 0.28, 0.52, 0.44, 0.68),
                   segment_distance(x, y, 0.44, 0.68, 0.73, 0.34)) < 0.075
    if name == "magnifier":
        ring = abs(math.hypot(x - 0.44, y - 0.43) - 0.15) < 0.055
        handle = segment_distance(x, y, 0.55, 0.55, 0.72, 0.72) < 0.07
        return ring or handle
    return segment_distance(x, y, 0.28, 0.5, 0.72, 0.5) < 0.085


def pixel(outline, colour, sign, size, px, py):
    """Premultiplication is not wanted in icons: colour and coverage apart."""
    covered = rim = white = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) / size
            y = (py + (sy + 0.5) / SAMPLES) / size
            d = outline(x, y)
            if d <= 0:
                continue
            covered += 1
            if d < max(0.045, 1.2 / size):
                rim += 1
            elif glyph(sign, x, y):
                white += 1
    if covered == 0:
        return (0, 0, 0, 0)
    body = covered - rim - white
    r, g, b = colour
    dark = tuple(int(c * 0.62) for c in colour)
    mix = [(dark[i] * rim + (r, g, b)[i] * body + 255 * white) // covered for i in range(3)]
    alpha = 255 * covered // (SAMPLES * SAMPLES)
    return (mix[2], mix[1], mix[0], alpha)


def image(outline, colour, sign, size):
    rows = []
    for py in range(size - 1, -1, -1):  # bottom-up
        rows.append(b"".join(bytes(pixel(outline, colour, sign, size, px, py)) for px in range(size)))
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = b"\x00" * (mask_row * size)  # the alpha channel decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def icon(outline, colour, sign):
    images = [image(outline, colour, sign, s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


for edition, outline in (("cnpro", disc), ("kspro", shield)):
    for state, (colour, sign) in STATES.items():
        with open(f"{edition}_{state}.ico", "wb") as f:
            f.write(icon(outline, colour, sign))
