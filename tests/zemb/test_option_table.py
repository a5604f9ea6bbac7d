"""The capture option table the build ships in the zemb package: it agrees with the records the module
binds, and docs/capture-options.md shows it as it is."""
import re

import pytest

from conftest import ROOT

KINDS = ("X1", "X2")


def doc_text():
    return (ROOT / "docs" / "capture-options.md").read_text(encoding="utf-8")


def record(kind):
    import PyZemb

    return PyZemb.X1_CaptureOptions() if kind == "X1" else PyZemb.X2_CaptureOptions()


@pytest.mark.parametrize("kind", KINDS)
def test_the_doc_table_is_the_one_the_data_makes(kind):
    from zemb import option_table

    match = re.search(rf"<!-- option table {kind} -->\n(.*?)<!-- option table end -->", doc_text(), re.S)
    assert match, f"docs/capture-options.md has no option table of the {kind}"
    assert match.group(1) == option_table.markdown(kind), (
        f"docs/capture-options.md differs from the option table; the {kind} table is now:\n"
        + option_table.markdown(kind))


def effect_rows(section):
    """The members the effect table of one section of the doc names (its rows' first cells)."""
    names = []
    for line in section.splitlines():
        if line.startswith("| `") and line.count(" | ") == 2:
            names += re.findall(r"`([a-z_0-9]+)(?:\[i\])?`", line.split(" | ")[0])
    return names


def test_the_effect_tables_cover_every_member_once():
    from zemb import option_table

    x1_part, x2_part = doc_text().split("# X2 capture options")
    x1 = [o["name"] for o in option_table.options("X1")]
    x2_only = [o["name"] for o in option_table.options("X2") if o["name"] not in x1]
    # An X2's transform_to_camera is a camera, not a flag: its own row.
    assert sorted(effect_rows(x1_part)) == sorted(x1)
    assert sorted(effect_rows(x2_part)) == sorted(x2_only + ["transform_to_camera"])


@pytest.mark.parametrize("kind", KINDS)
def test_members_and_defaults_are_those_of_the_bound_record(kind):
    import zemb
    from zemb import option_table

    defaults = zemb.options_to_dict(record(kind))
    table = {o["name"]: o for o in option_table.options(kind)}
    assert set(table) == set(defaults)
    for name, entry in table.items():
        expected = defaults[name]
        if entry["type"] == "roi":
            expected = [expected[field] for field in ("x", "y", "width", "height")]
        assert entry["default"] == pytest.approx(expected), name
        assert entry["entries"] == (len(expected) if isinstance(expected, list) and entry["type"] != "roi" else 1)


@pytest.mark.parametrize("kind", KINDS)
def test_every_member_has_a_group_a_meaning_and_a_range(kind):
    from zemb import option_table

    groups = option_table.groups()
    shown = [o["group"] for o in option_table.options(kind)]
    # Members come group by group, in the groups' order.
    assert shown == sorted(shown, key=groups.index)
    for entry in option_table.options(kind):
        assert entry["meaning"] and "\n" not in entry["meaning"] and "|" not in entry["meaning"], entry["name"]
        if entry["type"] == "enum":
            assert entry["values"] and entry["enum"], entry["name"]
        elif entry["type"] not in ("bool", "roi"):
            assert entry["min"] <= entry["max"], entry["name"]


def test_a_change_to_the_data_shows_in_the_doc_check(monkeypatch):
    """The doc check compares against the data, not against itself: a changed range makes another table."""
    from zemb import option_table

    before = option_table.markdown("X1")
    changed = dict(option_table.table())
    changed["X1"] = [dict(o, max=99.0) if o["name"] == "scan_times" else o for o in changed["X1"]]
    monkeypatch.setattr(option_table, "table", lambda: changed)
    after = option_table.markdown("X1")
    assert after != before and "| 1 to 99 |" in after
