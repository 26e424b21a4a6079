"""Prints every card, saves each holder's photo, closes on Ctrl-C.

    python3 minimal_host.py /opt/app/libreader_dravik.so
"""
import sys

from reader_dravik import CardEvent, IdCard, Reader, ReaderError, SwipeEvent


def main(library: str) -> int:
    try:
        with Reader(library) as reader:
            print("reading cards; Ctrl-C ends", flush=True)
            while True:
                event = reader.wait_for_event()
                if isinstance(event, CardEvent):
                    print(f"{event.kind} card {event.id}", flush=True)
                elif isinstance(event, SwipeEvent):
                    print(f"swipe {event.number}", flush=True)
                elif isinstance(event, IdCard):
                    print(f"identity card {event.name} {event.id_number},"
                          f" born {event.birth_year}-{event.birth_month}-{event.birth_day}", flush=True)
                    if event.photo:
                        with open(f"{event.id_number}.bmp", "wb") as f:
                            f.write(event.photo.bmp)
                        print(f"photo {event.photo.width}x{event.photo.height} saved as {event.id_number}.bmp",
                              flush=True)
    except ReaderError as error:
        print(f"cannot open the reader: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        print("closed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
