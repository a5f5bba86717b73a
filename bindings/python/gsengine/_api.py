"""The Python face of the engine: argument checks and pandas tables around
the extension module, which runs the study in memory."""

import math
import os
import warnings

import numpy as np
import pandas as pd

from . import _gsengine

DESIGNS = ("two-class", "multi-class", "paired", "survival")
NULL_MODES = ("direct", "approximate", "exact", "permutation")
DUPLICATE_RULES = ("refuse", "first", "mean")


def read_gmt(path):
    """Reads a GMT file (plain or gzip-compressed): one set per line, its
    name, a tab, a description, then its members, all tab-separated.

    Returns a dict of set name to the list of its distinct members, in file
    order. Raises FileNotFoundError for a missing file and ValueError for a
    malformed one."""
    path = os.fsdecode(path)
    if not os.path.isfile(path):
        raise FileNotFoundError(2, "no such file", path)
    members, _ = _gsengine.read_gmt(path)
    return members


class InputWarning(UserWarning):
    """The engine's warning about the input (it still ran)."""


class Results:
    """What ``analyze`` returns: ``sets`` (one row per gene set, smallest pLS
    first) and ``genes`` (one row per gene), DataFrames with the columns of
    results.tsv and genes.tsv; ``settings``, a dict of what the run used;
    ``warnings``, the engine's warnings about the input (also issued as
    ``gsengine.InputWarning``)."""

    def __init__(self, sets, genes, settings, warnings):
        self.sets = sets
        self.genes = genes
        self.settings = settings
        self.warnings = warnings

    def __repr__(self):
        return (f"<gsengine.Results: {len(self.sets)} gene sets, {len(self.genes)} genes, "
                f"{self.settings.get('design')} design, {self.settings.get('null')} null>")


def _cell_text(value):
    # Sample cells as the sample sheet's text: integral floats without ".0",
    # missing cells empty.
    if value is None or (isinstance(value, float) and math.isnan(value)) or value is pd.NA:
        return ""
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    return str(value)


def _sample_table(samples):
    if not isinstance(samples, pd.DataFrame):
        raise TypeError("samples must be a pandas DataFrame")
    if not isinstance(samples.index, pd.RangeIndex):
        # Sample names in the index (as in an AnnData's obs) become the first column.
        samples = samples.rename_axis(samples.index.name or "sample").reset_index()
    columns = [str(c) for c in samples.columns]
    rows = [[_cell_text(v) for v in row] for row in samples.itertuples(index=False, name=None)]
    return columns, rows


def _expression(expression, gene_ids, sample_ids):
    if isinstance(expression, pd.DataFrame):
        text = [str(c) for c, kind in expression.dtypes.items() if kind.kind not in "biuf"]
        if text:
            raise ValueError(f"expression: column {text[0]!r} is not numeric (genes x samples, numbers only; "
                             "the gene identifiers belong in the index)")
        genes = [str(g) for g in expression.index] if gene_ids is None else [str(g) for g in gene_ids]
        names = [str(s) for s in expression.columns] if sample_ids is None else [str(s) for s in sample_ids]
        values = expression.to_numpy(dtype=np.float64, copy=False)
    else:
        if isinstance(expression, (str, os.PathLike)):
            raise TypeError("expression must be the matrix itself, not a file: read a table with "
                            "pandas.read_csv(path, sep='\\t', index_col=0)")
        if gene_ids is None or sample_ids is None:
            raise TypeError("a NumPy expression matrix needs gene_ids and sample_ids (genes x samples)")
        # A sparse matrix (an AnnData's X, transposed) is made dense: the tests need every value.
        values = expression.toarray() if hasattr(expression, "toarray") else np.asarray(expression)
        if values.dtype.kind not in "biuf":
            raise ValueError(f"expression: a matrix of numbers is needed, not of dtype {values.dtype}")
        genes = [str(g) for g in gene_ids]
        names = [str(s) for s in sample_ids]
        if values.dtype != np.float64:
            values = values.astype(np.float64)
    if values.ndim != 2:
        raise ValueError("expression must be a genes x samples matrix")
    if values.shape != (len(genes), len(names)):
        raise ValueError(f"expression: a matrix of {values.shape[0]} x {values.shape[1]} for {len(genes)} gene "
                         f"identifiers and {len(names)} sample names (genes x samples; an AnnData's X is "
                         "samples x genes: pass X.T)")
    # The engine reads the matrix where it lies, by its strides; only a view
    # whose rows or columns fall between values is copied.
    if any(stride % values.itemsize for stride in values.strides):
        values = np.ascontiguousarray(values)
    return values, genes, names


def _gene_sets(gene_sets):
    # Collections: (source, path) for a GMT file, (source, [(name, members)]) otherwise.
    if isinstance(gene_sets, (str, os.PathLike)):
        gene_sets = [gene_sets]
    if isinstance(gene_sets, dict):
        return [("gene_sets", [(str(k), [str(m) for m in v]) for k, v in gene_sets.items()])]
    if not isinstance(gene_sets, (list, tuple)):
        raise TypeError("gene_sets must be a dict of name -> members, or GMT file paths")
    collections = []
    for item in gene_sets:
        if not isinstance(item, (str, os.PathLike)):
            raise TypeError("gene_sets must be a dict of name -> members, or GMT file paths")
        path = os.fsdecode(item)
        if not os.path.isfile(path):
            raise FileNotFoundError(2, "no such file", path)
        collections.append((path, path))
    return collections


