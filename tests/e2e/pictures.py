"""Pixels of the pictures and of screenshots, for comparing what the screen shows with what was
drawn. Reads the PNG files that Qt writes (8 bits per channel, RGB or RGBA, not interlaced) and the
PPM files that ImageMagick's import writes."""

import struct
import zlib


class Picture:
    """width x height pixels, each an (r, g, b, a) tuple, row by row."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def pixel(self, x, y):
        return self.pixels[y * self.width + x]

    def crop(self, x, y, width, height):
        rows = [self.pixels[(y + row) * self.width + x:(y + row) * self.width + x + width]
                for row in range(height)]
        return Picture(width, height, [pixel for row in rows for pixel in row])

    def over(self, background):
        """This picture composited over an opaque background picture of the same size."""
        def blend(top, bottom):
            alpha = top[3] / 255
            return tuple(round(t * alpha + b * (1 - alpha)) for t, b in zip(top[:3], bottom[:3])) + (255,)
        return Picture(self.width, self.height,
                       [blend(top, bottom) for top, bottom in zip(self.pixels, background.pixels)])

    def largest_difference(self, other):
        """The largest difference of one colour channel between two pictures of the same size."""
        return max(abs(a - b) for mine, theirs in zip(self.pixels, other.pixels)
                   for a, b in zip(mine[:3], theirs[:3]))


def _paeth(left, up, up_left):
    estimate = left + up - up_left
    distances = (abs(estimate - left), abs(estimate - up), abs(estimate - up_left))
    return (left, up, up_left)[distances.index(min(distances))]


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path} is not a PNG file")
    position, compressed = 8, b""
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(compressed)
    stride = width * channels
    previous = bytearray(stride)
    pixels = []
    for row in range(height):
        start = row * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            up_left = previous[i - channels] if i >= channels else 0
            predictor = (0, left, up, (left + up) // 2, _paeth(left, up, up_left))[kind]
            line[i] = (line[i] + predictor) & 0xFF
        for x in range(width):
            pixel = tuple(line[x * channels:(x + 1) * channels])
            pixels.append(pixel if channels == 4 else pixel + (255,))
        previous = line
    return Picture(width, height, pixels)


def read_ppm(path):
    data = open(path, "rb").read()
    fields, position = [], 0
    while len(fields) < 4:
        while data[position:position + 1].isspace():
            position += 1
        if data[position:position + 1] == b"#":
            position = data.index(b"\n", position)
            continue
        end = position
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError(f"{path} is not an 8-bit binary PPM file")
    width, height = int(fields[1]), int(fields[2])
    body = data[position + 1:]
    return Picture(width, height, [tuple(body[i:i + 3]) + (255,)
                                   for i in range(0, width * height * 3, 3)])
