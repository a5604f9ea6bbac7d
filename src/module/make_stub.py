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
- Default values that have no source form (the repr of a record, <PyZemb.Size object at 0x...>): written
  as "...", which a stub may use for any default.

Enumeration defaults such as <PointMapUnitEnum.Millimeter: 1> are resolved by stubgen itself, told where
each enumeration class of the module lives, and NumPy array parameters are written with their dtype
(numpy.ndarray[typing.Any, numpy.dtype[numpy.float64]]). Nothing here lists the module's members: new classes and
functions are described as they are registered.
"""
import ast
import os
import pathlib
import re
import subprocess
import sys
import tempfile

MODULE = "PyZemb"
CPP_NAME = re.compile(r"\b[A-Za-z_]\w*(?:::(?:[A-Za-z_]\w*|\(anonymous namespace\)))+")


def module_classes(directory):
    sys.path.insert(0, str(directory))
    module = __import__(MODULE)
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


def mend(stub, classes):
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
    classes = module_classes(directory)
    with tempfile.TemporaryDirectory() as output:
        stub = run_stubgen(directory, classes, pathlib.Path(output))
    (directory / f"{MODULE}.pyi").write_text(mend(stub, classes))


if __name__ == "__main__":
    main()
