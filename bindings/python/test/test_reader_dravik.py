"""The binding on the simulated reader, the way a Python host uses it.

    python3 test/test_reader_dravik.py MODULE_FOLDER [unittest options]

The photo file lands in the current folder. A test that hangs is ended by
faulthandler, with every thread's stack.
"""

import asyncio
import ctypes
import datetime
import faulthandler
import gc
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
BINDING = os.path.dirname(HERE)
sys.path.insert(0, BINDING)
import reader_dravik  # noqa: E402
from reader_dravik import (LONG_TERM, BadFieldError, BusyError, CardEvent, IdCard, LoadFailedError,  # noqa: E402
                           Reader, ReaderError, SdkMissingError, SwipeEvent)

MODULE_FOLDER = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else ".")
MODULE_FILE = os.path.join(MODULE_FOLDER, reader_dravik.MODULE_FILE)
HANG_SECONDS = 60


def load_sim():
    # By full path before the module loads it from its folder: one simulator.
    sim = ctypes.CDLL(os.path.join(MODULE_FOLDER, reader_dravik.SDK_FILE))
    for name, restype, argtypes in [
        ("sim_reset", None, []),
        ("sim_cpu_insert", None, [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]),
        ("sim_cpu_set_credit_number", None, [ctypes.c_int, ctypes.c_char_p]),
        ("sim_memory_insert", None, [ctypes.c_char_p]),
        ("sim_m1_present", None, [ctypes.c_char_p]),
        ("sim_mag_swipe", None, [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                                 ctypes.c_char_p, ctypes.c_int]),
        ("sim_id_present", None, [ctypes.c_char_p * 9, ctypes.c_char_p]),
        ("sim_portrait_write", ctypes.c_int, [ctypes.c_char_p, ctypes.c_int]),
        ("sim_device_open", ctypes.c_int, []),
        ("sim_scenario_load_text", ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]),
        ("sim_scenario_start", ctypes.c_int, []),
        ("sim_scenario_stop", None, []),
        ("sim_call_count", ctypes.c_longlong, [ctypes.c_int]),
    ]:
        function = getattr(sim, name)
        function.restype, function.argtypes = restype, argtypes
    return sim


SIM = load_sim()
SIM_M1Request = 22  # sim/lib160/lib160_sim.h


def present_id(fields, photo=None):
    SIM.sim_id_present((ctypes.c_char_p * 9)(*fields), photo.encode() if photo else None)


def plain_card(name, number):
    return [name.encode(), b"M", b"Han", b"19900105", b"Road 1", number.encode(), b"Office", b"20150320", b"20350320"]


CHINESE_FIELDS = dict(name="张三", sex="男", nation="汉", birth_year="1990", birth_month="1", birth_day="5",
                      address="北京市东城区", id_number="11010119900105123X", department="北京市公安局东城分局",
                      start_year="2015", start_month="03", start_day="20",
                      end_year="2035", end_month="03", end_day="20")
CHINESE_CARD = [v.encode("gbk") for v in ("张三", "男", "汉", "19900105", "北京市东城区", "11010119900105123X",
                                          "北京市公安局东城分局", "20150320", "20350320")]


def read_bmp(data):
    """Pixels of a 24-bit BMP as the binding gives them: BGR, top row first, packed."""
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    raw_height = int.from_bytes(data[22:26], "little", signed=True)
    assert int.from_bytes(data[28:30], "little") == 24, "not a 24-bit BMP"
    height, padded = abs(raw_height), (width * 3 + 3) & ~3
    rows = []
    for y in range(height):
        start = offset + (height - 1 - y if raw_height > 0 else y) * padded
        rows.append(data[start:start + width * 3])
    return width, height, b"".join(rows)


def whitened(pixels):
    """The module turns pixels whose three bytes are all above 240 pure white."""
    out = bytearray(pixels)
    for i in range(0, len(out), 3):
        if out[i] > 240 and out[i + 1] > 240 and out[i + 2] > 240:
            out[i:i + 3] = b"\xff\xff\xff"
    return bytes(out)


def wait_until(ready, what, seconds=10.0):
    deadline = time.monotonic() + seconds
    while not ready():
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {seconds} s")
        time.sleep(0.01)


