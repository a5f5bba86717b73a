# Golden values for the gene tests with covariates, from R's own linear model
# (lm, and limma's lmFit for the ordinary t without eBayes), the nested-model
# F of anova, and survival's coxph. Writes tests/fixtures/covariate_tests.txt;
# run it from the repository root:
#   Rscript tools/make_covariate_golden.R
#
# Layout: a block per design,
#   design NAME SIZES...        class sizes (pairs for paired, censored and
#                               event arrays for survival)
#   times T...                  survival designs only
#   term V...                   one line per covariate term as the engine
#                               takes it (a number, or one level's indicator;
#                               paired: the within-pair difference)
#   gene V... | S P SV PV       the gene's values (missing as -9999999;
#                               paired: within-pair differences, -1e8 for a
#                               pair with a missing member), R's statistic
#                               and p, then with the variance model's a = 2.5,
#                               b = 0.8 (not for survival; for pairs on the
#                               differences, as the variance model sees them)
suppressMessages({ library(survival); library(limma) })
set.seed(20270101)
MISSING <- -9999999
A_RVM <- 2.5
B_RVM <- 0.8
fmt <- function(v) paste(formatC(v, digits = 17, format = "g"), collapse = " ")
con <- file("tests/fixtures/covariate_tests.txt", "w")

terms_of <- function(age, batch) {
  # age as a number; batch as a factor whose first level is the reference
  m <- model.matrix(~ age + batch)
  t(m[, -1, drop = FALSE])
}
write_terms <- function(terms) for (k in seq_len(nrow(terms))) cat("term", fmt(terms[k, ]), "\n", file = con)

# The variance model's moderated statistic from lm's pieces: the residual
# sum of squares grown by 2/b over df + 2a degrees of freedom.
moderated_t <- function(fit, coefname) {
  s <- summary(fit)
  df <- fit$df.residual
  rss <- sum(residuals(fit)^2)
  unscaled <- s$cov.unscaled[coefname, coefname]
  v <- (rss + 2 / B_RVM) / (df + 2 * A_RVM)
  t <- coef(fit)[coefname] / sqrt(v * unscaled)
  c(t, 2 * pt(-abs(t), df + 2 * A_RVM))
}

# Two classes: y ~ covariates + class, the t of the class-1 indicator.
sizes <- c(11, 13)
n <- sum(sizes)
class1 <- rep(c(1, 0), sizes)
age <- round(rnorm(n, 50, 10)) + 0.5 * class1
batch <- factor(sample(c("b2", "b1", "b3"), n, replace = TRUE), levels = c("b2", "b1", "b3"))
cat("design twoclass", sizes, "\n", file = con)
write_terms(terms_of(age, batch))
Y <- matrix(0, 30, n)
for (g in 1:30) {
  effect <- c(0, 0.4, 1, 2.5, -1.5)[(g %% 5) + 1]
  Y[g, ] <- rnorm(n) * exp(rnorm(1, 0, 0.4)) + effect * class1 + 0.05 * (age - 50) +
    c(0, 1, -1)[as.integer(batch)] + 6
}
Y[5, c(2, 17)] <- MISSING
Y[10, 3] <- MISSING
# Gene 31 misses every array of batch b3, so its fit has no b3 level: lm
# leaves that indicator out (no random numbers drawn, so the blocks below
# stay as they were).
Y <- rbind(Y, ifelse(batch == "b3", MISSING, 5 + sin(seq_len(n)) + 0.8 * class1 + 0.02 * age))
# limma's ordinary t (no eBayes) for the genes without missing values
design <- model.matrix(~ age + batch + class1)
full <- rowSums(Y <= -1e6) == 0
lf <- lmFit(Y[full, ], design)
tl <- lf$coefficients[, "class1"] / (lf$stdev.unscaled[, "class1"] * lf$sigma)
k <- 0
for (g in 1:31) {
  keep <- Y[g, ] > -1e6
  fit <- lm(Y[g, keep] ~ age[keep] + batch[keep] + class1[keep])
  cf <- summary(fit)$coefficients["class1[keep]", ]
  if (g == 31) stopifnot(is.na(coef(fit)["batch[keep]b3"]))
  if (full[g]) { k <- k + 1; stopifnot(abs(tl[k] - cf[3]) < 1e-9 * max(1, abs(cf[3]))) }
  cat("gene", fmt(Y[g, ]), "|", fmt(cf[3]), fmt(cf[4]), fmt(moderated_t(fit, "class1[keep]")), "\n", file = con)
}

