# Golden values for read counts, from edgeR itself: the genes filterByExpr
# keeps with the design's groups, the TMM factors of calcNormFactors, the
# log2-CPM of cpm(log = TRUE, prior.count = 2) and, for two groups, R's
# t.test(var.equal = TRUE) on those values. Writes
# tests/fixtures/read_counts.txt; run it from the repository root:
#   Rscript tools/make_counts_golden.R
#
# The workflow is edgeR's usual one: DGEList with the groups, filterByExpr,
# the kept genes with their library sizes recomputed, calcNormFactors, cpm.
suppressMessages(library(edgeR))
set.seed(20270101)
out <- "tests/fixtures/read_counts.txt"
fmt <- function(v) paste(formatC(v, digits = 17, format = "g"), collapse = " ")

# Negative binomial counts: gene means spread over four decades, libraries
# of different depths, a few genes changed between the groups.
simulate <- function(genes, groups, depth = 1, size = 5) {
  A <- length(groups)
  base <- 10^runif(genes, -1, 3) * depth
  libs <- runif(A, 0.5, 2)
  effect <- ifelse(seq_len(genes) %% 7 == 0, 2, 1)
  mu <- outer(base, libs) * ifelse(outer(effect, groups == max(groups)), 2, 1)
  matrix(rnbinom(genes * A, mu = mu, size = size), genes, A)
}

write_case <- function(con, name, counts, groups) {
  A <- ncol(counts)
  y <- DGEList(counts, group = if (is.null(groups)) rep(1, A) else groups)
  keep <- if (is.null(groups)) {
    filterByExpr(counts, lib.size = colSums(counts))  # no group, no design
  } else {
    filterByExpr(y)
  }
  all_factors <- calcNormFactors(counts)
  y <- calcNormFactors(y[keep, , keep.lib.sizes = FALSE])
  logcpm <- cpm(y, log = TRUE, prior.count = 2)
  cat(sprintf("case %s genes %d samples %d groups %s\n", name, nrow(counts), A,
              if (is.null(groups)) "none" else paste(groups, collapse = " ")), file = con)
  for (g in seq_len(nrow(counts))) cat(paste(counts[g, ], collapse = " "), "\n", file = con)
  cat("kept", paste(as.integer(keep), collapse = " "), "\n", file = con)
  cat("factors", fmt(y$samples$norm.factors), "\n", file = con)
  cat("factors_all", fmt(all_factors), "\n", file = con)
  two <- !is.null(groups) && length(unique(groups)) == 2
  for (g in seq_len(nrow(logcpm))) {
    x <- logcpm[g, ]
    line <- paste("logcpm", fmt(x))
    if (two) {
      t <- t.test(x[groups == 1], x[groups == 2], var.equal = TRUE)
      line <- paste(line, "|", fmt(t$statistic), fmt(t$p.value))
    }
    cat(line, "\n", file = con)
  }
  cat("end\n", file = con)
}

con <- file(out, "w")
# Equal groups of 4: the smallest group decides, 4 samples.
write_case(con, "equal_groups", simulate(60, rep(1:2, c(4, 4))), rep(1:2, c(4, 4)))
# Groups of 3 and 9, shallow libraries: many tied small counts.
write_case(con, "unequal_ties", simulate(60, rep(1:2, c(3, 9)), depth = 0.05, size = 50), rep(1:2, c(3, 9)))
# Groups of 12 and 14: above large.n, 10 + 2 * 0.7 samples are needed.
write_case(con, "large_groups", simulate(50, rep(1:2, c(12, 14))), rep(1:2, c(12, 14)))
# Three groups (3, 4, 5).
write_case(con, "three_groups", simulate(50, rep(1:3, c(3, 4, 5))), rep(1:3, c(3, 4, 5)))
# No groups (a survival design): every one of 15 samples, 10 + 5 * 0.7.
write_case(con, "no_groups", simulate(50, rep(1, 15)), NULL)
# Sparse libraries: genes counted in one sample only, so that most upper
# quartiles are 0 even without the genes counted nowhere; the reference is
# then the library of largest sum of square-root counts.
sparse <- matrix(0L, 56, 6)
sparse[1:3, ] <- rnbinom(18, mu = 500, size = 5)
sparse[cbind(4:53, sample(6, 50, replace = TRUE))] <- sample(1:40, 50, replace = TRUE)
write_case(con, "sparse", sparse, rep(1:2, c(3, 3)))
# A count at the cutoff in the median library: 10 counts of 1548510 are
# 6.4578207438117934 CPM as 10 * 1e6 / lib rounds, but edgeR's CPM rounds
# to one unit lower, below the cutoff, so the gene (above it only in S2) is
# left out. The last two genes make up each library's size, in shares
# that differ between the libraries.
libs <- c(1000000, 1200000, 1548510, 1600000, 2000000)
edge <- rbind(c(0, 10, 10, 0, 0), c(500, 700, 900, 800, 1200), c(30, 20, 50, 10, 40))
rest <- libs - colSums(edge)
share <- round(rest * c(0.3, 0.6, 0.45, 0.7, 0.5))
edge <- rbind(edge, share, rest - share)
write_case(con, "cutoff_rounding", edge, c(1, 1, 2, 2, 2))
close(con)

# A small study of counts as a user brings it, for prepare and analyze from
# end to end: counts.tsv, samples.tsv, sets.gmt and what edgeR and R's
# t-test give for it (expected.tsv: identifier, kept, t, p).
study <- "tests/fixtures/count_study"
dir.create(study, showWarnings = FALSE)
groups <- rep(1:2, c(3, 4))
counts <- simulate(120, groups)
genes <- sprintf("G%03d", seq_len(nrow(counts)))
samples <- sprintf("S%d", seq_along(groups))
dimnames(counts) <- list(genes, samples)
write.table(data.frame(gene = genes, counts, check.names = FALSE), file.path(study, "counts.tsv"),
            sep = "\t", quote = FALSE, row.names = FALSE)
write.table(data.frame(sample = samples, group = c("control", "treated")[groups]), file.path(study, "samples.tsv"),
            sep = "\t", quote = FALSE, row.names = FALSE)
sets <- vapply(1:8, function(s) paste(c(sprintf("SET%d", s), "na", genes[seq(s, 120, by = 8)]), collapse = "\t"), "")
writeLines(sets, file.path(study, "sets.gmt"))
y <- DGEList(counts, group = groups)
keep <- filterByExpr(y)
y <- calcNormFactors(y[keep, , keep.lib.sizes = FALSE])
logcpm <- cpm(y, log = TRUE, prior.count = 2)
tests <- t(apply(logcpm, 1, function(x) {
  r <- t.test(x[groups == 1], x[groups == 2], var.equal = TRUE)
  c(r$statistic, r$p.value)
}))
expected <- data.frame(identifier = genes, kept = as.integer(keep), t = NA, p = NA)
expected$t[keep] <- tests[, 1]
expected$p[keep] <- tests[, 2]
num <- function(v) ifelse(is.na(v), "NA", formatC(v, digits = 17, format = "g"))
expected$t <- num(expected$t)
expected$p <- num(expected$p)
write.table(expected, file.path(study, "expected.tsv"), sep = "\t", quote = FALSE, row.names = FALSE)
