// analyze for Python: NumPy and Python objects in, the engine's records,
// NumPy arrays out. The GIL is released while the engine runs; the calling
// thread takes it back only to check for Ctrl-C or the caller's cancel
// event and to show progress. Every run is in the module's registry, so
// that Ctrl-C and the interpreter's exit can stop it, and the exit can wait
// for it to end, whichever thread it runs in.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <Python.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "study/prepare/gene_set_file.h"
#include "study/prepare/study_tables.h"
#include "study/prepare/text_lines.h"
#include "bindings/common/background_run.h"
#include "bindings/common/in_memory_analysis.h"
#include "bindings/common/ranked_analysis.h"

namespace py = pybind11;

namespace {

// Sets the Python error first, because error_already_set takes over the pending one and carries it
// through the C++ frames. The GIL must be held.
[[noreturn]] void raise(PyObject* type, const std::string& message) {
  PyErr_SetString(type, message.c_str());
  throw py::error_already_set();
}

// The matrix, genes x samples, where it lies (any strides a whole number
// of values apart; _api.py sees to that); the engine's matrix is the one
// copy made of it.
CallerMatrixView viewOf(const py::array_t<double>& matrix) {
  // The view only points into the array's buffer, so the array must outlive it. Shape and strides
  // are read for two dimensions, which the caller has to check beforehand.
  const py::buffer_info info = matrix.request();
  constexpr auto size = static_cast<py::ssize_t>(sizeof(double));
  if (info.strides[0] % size != 0 || info.strides[1] % size != 0)
    raise(PyExc_ValueError, "expression: the matrix's rows and columns are not whole values apart");
  CallerMatrixView view;
  view.data = static_cast<const double*>(info.ptr);
  view.genes = static_cast<std::size_t>(info.shape[0]);
  view.samples = static_cast<std::size_t>(info.shape[1]);
  // NumPy counts strides in bytes, the view in values: 3 genes x 4 samples in C order has strides
  // 32 and 8, which become 4 and 1.
  view.geneStride = info.strides[0] / size;
  view.sampleStride = info.strides[1] / size;
  return view;
}

// Each item pairs a source name with either a path or a list of (name, members) pairs. Sets are
// appended in the order of the list, and the first refusal ends the loop with the earlier sets
// still in `sets`.
bool addGeneSets(const py::list& collections, std::vector<GeneSetEntry>& sets, std::string& refusal) {
  for (const py::handle item : collections) {
    const auto entry = item.cast<std::pair<std::string, py::object>>();
    if (py::isinstance<py::str>(entry.second)) {  // a GMT file
      TextLines lines;
      if (!lines.openFile(entry.second.cast<std::string>(), entry.first)) {
        refusal = lines.error();
        return false;
      }
      if (!readGeneSetFile(lines, sets, refusal)) return false;
      continue;
    }
    // An object of another shape makes the cast throw; it does not come back as a refusal.
    const auto collection = entry.second.cast<std::vector<std::pair<std::string, std::vector<std::string>>>>();
    if (!addGeneSetCollection(entry.first, collection, sets, refusal)) return false;
  }
  return true;
}

PrepareOptions prepareOptionsOf(const py::dict& o) {
  PrepareOptions p;
  p.design = o["design"].cast<std::string>();
  p.sampleColumn = o["sample_column"].cast<std::string>();
  p.classColumn = o["class_column"].cast<std::string>();
  p.classes = o["classes"].cast<std::vector<std::string>>();
  p.pairColumn = o["pair_column"].cast<std::string>();
  p.covariates = o["covariates"].cast<std::vector<std::string>>();
  p.factors = o["factors"].cast<std::vector<std::string>>();
  p.timeColumn = o["time_column"].cast<std::string>();
  p.eventColumn = o["event_column"].cast<std::string>();
  p.minSize = o["min_size"].cast<int>();
  p.maxSize = o["max_size"].cast<int>();
  p.seed = o["seed"].cast<std::int64_t>();
  p.alpha = o["alpha"].cast<double>();
  p.varianceModel = o["variance_model"].cast<bool>();
  p.counts = o["counts"].cast<bool>();
  p.minPresent = o["min_present"].cast<double>();
  p.duplicates = o["duplicates"].cast<std::string>();
  p.ignoreCase = o["ignore_case"].cast<bool>();
  p.stripVersion = o["strip_version"].cast<bool>();
  p.permutations = o["permutations"].cast<int>();
  p.threads = o["threads"].cast<int>();
  return p;
}

// Copies the values into memory the array owns, since the vector goes away when the call returns.
// T must be a plain number type for memcpy to be valid.
template <typename T>
py::array_t<T> arrayOf(const std::vector<T>& v) {
  py::array_t<T> out(static_cast<py::ssize_t>(v.size()));
  // The data pointer of an empty vector may be null, which memcpy does not accept even for zero
  // bytes.
  if (!v.empty()) std::memcpy(out.mutable_data(), v.data(), v.size() * sizeof(T));
  return out;
}

py::dict setColumns(const SetTable& t) {
  py::dict d;
  d["rank"] = arrayOf(t.rank);
  d["number"] = arrayOf(t.number);
  d["name"] = py::cast(t.name);
  d["source"] = py::cast(t.source);
  d["description"] = py::cast(t.description);
  d["size"] = arrayOf(t.size);
  d["statLS"] = arrayOf(t.statLS);
  d["pLS"] = arrayOf(t.pLS);
  d["qLS"] = arrayOf(t.qLS);
  d["statKS"] = arrayOf(t.statKS);
  d["pKS"] = arrayOf(t.pKS);
  d["qKS"] = arrayOf(t.qKS);
  d["leading_count"] = arrayOf(t.leadingCount);
  d["leading_genes"] = py::cast(t.leadingGenes);
  d["direction"] = py::cast(t.direction);
  d["mean_statistic"] = arrayOf(t.meanStatistic);
  // Without a signed statistic results.tsv has NA in up, down and the leading lists.
  d["up"] = t.hasSign ? py::object(arrayOf(t.up)) : py::cast(std::vector<py::object>(t.up.size(), py::none()));
  d["down"] = t.hasSign ? py::object(arrayOf(t.down)) : py::cast(std::vector<py::object>(t.down.size(), py::none()));
  if (!t.meanDifferenceName.empty()) d[py::str(t.meanDifferenceName)] = arrayOf(t.meanDifference);
  if (t.hasClasses) d["class_spread"] = arrayOf(t.classSpread);
  d["leading_up"] = t.hasSign ? py::cast(t.leadingUp) : py::cast(std::vector<py::object>(t.leadingUp.size(), py::none()));
  d["leading_down"] =
      t.hasSign ? py::cast(t.leadingDown) : py::cast(std::vector<py::object>(t.leadingDown.size(), py::none()));
  d["pLS_exact"] = arrayOf(t.pLSExact);
  d["pKS_exact"] = arrayOf(t.pKSExact);
  if (t.hasRandomSets) {
    d["pLS_random_sets"] = arrayOf(t.pLSRandomSets);
    d["qLS_random_sets"] = arrayOf(t.qLSRandomSets);
    d["pKS_random_sets"] = arrayOf(t.pKSRandomSets);
    d["qKS_random_sets"] = arrayOf(t.qKSRandomSets);
  }
  return d;
}

py::dict geneColumns(const GeneTable& t) {
  py::dict d;
  d["number"] = arrayOf(t.number);
  d["identifier"] = py::cast(t.identifier);
  d["statistic"] = arrayOf(t.statistic);
  d["p"] = arrayOf(t.p);
  d["q"] = arrayOf(t.q);
  for (std::size_t c = 0; c < t.meanNames.size(); ++c) d[py::str(t.meanNames[c])] = arrayOf(t.means[c]);
  if (!t.filtered.empty()) d["filtered"] = py::cast(t.filtered);
  return d;
}

py::dict settingsOf(const AnalysisSettings& s) {
  py::dict d;
  d["design"] = s.design;
  d["null"] = s.nullMode;
  d["classes"] = py::cast(s.classes);
  d["covariates"] = py::cast(s.covariates);
  d["min_size"] = s.minSize;
  d["max_size"] = s.maxSize;
  d["alpha"] = s.alpha;
  d["seed"] = s.seed;
  d["threads"] = s.threads;
  d["genes"] = s.genes;
  d["genes_analysed"] = s.genesAnalysed;
  d["samples_used"] = s.samplesUsed;
  d["sets_read"] = s.setsRead;
  d["sets"] = s.sets;
  if (s.varianceModelUsed) {
    py::dict fit;
    fit["a"] = s.a;
    fit["b"] = s.b;
    fit["KSstat"] = s.KSstat;
    d["variance_model"] = fit;
  } else {
    d["variance_model"] = py::none();
  }
  if (s.counts) {
    py::dict counts;
    counts["genes_in_table"] = s.genesInTable;
    counts["genes_kept"] = s.genesKept;
    counts["sample"] = py::cast(s.librarySamples);
    counts["library_size"] = arrayOf(s.librarySizes);
    counts["norm_factor"] = arrayOf(s.normFactors);
    d["counts"] = counts;
  } else {
    d["counts"] = py::none();
  }
  return d;
}

// Never destroyed: a daemon thread may still be leaving it while the
// interpreter ends.
LiveRuns& liveRuns() {
  static LiveRuns* const runs = new LiveRuns;
  return *runs;
}

[[noreturn]] void raiseFor(const AnalysisOutcome& outcome, int stoppedFor) {
  switch (outcome.kind) {
    case Outcome::refusedInput:
      raise(PyExc_ValueError, outcome.message);
    case Outcome::readFailure:
    case Outcome::writeFailure:
      raise(PyExc_OSError, outcome.message);
    case Outcome::outOfMemory:
      raise(PyExc_MemoryError, outcome.message);
    case Outcome::cancelled:
      if (stoppedFor == LiveRuns::kInterrupted) raise(PyExc_KeyboardInterrupt, "interrupted: the run did not finish");
      if (stoppedFor == LiveRuns::kExiting)
        raise(PyExc_RuntimeError, "cancelled as the interpreter exits: the run did not finish");
      raise(PyExc_RuntimeError, outcome.message);
    default:
      raise(PyExc_RuntimeError, outcome.message);
  }
}

// Runs `analysis` on a thread of its own, registered among the live runs,
// while this one, holding the GIL only then, shows progress and checks for
// Ctrl-C and the caller's cancel event (either cancels the run); raises for
// any outcome but a finished one.
void runPolled(AnalysisRequest& request, const py::dict& options, const std::function<AnalysisOutcome()>& analysis) {
  request.prepare.nullMode = options["null"].cast<std::string>();
  request.out = options["out"].cast<std::string>();
  const bool showProgress = options["progress"].cast<bool>();
  const py::object cancelEvent = options["cancel"];
  RunProgressState state;
  state.attachTo(request.progress);
  LiveRuns::Entry run;
  const LiveRunScope registered(liveRuns(), run);
  if (!registered.entered()) raise(PyExc_RuntimeError, "the interpreter is exiting: the run was not started");
  request.cancel = &run.cancel;
  AnalysisOutcome outcome;
  {
    std::string shown;
    py::gil_scoped_release released;
    runWhilePolling([&] { outcome = analysis(); },
                    [&] {
                      py::gil_scoped_acquire held;
                      if (showProgress && state.text() != shown) {
                        shown = state.text();
                        PySys_WriteStderr("\r%-60s", shown.c_str());
                      }
                      // Only the main thread sees Ctrl-C here (elsewhere this is 0); a run in
                      // another thread is stopped by the package's SIGINT handler.
                      if (PyErr_CheckSignals() != 0) {
                        PyErr_Clear();  // raised again below, once the run has stopped
                        run.stop(LiveRuns::kInterrupted);
                        return false;
                      }
                      if (!cancelEvent.is_none()) {
                        // Set, or an event that fails to say: the run stops either way.
                        PyObject* answer = PyObject_CallMethod(cancelEvent.ptr(), "is_set", nullptr);
                        const int set = answer == nullptr ? -1 : PyObject_IsTrue(answer);
                        Py_XDECREF(answer);
                        if (set != 0) {
                          PyErr_Clear();
                          run.stop(LiveRuns::kCancelled);
                          return false;
                        }
                      }
                      return !run.cancel;
                    },
                    run.cancel);
    if (showProgress && !shown.empty()) {
      py::gil_scoped_acquire held;
      PySys_WriteStderr("\r%-60s\r", "");
    }
  }
  if (outcome.kind != Outcome::finished && outcome.kind != Outcome::noGeneSets) raiseFor(outcome, run.reason);
}

py::dict resultsOf(const AnalysisTables& result) {
  py::dict out;
  out["sets"] = setColumns(result.sets);
  out["genes"] = geneColumns(result.genes);
  out["settings"] = settingsOf(result.settings);
  out["warnings"] = py::cast(result.warnings);
  return out;
}

py::dict analyzeInPython(const py::array_t<double>& expression, std::vector<std::string> geneIds,
                         std::vector<std::string> sampleIds, std::vector<std::string> sampleColumns,
                         std::vector<std::vector<std::string>> sampleRows, const py::list& geneSets,
                         const py::dict& options) {
  if (expression.ndim() != 2) raise(PyExc_ValueError, "expression must be a genes x samples matrix");
  StudyTables tables;
  tables.expressionName = "expression";
  tables.samplesName = "samples";
  std::string refusal;
  if (!expressionTableOverMatrix("expression", std::move(geneIds), std::move(sampleIds), viewOf(expression),
                                 tables.expression, refusal) ||
      !sampleSheetFromColumns("samples", std::move(sampleColumns), std::move(sampleRows), tables.samples, refusal) ||
      !addGeneSets(geneSets, tables.geneSets, refusal))
    raise(PyExc_ValueError, refusal);

  AnalysisRequest request;
  request.prepare = prepareOptionsOf(options);
  AnalysisTables result;
  runPolled(request, options, [&] { return analyzeStudyTables(tables, request, result); });
  return resultsOf(result);
}

// A gene table made by another tool: its identifiers, p-values (NaN for
// none) and statistics (empty for none), as _api.py took them.
py::dict analyzeRankedInPython(std::vector<std::string> ids, const std::vector<double>& p,
                               const std::vector<double>& statistic, const std::string& pName,
                               const std::string& statisticName, const py::list& geneSets, const py::dict& options) {
  RankedTable table;
  std::vector<GeneSetEntry> sets;
  std::string refusal;
  if (!rankedTableFromColumns("table", std::move(ids), p, statistic, pName, statisticName, table, refusal) ||
      !addGeneSets(geneSets, sets, refusal))
    raise(PyExc_ValueError, refusal);
  AnalysisRequest request;
  request.prepare = prepareOptionsOf(options);
  request.prepare.design.clear();
  AnalysisTables result;
  runPolled(request, options, [&] { return analyzeRankedTable("table", table, sets, request, result); });
  return resultsOf(result);
}

// The p-value and statistic columns a header names, as the command line
// recognises them: (tool, p column, statistic column), "" for none.
py::tuple recogniseColumns(const std::vector<std::string>& header) {
  const RankedColumns found = recogniseRankedColumns(header);
  return py::make_tuple(found.tool, found.pColumn, found.statisticColumn);
}

}  // namespace

void addAnalyze(py::module_& m) {
  m.def("cancel_runs", [] { liveRuns().stopAll(LiveRuns::kCancelled); });
  m.def("interrupt_runs", [] { liveRuns().stopAll(LiveRuns::kInterrupted); });
  m.def("live_runs", [] { return liveRuns().count(); });
  // At the interpreter's exit: no run starts any more, every run is
  // cancelled, and the exit waits (without the GIL, which the runs' threads
  // need to end their calls) until each has left the engine.
  m.def("finish_runs", [] {
    py::gil_scoped_release released;
    liveRuns().closeAndWait();
  });
  m.def("analyze", &analyzeInPython, py::arg("expression"), py::arg("gene_ids"), py::arg("sample_ids"),
        py::arg("sample_columns"), py::arg("sample_rows"), py::arg("gene_sets"), py::arg("options"));
  m.def("analyze_ranked", &analyzeRankedInPython, py::arg("gene_ids"), py::arg("p"), py::arg("statistic"),
        py::arg("p_name"), py::arg("statistic_name"), py::arg("gene_sets"), py::arg("options"));
  m.def("recognise_ranked_columns", &recogniseColumns, py::arg("header"));
}
