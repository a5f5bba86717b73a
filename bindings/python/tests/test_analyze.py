import os
import signal
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import gsengine
from conftest import FIXTURE, paired


def test_sets_get_the_command_lines_numbers_set_by_set(flu):
    expected = pd.read_csv(FIXTURE, sep="\t", quoting=3, keep_default_na=False, float_precision="round_trip")
    result = paired(flu, threads=2)
    # The report lists sets of equal pLS by their statistic; the engine's rank
    # keeps its own order among them. Set by set, the numbers agree.
    sets = result.sets.set_index("name").loc[expected["name"]]
    for column in ("size", "leading_count"):
        assert list(sets[column]) == list(expected[column]), column
    for column in ("statLS", "pLS", "qLS", "statKS", "pKS", "qKS"):
        assert np.allclose(sets[column], expected[column].astype(float), rtol=5e-6, atol=0), column
    assert result.sets["pLS"].is_monotonic_increasing
    assert result.settings["seed"] == 123456789
    assert result.settings["design"] == "paired"
    assert any("fewer than half" in w for w in result.warnings)
    with pytest.warns(gsengine.InputWarning, match="fewer than half"):
        gsengine.analyze(flu["expression"], flu["samples"], flu["gmt"][0], design="paired",
                         class_column="hours", classes=["77", "0"], pair_column="subject", threads=2)


def test_columns_are_typed_and_a_written_folder_holds_the_same_tables(flu, tmp_path):
    out = tmp_path / "flu"
    result = paired(flu, threads=3, out=out)
    sets, genes = result.sets, result.genes
    assert sets["size"].dtype == np.int32 and sets["pLS"].dtype == np.float64
    assert all(isinstance(g, list) for g in sets["leading_genes"])
    assert list(sets["leading_genes"].map(len)) == list(sets["leading_count"])
    for name in ("report.html", "results.tsv", "genes.tsv", "run.json", "LR_data.txt", "DEGs.txt"):
        assert (out / name).is_file(), name

    # The files show p and q to six digits; the tables hold the engine's numbers.
    written = pd.read_csv(out / "results.tsv", sep="\t", quoting=3, keep_default_na=False,
                          float_precision="round_trip")
    lists = ("leading_genes", "leading_up", "leading_down")
    assert list(sets.columns) == list(written.columns)
    for column in written.columns:
        if column in lists or column == "source":
            continue
        if written[column].dtype.kind == "f":
            assert np.allclose(sets[column], written[column], rtol=5e-6, atol=0), column
        else:
            assert list(sets[column]) == list(written[column]), column
    for column in lists:
        assert list(sets[column].map(",".join)) == list(written[column]), column
    assert sets["pLS_exact"].dtype == np.float64 and sets["up"].dtype == np.int32

    table = pd.read_csv(out / "genes.tsv", sep="\t", quoting=3, keep_default_na=False, na_values=["NA"],
                        float_precision="round_trip")
    assert list(genes.columns) == list(table.columns)
    for column in table.columns:
        if table[column].dtype.kind == "f":
            assert np.allclose(genes[column], table[column], rtol=5e-6, atol=0, equal_nan=True), column
        else:
            assert list(genes[column].astype(str)) == list(table[column].astype(str)), column


def test_numpy_input_and_listed_sets_give_the_same_sets(flu):
    reference = paired(flu, threads=2).sets
    matrix = np.ascontiguousarray(flu["expression"].to_numpy())
    result = paired(flu, expression=matrix, gene_ids=flu["expression"].index,
                    sample_ids=flu["expression"].columns, threads=2)
    assert np.array_equal(result.sets["pLS"], reference["pLS"])

    listed = {}
    for path in flu["gmt"]:
        for name, members in gsengine.read_gmt(path).items():
            listed.setdefault(name, members)
    result = paired(flu, gene_sets=listed, threads=2).sets
    common = sorted(set(result["name"]) & set(reference["name"]))
    assert len(common) > 400
    assert np.array_equal(result.set_index("name").loc[common, "pLS"],
                          reference.set_index("name").loc[common, "pLS"])


def benjamini_hochberg(p):
    """q_i = min over p_j >= p_i of n p_j / rank_j, capped at 1, by its definition."""
    n = len(p)
    order = np.argsort(-p, kind="stable")
    q = np.empty(n)
    running = 1.0
    for k, i in enumerate(order):
        running = min(running, n / (n - k) * p[i])
        q[i] = running
    return q


