#!/usr/bin/env python3
"""Checks the Delphi unit and the VB module against the C header beside them.

    check_declarations.py INCLUDE_DIR

INCLUDE_DIR holds reader_dravik.h, ReaderDravik.pas and ReaderDravik.bas.
Each of the sixteen functions must be declared in both, by the same name,
from reader_dravik.dll, stdcall, with parameters and result of the header's
kinds (a 32-bit integer, a text buffer, a pointer, a callback, the bitmap
handle), in both branches of the VB module (VB6 and VBA7 with PtrSafe and
LongPtr); the unit's callback types must match the header's; and every
constant of the header (version, events, selectors) must have the same name
and value in both. Prints every difference; exit status 1 if there is one.
"""
import re
import sys
from pathlib import Path

LIBRARY = "reader_dravik.dll"
problems = []


def problem(text):
    problems.append(text)


def evaluate(expression, known):
    """An integer constant expression of the three languages: numbers, names
    already known, + and *."""
    text = re.sub(r"\b[A-Za-z_]\w*\b", lambda m: str(known[m.group(0)]) if m.group(0) in known else m.group(0),
                  " ".join(expression.replace("&", "").split()))
    if not re.fullmatch(r"[\d\s+*()]+", text):
        raise ValueError(f"cannot evaluate {expression!r}")
    return eval(text)  # digits and operators only


# --- the header ----------------------------------------------------------

C_KINDS = {"int": "int", "char *": "buffer", "void *": "pointer", "ReaderBitmapHandle": "handle",
           "ReaderCardCallback": "callback ReaderCardCallback", "IdCardCallback": "callback IdCardCallback"}


def c_kind(declaration):
    declaration = declaration.strip()
    match = re.fullmatch(r"(.*?)\s*(\w+)", declaration)
    base = re.sub(r"\s*\*\s*$", " *", match.group(1)) if match else declaration
    if base not in C_KINDS:
        raise ValueError(f"the header has a parameter of an unknown type: {declaration!r}")
    return C_KINDS[base]


def c_parameters(text):
    text = text.strip()
    return [] if text == "void" else [c_kind(p) for p in text.split(",")]


def read_header(path):
    text = path.read_text()
    joined = text.replace("\\\n", " ")
    functions = {}
    for result, name, parameters in re.findall(r"^(int|ReaderBitmapHandle) READER_CALL (\w+)\(([^)]*)\);",
                                                joined, re.M):
        functions[name] = (C_KINDS[result], c_parameters(parameters))
    callbacks = {name: c_parameters(parameters)
                 for name, parameters in re.findall(r"^typedef int\(READER_CALL \*(\w+Callback)\)\(([^)]*)\);",
                                                    joined, re.M)}
    constants = {}
    for name, expression in re.findall(r"^#define ((?:READER_DRAVIK_VERSION|CARD_EVENT_|IDCARD_)\w*)\s+(.+?)\s*(?:/\*.*)?$",
                                       joined, re.M):
        constants[name] = evaluate(expression, constants)
    if len(functions) != 16:
        problem(f"{path.name}: {len(functions)} functions found, not 16")
    return functions, callbacks, constants


# --- the Delphi unit -----------------------------------------------------

PASCAL_KINDS = {"integer": "int", "pansichar": "buffer", "pointer": "pointer", "treaderbitmaphandle": "handle",
                "treadercardcallback": "callback ReaderCardCallback", "tidcardcallback": "callback IdCardCallback"}


def pascal_parameters(text):
    kinds = []
    for group in filter(None, (g.strip() for g in (text or "").split(";"))):
        names, _, type_name = group.partition(":")
        kind = PASCAL_KINDS.get(type_name.strip().lower(), f"unknown type {type_name.strip()}")
        kinds += [kind] * len(names.split(","))
    return kinds


def read_pascal(path):
    text = re.sub(r"\{[^}]*\}", " ", path.read_text())  # comments
    text = re.sub(r"//[^\n]*", " ", text)
    interface = text.split("implementation", 1)[0]
    const_block = re.search(r"\bconst\b(.*?)\btype\b", interface, re.S | re.I).group(1)
    constants, library = {}, None
    for statement in filter(None, (s.strip() for s in const_block.split(";"))):
        name, _, expression = (part.strip() for part in statement.partition("="))
        if name == "ReaderDravikLib":
            library = expression.strip("'")
        else:
            constants[name] = evaluate(expression, constants)
    if library != LIBRARY:
        problem(f"{path.name}: ReaderDravikLib is {library!r}, not {LIBRARY!r}")
    callbacks = {}
    for name, parameters, result, convention in re.findall(
            r"\bT(\w+Callback)\s*=\s*function\s*\(([^)]*)\)\s*:\s*(\w+)\s*;\s*(\w+)\s*;", interface):
        callbacks[name] = pascal_parameters(parameters)
        if convention.lower() != "stdcall" or result.lower() != "integer":
            problem(f"{path.name}: T{name} is not a stdcall function returning Integer")
    functions = {}
    for name, parameters, result, directives in re.findall(
            r"^\s*function\s+(\w+)\s*(?:\(([^)]*)\))?\s*:\s*(\w+)\s*;([^\n]*)$", interface, re.M):
        words = [d.strip().lower() for d in directives.split(";") if d.strip()]
        if "stdcall" not in words:
            problem(f"{path.name}: {name} is not stdcall")
        if not re.search(r"\bexternal\s+ReaderDravikLib\s*(;|$)", directives, re.I):
            problem(f"{path.name}: {name} is not external ReaderDravikLib")
        functions[name] = (PASCAL_KINDS.get(result.lower(), f"unknown type {result}"), pascal_parameters(parameters))
    return functions, callbacks, constants


