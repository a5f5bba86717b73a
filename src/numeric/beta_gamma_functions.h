// Regularized incomplete beta function (two-sided t p-values), its continued
// fraction, ln Gamma, and the console pause the first two fall back on.
#pragma once

#include <string_view>

double betaii(double a, double b, double x);
double betacf(double a, double b, double x);
double logGamma(double x);

// Shows the message and waits for an empty line on standard input. At the end
// of standard input it goes on as if Enter was pressed, so a run without a
// terminal never hangs.
void consolePause(std::string_view message);
