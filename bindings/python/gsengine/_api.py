"""The Python face of the engine: argument checks and pandas tables around
the extension module, which runs the study in memory."""

import atexit
import math
import os
import signal
import sys
import threading
import warnings

import numpy as np
import pandas as pd

try:
    from . import _gsengine
except ImportError as unloadable:
    raise ImportError(
        f"gsengine: its compiled engine cannot be loaded ({unloadable}); install the package with the Python "
        f"that imports it ({sys.executable} -m pip install --no-build-isolation --no-deps bindings/python)"
    ) from None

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


def _name_text(value):
    # A sample name as the matrix's column names are given: str() of each,
    # integral floats (an integer column with a missing cell) without ".0".
    if isinstance(value, (float, np.floating)) and float(value).is_integer():
        return str(int(value))
    return str(value)


def _sample_table(samples, names, sample_column):
    """The sample table as the sheet's columns and text rows, and the column
    that names the samples: ``sample_column`` if given, else a ``sample``
    column, else the index, but only when it holds the matrix's sample
    names. Never row positions: a table that matches by none is refused."""
    if not isinstance(samples, pd.DataFrame):
        raise TypeError("samples must be a pandas DataFrame")
    columns = [str(c) for c in samples.columns]
    if len(set(columns)) != len(columns):
        repeated = next(c for c in columns if columns.count(c) > 1)
        raise ValueError(f"samples: column {repeated!r} is named twice")
    if sample_column is None:
        if "sample" in columns:
            sample_column = "sample"
        else:
            index = [_name_text(v) for v in samples.index]
            if len(set(index)) != len(index) or set(index) != set(names):
                shown = ", ".join(index[:3]) + (", ..." if len(index) > 3 else "")
                raise ValueError(
                    "samples: nothing in it names the expression's samples: sample_column is not given, there "
                    f"is no 'sample' column (the columns are {', '.join(columns) or 'none'}), and the index "
                    f"({shown}) is not the expression's sample names; give sample_column, the column that "
                    "holds them")
            # The index names the samples (as in an AnnData's obs): it becomes the sample column.
            samples = samples.reset_index(drop=True)
            samples.insert(0, "sample", index)
            columns.insert(0, "sample")
            sample_column = "sample"
    rows = [[_cell_text(v) for v in row] for row in samples.itertuples(index=False, name=None)]
    return columns, rows, sample_column


def _is_number(value):
    return isinstance(value, (int, float, np.integer, np.floating)) and not isinstance(value, (bool, np.bool_))


def _is_missing(value):
    return value is None or value is pd.NA or (isinstance(value, float) and math.isnan(value))


def _numeric_frame(expression):
    # Numbers only, as R takes them: a bool or text column is refused by
    # name; an object column of numbers and missing cells (pd.NA) is read.
    numbers = {}
    for column, kind in expression.dtypes.items():
        if kind.kind == "b":
            raise ValueError(f"expression: column {str(column)!r} holds booleans, not numbers (genes x samples, "
                             "numbers only)")
        if kind.kind in "iuf":
            continue
        cells = expression[column]
        bad = next((v for v in cells if not (_is_number(v) or _is_missing(v))), None)
        if bad is not None or kind.kind != "O":
            shown = f" ({bad!r} is not a number)" if bad is not None else ""
            raise ValueError(f"expression: column {str(column)!r} is not numeric{shown} (genes x samples, numbers "
                             "only; the gene identifiers belong in the index)")
        numbers[column] = np.array([np.nan if _is_missing(v) else float(v) for v in cells])
    if numbers:
        expression = expression.copy()
        for column, values in numbers.items():
            expression[column] = values
    return expression.to_numpy(dtype=np.float64, na_value=np.nan)


def _expression(expression, gene_ids, sample_ids):
    if isinstance(expression, pd.DataFrame):
        genes = [str(g) for g in expression.index] if gene_ids is None else [str(g) for g in gene_ids]
        names = [_name_text(s) for s in expression.columns] if sample_ids is None else [
            _name_text(s) for s in sample_ids]
        values = _numeric_frame(expression)
    else:
        if isinstance(expression, (str, os.PathLike)):
            raise TypeError("expression must be the matrix itself, not a file: read a table with "
                            "pandas.read_csv(path, sep='\\t', index_col=0)")
        if gene_ids is None or sample_ids is None:
            raise TypeError("a NumPy expression matrix needs gene_ids and sample_ids (genes x samples)")
        # A sparse matrix (an AnnData's X, transposed) is made dense: the tests need every value.
        values = expression.toarray() if hasattr(expression, "toarray") else np.asarray(expression)
        if values.dtype.kind == "b":
            raise ValueError("expression: a matrix of numbers is needed, not of booleans (dtype bool)")
        if values.dtype.kind not in "iuf":
            raise ValueError(f"expression: a matrix of numbers is needed, not of dtype {values.dtype}")
        genes = [str(g) for g in gene_ids]
        names = [_name_text(s) for s in sample_ids]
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


def _flag(value, name):
    # True or False only: "no", "false" and "0" are words, not answers.
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return bool(value)