@pytest.mark.parametrize("mode", ["approximate", "exact", "permutation"])
def test_every_null_mode_runs_and_is_recorded(flu, mode):
    result = paired(flu, threads=2, null=mode, permutations=50)
    assert result.settings["null"] == mode
    assert ((result.sets["pLS"] > 0) & (result.sets["pLS"] <= 1)).all()
    # Every q-value is Benjamini-Hochberg of the p-values beside it; after a
    # permutation run the random-set p-values come with q-values of their own.
    pairs = [("pLS", "qLS"), ("pKS", "qKS")]
    if mode == "permutation":
        pairs += [("pLS_random_sets", "qLS_random_sets"), ("pKS_random_sets", "qKS_random_sets")]
        assert (result.sets["pLS"] >= 1 / 51 - 5e-9).all()  # DEGs.txt's eight decimals
    for p_name, q_name in pairs:
        assert np.allclose(result.sets[q_name], benjamini_hochberg(result.sets[p_name].to_numpy()), rtol=1e-12), q_name
    if mode == "exact":
        # The tails in full, past 1/100000 too, as results.tsv shows them.
        assert np.array_equal(result.sets["pLS"], result.sets["pLS_exact"])
        assert np.array_equal(result.sets["pKS"], result.sets["pKS_exact"])
        assert result.sets["pLS"].min() < 1e-8


@pytest.mark.parametrize("options, error, message", [
    (dict(expression=np.zeros((2, 2))), TypeError, "gene_ids"),
    (dict(expression=np.zeros((2, 3)), gene_ids=["a", "b", "c"], sample_ids=["s", "t"]), ValueError,
     "a matrix of 2 x 3 for 3 gene identifiers and 2 sample names"),
    (dict(expression=np.array([["1", "2"]]), gene_ids=["a"], sample_ids=["s", "t"]), ValueError, "dtype <U1"),
    (dict(expression=pd.DataFrame({"symbol": ["A"], "s": [1.0]})), ValueError, "column 'symbol' is not numeric"),
    # The engine's words, with the options named as the arguments are.
    (dict(min_size=50, max_size=10), ValueError, "max_size 10 is below min_size 50"),
    (dict(alpha=2), ValueError, "alpha must lie between 0 and 1"),
    (dict(duplicates="last"), ValueError, "duplicates 'last'"),
    (dict(class_column="no_such_column"), ValueError, "no_such_column"),
    (dict(threads=0), ValueError, "threads 0: give a whole number from 1 to 4096"),
    (dict(threads=5000), ValueError, "threads 5000: give a whole number from 1 to 4096"),
    (dict(threads=10**12), ValueError, "threads 1000000000000 is beyond the largest whole number"),
    (dict(min_size="five"), TypeError, "min_size must be a whole number"),
    (dict(gene_sets=42), TypeError, "gene_sets must be a dict"),
    (dict(expression="expression.tsv"), TypeError, "not a file: read a table with pandas.read_csv"),
    (dict(design="crossover"), ValueError, "crossover"),
    (dict(gene_sets=["absent.gmt"]), FileNotFoundError, "absent.gmt"),
])
def test_input_at_fault_raises_with_the_engines_message(flu, options, error, message):
    with pytest.raises(error, match=message):
        paired(flu, **options)


def test_the_thread_count_does_not_change_the_results(flu):
    one = paired(flu, threads=1)
    four = paired(flu, threads=4)
    pd.testing.assert_frame_equal(one.sets, four.sets)
    pd.testing.assert_frame_equal(one.genes, four.genes)


def test_ctrl_c_stops_the_run_between_stages_and_raises_keyboard_interrupt(flu):
    # The engine runs with the GIL released; the calling thread still sees the
    # signal, sets the run's cancel flag and raises once the run has stopped.
    # Direct mode's random sets make the run outlast the 0.3 s.
    timer = threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt, match="did not finish"):
        paired(flu, threads=2, null="direct")
    timer.join()


def three_classes():
    """Three classes of four samples; the genes' variances differ (their
    precisions gamma-distributed) and the first 30 genes are higher in class C."""
    rng = np.random.default_rng(1)
    ids = [f"g{g}" for g in range(1, 301)]
    values = rng.normal(size=(300, 12)) / np.sqrt(rng.gamma(4, 1 / 4, size=(300, 1)))
    group = np.repeat(["A", "B", "C"], 4)
    values[:30, group == "C"] += 2
    sets = {"shifted": ids[:15]}
    sets.update({f"random{i}": list(rng.choice(ids, 15, replace=False)) for i in range(1, 10)})
    samples = pd.DataFrame({"sample": [f"s{j}" for j in range(1, 13)], "group": group})
    return pd.DataFrame(values, index=ids, columns=samples["sample"]), samples, sets


