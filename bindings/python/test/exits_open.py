"""A host that ends with the reader still open, while cards keep coming and
its handlers run: the interpreter must end cleanly all the same.

    python3 exits_open.py MODULE_FILE [SECONDS]
"""
import sys
import time

from reader_dravik import CardEvent, IdCard, Reader

seen = []


def keep(event: "CardEvent | IdCard") -> None:
    seen.append(event)


reader = Reader(sys.argv[1], on_card=keep, on_id_card=keep)
reader.open()
time.sleep(float(sys.argv[2]) if len(sys.argv) > 2 else 1.0)
print(f"{len(seen)} events; leaving with the reader open", flush=True)
