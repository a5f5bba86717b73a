# analyze(): the R arguments checked and turned into plain vectors, the run in
# memory (src/analyze_r.cpp), its columns made into data.frames. The
# documentation is man/analyze.Rd.
analyze <- function(expression, samples, gene_sets,
                    design = c("two-class", "multi-class", "paired", "survival"),
                    class_column, classes, pair_column, time_column, event_column,
                    null = c("exact", "direct", "approximate", "permutation"),
                    min_size = 5, max_size = 500, seed, threads, out = NULL,
                    sample_column, counts = FALSE, variance_model = FALSE, min_present = 0.5,
                    duplicates = c("refuse", "first", "mean"), ignore_case = FALSE,
                    strip_version = FALSE, alpha = 0.05, permutations = 1000,
                    progress = interactive(), covariates = character(), factors = character()) {
  design <- match.arg(design)
  null <- match.arg(null)
  duplicates <- match.arg(duplicates)
  study <- study_of(expression, if (missing(samples)) NULL else samples)
  sets <- gene_set_collections(gene_sets)
  text_option <- function(value, name) {
    if (is.null(value)) return("")
    if (!is.character(value) || length(value) != 1L || is.na(value))
      stop_refused(paste0(name, " must be one column name"), call = NULL)
    value
  }
  column_names <- function(value, name) {
    if (is.null(value) || length(value) == 0L) return(character())
    if (!is.character(value) || anyNA(value)) stop_refused(paste0(name, " must be column names"), call = NULL)
    value
  }
  table <- sample_table(study, text_option(if (missing(sample_column)) NULL else sample_column, "sample_column"))
  class_column <- text_option(if (missing(class_column)) NULL else class_column, "class_column")
  options <- list(
    design = design,
    sample_column = table$sample_column,
    class_column = class_column,
    classes = if (missing(classes)) level_order(table$samples, class_column) else class_names(classes),
    pair_column = text_option(if (missing(pair_column)) NULL else pair_column, "pair_column"),
    covariates = column_names(covariates, "covariates"),
    factors = column_names(factors, "factors"),
    time_column = text_option(if (missing(time_column)) NULL else time_column, "time_column"),
    event_column = text_option(if (missing(event_column)) NULL else event_column, "event_column"),
    null = null,
    min_size = whole_number(min_size, "min_size"),
    max_size = whole_number(max_size, "max_size"),
    seed = if (missing(seed)) 123456789 else whole_number(seed, "seed", largest = 2^53),
    threads = if (missing(threads)) all_cores() else whole_number(threads, "threads"),
    out = if (is.null(out)) "" else path.expand(text_option(out, "out")),
    alpha = a_number(alpha, "alpha"),
    counts = a_flag(counts, "counts"),
    variance_model = a_flag(variance_model, "variance_model"),
    min_present = a_number(min_present, "min_present"),
    duplicates = if (duplicates == "refuse") "" else duplicates,
    ignore_case = a_flag(ignore_case, "ignore_case"),
    strip_version = a_flag(strip_version, "strip_version"),
    permutations = whole_number(permutations, "permutations"),
    progress = isTRUE(progress))
  run <- .analyze(study$matrix, rownames(study$matrix), colnames(study$matrix),
                  names(table$samples), lapply(table$samples, sample_cells), sets, options)
  results_of(run)
}

# The run's warnings as conditions, its refusal or failure raised, its
# columns made into data.frames.
results_of <- function(run) {
  for (w in run$warnings)
    warning(structure(class = c("gsengine_warning", "warning", "condition"),
                      list(message = w, call = NULL)))
  if (run$status == "refused") stop_refused(run$message, call = NULL)
  if (run$status == "interrupted") stop_interrupted(run$message, call = NULL)
  if (run$status != "finished") stop_failed(run$message, call = NULL)
  # Gene lists are list columns; the others plain vectors, in results.tsv's order.
  lists <- c("leading_genes", "leading_up", "leading_down")
  set_table <- data.frame(run$sets[!names(run$sets) %in% lists], stringsAsFactors = FALSE, check.names = FALSE)
  for (column in lists) set_table[[column]] <- run$sets[[column]]
  set_table <- set_table[names(run$sets)]
  list(sets = set_table,
       genes = data.frame(run$genes, stringsAsFactors = FALSE, check.names = FALSE),
       settings = run$settings)
}

