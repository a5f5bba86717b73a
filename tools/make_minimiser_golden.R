# Golden minima for the minimiser's table of test problems (from More, Garbow
# and Hillstrom's unconstrained set), found by R's nlm: first from the
# problem's start point on the function alone, then polished from there with
# the analytic gradient (deriv) to tight tolerances. Writes
# tests/fixtures/minimiser_minima.txt; run it from the repository root:
#   Rscript tools/make_minimiser_golden.R
# One line per problem: name, dimension n, start point (n), minimum (n), f there.
problems <- list(
  rosenbrock = list(start = c(-1.2, 1),
    e = expression(100 * (x2 - x1^2)^2 + (1 - x1)^2)),
  freudenstein_roth = list(start = c(0.5, -2),
    e = expression((-13 + x1 + ((5 - x2) * x2 - 2) * x2)^2 + (-29 + x1 + ((x2 + 1) * x2 - 14) * x2)^2)),
  beale = list(start = c(1, 1),
    e = expression((1.5 - x1 * (1 - x2))^2 + (2.25 - x1 * (1 - x2^2))^2 + (2.625 - x1 * (1 - x2^3))^2)),
  # atan(x2 / x1) is atan2(x2, x1) on the half plane x1 > 0 of the minimum;
  # the first stage uses atan2 itself.
  helical_valley = list(start = c(-1, 0, 0),
    e = expression(100 * (x3 - 10 * atan(x2 / x1) / (2 * pi))^2 + 100 * (sqrt(x1^2 + x2^2) - 1)^2 + x3^2),
    f = function(x) 100 * (x[3] - 10 * atan2(x[2], x[1]) / (2 * pi))^2 +
                    100 * (sqrt(x[1]^2 + x[2]^2) - 1)^2 + x[3]^2),
  wood = list(start = c(-3, -1, -3, -1),
    e = expression(100 * (x1^2 - x2)^2 + (x1 - 1)^2 + (x3 - 1)^2 + 90 * (x3^2 - x4)^2 +
                   10.1 * ((x2 - 1)^2 + (x4 - 1)^2) + 19.8 * (x2 - 1) * (x4 - 1)))
)
fmt <- function(v) paste(formatC(v, digits = 17, format = "g"), collapse = " ")
con <- file("tests/fixtures/minimiser_minima.txt", "w")
for (name in names(problems)) {
  p <- problems[[name]]
  n <- length(p$start)
  vars <- paste0("x", 1:n)
  g <- deriv(p$e[[1]], vars, function.arg = vars)
  withGradient <- function(x) do.call(g, as.list(x))
  plain <- if (is.null(p$f)) function(x) as.numeric(withGradient(x)) else p$f
  first <- nlm(plain, p$start, iterlim = 1000)
  best <- nlm(withGradient, first$estimate, gradtol = 1e-15, steptol = 1e-18, iterlim = 1000,
              check.analyticals = FALSE)
  cat(name, n, fmt(p$start), fmt(best$estimate), fmt(best$minimum), "\n", file = con)
}
close(con)
