// The report's pictures as inline SVG: compact enough for tens of
// thousands of points, labelled axes, no script.
#pragma once

#include <string>
#include <vector>

// A coordinate as the pictures write it: one decimal, left out when it is 0.
std::string svgNumber(double v);
void appendSvgNumber(std::string& out, double v);

// Histogram of p-values in 20 bins over [0, 1], with the count a uniform
// distribution would give marked.
std::string pValueHistogramSvg(const std::vector<double>& pValues);

struct ScatterPoint {
  double pLS = 1.0, pKS = 1.0;
  // A value the null cannot resolve (a p of 0 from random sets, an exact
  // tail beyond a double): drawn in the band beyond the axis.
  bool lsUnresolved = false, ksUnresolved = false;
  int size = 0;
  std::string label;   // shown on hover
  std::string anchor;  // link target; empty: no link
  bool highlighted = false;  // drawn in red, on top
};

// -log10 pLS against -log10 pKS, point area proportional to set size. The
// axes grow to the largest value drawn, so every point stays inside; values
// the null cannot resolve are drawn in a band beyond, named `bandLabel`.
// Every dot names its set on hover; dots that fall on one spot share one
// title.
std::string setScatterSvg(const std::vector<ScatterPoint>& points, const std::string& bandLabel);

// Empirical distribution of a set's member p-values (ascending) against the
// uniform one, on a log p axis (a strong set's members lie near 0), with the
// KS point (the first ksCount members) marked.
std::string memberDistributionSvg(const std::vector<double>& sortedPValues, int ksCount,
                                  double ksDeviation);

// Short text for a gene set p-value or q-value on the page, three digits.
std::string pageProbabilityText(double p);
// Short text for a gene's p-value or q-value on the page.
std::string geneProbabilityText(double p);
