/*
 * Loads the folder of a finished run into one ReportStudy and accepts it only when the results
 * agree with the inputs beside them. gatherReportStudy reads the inputs first, then the run's
 * records, then checks the result files against values worked out again from the genes' p-values.
 * The first disagreement writes one message and ends the load with a nonzero status. Two
 * numberings run through the code: gene numbers count the rows of the input, positions count the
 * analysed genes, and both start at 1 while the vectors start at 0. The helpers that fill the
 * exact columns and the result sources index by set number without checks, so they must run after
 * the table's rows have been verified.
 */
#include "study/report/report_study.h"

#include "study/report/ranked_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "study/results/number_text.h"
#include "study/results/leading_genes.h"
#include "study/report/result_freshness.h"
#include "core/outcome.h"
#include "core/parallel_loops.h"
#include "engine/exact_tails_file.h"
#include "engine/folder_contract.h"
#include "engine/gene_results_file.h"
#include "engine/gene_stages.h"
#include "engine/input_readers.h"
#include "engine/result_writers.h"
#include "variance/variance_model_fit.h"

namespace {

// Two statuses split the failures: kRefused when the folder's contents are at fault, kFailed when
// the system kept a file from being read.
constexpr int kRefused = exitStatusOf(Outcome::refusedInput);
constexpr int kFailed = exitStatusOf(Outcome::readFailure);

// A reader's refusal is the system's fault when the file is there but
// cannot be opened (no permission, a folder in its place).
int faultOf(const std::string& path) {
  struct stat info {};
  std::ifstream in;
  std::string ignored;
  // A missing file gives kRefused, and so does one that opens but whose contents a reader turned
  // down; the file is opened again here just to tell these cases apart.
  return stat(path.c_str(), &info) == 0 && !openForReading(path, in, ignored) ? kFailed : kRefused;
}

bool isFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool readText(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in;
  if (!openForReading(path, in, error)) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// The first line where two texts differ, 0-based, with both lines.
std::size_t firstDifferentLine(const std::string& x, const std::string& y, std::string& lineX,
                               std::string& lineY) {
  std::istringstream sx(x), sy(y);
  std::size_t i = 0;
  while (true) {
    const bool gx = static_cast<bool>(std::getline(sx, lineX));
    const bool gy = static_cast<bool>(std::getline(sy, lineY));
    if (!gx) lineX = "(end of file)";
    if (!gy) lineY = "(end of file)";
    if (!gx && !gy) return i;
    if (!gx || !gy || lineX != lineY) return i;
    ++i;
  }
}

// Strips leading spaces only; tabs and trailing spaces stay, and a line of nothing but spaces
// becomes empty.
std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// Class names recorded by `gsengine prepare`, when it recorded them.
void readClassNames(const std::string& folder, std::size_t classCount,
                    std::vector<std::string>& names) {
  names.clear();
  // The fallback names class1, class2 and so on go in first, so each early return below leaves a
  // full list of classCount names.
  for (std::size_t c = 0; c < classCount; ++c) names.push_back("class" + std::to_string(c + 1));
  const std::string path = folder + "/prepare.json";
  if (!isFile(path)) return;
  std::ifstream in(path, std::ios::binary);
  // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
  // line treats like a record without classes.
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (record.is_discarded() || !record.is_object() || !record.contains("classes")) return;
  const nlohmann::json& classes = record["classes"];
  if (!classes.is_array() || classes.size() != classCount) return;
  // Every entry is checked before the first name is replaced, so the list never mixes recorded
  // names with fallback ones.
  for (const nlohmann::json& c : classes)
    if (!c.is_string()) return;
  for (std::size_t c = 0; c < classCount; ++c) names[c] = classes[c].get<std::string>();
}

// The libraries' TMM factors that `gsengine prepare --counts` recorded.
void readNormFactors(const std::string& folder, ReportStudy& study) {
  std::ifstream in(folder + "/prepare.json", std::ios::binary);
  if (!in) return;
  const nlohmann::json record = nlohmann::json::parse(in, nullptr, false);
  if (record.is_discarded() || !record.is_object() || !record.contains("counts")) return;
  const nlohmann::json& libraries = record["counts"].value("libraries", nlohmann::json::array());
  if (!libraries.is_array()) return;
  for (const nlohmann::json& l : libraries) {
    // Both fields are checked before either is stored, which keeps countSamples and normFactors
    // the same length, with one index for both.
    if (!l.is_object() || !l.value("sample", nlohmann::json()).is_string() ||
        !l.value("norm_factor", nlohmann::json()).is_number())
      return;
    study.countSamples.push_back(l["sample"].get<std::string>());
    study.normFactors.push_back(l["norm_factor"].get<double>());
  }
}

// The exact tails beside the mode's p-values, per row, from the tails the
// run kept for every set in input order. When the run's own mode was exact
// the rows' pLS and pKS take them in full, not DEGs.txt's eight decimals.
void addExactColumns(ReportStudy& study, const ExactTails& tails) {
  const std::size_t N = study.table.size();
  study.pLSExact.resize(N);
  study.pKSExact.resize(N);
  for (std::size_t r = 0; r < N; ++r) {
    GeneSetTableRow& row = study.table[r];
    // Rows stand in the table's own order but the tails in input order, so row.index links them: a
    // first row with index 7 takes tails.pLS[6]. The index must already be known to lie in 1..N.
    const std::size_t s = static_cast<std::size_t>(row.index - 1);
    study.pLSExact[r] = tails.pLS[s];
    study.pKSExact[r] = tails.pKS[s];
    if (study.exactRun) {
      row.pLS = tails.pLS[s];
      row.pKS = tails.pKS[s];
    }
  }
}

// The run's records as the folder holds them (DEGs.txt's rows back in the
// sets' input order), and the names and members the tables are built from.
void fillResultSources(ReportStudy& study, AnalysedSets& analysedSets, ExactTails tails) {
  StudyResults& results = study.results;
  results.settings = study.settings;
  results.seed = study.run.seed.seed;
  results.nullMode = study.run.nullMode;
  results.record = study.run;
  results.genesRead = study.genesInFile;
  results.analysedGenes = study.geneOfPosition;
  results.genes.statistic = study.statistic;
  results.genes.pValue = study.pValue;
  const std::size_t N = study.table.size();
  results.setCount = static_cast<int>(N);
  results.setSizes.assign(N, 0);
  GeneSetResults& sets = results.sets;
  // The columns get their full length up front because the loop below writes them by set number,
  // not in the order in which the rows come.
  for (std::vector<double>* column : {&sets.statLS, &sets.pLS, &sets.statKS, &sets.pKS}) column->assign(N, 0.0);
  ResultSources& sources = study.sources;
  for (const GeneSetTableRow& row : study.table) {
    const std::size_t s = static_cast<std::size_t>(row.index - 1);
    results.setSizes[s] = row.size;
    sets.statLS[s] = row.statLS;
    sets.pLS[s] = row.pLS;
    sets.statKS[s] = row.statKS;
    sets.pKS[s] = row.pKS;
    // engineOrder keeps what the reordering would lose: entry r is the 0-based input number of the
    // set in row r of the table.
    sources.engineOrder.push_back(s);
  }
  results.permutation = study.geneSetNull;
  results.exact = std::move(tails);
  resultDesignOfName(study.design, sources.design);
  sources.classNames = study.classNames;
  sources.geneIdentifiers = study.geneIdentifiers;
  for (const SetDescription& set : study.sets) sources.sets.push_back({set.name, set.source, set.description});
  // The offsets and members are moved out, so the caller's analysedSets, and references into it,
  // must not be used after this call.
  sources.memberOffsets = std::move(analysedSets.offsets);
  sources.members = std::move(analysedSets.members);
  sources.countStudy = study.countStudy;
  for (const FilteredGene& gene : study.filteredGenes) sources.leftOut.push_back({gene.identifier, gene.reason});
}

}  // namespace

// Rewrites the engine's indented lines for the report's reader. With folder "run" and X standing
// for one of kEngineInputNames, "  warning: X: bad" becomes "warning: run/X: bad". The warning
// prefix is taken off first because the file name is looked for at the start of the line, and is
// put back in front of the folder. Blank lines are dropped.
void relayEngineMessages(const std::string& folder, const std::string& lines, std::ostream& messages) {
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    line = trimmed(line);
    if (line.empty()) continue;
    const std::string warning = "warning: ";
    const bool warns = line.rfind(warning, 0) == 0;
    if (warns) line.erase(0, warning.size());
    bool named = false;
    for (const char* name : kEngineInputNames) named = named || line.rfind(std::string(name) + ":", 0) == 0;
    messages << (warns ? warning : std::string()) << (named ? folder + "/" : std::string()) << line << '\n';
  }
}

