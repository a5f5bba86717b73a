// The extension module: read_gmt here, analyze in analyze_python.cpp. Input
// at fault raises ValueError, the system (files, memory, an interrupt)
// OSError, MemoryError, KeyboardInterrupt or RuntimeError, with the engine's
// message.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "study/prepare/gene_set_file.h"
#include "study/prepare/text_lines.h"

namespace py = pybind11;

namespace {

// The sets of one GMT file: {name: [members]} in file order, and the
// descriptions likewise.
py::tuple readGmt(const std::string& path) {
  TextLines lines;
  std::vector<GeneSetEntry> sets;
  std::string refusal;
  if (!lines.openFile(path, path)) throw py::value_error(lines.error());
  if (!readGeneSetFile(lines, sets, refusal)) throw py::value_error(refusal);
  py::dict members, descriptions;
  for (const GeneSetEntry& set : sets) {
    members[py::str(set.name)] = py::cast(set.members);
    descriptions[py::str(set.name)] = py::str(set.description);
  }
  return py::make_tuple(members, descriptions);
}

}  // namespace

// analyze_python.cpp
void addAnalyze(py::module_& m);

PYBIND11_MODULE(_gsengine, m) {
  m.doc() = "The gsengine engine, called in memory.";
  m.def("read_gmt", &readGmt, py::arg("path"));
  addAnalyze(m);
}