def test_several_classes_name_the_highest_class_and_have_no_difference():
    expression, samples, sets = three_classes()
    result = gsengine.analyze(expression, samples, sets, design="multi-class", class_column="group", threads=2)
    assert result.settings["classes"] == ["A", "B", "C"]
    genes = result.genes.set_index("identifier")
    assert {"mean_A", "mean_B", "mean_C"} <= set(genes.columns)
    assert not any("difference" in c for c in genes.columns)
    c_columns = samples["sample"][samples["group"] == "C"]
    assert np.allclose(genes["mean_C"], expression.loc[genes.index, c_columns].mean(axis=1), rtol=1e-9)

    table = result.sets
    assert table["name"].iloc[0] == "shifted"
    assert table["direction"].iloc[0] == "highest in C"
    assert table["direction"].str.startswith("highest in ").all()
    assert (table["class_spread"] >= 0).all()
    for column in ("up", "down", "leading_up", "leading_down"):
        assert table[column].isna().all(), column
    assert not any(c.startswith("mean_difference") for c in table.columns)


def test_several_classes_f_tests_agree_with_scipy():
    stats = pytest.importorskip("scipy.stats", reason="scipy is not installed (Debian: python3-scipy)")
    expression, samples, sets = three_classes()
    genes = gsengine.analyze(expression, samples, sets, design="multi-class", class_column="group",
                             threads=2).genes.set_index("identifier")
    groups = [expression.loc[genes.index, samples["sample"][samples["group"] == c]].to_numpy() for c in "ABC"]
    expected = stats.f_oneway(*groups, axis=1).pvalue
    assert np.allclose(genes["p"], expected, rtol=1e-9, atol=0)


def test_a_matrix_is_read_in_place_whatever_its_layout(flu):
    # The engine reads the caller's matrix by its strides: C order, Fortran
    # order, every other column of a wider array and a reversed view give
    # the same sets.
    frame = flu["expression"]
    reference = paired(flu, threads=2).sets
    values = frame.to_numpy()
    wide = np.zeros((values.shape[0], 2 * values.shape[1]))
    wide[:, ::2] = values
    layouts = {"C": np.ascontiguousarray(values), "Fortran": np.asfortranarray(values),
               "every other column": wide[:, ::2]}
    for layout, matrix in layouts.items():
        result = paired(flu, expression=matrix, gene_ids=frame.index, sample_ids=frame.columns, threads=2)
        assert np.array_equal(result.sets["pLS"], reference["pLS"]), layout
    reversed_rows = paired(flu, expression=values[::-1], gene_ids=frame.index[::-1], sample_ids=frame.columns,
                           threads=2).sets.set_index("name")
    assert np.array_equal(reversed_rows.loc[reference["name"], "statLS"], reference["statLS"])
    sparse = pytest.importorskip("scipy.sparse", reason="scipy is not installed (Debian: python3-scipy)")
    # An AnnData holds samples x genes, often sparse: its X.T, given with the names.
    cells_by_genes = sparse.csr_matrix(values.T)
    result = paired(flu, expression=cells_by_genes.T, gene_ids=frame.index, sample_ids=frame.columns, threads=2)
    assert np.array_equal(result.sets["pLS"], reference["pLS"])


def test_prepares_other_options_pass_through():
    expression, samples, sets = three_classes()
    repeated = expression.rename(index={"g2": "g1"})
    with pytest.raises(ValueError, match="duplicates first keeps the first row"):
        gsengine.analyze(repeated, samples, sets, design="multi-class", class_column="group")
    merged = gsengine.analyze(repeated, samples, sets, design="multi-class", class_column="group",
                              duplicates="mean", threads=2).genes
    assert len(merged) == 299
    a_columns = samples["sample"][samples["group"] == "A"]
    expected = expression.loc[["g1", "g2"], a_columns].to_numpy().mean()
    assert np.isclose(merged.loc[merged["identifier"] == "g1", "mean_A"].item(), expected, rtol=1e-9)

    plain = gsengine.analyze(expression, samples, sets, design="multi-class", class_column="group", threads=2)
    modelled = gsengine.analyze(expression, samples, sets, design="multi-class", class_column="group",
                                variance_model=True, threads=2)
    assert plain.settings["variance_model"] is None
    assert set(modelled.settings["variance_model"]) == {"a", "b", "KSstat"}
    assert not np.array_equal(plain.genes["p"], modelled.genes["p"])


