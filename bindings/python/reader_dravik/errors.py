"""The binding's exceptions: ReaderError, with a subclass for each code."""

from __future__ import annotations

__all__ = ["ReaderError", "LoadFailedError", "SdkMissingError", "OpenFailedError", "StartFailedError",
           "BusyError", "InCallbackError", "CloseFailedError", "BadFieldError"]


class ReaderError(Exception):
    """A failure of the reader. code says which, as the subclass does: one
    of LOAD_FAILED, SDK_MISSING, OPEN_FAILED, START_FAILED, BUSY,
    IN_CALLBACK, CLOSE_FAILED, BAD_FIELD."""

    code: str

    def __init__(self, code: str, message: str) -> None:
        super().__init__(message)
        self.code = code


class LoadFailedError(ReaderError):
    """The module did not load: it, or the image library it imports, is
    missing, or the file is no reader_dravik module."""

    def __init__(self, message: str) -> None:
        super().__init__("LOAD_FAILED", message)


class SdkMissingError(ReaderError):
    """No reader SDK (Lib160) beside the module."""

    def __init__(self, message: str) -> None:
        super().__init__("SDK_MISSING", message)


class OpenFailedError(ReaderError):
    """The SDK did not load, or the device did not answer."""

    def __init__(self, message: str) -> None:
        super().__init__("OPEN_FAILED", message)


class StartFailedError(ReaderError):
    """A worker did not start."""

    def __init__(self, message: str) -> None:
        super().__init__("START_FAILED", message)


class BusyError(ReaderError):
    """Another Reader of this process is open: the module has one reader."""

    def __init__(self, message: str) -> None:
        super().__init__("BUSY", message)


class InCallbackError(ReaderError):
    """close() inside a handler, whose worker it would have to wait for."""

    def __init__(self, message: str) -> None:
        super().__init__("IN_CALLBACK", message)


class CloseFailedError(ReaderError):
    """A worker was still inside a handler when close() gave up; the reader
    stays open and close() may be called again."""

    def __init__(self, message: str) -> None:
        super().__init__("CLOSE_FAILED", message)


class BadFieldError(ReaderError):
    """No identity card field of that name or selector."""

    def __init__(self, message: str) -> None:
        super().__init__("BAD_FIELD", message)

