"""The reader_dravik card reader for Python, through ctypes; no dependency.

    with reader_dravik.Reader("/opt/app/libreader_dravik.so") as reader:
        event = reader.wait_for_card(timeout=30)

Events (CardEvent, SwipeEvent, IdCard) come on the module's worker threads:
to the handlers given to Reader (on_card, on_swipe, on_id_card), called on
that thread, and to the queue that wait_for_card reads. A handler may call
every query and stop_cards()/stop_id_cards(); it should return promptly, as
its worker waits for it. close() belongs to the host's own thread.

The module is loaded with WinDLL on Windows and CDLL elsewhere, which let go
of the GIL during each call. (PyDLL keeps it: a worker whose callback waits
for the GIL would make every stop wait for it.)
"""

from __future__ import annotations

import collections
import ctypes
import os
import sys
import threading
import time
from dataclasses import dataclass
from typing import Callable, Deque, Optional, Union

__all__ = ["Reader", "ReaderError", "CardEvent", "SwipeEvent", "IdCard", "Photo", "ID_FIELDS"]

WINDOWS = sys.platform == "win32"
MODULE_FILE = "reader_dravik.dll" if WINDOWS else "libreader_dravik.so"
SDK_FILE = "Lib160.dll" if WINDOWS else "Lib160.so"

# Every export and both callbacks are __stdcall on 32-bit Windows.
_Library = ctypes.WinDLL if WINDOWS else ctypes.CDLL
_FUNCTYPE = ctypes.WINFUNCTYPE if WINDOWS else ctypes.CFUNCTYPE
_CardCallback = _FUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_void_p)
_IdCardCallback = _FUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_void_p)

_int, _text = ctypes.c_int, ctypes.c_char_p
# restype on every function: a pointer left at the default int loses its
# upper half on 64-bit systems.
_PROTOTYPES = {
    "InitReader": (_int, []),
    "DeinitReader": (_int, []),
    "ReaderStart": (_int, [_CardCallback, ctypes.c_void_p]),
    "ReaderStop": (_int, []),
    "ReaderGetCpuId": (_int, [_text]),
    "ReaderGetCpuCreditCardNumber": (_int, [_text]),
    "ReaderGetMemoryId": (_int, [_text]),
    "ReaderGetM1Id": (_int, [_text]),
    "ReaderGetMagCardNumber": (_int, [_text]),
    "ReadIdCard": (_int, []),
    "DiscernIdCard": (_int, [_IdCardCallback, ctypes.c_void_p]),
    "StopIdCardDiscern": (_int, []),
    "GetIdCardData": (_int, [_int, _text]),
    "GetIdCardPhoto": (ctypes.c_void_p, []),
}

_CARD_KINDS = {2: "m1", 3: "memory", 4: "cpu"}
_CARD_EVENT_MAG = 1
_ID_QUERIES = {"cpu": "ReaderGetCpuId", "memory": "ReaderGetMemoryId", "m1": "ReaderGetM1Id"}

# The identity card's fields, in the order of GetIdCardData's selectors.
ID_FIELDS = ("name", "sex", "nation", "birth_year", "birth_month", "birth_day", "address",
             "id_number", "department", "start_year", "start_month", "start_day",
             "end_year", "end_month", "end_day")
_SELECTORS = {name: i + 1 for i, name in enumerate(ID_FIELDS)}

# Every answer of a text query fits in 256 bytes: one call with a buffer that
# large, never the size-then-text pair, whose answer can grow in between.
_TEXT_BUFFER_SIZE = 256
_CLOSE_RETRY_SECONDS = 0.05
_WAIT_SLICE_SECONDS = 0.2


class ReaderError(Exception):
    """A failure of the reader; code is one of LOAD_FAILED, SDK_MISSING,
    OPEN_FAILED, START_FAILED, BUSY, IN_CALLBACK, CLOSE_FAILED, BAD_FIELD."""

    def __init__(self, code: str, message: str) -> None:
        super().__init__(message)
        self.code = code


@dataclass(frozen=True)
class Photo:
    """24-bit pixels: blue, green, red, top row first, 3 * width bytes a row."""
    width: int
    height: int
    pixels: bytes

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


