"""The minimal host with asyncio: prints every card, saves each holder's
photo, closes on Ctrl-C.

    python3 asyncio_host.py /opt/app/libreader_dravik.so
"""
import asyncio
import sys

from reader_dravik import CardEvent, IdCard, Reader, ReaderError, SwipeEvent


async def main(library: str) -> int:
    try:
        async with Reader(library) as reader:
            print("reading cards; Ctrl-C ends", flush=True)
            async for event in reader.events():
                if isinstance(event, CardEvent):
                    print(f"{event.kind} card {event.id}", flush=True)
                elif isinstance(event, SwipeEvent):
                    print(f"swipe {event.number}", flush=True)
                elif isinstance(event, IdCard):
                    born = event.birth_date  # a datetime.date, or None
                    born_text = f"{born.year}-{born.month}-{born.day}" if born else "?"
                    print(f"identity card {event.name} {event.id_number}, born {born_text}", flush=True)
                    if event.photo:
                        with open(f"{event.id_number}.bmp", "wb") as f:
                            f.write(event.photo.bmp)
                        print(f"photo {event.photo.width}x{event.photo.height} saved as {event.id_number}.bmp",
                              flush=True)
    except ReaderError as error:
        print(f"cannot open the reader: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    try:
        sys.exit(asyncio.run(main(sys.argv[1])))
    except KeyboardInterrupt:
        print("closed")
