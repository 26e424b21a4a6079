"""The holder's photo: the module's bitmap copied into a Photo and released
at once (DeleteObject on Windows, free() elsewhere)."""

from __future__ import annotations

import ctypes
import sys
from dataclasses import dataclass, field
from typing import Optional

__all__ = ["Photo"]


@dataclass(frozen=True)
class Photo:
    """24-bit pixels: blue, green, red, top row first, 3 * width bytes a row.
    Its repr shows the size only, so that a logged card does not carry the
    pixels."""
    width: int
    height: int
    pixels: bytes = field(repr=False)

    @property
    def bmp(self) -> bytes:
        """The photo as the bytes of a 24-bit BMP file."""
        row = self.width * 3
        padded = (row + 3) & ~3
        headers = 14 + 40
        size = headers + padded * self.height
        out = bytearray(size)
        out[0:2] = b"BM"
        out[2:6] = size.to_bytes(4, "little")
        out[10:14] = headers.to_bytes(4, "little")
        out[14:18] = (40).to_bytes(4, "little")
        out[18:22] = self.width.to_bytes(4, "little", signed=True)
        out[22:26] = self.height.to_bytes(4, "little", signed=True)  # bottom row first
        out[26:28] = (1).to_bytes(2, "little")
        out[28:30] = (24).to_bytes(2, "little")
        out[34:38] = (padded * self.height).to_bytes(4, "little")
        for y in range(self.height):
            start = headers + (self.height - 1 - y) * padded
            out[start:start + row] = self.pixels[y * row:(y + 1) * row]
        return bytes(out)


if sys.platform == "win32":
    class _BitmapInfoHeader(ctypes.Structure):
        _fields_ = [("size", ctypes.c_uint32), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                    ("planes", ctypes.c_uint16), ("bit_count", ctypes.c_uint16), ("compression", ctypes.c_uint32),
                    ("size_image", ctypes.c_uint32), ("x_ppm", ctypes.c_int32), ("y_ppm", ctypes.c_int32),
                    ("colours_used", ctypes.c_uint32), ("colours_important", ctypes.c_uint32),
                    ("colours", ctypes.c_uint32 * 256)]  # room for the masks or colours GetDIBits adds

    def take_photo(handle: int) -> Optional[Photo]:
        """The module's GDI bitmap as a Photo; the bitmap is deleted."""
        user32, gdi32 = ctypes.WinDLL("user32"), ctypes.WinDLL("gdi32")
        handle_t = ctypes.c_void_p
        user32.GetDC.restype, user32.GetDC.argtypes = handle_t, [handle_t]
        user32.ReleaseDC.restype, user32.ReleaseDC.argtypes = ctypes.c_int, [handle_t, handle_t]
        gdi32.GetDIBits.restype = ctypes.c_int
        gdi32.GetDIBits.argtypes = [handle_t, handle_t, ctypes.c_uint, ctypes.c_uint, ctypes.c_void_p,
                                    ctypes.POINTER(_BitmapInfoHeader), ctypes.c_uint]
        gdi32.DeleteObject.restype, gdi32.DeleteObject.argtypes = ctypes.c_int, [handle_t]
        dc = user32.GetDC(None)
        try:
            info = _BitmapInfoHeader(size=40)
            if not gdi32.GetDIBits(dc, handle, 0, 0, None, ctypes.byref(info), 0):
                return None
            width, height = int(info.width), abs(int(info.height))
            info = _BitmapInfoHeader(size=40, width=width, height=-height, planes=1, bit_count=24)  # top row first
            padded = (width * 3 + 3) & ~3
            bits = ctypes.create_string_buffer(padded * height)
            if gdi32.GetDIBits(dc, handle, 0, height, bits, ctypes.byref(info), 0) != height:
                return None
            raw = bits.raw
            return Photo(width, height, b"".join(raw[y * padded:y * padded + width * 3] for y in range(height)))
        finally:
            user32.ReleaseDC(None, dc)
            gdi32.DeleteObject(handle)
else:
    class _ReaderBitmap(ctypes.Structure):
        _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                    ("stride", ctypes.c_int), ("bits", ctypes.POINTER(ctypes.c_ubyte))]

    def take_photo(handle: int) -> Optional[Photo]:
        """The module's malloc'd ReaderBitmap as a Photo; the block is freed."""
        free = ctypes.CDLL(None).free
        free.restype, free.argtypes = None, [ctypes.c_void_p]
        try:
            bitmap = _ReaderBitmap.from_address(handle)
            width, height, stride = int(bitmap.width), int(bitmap.height), int(bitmap.stride)
            grey = bitmap.bits_per_pixel != 24
            source = ctypes.string_at(bitmap.bits, stride * height)
            rows = []
            for y in range(height):
                row = source[y * stride:y * stride + (width if grey else width * 3)]
                rows.append(bytes(b for value in row for b in (value,) * 3) if grey else row)
            return Photo(width, height, b"".join(rows))
        finally:
            free(handle)
