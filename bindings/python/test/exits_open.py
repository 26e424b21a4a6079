"""A host that ends with the reader still open, while cards keep coming and
its handlers run: the interpreter must end cleanly all the same.

    python3 exits_open.py MODULE_FILE [EVENTS]
"""
import sys
import threading

from reader_dravik import CardEvent, IdCard, Reader

wanted = int(sys.argv[2]) if len(sys.argv) > 2 else 20
seen = []
enough = threading.Event()


def keep(event: "CardEvent | IdCard") -> None:
    seen.append(event)
    if len(seen) >= wanted:
        enough.set()


reader = Reader(sys.argv[1], on_card=keep, on_id_card=keep)
reader.open()
enough.wait(60)
print(f"{len(seen)} events; leaving with the reader open", flush=True)
