"""A host that reloads the package while its reader is open, as IPython's
autoreload does: the open reader goes on, a new one is refused clearly
until the old one is closed.

    python3 reloads.py MODULE_FILE
"""
import importlib
import sys
import threading
import time

import reader_dravik

cards = []
came = threading.Condition()


def on_card(card: reader_dravik.CardEvent) -> None:
    with came:
        cards.append(card)
        came.notify_all()


def wait_for_cards(count: int) -> None:
    with came:
        if not came.wait_for(lambda: len(cards) >= count, timeout=30):
            sys.exit(f"only {len(cards)} cards of {count}")


reader = reader_dravik.Reader(sys.argv[1], on_card=on_card, id_cards=False).open()
for round in range(1, 4):
    wait_for_cards(3 * round)
    for name in sorted(name for name in sys.modules if name.startswith("reader_dravik")):
        importlib.reload(sys.modules[name])
    time.sleep(0.1)
    try:
        reader_dravik.Reader(sys.argv[1]).open()
        sys.exit("a second Reader opened while the first one is open")
    except reader_dravik.ReaderError as error:
        if error.code != "BUSY":
            raise
wait_for_cards(len(cards) + 3)  # the old reader's callbacks still come
reader.close()
with reader_dravik.Reader(sys.argv[1], cards=False):
    pass
print(f"reloaded three times; {len(cards)} cards", flush=True)