def _whole(value, name, largest=2**31 - 1):
    # Whole numbers as the engine takes them; its own checks then say what range it needs.
    integral = isinstance(value, (int, np.integer)) or (
        isinstance(value, (float, np.floating)) and float(value).is_integer())
    if isinstance(value, (bool, np.bool_)) or not integral:
        raise TypeError(f"{name} must be a whole number, not {value!r}")
    value = int(value)
    if abs(value) > largest:
        raise ValueError(f"{name} {value} is beyond the largest whole number the engine takes ({largest})")
    return value


def _optional_text(value, name):
    if value is None:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a column name")
    return value


def analyze(expression, samples, gene_sets, design="two-class", class_column=None, classes=None,
            pair_column=None, time_column=None, event_column=None, null="exact", min_size=5,
            max_size=500, seed=None, threads=None, out=None, sample_column=None, gene_ids=None,
            sample_ids=None, variance_model=False, min_present=0.5, duplicates="refuse",
            ignore_case=False, strip_version=False, alpha=0.05, permutations=1000, progress=False,
            counts=False):
    """Tests every gene of a study and scores every gene set, in memory.

    expression: a pandas DataFrame of genes x samples (index: gene
      identifiers, columns: sample names), or a 2-D NumPy array with
      ``gene_ids`` and ``sample_ids``.
    samples: a DataFrame naming the samples in its first column (or
      ``sample_column``, or its index when that is not a plain range).
    gene_sets: a dict of set name -> member identifiers, or one or more GMT
      file paths.
    design: "two-class", "multi-class", "paired" or "survival", with
      ``class_column`` (and ``classes``, their order), ``pair_column``,
      ``time_column`` and ``event_column`` as the design needs.
    null: "exact" (the default: the null's exact tails, without random
      sets), "direct" (100000 random sets per set), "approximate" (tables
      calibrated once) or "permutation" (relabellings of the samples, which keep the
      genes' correlation).
    seed: the random seed (1 to 2147483646), as ``gsengine analyze
      --seed``; None for the engine's fixed seed 123456789, 0 for the
      clock's. threads: None for all cores. out: a folder to write the
      study, its results and report into, as ``gsengine analyze`` does.
    counts: the expression table holds RNA-seq read counts (whole numbers
      at or above 0): genes counted too little are left out as edgeR's
      filterByExpr leaves them out with the design's groups, the libraries
      are TMM-normalised and each kept gene is tested on its log2-CPM
      (prior count 2). The genes table lists the left-out genes last, with
      no number and their reason in its ``filtered`` column; ``settings``
      then holds ``counts``: ``genes_in_table``, ``genes_kept`` and each
      library's ``sample``, ``library_size`` and ``norm_factor``.
    variance_model: fit the randomized variance model (class tests), on
      the genes present in at least ``min_present`` of the arrays.
    duplicates: "refuse" a gene identifier given twice, keep the "first"
      row or the "mean" of the rows. ignore_case, strip_version: match set
      members to genes ignoring case, or version suffixes (".3").
    alpha: the q-value the report's sets are listed up to. permutations:
      the relabellings of the permutation null.

    Returns a ``Results``. Raises ValueError when the input is at fault,
    OSError when a file cannot be read or written, MemoryError,
    KeyboardInterrupt when interrupted, RuntimeError otherwise; each with
    the engine's message."""
    if design not in DESIGNS:
        raise ValueError(f"design {design!r} is none of {', '.join(DESIGNS)}")
    if null not in NULL_MODES:
        raise ValueError(f"null {null!r} is none of {', '.join(NULL_MODES)}")
    if duplicates not in DUPLICATE_RULES:
        raise ValueError(f"duplicates {duplicates!r} is none of {', '.join(DUPLICATE_RULES)}")
    values, genes, names = _expression(expression, gene_ids, sample_ids)
    columns, rows = _sample_table(samples)
    if threads is None:
        threads = os.cpu_count() or 1
    options = {
        "design": design,
        "sample_column": _optional_text(sample_column, "sample_column"),
        "class_column": _optional_text(class_column, "class_column"),
        "classes": [] if classes is None else [_cell_text(c) for c in classes],
        "pair_column": _optional_text(pair_column, "pair_column"),
        "time_column": _optional_text(time_column, "time_column"),
        "event_column": _optional_text(event_column, "event_column"),
        "null": null,
        "min_size": _whole(min_size, "min_size"),
        "max_size": _whole(max_size, "max_size"),
        "seed": 123456789 if seed is None else _whole(seed, "seed", 2**63 - 1),
        "threads": _whole(threads, "threads"),
        "out": "" if out is None else os.fsdecode(out),
        "alpha": float(alpha),
        "variance_model": bool(variance_model),
        "counts": bool(counts),
        "min_present": float(min_present),
        "duplicates": "" if duplicates == "refuse" else duplicates,
        "ignore_case": bool(ignore_case),
        "strip_version": bool(strip_version),
        "permutations": _whole(permutations, "permutations"),
        "progress": bool(progress),
    }
    run = _gsengine.analyze(values, genes, names, columns, rows, _gene_sets(gene_sets), options)
    for text in run["warnings"]:
        warnings.warn(text, InputWarning, stacklevel=2)
    sets = pd.DataFrame(run["sets"])
    genes_table = pd.DataFrame(run["genes"])
    if "filtered" in genes_table:
        # The genes the count filter left out have no number of the engine's.
        genes_table["number"] = pd.array(genes_table["number"].where(genes_table["number"] > 0), dtype="Int32")
    return Results(sets, genes_table, run["settings"], list(run["warnings"]))
