# analyze_ranked: gene tables made by other tools, against the golden exact
# tails of tools/make_ranked_golden.py (the command line's tests use them too).
ranked_dir <- function() system.file("extdata", "ranked", package = "gsengine")

expected_sets <- function(table) {
  golden <- utils::read.delim(file.path(ranked_dir(), "expected.tsv"))
  golden[golden$table == table, ]
}

test_that("exact tails and directions match the golden values", {
  tables <- list(
    "deseq2_results.csv" = utils::read.csv(file.path(ranked_dir(), "deseq2_results.csv"), row.names = 1),
    "limma_toptable.tsv" = utils::read.delim(file.path(ranked_dir(), "limma_toptable.tsv")))
  for (name in names(tables)) {
    result <- suppressWarnings(analyze_ranked(tables[[name]], file.path(ranked_dir(), "sets.gmt"), threads = 2))
    want <- expected_sets(name)
    got <- result$sets[match(want$set, result$sets$name), ]
    expect_equal(got$size, want$size)
    expect_equal(got$pKS, want$pKS_exact, tolerance = 1e-5)
    expect_equal(got$pLS, want$pLS_exact, tolerance = 0.03)
    expect_equal(got$direction, want$direction)
    expect_equal(got$up, want$up)
    expect_equal(got$down, want$down)
    expect_equal(got$mean_statistic, want$mean_statistic, tolerance = 1e-6)
    expect_equal(result$settings$design, "ranked")
  }
})

test_that("a DESeqResults is its data frame, and a named vector has no direction", {
  table <- utils::read.csv(file.path(ranked_dir(), "deseq2_results.csv"), row.names = 1)
  gmt <- file.path(ranked_dir(), "sets.gmt")
  expect_warning(plain <- analyze_ranked(table, gmt, threads = 2), "1 p-value of 0", class = "gsengine_warning")
  as_results <- structure(table, class = c("DESeqResults", "data.frame"))
  from_object <- suppressWarnings(analyze_ranked(as_results, gmt, threads = 2))
  expect_equal(from_object$sets, plain$sets)
  expect_equal(nrow(plain$genes), 480L)
  p <- stats::setNames(table$pvalue, rownames(table))
  unsigned <- suppressWarnings(analyze_ranked(p, gmt, threads = 2))
  expect_equal(unique(unsigned$sets$direction), "none")
})

test_that("what a gene table cannot give is refused", {
  table <- utils::read.delim(file.path(ranked_dir(), "limma_toptable.tsv"))
  gmt <- file.path(ranked_dir(), "sets.gmt")
  expect_error(analyze_ranked(table, gmt, null = "permutation"), "no samples to relabel", class = "gsengine_refused")
  expect_error(analyze_ranked(table[, names(table) != "P.Value"], gmt), "no p-value column among",
               class = "gsengine_refused")
  bad <- table
  bad$P.Value[4] <- 1.5
  expect_error(analyze_ranked(bad, gmt), "line 5 \\('GENE[0-9]+'\\): the p-value 1.5 \\(P.Value\\) is outside 0 to 1",
               class = "gsengine_refused")
})