class ReaderTest(unittest.TestCase):
    def setUp(self):
        faulthandler.dump_traceback_later(HANG_SECONDS, exit=True)
        SIM.sim_reset()

    def tearDown(self):
        faulthandler.cancel_dump_traceback_later()

    def open_reader(self, **options):
        reader = Reader(MODULE_FILE, **options).open()
        gc.collect()  # a callback that nothing keeps alive would go now

        def close():
            reader.close()
            self.assertEqual(SIM.sim_device_open(), 0, "the device is still open after close()")
        self.addCleanup(close)
        return reader

    def test_card_events_of_every_kind_with_queries_inside_the_handler(self):
        asked = []
        reader = None

        def on_card(event):
            query = {"cpu": reader.cpu_id, "memory": reader.memory_id, "m1": reader.m1_id}[event.kind]
            asked.append((event.kind, query(), reader.cpu_credit_card_number() if event.kind == "cpu" else None))

        reader = self.open_reader(id_cards=False, on_card=on_card, keep_events=True,
                                  on_swipe=lambda e: asked.append(("swipe", reader.mag_card_number(), None)))
        SIM.sim_cpu_set_credit_number(0, b"6222021234567890")
        SIM.sim_cpu_insert(0, b"\x3B\x0A\xFF", 3)
        SIM.sim_memory_insert(b"\xA1\xB2\xC3\xD4\xE5\xF6")
        SIM.sim_m1_present(b"\xDE\xAD\xBE\xEF")
        track2 = b";6222020200112233445=2512?"
        SIM.sim_mag_swipe(None, 0, track2, len(track2), None, 0)

        events = [reader.wait_for_event(timeout=10) for _ in range(4)]
        self.assertNotIn(None, events, "fewer than four events")
        self.assertCountEqual(events, [CardEvent("cpu", "3B 0A FF", "6222021234567890"),
                                       CardEvent("memory", "A1 B2 C3 D4 E5 F6"),
                                       CardEvent("m1", "DE AD BE EF"), SwipeEvent("6222020200112233445")])
        wait_until(lambda: len(asked) == 4, "handler calls")
        self.assertCountEqual(asked, [("cpu", "3B 0A FF", "6222021234567890"), ("memory", "A1 B2 C3 D4 E5 F6", None),
                                      ("m1", "DE AD BE EF", None), ("swipe", "6222020200112233445", None)])
        self.assertIsNone(reader.wait_for_event(timeout=0.2), "an event with no new card")

    def test_identity_card_with_a_chinese_name_and_its_photo_pixel_for_pixel(self):
        portrait = os.path.abspath("portrait.bmp")
        self.assertEqual(SIM.sim_portrait_write(portrait.encode(), 2), 0)
        with open(portrait, "rb") as f:
            width, height, pixels = read_bmp(f.read())
        want = whitened(pixels)
        inside = {}
        reader = None

        def on_id_card(card):
            inside.update(name=reader.id_card_field("name"), address=reader.id_card_field(7), photo=reader.photo())

        reader = self.open_reader(cards=False, on_id_card=on_id_card, keep_events=True)
        present_id(CHINESE_CARD, portrait)
        card = reader.wait_for_event(timeout=10)
        self.assertIsInstance(card, IdCard)
        self.assertEqual({name: getattr(card, name) for name in reader_dravik.ID_FIELDS}, CHINESE_FIELDS)
        wait_until(lambda: inside, "handler call")
        self.assertEqual((inside["name"], inside["address"]), ("张三", "北京市东城区"))
        for what, photo in (("the event", card.photo), ("photo() inside the handler", inside["photo"])):
            self.assertIsNotNone(photo, f"no photo in {what}")
            self.assertEqual((photo.width, photo.height), (width, height), f"size of {what}")
            self.assertTrue(photo.pixels == want, f"pixels of {what}")
        self.assertTrue(read_bmp(card.photo.bmp) == (width, height, want), "pixels of the BMP bytes")

    def test_a_stop_inside_the_handler_ends_that_worker_alone(self):
        cases = [
            ("cards", lambda r: r.stop_cards(), lambda i: SIM.sim_m1_present(bytes([0x10, 0x20, 0x30, i])),
             lambda: present_id(plain_card("Other", "110101199001051239")), IdCard),
            ("id_cards", lambda r: r.stop_id_cards(), lambda i: present_id(plain_card(f"Li{i}", f"11010119900105123{i}")),
             lambda: SIM.sim_m1_present(b"\x01\x02\x03\x04"), CardEvent),
        ]
        for worker, stop, present, present_other, other_type in cases:
            with self.subTest(worker):
                SIM.sim_reset()
                calls = []
                reader = None

                def handler(event, stop=stop):
                    calls.append(event)
                    if len(calls) == 1:
                        t0 = time.monotonic()
                        stop(reader)
                        calls.append(time.monotonic() - t0)

                handlers = {"on_card": handler} if worker == "cards" else {"on_id_card": handler}
                reader = Reader(MODULE_FILE, keep_events=True, **handlers).open()
                try:
                    present(1)
                    wait_until(lambda: len(calls) >= 2, "handler call")
                    # On its worker's thread a stop only asks: it cannot wait for itself.
                    self.assertLess(calls[1], 0.2, "the stop inside the handler waited")
                    present(2)
                    present_other()
                    other = reader.wait_for_event(timeout=10)
                    while other is not None and not isinstance(other, other_type):
                        other = reader.wait_for_event(timeout=10)
                    self.assertIsInstance(other, other_type, "the other worker went on")
                    time.sleep(0.3)
                    self.assertEqual(len(calls), 2, "events of the stopped worker after its stop")
                finally:
                    reader.close()
                self.assertEqual(SIM.sim_device_open(), 0)

    def test_a_stop_from_the_hosts_thread_waits_for_a_running_handler(self):
        # The handler can go on while the stop waits for it only if the
        # module's calls let go of the GIL; otherwise the stop gives up on it
        # after the module's bound of 200 ms on a callback.
        entered, done = threading.Event(), []

        def on_card(event):
            entered.set()
            time.sleep(0.02)
            done.append(event)

        reader = self.open_reader(id_cards=False, on_card=on_card)
        SIM.sim_m1_present(b"\x01\x02\x03\x04")
        self.assertTrue(entered.wait(10), "no card event")
        t0 = time.monotonic()
        reader.stop_cards()
        waited = time.monotonic() - t0
        self.assertLess(waited, 0.2, "the stop gave up waiting for the handler")
        self.assertEqual(len(done), 1)

    def test_close_inside_a_handler_is_refused_clearly(self):
        errors = []

        def on_id_card(card):
            try:
                reader.close()
            except ReaderError as error:
                errors.append(error.code)

        reader = self.open_reader(cards=False, on_id_card=on_id_card)
        present_id(plain_card("Zhao", "110101199001051231"))
        wait_until(lambda: errors, "handler call")
        self.assertEqual(errors, ["IN_CALLBACK"])
        self.assertTrue(reader.is_open)

    def test_close_while_cards_churn_and_handlers_are_slow(self):
        lines = []
        for i in range(300):
            b = f"{i & 0xFF:02x}"
            lines += [f"present m1 serial={b}{b}0000", "wait 15ms", f"present cpu slot=0 id=3B{b}", "wait 15ms",
                      f"present id name=Wang{i} number=1101011990010{i:05d}", "wait 15ms"]
        error = ctypes.create_string_buffer(256)
        self.assertEqual(SIM.sim_scenario_load_text(b"churn", "\n".join(lines).encode(), error, 256), 0, error.value)
        self.assertEqual(SIM.sim_scenario_start(), 0)
        try:
            for round in range(1, 7):
                counts = {"card": 0, "id": 0, "late": 0}
                closed = threading.Event()
                # In even rounds the handlers hold their worker longer than a
                # stop waits for a callback, so that close() must retry.
                slow = 0.3 if round % 2 == 0 else 0

                def count(kind, slow=slow, counts=counts, closed=closed):
                    counts[kind] += 1
                    counts["late"] += closed.is_set()
                    time.sleep(slow)

                reader = Reader(MODULE_FILE, on_card=lambda e: count("card"), on_id_card=lambda e: count("id")).open()
                wait_until(lambda: counts["card"] >= 2 and counts["id"] >= 1, f"events in round {round}")
                reader.close()
                closed.set()
                self.assertEqual(SIM.sim_device_open(), 0, f"device open after close() in round {round}")
                self.assertIsNone(reader.m1_id(), "a query after close()")
                time.sleep(0.15)
                self.assertEqual(counts["late"], 0, f"events after close() in round {round}")
        finally:
            SIM.sim_scenario_stop()

    def test_errors_missing_sdk_missing_module_second_open_bad_field(self):
        lonely = os.path.abspath("lonely")
        shutil.rmtree(lonely, ignore_errors=True)
        os.makedirs(lonely)
        # The module with the image library it imports, as a deployment has it.
        shutil.copy(MODULE_FILE, lonely)
        shutil.copy(os.path.join(MODULE_FOLDER, "kx.dll" if reader_dravik.WINDOWS else "libkx.so"), lonely)
        alone = Reader(os.path.join(lonely, reader_dravik.MODULE_FILE))
        with self.assertRaises(SdkMissingError) as raised:
            alone.open()
        self.assertEqual(raised.exception.code, "SDK_MISSING")
        self.assertIn(reader_dravik.SDK_FILE, str(raised.exception))
        self.assertFalse(alone.is_open)

        with self.assertRaises(LoadFailedError) as raised:
            Reader(os.path.join(lonely, "nowhere", reader_dravik.MODULE_FILE)).open()
        self.assertEqual(raised.exception.code, "LOAD_FAILED")

        reader = self.open_reader()
        with self.assertRaises(BusyError) as raised:
            Reader(MODULE_FILE).open()
        self.assertEqual(raised.exception.code, "BUSY")
        with self.assertRaises(BadFieldError) as raised:
            reader.id_card_field("shoe_size")
        self.assertEqual(raised.exception.code, "BAD_FIELD")
        self.assertIsInstance(raised.exception, ReaderError)
        self.assertIsNone(reader.cpu_id(), "a query with no card")
        self.assertIsNone(reader.photo(), "the photo with no card")
        self.assertIsNone(reader.id_card(), "the identity card with none read")

    def test_context_manager_closes_the_reader(self):
        with Reader(MODULE_FILE, cards=False) as reader:
            present_id(plain_card("Qian", "110101199001051232"))
            card = reader.wait_for_event(timeout=10)
            self.assertEqual(SIM.sim_device_open(), 1)
        self.assertEqual((card.name, card.id_number), ("Qian", "110101199001051232"))
        self.assertFalse(reader.is_open)
        self.assertEqual(SIM.sim_device_open(), 0)

    def test_a_card_event_carries_the_credit_card_number_read_when_the_card_came(self):
        # Both slots in one poll cycle: asked after the second event, the
        # reader answers the slot-5 card's number for both.
        reader = self.open_reader(id_cards=False)
        SIM.sim_cpu_set_credit_number(0, b"6222021234567890")
        SIM.sim_cpu_set_credit_number(5, b"4000123412341234")
        SIM.sim_cpu_insert(0, b"\x3B\x8F\x80\x01", 4)
        SIM.sim_cpu_insert(5, b"\x3B\x6D", 2)
        SIM.sim_m1_present(b"\xDE\xAD\xBE\xEF")
        events = [reader.wait_for_event(timeout=10) for _ in range(3)]
        self.assertCountEqual(events, [CardEvent("cpu", "3B 8F 80 01", "6222021234567890"),
                                       CardEvent("cpu", "3B 6D", "4000123412341234"),
                                       CardEvent("m1", "DE AD BE EF", None)])

    def test_events_are_kept_only_for_a_host_that_waits_and_none_after_close(self):
        handled = []
        reader = self.open_reader(id_cards=False, on_card=handled.append)
        SIM.sim_m1_present(b"\x01\x02\x03\x04")
        wait_until(lambda: handled, "handler call")
        self.assertIsNone(reader.wait_for_event(timeout=0.3), "an event kept for a host that only has handlers")
        SIM.sim_m1_present(b"\x05\x06\x07\x08")
        self.assertEqual(reader.wait_for_event(timeout=10), CardEvent("m1", "05 06 07 08"), "kept once it waits")
        with self.assertWarns(DeprecationWarning):
            self.assertIsNone(reader.wait_for_card(timeout=0.1))

        reader.close()
        SIM.sim_reset()
        kept = Reader(MODULE_FILE, id_cards=False).open()
        try:
            SIM.sim_m1_present(b"\x11\x12\x13\x14")
            self.assertIsNotNone(kept.wait_for_event(timeout=10), "no event kept without a handler")
            polls = SIM.sim_call_count(SIM_M1Request)
            SIM.sim_m1_present(b"\x21\x22\x23\x24")  # kept, not taken
            wait_until(lambda: SIM.sim_call_count(SIM_M1Request) >= polls + 4, "polls after the second card")
        finally:
            kept.close()
        t0 = time.monotonic()
        self.assertIsNone(kept.wait_for_event(timeout=10), "an event handed out after close()")
        self.assertLess(time.monotonic() - t0, 1, "the wait after close() waited")

    def test_asyncio_events_end_when_the_reader_closes(self):
        got = []

        async def collect(reader):
            async for event in reader.events():
                got.append(event)

        async def main():
            async with Reader(MODULE_FILE, id_cards=False) as reader:
                collecting = asyncio.ensure_future(collect(reader))
                SIM.sim_m1_present(b"\x31\x32\x33\x34")
                SIM.sim_memory_insert(b"\xA1\xB2\xC3\xD4\xE5\xF6")
                deadline = time.monotonic() + 10
                while len(got) < 2 and time.monotonic() < deadline:
                    await asyncio.sleep(0.01)
            # Closed: the iteration ends by itself.
            await asyncio.wait_for(collecting, 10)
            return reader

        reader = asyncio.run(main())
        self.assertCountEqual(got, [CardEvent("m1", "31 32 33 34"), CardEvent("memory", "A1 B2 C3 D4 E5 F6")])
        self.assertFalse(reader.is_open)
        self.assertEqual(SIM.sim_device_open(), 0)

    def test_identity_card_dates_a_long_term_end_and_a_short_repr(self):
        portrait = os.path.abspath("portrait.bmp")
        self.assertEqual(SIM.sim_portrait_write(portrait.encode(), 1), 0)
        reader = self.open_reader(cards=False)
        present_id(CHINESE_CARD, portrait)
        card = reader.wait_for_event(timeout=10)
        long_term = CHINESE_CARD[:5] + [b"110101195001011234", CHINESE_CARD[6], b"20200101", "长期".encode("gbk")]
        present_id(long_term, portrait)
        old = reader.wait_for_event(timeout=10)
        self.assertIsInstance(old, IdCard)
        self.assertEqual((card.birth_date, card.start_date, card.end_date),
                         (datetime.date(1990, 1, 5), datetime.date(2015, 3, 20), datetime.date(2035, 3, 20)))
        self.assertIs(old.end_date, LONG_TERM)
        self.assertEqual((old.end_year, old.end_month, old.end_day), (None, None, None), "no 长期 in a year field")
        self.assertEqual(old.start_date, datetime.date(2020, 1, 1))
        # 40 KB of pixels must not land in a log line.
        for logged in (repr(card), str(card), repr(old.photo)):
            self.assertLess(len(logged), 1000, logged[:200])
        self.assertIn("Photo(width=", repr(card))

    def test_a_bad_field_selector_is_a_bad_field_error(self):
        reader = self.open_reader(cards=False, id_cards=False)
        for field in ("shoe_size", "", 0, 16, 99, -1, True, 1.5, None):
            with self.subTest(field=field), self.assertRaises(BadFieldError) as raised:
                reader.id_card_field(field)
            self.assertIn("the selectors 1 to 15", str(raised.exception))
        self.assertIsNone(reader.id_card_field(15), "a good selector, no card")

    def test_a_reader_lost_while_open_is_closed_when_collected(self):
        def lose():
            # Its handler refers to it: only the cycle collector finds it.
            reader = Reader(MODULE_FILE, on_card=lambda event: reader.m1_id())
            reader.open()
            SIM.sim_m1_present(b"\x41\x42\x43\x44")

        lose()
        gc.collect()
        self.assertEqual(SIM.sim_device_open(), 0, "the lost reader's device is still open")
        SIM.sim_reset()
        reader = self.open_reader(id_cards=False)
        SIM.sim_m1_present(b"\x51\x52\x53\x54")
        self.assertEqual(reader.wait_for_event(timeout=10), CardEvent("m1", "51 52 53 54"))


