"""analyze_ranked: gene tables made by other tools, against the golden exact
tails of tools/make_ranked_golden.py (the command line's tests use them too)."""
import math

import numpy as np
import pandas as pd
import pytest

from conftest import ROOT

RANKED = ROOT / "tests" / "fixtures" / "ranked"


def expected(table):
    golden = pd.read_csv(RANKED / "expected.tsv", sep="\t")
    return golden[golden["table"] == table].set_index("set")


class _nothing:
    def __enter__(self):
        return self

    def __exit__(self, *args):
        return False


@pytest.mark.parametrize("name,read", [
    ("deseq2_results.csv", lambda p: pd.read_csv(p, index_col=0)),
    ("limma_toptable.tsv", lambda p: pd.read_csv(p, sep="\t", index_col=0)),
])
def test_exact_tails_and_directions_match_the_golden_values(name, read):
    import gsengine

    zero = pytest.warns(gsengine.InputWarning, match="table: 1 p-value of 0 .* taken as 1e-08")
    with zero if name.startswith("deseq2") else _nothing():
        result = gsengine.analyze_ranked(read(RANKED / name), str(RANKED / "sets.gmt"), null="exact", threads=2)
    want = expected(name)
    got = result.sets.set_index("name")
    assert sorted(got.index) == sorted(want.index)
    for set_name, row in want.iterrows():
        g = got.loc[set_name]
        assert g["size"] == row["size"]
        assert g["pKS"] == pytest.approx(row["pKS_exact"], rel=1e-5)
        assert g["pLS"] == pytest.approx(row["pLS_exact"], rel=0.03)
        assert g["direction"] == row["direction"]
        assert (g["up"], g["down"]) == (row["up"], row["down"])
        assert g["mean_statistic"] == pytest.approx(row["mean_statistic"], rel=1e-6)
    assert result.settings["design"] == "ranked"
    assert result.settings["genes"] == (480 if name.startswith("deseq2") else 400)


def test_a_series_of_p_values_has_no_direction_and_refusals_name_the_argument():
    import gsengine

    limma = pd.read_csv(RANKED / "limma_toptable.tsv", sep="\t", index_col=0)
    result = gsengine.analyze_ranked(limma["P.Value"], str(RANKED / "sets.gmt"), threads=2)
    assert set(result.sets["direction"]) == {"none"}
    assert (result.genes["statistic"] == 0).all()
    with pytest.raises(ValueError, match="no samples to relabel"):
        gsengine.analyze_ranked(limma, str(RANKED / "sets.gmt"), null="permutation")
    with pytest.raises(ValueError, match="no p-value column among 'logFC', 'AveExpr'"):
        gsengine.analyze_ranked(limma.drop(columns=["P.Value"]), str(RANKED / "sets.gmt"))
    bad = limma.copy()
    bad.iloc[3, bad.columns.get_loc("P.Value")] = 1.5
    with pytest.raises(ValueError, match=r"line 5 \('GENE\d+'\): the p-value 1.5 \(P.Value\) is outside 0 to 1"):
        gsengine.analyze_ranked(bad, str(RANKED / "sets.gmt"))
    twice = pd.concat([limma, limma.iloc[[0]]])
    with pytest.raises(ValueError, match="1 gene identifier is given again"):
        gsengine.analyze_ranked(twice, str(RANKED / "sets.gmt"))


def test_out_writes_the_folder_and_report_of_the_command_line(tmp_path):
    import gsengine

    limma = pd.read_csv(RANKED / "limma_toptable.tsv", sep="\t", index_col=0)
    result = gsengine.analyze_ranked(limma, str(RANKED / "sets.gmt"), threads=2, out=tmp_path / "limma")
    written = pd.read_csv(tmp_path / "limma" / "results.tsv", sep="\t")
    assert list(written["name"]) == list(result.sets["name"])
    assert np.allclose(written["pKS"], result.sets["pKS"], rtol=1e-5)
    assert (tmp_path / "limma" / "report.html").is_file()
    assert not (tmp_path / "limma" / "LR_data.txt").exists()
