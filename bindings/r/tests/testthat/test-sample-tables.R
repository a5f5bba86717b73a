flu <- influenza()

paired_flu <- function(...) {
  suppressWarnings(analyze(gene_sets = flu$gmt, design = "paired", class_column = "hours",
                           pair_column = "subject", threads = 2, ...))
}

by_hours <- flu$samples[order(flu$samples$hours, flu$samples$subject), ]

with_levels <- function(samples, levels) {
  samples$hours <- factor(samples$hours, levels = levels)
  samples
}

test_that("every form of sample table names the samples by their names, never their rows", {
  reference <- analyze_influenza(flu, threads = 2)$sets$pLS
  named_rows <- by_hours[-1]
  rownames(named_rows) <- by_hours$sample
  in_id <- by_hours
  names(in_id)[names(in_id) == "sample"] <- "id"
  own_sample <- by_hours[-1]  # an annotation's own 'sample' column, of other content
  own_sample$sample <- "blood"
  rownames(own_sample) <- by_hours$sample
  own_sample <- own_sample[colnames(flu$matrix), ]
  forms <- list(
    list(what = "sorted, a sample column", expression = flu$matrix, samples = by_hours, classes = c(77, 0)),
    list(what = "row names that are the matrix's column names", expression = flu$matrix, samples = named_rows,
         classes = c(77, 0)),
    list(what = "sample_column", expression = flu$matrix, samples = in_id, sample_column = "id",
         classes = c(77, 0)),
    list(what = "a factor's levels give the class order", expression = flu$matrix,
         samples = with_levels(by_hours, c("77", "0"))))
  if (requireNamespace("Biobase", quietly = TRUE))
    forms <- c(forms, list(list(what = "an ExpressionSet with a 'sample' column of its own",
                                expression = Biobase::ExpressionSet(flu$matrix, phenoData =
                                  Biobase::AnnotatedDataFrame(own_sample)), classes = c(77, 0))))
  if (requireNamespace("SummarizedExperiment", quietly = TRUE))
    forms <- c(forms, list(list(what = "a SummarizedExperiment with a 'sample' column of its own",
                                expression = SummarizedExperiment::SummarizedExperiment(
                                  assays = list(exprs = flu$matrix), colData = own_sample),
                                classes = c(77, 0))))
  for (form in forms) {
    result <- do.call(paired_flu, form[names(form) != "what"])
    expect_identical(result$sets$pLS, reference, info = form$what)
    expect_identical(result$settings$classes, c("77", "0"), info = form$what)
  }
  # classes, when given, comes before the levels.
  expect_identical(paired_flu(expression = flu$matrix, samples = with_levels(by_hours, c("77", "0")),
                              classes = c(0, 77))$settings$classes, c("0", "77"))
  expect_identical(paired_flu(expression = flu$matrix, samples = with_levels(by_hours, c("0", "77", "99")))$settings$classes,
                   c("0", "77"))
})

test_that("a sample table that names no sample, or names one twice, is refused with what was tried", {
  unnamed <- by_hours[-1]
  other_names <- unnamed
  rownames(other_names) <- paste0("x", seq_len(nrow(other_names)))
  twice <- rbind(flu$samples, flu$samples[1, ])
  blank_gene <- flu$matrix
  rownames(blank_gene)[2] <- ""
  cases <- list(
    list(samples = unnamed, message = "no 'sample' column .* its row names \\([0-9]+, [0-9]+, [0-9]+, ...\\) are not the matrix's column names"),
    list(samples = other_names, message = "its row names \\(x1, x2, x3, ...\\) are not the matrix's column names"),
    list(samples = flu$samples, sample_column = "gsm", message = "sample_column 'gsm' names no column"),
    # The places in a table in memory are its rows and columns.
    list(samples = twice, message = "samples: row 35: sample 'GSM757899' is described again \\(first at row 1\\)"),
    list(samples = flu$samples, expression = blank_gene, message = "expression: row 2: the gene identifier is empty"))
  for (case in cases) {
    arguments <- case[names(case) != "message"]
    if (is.null(arguments$expression)) arguments$expression <- flu$matrix
    expect_error(do.call(paired_flu, c(arguments, list(classes = c(77, 0)))), case$message,
                 class = "gsengine_refused")
  }
})