// Goes from position to gene number to identifier, taking 1 off at both steps. With geneOfPosition
// {1, 4}, position 2 is gene 4, whose label is geneIdentifiers[3]. The position is not
// range-checked, so it must lie between 1 and the number of analysed genes.
std::string geneLabel(const ReportStudy& study, int position) {
  return study.geneIdentifiers[static_cast<std::size_t>(
      study.geneOfPosition[static_cast<std::size_t>(position - 1)] - 1)];
}

namespace {

// A file of the folder that is there but that the process may not read:
// the system's fault (exit 1), told before any reader takes it for a fault
// of the file. Empty when every file there can be read.
std::string unreadableFileIn(const std::string& folder) {
  for (const char* name : {kSettingsFileName, kExpressionFileName, kGeneSetFileName, kRunStatusFileName,
                           kRegparFileName, kPvaluesFileName, kGeneResultsFileName, kRunRecordFileName,
                           kGeneSetExactFileName, kGeneSetTableFileName, kGeneListFileName, "sets.tsv", "prepare.json",
                           kFilteredGeneListName}) {
    const std::string path = folder + "/" + name;
    struct stat info {};
    // A name that stat cannot find is passed over here, since several of these files are optional;
    // the later steps decide whether its absence matters.
    if (::stat(path.c_str(), &info) == 0 && ::access(path.c_str(), R_OK) != 0)
      return path + ": cannot open the file (" + std::strerror(errno) + ")";
  }
  return "";
}

}  // namespace

