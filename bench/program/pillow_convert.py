"""Converts every file of a folder with Pillow in one process, as a peer tool would.

Usage: pillow_convert.py <source folder> <format: BMP|PNG> <destination folder>
"""
import os
import sys

from PIL import Image

source, fmt, destination = sys.argv[1], sys.argv[2], sys.argv[3]
extension = {"BMP": ".bmp", "PNG": ".png"}[fmt]
for name in sorted(os.listdir(source)):
    with Image.open(os.path.join(source, name)) as img:
        img.save(os.path.join(destination, os.path.splitext(name)[0] + extension), fmt,
                 **({"compress_level": 4} if fmt == "PNG" else {}))
