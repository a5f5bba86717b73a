# Golden values for the per-gene tests, the Cox model and the variance model
# fit, from R itself (stats, survival). Writes the small fixtures under
# tests/fixtures/ that the test suite reads; run it from the repository root:
#   Rscript tools/make_golden.R
suppressMessages(library(survival))
set.seed(20261220)
MISSING <- -9999999
out <- "tests/fixtures"
fmt <- function(v) paste(formatC(v, digits = 17, format = "g"), collapse = " ")
present <- function(v) v[v > -1e6]

# Two classes, more than two, paired: one line per gene with the values on the
# arrays (missing as -9999999), then the statistic and the p-value from R.
class_genes <- function(sizes, count) {
  A <- sum(sizes)
  genes <- list()
  for (g in 1:count) {
    effect <- c(0, 0.3, 1, 2.5, 4, 6)[(g %% 6) + 1]
    x <- rnorm(A) + rep(seq_along(sizes) - 1, sizes) * effect / length(sizes)
    x <- x * exp(rnorm(1, 0, 0.5))
    if (g %% 5 == 0) x[sample(A, 2)] <- MISSING
    genes[[g]] <- x
  }
  genes
}
write_block <- function(con, name, sizes, genes, test) {
  cat(sprintf("design %s %s\n", name, paste(sizes, collapse = " ")), file = con)
  for (x in genes) {
    r <- test(x)
    cat(fmt(x), "|", fmt(r[1]), fmt(r[2]), "\n", file = con)
  }
}
con <- file(file.path(out, "class_tests.txt"), "w")
sizes2 <- c(10, 12)
genes <- class_genes(sizes2, 40)
genes[[41]] <- c(rep(MISSING, 9), 1.5, rnorm(12))             # a class with a single value
genes[[42]] <- c(rnorm(10, 5, 0.01), rnorm(12, 0, 0.01))        # p far below 1e-12
write_block(con, "twoclass", sizes2, genes, function(x) {
  a <- present(x[1:10]); b <- present(x[11:22])
  t <- t.test(a, b, var.equal = TRUE); c(t$statistic, t$p.value)
})
sizes3 <- c(6, 7, 5)
genes <- class_genes(sizes3, 40)
genes[[41]] <- c(1.2, rep(MISSING, 5), rnorm(7), rnorm(5))      # a class with a single value
genes[[42]] <- c(rep(MISSING, 6), rnorm(7), rnorm(5) + 3)       # a class with no value
write_block(con, "multiclass", sizes3, genes, function(x) {
  lab <- factor(rep(1:3, sizes3)); keep <- x > -1e6
  # anova of the linear model also takes a class with a single value
  a <- anova(lm(x[keep] ~ droplevels(lab[keep])))
  c(a[1, "F value"], a[1, "Pr(>F)"])
})
pairs <- 9
genes <- list()
for (g in 1:40) {
  effect <- c(0, 0.3, 1, 2, 4)[(g %% 5) + 1]
  d <- rnorm(pairs) + effect
  if (g %% 4 == 0) d[sample(pairs, 1)] <- -1e8
  genes[[g]] <- d
}
genes[[41]] <- rnorm(pairs, 3, 0.001)
write_block(con, "paired", pairs, genes, function(d) {
  y <- d[abs(d) < 1e7]; t <- t.test(y); c(t$statistic, t$p.value)
})
close(con)

