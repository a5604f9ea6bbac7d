"""The type stub made beside the module at build time describes the module as it is."""
import ast
import re
import sys
import types

import pytest

from conftest import MODULE_DIR, ROOT

sys.path.insert(0, str(ROOT / "src" / "module"))
import make_stub  # noqa: E402  (beside the table it applies)
from stub_texts import TEXTS  # noqa: E402

UNNAMED = re.compile(r"arg\d+")
# The only callables the module itself gives a text; all others show their signatures alone at run time.
RUNTIME_TEXTS = {"ImageDestroy", "SystemInit", "SystemIsInited", "SystemShutdown", "SystemFindDevice"}


@pytest.fixture(scope="module")
def stub():
    """Names defined at the stub's top level, and each class's names."""
    tree = ast.parse((MODULE_DIR / "PyZemb.pyi").read_text())
    top, classes = set(), {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            top.add(node.name)
            classes[node.name] = {item.name if isinstance(item, (ast.FunctionDef, ast.ClassDef)) else item.target.id
                                  for item in node.body if isinstance(item, (ast.FunctionDef, ast.AnnAssign))}
        elif isinstance(node, ast.FunctionDef):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
    return top, classes


def public(names):
    # "None" is an enumeration member's name that Python source cannot spell; the stub leaves it out.
    return {name for name in names if not name.startswith("_") and name != "None"}


def test_every_module_name_and_class_member_is_in_the_stub(zemb, stub):
    top, classes = stub
    assert public(vars(zemb)) <= top
    for name, value in vars(zemb).items():
        if isinstance(value, type):
            assert public(vars(value)) <= classes[name], name


def test_the_stub_names_python_types_only():
    text = (MODULE_DIR / "PyZemb.pyi").read_text()
    assert "::" not in text and "<" not in text.replace("<=", "")
    assert "def GetNormalDataPtr(self) -> NormalData:" in text


def test_text_parameters_take_what_the_module_accepts(zemb, tmp_path):
    """Paths may be given as bytes, and None reaches the library as a null path: the stub says both, and
    only for parameters, so results stay str."""
    text = (MODULE_DIR / "PyZemb.pyi").read_text()
    accepted = "str | bytes | bytearray | None"
    assert f"def SaveImage(self, filename: {accepted}, /) -> bool:" in text
    assert f"def SystemFindDevice(serialNumber: {accepted}) -> Device:" in text
    assert "def name(self) -> str:" in text and ") -> str | bytes" not in text
    image = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(2, 2))
    try:
        assert image.SaveImage(str(tmp_path / "image.png").encode()) is True
        assert image.SaveImage(bytearray(str(tmp_path / "again.png").encode())) is True
        assert image.SaveImage(None) is False
    finally:
        zemb.ImageDestroy(image)


def module_callables(module):
    """(path, function) for the module's functions and its classes' methods and constructors, as the table
    names them. Enumerations are left out: their members are pybind11's own."""
    for name, value in vars(module).items():
        if name.startswith("_"):
            continue
        if isinstance(value, types.BuiltinFunctionType):
            yield name, value
        elif isinstance(value, type) and not hasattr(value, "__members__"):
            for member, attribute in vars(value).items():
                function = getattr(attribute, "__func__", attribute)  # static and instance methods alike
                if (member == "__init__" or not member.startswith("_")) and \
                        isinstance(function, types.BuiltinFunctionType):
                    yield f"{name}.{member}", function


def runtime_overloads(function):
    """(parameter names without self, lines of text) of each overload, as the module's docstring shows them."""
    doc = function.__doc__ or ""
    if "\nOverloaded function.\n" in doc:
        entries = [entry for entry in re.split(r"\n\d+\. ", doc.split("\nOverloaded function.\n", 1)[1])
                   if entry.strip()]
    else:
        entries = [doc]
    result = []
    for entry in entries:
        signature, *text = entry.strip("\n").split("\n")
        inner = signature[signature.index("(") + 1:signature.rindex(") -> ")]
        names = [part.split(":")[0] for part in make_stub.split_parameters(inner)]
        result.append(([name for name in names if name != "self"], [line for line in text if line.strip()]))
    return result


@pytest.fixture(scope="module")
def runtime(zemb):
    return {path: runtime_overloads(function) for path, function in module_callables(zemb)}


