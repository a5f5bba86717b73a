\name{analyze_ranked}
\alias{analyze_ranked}
\title{Gene set analysis of a gene table made by another tool}
\description{
Scores every gene set with the LS and KS statistics from a gene table that
another tool made with the study's design: DESeq2's \code{results()}, limma's
\code{topTable()}, edgeR's \code{topTags()}, or any table with a p-value per
gene. The table's p-values take the place of the gene tests; the genes with a
p-value are the universe of the random sets. The results are those of
\command{gsengine analyze --ranked} on the same table and settings.
}
\usage{
analyze_ranked(table, gene_sets, p_column = NULL, statistic_column = NULL,
               id_column = NULL, null = c("exact", "direct", "approximate", "permutation"),
               min_size = 5, max_size = 500, seed, threads, out = NULL,
               ignore_case = FALSE, strip_version = FALSE, alpha = 0.05,
               progress = interactive())
}
\arguments{
  \item{table}{A data.frame with one row per gene, its row names the gene
    identifiers (or \code{id_column}); a \code{DESeqResults} object (taken
    by \code{as.data.frame}); or a named numeric vector of p-values (the sets
    then have no direction). Recognised: DESeq2's \code{pvalue} with
    \code{stat} (else \code{log2FoldChange}), limma's \code{P.Value} with
    \code{t} (else \code{logFC}), edgeR's \code{PValue} with \code{logFC}.
    Rows whose p-value is \code{NA} (DESeq2's filtered genes) are left out
    and counted; a p-value of 0 is taken as the smallest p-value the
    statistics tell apart, with a warning; a p-value outside 0 to 1 or a
    gene given twice is refused, naming its rows.}
  \item{gene_sets}{A named list of character vectors (set name: member
    identifiers), or the paths of one or more GMT files.}
  \item{p_column, statistic_column}{The columns of p-values and of the signed
    statistic, when the table is none of the three tools'. The statistic
    gives each set its direction and mean statistic (above 0: up).}
  \item{id_column}{A column of identifiers instead of the row names.}
  \item{null}{\code{"exact"} (the null's exact tails, without random sets),
    \code{"direct"} (100000 random gene sets for every set) or
    \code{"approximate"} (tables calibrated once). \code{"permutation"} is
    refused: a gene table has no samples to relabel.}
  \item{min_size, max_size, seed, threads, out, ignore_case, strip_version, alpha, progress}{As for
    \code{\link{analyze}}.}
}
\value{
A list of \code{sets}, \code{genes} and \code{settings} as \code{\link{analyze}}
returns them; \code{genes} holds the genes with a p-value, their statistic
and p-value as the table gave them, and no class means; \code{settings$design}
is \code{"ranked"}.
}
\section{Errors}{
As for \code{\link{analyze}}: conditions of class \code{"gsengine_refused"}
when the table or the arguments are at fault.
}
\examples{
ranked <- system.file("extdata", "ranked", package = "gsengine")
table <- read.csv(file.path(ranked, "deseq2_results.csv"), row.names = 1)
result <- suppressWarnings(analyze_ranked(table, file.path(ranked, "sets.gmt"), threads = 2))
head(result$sets[, c("name", "size", "pLS", "pKS", "direction")])
}