# The matrix and the sample table of what the user gave; `names_column`, the
# column an object's own sample annotation got for the sample names.
study_of <- function(expression, samples) {
  names_column <- NULL
  annotation <- NULL
  if (methods::is(expression, "SummarizedExperiment")) {
    matrix <- as.matrix(SummarizedExperiment::assay(expression, 1L))
    if (is.null(samples)) annotation <- annotated_samples(colnames(expression),
                                                          SummarizedExperiment::colData(expression))
  } else if (methods::is(expression, "ExpressionSet")) {
    matrix <- Biobase::exprs(expression)
    if (is.null(samples)) annotation <- annotated_samples(colnames(matrix), Biobase::pData(expression))
  } else if (methods::is(expression, "Matrix")) {
    matrix <- as.matrix(expression)  # a sparse matrix made dense: the tests need every value
  } else if (is.data.frame(expression)) {
    text <- names(expression)[!vapply(expression, is.numeric, TRUE)]
    if (length(text) > 0L)
      stop_refused(paste0("expression: column '", text[1L], "' is not numeric (genes x samples, numbers only; ",
                          "the gene identifiers belong in the row names)"), call = NULL)
    matrix <- as.matrix(expression)
  } else {
    matrix <- expression
  }
  if (!is.matrix(matrix) || !is.numeric(matrix))
    stop_refused(paste0("expression must be a numeric matrix (genes x samples), a data.frame of numbers, ",
                        "a SummarizedExperiment or an ExpressionSet"), call = NULL)
  if (nrow(matrix) == 0L || ncol(matrix) == 0L)
    stop_refused(paste0("expression has ", nrow(matrix), " genes and ", ncol(matrix),
                        " samples; it needs at least one of each"), call = NULL)
  if (is.null(rownames(matrix)) || is.null(colnames(matrix)))
    stop_refused("expression needs rownames (gene identifiers) and colnames (sample names)", call = NULL)
  if (!is.double(matrix)) storage.mode(matrix) <- "double"
  if (!is.null(annotation)) {
    samples <- annotation$samples
    names_column <- annotation$column
  }
  if (is.null(samples)) stop_refused("samples is needed: a data.frame with a 'sample' column naming the samples",
                                     call = NULL)
  if (!is.data.frame(samples)) stop_refused("samples must be a data.frame", call = NULL)
  list(matrix = matrix, samples = samples, names_column = names_column)
}

# An object's sample annotation with its sample names in a column of their
# own, named so as not to take the place of a column it already has (a
# public study's annotation may hold a 'sample' column of other content).
annotated_samples <- function(names, annotation) {
  annotation <- as.data.frame(annotation, stringsAsFactors = FALSE, optional = TRUE)
  column <- "sample"
  while (column %in% names(annotation)) column <- paste0(".", column)
  samples <- cbind(stats::setNames(data.frame(names, stringsAsFactors = FALSE), column), annotation,
                   row.names = NULL)
  list(samples = samples, column = column)
}

