# Peak memory of gsengine::analyze from R on a large study: 20000 genes x
# 1000 samples (a 153 MB matrix of doubles), two classes, 200 gene sets of 50
# genes, approximate mode. Prints the resident memory before the call and the
# peak during it, in MB (Linux: /proc/self/status).
#   Rscript bench/bindings_peak_memory.R [GENES SAMPLES]
library(gsengine)
status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", line)), " +")[[1]][1]) / 1024
}
args <- as.integer(commandArgs(trailingOnly = TRUE))
genes <- if (length(args) >= 2) args[1] else 20000L
samples <- if (length(args) >= 2) args[2] else 1000L
set.seed(7)
ids <- paste0("G", seq_len(genes))
expression <- matrix(rnorm(genes * samples), genes, samples,
                     dimnames = list(ids, paste0("S", seq_len(samples))))
table <- data.frame(sample = colnames(expression), group = rep(c("a", "b"), length.out = samples))
sets <- setNames(lapply(1:200, function(s) sample(ids, 50)), paste0("set", 1:200))
invisible(gc())
before <- status_mb("VmRSS")
# The peak so far is reset, so VmHWM after the call is the call's own peak.
writeLines("5", "/proc/self/clear_refs")
result <- analyze(expression, table, sets, design = "two-class", class_column = "group",
                  null = "approximate")
peak <- status_mb("VmHWM")
matrix_mb <- genes * samples * 8 / 2^20
cat(sprintf("R: %d x %d (%.0f MB of doubles): resident before the call %.0f MB, peak %.0f MB, the call's own peak %.0f MB = %.2f x the matrix; %d sets\n",
            genes, samples, matrix_mb, before, peak, peak - before, (peak - before) / matrix_mb, nrow(result$sets)))
