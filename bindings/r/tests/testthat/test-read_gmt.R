test_that("a GMT file reads as named sets of distinct members, descriptions aside", {
  path <- tempfile(fileext = ".gmt")
  writeLines(c("A\tfirst set\tTP53\tMDM2\tTP53", "", "B\tna\tEGFR\t\tKRAS"), path)
  sets <- read_gmt(path)
  expect_identical(names(sets), c("A", "B"))
  expect_identical(sets$A, c("TP53", "MDM2"))
  expect_identical(sets$B, c("EGFR", "KRAS"))
  expect_identical(attr(sets, "description"), c("first set", "na"))

  compressed <- tempfile(fileext = ".gmt.gz")
  con <- gzfile(compressed, "w")
  writeLines(c("A\tfirst set\tTP53\tMDM2"), con)
  close(con)
  expect_identical(unclass(read_gmt(compressed))$A, c("TP53", "MDM2"))
})

test_that("the bundled files read completely", {
  sets <- read_gmt(file.path(influenza_dir(), "btm.gmt"))
  expect_length(sets, 346L)
  expect_false(any(duplicated(names(sets))))
})

test_that("a malformed or missing file is refused with the line at fault", {
  cases <- list(
    list(lines = "A first set TP53", message = "line 1: no tab"),
    list(lines = c("A\td\tX", "A\td\tY"), message = "line 2: the set name 'A' is used again"),
    list(lines = "\td\tX", message = "line 1: the set has no name"),
    list(lines = character(), message = "holds no gene set"))
  for (case in cases) {
    path <- tempfile(fileext = ".gmt")
    writeLines(case$lines, path)
    expect_error(read_gmt(path), case$message, fixed = TRUE, class = "gsengine_refused")
  }
  expect_error(read_gmt(file.path(tempdir(), "absent.gmt")), "cannot open", class = "gsengine_refused")
})
