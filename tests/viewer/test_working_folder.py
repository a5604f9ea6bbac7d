"""The working folder: names typed into the page lead only inside it, and nothing that the viewer did not
write is written over; refusals name nothing outside and quote nothing."""
import os

import pytest

from zemb.viewer.folder import FRAME, JSON, Refused, WorkingFolder

SECRET = "do not show me"


@pytest.fixture
def folders(tmp_path):
    """A working folder beside an outside one holding a file, with links from inside to both."""
    inside, outside = tmp_path / "work", tmp_path / "outside"
    inside.mkdir()
    outside.mkdir()
    (outside / "secret.json").write_text(SECRET)
    (outside / "frame.npz").write_text(SECRET)
    (inside / "notes.json").write_text('{"mine": true}')
    (inside / "frames").mkdir()
    os.symlink(outside, inside / "out-link")
    os.symlink(outside / "secret.json", inside / "secret-link.json")
    os.symlink(outside / "frame.npz", inside / "frames" / "outside-frame.npz")
    os.symlink(inside / "notes.json", inside / "notes-link.json")
    return WorkingFolder(inside), inside, outside


REFUSED_NAMES = [
    ("", "give a file name"),
    ("/etc/passwd", "absolute names are refused"),
    ("~/x.json", "absolute names are refused"),
    ("../outside/secret.json", "'..' is refused"),
    ("frames/../../outside/secret.json", "'..' is refused"),
    ("out-link/secret.json", "leads out of the working folder"),
    ("secret-link.json", "leads out of the working folder"),
]


@pytest.mark.parametrize("name, reason", REFUSED_NAMES)
@pytest.mark.parametrize("use", ["read", "write", "folder"])
def test_names_that_lead_out_are_refused(folders, name, reason, use):
    folder, _, outside = folders
    with pytest.raises(Refused) as refused:
        if use == "read":
            folder.json_file(name)
        elif use == "write":
            folder.write_through(name, JSON, lambda path: open(path, "w").write("{}"))
        else:
            folder.frames_in(name)
    assert reason in str(refused.value)
    assert "outside" not in str(refused.value) and SECRET not in str(refused.value)
    assert (outside / "secret.json").read_text() == SECRET and sorted(p.name for p in outside.iterdir()) == [
        "frame.npz", "secret.json"]


def test_only_files_it_wrote_are_written_over(folders):
    folder, inside, _ = folders
    write = lambda text: lambda path: open(path, "w").write(text)  # noqa: E731
    # A file it did not write, and one reached through a link inside: refused, untouched.
    for name in ("notes.json", "notes-link.json"):
        with pytest.raises(Refused, match="not a file this viewer wrote"):
            folder.write_through(name, JSON, write("{}"))
    assert (inside / "notes.json").read_text() == '{"mine": true}'
    # Its own file, again and again, in a folder it makes on the way.
    for text in ("1", "2"):
        path = folder.write_through("out/settings.json", JSON, write(text))
        assert path.read_text() == text
    # Replaced behind its back: no longer its own.
    path.unlink()
    path.write_text("someone else's")
    with pytest.raises(Refused, match="not a file this viewer wrote"):
        folder.write_through("out/settings.json", JSON, write("3"))
    with pytest.raises(Refused, match=r"must end in \.npz"):
        folder.write_frame("out/frame.json", lambda path: None)


def test_reading_names_files_as_the_page_does(folders):
    folder, inside, _ = folders
    (inside / "broken.json").write_text('{"a": 1,\n  ' + SECRET)
    with pytest.raises(Refused) as refused:
        folder.json_file("broken.json")
    assert str(refused.value) == "broken.json is not JSON (line 2, column 3)"
    with pytest.raises(Refused, match="missing.json is no file"):
        folder.json_file("missing.json")
    assert folder.json_file("notes-link.json")[1] == {"mine": True}  # a link that stays inside
    (inside / "frames" / "a.npz").write_bytes(b"")
    assert [p.name for p in folder.frames_in("frames")] == ["a.npz"]  # the link out is left out
    assert FRAME == ".npz"
