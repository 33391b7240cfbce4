/*
 * Exposes the part index to Python: the plain answer classes are registered first, then an Index
 * class whose methods turn Python arguments into library options and hand the work to an
 * IndexHandle. Python objects are read while the GIL is held, and the handle releases it for the
 * work itself. A search query given as a file is imported and described here, before the handle
 * and its lock come into play, so a slow import does not hold up other users of the index. The
 * import defaults come from a default-constructed ImportOptions and so follow the library's own.
 */
#include "IndexBinding.h"

#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "ComparisonBinding.h"
#include "ImportArguments.h"
#include "IndexHandle.h"
#include "LibraryError.h"
#include "PartImportError.h"
#include "PathArgument.h"
#include "ProgressRelay.h"
#include "ResultValue.h"
#include "varnex/Part.h"

namespace py = pybind11;

namespace varnex::python {
namespace {

// The first of a part's paths: the one a row is shown by.
std::string firstPath(const std::vector<std::string>& paths) {
  // A row without paths gives an empty string, since front() of an empty vector is undefined
  // behaviour.
  return paths.empty() ? std::string() : paths.front();
}

// The query of a search: a Signature as it is, or the signature of a part file.
varnex::Signature queryOf(py::handle part, const ImportArguments& arguments) {
  // A Signature is copied out while the GIL is held, so the search that later runs without it does
  // not depend on the Python object. The import arguments are not looked at on this way out: a
  // unit or deflection passed along with a Signature has no effect.
  if (py::isinstance<varnex::Signature>(part)) return part.cast<varnex::Signature>();
  // Reading the path touches Python objects and may call __fspath__, so it has to come before the
  // GIL is released; below that only C++ values are used. A part that is neither a Signature nor a
  // path raises TypeError here.
  const std::string file = pathArgument(part);
  const varnex::ImportOptions options = arguments.options();
  py::gil_scoped_release release;
  // The two failures stay apart: a file that cannot be read throws PartImportError, a part that
  // cannot be described the plain LibraryError. On either throw the unwinding of release takes the
  // GIL back before pybind11 makes a Python exception of it.
  varnex::Part imported = valueOr<PartImportError>(varnex::importPart(file, options));
  return valueOr<LibraryError>(varnex::describe(imported));
}

// The fields are read-only attributes. A list such as paths goes through pybind11/stl.h, which
// builds a new Python list on each read, so changing that list leaves the C++ row as it was.
void bindAnswers(py::module_& module) {
  using varnex::AddSummary;
  py::class_<AddSummary>(module, "AddSummary", "What Index.add did.")
      .def_readonly("added", &AddSummary::added,
                    "New paths (a part described, or a copy of one indexed).")
      .def_readonly("updated", &AddSummary::updated, "Paths whose file now holds other bytes.")
      .def_readonly("moved", &AddSummary::moved, "Renamed files, their part kept.")
      .def_readonly("unchanged", &AddSummary::unchanged, "Files indexed before, as they are.")
      .def_readonly("failed", &AddSummary::failed, "The number of files that failed.")
      .def_readonly("stopped", &AddSummary::stopped, "Whether the progress callable stopped it.")
      .def_readonly("failures", &AddSummary::failures,
                    "Each file that failed with its reason, one line naming the file.")
      .def_readonly("warnings", &AddSummary::warnings, "Each warning, naming its file.")
      .def("__repr__", [](const AddSummary& s) {
        // For example "<varnex.AddSummary: 3 added, 1 updated, 0 moved, 12 unchanged, 0 failed>".
        // The stopped flag is not part of the text, so it has to be read from the attribute.
        return "<varnex.AddSummary: " + std::to_string(s.added) + " added, " +
               std::to_string(s.updated) + " updated, " + std::to_string(s.moved) + " moved, " +
               std::to_string(s.unchanged) + " unchanged, " + std::to_string(s.failed) + " failed>";
      });

  using varnex::SearchRow;
  // path and relation are worked out on each read, from the head of paths and through
  // relationName; the other attributes are the struct's own fields.
  py::class_<SearchRow>(module, "SearchRow",
                        "One hit of a search; unpacks as (path, distance, size_ratio, relation).")
      .def_property_readonly(
          "path", [](const SearchRow& r) { return firstPath(r.paths); },
          "The part's first path (in byte order).")
      .def_readonly("paths", &SearchRow::paths, "Every path of the part, in byte order.")
      .def_readonly("id", &SearchRow::id, "The part's row in the index.")
      .def_readonly("distance", &SearchRow::distance,
                    "The shape distance plus the size term: what the rows are ranked by.")
      .def_readonly("shape", &SearchRow::shapeDistance, "The shape distance alone.")
      .def_readonly("size_ratio", &SearchRow::sizeRatio, "1 for the same size, above 1 otherwise.")
      .def_readonly("score", &SearchRow::score, "100 for the same part, down to 0.")
      .def_property_readonly(
          "relation", [](const SearchRow& r) { return relationName(r.relation); },
          "\"mirror\" when the query's mirror-image signature matched, else \"direct\".")
      .def("__iter__",
           [](const SearchRow& r) {
             // The order of the four values is what callers unpack by, so it must stay as the
             // class text gives it. The iterator holds its own reference to the tuple, which
             // therefore outlives this call and does not need the row.
             return py::iter(py::make_tuple(firstPath(r.paths), r.distance, r.sizeRatio,
                                            relationName(r.relation)));
           })
      .def("__repr__", [](const SearchRow& r) {
        // std::to_string prints six decimals: a distance of 0.25 reads 0.250000, and 0.0000004
        // reads 0.000000 although it is not zero. Use the distance attribute for the full value.
        return "<varnex.SearchRow " + firstPath(r.paths) + ": distance " +
               std::to_string(r.distance) + ", " + relationName(r.relation) + ">";
      });

  using varnex::DuplicateMember;
  // Here relation is text in the library's struct already, so unlike a SearchRow's it is exposed
  // and printed without relationName.
  py::class_<DuplicateMember>(module, "DuplicateMember",
                              "A part of a duplicate group, against the group's first part.")
      .def_property_readonly(
          "path", [](const DuplicateMember& m) { return firstPath(m.paths); },
          "The part's first path (in byte order).")
      .def_readonly("paths", &DuplicateMember::paths, "Every path of the part, in byte order.")
      .def_readonly("id", &DuplicateMember::id, "The part's row in the index.")
      .def_readonly("distance", &DuplicateMember::distance, "Its distance to the first part.")
      .def_readonly("size_ratio", &DuplicateMember::sizeRatio, "Its size ratio to the first part.")
      .def_readonly("relation", &DuplicateMember::relation,
                    "\"first\", \"identical\", \"same\", \"near\" or \"mirror\".")
      .def("__repr__", [](const DuplicateMember& m) {
        return "<varnex.DuplicateMember " + firstPath(m.paths) + ": " + m.relation + ">";
      });

  using varnex::DuplicateReport;
  // Reading a section converts its groups and their members into new Python objects, so code that
  // goes over a large report repeatedly does better to keep the list than to read the attribute
  // again.
  py::class_<DuplicateReport>(module, "DuplicateReport",
                              "The duplicate groups of an index, by section; each group is a "
                              "list of DuplicateMember, its first part first.")
      .def_readonly("identical", &DuplicateReport::identical,
                    "Byte-identical files: one part with several paths.")
      .def_readonly("same_geometry", &DuplicateReport::sameGeometry,
                    "Parts at the distance of tessellation noise.")
      .def_readonly("near_variants", &DuplicateReport::nearVariants,
                    "Parts within the maximum distance.")
      .def_readonly("mirror_pairs", &DuplicateReport::mirrorPairs,
                    "A chiral part and its mirror image.")
      .def_readonly("warnings", &DuplicateReport::warnings,
                    "Rows of the index that could not be used.");
}

}  // namespace

void bindIndex(py::module_& module) {
  // The answer classes come before Index because pybind11 writes a method's signature text when
  // the method is defined; a return type not registered by then would show there under its C++
  // name.
  bindAnswers(module);

  // These three are only read for their field values. pybind11 turns a default into a Python
  // object when the method is defined, so the locals may go when bindIndex returns.
  const varnex::ImportOptions imports;
  const varnex::SearchOptions searches;
  const varnex::DuplicateOptions duplicates;
  py::class_<IndexHandle>(module, "Index",
                          R"(A part index: the SQLite file `varnex index` makes.

Index(path, read_only=False): the index in the file at path, created when missing (unless
read_only). Raises varnex.Error when the file is no index of this version or cannot be opened.
Calls release the GIL; one object may be used by several threads, which then take turns.)")
      .def(py::init([](const py::object& path, bool readOnly) {
             // IndexHandle owns a mutex and so can be neither copied nor moved; the factory makes
             // it on the heap and Python takes over the unique_ptr. The path is converted with the
             // GIL held, before the constructor releases it.
             return std::make_unique<IndexHandle>(pathArgument(path), readOnly);
           }),
           py::arg("path"), py::arg("read_only") = false)
      .def("__len__", &IndexHandle::size, "The number of parts held.")
      .def(
          "add",
          [](IndexHandle& index, const py::object& paths, unsigned jobs, py::object progress,
             std::string unit, double deflection, double angular, unsigned timeout,
             unsigned long memory, std::uint64_t maxTriangles) {
            // Built first, so that a progress that is neither None nor callable raises TypeError
            // before the paths are read. The relay stays in this frame until index.add has
            // returned, as the callback refers to it, and it is destroyed with the GIL held, which
            // its Python references need.
            ProgressRelay relay(std::move(progress));
            // The values go in by position. deflection and angular are both doubles, so swapping
            // them would still compile.
            const ImportArguments arguments{std::move(unit), deflection, angular,
                                            timeout,         memory,     maxTriangles};
            // Both conversions are evaluated before the call and so with the GIL held. One item
            // that is no path raises TypeError before a file is indexed; an empty sequence is
            // passed on as an empty vector.
            return index.add(pathsArgument(paths), jobs, relay, arguments.options());
          },
          py::arg("paths"), py::arg("jobs") = 0, py::arg("progress") = py::none(),
          py::arg("unit") = imports.unit, py::kw_only(),
          py::arg("deflection") = imports.linearDeflection,
          py::arg("angular_deflection") = imports.angularDeflection,
          py::arg("timeout") = imports.timeoutSeconds, py::arg("memory_mib") = imports.memoryMiB,
          py::arg("max_triangles") = imports.maxTriangles,
          R"(Indexes the part files under paths, as `varnex index` does.

paths: a path or a sequence of paths: files, and folders searched for the formats the importers
  read. Unchanged files are skipped, changed ones described again, renamed ones moved.
jobs: files imported at once; 0: as many as the cores and the memory allow.
progress: None, or a callable taking (files done, files in all), called after each file from
  any thread; returning False stops the run after the files being read (what was stored stays).
  An exception it raises stops the run too and is raised by add.
unit and the keyword arguments: how the files are read, as for varnex.signature().
Returns an AddSummary; files that fail are counted there, not raised. Raises varnex.Error when a
path does not exist, the index is read-only or the database refuses.)")
      .def(
          "search",
          [](IndexHandle& index, const py::object& part, std::size_t k, bool mirror, bool shapeOnly,
             std::optional<double> maxDistance, std::optional<double> maxSizeRatio, unsigned jobs,
             std::string unit, double deflection, double angular, unsigned timeout,
             unsigned long memory, std::uint64_t maxTriangles) {
            // The query is complete before the index is called, so the handle's lock is not held
            // during an import.
            const varnex::Signature query = queryOf(
                part, {std::move(unit), deflection, angular, timeout, memory, maxTriangles});
            // Fields not set below keep the library's defaults. A limit given as None arrives as
            // an empty optional and is passed on as such, which keeps it distinct from 0.0, a
            // limit that is set.
            varnex::SearchOptions options;
            options.k = k;
            options.mirror = mirror;
            options.shapeOnly = shapeOnly;
            options.maxDistance = maxDistance;
            options.maxSizeRatio = maxSizeRatio;
            // jobs sets the threads of the search alone; it plays no part in importing a query
            // file.
            options.threads = jobs;
            return index.search(query, options);
          },
          py::arg("part"), py::arg("k") = searches.k, py::arg("mirror") = true, py::kw_only(),
          py::arg("shape_only") = searches.shapeOnly, py::arg("max_distance") = py::none(),
          py::arg("max_size_ratio") = py::none(), py::arg("jobs") = searches.threads,
          py::arg("unit") = imports.unit, py::arg("deflection") = imports.linearDeflection,
          py::arg("angular_deflection") = imports.angularDeflection,
          py::arg("timeout") = imports.timeoutSeconds, py::arg("memory_mib") = imports.memoryMiB,
          py::arg("max_triangles") = imports.maxTriangles,
          R"(The parts nearest to a part, nearest first: a list of SearchRow.

part: a varnex.Signature, or a part file read as varnex.signature() reads it (unit and the
  import keyword arguments).
k: rows at most. mirror: also match the part's mirror-image signature (each row says which
  matched). shape_only: rank by the shape distance alone, without the size term.
max_distance, max_size_ratio: only parts at most that far, at most that much larger or smaller.
jobs: search threads; 0: every core.
Raises varnex.ImportError when the part file cannot be read; varnex.Error when the index's parts
were described otherwise than the query or cannot be read.)")
      .def(
          "duplicates",
          [](IndexHandle& index, double maxDistance, bool shapeOnly, unsigned jobs) {
            // No import arguments are needed, as no part file is read. As in search, a field not
            // set here keeps its default.
            varnex::DuplicateOptions options;
            options.maxDistance = maxDistance;
            options.shapeOnly = shapeOnly;
            options.threads = jobs;
            return index.duplicates(options);
          },
          py::arg("max_distance") = duplicates.maxDistance,
          py::arg("shape_only") = duplicates.shapeOnly, py::arg("jobs") = duplicates.threads,
          R"(The duplicate groups of the index, from the stored signatures alone: a DuplicateReport.

max_distance: parts at most this far apart (as varnex.distance() has it) are near variants.
shape_only: the shape distance alone, without the size term. jobs: threads; 0: every core.
Raises varnex.Error when the index cannot be read.)");
}

}  // namespace varnex::python