def run_python(args, cwd, seconds=90):
    """Debian's python3 (this one) on a script in a process of its own, with
    the package on its path: (exit status, output)."""
    os.makedirs(cwd, exist_ok=True)
    env = dict(os.environ, PYTHONPATH=BINDING, PYTHONFAULTHANDLER="1")
    done = subprocess.run([sys.executable, *args], cwd=cwd, env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=seconds)
    return done.returncode, done.stdout.decode("utf-8", "replace")


class ProcessTest(unittest.TestCase):
    """Hosts in processes of their own: what ends them, and what a process
    where nothing of this binding is loaded yet sees."""

    def setUp(self):
        faulthandler.dump_traceback_later(HANG_SECONDS * 5, exit=True)

    def tearDown(self):
        faulthandler.cancel_dump_traceback_later()

    def test_a_host_that_ends_with_the_reader_open_ends_cleanly(self):
        # Cards of each kind and identity cards keep coming while it ends.
        lines = []
        for i in range(400):
            b = f"{i & 0xFF:02x}"
            lines += [f"present cpu slot={0 if i % 2 else 5} id=3B{b} credit=62220210011223{i:05d}",
                      f"present m1 serial={b}{b}0000", "wait 20ms",
                      f"present id name=Wang{i} number=1101011990010{i:05d}", "wait 20ms"]
        scenario = os.path.abspath("churn.txt")
        with open(scenario, "w") as f:
            f.write("\n".join(lines) + "\n")
        # The end meets a callback in a few runs of each length (half of
        # them crashed where the module called back into a finished
        # interpreter).
        runs = int(os.environ.get("EXIT_RUNS", "4"))
        for run in range(1, runs + 1):
            for seconds in ("0.5", "1"):
                status, output = run_python([os.path.join(HERE, "on_simulator.py"), MODULE_FOLDER, scenario,
                                             os.path.join(HERE, "exits_open.py"), MODULE_FILE, seconds],
                                            cwd=os.path.abspath(f"exits/{run}-{seconds}"))
                self.assertEqual(status, 0, f"run {run} of {runs}, after {seconds} s: ended with {status}:\n{output}")
                self.assertRegex(output, r"[1-9]\d* events; leaving with the reader open")

    def test_a_reload_with_the_reader_open(self):
        scenario = os.path.abspath("cards.txt")
        with open(scenario, "w") as f:
            f.write("".join(f"present m1 serial={i:02x}{i:02x}0000\nwait 60ms\n" for i in range(250)))
        status, output = run_python([os.path.join(HERE, "on_simulator.py"), MODULE_FOLDER, scenario,
                                     os.path.join(HERE, "reloads.py"), MODULE_FILE], cwd=os.path.abspath("reloads"))
        self.assertEqual(status, 0, output)
        self.assertIn("reloaded three times", output)

    def test_load_failures_name_what_is_missing(self):
        work = os.path.abspath("load-errors")
        shutil.rmtree(work, ignore_errors=True)
        no_kx = os.path.join(work, "no-kx")
        os.makedirs(no_kx)
        shutil.copy(MODULE_FILE, no_kx)
        kx = "kx.dll" if reader_dravik.WINDOWS else "libkx.so"
        probe = ("import sys, reader_dravik\n"
                 "try:\n    reader_dravik.Reader(sys.argv[1]).open()\n"
                 "except reader_dravik.LoadFailedError as error:\n    print(error.code, error)\n")
        for library, says in [(os.path.join(MODULE_FOLDER, reader_dravik.SDK_FILE), "has no export InitReader"),
                              (os.path.join(no_kx, reader_dravik.MODULE_FILE), f"{os.path.join(no_kx, kx)} is missing"),
                              (os.path.join(work, "nowhere", reader_dravik.MODULE_FILE), "is missing")]:
            with self.subTest(library=library):
                status, output = run_python(["-c", probe, library], cwd=work)
                self.assertEqual(status, 0, output)
                self.assertTrue(output.startswith("LOAD_FAILED "), output)
                self.assertIn(says, output)


if __name__ == "__main__":
    unittest.main()
