/*
 * Wraps a long-lived varnex::Importer as a Python context manager. A call to signature() imports
 * the file and describes the part with the GIL released, while close() drops the handle's
 * reference. Failures to import leave as PartImportError, failures to describe as LibraryError.
 */
#include "ImporterBinding.h"

#include <memory>
#include <string>
#include <utility>

#include "ImportArguments.h"
#include "LibraryError.h"
#include "PartImportError.h"
#include "PathArgument.h"
#include "ResultValue.h"
#include "varnex/Importer.h"
#include "varnex/Signature.h"

namespace py = pybind11;

namespace varnex::python {
namespace {

// The importer behind varnex.Importer. Shared with the calls running: close() may come from
// another thread while a call, without the GIL, still uses the workers.
class ImporterHandle {
 public:
  // Unusable options show up as a text in problem(), so they raise when the importer is made and
  // not at the first file.
  explicit ImporterHandle(const ImportArguments& arguments)
      : importer_(std::make_shared<varnex::Importer>(arguments.options())) {
    if (!importer_->problem().empty()) throw PartImportError(importer_->problem());
  }

  varnex::Signature signature(py::handle path) {
    const std::string file = pathArgument(path);
    // This copy is taken with the GIL held, as is the reset in close(), so the two cannot collide.
    // It keeps the importer alive until this call ends, even if close() runs meanwhile.
    std::shared_ptr<varnex::Importer> importer = importer_;
    if (!importer) throw py::value_error("the importer is closed");
    // Has to come after the path conversion and the closed check, which use Python objects.
    // Declared after importer, it is destroyed first, so the GIL is back before the copy is
    // dropped or an exception reaches pybind11.
    py::gil_scoped_release release;
    varnex::Part part = valueOr<PartImportError>(importer->importPart(file));
    return valueOr<LibraryError>(varnex::describe(part));
  }

  // Ends the workers once the calls running have returned.
  void close() { importer_.reset(); }

 private:
  std::shared_ptr<varnex::Importer> importer_;
};

}  // namespace

void bindImporter(py::module_& module) {
  // The Python defaults are read from a default ImportOptions, so the two cannot drift apart.
  const varnex::ImportOptions defaults;
  py::class_<ImporterHandle>(module, "Importer",
                             R"(Reads part files with one set of import options, keeping its import
worker processes from one file to the next (signature() starts one per call): for scripts that
describe many files. Thread-safe: calls at the same time each get a worker of their own, and the
GIL is released meanwhile. A context manager: leaving it closes the importer.)")
      .def(py::init([](std::string unit, double deflection, double angular, unsigned timeout,
                       unsigned long memory, std::uint64_t maxTriangles) {
             // Fills ImportArguments by position. Neighbours such as deflection and angular share
             // a type, so a changed field order there would compile and silently swap them.
             return ImporterHandle(
                 {std::move(unit), deflection, angular, timeout, memory, maxTriangles});
           }),
           py::arg("unit") = defaults.unit, py::kw_only(),
           py::arg("deflection") = defaults.linearDeflection,
           py::arg("angular_deflection") = defaults.angularDeflection,
           py::arg("timeout") = defaults.timeoutSeconds, py::arg("memory_mib") = defaults.memoryMiB,
           py::arg("max_triangles") = defaults.maxTriangles,
           R"(An importer with the options of varnex.signature(). Raises varnex.ImportError for
options that cannot be used (an unknown unit, a tolerance or limit that is not a positive number;
the message names the option).)")
      .def("signature", &ImporterHandle::signature, py::arg("path"),
           R"(The shape signature of a part file: the same values, bit for bit, as
varnex.signature(path) with the importer's options. Raises varnex.ImportError when the file is
missing or cannot be read or a limit is hit, varnex.Error when the part cannot be described,
ValueError once the importer is closed.)")
      .def("close", &ImporterHandle::close,
           "Ends the worker processes (after the calls running); later calls raise ValueError.")
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](ImporterHandle& self, const py::args&) {
            self.close();
            // False lets an exception raised inside the with block carry on to the caller.
            return false;
          },
          "Closes the importer.");
}

}  // namespace varnex::python
