flu <- influenza()

test_that("the sets get the command line's numbers, set by set", {
  expected <- utils::read.delim(system.file("extdata", "influenza_paired_results.tsv", package = "gsengine"),
                                quote = "", stringsAsFactors = FALSE)
  result <- analyze_influenza(flu, threads = 2)
  sets <- result$sets
  expect_setequal(sets$name, expected$name)
  # The report lists sets of equal pLS by their statistic; the engine's rank
  # keeps its own order among them. Set by set, the numbers agree.
  at <- match(expected$name, sets$name)
  for (column in c("size", "leading_count")) expect_identical(sets[[column]][at], expected[[column]])
  for (column in c("statLS", "pLS", "qLS", "statKS", "pKS", "qKS"))
    expect_equal(sets[[column]][at], expected[[column]], tolerance = 1e-5, info = column)
  expect_identical(order(sets$pLS, sets$rank), seq_len(nrow(sets)))
  expect_identical(result$settings$seed, 123456789L)
  expect_identical(result$settings$design, "paired")
})

test_that("columns are typed, and a written folder holds the same tables", {
  out <- file.path(tempdir(), "flu")
  result <- analyze_influenza(flu, threads = 3, out = out)
  sets <- result$sets
  expect_type(sets$number, "integer")
  expect_type(sets$size, "integer")
  expect_type(sets$pLS, "double")
  expect_type(sets$leading_genes, "list")
  expect_identical(lengths(sets$leading_genes), sets$leading_count)
  for (file in c("report.html", "results.tsv", "genes.tsv", "run.json", "LR_data.txt", "DEGs.txt"))
    expect_true(file.exists(file.path(out, file)), info = file)

  # The files show p and q to six digits; the tables hold the engine's numbers.
  written <- utils::read.delim(file.path(out, "results.tsv"), quote = "", stringsAsFactors = FALSE,
                               na.strings = "NA", check.names = FALSE)
  lists <- c("leading_genes", "leading_up", "leading_down")
  expect_identical(names(sets), names(written))
  expect_identical(sets$number, written$number)
  for (column in setdiff(names(written), c(lists, "source")))
    expect_equal(sets[[column]], written[[column]], tolerance = 1e-5, info = column)
  for (column in lists)
    expect_identical(vapply(sets[[column]], paste, "", collapse = ","), written[[column]], info = column)
  expect_type(sets$pLS_exact, "double")
  expect_type(sets$up, "integer")
  expect_type(sets$direction, "character")
  expect_type(sets$leading_up, "list")

  genes <- utils::read.delim(file.path(out, "genes.tsv"), quote = "", check.names = FALSE,
                             stringsAsFactors = FALSE)
  expect_identical(names(result$genes), names(genes))
  for (column in names(genes)) expect_equal(result$genes[[column]], genes[[column]], tolerance = 1e-5, info = column)
})

test_that("gene sets as a list, a SummarizedExperiment and an ExpressionSet give the same sets", {
  reference <- analyze_influenza(flu, threads = 2)$sets
  framed <- flu
  framed$matrix <- as.data.frame(flu$matrix)
  expect_identical(analyze_influenza(framed, threads = 2)$sets$pLS, reference$pLS)
  listed <- flu
  listed$gmt <- c(unclass(read_gmt(flu$gmt[1])), unclass(read_gmt(flu$gmt[2])))
  # Names shared by the two files get their file's name as a prefix on the
  # command line; a list cannot hold the same name twice.
  listed$gmt <- listed$gmt[!duplicated(names(listed$gmt))]
  sets <- analyze_influenza(listed, threads = 2)$sets
  common <- intersect(reference$name, sets$name)
  expect_gt(length(common), 400L)
  expect_identical(sets$pLS[match(common, sets$name)], reference$pLS[match(common, reference$name)])

  rownames(flu$samples) <- flu$samples$sample
  if (requireNamespace("SummarizedExperiment", quietly = TRUE)) {
    se <- SummarizedExperiment::SummarizedExperiment(
      assays = list(exprs = flu$matrix), colData = flu$samples[colnames(flu$matrix), -1])
    result <- suppressWarnings(analyze(se, gene_sets = flu$gmt, design = "paired", class_column = "hours",
                                       classes = c(77, 0), pair_column = "subject", threads = 2))
    expect_identical(result$sets$pLS, reference$pLS)
  } else {
    skip("SummarizedExperiment is not installed (Debian: r-bioc-summarizedexperiment)")
  }
  if (requireNamespace("Biobase", quietly = TRUE)) {
    eset <- Biobase::ExpressionSet(flu$matrix, phenoData = Biobase::AnnotatedDataFrame(
      flu$samples[colnames(flu$matrix), -1]))
    result <- suppressWarnings(analyze(eset, gene_sets = flu$gmt, design = "paired", class_column = "hours",
                                       classes = c(77, 0), pair_column = "subject", threads = 2))
    expect_identical(result$sets$pLS, reference$pLS)
  } else {
    skip("Biobase is not installed (Debian: r-bioc-biobase)")
  }
})