@pytest.fixture(scope="module")
def stub_overloads(zemb):
    """path -> [(positional-only names, other names, docstring)] of each def the table covers, in order."""
    found = {}
    for node in ast.parse((MODULE_DIR / "PyZemb.pyi").read_text()).body:
        owner = node.name + "." if isinstance(node, ast.ClassDef) else ""
        if owner and hasattr(getattr(zemb, node.name), "__members__"):
            continue
        for item in node.body if owner else [node]:
            if not isinstance(item, ast.FunctionDef) or (item.name.startswith("_") and item.name != "__init__"):
                continue
            if any(ast.unparse(d) == "property" or ast.unparse(d).endswith(".setter") for d in item.decorator_list):
                continue
            own = [arg.arg for arg in item.args.posonlyargs + item.args.args if arg.arg != "self"]
            positional = [arg.arg for arg in item.args.posonlyargs if arg.arg != "self"]
            found.setdefault(owner + item.name, []).append(
                (positional, own[len(positional):], ast.get_docstring(item)))
    return found


def test_the_table_describes_every_callable_of_the_module_and_nothing_else(runtime):
    assert len(runtime) > 100  # a walk that found nothing would make the comparison below pass
    assert {path: [len(names) for names, _ in overloads] for path, overloads in runtime.items()} == \
        {path: [len(names) for names, _ in overloads] for path, overloads in TEXTS.items()}


def test_the_module_keeps_unnamed_parameters_and_no_docstrings_of_its_own(runtime):
    """Unnamed parameters show as argN and take no keyword; only a few callables carry a text at run time."""
    with_text = {path for path, overloads in runtime.items() if any(text for _, text in overloads)}
    assert with_text == RUNTIME_TEXTS
    assert runtime["X1.Capture"][0][0] == ["arg0"] and runtime["Size.__init__"][1][0] == ["arg0", "arg1"]


def test_the_stub_names_every_parameter_and_marks_those_that_take_no_keyword(runtime, stub_overloads):
    """Where the module shows argN (no keyword taken) the stub has the table's name before "/"; a parameter
    the module names keeps that name and takes keywords in the stub too."""
    text = (MODULE_DIR / "PyZemb.pyi").read_text()
    everywhere = [arg.arg for node in ast.walk(ast.parse(text)) if isinstance(node, ast.FunctionDef)
                  for arg in node.args.posonlyargs + node.args.args + node.args.kwonlyargs]
    assert everywhere and not [name for name in everywhere if UNNAMED.fullmatch(name)]
    expected = {path: [([table for table, own in zip(TEXTS[path][index][0], names) if UNNAMED.fullmatch(own)],
                        [own for own in names if not UNNAMED.fullmatch(own)])
                       for index, (names, _) in enumerate(overloads)]
                for path, overloads in runtime.items()}
    assert {path: [(positional, named) for positional, named, _ in overloads]
            for path, overloads in stub_overloads.items()} == expected
    assert "def Capture(self, opts: X1_CaptureOptions, /) -> bool:" in text
    assert "def Destroy(camera: X2, /) -> None:" in text
    assert "def Capture2D(self, cid: CameraID, opts: X2_CaptureOptions) -> bool:" in text  # keywords taken


def test_every_callable_in_the_stub_has_its_one_line_docstring(stub_overloads):
    docstrings = {path: [doc for _, _, doc in overloads] for path, overloads in stub_overloads.items()}
    assert docstrings == {path: [text for _, text in overloads] for path, overloads in TEXTS.items()}
    assert all(text.strip() and "\n" not in text for overloads in TEXTS.values() for _, text in overloads)


@pytest.mark.parametrize(
    "parameters, names, expected",
    [
        ("self, arg0: int", ("index",), "self, index: int, /"),
        ("arg0: Image, arg1: str = 'x'", ("img", "path"), "img: Image, path: str = 'x', /"),
        ("self, arg0: list[int, int], arg1: dict[str, int]", ("a", "b"),
         "self, a: list[int, int], b: dict[str, int], /"),
        ("self, opts: Options, roi: ROI = <ROI>", ("opts", "roi"), "self, opts: Options, roi: ROI = <ROI>"),
        ("self", (), "self"),
        ("self, arg0: int", ("index", "extra"), None),
        ("self, opts: Options", ("options",), "self, opts: Options"),
    ],
    ids=["method", "function with default", "commas in types", "keywords kept", "no parameters",
         "table out of date", "module's own name wins"],
)
def test_names_are_applied_only_where_they_fit(parameters, names, expected, capsys):
    renamed = make_stub.named(make_stub.split_parameters(parameters), names, "f")
    assert (None if renamed is None else ", ".join(renamed)) == expected
    warned = capsys.readouterr().err
    assert ("warning" in warned) == (expected is None or "options" in names)
