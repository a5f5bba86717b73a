# `analyze --counts` against edgeR on studies the tests do not hold: random
# count tables of several sizes and depths, each run through the gsengine
# binary in every design, and for each the genes kept compared with
# filterByExpr's and the gene tests with R's own on edgeR's TMM log2-CPM
# (t.test var.equal for two classes, anova of lm for several, a paired
# t.test for pairs; survival: the kept genes only). Run from the repository
# root after a build:
#   Rscript tools/check_counts_against_edger.R [BINARY] [STUDIES]
# Prints one line per study and design; exits 1 when any disagrees (genes
# kept not the same, or a t or p off by more than 1e-6 relative).
suppressMessages(library(edgeR))
args <- commandArgs(TRUE)
binary <- normalizePath(if (length(args) >= 1) args[1] else "build/gsengine")
studies <- if (length(args) >= 2) as.integer(args[2]) else 8
work <- tempfile("counts-check-")
dir.create(work)
failed <- FALSE

simulate <- function(seed) {
  set.seed(seed)
  A <- c(6, 8, 12, 30)[seed %% 4 + 1]
  G <- 3000
  base <- 10^runif(G, -1.5, 3.5) * c(1, 0.05)[seed %% 2 + 1]
  counts <- matrix(rnbinom(G * A, mu = outer(base, runif(A, 0.3, 3)), size = 3), G, A)
  if (seed %% 3 == 0) counts[sample(length(counts), 0.3 * length(counts))] <- 0L
  dimnames(counts) <- list(sprintf("G%05d", 1:G), sprintf("S%02d", 1:A))
  counts
}

engine_tests <- function(folder) {
  genes <- read.delim(file.path(folder, "genes.tsv"), colClasses = "character")
  results <- read.delim(file.path(folder, "GeneResults.txt"))
  list(kept = genes$identifier[genes$number != ""], statistic = results$statistic, p = results$p)
}

compare <- function(label, got, kept, tests) {
  same <- identical(got$kept, kept)
  worst <- NA
  if (same && !is.null(tests))
    worst <- max(abs(got$statistic - tests[, 1]) / abs(tests[, 1]), abs(got$p - tests[, 2]) / tests[, 2])
  ok <- same && (is.na(worst) || worst <= 1e-6)
  cat(sprintf("%-34s %s: %d genes kept%s\n", label, if (ok) "agrees" else "DISAGREES", length(kept),
              if (is.na(worst)) "" else sprintf(", largest relative difference of t and p %.2g", worst)))
  if (!ok) failed <<- TRUE
}

edger <- function(counts, groups) {
  y <- DGEList(counts, group = if (is.null(groups)) rep(1, ncol(counts)) else groups)
  keep <- if (is.null(groups)) suppressMessages(filterByExpr(counts, lib.size = colSums(counts))) else filterByExpr(y)
  y <- calcNormFactors(y[keep, , keep.lib.sizes = FALSE])
  cpm(y, log = TRUE, prior.count = 2)
}

for (seed in seq_len(studies)) {
  counts <- simulate(seed)
  A <- ncol(counts)
  folder <- file.path(work, seed)
  dir.create(folder)
  write.table(data.frame(gene = rownames(counts), counts, check.names = FALSE), file.path(folder, "counts.tsv"),
              sep = "\t", quote = FALSE, row.names = FALSE)
  two <- rep(1:2, c(A %/% 2, A - A %/% 2))
  three <- rep(1:3, c(2, 2, A - 4))
  pair <- rep(seq_len(A / 2), 2)
  sheet <- data.frame(sample = colnames(counts), two = c("a", "b")[two], three = c("x", "y", "z")[three],
                      pair = pair, time = round(runif(A, 1, 50)), dead = c(1, rbinom(A - 1, 1, 0.6)))
  write.table(sheet, file.path(folder, "samples.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)
  writeLines(paste(c("ALL", "na", rownames(counts)), collapse = "\t"), file.path(folder, "sets.gmt"))
  designs <- list(
    list("two-class", c("--class-column", "two"), two, function(x) unlist(t.test(x[two == 1], x[two == 2], var.equal = TRUE)[c("statistic", "p.value")])),
    list("multi-class", c("--class-column", "three"), three, function(x) unlist(anova(lm(x ~ factor(three)))[1, c("F value", "Pr(>F)")])),
    list("paired", c("--class-column", "two", "--pair-column", "pair"), two, function(x) unlist(t.test(x[two == 1], x[two == 2], paired = TRUE)[c("statistic", "p.value")])),
    list("survival", c("--time-column", "time", "--event-column", "dead"), NULL, NULL))
  for (d in designs) {
    out <- file.path(folder, d[[1]])
    status <- system2(binary, c("analyze", "--expression", file.path(folder, "counts.tsv"), "--samples",
                                file.path(folder, "samples.tsv"), "--gene-sets", file.path(folder, "sets.gmt"),
                                "--design", d[[1]], d[[2]], "--counts", "--null", "exact", "--max-size", "5000",
                                "--quiet", "--threads", "2", "--out", out), stdout = FALSE, stderr = FALSE)
    label <- sprintf("study %d (%d samples) %s", seed, A, d[[1]])
    if (status != 0) {
      cat(label, "FAILED to run\n")
      failed <- TRUE
      next
    }
    logcpm <- edger(counts, d[[3]])
    tests <- if (is.null(d[[4]])) NULL else t(apply(logcpm, 1, d[[4]]))
    compare(label, engine_tests(out), rownames(logcpm), tests)
  }
}
unlink(work, recursive = TRUE)
quit(status = if (failed) 1 else 0)
