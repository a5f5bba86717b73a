/*
 * Turns a prepared study into the texts the engine reads: settings, expression values, gene sets
 * and covariates. The settings, gene set and covariate texts are returned as whole strings, while
 * the expression text is formatted in blocks on several threads and streamed to its file in gene
 * order. Both the pair check and the gene lines follow the design's read order, so they see the
 * same values in the same places. Writing does not run the pair check itself; a caller who wants
 * the refusal asks for it first.
 */
#include "study/prepare/engine_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "study/prepare/delimited_text.h"
#include "study/tsv_field.h"
#include "study/prepare/output_folder.h"
#include "study/prepare/ordered_text_file.h"
#include "core/parallel_loops.h"
#include "core/shortest_number.h"
#include "engine/checksum.h"
#include "engine/settings_file.h"

void appendNumber(std::string& out, double value) {
  char text[kShortestNumberRoom];
  out.append(text, writeShortestNumber(text, value));
}

// The values are passed by position, so their order here must follow that of RunSettings.
RunSettings runSettingsOf(const EngineSettings& s) {
  // The seed was checked to be a 32-bit integer where it was read.
  return RunSettings{s.alpha, s.varianceModel, s.survival, static_cast<int>(s.seed), s.approximate};
}

std::string settingsFileText(const EngineSettings& s) { return settingsFileText(runSettingsOf(s)); }

// With ngroup 2, 1000 genes, paired 0, singleClassEvent 0 and class sizes 3 and 4, this gives "2
// 1000 0 0" and then "3 4". A survival design gets a third line, its times separated by tabs.
void appendExpressionHead(std::string& out, const DesignMapping& design, std::size_t genes) {
  out += std::to_string(design.ngroup) + ' ' + std::to_string(genes) + ' ' + std::to_string(design.paired) + ' ' +
         std::to_string(design.singleClassEvent) + '\n';
  for (std::size_t c = 0; c < design.classSizes.size(); ++c)
    out += std::string(c ? " " : "") + std::to_string(design.classSizes[c]);
  out += '\n';
  if (design.kind == DesignKind::survival) {
    for (std::size_t a = 0; a < design.survivalTimes.size(); ++a) {
      if (a) out += '\t';
      appendNumber(out, design.survivalTimes[a]);
    }
    out += '\n';
  }
}

void appendGeneLine(std::string& out, const ExpressionTable& table, std::size_t gene,
                    const DesignMapping& design, int flag) {
  // The values go through a buffer on the stack, a few hundred at a time.
  char buffer[4096];
  char* at = buffer;
  const std::string_view missing = kEngineMissingCode;
  bool first = true;
  for (const int sample : design.readSamples) {
    // Flushes unless a tab and the longest number still fit. The missing code is copied under the
    // same check, so it must not outgrow kShortestNumberRoom.
    if (buffer + sizeof buffer - at < static_cast<std::ptrdiff_t>(kShortestNumberRoom + 1)) {
      out.append(buffer, at);
      at = buffer;
    }
    // A flag rather than a test for an empty buffer: after a flush the buffer is empty, yet the
    // next value still needs its tab.
    if (!first) *at++ = '\t';
    first = false;
    const double v = table.value(gene, static_cast<std::size_t>(sample));
    if (std::isnan(v))
      at = std::copy(missing.begin(), missing.end(), at);
    else
      at = writeShortestNumber(at, v);
  }
  out.append(buffer, at);
  if (flag == 0 || flag == 1) {
    out += '\t';
    out += static_cast<char>('0' + flag);
  }
  // After a "#", so that no identifier (7157, say) passes for a surplus value.
  out += "\t# ";
  appendTsvField(out, table.geneIds[gene]);
  out += '\n';
}

// The first half of the read order holds the first members and the second half their partners:
// with 6 entries, entry 1 is compared with entry 4. A missing member makes the difference NaN,
// which fails the comparison, so such a pair is never refused.
bool checkPairDifferences(const ExpressionTable& table, const DesignMapping& design,
                          const std::string& tableName, int threads, std::string& refusal) {
  if (!design.paired) return true;
  const std::size_t pairs = design.readSamples.size() / 2, genes = table.geneCount();
  auto differs = [&](std::size_t g, std::size_t k) {
    const double a = table.value(g, static_cast<std::size_t>(design.readSamples[k]));
    const double b = table.value(g, static_cast<std::size_t>(design.readSamples[k + pairs]));
    return std::fabs(a - b) >= kLargestPairDifference;
  };
  // Each thread's first gene and pair found, in its own slot; the earliest is told.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::pair<std::size_t, std::size_t>> first(static_cast<std::size_t>(std::max(threads, 1)), {kNone, 0});
  parallelFor(static_cast<std::int64_t>(genes), threads, [&](std::int64_t begin, std::int64_t end, int w) {
    for (std::size_t g = static_cast<std::size_t>(begin); g < static_cast<std::size_t>(end); ++g)
      for (std::size_t k = 0; k < pairs; ++k)
        if (differs(g, k)) {
          first[static_cast<std::size_t>(w)] = {g, k};
          return;
        }
  });
  // Pairs compare by gene, then by pair, and kNone is the largest index, so a slot without a find
  // sorts last.
  const auto found = std::min_element(first.begin(), first.end());
  if (found->first == kNone) return true;
  const auto [g, k] = *found;
  std::string text;
  appendNumber(text, table.value(g, static_cast<std::size_t>(design.readSamples[k])) -
                         table.value(g, static_cast<std::size_t>(design.readSamples[k + pairs])));
  // Naming the pair relies on placement k and read entry k belonging to the same pair.
  refusal = tableName + ": " + genePlace(table, g) + ": gene " + shownValue(table.geneIds[g]) + " differs by " +
            text + " within pair " + shownValue(design.placements[k].pair) +
            ", which the engine reads as missing; the tests expect log-scale values";
  return false;
}

