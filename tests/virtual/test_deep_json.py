"""Every JSON file the library reads (settings, a device's saved capture options, catalogues, scenes) is
refused with Error_BadFormat when its lists or objects nest deeper than the library's bound, however
deep: a file nested 200,000 levels once overflowed the stack. Each case runs in a child interpreter."""
import json

import pytest

from child import X1_MINI, run_child

BAD_FORMAT = -9
BOUND = 64


def nested(depth):
    return "[" * depth + "]" * depth


def settings_file(key, value):
    """A settings file of the shape the library writes, with `key` holding `value` (JSON text)."""
    fields = {"format": '"zemb camera settings"', "version": "1", "kind": '"X1"', "model": '"Zemb X1 Mini"',
              "capture_options": "{}", "custom_transform": "{}", "balance_ratios": "[1, 1, 1]", "bandwidth": "1"}
    fields[key] = value
    return "{" + ", ".join(f'"{name}": {text}' for name, text in fields.items()) + "}"


# Each reader: the Python that makes it read `path` in the child, leaving (code, message) in `seen`.
READERS = {
    "LoadSettingFromFile": f"""
        cam = z.X1.Create(z.SystemFindDevice("{X1_MINI}")); assert cam.Open()
        ok = cam.LoadSettingFromFile(path)
        seen = [ok, z.GetLastError(), z.GetLastErrorMessage()]""",
    "LoadCaptureOptionParameters": f"""
        cam = z.X1.Create(z.SystemFindDevice("{X1_MINI}")); assert cam.Open()
        assert cam.SaveCaptureOptionParameters(z.X1_CaptureOptions())
        saved = [f for f in os.listdir(state) if f.endswith("-capture-options.json")]
        assert len(saved) == 1, saved
        shutil.copy(path, os.path.join(state, saved[0]))
        ok = cam.LoadCaptureOptionParameters()[0]
        seen = [ok, z.GetLastError(), z.GetLastErrorMessage()]""",
    "load_catalogue": """
        z.SystemShutdown()
        try:
            zemb_virtual.load_catalogue(path)
            seen = [True, 0, ""]
        except zemb_virtual.ZembVirtualError as error:
            seen = [False, error.code, error.message]""",
    "load_scene": """
        try:
            zemb_virtual.load_scene(path)
            seen = [True, 0, ""]
        except zemb_virtual.ZembVirtualError as error:
            seen = [False, error.code, error.message]""",
}


def read_in_child(reader, text, tmp_path, monkeypatch):
    state = tmp_path / "state"
    state.mkdir()
    monkeypatch.setenv("ZEMB_STATE_DIR", str(state))
    path = tmp_path / "deep.json"
    path.write_text(text)
    return run_child(f"""
        import os, shutil
        import zemb_virtual
        path, state = {str(path)!r}, {str(state)!r}
        """ + READERS[reader] + """
        print(json.dumps(seen))
    """)


@pytest.mark.parametrize("reader", sorted(READERS))
@pytest.mark.parametrize("depth", [BOUND + 1, 200_000])
@pytest.mark.parametrize("where", ["top level", "version"])
def test_json_nested_too_deep_is_refused(reader, depth, where, tmp_path, monkeypatch):
    text = nested(depth) if where == "top level" else '{"version": ' + nested(depth) + "}"
    ok, code, message = read_in_child(reader, text, tmp_path, monkeypatch)
    assert (ok, code) == (False, BAD_FORMAT) and f"nest deeper than {BOUND} levels" in message


@pytest.mark.parametrize("key", ["version", "kind", "capture_options"])
def test_nesting_inside_a_settings_file_is_refused(key, tmp_path, monkeypatch):
    """The members a fault message quotes (version, kind) once took the process down, deep enough."""
    ok, code, message = read_in_child("LoadSettingFromFile", settings_file(key, nested(200_000)), tmp_path,
                                      monkeypatch)
    assert (ok, code) == (False, BAD_FORMAT) and f"nest deeper than {BOUND} levels" in message


@pytest.mark.parametrize("reader", sorted(READERS))
def test_nesting_within_the_bound_is_read_as_before(reader, tmp_path, monkeypatch):
    """At the bound the file parses, and each reader refuses it for its content, as any other file of
    the wrong shape."""
    ok, code, message = read_in_child(reader, json.dumps({"x": json.loads(nested(BOUND - 1))}), tmp_path,
                                      monkeypatch)
    assert (ok, code) == (False, BAD_FORMAT) and "nest deeper" not in message and "not valid JSON" not in message
