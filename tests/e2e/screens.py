"""The screenshots x11.py takes, read back for the end-to-end scripts' pixel comparisons."""
import struct
import zlib


def rows(path):
    """The pixel rows of a screenshot in x11.py's own PNG form (8-bit RGB, no row filters), each
    as bytes of three per pixel."""
    data = open(path, "rb").read()
    width, height = struct.unpack(">II", data[16:24])
    pos, idat = 8, b""
    while pos < len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"IDAT":
            idat += data[pos + 8:pos + 8 + size]
        pos += size + 12
    raw, stride = zlib.decompress(idat), width * 3 + 1
    return [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]
