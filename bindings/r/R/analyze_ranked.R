# analyze_ranked(): a gene table made by another tool, its columns found as
# the command line finds them (src/analyze_r.cpp), the run in memory with
# the table's p-values in place of the gene tests. The documentation is
# man/analyze_ranked.Rd.
analyze_ranked <- function(table, gene_sets, p_column = NULL, statistic_column = NULL, id_column = NULL,
                           null = c("exact", "direct", "approximate", "permutation"),
                           min_size = 5, max_size = 500, seed, threads, out = NULL,
                           ignore_case = FALSE, strip_version = FALSE, alpha = 0.05,
                           progress = interactive()) {
  null <- match.arg(null)
  if (null == "permutation")
    stop_refused(paste0("null \"permutation\" relabels the samples, and a gene table has no samples to relabel; ",
                        "use null \"exact\", \"direct\" or \"approximate\""), call = NULL)
  genes <- ranked_columns(table, p_column, statistic_column, id_column)
  sets <- gene_set_collections(gene_sets)
  options <- list(
    design = "", sample_column = "", class_column = "", classes = character(), pair_column = "",
    time_column = "", event_column = "", variance_model = FALSE, min_present = 0.5, duplicates = "",
    permutations = 1000L, counts = FALSE, covariates = character(), factors = character(),
    null = null,
    min_size = whole_number(min_size, "min_size"),
    max_size = whole_number(max_size, "max_size"),
    seed = if (missing(seed)) 123456789 else whole_number(seed, "seed", largest = 2^53),
    threads = if (missing(threads)) all_cores() else whole_number(threads, "threads"),
    out = if (is.null(out)) "" else path.expand(out),
    alpha = a_number(alpha, "alpha"),
    ignore_case = a_flag(ignore_case, "ignore_case"),
    strip_version = a_flag(strip_version, "strip_version"),
    progress = isTRUE(progress))
  run <- .analyze_ranked(genes$ids, genes$p, genes$statistic, genes$p_name, genes$statistic_name, sets, options)
  results_of(run)
}

# The identifiers, p-values and statistics of a gene table, with the names
# of the columns they came from.
ranked_columns <- function(table, p_column, statistic_column, id_column) {
  if (inherits(table, "DESeqResults") || methods::is(table, "DataFrame")) table <- as.data.frame(table)
  if (is.numeric(table) && is.null(dim(table))) {
    # A named vector of p-values: the names are the genes.
    if (is.null(names(table))) stop_refused("table: a vector of p-values needs the genes as its names", call = NULL)
    return(list(ids = names(table), p = as.double(table), statistic = double(), p_name = "p", statistic_name = ""))
  }
  if (!is.data.frame(table))
    stop_refused(paste0("table must be a data.frame (a gene table made by DESeq2, limma, edgeR or another tool), ",
                        "a DESeqResults or a named vector of p-values"), call = NULL)
  one_name <- function(value, name) {
    if (is.null(value)) return("")
    if (!is.character(value) || length(value) != 1L || is.na(value))
      stop_refused(paste0(name, " must be one column name"), call = NULL)
    value
  }
  columns <- names(table)
  found <- .recognise_ranked_columns(columns)
  p_name <- one_name(p_column, "p_column")
  if (p_name == "") p_name <- found[["p"]]
  if (p_name == "")
    stop_refused(paste0("table: no p-value column among ", paste0("'", columns, "'", collapse = ", "),
                        "; DESeq2's pvalue, limma's P.Value and edgeR's PValue are recognised, p_column names another"),
                 call = NULL)
  statistic_name <- one_name(statistic_column, "statistic_column")
  if (statistic_name == "") statistic_name <- found[["statistic"]]
  if (statistic_name == "" && !is.null(p_column)) {
    known <- intersect(c("stat", "t", "log2FoldChange", "logFC"), columns)
    if (length(known) > 0L) statistic_name <- known[1L]
  }
  for (name in c(p_name, statistic_name))
    if (name != "" && !name %in% columns)
      stop_refused(paste0("table: '", name, "' is not a column (", paste0("'", columns, "'", collapse = ", "), ")"),
                   call = NULL)
  numbers <- function(name) {
    if (!is.numeric(table[[name]])) stop_refused(paste0("table: column '", name, "' is not numeric"), call = NULL)
    as.double(table[[name]])
  }
  id_name <- one_name(id_column, "id_column")
  ids <- if (id_name == "") rownames(table) else as.character(table[[id_name]])
  list(ids = ids, p = numbers(p_name), statistic = if (statistic_name == "") double() else numbers(statistic_name),
       p_name = p_name, statistic_name = statistic_name)
}
