#pragma once

#include <string>

// Finds the import worker program (varnex-import-worker), which holds the file readers so that
// the tool itself links none of them.
class WorkerLocator {
 public:
  // The worker's file name.
  static constexpr const char* kWorkerName = "varnex-import-worker";
  // The environment variable that names the worker program instead (tests, build trees).
  static constexpr const char* kOverrideVariable = "VARNEX_IMPORT_WORKER";

  // The worker program for the tool running at selfPath: the override when set and not empty,
  // else the first executable of selfPath's folder/varnex-import-worker and
  // selfPath's folder/../libexec/varnex/varnex-import-worker; empty with error set when none is.
  static std::string locate(const std::string& selfPath, std::string& error);
  // The program called name for the tool running at selfPath, looked for as the worker is
  // (without the override): its folder, then its ../libexec/varnex; empty with error set when
  // neither holds it.
  static std::string locateProgram(const std::string& selfPath, const std::string& name,
                                   std::string& error);

  // The running program's own path (/proc/self/exe resolved); empty when it cannot be told.
  static std::string selfPath();
  // The path of the file holding this code: the shared library it is linked into (found with
  // dladdr, so that an installed library finds its worker wherever the prefix is), else the
  // program; empty when it cannot be told.
  static std::string codePath();
};
