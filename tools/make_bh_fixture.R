# Golden Benjamini-Hochberg q-values for the report's tests:
# p.adjust(method = "BH") on p-values with ties, zeros and ones.
# usage: Rscript tools/make_bh_fixture.R > tests/fixtures/bh_qvalues.txt
set.seed(7)
p <- c(0, 0, 1e-5, 1e-5, 1e-5, 3e-5, 0.00012, 0.003, 0.003, 0.01, 0.0123456789,
       0.04, 0.05, 0.05, 0.2, 0.5, 0.5, 0.5, 0.99999, 1, 1, 1,
       runif(60), round(runif(30), 2), rbeta(20, 0.3, 4))
p <- sample(p)  # the order of the input must not matter
q <- p.adjust(p, method = "BH")
cat("# p q: p.adjust(method = \"BH\"), R", R.version.string, "\n")
cat(sprintf("%.17g %.17g\n", p, q), sep = "")
