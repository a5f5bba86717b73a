// The linear model of one gene's values on a design: an orthonormal basis
// of the design's columns, made once and shared by every gene without a
// missing value, and the fit of a gene on it. Gram-Schmidt run twice over
// each column keeps the basis orthogonal to rounding; a column that the
// earlier ones already span (within a relative 1e-7, as R's lm judges) is
// left out, so a design that lost a level on some gene's samples still fits.
#pragma once

#include <vector>

struct DesignBasis {
  int rows = 0;
  int columns = 0;
  int rank = 0;
  // The design's last `tested` columns are those whose effect is tested.
  int testedRank = 0;                // of them, how many were not spanned by earlier ones
  std::vector<double> q;             // rows x rank, basis column by basis column
  std::vector<double> length;        // per basis column: its design column's length off the earlier ones
  std::vector<int> designColumn;     // per basis column: the design column it came from
  std::vector<double> byRow;         // q again, row by row (rows x rank), for the one-pass fit
};

// design: rows x columns, column by column. Fills basis; never fails (a
// basis of rank 0 is possible).
void orthonormaliseDesign(const double* design, int rows, int columns, int tested, DesignBasis& basis);

struct GeneFit {
  double rss = 0.0;            // residual sum of squares
  int df = 0;                  // rows - rank
  double testedSquares = 0.0;  // the sum of squares the tested columns add
  int testedRank = 0;          // the degrees of freedom they add
  double lastEffect = 0.0;     // coefficient of the last design column, when it is in the basis
  double lastProjection = 0.0; // the gene's length along the last basis column
  bool lastInBasis = false;
};

// y holds basis.rows values; `residual` is the caller's scratch of as many,
// and holds the residuals afterwards when `residualsWanted`. Otherwise one
// pass over y takes every projection and the sum of squares, and the
// residual sum of squares is their difference unless that cancels (the
// design explains nearly all of y, or y lies far from zero); the
// projections are then taken off one after another instead.
void fitGene(const DesignBasis& basis, const double* y, double* residual, GeneFit& fit,
             bool residualsWanted = false);
