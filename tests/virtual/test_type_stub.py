"""The type stub made beside the module at build time describes the module as it is."""
import ast

import pytest

from conftest import MODULE_DIR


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
    assert f"def SaveImage(self, arg0: {accepted}) -> bool:" in text
    assert f"def SystemFindDevice(serialNumber: {accepted}) -> Device:" in text
    assert "def name(self) -> str:" in text and ") -> str | bytes" not in text
    image = zemb.ImageCreate(zemb.ImageTypeEnum.Mono8, zemb.Size(2, 2))
    try:
        assert image.SaveImage(str(tmp_path / "image.png").encode()) is True
        assert image.SaveImage(bytearray(str(tmp_path / "again.png").encode())) is True
        assert image.SaveImage(None) is False
    finally:
        zemb.ImageDestroy(image)