test_that("a sparse Matrix gives the sets of its dense matrix", {
  skip_if_not_installed("Matrix")
  reference <- analyze_influenza(flu, threads = 2)$sets
  sparse <- flu
  sparse$matrix <- Matrix::Matrix(flu$matrix, sparse = TRUE)
  expect_identical(analyze_influenza(sparse, threads = 2)$sets$pLS, reference$pLS)
})

test_that("every null mode runs and is recorded", {
  for (mode in c("approximate", "exact", "permutation")) {
    result <- analyze_influenza(flu, threads = 2, null = mode, permutations = 50)
    expect_identical(result$settings$null, mode)
    expect_true(all(result$sets$pLS > 0 & result$sets$pLS <= 1), info = mode)
    # Every q-value is R's BH of the p-values beside it; after a permutation
    # run the random-set p-values come with q-values of their own.
    pairs <- list(c("pLS", "qLS"), c("pKS", "qKS"))
    if (mode == "permutation")
      pairs <- c(pairs, list(c("pLS_random_sets", "qLS_random_sets"), c("pKS_random_sets", "qKS_random_sets")))
    for (pair in pairs)
      expect_equal(result$sets[[pair[2]]], stats::p.adjust(result$sets[[pair[1]]], method = "BH"),
                   tolerance = 1e-12, info = paste(mode, pair[2]))
    if (mode == "exact") {
      # The tails in full, past 1/100000 too, as results.tsv shows them.
      expect_identical(result$sets$pLS, result$sets$pLS_exact)
      expect_identical(result$sets$pKS, result$sets$pKS_exact)
      expect_lt(min(result$sets$pLS), 1e-8)
    }
  }
})

test_that("input at fault is refused with the engine's message", {
  no_names <- flu
  dimnames(no_names$matrix) <- NULL
  text_matrix <- flu
  text_matrix$matrix <- matrix("a", 2, 2, dimnames = list(c("g1", "g2"), c("s1", "s2")))
  text_column <- flu
  text_column$matrix <- data.frame(symbol = "A", s1 = 1)
  cases <- list(
    list(run = function() analyze_influenza(no_names), message = "rownames"),
    list(run = function() analyze_influenza(text_matrix), message = "numeric matrix"),
    list(run = function() analyze_influenza(text_column), message = "column 'symbol' is not numeric"),
    # The engine's words, with the options named as the arguments are.
    list(run = function() analyze_influenza(flu, min_size = 50, max_size = 10),
         message = "max_size 10 is below min_size 50"),
    list(run = function() analyze_influenza(flu, alpha = 2), message = "alpha must lie between 0 and 1"),
    list(run = function() suppressWarnings(analyze(flu$matrix, flu$samples, flu$gmt, design = "paired",
                                                   class_column = "no_such_column", pair_column = "subject")),
         message = "no_such_column"),
    list(run = function() analyze_influenza(flu, threads = 0), message = "threads 0: give a whole number from 1 to 4096"),
    list(run = function() analyze_influenza(flu, threads = 5000), message = "threads 5000: give a whole number"),
    list(run = function() analyze_influenza(flu, threads = 1e12), message = "threads 1000000000000 is beyond"),
    list(run = function() analyze(flu$matrix, flu$samples, flu$gmt, design = "paired", class_column = "hours",
                                  classes = c(77, NA), pair_column = "subject"),
         message = "classes must name classes"),
    list(run = function() analyze(flu$matrix, flu$samples, "absent.gmt"), message = "absent.gmt"))
  for (case in cases) expect_error(case$run(), case$message, class = "gsengine_refused")
})

