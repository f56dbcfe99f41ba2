#!/usr/bin/python3
"""Large legitimate pictures in the older formats, for trying the program's memory on them:

    make_legacy.py FOLDER pcx1 pcx24 sgi ppm

pcx1: a 17000 x 17000 (289 MP) bilevel PCX and a 4000 x 3000 one; pcx24: an 8000 x 8000 24-bit
PCX; sgi: a 15000 x 15000 (225 MP) uncompressed RGB SGI; ppm: an 11000 x 11000 (121 MP) PPM,
which the engine's benchmark turns into PICT:

    build/bench/engine/engine_bench FOLDER/ppm PICS FOLDER 1 --keep

Each has a simple pattern, which window_checks.py checks row by row in the BMP outputs."""
import os, struct, sys
out = sys.argv[1]; os.makedirs(out, exist_ok=True)

def pcx_rle(row):
    o = bytearray(); i = 0; n = len(row)
    while i < n:
        b = row[i]; j = i + 1
        while j < n and j - i < 63 and row[j] == b: j += 1
        c = j - i
        if c > 1 or b >= 0xC0: o += bytes((0xC0 | c, b))
        else: o.append(b)
        i = j
    return o

def pcx(path, w, h, planes, bits, rowfn):
    bpl = (w * bits + 7) // 8; bpl += bpl & 1
    hdr = struct.pack('<BBBBHHHHHH', 10, 5, 1, bits, 0, 0, w - 1, h - 1, 72, 72)
    pal = bytes([0,0,0, 255,255,255]) + bytes(42)
    hdr += pal + bytes([0, planes]) + struct.pack('<HH', bpl, 1) + bytes(58)
    assert len(hdr) == 128
    with open(path, 'wb') as f:
        f.write(hdr)
        for y in range(h):
            for p in range(planes):
                f.write(pcx_rle(rowfn(y, p, bpl)))

def sgi(path, w, h):
    # RGB, uncompressed, 8 bits: planes one after another, rows bottom to top
    hdr = struct.pack('>hbbHHHHii4s80si', 474, 0, 1, 3, w, h, 3, 0, 255, b'', b'tryout', 0)
    hdr += bytes(512 - len(hdr))
    with open(path, 'wb') as f:
        f.write(hdr)
        for c in range(3):
            for y in range(h):
                v = (y * 255 // h) if c == 0 else (128 if c == 1 else 255 - y * 255 // h)
                f.write(bytes([v]) * (w - w // 2) + bytes([255 - v]) * (w // 2))

def ppm(path, w, h):
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (w, h))
        for y in range(h):
            a = bytes([y % 256, 100, 200]) * (w // 2); b = bytes([50, y % 256, 20]) * (w - w // 2)
            f.write(a + b)

which = sys.argv[2:]
if 'pcx1' in which:
    pcx(f'{out}/huge_bilevel.pcx', 17000, 17000, 1, 1,
        lambda y, p, bpl: (b'\xff\x00' * (bpl // 2)) if (y // 64) % 2 else (b'\x0f' * bpl))
    pcx(f'{out}/small_bilevel.pcx', 4000, 3000, 1, 1, lambda y, p, bpl: b'\xaa' * bpl)
if 'pcx24' in which:
    pcx(f'{out}/rgb24.pcx', 8000, 8000, 3, 8,
        lambda y, p, bpl: bytes([(y + p * 80) % 256]) * (bpl // 2) + bytes([p * 100]) * (bpl - bpl // 2))
if 'sgi' in which:
    sgi(f'{out}/rgb.sgi', 15000, 15000)
if 'ppm' in which:
    os.makedirs(f'{out}/ppm', exist_ok=True)
    ppm(f'{out}/ppm/pict.ppm', 11000, 11000)
