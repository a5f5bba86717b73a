#!/usr/bin/env bash
# Makes examples/influenza/ from the data of Debian's r-bioc-qusage package
# (GPL-2+): the influenza challenge study (4147 genes, log2 intensities) at
# 0 and 77 hours after inoculation, 17 subjects, with the blood transcription
# modules and KEGG gene sets that ship with it. Run once when authoring; the
# committed output is plain TSV, a sample sheet and GMT files, as a user has
# them. Needs apt-get download, dpkg -x and Rscript (Debian r-base-core).
set -euo pipefail
cd "$(dirname "$0")/.."
out=examples/influenza
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download r-bioc-qusage >/dev/null && dpkg -x r-bioc-qusage_*.deb x)
data="$work/x/usr/lib/R/site-library/qusage/data"
mkdir -p "$out"
Rscript --vanilla - "$data" "$out" <<'RSCRIPT'
args <- commandArgs(trailingOnly = TRUE)
data <- args[1]; out <- args[2]
e <- new.env(); load(file.path(data, "fluExample.RData"), envir = e)
g <- new.env(); load(file.path(data, "GeneSets.RData"), envir = g)
meta <- e$flu.meta
stopifnot(all(meta$SampleID == colnames(e$eset.full)))
keep <- meta$Hours %in% c("0", "77")
meta <- meta[keep, ]
x <- e$eset.full[, keep]
table <- data.frame(gene = rownames(x), formatC(x, format = "f", digits = 5), check.names = FALSE)
write.table(table, file.path(out, "expression.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)
sheet <- data.frame(sample = meta$SampleID, subject = meta$Subject, hours = meta$Hours,
                    condition = meta$Condition, gender = meta$Gender, age = meta$Age)
write.table(sheet, file.path(out, "samples.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)
writeGmt <- function(sets, description, path) {
  lines <- vapply(names(sets), function(n) paste(c(n, description, sets[[n]]), collapse = "\t"), "")
  writeLines(lines, path)
}
writeGmt(g$BTM.geneSets, "blood transcription module", file.path(out, "btm.gmt"))
writeGmt(g$MSIG.geneSets, "KEGG pathway (MSigDB)", file.path(out, "kegg.gmt"))
RSCRIPT
ls -l "$out"