# Cox proportional hazards, Efron ties: times and status of the arrays, then
# one line per gene: covariate values (missing as -9999999) | z and p, or
# "nofit" where coxph does not converge.
con <- file(file.path(out, "cox_tests.txt"), "w")
n <- 30
time <- sample(c(2, 3, 5, 7, 8, 11, 13, 17, 20), n, replace = TRUE)
status <- rep(c(0, 1), c(10, 20))  # censored arrays first, as the engine lays them out
cat("times", fmt(time), "\n", file = con)
cat("status", paste(status, collapse = " "), "\n", file = con)
for (g in 1:36) {
  beta <- c(0, 0.2, 0.5, 1, -0.7, 1.5)[(g %% 6) + 1]
  x <- rnorm(n)
  if (g %% 6 == 0) x[sample(n, 3)] <- MISSING
  tt <- time * exp(-beta * pmax(pmin(x, 3), -3))
  tt <- round(tt)
  tt[tt < 1] <- 1
  if (g <= 30) tt <- time  # most genes share the tied times above
  keep <- x > -1e6
  fit <- tryCatch(coxph(Surv(tt[keep], status[keep]) ~ x[keep], ties = "efron"),
                  warning = function(w) NULL, error = function(e) NULL)
  if (g > 30) next
  if (is.null(fit)) {
    cat(fmt(x), "| nofit\n", file = con)
  } else {
    z <- coef(fit) / sqrt(vcov(fit)[1, 1])
    cat(fmt(x), "|", fmt(z), fmt(2 * pnorm(-abs(z))), "\n", file = con)
  }
}
close(con)

# Variance model: per-gene variances and degrees of freedom drawn from the
# model itself (precision ~ Gamma(shape a, scale b)), and the maximum of the
# same likelihood found by nlm with tight tolerances, with its KS statistic.
con <- file(file.path(out, "rvm_fit.txt"), "w")
fit_rvm <- function(s2, d) {
  nll <- function(p) {
    a <- abs(p[1]); b <- abs(p[2])
    -sum(df(a * b * s2, d, 2 * a, log = TRUE)) - length(s2) * log(a * b)
  }
  o <- optim(c(1, 1), nll, method = "BFGS", control = list(reltol = 1e-15, maxit = 1000))
  o <- nlm(nll, o$par, gradtol = 1e-12, steptol = 1e-14, iterlim = 1000)
  a <- o$estimate[1]; b <- o$estimate[2]
  u <- sort(pf(a * b * s2, d, 2 * a))
  ks <- max(abs(u - (seq_along(u) - 0.5) / length(u)))
  c(a, b, ks)
}
for (case in list(c(4, 0.5, 8), c(2.5, 2, 12), c(10, 0.2, 5))) {
  a <- case[1]; b <- case[2]; df0 <- case[3]
  G <- 3000
  prec <- rgamma(G, shape = a, scale = b)
  d <- rep(df0, G)
  s2 <- rchisq(G, d) / d / prec
  r <- fit_rvm(s2, d)
  cat(sprintf("case %d %s %s %s\n", G, fmt(a), fmt(b), fmt(r)), file = con)
  cat(fmt(s2), "\n", file = con)
  cat(fmt(d), "\n", file = con)
}
close(con)

# Cox model on log2-intensity-like genes: levels between 4 and 14 with a
# small spread, some of them strongly tied to survival. Same layout as
# cox_tests.txt, with the information after z and p. Its own seed, so the fixtures above stay as they are.
set.seed(20261221)
con <- file(file.path(out, "cox_log2.txt"), "w")
n <- 40
status <- rep(c(0, 1), c(15, 25))
time <- round(rexp(n, 1 / 10)) + 1
cat("times", fmt(time), "\n", file = con)
cat("status", paste(status, collapse = " "), "\n", file = con)
risk <- -as.vector(scale(log(time) + 0.5 * status))
for (g in 1:60) {
  rho <- c(0, 0.2, 0.4, 0.6, 0.75, 0.9)[(g %% 6) + 1]
  level <- runif(1, 4, 14)
  spread <- runif(1, 0.05, 1.2)
  x <- level + spread * (rho * risk + sqrt(1 - rho^2) * rnorm(n))
  if (g %% 7 == 0) x[sample(n, 2)] <- MISSING
  keep <- x > -1e6
  fit <- tryCatch(coxph(Surv(time[keep], status[keep]) ~ x[keep], ties = "efron"),
                  warning = function(w) NULL, error = function(e) NULL)
  if (is.null(fit)) {
    cat(fmt(x), "| nofit\n", file = con)
  } else {
    # then the information at the maximum, which bounds how far the fit's
    # stop rule may leave z from coxph's
    z <- coef(fit) / sqrt(vcov(fit)[1, 1])
    cat(fmt(x), "|", fmt(z), fmt(2 * pnorm(-abs(z))), fmt(1 / vcov(fit)[1, 1]), "\n", file = con)
  }
}
close(con)