@dataclass(frozen=True)
class CardEvent:
    kind: str  # "cpu", "memory" or "m1"
    id: Optional[str]


@dataclass(frozen=True)
class SwipeEvent:
    number: Optional[str]


@dataclass(frozen=True)
class IdCard:
    """An identity card: every field (None when the card gave none), the
    dates in parts, and the photo."""
    name: Optional[str]
    sex: Optional[str]
    nation: Optional[str]
    birth_year: Optional[str]
    birth_month: Optional[str]
    birth_day: Optional[str]
    address: Optional[str]
    id_number: Optional[str]
    department: Optional[str]
    start_year: Optional[str]
    start_month: Optional[str]
    start_day: Optional[str]
    end_year: Optional[str]
    end_month: Optional[str]
    end_day: Optional[str]
    photo: Optional[Photo]


Event = Union[CardEvent, SwipeEvent, IdCard]


def _decode(raw: bytes) -> str:
    # The reader's texts are code page 936, whatever the process's code page.
    return raw.decode("gbk", errors="replace")


# ---- the photo: copied out, then the module's copy released ----

class _ReaderBitmap(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("stride", ctypes.c_int), ("bits", ctypes.POINTER(ctypes.c_ubyte))]


def _photo_from_reader_bitmap(handle: int) -> Photo:
    libc = ctypes.CDLL(None)
    free = libc.free
    free.restype, free.argtypes = None, [ctypes.c_void_p]
    try:
        bitmap = _ReaderBitmap.from_address(handle)
        width, height, stride = bitmap.width, bitmap.height, bitmap.stride
        source = ctypes.string_at(bitmap.bits, stride * height)
        rows = []
        for y in range(height):
            row = source[y * stride:y * stride + (width * 3 if bitmap.bits_per_pixel == 24 else width)]
            rows.append(row if bitmap.bits_per_pixel == 24 else bytes(b for grey in row for b in (grey,) * 3))
        return Photo(width, height, b"".join(rows))
    finally:
        free(handle)


class _BitmapInfoHeader(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("planes", ctypes.c_uint16), ("bit_count", ctypes.c_uint16), ("compression", ctypes.c_uint32),
                ("size_image", ctypes.c_uint32), ("x_ppm", ctypes.c_int32), ("y_ppm", ctypes.c_int32),
                ("colours_used", ctypes.c_uint32), ("colours_important", ctypes.c_uint32),
                ("colours", ctypes.c_uint32 * 256)]  # room for the masks or colours GetDIBits adds


def _photo_from_hbitmap(handle: int) -> Optional[Photo]:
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
        width, height = info.width, abs(info.height)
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


# ---- the module ----

_modules: dict = {}


def _load(file: str):
    bare = os.path.basename(file) == file
    key = file if bare else os.path.abspath(file)
    if key in _modules:
        return _modules[key]
    try:
        lib = _Library(key)
    except OSError as error:
        raise ReaderError("LOAD_FAILED", f"cannot load {key}: {error}") from None
    for name, (restype, argtypes) in _PROTOTYPES.items():
        function = getattr(lib, name)
        function.restype, function.argtypes = restype, argtypes
    lib.folder = None if bare else os.path.dirname(key)
    lib.file = key
    _modules[key] = lib
    return lib


# The module has one reader per process: one Reader at a time may be open.
_current: Optional["Reader"] = None
_lock = threading.Lock()
_in_callback = threading.local()


# Both callbacks live as long as the process: a worker may call back until
# the last DeinitReader has joined it, whatever becomes of the Reader.
@_CardCallback
def _on_card_event(event: int, value: int, user: Optional[int]) -> int:
    reader = _current
    if reader is not None:
        reader._dispatch(reader._card_event, event)
    return 0


@_IdCardCallback
def _on_id_card_event(event: int, user: Optional[int]) -> int:
    reader = _current
    if reader is not None:
        reader._dispatch(reader._id_card_event)
    return 0


