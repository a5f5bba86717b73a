// Where a gene's variance is too small to divide by, shared by every test.
#pragma once

constexpr double kZeroVariance = 1e-14;
constexpr double kZeroEffect = 1e-5;
// The statistic a gene of no variance and a real effect gets, with p 0.
constexpr double kHugeStatistic = 1e7;
