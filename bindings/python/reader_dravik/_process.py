"""What lives as long as the process, whatever becomes of the Reader objects
and however often this package is reloaded: the two callbacks that the
module holds, the open reader's session, the loaded module files.

The module may call back until the last DeinitReader has joined its workers,
so the callbacks must never be freed: a reload (importlib.reload, IPython's
autoreload) runs this file again in the same namespace, and STATE, made
once, keeps the callbacks of the first run.
"""

from __future__ import annotations

import sys
import threading
import time
import weakref
from typing import Any, Dict, Optional

from . import _library

_CARD_KINDS = ("cards", "id_cards")
_CLOSE_RETRY_SECONDS = 0.05


class Session:
    """The open reader as the module sees it. It refers to its Reader only
    weakly: a Reader lost while open is collected, and its session closed."""

    def __init__(self, module: _library.Module, owner: "weakref.ref[Any]") -> None:
        self.module = module
        self.owner = owner
        self.running = {worker: False for worker in _CARD_KINDS}
        self.closing = False  # DeinitReader may run: no query from other threads
        self.closed = False
        self.close_lock = threading.Lock()  # one close at a time: a host's, a collection's


def _dispatch(worker: str, method: str, *args: Any) -> int:
    session = STATE.session
    if session is None or not session.running[worker]:
        return 0
    reader = session.owner()
    if reader is None:
        return 0
    STATE.in_callback.active = True
    try:
        getattr(reader, method)(*args)
    except Exception:
        # Nothing goes back to the module: show it as a thread would.
        sys.excepthook(*sys.exc_info())
    finally:
        STATE.in_callback.active = False
    return 0


def _on_card_event(event: int, value: int, user: Optional[int]) -> int:
    return _dispatch("cards", "_on_card_event", event)


def _on_id_card_event(event: int, user: Optional[int]) -> int:
    return _dispatch("id_cards", "_on_id_card_event")


class _State:
    def __init__(self) -> None:
        self.lock = threading.Lock()  # open and the end of a close
        self.session: Optional[Session] = None
        self.modules: Dict[str, _library.Module] = {}
        self.in_callback = threading.local()
        # Module-level functions of this first run; a reload leaves them be.
        self.card_callback = _library.CardCallback(_on_card_event)
        self.id_card_callback = _library.IdCardCallback(_on_id_card_event)


STATE: _State = globals().get("STATE") or _State()


def in_callback() -> bool:
    """True on a worker's thread inside one of its callbacks."""
    return bool(getattr(STATE.in_callback, "active", False))


def module(file: str) -> _library.Module:
    """The module file loaded once for the process (ctypes would unload a
    library that nothing refers to)."""
    key = _library.resolve(file)
    found = STATE.modules.get(key)
    if found is None:
        found = STATE.modules[key] = _library.load(key)
    return found


def close_session(session: Session, timeout: float) -> bool:
    """Stops both workers and closes the reader: True once closed, False when
    a worker was still inside a callback after timeout seconds (the session
    then stays open, and this may be called again)."""
    with session.close_lock:
        if session.closed:
            return True
        session.running = {worker: False for worker in _CARD_KINDS}  # no event from now on
        session.closing = True
        # The last DeinitReader stops both workers itself. -1 while one is
        # still inside a handler after the module's bound on a callback.
        deadline = time.monotonic() + timeout
        while session.module.call("DeinitReader") != 0:
            if time.monotonic() >= deadline:
                return False
            time.sleep(_CLOSE_RETRY_SECONDS)
        with STATE.lock:
            session.closed = True
            if STATE.session is session:
                STATE.session = None
        return True


def close_lost(session: Session, timeout: float) -> None:
    """Closes the session of a Reader that was collected while open, or that
    was open when the interpreter ends (weakref.finalize calls this then,
    before the interpreter frees anything a callback needs). A collection
    may happen on a worker's thread, where the last DeinitReader cannot run:
    another thread closes then."""
    if session.closed:
        return
    if in_callback():
        threading.Thread(target=close_session, args=(session, timeout), daemon=True).start()
    else:
        close_session(session, timeout)