class Reader:
    """The card reader. library is the path of reader_dravik.dll or
    libreader_dravik.so (default: found by the system's search); cards polls
    CPU, memory and M1 cards and swipes, id_cards reads identity cards."""

    def __init__(self, library: str = MODULE_FILE, *, cards: bool = True, id_cards: bool = True,
                 on_card: Optional[Callable[[CardEvent], None]] = None,
                 on_swipe: Optional[Callable[[SwipeEvent], None]] = None,
                 on_id_card: Optional[Callable[[IdCard], None]] = None,
                 queue_size: int = 100) -> None:
        self._library = library
        self._want = {"cards": cards, "id_cards": id_cards}
        self._handlers = {CardEvent: on_card, SwipeEvent: on_swipe, IdCard: on_id_card}
        self._lib = None
        self._open = False
        self._closing = False  # DeinitReader may run: no query from other threads
        self._running = {"cards": False, "id_cards": False}
        self._events: Deque[Event] = collections.deque(maxlen=queue_size)
        self._arrived = threading.Condition()

    # ---- opening and closing ----

    def open(self) -> "Reader":
        """Opens the reader and starts the workers asked for."""
        global _current
        with _lock:
            if _current is not None:
                raise ReaderError("BUSY", "a Reader of this process is open already: the module has one reader")
            lib = _load(self._library)
            if lib.InitReader() != 0:
                raise self._init_error(lib)
            self._lib, self._open, self._closing, _current = lib, True, False, self
        try:
            if self._want["cards"]:
                self._start("cards", lib.ReaderStart, _on_card_event)
            if self._want["id_cards"]:
                self._start("id_cards", lib.DiscernIdCard, _on_id_card_event)
        except BaseException:
            self.close()
            raise
        return self

    @staticmethod
    def _init_error(lib) -> ReaderError:
        if lib.folder is None:
            return ReaderError("OPEN_FAILED", f"the reader did not open: {SDK_FILE} is missing or did not load,"
                                              " or the device did not answer")
        sdk = os.path.join(lib.folder, SDK_FILE)
        if not os.path.exists(sdk):
            return ReaderError("SDK_MISSING", f"the reader SDK {sdk} is missing: put it beside {lib.file}")
        return ReaderError("OPEN_FAILED", f"the reader did not open: {sdk} did not load,"
                                          " or the device did not answer")

    def _start(self, worker: str, start, callback) -> None:
        self._running[worker] = True
        if start(callback, None) != 0:
            self._running[worker] = False
            raise ReaderError("START_FAILED", f"{start.__name__} failed")

    def stop_cards(self) -> None:
        """Stops card polling; inside a handler it only asks, and returns at once."""
        self._stop("cards", "ReaderStop")

    def stop_id_cards(self) -> None:
        """Stops reading identity cards; inside a handler it only asks."""
        self._stop("id_cards", "StopIdCardDiscern")

    def _stop(self, worker: str, name: str) -> None:
        if self._running[worker]:
            self._running[worker] = False  # no event of it from now on
            getattr(self._lib, name)()

    def close(self, timeout: float = 10.0) -> None:
        """Stops both workers and closes the reader. Not from a handler: its
        worker would have to wait for itself (ReaderError IN_CALLBACK). Raises
        ReaderError CLOSE_FAILED when a worker is still inside a handler after
        timeout seconds; the reader then stays open, and close may be called
        again."""
        global _current
        if not self._open:
            return
        if getattr(_in_callback, "active", False):
            raise ReaderError("IN_CALLBACK", "close() inside a handler: call stop_cards()/stop_id_cards() there,"
                                             " and close() from your own thread")
        self._running = {"cards": False, "id_cards": False}
        self._closing = True
        # The last DeinitReader stops both workers itself. -1 while one is
        # still inside a handler after the module's bound on a callback.
        deadline = time.monotonic() + timeout
        while self._lib.DeinitReader() != 0:
            if time.monotonic() >= deadline:
                raise ReaderError("CLOSE_FAILED", f"DeinitReader still refused after {timeout} s:"
                                                  " a worker is inside a handler")
            time.sleep(_CLOSE_RETRY_SECONDS)
        with _lock:
            self._open, _current = False, None
        with self._arrived:
            self._arrived.notify_all()

    def __enter__(self) -> "Reader":
        return self.open()

    def __exit__(self, *exc) -> None:
        self.close()

    @property
    def is_open(self) -> bool:
        return self._open

    # ---- events ----

    def _dispatch(self, make, *args) -> None:
        _in_callback.active = True
        try:
            event = make(*args)
            if event is None:
                return
            with self._arrived:
                self._events.append(event)
                self._arrived.notify_all()
            handler = self._handlers[type(event)]
            if handler is not None:
                handler(event)
        except Exception:
            # Nothing goes back to the module: show it as a thread would.
            sys.excepthook(*sys.exc_info())
        finally:
            _in_callback.active = False

    def _card_event(self, event: int) -> Optional[Event]:
        if not self._running["cards"]:
            return None
        if event == _CARD_EVENT_MAG:
            return SwipeEvent(self.mag_card_number())
        kind = _CARD_KINDS.get(event)
        return CardEvent(kind, self._query(_ID_QUERIES[kind])) if kind else None

    def _id_card_event(self) -> Optional[Event]:
        return self.id_card() if self._running["id_cards"] else None

    def wait_for_card(self, timeout: Optional[float] = None) -> Optional[Event]:
        """The oldest event not yet taken (CardEvent, SwipeEvent or IdCard),
        waiting at most timeout seconds (None: until one comes); None when
        none came or the reader was closed."""
        deadline = None if timeout is None else time.monotonic() + timeout
        with self._arrived:
            while not self._events:
                if not self._open:
                    return None
                left = _WAIT_SLICE_SECONDS if deadline is None else deadline - time.monotonic()
                if left <= 0:
                    return None
                # In slices: on Windows a wait without a timeout keeps Ctrl-C out.
                self._arrived.wait(min(left, _WAIT_SLICE_SECONDS))
            return self._events.popleft()

    # ---- queries: a string, or None when the reader has none ----

    def _open_for_queries(self) -> bool:
        # While DeinitReader runs no other thread may be inside the module;
        # a handler it waits for still may.
        return self._open and (not self._closing or getattr(_in_callback, "active", False))

    def _query(self, name: str, *args) -> Optional[str]:
        if not self._open_for_queries():
            return None
        buffer = ctypes.create_string_buffer(_TEXT_BUFFER_SIZE)
        size = getattr(self._lib, name)(*args, buffer)
        if size <= 0 or size > _TEXT_BUFFER_SIZE:
            return None
        return _decode(buffer.raw[:size - 1])

    def cpu_id(self) -> Optional[str]:
        return self._query("ReaderGetCpuId")

    def cpu_credit_card_number(self) -> Optional[str]:
        return self._query("ReaderGetCpuCreditCardNumber")

    def memory_id(self) -> Optional[str]:
        return self._query("ReaderGetMemoryId")

    def m1_id(self) -> Optional[str]:
        return self._query("ReaderGetM1Id")

    def mag_card_number(self) -> Optional[str]:
        return self._query("ReaderGetMagCardNumber")

    def id_card_field(self, field: Union[str, int]) -> Optional[str]:
        """One field of the identity card read last, by name ("name",
        "birth_year", ...) or by GetIdCardData selector."""
        selector = field if isinstance(field, int) else _SELECTORS.get(field)
        if selector is None:
            raise ReaderError("BAD_FIELD", f"no identity card field {field!r}; the fields are {', '.join(ID_FIELDS)}")
        return self._query("GetIdCardData", selector)

    def photo(self) -> Optional[Photo]:
        """A new copy of the last identity card's photo, or None."""
        if not self._open_for_queries():
            return None
        handle = self._lib.GetIdCardPhoto()
        if not handle:
            return None
        return _photo_from_hbitmap(handle) if WINDOWS else _photo_from_reader_bitmap(handle)

    def id_card(self) -> Optional[IdCard]:
        """The identity card read last, or None before any was read."""
        fields = {name: self.id_card_field(name) for name in ID_FIELDS}
        if fields["id_number"] is None:
            return None
        return IdCard(**fields, photo=self.photo())
