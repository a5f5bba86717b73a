/*
 * Writes a prepared study as the plain text the engine reads: a settings line, an expression file
 * and a gene set listing. The expression file is built in one text buffer, first the head, then a
 * line per gene, and goes out through a FolderFileWriter in pieces. The pair check reads the same
 * table and design but writes nothing.
 */
#include "app/prepare/engine_files.h"

#include <charconv>
#include <cmath>

#include "app/prepare/delimited_text.h"
#include "app/prepare/output_folder.h"

void appendNumber(std::string& out, double value) {
  char text[32];
  // Without a precision, to_chars gives the shortest text that reads back as the same double,
  // whatever the locale. No double needs 32 characters, so the error code can be ignored.
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  (void)ec;
  out.append(text, end);
}

std::string settingsFileText(const EngineSettings& s) {
  std::string out;
  appendNumber(out, s.alpha);
  out += ' ' + std::to_string(s.varianceModel) + ' ' + std::to_string(s.survival) + ' ' + std::to_string(s.seed) +
         ' ' + std::to_string(s.approximate) + '\n';
  return out;
}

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

// Values follow the order of design.readSamples, not the table's columns. A flag of 0 or 1 adds a
// column between the values and the identifier; any other number leaves that column out.
void appendGeneLine(std::string& out, const ExpressionTable& table, std::size_t gene,
                    const DesignMapping& design, int flag) {
  const double* row = table.values.data() + gene * table.sampleCount();
  bool first = true;
  for (const int sample : design.readSamples) {
    if (!first) out += '\t';
    first = false;
    const double v = row[static_cast<std::size_t>(sample)];
    if (std::isnan(v))
      out += kEngineMissingCode;
    else
      appendNumber(out, v);
  }
  if (flag == 0 || flag == 1) {
    out += '\t';
    out += static_cast<char>('0' + flag);
  }
  out += '\t';
  out += tsvSafe(table.geneIds[gene]);
  out += '\n';
}

bool checkPairDifferences(const ExpressionTable& table, const DesignMapping& design,
                          const std::string& tableName, std::string& refusal) {
  if (!design.paired) return true;
  // readSamples holds the first member of every pair, then the second members in the same order.
  // With 3 pairs, pair 1 is at positions 1 and 4.
  const std::size_t pairs = design.readSamples.size() / 2;
  for (std::size_t g = 0; g < table.geneCount(); ++g)
    for (std::size_t k = 0; k < pairs; ++k) {
      const double a = table.value(g, static_cast<std::size_t>(design.readSamples[k]));
      const double b = table.value(g, static_cast<std::size_t>(design.readSamples[k + pairs]));
      // A missing value is NaN, which makes this comparison false, so a pair with a missing member
      // passes.
      if (std::fabs(a - b) >= kLargestPairDifference) {
        std::string text;
        appendNumber(text, a - b);
        refusal = tableName + ": line " + std::to_string(table.geneLines[g]) + ": gene " + shownValue(table.geneIds[g]) +
                  " differs by " + text + " within pair " + shownValue(design.placements[k].pair) +
                  ", which the engine reads as missing; the tests expect log-scale values";
        return false;
      }
    }
  return true;
}

bool writeExpressionFile(const std::string& folder, const ExpressionTable& table,
                         const DesignMapping& design, const std::vector<char>& useFlags,
                         std::string& error) {
  FolderFileWriter file;
  if (!file.open(folder, "LR_data.txt", error)) return false;
  std::string out;
  out.reserve(std::size_t{1} << 21);
  appendExpressionHead(out, design, table.geneCount());
  for (std::size_t g = 0; g < table.geneCount(); ++g) {
    // An empty useFlags means no flag column, asked for with -1; otherwise it must hold one entry
    // per gene.
    appendGeneLine(out, table, g, design, useFlags.empty() ? -1 : useFlags[g]);
    // The buffer is emptied at 1 MiB but reserved at 2 MiB, so a gene line that crosses the mark
    // seldom makes it grow.
    if (out.size() >= (std::size_t{1} << 20)) {
      if (!file.write(out, error)) return false;
      out.clear();
    }
  }
  if (!file.write(out, error)) return false;
  // Commit comes last, reached only when every write has succeeded.
  return file.commit(error);
}

// The first line gives the number of sets and the largest size, then each set has its size and
// gene numbers. Sets {3, 7} and {5} give "2 2", "2 3 7" and "1 5"; no sets give "0 0".
std::string geneSetFileText(const std::vector<const std::vector<int>*>& sets) {
  std::size_t largest = 0;
  for (const auto* s : sets) largest = s->size() > largest ? s->size() : largest;
  std::string out = std::to_string(sets.size()) + ' ' + std::to_string(largest) + '\n';
  for (const auto* s : sets) {
    out += std::to_string(s->size());
    for (const int g : *s) out += ' ' + std::to_string(g);
    out += '\n';
  }
  return out;
}
