#!/usr/bin/env python3
"""check_declarations.py must pass the tree's declarations and find each
fault below, put into a copy of them one at a time.

    check_declarations_test.py INCLUDE_DIR
"""
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# (file, text in it, replacement, what the fault is)
FAULTS = [
    ("ReaderDravik.bas", "PtrSafe Function GetIdCardData Lib \"reader_dravik.dll\" (ByVal selector",
     "PtrSafe Function GetIdCardData Lib \"reader_dravik.dll\" (ByRef selector", "a selector by reference (VBA7)"),
    ("ReaderDravik.bas", "Public Declare Function ReaderStop", "Public Declare PtrSafe Function ReaderStop",
     "PtrSafe in the VB6 branch"),
    ("ReaderDravik.bas", "IDCARD_END_DAY As Long = 15", "IDCARD_END_DAY As Long = 16", "a selector's value"),
    ("ReaderDravik.bas", "Public Declare Function ReadIdCard Lib \"reader_dravik.dll\" () As Long\n", "",
     "a function missing (VB6)"),
    ("ReaderDravik.bas", "GetIdCardPhoto Lib \"reader_dravik.dll\" () As LongPtr",
     "GetIdCardPhoto Lib \"reader_dravik.dll\" () As Long", "a handle as Long under VBA7"),
    ("ReaderDravik.bas", "ReaderStart Lib \"reader_dravik.dll\" (ByVal callback As Long, ByVal user As Long)",
     "ReaderStart Lib \"reader_dravik.dll\" (ByVal callback As Long)", "a parameter missing (VB6)"),
    ("ReaderDravik.bas", "InitIdCard Lib \"reader_dravik.dll\"", "InitIdCard Lib \"reader_dravik\"",
     "another library's name"),
    ("ReaderDravik.pas", "function ReaderGetM1Id(Buffer: PAnsiChar): Integer; stdcall;",
     "function ReaderGetM1Id(Buffer: PAnsiChar): Integer; cdecl;", "a function not stdcall"),
    ("ReaderDravik.pas", "TIdCardCallback = function(Event: Integer; User: Pointer): Integer; stdcall;",
     "TIdCardCallback = function(Event: Integer): Integer; stdcall;", "a callback without its user value"),
    ("ReaderDravik.pas", "CARD_EVENT_M1 = 2;", "CARD_EVENT_M1 = 3;", "an event's value"),
    ("ReaderDravik.pas", "ReaderDravikLib = 'reader_dravik.dll';", "ReaderDravikLib = 'readerdravik.dll';",
     "another library's name"),
    ("ReaderDravik.pas", "function GetIdCardData(Selector: Integer; Buffer: PAnsiChar)",
     "function GetIdCardData(Selector: Integer; Buffer: Pointer; Size: Integer)", "other parameters"),
    ("reader_dravik.h", "#define READER_DRAVIK_VERSION_MINOR 0", "#define READER_DRAVIK_VERSION_MINOR 1",
     "a new version in the header alone"),
]


def check(folder):
    return subprocess.run([sys.executable, str(HERE / "check_declarations.py"), str(folder)],
                          capture_output=True, text=True)


def main():
    source = Path(sys.argv[1])
    failures = 0
    result = check(source)
    if result.returncode != 0:
        print("FAIL the tree's declarations do not pass:\n" + result.stdout + result.stderr)
        return 1
    for name, old, new, fault in FAULTS:
        with tempfile.TemporaryDirectory() as folder:
            for file in ("reader_dravik.h", "ReaderDravik.pas", "ReaderDravik.bas"):
                shutil.copy(source / file, folder)
            path = Path(folder) / name
            text = path.read_bytes().decode().replace("\r\n", "\n")
            if old not in text:
                print(f"FAIL {name} no longer holds {old!r}: update this table")
                failures += 1
                continue
            path.write_text(text.replace(old, new, 1))
            result = check(folder)
            if result.returncode == 1 and "MISMATCH" in result.stdout:
                print(f"ok   {fault} in {name}: {result.stdout.splitlines()[0]}")
            else:
                print(f"FAIL {fault} in {name} went unnoticed:\n{result.stdout}{result.stderr}")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
