"""The Reader: opening and closing, the events to handlers, to
wait_for_event and to events(), and the queries."""

from __future__ import annotations

import asyncio
import collections
import os
import threading
import time
import warnings
import weakref
from typing import Any, AsyncIterator, Callable, Deque, List, Optional, Tuple, Union

from . import _process
from ._card import ID_FIELDS, CardEvent, Event, IdCard, SwipeEvent, make_id_card
from ._library import MODULE_FILE, SDK_FILE, Module
from ._photo import Photo, take_photo
from .errors import (BadFieldError, BusyError, CloseFailedError, InCallbackError, OpenFailedError, ReaderError,
                     SdkMissingError, StartFailedError)

__all__ = ["Reader"]

_CARD_KINDS = {2: "m1", 3: "memory", 4: "cpu"}
_CARD_EVENT_MAG = 1
_ID_QUERIES = {"cpu": "ReaderGetCpuId", "memory": "ReaderGetMemoryId", "m1": "ReaderGetM1Id"}
_SELECTORS = {name: i + 1 for i, name in enumerate(ID_FIELDS)}
_WAIT_SLICE_SECONDS = 0.2
_CLOSE_TIMEOUT_SECONDS = 10.0

# An events() iterator waiting on its loop for the next event.
_Waker = Tuple[asyncio.AbstractEventLoop, asyncio.Event]


def _wake(wakers: List[_Waker]) -> None:
    for loop, woken in wakers:
        try:
            loop.call_soon_threadsafe(woken.set)
        except RuntimeError:
            pass  # its loop is closed