# Three classes: the F of the class factor against the covariates-only model.
sizes <- c(7, 8, 9)
n <- sum(sizes)
cls <- factor(rep(1:3, sizes))
age <- rnorm(n, 40, 8) + as.integer(cls)
batch <- factor(sample(c("x", "y"), n, replace = TRUE), levels = c("x", "y"))
cat("design multiclass", sizes, "\n", file = con)
write_terms(terms_of(age, batch))
for (g in 1:30) {
  effect <- c(0, 0.5, 1.5, 3)[(g %% 4) + 1]
  y <- rnorm(n) + effect * (as.integer(cls) - 2) + 0.03 * age + 2 * (batch == "y")
  if (g %% 7 == 0) y[sample(n, 2)] <- MISSING
  keep <- y > -1e6
  small <- lm(y[keep] ~ age[keep] + batch[keep])
  big <- lm(y[keep] ~ age[keep] + batch[keep] + cls[keep])
  a <- anova(small, big)
  df1 <- a$Df[2]; df2 <- big$df.residual
  rss <- sum(residuals(big)^2)
  ssb <- sum(residuals(small)^2) - rss
  fm <- ssb / (df1 * (rss + 2 / B_RVM) / (df2 + 2 * A_RVM))
  cat("gene", fmt(y), "|", fmt(a$F[2]), fmt(a$`Pr(>F)`[2]), fmt(fm),
      fmt(pf(fm, df1, df2 + 2 * A_RVM, lower.tail = FALSE)), "\n", file = con)
}
# A gene without any value of class 1: the F of the two classes left, on
# 1 degree of freedom (no random numbers drawn).
y <- ifelse(cls == "1", MISSING, 3 + cos(seq_len(n)) + 0.7 * (cls == "3") + 0.02 * age)
keep <- y > -1e6
small <- lm(y[keep] ~ age[keep] + batch[keep])
big <- lm(y[keep] ~ age[keep] + batch[keep] + droplevels(cls[keep]))
a <- anova(small, big)
stopifnot(a$Df[2] == 1)
rss <- sum(residuals(big)^2)
fm <- (sum(residuals(small)^2) - rss) / ((rss + 2 / B_RVM) / (big$df.residual + 2 * A_RVM))
cat("gene", fmt(y), "|", fmt(a$F[2]), fmt(a$`Pr(>F)`[2]), fmt(fm),
    fmt(pf(fm, 1, big$df.residual + 2 * A_RVM, lower.tail = FALSE)), "\n", file = con)

# Pairs: y ~ pair + covariates + member, on both members of every pair; the
# engine gets the within-pair differences (first less second).
pairs <- 12
pair <- factor(rep(1:pairs, 2))
first <- rep(c(1, 0), each = pairs)
age <- rnorm(2 * pairs, 50, 10)
dose <- rnorm(2 * pairs)
cat("design paired", pairs, pairs, "\n", file = con)
cat("term", fmt(age[1:pairs] - age[pairs + 1:pairs]), "\n", file = con)
cat("term", fmt(dose[1:pairs] - dose[pairs + 1:pairs]), "\n", file = con)
for (g in 1:30) {
  effect <- c(0, 0.4, 1, 2)[(g %% 4) + 1]
  y <- rnorm(2 * pairs) + rep(rnorm(pairs, 0, 2), 2) + effect * first + 0.04 * age + 0.5 * dose
  if (g %% 6 == 0) y[sample(2 * pairs, 1)] <- MISSING
  bad <- pair %in% pair[y <= -1e6]
  keep <- !bad
  fit <- lm(y[keep] ~ droplevels(pair[keep]) + age[keep] + dose[keep] + first[keep])
  cf <- summary(fit)$coefficients["first[keep]", ]
  d <- y[1:pairs] - y[pairs + 1:pairs]
  # The variance model is fitted to the variances of the differences, so its
  # statistic is that of the differences' model (the same t without it).
  kd <- !bad[1:pairs]
  agediff <- (age[1:pairs] - age[pairs + 1:pairs])[kd]
  dosediff <- (dose[1:pairs] - dose[pairs + 1:pairs])[kd]
  onpairs <- lm(d[kd] ~ agediff + dosediff)
  stopifnot(abs(summary(onpairs)$coefficients[1, 3] - cf[3]) < 1e-9 * max(1, abs(cf[3])))
  d[bad[1:pairs]] <- -1e8
  cat("gene", fmt(d), "|", fmt(cf[3]), fmt(cf[4]), fmt(moderated_t(onpairs, "(Intercept)")), "\n", file = con)
}

