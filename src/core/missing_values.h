// Missing-value conventions shared by the readers, the per-gene tests and
// the variance model fit.
#pragma once

constexpr double kPresentAbove = -1000000.0;     // a log-ratio is present when > this
constexpr double kPairedMissing = -100000000.0;  // stored for a pair with a missing member
constexpr double kPairedPresentBelow = 10000000.0;  // |difference| < this is present
constexpr double kPairMemberMissingBelow = -999.0;
// The largest value the engine reads (a log-ratio, a survival time): above
// it a value's square, summed over a study, leaves the doubles.
constexpr double kLargestReadValue = 1e100;
