"""Writes the type stub PyZemb.pyi beside a built PyZemb module.

`python make_stub.py DIRECTORY` imports the PyZemb in DIRECTORY, has pybind11-stubgen describe it, and
mends what stubgen cannot know or Python cannot express, so that the stub passes `mypy --strict`:

- C++ type names in signatures, left by functions registered before the class they take or return (the
  registration order is fixed): each becomes the module's class of that name. The Python name is the
  C++ name's last part, or its last two parts joined directly or by "_" (Zemb::Image -> Image,
  Zemb::ImageType::Enum -> ImageTypeEnum, Zemb::X1::CaptureOptions -> X1_CaptureOptions); a name that
  matches no class becomes typing.Any, with a warning in the build's output naming it.
- Enumeration members named "None" (ImageTypeEnum.None, PointMapTypeEnum.None and the module attribute),
  which exist but are no valid identifier in Python source: left out of the stub, with a comment, and
  reached with getattr as always.

- Text parameters: every `str` parameter of the module is a C text, which also takes bytes, bytearray and
  None (a null pointer); the stub says so, so that mypy accepts what the module accepts.
- Parameter names and docstrings: the module registers most parameters without names (arg0, arg1, which
  take no keyword) and gives its callables no text; stub_texts.py gathers the names and a one-line text
  per overload from beside each binding, written into the stub here. An unnamed parameter gets its name and stays positional-only
  ("/" after the last of them); a named one keeps the module's name, which takes keywords. A callable
  missing from the table, or an overload whose parameters no longer match it, is left as stubgen wrote
  it, with a warning in the build's output.
- Default values that have no source form (the repr of a record, <PyZemb.Size object at 0x...>): written
  as "...", which a stub may use for any default.

Enumeration defaults such as <PointMapUnitEnum.Millimeter: 1> are resolved by stubgen itself, told where
each enumeration class of the module lives, and NumPy array parameters are written with their dtype
(numpy.ndarray[typing.Any, numpy.dtype[numpy.float64]]). Apart from the table of names and texts, nothing
here lists the module's members: new classes and functions are described as they are registered.
"""
import ast
import os
import pathlib
import re
import subprocess
import sys
import tempfile

from stub_texts import TEXTS

MODULE = "PyZemb"
CPP_NAME = re.compile(r"\b[A-Za-z_]\w*(?:::(?:[A-Za-z_]\w*|\(anonymous namespace\)))+")


def load_module(directory):
    sys.path.insert(0, str(directory))
    return __import__(MODULE)


def module_classes(module):
    return {name: value for name, value in vars(module).items() if isinstance(value, type)}


def run_stubgen(directory, classes, output):
    enums = [name for name, cls in classes.items() if hasattr(cls, "__members__")]
    command = [sys.executable, "-m", "pybind11_stubgen", MODULE, "-o", str(output),
               "--ignore-invalid-expressions", CPP_NAME.pattern, "--print-invalid-expressions-as-is",
               "--numpy-array-use-type-var"]
    for name in enums:
        command += ["--enum-class-locations", f"{name}:{MODULE}"]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(directory), os.environ.get("PYTHONPATH", "")]))
    subprocess.run(command, check=True, env=env)
    return (output / f"{MODULE}.pyi").read_text()


def python_name(cpp_name, classes):
    parts = [part for part in cpp_name.split("::") if part != "(anonymous namespace)"]
    candidates = [parts[-1]]
    if len(parts) >= 2:
        candidates += [parts[-2] + parts[-1], parts[-2] + "_" + parts[-1]]
    for candidate in candidates:
        if candidate in classes:
            return candidate
    print(f"make_stub: warning: the C++ type {cpp_name} in a signature matches no class of {MODULE} (tried "
          f"{', '.join(candidates)}); the stub says typing.Any there", file=sys.stderr)
    return "typing.Any"


TEXT_PARAMETER = re.compile(r"(\b\w+: )str(?=[,)])")


def texts_as_accepted(line):
    """A def line with its str parameters (not its result) written as the texts they take."""
    if not line.lstrip().startswith("def "):
        return line
    parameters, arrow, result = line.rpartition(") ->")
    if not arrow:
        return line
    return TEXT_PARAMETER.sub(r"\1str | bytes | bytearray | None", parameters + ")")[:-1] + arrow + result


