import gzip

import pytest

import gsengine
from conftest import INFLUENZA


def test_sets_read_as_distinct_members_in_file_order(tmp_path):
    path = tmp_path / "sets.gmt"
    path.write_text("A\tfirst set\tTP53\tMDM2\tTP53\n\nB\tna\tEGFR\t\tKRAS\n")
    assert gsengine.read_gmt(path) == {"A": ["TP53", "MDM2"], "B": ["EGFR", "KRAS"]}
    compressed = tmp_path / "sets.gmt.gz"
    compressed.write_bytes(gzip.compress(b"A\tfirst set\tTP53\tMDM2\n"))
    assert gsengine.read_gmt(compressed) == {"A": ["TP53", "MDM2"]}
    assert len(gsengine.read_gmt(INFLUENZA / "btm.gmt")) == 346


@pytest.mark.parametrize("text, message", [
    ("A first set TP53\n", "line 1: no tab"),
    ("A\td\tX\nA\td\tY\n", "line 2: the set name 'A' is used again"),
    ("\td\tX\n", "line 1: the set has no name"),
    ("", "holds no gene set"),
])
def test_malformed_files_are_refused_with_the_line(tmp_path, text, message):
    path = tmp_path / "bad.gmt"
    path.write_text(text)
    with pytest.raises(ValueError, match=message):
        gsengine.read_gmt(path)


def test_a_missing_file_is_an_os_error(tmp_path):
    with pytest.raises(FileNotFoundError):
        gsengine.read_gmt(tmp_path / "absent.gmt")