// Empty `useFlags` writes no flag column; otherwise it must hold an entry for each gene.
bool writeExpressionFile(const std::string& folder, const ExpressionTable& table,
                         const DesignMapping& design, const std::vector<char>& useFlags, int threads,
                         std::string& error, FileDigest* digest) {
  FolderFileWriter file;
  if (!file.open(folder, "LR_data.txt", error)) return false;
  std::string head;
  appendExpressionHead(head, design, table.geneCount());
  if (!file.write(head, error)) return false;
  Sha256Stream checksum;
  // The head is written ahead of the blocks, so it has to enter the checksum first for the digest
  // to cover the whole file.
  if (digest != nullptr) checksum.add(head.data(), head.size());
  // Blocks of about 512 KB of text in a ring of three a thread (at least
  // 8, at most about 24 MB of text): enough for the threads to stay ahead
  // of the writer and the checksum, small beside the matrix.
  constexpr double kBytesPerValue = 12.0, kBlockBytes = 512.0 * 1024, kHeldBytes = 24.0 * 1024 * 1024;
  const double geneBytes = kBytesPerValue * static_cast<double>(std::max<std::size_t>(design.readSamples.size(), 1));
  // With 1000 values a gene is taken as 12000 bytes, giving 43 genes a block; with 100 values the
  // quotient of 436 is cut to 256. The lower bound of 1 keeps the divisions below from dividing by
  // zero.
  const std::size_t blockGenes = std::clamp<std::size_t>(static_cast<std::size_t>(kBlockBytes / geneBytes), 1, 256);
  const std::size_t genes = table.geneCount();
  const std::size_t workers = static_cast<std::size_t>(threads < 1 ? 1 : threads);
  OrderedTextPlan plan;
  // Rounds up, so a last, shorter block takes the remainder: 1000 genes at 43 a block make 24
  // blocks, the last of 11.
  plan.blocks = (genes + blockGenes - 1) / blockGenes;
  plan.threads = threads;
  const auto heldBlocks = static_cast<std::size_t>(kHeldBytes / (geneBytes * static_cast<double>(blockGenes)));
  plan.heldBlocks = std::max<std::size_t>(std::min(3 * workers, heldBlocks), 8);
  const std::size_t blockBytes = static_cast<std::size_t>(geneBytes * static_cast<double>(blockGenes));
  return writeBlocksInOrder(
      file, plan,
      [&](std::size_t block, std::string& out) {
        out.reserve(blockBytes);
        const std::size_t from = block * blockGenes, to = std::min(genes, from + blockGenes);
        for (std::size_t g = from; g < to; ++g) appendGeneLine(out, table, g, design, useFlags.empty() ? -1 : useFlags[g]);
      },
      digest != nullptr ? &checksum : nullptr, digest, error);
}

// The first line needs the largest set's size, hence the pass before any text is made. Sets {1, 5}
// and {2, 3, 9} give "2 3", "2 1 5" and "3 2 3 9".
std::string geneSetFileText(const std::vector<const std::vector<int>*>& sets) {
  std::size_t largest = 0;
  for (const auto* s : sets) largest = s->size() > largest ? s->size() : largest;
  std::string out = std::to_string(sets.size()) + ' ' + std::to_string(largest) + '\n';
  char number[16];
  for (const auto* s : sets) {
    out += std::to_string(s->size());
    for (const int g : *s) {
      out += ' ';
      out.append(number, std::to_chars(number, number + sizeof number, g).ptr);
    }
    out += '\n';
  }
  return out;
}

std::string covariateFileText(const CovariateDesign& covariates) {
  std::string out = std::to_string(covariates.termNames.size()) + "\n";
  const std::size_t terms = covariates.termNames.size();
  // Values lie term after term, so 6 values for 2 terms are 3 each, the second term's starting at
  // index 3. Without terms the division is skipped and the text is just "0".
  const std::size_t perTerm = terms == 0 ? 0 : covariates.values.size() / terms;
  for (std::size_t k = 0; k < terms; ++k) {
    for (std::size_t j = 0; j < perTerm; ++j) {
      if (j > 0) out += ' ';
      appendNumber(out, covariates.values[k * perTerm + j]);
    }
    out += "\t# " + covariates.termNames[k] + "\n";
  }
  return out;
}
