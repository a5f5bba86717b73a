// Positions of the k smallest of n doubles, in ascending order of value.
// The selection fixes which of several equal values comes first; that order
// shows in the ranking of gene sets with equal pLS.
#pragma once

// x(1..n) read-only; fills r(1..k) with 1-based positions (r[0] is r(1)).
void partialRank(const double* x, int n, int* r, int k);

// The same procedure with its quadratic insertion sort, kept as the
// reference the shipped version is checked against.
void partialRankReference(const double* x, int n, int* r, int k);