test_that("the thread count does not change the results", {
  one <- analyze_influenza(flu, threads = 1)
  four <- analyze_influenza(flu, threads = 4)
  expect_identical(one$sets, four$sets)
  expect_identical(one$genes, four$genes)
})

# Three classes of four samples; the genes' variances differ (their
# precisions gamma-distributed) and the first 30 genes are higher in class C.
three_classes <- function() {
  set.seed(1)
  ids <- paste0("g", 1:300)
  scale <- 1 / sqrt(stats::rgamma(300, shape = 4, rate = 4))
  matrix <- matrix(rnorm(300 * 12) * scale, 300, 12, dimnames = list(ids, paste0("s", 1:12)))
  group <- rep(c("A", "B", "C"), each = 4)
  matrix[1:30, group == "C"] <- matrix[1:30, group == "C"] + 2
  sets <- c(list(shifted = ids[1:15]), setNames(lapply(1:9, function(i) sample(ids, 15)), paste0("random", 1:9)))
  list(matrix = matrix, samples = data.frame(sample = colnames(matrix), group = group), sets = sets)
}

test_that("several classes: F tests as R's anova, and the class where a set is highest", {
  study <- three_classes()
  result <- analyze(study$matrix, study$samples, study$sets, design = "multi-class", class_column = "group",
                    threads = 2)
  genes <- result$genes
  group <- factor(study$samples$group)
  anova_p <- vapply(genes$identifier, function(id) stats::anova(stats::lm(study$matrix[id, ] ~ group))[["Pr(>F)"]][1],
                    0.0)
  expect_equal(genes$p, unname(anova_p), tolerance = 1e-9)
  expect_identical(result$settings$classes, c("A", "B", "C"))
  expect_true(all(c("mean_A", "mean_B", "mean_C") %in% names(genes)))
  expect_false(any(grepl("difference", names(genes))))
  expect_equal(genes$mean_C, unname(rowMeans(study$matrix[genes$identifier, group == "C"])), tolerance = 1e-9)

  sets <- result$sets
  expect_identical(sets$name[1], "shifted")
  expect_identical(sets$direction[1], "highest in C")
  expect_true(all(startsWith(sets$direction, "highest in ")))
  expect_true(all(sets$class_spread >= 0))
  expect_type(sets$up, "integer")
  expect_true(all(is.na(sets$up)) && all(is.na(sets$down)))
  expect_true(all(is.na(unlist(sets$leading_up))) && all(is.na(unlist(sets$leading_down))))
  expect_false(any(startsWith(names(sets), "mean_difference")))
})

test_that("an interrupt stops the run and comes back as an interrupt condition", {
  skip_on_os("windows")
  # A run of many sizes of set (each size its own 100000 random sets) on one
  # thread lasts far longer than the second before the interrupt arrives.
  set.seed(2)
  ids <- paste0("g", 1:20000)
  matrix <- matrix(rnorm(20000 * 20), 20000, 20, dimnames = list(ids, paste0("s", 1:20)))
  samples <- data.frame(sample = colnames(matrix), group = rep(c("a", "b"), 10))
  sets <- setNames(lapply(5:404, function(k) sample(ids, k)), paste0("set", 5:404))
  # In parentheses: R runs the command in the background only as a whole.
  system(sprintf("(sleep 1; kill -INT %d)", Sys.getpid()), wait = FALSE)
  caught <- tryCatch(analyze(matrix, samples, sets, class_column = "group", max_size = 500, threads = 1,
                             null = "direct"),
                     interrupt = identity)
  expect_s3_class(caught, "gsengine_interrupted")
  expect_s3_class(caught, "interrupt")
  expect_match(conditionMessage(caught), "interrupted")
  # The package keeps no state: the next call runs.
  expect_identical(nrow(analyze(matrix, samples, sets[1:5], class_column = "group", threads = 2)$sets), 5L)
})

scale_of <- function(matrix) apply(matrix, 1L, stats::sd)

