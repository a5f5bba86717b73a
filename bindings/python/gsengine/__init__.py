"""Gene set analysis of expression studies, calling the gsengine engine in memory.

``analyze`` tests every gene of a study and scores every gene set against
random gene sets of its size, with the results of ``gsengine analyze`` on the
same inputs; ``analyze_ranked`` scores the sets from a gene table made by
another tool (DESeq2, limma, edgeR); ``read_gmt`` reads GMT gene set files.
"""

from ._api import InputWarning, Results, analyze, analyze_ranked, read_gmt

__all__ = ["InputWarning", "Results", "analyze", "analyze_ranked", "read_gmt"]
__version__ = "0.1.0"