# --- the VB module -------------------------------------------------------

def vb_kind(parameter, vba7):
    match = re.fullmatch(r"(ByVal|ByRef)\s+\w+\s+As\s+(\w+)", parameter.strip(), re.I)
    if not match:
        return f"unreadable {parameter.strip()!r}"
    passing, type_name = match.group(1).lower(), match.group(2).lower()
    if passing == "byref" and type_name == "any":
        return "buffer"
    if passing == "byval" and type_name == "long":
        # VB6 has one 32-bit integer for every pointer; VBA7 has LongPtr.
        return "int" if vba7 else "int or pointer"
    if passing == "byval" and type_name == "longptr" and vba7:
        return "pointer"
    return f"{passing} {type_name}"


def vb_matches(kind, wanted, vba7):
    pointer = wanted == "pointer" or wanted == "handle" or wanted.startswith("callback")
    if vba7:
        return kind == wanted or (kind == "pointer" and pointer)
    return kind == wanted or (kind == "int or pointer" and (pointer or wanted == "int"))


def read_vb(path):
    lines = [line.rstrip("\r") for line in path.read_text().split("\n")]
    text = re.sub(r" _\n\s*", " ", "\n".join(lines))  # continued lines
    constants = {}
    for name, expression in re.findall(r"^Public Const (\w+) As Long = ([^'\n]+)", text, re.M):
        constants[name] = evaluate(expression, constants)
    branches = re.search(r"^#If VBA7 Then\n(.*?)^#Else\n(.*?)^#End If", text, re.M | re.S)
    if not branches:
        problem(f"{path.name}: no #If VBA7 Then ... #Else ... #End If around the declarations")
        return {}, constants
    declared = {}
    for vba7, body in ((True, branches.group(1)), (False, branches.group(2))):
        branch = "VBA7" if vba7 else "VB6"
        functions = {}
        for ptrsafe, name, library, parameters, result in re.findall(
                r"^Public Declare (PtrSafe )?Function (\w+) Lib \"([^\"]+)\" \(([^)]*)\) As (\w+)\s*$", body, re.M):
            if bool(ptrsafe) != vba7:
                problem(f"{path.name}: {name} in the {branch} branch " +
                        ("lacks PtrSafe" if vba7 else "has PtrSafe, which VB6 does not know"))
            if library != LIBRARY:
                problem(f"{path.name}: {name} is declared from {library!r}, not {LIBRARY!r}")
            kinds = [vb_kind(p, vba7) for p in parameters.split(",")] if parameters.strip() else []
            functions[name] = (vb_kind("ByVal result As " + result, vba7), kinds)
        declared[branch] = functions
    return declared, constants


# --- the comparison ------------------------------------------------------

def compare_constants(where, got, wanted):
    for name, value in wanted.items():
        if name not in got:
            problem(f"{where}: {name} is missing")
        elif got[name] != value:
            problem(f"{where}: {name} is {got[name]}, the header's is {value}")
    for name in sorted(set(got) - set(wanted)):
        problem(f"{where}: {name} is not in the header")


def compare_functions(where, got, wanted, matches):
    for name, (result, parameters) in wanted.items():
        if name not in got:
            problem(f"{where}: {name} is not declared")
            continue
        got_result, got_parameters = got[name]
        if not matches(got_result, result):
            problem(f"{where}: {name} returns {got_result}, the header's {result}")
        if len(got_parameters) != len(parameters) or not all(map(matches, got_parameters, parameters)):
            problem(f"{where}: {name} takes ({', '.join(got_parameters)}), the header's ({', '.join(parameters)})")
    for name in sorted(set(got) - set(wanted)):
        problem(f"{where}: {name} is not in the header")


def main():
    folder = Path(sys.argv[1])
    functions, callbacks, constants = read_header(folder / "reader_dravik.h")

    pascal_functions, pascal_callbacks, pascal_constants = read_pascal(folder / "ReaderDravik.pas")
    compare_constants("ReaderDravik.pas", pascal_constants, constants)
    compare_functions("ReaderDravik.pas", pascal_functions, functions, lambda a, b: a == b)
    for name, parameters in callbacks.items():
        if pascal_callbacks.get(name) != parameters:
            problem(f"ReaderDravik.pas: T{name} takes ({', '.join(pascal_callbacks.get(name, ['missing']))}), "
                    f"the header's ({', '.join(parameters)})")

    vb_branches, vb_constants = read_vb(folder / "ReaderDravik.bas")
    compare_constants("ReaderDravik.bas", vb_constants, constants)
    for branch, vb_functions in vb_branches.items():
        compare_functions(f"ReaderDravik.bas ({branch})", vb_functions, functions,
                          lambda a, b, vba7=(branch == "VBA7"): vb_matches(a, b, vba7))

    for line in problems:
        print("MISMATCH", line)
    if problems:
        return 1
    print(f"ReaderDravik.pas and ReaderDravik.bas match reader_dravik.h: {len(functions)} functions, "
          f"{len(callbacks)} callback types, {len(constants)} constants")
    return 0


if __name__ == "__main__":
    sys.exit(main())