def test_other_python_threads_run_while_the_engine_does(flu):
    # With the GIL held, a thread of the caller's would stand still for the
    # whole run; released, it only waits for its turn between steps.
    beats = []
    stop = threading.Event()

    def beat():
        while not stop.is_set():
            beats.append(time.perf_counter())
            time.sleep(0.001)

    ticker = threading.Thread(target=beat)
    ticker.start()
    start = time.perf_counter()
    paired(flu, threads=1, null="direct")  # long enough to see the pauses
    took = time.perf_counter() - start
    stop.set()
    ticker.join()
    during = [t for t in beats if start <= t <= start + took]
    longest = max(np.diff(during)) if len(during) > 1 else took
    assert longest < took / 2, f"the longest pause of another thread was {longest:.2f} s of a {took:.2f} s run"


def test_covariates_enter_every_genes_linear_model(flu):
    # 77 against 0 hours as two classes, with gender (a factor) and age (a
    # number) beside: each gene's statistic is the t of the class in the
    # least-squares fit of y ~ 1 + gender + age + class.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", gsengine.InputWarning)
        result = gsengine.analyze(flu["expression"], flu["samples"], flu["gmt"], design="two-class",
                                  class_column="hours", classes=[77, 0], covariates=["gender", "age"], threads=2)
    genes = result.genes.set_index("identifier")
    samples = flu["samples"].set_index("sample")
    used = samples.index[samples["hours"].isin([77, 0])]
    design = np.column_stack([np.ones(len(used)), (samples.loc[used, "gender"] != "Female").to_numpy(float),
                              samples.loc[used, "age"].to_numpy(float),
                              (samples.loc[used, "hours"] == 77).to_numpy(float)])
    y = flu["expression"].loc[genes.index[:40], used].to_numpy().T
    beta, rss, rank, _ = np.linalg.lstsq(design, y, rcond=None)
    df = len(used) - rank
    unscaled = np.linalg.inv(design.T @ design)[3, 3]
    t = beta[3] / np.sqrt(rss / df * unscaled)
    assert np.allclose(genes["statistic"].iloc[:40], t, rtol=1e-6)
    assert result.settings["covariates"] == ["gender: a factor of 2 levels, reference Female", "age: a number"]
    with pytest.raises(TypeError, match="covariates must be column names"):
        gsengine.analyze(flu["expression"], flu["samples"], flu["gmt"], design="two-class",
                         class_column="hours", classes=[77, 0], covariates=[1, 2])


def test_counts_are_filtered_normalised_and_tested_as_edger_would():
    study = FIXTURE.parent / "count_study"
    counts = pd.read_csv(study / "counts.tsv", sep="\t", index_col=0)
    samples = pd.read_csv(study / "samples.tsv", sep="\t")
    expected = pd.read_csv(study / "expected.tsv", sep="\t", index_col=0, float_precision="round_trip")
    sets = {line.split("\t")[0]: line.strip().split("\t")[2:] for line in open(study / "sets.gmt")}
    result = gsengine.analyze(counts, samples, sets, class_column="group", counts=True, min_size=3, threads=2)
    genes = result.genes.set_index("identifier")
    kept = expected.index[expected["kept"] == 1]
    assert list(genes.index[genes["number"].notna()]) == list(kept)
    assert genes.loc[kept, "filtered"].eq("").all()
    left_out = expected.index[expected["kept"] == 0]
    assert genes.loc[left_out, "filtered"].ne("").all() and genes.loc[left_out, "p"].isna().all()
    assert np.allclose(genes.loc[kept, "statistic"], expected.loc[kept, "t"], rtol=1e-6, atol=0)
    assert np.allclose(genes.loc[kept, "p"], expected.loc[kept, "p"], rtol=1e-6, atol=0)
    assert result.settings["counts"]["genes_kept"] == len(kept)
    assert list(result.settings["counts"]["sample"]) == list(counts.columns)
    # Read without counts=True, the same table is warned about.
    with pytest.warns(gsengine.InputWarning, match="look like read counts"):
        gsengine.analyze(counts, samples, sets, class_column="group", min_size=3, threads=1)
    broken = counts.astype(float)
    broken.iloc[4, 2] = 2.5
    with pytest.raises(ValueError, match="row 5, sample 'S3' .*a fraction"):
        gsengine.analyze(broken, samples, sets, class_column="group", counts=True, min_size=3)
