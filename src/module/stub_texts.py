"""Parameter names and one-line descriptions that the type stub PyZemb.pyi gives each callable.

The running module registers most parameters without names (they show as arg0, arg1 and are positional
only) and its callables carry no docstrings; the stub is where editors and readers get both. Each binding
source keeps the texts of what it registers at its end, under "texts of the type stub":

    // stub: Class.method(first, second)
    //     One line saying what it does, continued on lines
    //     of the same indent.

one entry per overload, in registration order ("Function", "Class.method", "Class.__init__"). TEXTS is
that table gathered from every source of src/bindings and src/module: each callable mapped to its
overloads, each as (parameter names without self, the line). make_stub.py applies it to the stub
pybind11-stubgen writes; a callable added to the module needs its entry beside its binding, and the stub
test fails while one is missing.
"""
import pathlib
import re

HERE = pathlib.Path(__file__).resolve().parent
SOURCES = sorted([*HERE.glob("*.cpp"), *HERE.glob("*.h"), *(HERE.parent / "bindings").glob("*.cpp"),
                  *(HERE.parent / "bindings").glob("*.h")])
ENTRY = re.compile(r"// stub: ([\w.]+)\(([^)]*)\)$")
CONTINUED = "//     "


def texts_of(source):
    """The (callable, parameter names, line) entries of one source, in order."""
    entries, lines = [], source.read_text(encoding="utf-8").splitlines()
    for number, line in enumerate(lines):
        entry = ENTRY.match(line)
        if not entry:
            continue
        parts = []
        for following in lines[number + 1:]:
            if not following.startswith(CONTINUED):
                break
            parts.append(following[len(CONTINUED):].strip())
        if not parts:
            raise ValueError(f"{source}:{number + 1}: {entry.group(1)} has no text")
        names = tuple(name.strip() for name in entry.group(2).split(",") if name.strip())
        entries.append((entry.group(1), names, " ".join(parts)))
    return entries


def gathered():
    table, found_in = {}, {}
    for source in SOURCES:
        for path, names, text in texts_of(source):
            if found_in.setdefault(path, source) != source:
                raise ValueError(f"{path} has texts in {found_in[path]} and {source}: keep them beside one binding")
            table.setdefault(path, []).append((names, text))
    return table


TEXTS = gathered()
