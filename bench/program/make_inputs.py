"""Makes the benchmark's pictures once: photo-like JPEGs (smooth light, edges, grain).

Usage: make_inputs.py <folder> <count> <width> <height>
"""
import random
import sys
from pathlib import Path

from PIL import Image, ImageDraw, ImageFilter


def picture(seed: int, width: int, height: int) -> Image.Image:
    rnd = random.Random(seed)
    small = Image.new("RGB", (64, 48))
    draw = ImageDraw.Draw(small)
    for _ in range(40):
        x, y = rnd.randrange(64), rnd.randrange(48)
        r = rnd.randrange(4, 24)
        colour = tuple(rnd.randrange(256) for _ in range(3))
        draw.ellipse((x - r, y - r, x + r, y + r), fill=colour)
    img = small.filter(ImageFilter.GaussianBlur(3)).resize((width, height), Image.BICUBIC)
    grain = Image.effect_noise((width, height), 12).convert("RGB")
    return Image.blend(img, grain, 0.12)


def main() -> None:
    folder, count, width, height = Path(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    folder.mkdir(parents=True, exist_ok=True)
    for i in range(count):
        picture(i, width, height).save(folder / f"p{i:04d}.jpg", quality=90)


if __name__ == "__main__":
    main()
