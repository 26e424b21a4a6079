"""The module's exports declared for ctypes, the loading of the module, and
the text queries decoded from code page 936.

The module is loaded with WinDLL on Windows and CDLL elsewhere, which let go
of the GIL during each call. (PyDLL keeps it: a worker whose callback waits
for the GIL would make every stop wait for it.)
"""

from __future__ import annotations

import ctypes
import os
import sys
from typing import Any, Callable, Optional

from .errors import LoadFailedError

WINDOWS = sys.platform == "win32"
MODULE_FILE = "reader_dravik.dll" if WINDOWS else "libreader_dravik.so"
SDK_FILE = "Lib160.dll" if WINDOWS else "Lib160.so"
KX_FILE = "kx.dll" if WINDOWS else "libkx.so"

# Every export and both callbacks are __stdcall on 32-bit Windows.
if sys.platform == "win32":
    _Library: Any = ctypes.WinDLL
    _FUNCTYPE: Any = ctypes.WINFUNCTYPE
else:
    _Library = ctypes.CDLL
    _FUNCTYPE = ctypes.CFUNCTYPE
CardCallback: Any = _FUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_void_p)
IdCardCallback: Any = _FUNCTYPE(ctypes.c_int, ctypes.c_int, ctypes.c_void_p)

_int, _text = ctypes.c_int, ctypes.c_char_p
# restype on every function: a pointer left at the default int loses its
# upper half on 64-bit systems.
_PROTOTYPES = {
    "InitReader": (_int, []),
    "DeinitReader": (_int, []),
    "ReaderStart": (_int, [CardCallback, ctypes.c_void_p]),
    "ReaderStop": (_int, []),
    "ReaderGetCpuId": (_int, [_text]),
    "ReaderGetCpuCreditCardNumber": (_int, [_text]),
    "ReaderGetMemoryId": (_int, [_text]),
    "ReaderGetM1Id": (_int, [_text]),
    "ReaderGetMagCardNumber": (_int, [_text]),
    "ReadIdCard": (_int, []),
    "DiscernIdCard": (_int, [IdCardCallback, ctypes.c_void_p]),
    "StopIdCardDiscern": (_int, []),
    "GetIdCardData": (_int, [_int, _text]),
    "GetIdCardPhoto": (ctypes.c_void_p, []),
}

# Every answer of a text query fits in 256 bytes: one call with a buffer that
# large, never the size-then-text pair, whose answer can grow in between.
_TEXT_BUFFER_SIZE = 256


class Module:
    """One loaded module file and its functions, kept for the process."""

    def __init__(self, file: str, folder: Optional[str], lib: Any) -> None:
        self.file = file
        self.folder = folder  # None when found by the system's search
        self.lib = lib

    def call(self, name: str, *args: Any) -> int:
        return int(getattr(self.lib, name)(*args))

    def function(self, name: str) -> Callable[..., Any]:
        function: Callable[..., Any] = getattr(self.lib, name)
        return function

    def text(self, name: str, *args: Any) -> Optional[str]:
        """A text query's answer, or None when the module has none."""
        buffer = ctypes.create_string_buffer(_TEXT_BUFFER_SIZE)
        size = int(getattr(self.lib, name)(*args, buffer))
        if size <= 0 or size > _TEXT_BUFFER_SIZE:
            return None
        # The reader's texts are code page 936, whatever the process's code page.
        return buffer.raw[:size - 1].decode("gbk", errors="replace")

    def photo_handle(self) -> Optional[int]:
        handle: Optional[int] = self.lib.GetIdCardPhoto()
        return handle or None


def resolve(file: str) -> str:
    """A bare name as it is (the system's search finds it), a path made absolute."""
    return file if os.path.basename(file) == file else os.path.abspath(file)


def load(file: str) -> Module:
    """The module file as given, or found by the system's search for a bare
    name. LoadFailedError names what is missing: the module, the image
    library it imports, or one of its exports."""
    key = resolve(file)
    folder = None if os.path.basename(file) == file else os.path.dirname(key)
    try:
        lib = _Library(key)
    except OSError as error:
        raise LoadFailedError(_load_failure(key, folder, error)) from None
    for name, (restype, argtypes) in _PROTOTYPES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise LoadFailedError(f"{key} is not reader_dravik: it has no export {name}") from None
        function.restype, function.argtypes = restype, argtypes
    return Module(key, folder, lib)


def _load_failure(file: str, folder: Optional[str], error: OSError) -> str:
    if folder is not None and not os.path.exists(file):
        return f"the module {file} is missing"
    kx = os.path.join(folder, KX_FILE) if folder is not None else None
    if kx is not None and not os.path.exists(kx):
        return f"cannot load {file}: the image library {kx} is missing: put it beside the module ({error})"
    return f"cannot load {file}: {error}"
