# The bundled influenza study: 77 against 0 hours within each subject.
influenza_dir <- function() system.file("extdata", "influenza", package = "gsengine")

influenza <- function() {
  dir <- influenza_dir()
  table <- utils::read.delim(file.path(dir, "expression.tsv"), row.names = 1, check.names = FALSE)
  list(matrix = as.matrix(table),
       samples = utils::read.delim(file.path(dir, "samples.tsv")),
       gmt = file.path(dir, c("btm.gmt", "kegg.gmt")))
}

analyze_influenza <- function(flu, ...) {
  suppressWarnings(analyze(flu$matrix, flu$samples, flu$gmt, design = "paired",
                           class_column = "hours", classes = c(77, 0), pair_column = "subject", ...))
}