def _class_list(classes):
    # A text would be read letter by letter ("77,0" as 7, 7, ",", 0).
    if classes is None:
        return []
    if isinstance(classes, (str, bytes)):
        raise TypeError(f"classes must be a list of the classes in order, e.g. classes=[77, 0], not the text {classes!r}")
    return [_cell_text(c) for c in classes]


def _number(value, name):
    if not _is_number(value):
        raise TypeError(f"{name} must be a number, not {value!r}")
    return float(value)


def _optional_text(value, name):
    if value is None:
        return ""
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a column name")
    return value


def _column_names(value, name):
    if value is None:
        return []
    if isinstance(value, str):
        return [value]
    names = list(value)
    if not all(isinstance(v, str) for v in names):
        raise TypeError(f"{name} must be column names")
    return names


def analyze(expression, samples, gene_sets, design="two-class", class_column=None, classes=None,
            pair_column=None, time_column=None, event_column=None, null="exact", min_size=5,
            max_size=500, seed=None, threads=None, out=None, sample_column=None, gene_ids=None,
            sample_ids=None, variance_model=False, min_present=0.5, duplicates="refuse",
            ignore_case=False, strip_version=False, alpha=0.05, permutations=1000, progress=False,
            covariates=None, factors=None, cancel=None, counts=False):
    """Tests every gene of a study and scores every gene set, in memory.

    expression: a pandas DataFrame of genes x samples (index: gene
      identifiers, columns: sample names), or a 2-D NumPy array with
      ``gene_ids`` and ``sample_ids``.
    samples: a DataFrame, one row per sample, named by its
      ``sample_column``, else by its ``sample`` column, else by its index
      when the index holds the expression's sample names (as an AnnData's
      obs does); never by row position.
    gene_sets: a dict of set name -> member identifiers, or one or more GMT
      file paths.
    design: "two-class", "multi-class", "paired" or "survival", with
      ``class_column`` (and ``classes``, their order), ``pair_column``,
      ``time_column`` and ``event_column`` as the design needs.
    covariates: sample-table columns that enter every gene's model beside
      the class (``~ covariates + class``): numbers as numbers, text as a
      factor whose first level in the table is the reference; factors:
      columns of numeric codes (batch 1..5) taken as factors (covariates
      too). A batch confounded with the class is adjusted for this way.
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
      the relabellings of the permutation null. Flags take True or False
      only, numbers only numbers.
    cancel: a ``threading.Event`` (anything with ``is_set()``): once set,
      the run stops at its next check and raises RuntimeError. Ctrl-C
      stops every run of the process, in whatever thread, and the
      interpreter's exit cancels the runs still going and waits for them.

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
    sample_column = _optional_text(sample_column, "sample_column") or None
    columns, rows, sample_column = _sample_table(samples, names, sample_column)
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError("cancel must be a threading.Event (anything with is_set())")
    if threads is None:
        threads = os.cpu_count() or 1
    options = {
        "design": design,
        "sample_column": sample_column,
        "class_column": _optional_text(class_column, "class_column"),
        "classes": _class_list(classes),
        "pair_column": _optional_text(pair_column, "pair_column"),
        "covariates": _column_names(covariates, "covariates"),
        "factors": _column_names(factors, "factors"),
        "time_column": _optional_text(time_column, "time_column"),
        "event_column": _optional_text(event_column, "event_column"),
        "null": null,
        "min_size": _whole(min_size, "min_size"),
        "max_size": _whole(max_size, "max_size"),
        "seed": 123456789 if seed is None else _whole(seed, "seed", 2**63 - 1),
        "threads": _whole(threads, "threads"),
        "out": "" if out is None else os.fsdecode(out),
        "alpha": _number(alpha, "alpha"),
        "variance_model": _flag(variance_model, "variance_model"),
        "counts": _flag(counts, "counts"),
        "min_present": _number(min_present, "min_present"),
        "duplicates": "" if duplicates == "refuse" else duplicates,
        "ignore_case": _flag(ignore_case, "ignore_case"),
        "strip_version": _flag(strip_version, "strip_version"),
        "permutations": _whole(permutations, "permutations"),
        "progress": _flag(progress, "progress"),
        "cancel": cancel,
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


RANKED_NULL_MODES = ("exact", "direct", "approximate")


def _ranked_columns(table, p_column, statistic_column, id_column):
    """The identifiers, p-values and statistics of a gene table, with the
    names of the columns they came from."""
    if isinstance(table, pd.Series):
        # A named vector of p-values: the index names the genes.
        p = pd.to_numeric(table, errors="coerce")
        if p.isna().sum() > table.isna().sum():
            raise ValueError("table: a Series of p-values must hold numbers")
        return [str(g) for g in table.index], p.to_numpy(np.float64), [], str(table.name or "p"), ""
    if not isinstance(table, pd.DataFrame):
        raise TypeError("table must be a pandas DataFrame (a gene table made by DESeq2, limma, edgeR or another "
                        "tool) or a Series of p-values indexed by gene")
    columns = [str(c) for c in table.columns]
    tool, p_found, statistic_found = _gsengine.recognise_ranked_columns(columns)
    p_name = _optional_text(p_column, "p_column") or p_found
    if not p_name:
        raise ValueError(f"table: no p-value column among {', '.join(map(repr, columns))}; DESeq2's pvalue, "
                         "limma's P.Value and edgeR's PValue are recognised, p_column names another")
    statistic_name = _optional_text(statistic_column, "statistic_column")
    if not statistic_name:
        statistic_name = statistic_found
        if p_column is not None and not statistic_name:
            statistic_name = next((c for c in ("stat", "t", "log2FoldChange", "logFC") if c in columns), "")
    for name, what in ((p_name, "p_column"), (statistic_name, "statistic_column")):
        if name and name not in columns:
            raise ValueError(f"table: {what} {name!r} is not a column ({', '.join(map(repr, columns))})")

    def numbers(name):
        column = table[name]
        if column.dtype.kind not in "biuf":
            raise ValueError(f"table: column {name!r} is not numeric")
        return column.to_numpy(np.float64)

    if id_column is None:
        ids = [str(g) for g in table.index]
    else:
        ids = [str(g) for g in table[_optional_text(id_column, "id_column")]]
    statistic = numbers(statistic_name) if statistic_name else []
    return ids, numbers(p_name), statistic, p_name, statistic_name


def analyze_ranked(table, gene_sets, p_column=None, statistic_column=None, id_column=None, null="exact",
                   min_size=5, max_size=500, seed=None, threads=None, out=None, ignore_case=False,
                   strip_version=False, alpha=0.05, progress=False, cancel=None):
    """Scores every gene set from a gene table made by another tool, in memory.

    table: a pandas DataFrame with one row per gene, its index the gene
      identifiers (or ``id_column``): DESeq2's results (``pvalue``,
      ``stat`` or ``log2FoldChange``), limma's topTable (``P.Value``, ``t``
      or ``logFC``), edgeR's topTags table (``PValue``, ``logFC``), or any
      table whose columns ``p_column`` and ``statistic_column`` name. Or a
      Series of p-values indexed by gene (then the sets have no direction).
      Rows without a p-value (NaN) are left out and counted; the genes with
      one are the universe of the random sets. A p-value of 0 is taken as
      the smallest the statistics tell apart (a warning says so).
    gene_sets: a dict of set name -> member identifiers, or GMT file paths.
    null: "exact" (the null's exact tails), "direct" or "approximate"; a
      gene table has no samples, so there is no permutation null.
    The other arguments, ``cancel`` among them, are those of ``analyze``.
    A set's direction and mean statistic come from the statistic column.

    Returns a ``Results``; raises as ``analyze`` does."""
    if null not in RANKED_NULL_MODES:
        if null == "permutation":
            raise ValueError("null 'permutation' relabels the samples, and a gene table has no samples to relabel; "
                             "use null 'exact', 'direct' or 'approximate'")
        raise ValueError(f"null {null!r} is none of {', '.join(RANKED_NULL_MODES)}")
    ids, p, statistic, p_name, statistic_name = _ranked_columns(table, p_column, statistic_column, id_column)
    if cancel is not None and not callable(getattr(cancel, "is_set", None)):
        raise TypeError("cancel must be a threading.Event (anything with is_set())")
    if threads is None:
        threads = os.cpu_count() or 1
    options = {
        "design": "", "sample_column": "", "class_column": "", "classes": [], "pair_column": "",
        "time_column": "", "event_column": "", "variance_model": False, "min_present": 0.5, "duplicates": "",
        "permutations": 1000, "counts": False, "covariates": [], "factors": [],
        "null": null,
        "min_size": _whole(min_size, "min_size"),
        "max_size": _whole(max_size, "max_size"),
        "seed": 123456789 if seed is None else _whole(seed, "seed", 2**63 - 1),
        "threads": _whole(threads, "threads"),
        "out": "" if out is None else os.fsdecode(out),
        "alpha": _number(alpha, "alpha"),
        "ignore_case": _flag(ignore_case, "ignore_case"),
        "strip_version": _flag(strip_version, "strip_version"),
        "progress": _flag(progress, "progress"),
        "cancel": cancel,
    }
    run = _gsengine.analyze_ranked(ids, p, statistic, p_name, statistic_name, _gene_sets(gene_sets), options)
    for text in run["warnings"]:
        warnings.warn(text, InputWarning, stacklevel=2)
    return Results(pd.DataFrame(run["sets"]), pd.DataFrame(run["genes"]), run["settings"], list(run["warnings"]))


# The runs belong to their calls. The interpreter's exit waits for
# non-daemon threads first; what still runs at atexit is in daemon threads,
# which would be cut off inside the engine: each is cancelled and waited for.
atexit.register(_gsengine.finish_runs)


def _install_interrupt_handler():
    # Ctrl-C reaches only the main thread; with Python's own handler in
    # place it also stops the runs of other threads.
    if threading.current_thread() is not threading.main_thread():
        return
    if signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
        return

    def interrupted(signum, frame):
        _gsengine.interrupt_runs()
        signal.default_int_handler(signum, frame)

    signal.signal(signal.SIGINT, interrupted)


_install_interrupt_handler()
