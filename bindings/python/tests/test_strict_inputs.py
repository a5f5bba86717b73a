"""Sample tables in the forms pandas makes them, and inputs of the wrong
type: each gives the study's own answer or a refusal that says why."""
import numpy as np
import pandas as pd
import pytest

from conftest import paired


@pytest.fixture(scope="module")
def reference(flu):
    return paired(flu, threads=2).sets.set_index("name")["pLS"]


def by_hours(samples):
    return samples.sort_values(["hours", "subject"], kind="stable")


def integer_names(flu):
    # The samples named 101, 102, ... in the matrix and in the sheet.
    numbers = {name: 101 + i for i, name in enumerate(flu["expression"].columns)}
    expression = flu["expression"].rename(columns=numbers)
    samples = flu["samples"].assign(sample=flu["samples"]["sample"].map(numbers))
    return expression, samples


def sorted_text_names(flu):
    return {"samples": by_hours(flu["samples"])}


def filtered_text_names(flu):
    kept = flu["samples"]["subject"] != flu["samples"]["subject"].iloc[0]
    return {"samples": flu["samples"][kept], "expression": flu["expression"][flu["samples"]["sample"][kept]]}


def sorted_integer_names(flu):
    expression, samples = integer_names(flu)
    return {"expression": expression, "samples": by_hours(samples)}


def integer_names_in_the_index(flu):
    expression, samples = integer_names(flu)
    return {"expression": expression, "samples": by_hours(samples.set_index("sample"))}


def text_names_in_the_index_beside_a_sample_column(flu):
    # The index is taken only when nothing else names the samples.
    samples = by_hours(flu["samples"])
    return {"samples": samples.set_index(samples["sample"].str.lower())}


def concatenated_halves(flu):
    half = len(flu["samples"]) // 2
    return {"samples": pd.concat([flu["samples"].iloc[half:], flu["samples"].iloc[:half]])}


def na_in_the_matrix(flu):
    matrix = flu["expression"].astype(object)
    matrix.iloc[0, 0] = pd.NA
    return {"expression": matrix}


def nan_in_the_matrix(flu):
    matrix = flu["expression"].copy()
    matrix.iloc[0, 0] = np.nan
    return {"expression": matrix}


@pytest.mark.parametrize("form", [sorted_text_names, sorted_integer_names, integer_names_in_the_index,
                                  text_names_in_the_index_beside_a_sample_column, concatenated_halves])
def test_a_reordered_sheet_gives_the_studys_own_answer(flu, reference, form):
    result = paired(flu, threads=2, **form(flu)).sets.set_index("name")["pLS"]
    assert np.array_equal(result.loc[reference.index], reference)


def test_a_filtered_sheet_is_read_by_its_names_not_its_positions(flu):
    form = filtered_text_names(flu)
    renumbered = dict(form, samples=form["samples"].reset_index(drop=True))
    assert np.array_equal(paired(flu, threads=2, **form).sets["pLS"],
                          paired(flu, threads=2, **renumbered).sets["pLS"])


def test_pd_na_in_the_matrix_is_a_missing_value(flu):
    assert np.array_equal(paired(flu, threads=2, **na_in_the_matrix(flu)).sets["pLS"],
                          paired(flu, threads=2, **nan_in_the_matrix(flu)).sets["pLS"])


def test_pd_na_in_the_sheet_is_an_empty_cell(flu):
    samples = flu["samples"].astype({"age": "Int64"})
    samples.loc[0, "age"] = pd.NA
    gaps = flu["samples"].astype({"age": float})
    gaps.loc[0, "age"] = np.nan
    assert np.array_equal(paired(flu, samples=samples, threads=2).sets["pLS"],
                          paired(flu, samples=gaps, threads=2).sets["pLS"])


def without_sample_column(flu):
    return by_hours(flu["samples"].drop(columns="sample"))


@pytest.mark.parametrize("change, error, message", [
    # A sheet naming its samples nowhere is refused, never read by position.
    (lambda flu: {"samples": without_sample_column(flu)}, ValueError,
     r"no 'sample' column .* and the index \(\d+, \d+, \d+, ...\) is not the expression's sample names"),
    (lambda flu: {"samples": flu["samples"].rename(columns={"sample": "id"})}, ValueError,
     "give sample_column"),
    (lambda flu: {"samples": flu["samples"].rename(columns={"sample": "id"}), "sample_column": "gsm"}, ValueError,
     "sample_column 'gsm' names no column"),
    (lambda flu: {"samples": flu["samples"].set_axis(["sample"] * 2 + list(flu["samples"].columns[2:]), axis=1)},
     ValueError, "column 'sample' is named twice"),
    # Numbers only in the matrix, as R takes it.
    (lambda flu: {"expression": flu["expression"] > 7}, ValueError, "holds booleans, not numbers"),
    (lambda flu: {"expression": flu["expression"].astype({"GSM757909": bool})}, ValueError,
     "column 'GSM757909' holds booleans"),
    (lambda flu: {"expression": (flu["expression"] > 7).to_numpy(), "gene_ids": flu["expression"].index,
                  "sample_ids": flu["expression"].columns}, ValueError, r"not of booleans \(dtype bool\)"),
    (lambda flu: {"expression": flu["expression"].astype(object).where(flu["expression"] < 14, "high")},
     ValueError, "is not numeric \\('high' is not a number\\)"),
    # Flags are True or False, numbers are numbers: no word stands for either.
    (lambda flu: {"variance_model": "no"}, TypeError, "variance_model must be True or False, not 'no'"),
    (lambda flu: {"variance_model": "false"}, TypeError, "variance_model must be True or False"),
    (lambda flu: {"ignore_case": "0"}, TypeError, "ignore_case must be True or False"),
    (lambda flu: {"strip_version": 1}, TypeError, "strip_version must be True or False, not 1"),
    (lambda flu: {"progress": None}, TypeError, "progress must be True or False"),
    (lambda flu: {"alpha": "0.05"}, TypeError, "alpha must be a number, not '0.05'"),
    (lambda flu: {"min_present": True}, TypeError, "min_present must be a number"),
    (lambda flu: {"seed": True}, TypeError, "seed must be a whole number"),
    (lambda flu: {"cancel": True}, TypeError, "cancel must be a threading.Event"),
    (lambda flu: {"classes": "77,0"}, TypeError, r"classes must be a list .*classes=\[77, 0\], not the text '77,0'"),
])
def test_input_of_the_wrong_form_is_refused_with_what_was_tried(flu, change, error, message):
    with pytest.raises(error, match=message):
        paired(flu, **change(flu))