UNNAMED = re.compile(r"arg\d+")
DEFINITION = re.compile(r"^(\s*)def (\w+)\((.*)\)( -> .*:)$")


def warn(message):
    print(f"make_stub: warning: {message}", file=sys.stderr)


def split_parameters(text):
    """The parameters of a def line, split at the commas outside brackets, defaults and all."""
    parts, depth, current = [], 0, ""
    for char in text:
        depth += (char in "([{<") - (char in ")]}>")
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    return parts + [current.strip()] if current.strip() else parts


def named(parameters, names, where):
    """The parameters with each argN renamed from names and "/" after the last of them, or None when the
    table's names do not fit the module's parameters."""
    own = [part for part in parameters if part not in ("/", "*") and part.split(":")[0] != "self"]
    if len(own) != len(names):
        warn(f"{where} has {len(own)} parameters but stub_texts.py names {len(names)}; left unnamed")
        return None
    renamed, last_unnamed, given = [], -1, iter(names)
    for part in parameters:
        name, sep, rest = part.partition(":")
        if part not in ("/", "*") and name != "self":
            wanted = next(given)
            if UNNAMED.fullmatch(name):
                part, last_unnamed = wanted + sep + rest, len(renamed)
            elif name != wanted:
                warn(f"{where}: the module names {name} what stub_texts.py calls {wanted}; the module's name kept")
        renamed.append(part)
    if last_unnamed >= 0 and "/" not in renamed:
        renamed.insert(last_unnamed + 1, "/")
    return renamed


def docstring(text):
    return '"""' + text.replace("\\", "\\\\").replace('"', '\\"') + '"""'


def named_and_described(stub, module):
    """The stub with the names and one-line texts of stub_texts.py written into each callable's overloads."""
    owner, seen, lines, decorators = None, {}, stub.split("\n"), []
    for number, line in enumerate(lines):
        cls = re.match(r"class (\w+)\b", line)
        if cls:
            owner = cls.group(1)
        definition = DEFINITION.match(line)
        if line.lstrip().startswith("@"):
            decorators.append(line.strip())
            continue
        property_accessor = any(d == "@property" or d.endswith(".setter") for d in decorators)
        decorators = []
        if not definition or property_accessor:
            continue
        indent, name, parameters, result = definition.groups()
        path = f"{owner}.{name}" if indent else name
        if not indent:
            owner = None
        index = seen.get(path, 0)
        seen[path] = index + 1
        entry = TEXTS.get(path)
        if entry is None:
            enum = hasattr(getattr(module, owner or "", None), "__members__")
            if not enum and (name == "__init__" or not name.startswith("_")):
                warn(f"{path} has no entry in stub_texts.py: no parameter names or docstring in the stub")
            continue
        if index >= len(entry):
            warn(f"{path} has more overloads than stub_texts.py describes")
            continue
        names, text = entry[index]
        renamed = named(split_parameters(parameters), names, f"{path} (overload {index + 1})")
        if renamed is not None:
            lines[number] = f"{indent}def {name}({', '.join(renamed)}){result}"
        body = lines[number + 1] if number + 1 < len(lines) else ""
        if body.strip() == "...":
            lines[number + 1] = body.replace("...", docstring(text))
        elif not body.strip().startswith('"""'):
            warn(f"{path}: unexpected body {body.strip()!r}; no docstring added")
    return "\n".join(lines)


def mend(stub, module):
    classes = module_classes(module)
    stub = named_and_described(stub, module)
    stub = CPP_NAME.sub(lambda match: python_name(match.group(0), classes), stub)
    stub = "\n".join(texts_as_accepted(line) for line in stub.split("\n"))
    stub = re.sub(r"(: [^=,()]+ = )<[^<>]*>", r"\1...", stub)
    stub = re.sub(r"^(\s*)None: (.*)$", r"\1# None: \2  (a member named None: reach it with getattr)", stub,
                  flags=re.M)
    stub = stub.replace("'None', ", "")
    ast.parse(stub)  # a stub that is no valid Python stops the build here
    return stub


def main():
    directory = pathlib.Path(sys.argv[1]).resolve()
    module = load_module(directory)
    with tempfile.TemporaryDirectory() as output:
        stub = run_stubgen(directory, module_classes(module), pathlib.Path(output))
    (directory / f"{MODULE}.pyi").write_text(mend(stub, module))


if __name__ == "__main__":
    main()