// Returns 0 once the study is completely filled. On another status the study may be partly filled
// and must not be used; the reason has gone to messages. The order of the steps matters, as later
// checks rely on indices, sizes and modes that earlier ones have established.
int gatherReportStudy(const std::string& folder, int threads, ReportStudy& study,
                      std::ostream& messages) {
  std::string error;
  if (const std::string unreadable = unreadableFileIn(folder); !unreadable.empty()) {
    messages << unreadable << '\n';
    return kFailed;
  }
  const std::string again = ": the results do not belong to this folder's inputs; run `gsengine " +
                            folder + "` again";
  if (!checkResultsAreCurrent(folder, error)) {
    messages << error << '\n';
    return kRefused;
  }
  // Starts from an empty study because several steps below append to its lists; contents left from
  // an earlier load would otherwise mix with the new ones.
  study = ReportStudy{};
  study.folder = folder;
  const std::string in = folder + "/";

  // The inputs, through the engine's own readers.
  ExpressionData data;
  GeneSetList geneSets;
  std::ostringstream engineLines;
  // A gene table's study has no matrix: its genes are the table's.
  RankedFolderRecord ranked;
  const bool fromGeneTable = readRankedFolderRecord(folder, ranked);
  // stop holds the first outcome that is not finished, and the reads after it are skipped. The
  // settings come first because the matrix and covariate readers take them as input.
  Outcome stop = readSettings(in + "class_perm_params.txt", study.settings, engineLines);
  // Without a matrix nothing else sets the gene count, which the gene set reader needs and which
  // sizes the per-gene vectors later.
  if (stop == Outcome::finished && fromGeneTable) data.nspot = static_cast<int>(ranked.genes);
  // LR_data.txt is opened once: the read takes its checksum too.
  TakenChecksum expressionChecksum;
  if (stop == Outcome::finished && !fromGeneTable)
    stop = readExpressionData(in + "LR_data.txt", study.settings, data, engineLines, threads, nullptr,
                              &expressionChecksum);
  // The covariates too, should the gene tests have to be made again.
  if (stop == Outcome::finished && isFile(in + kCovariateFileName))
    stop = readCovariates(in + kCovariateFileName, study.settings, data, engineLines);
  if (stop == Outcome::finished) stop = readGeneSets(in + "GeneSet_data.txt", data.nspot, geneSets, engineLines);
  // Relayed before stop is looked at, so warnings come through on success and the reason for a
  // refusal comes through on failure.
  relayEngineMessages(folder, engineLines.str(), messages);
  // An outcome of no gene sets counts here as a refused folder instead of passing on its own exit
  // status.
  if (stop == Outcome::noGeneSets) return kRefused;
  if (stop != Outcome::finished) return exitStatusOf(stop);

  // A study with a matrix gets its design from the data and settings. One made from a gene table
  // is ranked, and unsigned when the record names no statistic column.
  study.design = !fromGeneTable                    ? designName(data, study.settings)
                 : ranked.statisticColumn.empty() ? kRankedUnsignedDesign
                                                  : kRankedDesign;
  study.paired = data.paired;
  study.classSizes = data.classSizes;
  study.arrayCount = data.arrayCount;
  study.genesInFile = data.nspot;
  if (study.design != "survival")
    readClassNames(folder, data.classSizes.size(), study.classNames);
  else if (study.design == "survival")
    study.classNames = {"censored", "event"};

  study.geneIdentifiers.resize(static_cast<std::size_t>(study.genesInFile));
  if (isFile(in + "genes.tsv")) {
    if (!readGeneIdentifiers(in + "genes.tsv", study.genesInFile, study.geneIdentifiers, error)) {
      messages << error << '\n';
      return faultOf(in + "genes.tsv");
    }
  } else {
    // Without genes.tsv a gene is labelled by its number: gene 3 gets "3", stored at index 2.
    for (int g = 1; g <= study.genesInFile; ++g)
      study.geneIdentifiers[static_cast<std::size_t>(g - 1)] = std::to_string(g);
  }
  if (isFile(in + kFilteredGeneListName)) {
    // The mere presence of the list of filtered genes marks a count study, even when the list is
    // empty; normalisation factors are looked for in that case alone.
    study.countStudy = true;
    if (!readFilteredGenes(in + kFilteredGeneListName, study.filteredGenes, error)) {
      messages << error << '\n';
      return faultOf(in + kFilteredGeneListName);
    }
    readNormFactors(folder, study);
  }
  study.setCount = geneSets.setCount;
  if (isFile(in + "sets.tsv")) {
    if (!readSetDescriptions(in + "sets.tsv", study.setCount, study.sets, error)) {
      messages << error << '\n';
      return faultOf(in + "sets.tsv");
    }
  } else {
    study.sets.assign(static_cast<std::size_t>(study.setCount), SetDescription{});
    for (int s = 1; s <= study.setCount; ++s)
      study.sets[static_cast<std::size_t>(s - 1)].name = "set " + std::to_string(s);
  }

  // Hands over the checksum taken while the matrix was read, so that LR_data.txt need not be read
  // twice. A gene table's study read no matrix and passes an empty list.
  std::vector<RunFileChecksum> taken;
  if (!fromGeneTable) taken.push_back({kExpressionFileName, expressionChecksum.bytes, expressionChecksum.sha256});
  if (!checksumFolderFilesNow(folder, taken, study.filesNow, error)) {
    messages << error << '\n';
    return kFailed;
  }
  // Needs filesNow from the step above: the preparation record is compared with the checksums of
  // the inputs as they are at this moment.
  if (!checkPrepareRecordIsTheFolders(folder, study.filesNow.inputs, error)) {
    messages << error << '\n';
    return kRefused;
  }
  {
    std::vector<std::string> setNames;
    for (const SetDescription& set : study.sets) setNames.push_back(set.name);
    if (!checkListingsBelongToTheFolder(folder, study.geneIdentifiers, setNames, error)) {
      messages << error << '\n';
      return kRefused;
    }
  }

  // What the run was, as it recorded it: nothing below guesses its mode.
  if (!readRunRecord(in + kRunRecordFileName, study.run, error)) {
    messages << error << again << '\n';
    return faultOf(in + kRunRecordFileName);
  }
  study.seedKnown = true;
  study.seed = study.run.seed;
  // Set before addExactColumns runs, which uses it to decide whether the exact tails replace the
  // rows' own p-values.
  study.exactRun = study.run.nullMode == GeneSetNullMode::exact;

  // The variance model as the engine used it: Regpar.txt says whether.
  if (!readRegparFile(in + "Regpar.txt", study.varianceModel, error)) {
    messages << error << '\n';
    return faultOf(in + "Regpar.txt");
  }
  // A model line the settings never asked for means the two files come from different runs. The
  // opposite case, a model asked for but not used, is let through.
  if (study.varianceModel.used && study.settings.randomizedVarianceModel != 1) {
    messages << in << "Regpar.txt holds a variance model line, but " << in
             << "class_perm_params.txt does not ask for the model" << again << '\n';
    return kRefused;
  }
  // The means are computed while data still holds the matrix as read: further down it may be
  // narrowed to the analysed genes, and then it is moved into the study.
  ResultDesign resultDesign = ResultDesign::twoClass;
  resultDesignOfName(study.design, resultDesign);
  computeGeneMeans(data, resultDesign, study.classNames, threads, study.sources.means);

  // The per-gene results as the run left them, or, in a folder of an older
  // run that did not write them, as the run's own stages give them.
  AnalysedGenes genes;
  std::string written;
  if (isFile(in + kGeneResultsFileName)) {
    if (const Outcome o = readGeneResults(in + kGeneResultsFileName, study.genesInFile, genes, error);
        o != Outcome::finished) {
      messages << error << (o == Outcome::refusedInput ? again : std::string()) << '\n';
      return exitStatusOf(o);
    }
  } else if (fromGeneTable) {
    // The gene tests cannot be made again without a matrix, so here the missing file ends the load
    // instead of leading to the recomputation below.
    messages << in << kGeneResultsFileName << " does not exist: the gene table's results are kept only there" << again
             << '\n';
    return kRefused;
  } else {
    std::ostringstream runLines;  // the run's own console lines are not the report's
    VarianceModelFit fit;
    fitVarianceStage(study.settings, data, threads, runLines, fit);
    if (!readText(in + "Regpar.txt", written, error)) {
      messages << error << '\n';
      return kFailed;
    }
    // The fit is made again and compared as text with what the run wrote. The gene tests below
    // build on this fit, so they go ahead only if it is the one the run used.
    if (std::string lineFile, lineHere; written != regparText(fit)) {
      const std::size_t i = firstDifferentLine(written, regparText(fit), lineFile, lineHere);
      messages << in << "Regpar.txt line " << i + 1 << ": \"" << lineFile
               << "\", but the variance model fit of LR_data.txt gives \"" << lineHere << "\"" << again
               << '\n';
      return kRefused;
    }
    // The matrix is kept, narrowed to the analysed genes, for the heat maps.
    testGenesStage(study.settings, data, fit, threads, genes, true);
    // Tells users of study.data that its rows now follow positions and no longer gene numbers.
    study.dataByPosition = true;
  }
  // The heat maps take their values from the matrix as read.
  study.data = std::move(data);
  study.geneOfPosition = genes.geneNumbers;
  // Inverts geneOfPosition, with 0 for a gene that was not analysed. For four genes and
  // geneOfPosition {1, 4} the result is {1, 0, 0, 2}.
  study.positionOfGene.assign(static_cast<std::size_t>(study.genesInFile), 0);
  for (std::size_t g = 0; g < study.geneOfPosition.size(); ++g)
    study.positionOfGene[static_cast<std::size_t>(study.geneOfPosition[g] - 1)] =
        static_cast<int>(g + 1);
  const int G = static_cast<int>(genes.geneNumbers.size());
  study.genesAnalysed = G;
  study.statistic = std::move(genes.results.statistic);
  study.pValue = std::move(genes.results.pValue);

  if (!readText(in + "Pvalues.txt", written, error)) {
    messages << error << '\n';
    return kFailed;
  }
  // The p-values are formatted as the run formats them and the whole text is compared, so a
  // missing or extra line counts as a difference too. This ties the p-values used below to those
  // the run reported.
  if (const std::string expected = pvaluesText(study.pValue.data(), G); written != expected) {
    std::string lineFile, lineHere;
    const std::size_t i = firstDifferentLine(written, expected, lineFile, lineHere);
    messages << in << "Pvalues.txt line " << i + 1 << ": \"" << lineFile
             << "\", but the test of the genes of LR_data.txt gives \"" << lineHere << "\"" << again
             << '\n';
    return kRefused;
  }

  // Members as the statistics used them: positions of analysed genes, a
  // member whose gene is not analysed left out.
  const std::size_t N = static_cast<std::size_t>(study.setCount);
  // The two references below point into analysedSets and hold until fillResultSources moves its
  // vectors away at the end. Set s owns members[offsets[s]] up to, but not including,
  // members[offsets[s + 1]].
  AnalysedSets analysedSets;
  genes.geneNumbers = study.geneOfPosition;
  remapSetMembers(geneSets, genes, analysedSets);
  geneSets = GeneSetList{};
  const std::vector<std::size_t>& offsets = analysedSets.offsets;
  const std::vector<int>& members = analysedSets.members;

  if (!readGeneSetTableFile(in + "DEGs.txt", study.table, error)) {
    messages << error << '\n';
    return faultOf(in + "DEGs.txt");
  }
  // With exactly N rows, the range and duplicate checks below are enough to prove that every set
  // has one row, so no separate search for missing sets is needed.
  if (study.table.size() != N) {
    messages << in << "DEGs.txt has " << study.table.size() << " gene set rows, but "
             << in << "GeneSet_data.txt has " << N << " sets" << again << '\n';
    return kRefused;
  }
  bool nullFilePresent = false;
  // The null file is read only for a permutation run. In the other modes nullFilePresent stays
  // false, and a file that happens to lie there is ignored.
  if (study.run.nullMode == GeneSetNullMode::permutation &&
      !readGeneSetNullFile(folder, static_cast<int>(N), study.geneSetNull, nullFilePresent, error)) {
    messages << error << '\n';
    return kRefused;
  }
  study.permutationNull = nullFilePresent;
  if (study.run.nullMode == GeneSetNullMode::permutation && !nullFilePresent) {
    messages << in << kGeneSetNullFileName << " does not exist, but " << in << kRunRecordFileName
             << " says the permutation null made the p-values" << again << '\n';
    return kRefused;
  }
  std::vector<char> seen(N, 0);
  std::vector<double> statLS;
  // Gives the LS statistic of every set at once, in input order; the KS statistic is worked out
  // per row in the parallel loop.
  computeSetLsStatistics(study.pValue, analysedSets, statLS);
  for (std::size_t r = 0; r < N; ++r) {
    const GeneSetTableRow& row = study.table[r];
    const std::size_t s = static_cast<std::size_t>(row.index - 1);
    const std::string at = in + "DEGs.txt line " + std::to_string(r + 3) + ": set " +
                           std::to_string(row.index);
    // An index of 0 or less wraps round to a huge s in the unsigned conversion, so it fails s >= N
    // and gets the "is not a set" message. Testing s >= N before seen[s] keeps the lookup inside
    // the vector.
    if (row.index < 1 || s >= N || seen[s]) {
      messages << at << (s >= N ? " is not a set of GeneSet_data.txt" : " appears twice") << again
               << '\n';
      return kRefused;
    }
    seen[s] = 1;
    // With offsets {0, 3, 5} the second set has 5 - 3 = 2 analysed members, and its row must say
    // 2. The loop below takes row.size as the member count, so a wrong size here would make it
    // read another set's members.
    const std::size_t m = offsets[s + 1] - offsets[s];
    if (static_cast<std::size_t>(row.size) != m) {
      messages << at << " has " << row.size << " genes, but " << m
               << " of its members are analysed" << again << '\n';
      return kRefused;
    }
  }
  // The rows' statistics are checked against their members' p-values.
  std::vector<std::string> mismatch(N);
  parallelFor(static_cast<std::int64_t>(N), threads, [&](std::int64_t begin, std::int64_t end, int) {
    // Declared outside the row loop so that the buffer is reused for the rows of one thread's
    // range.
    std::vector<int> ordered;
    for (std::int64_t r = begin; r < end; ++r) {
      const GeneSetTableRow& row = study.table[static_cast<std::size_t>(r)];
      const std::size_t s = static_cast<std::size_t>(row.index - 1);
      const int m = row.size;
      orderMembersByPValue(study.pValue.data(), members.data() + offsets[s], m, ordered);
      const KsPoint point = findKsPoint(study.pValue.data(), ordered.data(), m);
      const double ls = statLS[s];
      // Both sides are compared as text in the table's number format, because the file holds
      // rounded numbers that would not equal the recomputed doubles. LS is tested first, so a row
      // wrong in both statistics reports LS.
      const std::string lsText = setTableNumberText(ls), ksText = setTableNumberText(point.deviation);
      if (lsText != row.statLSText)
        mismatch[static_cast<std::size_t>(r)] = "statLS " + row.statLSText + ", but its members' p-values give " + lsText;
      else if (ksText != row.statKSText)
        mismatch[static_cast<std::size_t>(r)] = "statKS " + row.statKSText + ", but its members' p-values give " + ksText;
    }
  });
  // Stops at the first bad row in table order; an empty string means the row agreed.
  for (std::size_t r = 0; r < N; ++r)
    if (!mismatch[r].empty()) {
      messages << in << "DEGs.txt line " << r + 3 << ": set " << study.table[r].index << " has "
               << mismatch[r] << again << '\n';
      return kRefused;
    }

  // The exact tails beside the mode's p-values, as the run kept them; the
  // q-values are those of the p-values each column holds.
  ExactTails tails;
  if (!readExactTails(in + kGeneSetExactFileName, static_cast<int>(N), tails, error)) {
    messages << error << again << '\n';
    return faultOf(in + kGeneSetExactFileName);
  }
  // Must come before fillResultSources, which copies the rows' p-values into the results and takes
  // the tails over. In an exact run the full-precision values have to be in the rows by then.
  addExactColumns(study, tails);
  study.nullMode = study.run.nullMode;
  fillResultSources(study, analysedSets, std::move(tails));
  return 0;
}
