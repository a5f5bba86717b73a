\name{analyze}
\alias{analyze}
\title{Gene set analysis of a study in memory}
\description{
Tests every gene of a study (a two-sample t test, a one-way analysis of
variance, a paired t test or a Cox model) and scores every gene set with the LS
and KS statistics against random gene sets of its size. The data go to the
engine in memory; the results are those of \command{gsengine analyze} on the
same inputs and settings.
}
\usage{
analyze(expression, samples, gene_sets,
        design = c("two-class", "multi-class", "paired", "survival"),
        class_column, classes, pair_column, time_column, event_column,
        null = c("exact", "direct", "approximate", "permutation"),
        min_size = 5, max_size = 500, seed, threads, out = NULL,
        sample_column, counts = FALSE, variance_model = FALSE, min_present = 0.5,
        duplicates = c("refuse", "first", "mean"), ignore_case = FALSE,
        strip_version = FALSE, alpha = 0.05, permutations = 1000,
        progress = interactive(), covariates = character(),
        factors = character())
}
\arguments{
  \item{expression}{A numeric matrix, genes by samples (rownames: gene
    identifiers, colnames: sample names; \code{NA} for a missing value), or a
    \code{SummarizedExperiment} (its first assay and colData) or an
    \code{ExpressionSet} (exprs and pData).}
  \item{samples}{A data.frame, one row per sample, named by its
    \code{sample_column}, else by its \code{sample} column, else by its row
    names when they are the matrix's column names; never by row position.
    For a SummarizedExperiment or ExpressionSet it may be left out: the
    colData or pData is used, named by the object's sample names (a
    \code{sample} column of its own is kept as it is).}
  \item{gene_sets}{A named list of character vectors (set name: member
    identifiers), or the paths of one or more GMT files.}
  \item{design}{The study design.}
  \item{class_column}{The column of \code{samples} holding the classes (for a
    paired design: the member of each pair).}
  \item{classes}{The classes in the order to use; for two classes and pairs
    the differences are the first minus the second. Left out, a factor
    class column gives the order of its levels; another column the order
    in which the classes first appear.}
  \item{pair_column}{The column pairing the samples of a paired design.}
  \item{time_column}{The survival time of a survival design.}
  \item{event_column}{The event of a survival design: 1/0, yes/no,
    true/false or dead/alive.}
  \item{null}{How the gene set p-values are found: \code{"exact"} (the
    default: the null's exact tails, without random sets, for p-values past
    1/100000 too), \code{"direct"} (100000 random gene sets for every set),
    \code{"approximate"} (critical-value tables calibrated once) or
    \code{"permutation"} (relabellings of the samples, which keep the genes'
    correlation).}
  \item{min_size, max_size}{The gene sets kept: those with at least
    \code{min_size} and at most \code{max_size} members among the genes.}
  \item{seed}{The random seed, a whole number from 1 to 2147483646, as
    \command{gsengine analyze --seed}; left out: the engine's fixed seed
    123456789; 0: a seed from the clock.}
  \item{threads}{The threads to use; all cores when left out. The results are
    the same for every count.}
  \item{out}{A folder to write the study, its results and report into, as
    \command{gsengine analyze} does; \code{NULL} writes nothing.}
  \item{sample_column}{The column of \code{samples} naming the samples, when
    it is not the \code{sample} column.}
  \item{counts}{\code{TRUE} when \code{expression} holds RNA-seq read
    counts (whole numbers at or above 0; a negative, fractional or missing
    count is refused, naming its gene and sample). Genes counted too little
    are left out as edgeR's \code{filterByExpr} leaves them out with the
    design's groups (none for a survival design), the libraries are
    normalised by TMM (\code{calcNormFactors}' defaults) and each kept gene
    is tested on its log2-CPM, as \code{cpm(log = TRUE, prior.count = 2)}
    gives it. The \code{genes} data.frame then lists the left-out genes
    last, with \code{NA} for their number and statistics and the reason in
    a column \code{filtered}. A matrix that looks like counts given without
    \code{counts = TRUE} is warned about.}
  \item{variance_model}{Fit the randomized variance model (a gamma prior on
    the genes' precisions) and use it in the class tests; fitted on the genes
    present in at least \code{min_present} of the arrays. A fit that fails or
    does not hold is warned about and not used.}
  \item{min_present}{See \code{variance_model}: a fraction from 0 to 1.}
  \item{duplicates}{A gene identifier given twice is refused, or its first
    row kept, or the mean of its rows taken.}
  \item{ignore_case, strip_version}{Match gene set members to the genes
    ignoring case, or version suffixes (\code{ENSG00000141510.17}).}
  \item{alpha}{The q-value up to which the report lists sets.}
  \item{permutations}{The relabellings of the permutation null.}
  \item{progress}{Show the engine's stage and progress on the console.}
  \item{covariates}{Columns of the sample table that enter every gene's model
    beside the class (\code{~ covariates + class}): numbers as numbers, text
    as a factor whose first level in the table is the reference. A batch
    confounded with the class is adjusted for this way.}
  \item{factors}{Columns of numeric codes (batch 1..5) taken as factors;
    they are covariates too.}
}
\value{
A list of
  \item{sets}{A data.frame with one row per gene set, smallest \code{pLS}
    first, with the columns of results.tsv: \code{rank}, \code{number},
    \code{name}, \code{source}, \code{description}, \code{size} (members
    among the analysed genes), \code{statLS}, \code{pLS}, \code{qLS},
    \code{statKS}, \code{pKS}, \code{qKS} (q: Benjamini-Hochberg),
    \code{leading_count}, \code{leading_genes} (a list column of the genes
    that drive the KS statistic, smallest p first), \code{direction}
    (\code{"up"} or \code{"down"} where the mean statistic, the majority of
    the members and the mean difference agree, else \code{"mixed"}; survival
    \code{"higher risk"} or \code{"lower risk"}; several classes
    \code{"highest in <class>"}, with \code{class_spread}), \code{mean_statistic},
    \code{up}, \code{down} (members with a positive / negative statistic),
    for two classes and pairs the mean difference of the members
    (\code{mean_difference_<first>_minus_<second>}), \code{leading_up} and
    \code{leading_down} (list columns of the leading genes by sign; NA
    without a signed statistic), \code{pLS_exact} and \code{pKS_exact} (the
    exact null tails), and after a permutation run \code{pLS_random_sets},
    \code{qLS_random_sets}, \code{pKS_random_sets}, \code{qKS_random_sets}.
    \code{qLS} and \code{qKS} are Benjamini-Hochberg of the \code{pLS} and
    \code{pKS} beside them; rows are listed by \code{pLS}, ties by the exact tail.}
  \item{genes}{A data.frame with one row per gene, with the columns of
    genes.tsv: \code{number}, \code{identifier}, \code{statistic}, \code{p},
    \code{q} and the class means (\code{mean_<class>}); for two classes and
    pairs the difference \code{difference_<first>_minus_<second>}.}
  \item{settings}{A list of what the run used: design, null mode, classes,
    sizes, alpha, seed, threads, the counts of genes, samples and sets, the
    variance model's fit when it was used, and with \code{counts = TRUE} a
    list \code{counts}: \code{genes_in_table}, \code{genes_kept} and
    \code{libraries}, a data.frame of each sample's library size (over the
    kept genes) and TMM factor.}
Numbers are doubles, counts integers. Warnings about the input are R warnings
of class \code{"gsengine_warning"}.
}
\section{Errors}{
Conditions of class \code{"gsengine_refused"} when the input is at fault and
\code{"gsengine_failed"} when a file cannot be read or written or memory
cannot be had; both also have class \code{"gsengine_error"}, and their
message is the engine's. An interrupt (Ctrl-C) stops the run within a moment
and is signalled as a condition of class \code{"gsengine_interrupted"}, also a
\code{"gsengine_failed"} and an \code{"interrupt"}.
}
\examples{
flu <- system.file("extdata", "influenza", package = "gsengine")
table <- read.delim(file.path(flu, "expression.tsv"), row.names = 1, check.names = FALSE)
samples <- read.delim(file.path(flu, "samples.tsv"))
result <- analyze(as.matrix(table), samples, file.path(flu, "btm.gmt"),
                  design = "paired", class_column = "hours", classes = c(77, 0),
                  pair_column = "subject", threads = 2)
head(result$sets[, c("name", "size", "pLS", "qLS")])
}