test_that("prepare's other options pass through: repeated genes, the variance model", {
  study <- three_classes()
  repeated <- study$matrix
  rownames(repeated)[2] <- "g1"
  expect_error(analyze(repeated, study$samples, study$sets, design = "multi-class", class_column = "group"),
               "duplicates first keeps the first row", class = "gsengine_refused")
  merged <- analyze(repeated, study$samples, study$sets, design = "multi-class", class_column = "group",
                    duplicates = "mean", threads = 2)
  expect_identical(nrow(merged$genes), 299L)
  expect_equal(merged$genes$mean_A[merged$genes$identifier == "g1"],
               mean(study$matrix[1:2, study$samples$group == "A"]), tolerance = 1e-9)

  plain <- analyze(study$matrix, study$samples, study$sets, design = "multi-class", class_column = "group",
                   threads = 2)
  modelled <- analyze(study$matrix, study$samples, study$sets, design = "multi-class", class_column = "group",
                      variance_model = TRUE, threads = 2)
  expect_length(plain$settings$variance_model, 0L)
  expect_named(modelled$settings$variance_model, c("a", "b", "KSstat"))
  expect_false(identical(plain$genes$p, modelled$genes$p))
  # Equal variances leave the prior nothing to fit: said, not silent.
  flat <- study$matrix / scale_of(study$matrix)
  expect_warning(analyze(flat, study$samples, study$sets, design = "multi-class", class_column = "group",
                         variance_model = TRUE, threads = 2),
                 "variance_model: .* the genes were tested without it", class = "gsengine_warning")
})

test_that("covariates enter every gene's linear model as lm fits it", {
  # 77 against 0 hours as two classes, with gender (a factor) and age (a
  # number) beside: each gene's statistic is lm's t of the class.
  result <- suppressWarnings(analyze(flu$matrix, flu$samples, flu$gmt, design = "two-class",
                                     class_column = "hours", classes = c(77, 0),
                                     covariates = c("gender", "age"), threads = 2))
  samples <- flu$samples[match(colnames(flu$matrix), flu$samples$sample), ]
  used <- samples$hours %in% c(77, 0)
  late <- as.numeric(samples$hours[used] == 77)
  for (gene in result$genes$identifier[1:20]) {
    fit <- summary(lm(flu$matrix[gene, used] ~ samples$gender[used] + samples$age[used] + late))
    expect_equal(result$genes$statistic[result$genes$identifier == gene],
                 fit$coefficients["late", "t value"], tolerance = 1e-6)
  }
  expect_identical(result$settings$covariates,
                   c("gender: a factor of 2 levels, reference Female", "age: a number"))
  expect_error(analyze(flu$matrix, flu$samples, flu$gmt, design = "two-class", class_column = "hours",
                       classes = c(77, 0), covariates = 1), "covariates must be column names")
})

test_that("counts = TRUE filters, normalises and lists the genes it left out", {
  level <- outer(c(rep(0.2, 3), seq(40, 1200, length.out = 27)), 1 + 0.3 * sin(1:8))
  counts <- matrix(as.integer(round(level)), 30, 8,
                   dimnames = list(paste0("G", 1:30), paste0("s", 1:8)))
  samples <- data.frame(sample = paste0("s", 1:8), group = rep(c("A", "B"), each = 4))
  sets <- list(SET_A = paste0("G", 1:10), SET_B = paste0("G", 11:20))
  result <- analyze(counts, samples, sets, class_column = "group", counts = TRUE, threads = 2)
  genes <- result$genes
  expect_equal(genes$identifier[is.na(genes$number)], c("G1", "G2", "G3"))
  expect_true(all(genes$filtered[1:27] == ""))
  expect_true(all(grepl("few_samples_expressed", genes$filtered[28:30])))
  expect_true(all(is.na(genes$p[28:30])))
  expect_equal(result$settings$counts$genes_kept, 27L)
  expect_equal(result$settings$counts$libraries$sample, paste0("s", 1:8))
  expect_warning(analyze(counts, samples, sets, class_column = "group", threads = 1), "look like read counts")
  counts[5, 3] <- -1L
  expect_error(analyze(counts, samples, sets, class_column = "group", counts = TRUE),
               "sample 's3' \\(gene 'G5'\\): -1, a negative number", class = "gsengine_refused")
})