# Survival: the Wald z of the gene in coxph(Surv ~ gene + covariates), Efron
# ties; censored arrays first, as the engine lays them out.
sizes <- c(14, 26)
n <- sum(sizes)
status <- rep(c(0, 1), sizes)
age <- rnorm(n, 60, 9)
batch <- factor(sample(c("p", "q", "r"), n, replace = TRUE), levels = c("q", "p", "r"))
risk <- 0.04 * (age - 60) + c(0, 0.5, -0.5)[as.integer(batch)]
time <- round(rexp(n, exp(risk) / 10)) + 1
cat("design survival", sizes, "\n", file = con)
cat("times", fmt(time), "\n", file = con)
write_terms(terms_of(age, batch))
for (g in 1:30) {
  rho <- c(0, 0.3, 0.6, 0.85)[(g %% 4) + 1]
  x <- 5 + rho * as.vector(scale(-log(time))) + sqrt(1 - rho^2) * rnorm(n) + 0.02 * age
  if (g %% 8 == 0) x[sample(n, 2)] <- MISSING
  keep <- x > -1e6
  fit <- coxph(Surv(time[keep], status[keep]) ~ x[keep] + age[keep] + batch[keep], ties = "efron",
               control = coxph.control(eps = 1e-12, toler.chol = 1e-14, iter.max = 50))
  z <- coef(fit)[1] / sqrt(vcov(fit)[1, 1])
  cat("gene", fmt(x), "|", fmt(z), fmt(2 * pnorm(-abs(z))), "\n", file = con)
}
close(con)

# The variance model on the residual variances of the linear model with
# covariates: 200 genes of 16 arrays (8 v 8) and two covariates, values
# written with 7 digits (R fits the values as written), and (a, b) where the
# model's likelihood of those variances, with their residual degrees of
# freedom, is highest. Layout: "rvm A B", the class sizes, the two term
# lines, then one gene per line.
set.seed(20270102)
con <- file("tests/fixtures/covariate_rvm.txt", "w")
sizes <- c(8, 8)
n <- sum(sizes)
class1 <- rep(c(1, 0), sizes)
age <- round(rnorm(n, 50, 10))
dose <- round(rnorm(n), 2)
prec <- rgamma(200, shape = 3, scale = 0.7)
Y <- t(sapply(prec, function(p) rnorm(n, 5, 1 / sqrt(p)) + 0.02 * age + 0.3 * dose))
Y <- matrix(as.numeric(formatC(Y, digits = 7, format = "g")), nrow(Y))
s2 <- apply(Y, 1, function(y) sum(residuals(lm(y ~ age + dose + class1))^2)) / (n - 4)
d <- rep(n - 4, length(s2))
nll <- function(p) {
  a <- abs(p[1]); b <- abs(p[2])
  -sum(df(a * b * s2, d, 2 * a, log = TRUE)) - length(s2) * log(a * b)
}
o <- optim(c(1, 1), nll, method = "BFGS", control = list(reltol = 1e-15, maxit = 1000))
o <- nlm(nll, o$par, gradtol = 1e-12, steptol = 1e-14, iterlim = 1000)
cat("rvm", fmt(abs(o$estimate)), "\n", file = con)
cat("sizes", sizes, "\n", file = con)
cat("term", fmt(age), "\n", file = con)
cat("term", fmt(dose), "\n", file = con)
for (g in seq_len(nrow(Y))) cat("gene", formatC(Y[g, ], digits = 7, format = "g"), "\n", file = con)
close(con)