# The one reading of the sample table: the samples are named by
# sample_column if given, else by an object's own names, else by a 'sample'
# column, else by the row names when they are the matrix's column names;
# never by row position.
sample_table <- function(study, sample_column) {
  samples <- study$samples
  if (nzchar(sample_column)) return(list(samples = samples, sample_column = sample_column))
  if (!is.null(study$names_column)) return(list(samples = samples, sample_column = study$names_column))
  if ("sample" %in% names(samples)) return(list(samples = samples, sample_column = "sample"))
  rows <- rownames(samples)
  named_rows <- .row_names_info(samples) > 0L
  if (named_rows && !anyDuplicated(rows) && setequal(rows, colnames(study$matrix))) {
    samples <- cbind(data.frame(sample = rows, stringsAsFactors = FALSE), samples, row.names = NULL)
    return(list(samples = samples, sample_column = "sample"))
  }
  shown <- paste(c(utils::head(rows, 3L), if (length(rows) > 3L) "..."), collapse = ", ")
  stop_refused(paste0("samples: nothing in it names the matrix's samples: sample_column is not given, there is ",
                      "no 'sample' column (the columns are ", paste(names(samples), collapse = ", "),
                      "), and its row names (", shown, ") are not the matrix's column names; give ",
                      "sample_column, the column that holds them"), call = NULL)
}

# The class order a factor's levels give (those that occur), unless the
# column is no factor: then the engine's order, as the classes first appear.
level_order <- function(samples, class_column) {
  if (!nzchar(class_column) || !class_column %in% names(samples)) return(character())
  column <- samples[[class_column]]
  if (!is.factor(column)) return(character())
  levels(column)[levels(column) %in% as.character(column)]
}

# A column of the sample table as the text a sample sheet would hold.
sample_cells <- function(column) {
  if (is.factor(column)) column <- as.character(column)
  if (is.numeric(column)) column <- format_numbers(column)
  cells <- as.character(column)
  cells[is.na(column)] <- ""
  cells
}

format_numbers <- function(x) {
  out <- as.character(x)
  whole <- !is.na(x) & is.finite(x) & x == round(x) & abs(x) < 1e15
  out[whole] <- format(x[whole], scientific = FALSE, trim = TRUE)
  out
}

# One collection per GMT file (read by the engine), or the named list as one.
gene_set_collections <- function(gene_sets) {
  if (is.character(gene_sets)) {
    if (length(gene_sets) == 0L || anyNA(gene_sets))
      stop_refused("gene_sets must name at least one GMT file", call = NULL)
    paths <- path.expand(gene_sets)
    missing_files <- !file.exists(paths)
    if (any(missing_files)) stop_refused(paste0(gene_sets[missing_files][1L], ": no such file"), call = NULL)
    return(list(sources = gene_sets, collections = as.list(paths)))
  }
  if (!is.list(gene_sets) || is.null(names(gene_sets)) || anyNA(names(gene_sets)) ||
      any(names(gene_sets) == ""))
    stop_refused("gene_sets must be a named list of character vectors or the paths of GMT files", call = NULL)
  members <- lapply(gene_sets, function(m) {
    if (is.factor(m)) m <- as.character(m)
    if (!is.character(m)) stop_refused("every gene set must be a character vector of identifiers", call = NULL)
    m[!is.na(m)]
  })
  list(sources = "gene_sets", collections = list(members))
}

# Whole numbers as the engine takes them; its own checks then say what range it needs.
whole_number <- function(value, name, largest = .Machine$integer.max) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value != round(value))
    stop_refused(paste0(name, " must be one whole number"), call = NULL)
  if (abs(value) > largest)
    stop_refused(paste0(name, " ", format(value, scientific = FALSE),
                        " is beyond the largest whole number the engine takes (", format(largest, scientific = FALSE), ")"),
                 call = NULL)
  if (largest > .Machine$integer.max) as.double(value) else as.integer(value)
}

class_names <- function(classes) {
  if (anyNA(classes)) stop_refused("classes must name classes, not hold NA", call = NULL)
  as.character(classes)
}

a_number <- function(value, name) {
  if (!is.numeric(value) || length(value) != 1L || is.na(value))
    stop_refused(paste0(name, " must be one number"), call = NULL)
  as.double(value)
}

a_flag <- function(value, name) {
  if (!is.logical(value) || length(value) != 1L || is.na(value))
    stop_refused(paste0(name, " must be TRUE or FALSE"), call = NULL)
  value
}

all_cores <- function() {
  cores <- parallel::detectCores()
  if (is.na(cores) || cores < 1L) 1L else as.integer(cores)
}
