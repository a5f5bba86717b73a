import pathlib
import warnings

import pandas as pd
import pytest

ROOT = pathlib.Path(__file__).resolve().parents[3]
INFLUENZA = ROOT / "examples" / "influenza"
FIXTURE = ROOT / "tests" / "fixtures" / "influenza_paired_results.tsv"


@pytest.fixture(scope="session")
def flu():
    """The bundled influenza study: 77 against 0 hours within each subject."""
    return {
        "expression": pd.read_csv(INFLUENZA / "expression.tsv", sep="\t", index_col=0),
        "samples": pd.read_csv(INFLUENZA / "samples.tsv", sep="\t"),
        "gmt": [str(INFLUENZA / "btm.gmt"), str(INFLUENZA / "kegg.gmt")],
    }


def paired(flu, **options):
    import gsengine

    arguments = dict(expression=flu["expression"], samples=flu["samples"], gene_sets=flu["gmt"],
                     design="paired", class_column="hours", classes=[77, 0], pair_column="subject")
    arguments.update(options)
    # The bundled sets name many genes the table lacks, which the engine warns about.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", gsengine.InputWarning)
        return gsengine.analyze(**arguments)
