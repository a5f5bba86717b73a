/*
 * Builds the text of the result files in memory and hands each finished text to replaceFile, which
 * puts it in the folder. Text building is kept apart from writing, so the same bytes can be had
 * without touching a folder. The run status has a second path: when its replacement fails, the old
 * file is overwritten in place or removed. Failures come back as false with the reason in the
 * caller's error string.
 */
#include "engine/result_writers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/partial_rank.h"
#include "engine/atomic_file.h"
#include "engine/folder_contract.h"
#include "engine/output_format.h"
#include "engine/termination.h"

namespace {

// A write may take only part of the bytes or be interrupted by a signal, so the loop advances past
// what was taken and retries on EINTR. On false, errno still holds the reason, which the caller
// reads at once.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// True comes back only when the normal replacement worked. A successful overwrite or removal
// further down still returns false, with a note appended to the error replaceFile left.
bool markRunUnfinished(const std::string& folder, std::string& error) {
  if (replaceFile(folder, kRunStatusFileName, runStatusText(0), error)) return true;
  // No new file can be made here (a full disk, a folder we may not create
  // files in); an earlier run's 1 must not stay all the same.
  const std::string path = folder + "/" + kRunStatusFileName;
  const std::string text = runStatusText(0);
  // Without O_CREAT a missing file is reported as ENOENT rather than made, and O_NOFOLLOW makes
  // the open fail on a symbolic link instead of emptying the file it points to.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  int failure = errno;
  if (fd >= 0) {
    bool written = writeAll(fd, text.data(), text.size());
    // errno is copied before close can change it. A failed close counts as a failed write, but its
    // reason is taken only when the writing itself went well, so the first failure is the one
    // reported.
    failure = errno;
    if (::close(fd) != 0 && written) {
      written = false;
      failure = errno;
    }
    if (written) {
      error += "; Success.txt was overwritten with 0 in place";
      return false;
    }
  } else if (failure == ENOENT) {
    return false;  // there is no earlier status to take back
  }
  // The reason is turned into text before unlink sets errno anew. A file that is already gone at
  // the unlink counts as removed, since no old status is left either way.
  const std::string why = std::strerror(failure);
  if (::unlink(path.c_str()) == 0 || errno == ENOENT)
    error += "; Success.txt could not be overwritten (" + why + ") and was removed";
  else
    error += "; Success.txt could neither be overwritten (" + why + ") nor removed (" +
             std::strerror(errno) + ")";
  return false;
}

std::string runStatusText(int status) { return FreeFormLine().integer(status).str() + "\n"; }

std::string pvaluesText(const double* pValue, int geneCount) {
  std::string out = FreeFormLine().text("index  p").str() + "\n";
  // A row takes 1 + 10 + 20 columns and a newline, hence 32 bytes. A negative count is treated as
  // 0 here, because converted to an unsigned size it would ask for an enormous reservation.
  out.reserve(out.size() + static_cast<std::size_t>(geneCount > 0 ? geneCount : 0) * 32);
  for (int g = 0; g < geneCount; ++g) {
    appendSkip(out, 1);
    appendInteger(out, g + 1, 10);
    appendFixed(out, pValue[g], 20, 10);
    out += '\n';
  }
  return out;
}

// With KScond other than 1 the text is the heading alone, with no row of parameters.
std::string regparText(const VarianceModelFit& fit) {
  std::string out = FreeFormLine().text("a,  b,  KSstat,  KScond").str() + "\n";
  if (fit.KScond == 1) {
    double a = fit.a, b = fit.b;
    const double size = std::fabs(a) + std::fabs(b);
    // Both parameters are replaced together: a = 1500 with b = 600 sums to 2100 and prints 1000
    // for each, while 1500 with 400 is printed as it is. The negated comparison is what catches a
    // NaN, for which a plain "greater than" would be false.
    if (!(size <= 2000.0)) a = b = 1000.0;  // also when the sum is not a number
    appendSkip(out, 1);
    appendFixed(out, a, 15, 6);
    out += " , ";
    appendFixed(out, b, 15, 6);
    out += " , ";
    appendFixed(out, fit.KSstat, 15, 6);
    out += " , ";
    appendInteger(out, fit.KScond, 6);
    out += '\n';
  }
  return out;
}

// The line carries no newline, so that the file and the console can each end it themselves.
std::string geneSetTableTitle(int nDeg) {
  std::string line;
  appendSkip(line, 1);
  line += "Max Number of significant GeneSet categories: ";
  appendInteger(line, nDeg, 5);
  return line;
}

// ranked must hold at least nDeg positions, and each must be a valid index into the sizes and the
// four result columns; nothing is checked here. The blanks in the heading are laid out by hand to
// go with the column widths below, so a change to one needs the other.
std::string geneSetTableText(const GeneSetResults& results, const std::vector<int>& ranked,
                             const std::vector<int>& setSizes, int nDeg) {
  std::string out = geneSetTableTitle(nDeg) + "\n";
  std::string heading;
  appendSkip(heading, 1);
  heading += "Index";
  appendSkip(heading, 4);
  heading += "nGenesInGeneSet";
  appendSkip(heading, 4);
  heading += "statLS";
  appendSkip(heading, 11);
  heading += "pLS";
  appendSkip(heading, 14);
  heading += "statKS";
  appendSkip(heading, 11);
  heading += "pKS";
  out += heading + "\n";
  for (int k = 0; k < nDeg; ++k) {
    // i indexes the arrays from 0 but is printed from 1: position 4 appears as gene set 5.
    const int i = ranked[static_cast<std::size_t>(k)];
    appendSkip(out, 1);
    appendInteger(out, static_cast<std::int64_t>(i) + 1, 10);
    appendSkip(out, 1);
    appendInteger(out, setSizes[i], 10);
    appendSkip(out, 3);
    appendFixed(out, results.statLS[i], 15, 8);
    appendSkip(out, 2);
    appendFixed(out, results.pLS[i], 15, 8);
    appendSkip(out, 2);
    appendFixed(out, results.statKS[i], 15, 8);
    appendSkip(out, 2);
    appendFixed(out, results.pKS[i], 15, 8);
    out += '\n';
  }
  return out;
}

bool writeRunStatus(const std::string& folder, int status, std::string& error) {
  return replaceFile(folder, kRunStatusFileName, runStatusText(status), error);
}

bool writePvalues(const std::string& folder, const double* pValue, int geneCount,
                  std::string& error) {
  return replaceFile(folder, kPvaluesFileName, pvaluesText(pValue, geneCount), error);
}

bool writeRegpar(const std::string& folder, const VarianceModelFit& fit, std::string& error) {
  return replaceFile(folder, kRegparFileName, regparText(fit), error);
}

bool writeGeneSetTable(const std::string& folder, const GeneSetResults& results,
                       const std::vector<int>& ranked, const std::vector<int>& setSizes, int nDeg,
                       std::ostream& console, std::string& error) {
  // The console title follows only after the file is in place, so a failed write does not announce
  // a table.
  if (!replaceFile(folder, kGeneSetTableFileName, geneSetTableText(results, ranked, setSizes, nDeg), error))
    return false;
  console << geneSetTableTitle(nDeg) << '\n';
  return true;
}

bool rankAndWriteGeneSetTable(const std::string& folder, double alpha, const GeneSetResults& results,
                              const std::vector<int>& setSizes, std::ostream& console, std::string& error) {
  const int N = static_cast<int>(results.pLS.size());
  std::vector<int> rank(static_cast<std::size_t>(N));
  // Asking for N ranks out of N gives a full ordering. The positions come back counted from 1 and
  // are lowered by one, as geneSetTableText indexes from 0.
  partialRank(results.pLS.data(), N, rank.data(), N);
  for (int& r : rank) --r;
  // Every set is written, whatever its p-value; alpha is only shown on the console and selects no
  // rows.
  const int nDeg = N;
  console << FreeFormLine().text("alpha = ").real(alpha).text("     nDeg=").integer(nDeg).str() << '\n';
  console << FreeFormLine().text("Writing DEGs.txt file...").str() << '\n';
  return writeGeneSetTable(folder, results, rank, setSizes, nDeg, console, error);
}
