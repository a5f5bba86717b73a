# Golden values of the F distribution's upper tail, from R's pf (TOMS 708),
# for the F tail by finite terms (numeric/numerical_library.h). Writes
# tests/fixtures/f_tails.txt: one line per case, F dfn dfd P(X > F).
# Run from the repository root: Rscript tools/make_f_tail_golden.R
fmt <- function(v) formatC(v, digits = 17, format = "g")
con <- file("tests/fixtures/f_tails.txt", "w")
cat("# F dfn dfd upper_tail (R pf, lower.tail = FALSE); tools/make_f_tail_golden.R\n", file = con)
count <- 0
for (dfn in c(1, 2, 3, 4, 5, 6, 7, 9, 12))
  for (dfd in c(1, 2.5, 5, 11, 17.3, 36, 57.8, 200, 1500))
    for (F in c(1e-6, 0.05, 0.4, 1, 2.2, 5, 13, 60, 400, 1e5)) {
      p <- pf(F, dfn, dfd, lower.tail = FALSE)
      if (p > 1e-300) {
        cat(fmt(F), dfn, fmt(dfd), fmt(p), "\n", file = con)
        count <- count + 1
      }
    }
close(con)
cat(count, "cases\n")
