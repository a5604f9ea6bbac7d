"""The working folder: the one place the page may read and write. Whatever name is typed into the page is
taken inside it: absolute names, '..' and symbolic links that lead out are refused, and a file is written
over only when this viewer wrote it (a frame or settings file of its own). Messages give names relative
to the folder and never quote a file's content, so the page learns nothing of files outside it."""
from __future__ import annotations

import json
import os
import pathlib
import stat
import tempfile
from typing import IO, Any, Callable, Dict, List, Tuple

from zemb.frame_file import write_atomically


class Refused(ValueError):
    """A name the working folder does not allow, or a file it will not read or overwrite."""


FRAME, JSON = ".npz", ".json"


class WorkingFolder:
    def __init__(self, root: "os.PathLike[str] | str") -> None:
        self.root = pathlib.Path(root).resolve()
        if not self.root.is_dir():
            raise NotADirectoryError(f"the working folder {self.root} is no folder")
        self._written: Dict[pathlib.Path, Tuple[int, int]] = {}  # path -> (device, inode) as written

    # Names ------------------------------------------------------------------------------------------------

    def path(self, name: str) -> pathlib.Path:
        """Where `name` (relative to the folder) leads, every symbolic link followed; Refused unless that
        is inside the folder."""
        name = name.strip()
        if not name or "\x00" in name:
            raise Refused("give a file name inside the working folder")
        given = pathlib.PurePosixPath(name)
        if given.is_absolute() or name.startswith("~"):
            raise Refused("absolute names are refused: give a name relative to the working folder")
        if ".." in given.parts:
            raise Refused("'..' is refused: names stay inside the working folder")
        resolved = self.root.joinpath(*given.parts).resolve()
        if resolved != self.root and self.root not in resolved.parents:
            raise Refused("that name leads out of the working folder through a symbolic link")
        return resolved

    def shown(self, path: pathlib.Path) -> str:
        """`path` (inside the folder) as the page names it."""
        return path.relative_to(self.root).as_posix() or "."

    # Reading ----------------------------------------------------------------------------------------------

    def existing_file(self, name: str, suffix: str) -> pathlib.Path:
        path = self.path(name)
        if path.suffix.lower() != suffix:
            raise Refused(f"only {suffix} files are read here")
        if not path.is_file():
            raise Refused(f"{self.shown(path)} is no file in the working folder")
        return path

    def json_file(self, name: str) -> Tuple[pathlib.Path, Any]:
        """A JSON file in the folder and its content; a file that is not JSON is refused by where it
        stops being JSON (not by what it holds)."""
        path = self.existing_file(name, JSON)
        try:
            return path, json.loads(path.read_bytes())
        except UnicodeDecodeError:
            raise Refused(f"{self.shown(path)} is not UTF-8 text") from None
        except json.JSONDecodeError as error:
            raise Refused(f"{self.shown(path)} is not JSON (line {error.lineno}, column {error.colno})") from None

    def frames_in(self, name: str) -> List[pathlib.Path]:
        """The frame files of a folder inside the working folder, in name order (links that lead out of
        the working folder left out)."""
        folder = self.path(name)
        if not folder.is_dir():
            raise Refused(f"{self.shown(folder)} is no folder in the working folder")
        found = []
        for entry in sorted(folder.glob("*" + FRAME)):
            target = entry.resolve()
            if (target == self.root or self.root in target.parents) and target.is_file():
                found.append(entry)
        if not found:
            raise Refused(f"{self.shown(folder)} holds no frame files")
        return found

    def quiet(self, message: str, path: pathlib.Path) -> str:
        """A library's message about `path` with the path as the page names it."""
        return message.replace(str(path), self.shown(path))

    # Writing ----------------------------------------------------------------------------------------------

    def writable(self, name: str, suffix: str) -> pathlib.Path:
        """Where a new frame or settings file called `name` goes: a new file, or one this viewer wrote and
        nobody has replaced since. Missing folders on the way are made (inside the working folder)."""
        path = self.path(name)
        if path.suffix.lower() != suffix:
            raise Refused(f"the name must end in {suffix}")
        try:
            found = os.lstat(path)
        except FileNotFoundError:
            pass
        else:
            if not stat.S_ISREG(found.st_mode) or self._written.get(path) != (found.st_dev, found.st_ino):
                raise Refused(f"{self.shown(path)} exists and is not a file this viewer wrote: choose another name")
        parent = path.parent
        parent.mkdir(parents=True, exist_ok=True)
        if parent.resolve() != parent:  # a folder swapped for a link while it was made
            raise Refused("that name leads out of the working folder through a symbolic link")
        return path

    def wrote(self, path: pathlib.Path) -> None:
        found = os.lstat(path)
        self._written[path] = (found.st_dev, found.st_ino)

    def write_frame(self, name: str, save: Callable[[pathlib.Path], None]) -> pathlib.Path:
        """`save(path)` writes a frame file at `name`; the path written."""
        path = self.writable(name, FRAME)
        save(path)
        self.wrote(path)
        return path

    def write_through(self, name: str, suffix: str, write: Callable[[str], None]) -> pathlib.Path:
        """A file written by a library that writes to a path it is given (`write(path)`): it writes in a
        private folder, and the result is put at `name` whole or not at all. A failure's message names
        the file by `name`."""
        path = self.writable(name, suffix)
        with tempfile.TemporaryDirectory(prefix="zemb-viewer-") as private:
            made = pathlib.Path(private) / ("written" + suffix)
            try:
                write(str(made))
            except Exception as error:
                raise Refused(str(error).replace(str(made), self.shown(path))) from None
            content = made.read_bytes()
        def put(stream: IO[bytes]) -> None:
            stream.write(content)

        write_atomically(path, put)
        self.wrote(path)
        return path
