"""Every ```python block of README.md and docs/*.md runs as written: the blocks of one page in order, in
one process, from the root of a fresh copy of the repository, as a reader pasting them would run them.
A fragment that is not meant to run is fenced as `text`."""
import json
import re
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT, child_environment

FENCE = re.compile(r"^```(\S*)[ \t]*$")

# Runs each block of the page given as JSON [(line, code), ...] in one namespace, so that later blocks
# use what earlier ones made; a failure's traceback names the page and the block's first line.
RUNNER = """
import json, sys
namespace = {"__name__": "__main__"}
for label, code in json.loads(sys.argv[1]):
    exec(compile(code, label, "exec"), namespace)
"""


def fenced_blocks(text):
    """(first line number, language, code) of every fenced block of a Markdown text."""
    blocks, opened = [], None
    for number, line in enumerate(text.splitlines(), 1):
        fence = FENCE.match(line)
        if opened is None and fence:
            opened, body = (number + 1, fence.group(1)), []
        elif opened is not None and line.rstrip() == "```":
            blocks.append((*opened, "\n".join(body) + "\n"))
            opened = None
        elif opened is not None:
            body.append(line)
    assert opened is None, f"a block opened at line {opened[0] - 1} is never closed"
    return blocks


PAGES = [ROOT / "README.md"] + sorted((ROOT / "docs").glob("*.md"))
PAGES_WITH_CODE = [page for page in PAGES
                   if any(language == "python" for _, language, _ in fenced_blocks(page.read_text()))]


def test_the_block_reader_finds_every_kind_of_block():
    text = "intro\n```python\na = 1\n```\n```text\nfragment(\n```\n```\nplain\n```\n```json\n{}\n```\n"
    assert fenced_blocks(text) == [(3, "python", "a = 1\n"), (6, "text", "fragment(\n"), (9, "", "plain\n"),
                                   (12, "json", "{}\n")]


@pytest.fixture
def fresh_copy(tmp_path):
    """The repository's tracked files as they stand in this checkout (edits included), in a new folder."""
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout
    copy = tmp_path / "repository"
    for name in listed.decode().split("\0"):
        if name and (ROOT / name).is_file():
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, copy / name)
    return copy


@pytest.mark.parametrize("page", PAGES_WITH_CODE, ids=lambda page: page.relative_to(ROOT).as_posix())
def test_the_python_blocks_of_a_page_run_in_order(page, fresh_copy, tmp_path):
    name = page.relative_to(ROOT).as_posix()
    blocks = [(f"{name}:{line}", code) for line, language, code in fenced_blocks(page.read_text())
              if language == "python"]
    environment = child_environment(ZEMB_STATE_DIR=str(tmp_path / "state"))
    for variable in ("ZEMB_DEVICES", "ZEMB_SCENE", "DISPLAY", "WAYLAND_DISPLAY"):
        environment.pop(variable, None)
    result = subprocess.run([sys.executable, "-c", RUNNER, json.dumps(blocks)], cwd=fresh_copy, env=environment,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stderr



def test_the_readme_lists_every_page_once():
    table = (ROOT / "README.md").read_text().split("## The documentation", 1)[1].split("\n## ", 1)[0]
    listed = re.findall(r"^\| \[(docs/[^\]]+\.md)\]\(\1\) \|", table, flags=re.MULTILINE)
    assert sorted(listed) == sorted(page.relative_to(ROOT).as_posix() for page in (ROOT / "docs").glob("*.md"))
