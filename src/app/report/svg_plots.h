// The report's pictures as inline SVG: compact enough for tens of
// thousands of points, labelled axes, no script.
#pragma once

#include <string>
#include <vector>

// A coordinate as the pictures write it: one decimal, left out when it is 0.
std::string svgNumber(double v);

// Histogram of p-values in 20 bins over [0, 1], with the count a uniform
// distribution would give marked.
std::string pValueHistogramSvg(const std::vector<double>& pValues);

struct ScatterPoint {
  double pLS = 1.0, pKS = 1.0;
  int size = 0;
  std::string label;   // shown on hover
  std::string anchor;  // link target; empty: no link
  bool highlighted = false;  // drawn in red, on top
};

// -log10 pLS against -log10 pKS, point area proportional to set size. A
// p-value of 0 is drawn in a band beyond 5 (-log10 1e-5). Every dot names
// its set on hover; dots that fall on one spot share one title.
std::string setScatterSvg(const std::vector<ScatterPoint>& points);

// Empirical distribution of a set's member p-values (ascending) against the
// uniform one, on a log p axis (a strong set's members lie near 0), with the
// KS point (the first ksCount members) marked.
std::string memberDistributionSvg(const std::vector<double>& sortedPValues, int ksCount,
                                  double ksDeviation);

// Short text for a gene set p-value or q-value on the page: "< 1e-5" for 0,
// which means that no random set reached the observed statistic.
std::string pageProbabilityText(double p);
// Short text for a gene's p-value or q-value on the page.
std::string geneProbabilityText(double p);
