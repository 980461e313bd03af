#!/usr/bin/env python3
"""preview_picture.py TITRE.RAW OUT.png: the title picture as the preview that
chats and social sites show for a shared link (Open Graph), 960x720.

The picture is 320x200 headerless 24-bit RGB, shown at 4:3 as on the monitors
of its day: each pixel becomes 3 columns and 3 or 4 rows (3.6 on average),
nearest neighbour, so the pixels stay sharp.  Only the standard library.
"""
import struct
import sys
import zlib

WIDTH, HEIGHT = 320, 200
OUT_WIDTH, OUT_HEIGHT = 960, 720


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: preview_picture.py TITRE.RAW OUT.png")
    with open(sys.argv[1], "rb") as f:
        raw = f.read()
    if len(raw) != WIDTH * HEIGHT * 3:
        sys.exit(f"preview_picture.py: {sys.argv[1]} has {len(raw)} bytes, not {WIDTH * HEIGHT * 3}")
    rows = []
    for y in range(OUT_HEIGHT):
        source = raw[(y * HEIGHT // OUT_HEIGHT) * WIDTH * 3:][:WIDTH * 3]
        row = bytearray()
        for x in range(WIDTH):
            row += source[x * 3:x * 3 + 3] * (OUT_WIDTH // WIDTH)
        rows.append(b"\0" + bytes(row))  # filter type 0 (none) on every row
    png = (b"\x89PNG\r\n\x1a\n" +
           png_chunk(b"IHDR", struct.pack(">IIBBBBB", OUT_WIDTH, OUT_HEIGHT, 8, 2, 0, 0, 0)) +
           png_chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) +
           png_chunk(b"IEND", b""))
    with open(sys.argv[2], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
