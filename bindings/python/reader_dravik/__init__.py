"""The reader_dravik card reader for Python, through ctypes; no dependency.

    from reader_dravik import Reader

    with Reader("/opt/app/libreader_dravik.so") as reader:
        event = reader.wait_for_event(timeout=30)

or with asyncio:

    async with Reader("/opt/app/libreader_dravik.so") as reader:
        async for event in reader.events():
            ...

See Reader for the threads the events come on.
"""

from ._card import ID_FIELDS, LONG_TERM, CardEvent, EndDate, Event, IdCard, LongTerm, SwipeEvent
from ._library import MODULE_FILE, SDK_FILE, WINDOWS
from ._photo import Photo
from ._reader import Reader
from .errors import (BadFieldError, BusyError, CloseFailedError, InCallbackError, LoadFailedError, OpenFailedError,
                     ReaderError, SdkMissingError, StartFailedError)

__all__ = ["Reader", "CardEvent", "SwipeEvent", "IdCard", "Event", "Photo", "LONG_TERM", "LongTerm", "EndDate",
           "ID_FIELDS", "MODULE_FILE", "SDK_FILE", "WINDOWS",
           "ReaderError", "LoadFailedError", "SdkMissingError", "OpenFailedError", "StartFailedError", "BusyError",
           "InCallbackError", "CloseFailedError", "BadFieldError"]
