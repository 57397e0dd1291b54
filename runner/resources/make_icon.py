#!/usr/bin/python3
"""Draws the application icon and writes app_icon.ico.

Every image is 32 bits per pixel. The sizes below 256 are stored as DIBs
(BGRA plus an AND mask), which every Windows icon loader reads; the 256 px
image is stored as PNG, the usual form for that size.

Run: python3 make_icon.py   (needs Pillow)
"""
import io
import struct

from PIL import Image, ImageDraw

SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
MASTER = 1024


def draw_master():
    img = Image.new("RGBA", (MASTER, MASTER), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # Rounded tile with a vertical teal-to-indigo blend.
    top, bottom = (22, 160, 150), (52, 58, 160)
    tile = Image.new("RGBA", (MASTER, MASTER))
    td = ImageDraw.Draw(tile)
    for y in range(MASTER):
        t = y / (MASTER - 1)
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
        td.line([(0, y), (MASTER, y)], fill=colour)
    mask = Image.new("L", (MASTER, MASTER), 0)
    ImageDraw.Draw(mask).rounded_rectangle(
        [40, 40, MASTER - 40, MASTER - 40], radius=210, fill=255)
    img.paste(tile, (0, 0), mask)
    # A bold "Z": two bars joined by a diagonal.
    white = (255, 255, 255, 255)
    m, bar = 270, 130
    d.rectangle([m, m, MASTER - m, m + bar], fill=white)
    d.rectangle([m, MASTER - m - bar, MASTER - m, MASTER - m], fill=white)
    d.polygon([(MASTER - m - 170, m + bar), (MASTER - m, m + bar),
               (m + 170, MASTER - m - bar), (m, MASTER - m - bar)], fill=white)
    return img


def dib_entry(img):
    w, h = img.size
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in range(h - 1, -1, -1):  # bottom-up rows
        for x in range(w):
            r, g, b, a = img.getpixel((x, y))
            pixels += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    and_mask = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(mask_stride)
        for x in range(w):
            if img.getpixel((x, y))[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        and_mask += row
    return header + bytes(pixels) + bytes(and_mask)


def png_entry(img):
    out = io.BytesIO()
    img.save(out, format="PNG")
    return out.getvalue()


def main():
    master = draw_master()
    images = []
    for size in SIZES:
        img = master.resize((size, size), Image.LANCZOS)
        images.append((size, png_entry(img) if size == 256 else dib_entry(img)))
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    body = b""
    for size, data in images:
        dim = 0 if size == 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    with open("app_icon.ico", "wb") as f:
        f.write(directory + body)


if __name__ == "__main__":
    main()
