/*
 * Puts each gene of the table into exactly one of three groups, so the three counts add up to the
 * gene count.
 */
#include "study/prepare/variance_use_filter.h"

#include <cmath>

void computeUseFlags(const ExpressionTable& table, const DesignMapping& design, double minPresent,
                     std::vector<char>& flags, UseFilterCounts& counts) {
  const std::size_t genes = table.geneCount();
  // Paired samples lie in two halves: of six entries, 0 pairs with 3. A missing member makes the
  // difference NaN.
  const std::size_t arrays = design.paired ? design.readSamples.size() / 2 : design.readSamples.size();
  flags.assign(genes, 0);
  counts = UseFilterCounts();
  for (std::size_t g = 0; g < genes; ++g) {
    std::size_t present = 0;
    bool varies = false;
    double firstValue = 0.0;
    for (std::size_t a = 0; a < arrays; ++a) {
      double v = table.value(g, static_cast<std::size_t>(design.readSamples[a]));
      if (design.paired) v -= table.value(g, static_cast<std::size_t>(design.readSamples[a + arrays]));
      if (std::isnan(v)) continue;
      if (present == 0) firstValue = v;
      varies = varies || v != firstValue;
      ++present;
    }
    // At minPresent 0.5 with 5 arrays, 2 values are too few (2 < 2.5). The zero test matters when
    // minPresent is 0.
    if (static_cast<double>(present) < minPresent * static_cast<double>(arrays) || present == 0) {
      ++counts.tooFewPresent;
    } else if (!varies) {
      ++counts.constant;
    } else {
      flags[g] = 1;
      ++counts.used;
    }
  }
}