class Reader:
    """The card reader. library is the path of reader_dravik.dll or
    libreader_dravik.so (default: found by the system's search); cards polls
    CPU, memory and M1 cards and swipes, id_cards reads identity cards.

    Events (CardEvent, SwipeEvent, IdCard) are made inside the module's
    callback, on its worker's thread, with everything they tell read there.
    They go to the handlers (on_card, on_swipe, on_id_card, called on that
    thread) and to a queue that wait_for_event() and events() take them
    from, each event once. The queue keeps events from open() on when
    keep_events is true (by default when no handler is given), else only
    from the first call of either; at most queue_size of them, the oldest
    going first; close() empties it. A
    handler may call every query and stop_cards()/stop_id_cards(), and
    should return promptly, as its worker waits for it. close() belongs to
    the host's own threads.

    One Reader of a process may be open at a time (the module has one
    reader). A Reader that is collected while open, or still open when the
    interpreter ends, is closed then."""

    def __init__(self, library: str = MODULE_FILE, *, cards: bool = True, id_cards: bool = True,
                 on_card: Optional[Callable[[CardEvent], Any]] = None,
                 on_swipe: Optional[Callable[[SwipeEvent], Any]] = None,
                 on_id_card: Optional[Callable[[IdCard], Any]] = None,
                 queue_size: int = 100, keep_events: Optional[bool] = None) -> None:
        self._library = library
        self._want = {"cards": cards, "id_cards": id_cards}
        self._on_card = on_card
        self._on_swipe = on_swipe
        self._on_id_card = on_id_card
        self._queue_size = max(1, queue_size)
        self._session: Optional[_process.Session] = None
        self._finalizer: Optional[weakref.finalize] = None
        # _arrived guards the queue, _queueing, the wakers and _accepting.
        self._arrived = threading.Condition()
        self._events: Deque[Event] = collections.deque(maxlen=self._queue_size)
        if keep_events is None:
            keep_events = on_card is None and on_swipe is None and on_id_card is None
        self._queueing = keep_events
        self._wakers: List[_Waker] = []
        self._accepting = False  # open, and not closing

    # ---- opening and closing ----

    def open(self) -> "Reader":
        """Opens the reader and starts the workers asked for. Raises
        BusyError while a Reader of this process is open, LoadFailedError,
        SdkMissingError, OpenFailedError or StartFailedError."""
        self._close_lost_session()
        with _process.STATE.lock:
            if _process.STATE.session is not None:
                raise BusyError("a Reader of this process is open already: the module has one reader")
            module = _process.module(self._library)
            if module.call("InitReader") != 0:
                raise self._init_error(module)
            session = _process.Session(module, weakref.ref(self))
            _process.STATE.session = session
        self._session = session
        self._finalizer = weakref.finalize(self, _process.close_lost, session, _CLOSE_TIMEOUT_SECONDS)
        with self._arrived:
            self._events.clear()
            self._accepting = True
        try:
            if self._want["cards"]:
                self._start("cards", "ReaderStart", _process.STATE.card_callback)
            if self._want["id_cards"]:
                self._start("id_cards", "DiscernIdCard", _process.STATE.id_card_callback)
        except BaseException:
            self.close()
            raise
        return self

    @staticmethod
    def _close_lost_session() -> None:
        # A lost Reader's session whose close gave up, or runs on another
        # thread: one more try before this one opens.
        session = _process.STATE.session
        if session is not None and session.owner() is None:
            _process.close_session(session, _CLOSE_TIMEOUT_SECONDS)

    @staticmethod
    def _init_error(module: Module) -> ReaderError:
        if module.folder is None:
            return OpenFailedError(f"the reader did not open: {SDK_FILE} is missing or did not load,"
                                   " or the device did not answer")
        sdk = os.path.join(module.folder, SDK_FILE)
        if not os.path.exists(sdk):
            return SdkMissingError(f"the reader SDK {sdk} is missing: put it beside {module.file}")
        return OpenFailedError(f"the reader did not open: {sdk} did not load, or the device did not answer")

    def _start(self, worker: str, start: str, callback: Any) -> None:
        assert self._session is not None
        self._session.running[worker] = True
        if self._session.module.call(start, callback, None) != 0:
            self._session.running[worker] = False
            raise StartFailedError(f"{start} failed")

    def stop_cards(self) -> None:
        """Stops card polling; inside a handler it only asks, and returns at once."""
        self._stop("cards", "ReaderStop")

    def stop_id_cards(self) -> None:
        """Stops reading identity cards; inside a handler it only asks."""
        self._stop("id_cards", "StopIdCardDiscern")

    def _stop(self, worker: str, name: str) -> None:
        session = self._session
        if session is not None and session.running[worker]:
            session.running[worker] = False  # no event of it from now on
            session.module.call(name)

    def close(self, timeout: float = _CLOSE_TIMEOUT_SECONDS) -> None:
        """Stops both workers and closes the reader; every wait_for_event and
        events() then ends, and nothing queued is handed out. Not from a
        handler: its worker would have to wait for itself (InCallbackError).
        Raises CloseFailedError when a worker is still inside a handler after
        timeout seconds; the reader then stays open, and close may be called
        again."""
        session = self._session
        if session is None:
            return
        if _process.in_callback():
            raise InCallbackError("close() inside a handler: call stop_cards()/stop_id_cards() there,"
                                  " and close() from your own thread")
        self._end_deliveries()
        if not _process.close_session(session, timeout):
            raise CloseFailedError(f"DeinitReader still refused after {timeout} s: a worker is inside a handler")
        if self._finalizer is not None:
            self._finalizer.detach()
        self._session = None

    def _end_deliveries(self) -> None:
        with self._arrived:
            self._accepting = False
            self._events.clear()
            self._arrived.notify_all()
            wakers = list(self._wakers)
        _wake(wakers)

    def __enter__(self) -> "Reader":
        return self.open()

    def __exit__(self, *exc: object) -> None:
        self.close()

    async def __aenter__(self) -> "Reader":
        return self.open()

    async def __aexit__(self, *exc: object) -> None:
        await self.aclose()

    async def aclose(self, timeout: float = _CLOSE_TIMEOUT_SECONDS) -> None:
        """close() on the loop's default executor, so that the loop goes on
        while close waits for a handler."""
        await asyncio.get_running_loop().run_in_executor(None, self.close, timeout)

    @property
    def is_open(self) -> bool:
        return self._session is not None and not self._session.closed

    # ---- events, made inside the module's callback ----

    # Everything an event tells is asked here: asked later, the answers
    # could be the next card's.
    def _on_card_event(self, event: int) -> None:
        if event == _CARD_EVENT_MAG:
            swipe = SwipeEvent(self.mag_card_number())
            self._deliver(swipe)
            if self._on_swipe is not None:
                self._on_swipe(swipe)
            return
        kind = _CARD_KINDS.get(event)
        if kind is None:
            return
        card = CardEvent(kind, self._query(_ID_QUERIES[kind]), self.cpu_credit_card_number() if kind == "cpu" else None)
        self._deliver(card)
        if self._on_card is not None:
            self._on_card(card)

    def _on_id_card_event(self) -> None:
        card = self.id_card()
        if card is None:
            return
        self._deliver(card)
        if self._on_id_card is not None:
            self._on_id_card(card)

    def _deliver(self, event: Event) -> None:
        with self._arrived:
            if not self._accepting or not self._queueing:
                return
            self._events.append(event)
            self._arrived.notify_all()
            wakers = list(self._wakers)
        _wake(wakers)

    def wait_for_event(self, timeout: Optional[float] = None) -> Optional[Event]:
        """The oldest event not yet taken from the queue (see Reader): a
        CardEvent, SwipeEvent or IdCard. Waits at most timeout seconds (None:
        until one comes); None when none came, or once the reader is closed."""
        deadline = None if timeout is None else time.monotonic() + timeout
        with self._arrived:
            self._queueing = True
            while not self._events:
                if not self._accepting:
                    return None
                left = _WAIT_SLICE_SECONDS if deadline is None else deadline - time.monotonic()
                if left <= 0:
                    return None
                # In slices: on Windows a wait without a timeout keeps Ctrl-C out.
                self._arrived.wait(min(left, _WAIT_SLICE_SECONDS))
            return self._events.popleft()

    def wait_for_card(self, timeout: Optional[float] = None) -> Optional[Event]:
        """Deprecated: it returns every kind of event, as wait_for_event does."""
        warnings.warn("wait_for_card() returns every kind of event: call wait_for_event()",
                      DeprecationWarning, stacklevel=2)
        return self.wait_for_event(timeout)

    async def events(self) -> AsyncIterator[Event]:
        """The events taken from the queue (see Reader) as they come, for
        `async for event in reader.events():`; the iteration ends when the
        reader is closed."""
        waker: _Waker = (asyncio.get_running_loop(), asyncio.Event())
        with self._arrived:
            self._queueing = True
            self._wakers.append(waker)
        try:
            while True:
                with self._arrived:
                    event = self._events.popleft() if self._events else None
                    if event is None:
                        if not self._accepting:
                            return
                        waker[1].clear()
                if event is None:
                    await waker[1].wait()
                else:
                    yield event
        finally:
            with self._arrived:
                self._wakers.remove(waker)

    # ---- queries: a string, or None when the reader has none ----

    def _module_for_queries(self) -> Optional[Module]:
        # While DeinitReader runs no other thread may be inside the module;
        # a handler it waits for still may.
        session = self._session
        if session is None or session.closed or (session.closing and not _process.in_callback()):
            return None
        return session.module

    def _query(self, name: str, *args: Any) -> Optional[str]:
        module = self._module_for_queries()
        return None if module is None else module.text(name, *args)

    def cpu_id(self) -> Optional[str]:
        return self._query("ReaderGetCpuId")

    def cpu_credit_card_number(self) -> Optional[str]:
        """Asks the reader afresh: inside a handler it is the card reported;
        a CardEvent carries the number read when the card came."""
        return self._query("ReaderGetCpuCreditCardNumber")

    def memory_id(self) -> Optional[str]:
        return self._query("ReaderGetMemoryId")

    def m1_id(self) -> Optional[str]:
        return self._query("ReaderGetM1Id")

    def mag_card_number(self) -> Optional[str]:
        return self._query("ReaderGetMagCardNumber")

    def id_card_field(self, field: Union[str, int]) -> Optional[str]:
        """One field of the identity card read last, by name ("name",
        "birth_year", ...) or by GetIdCardData selector (1 to 15);
        BadFieldError for any other."""
        if isinstance(field, bool) or not isinstance(field, (str, int)):
            selector = None
        elif isinstance(field, int):
            selector = field if 1 <= field <= len(ID_FIELDS) else None
        else:
            selector = _SELECTORS.get(field)
        if selector is None:
            raise BadFieldError(f"no identity card field {field!r}: the fields are {', '.join(ID_FIELDS)},"
                                f" or the selectors 1 to {len(ID_FIELDS)}")
        return self._query("GetIdCardData", selector)

    def photo(self) -> Optional[Photo]:
        """A new copy of the last identity card's photo, or None."""
        module = self._module_for_queries()
        handle = None if module is None else module.photo_handle()
        return None if handle is None else take_photo(handle)

    def id_card(self) -> Optional[IdCard]:
        """The identity card read last, or None before any was read."""
        fields = {name: self.id_card_field(name) for name in ID_FIELDS}
        if fields["id_number"] is None:
            return None
        return make_id_card(fields, self.photo())
