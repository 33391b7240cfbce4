/*
 * Compares two part files and prints the result as a table or as one JSON object. The run resolves
 * both inputs, computes their signatures in parallel, reports problems and only then compares
 * them; the two formatting helpers turn the same comparison into text. Values that could not be
 * computed are kept visible, as "-" in the table and null in the JSON.
 */
#include "tools/varnex/CompareCommand.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "tools/api/SignatureComputer.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/WorkerPool.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/SpecificationCheck.h"
#include "tools/varnex/StdinSpool.h"

namespace varnex::cli {
namespace {

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", value);
  return text;
}

std::string scoreText(double score) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", score);
  return text;
}

std::string tableOf(const Comparison& c) {
  // "size ratio" is the longest of the fixed labels, so the column starts at its 10 characters and
  // grows only for a longer descriptor name.
  std::size_t width = std::string("size ratio").size();
  for (const auto& d : c.descriptors) width = std::max(width, d.name.size());
  std::string out;
  auto row = [&](const std::string& name, const std::string& value) {
    out += name;
    // With a width of 10, "overall" gets 10 - 7 + 2 = 5 spaces, which puts its value at the same
    // column as the others. The min keeps the unsigned subtraction from wrapping.
    out.append(width - std::min(width, name.size()) + 2, ' ');
    out += value + "\n";
  };
  for (const auto& d : c.descriptors)
    row(d.name, d.distance ? number(*d.distance) : "-  (" + d.note + ")");
  row("overall", c.overall ? number(*c.overall) : "-");
  row("mirror", c.mirror ? number(*c.mirror) : "-");
  row("size ratio", c.sizeRatio ? number(*c.sizeRatio) : "-");
  row("distance", c.distance ? number(*c.distance) : "-");
  row("score", c.score ? scoreText(*c.score) : "-");
  out += "verdict: " + c.verdict + "\n";
  return out;
}

// The measured keys are present whether or not they have a value; of "verdict" and "error" exactly
// one appears. a and b are the arguments as typed, so standard input shows as "-".
std::string jsonOf(const std::string& a, const std::string& b, const Comparison& c) {
  nlohmann::ordered_json j;
  j["a"] = a;
  j["b"] = b;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const auto& d : c.descriptors) {
    nlohmann::ordered_json row;
    row["name"] = d.name;
    // The explicit conversion gives both branches of the conditional a common type, and nullptr
    // then becomes a JSON null.
    row["distance"] = d.distance ? nlohmann::ordered_json(*d.distance) : nullptr;
    rows.push_back(std::move(row));
  }
  j["descriptors"] = std::move(rows);
  j["overall"] = c.overall ? nlohmann::ordered_json(*c.overall) : nullptr;
  j["mirror"] = c.mirror ? nlohmann::ordered_json(*c.mirror) : nullptr;
  j["size_ratio"] = c.sizeRatio ? nlohmann::ordered_json(*c.sizeRatio) : nullptr;
  j["distance"] = c.distance ? nlohmann::ordered_json(*c.distance) : nullptr;
  j["chirality"] = c.chirality ? nlohmann::ordered_json(*c.chirality) : nullptr;
  j["score"] = c.score ? nlohmann::ordered_json(*c.score) : nullptr;
  if (c.error.empty()) {
    j["verdict"] = c.verdict;
  } else {
    j["error"] = c.error;
  }
  // File names may hold bytes that are not UTF-8; they are replaced here, where the default
  // handler would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string CompareCommand::summary() const {
  return "Compare two parts: L1 distances per descriptor, overall and mirror, the size ratio, the "
         "search distance and a verdict";
}

void CompareCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("a", a_, "First part file (- reads it from standard input)")->required();
  command->add_option("b", b_, "Second part file (- reads it from standard input)")->required();
  command->add_flag("--json", json_, "One JSON object instead of the table");
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  char footer[2048];
  // The thresholds are filled in from the constants, so the help follows when one changes. The
  // arguments must keep the order of the %g fields; kSameShape is passed twice because the text
  // names it twice.
  std::snprintf(
      footer, sizeof footer,
      "Distances are L1 over normalised values (each descriptor sums to 1, so 0 to 2).\n"
      "overall: A's shconcat_signature against B's; mirror: A's shconcat_signature_mirror "
      "against B's shconcat_signature.\n"
      "size ratio: geometric mean over the extents, area and volume (shconcat_precond) of "
      "max/min, 1 for the same size; distance: overall + %g x ln(size ratio), the distance "
      "`varnex search` ranks by; score: 100 x max(0, 1 - distance / %g).\n"
      "Verdict (on the shape distances), with nearest the smaller of overall and mirror: "
      "\"mirror image\" when nearest <= %g, mirror < %g x overall and A is chiral (A's own "
      "mirror distance above %g); else \"same shape\" when nearest <= %g; else \"similar\" "
      "when nearest <= %g; else \"different\". A size ratio >= %g is added: \"same shape, "
      "3.0x larger\" (B against A).",
      SizeDistance::kWeight, ShapeComparison::kScoreScale, ShapeComparison::kSameShape,
      ShapeComparison::kMirrorRatio, ShapeComparison::kChiralNoise, ShapeComparison::kSameShape,
      ShapeComparison::kSimilar, ShapeComparison::kSizeMention);
  command->footer(footer);
}

int CompareCommand::run(FILE* out) {
  SpecificationCheck check;
  PartSignature parts[2];
  const std::string* files[2] = {&a_, &b_};
  // Standard input is read once, before the threads ("-" twice compares it with itself).
  StdinSpool stdinPart;
  std::string sources[2];
  bool readable[2];
  for (std::size_t i = 0; i < 2; ++i) {
    // Turns "-" into a source that can be read; on failure the reason lands in the part's error
    // and the part is not computed.
    readable[i] = stdinPart.resolve(*files[i], sources[i], parts[i].error);
  }
  {
    // The two signatures are independent: one thread each.
    WorkerPool pool(2, 2, [&](std::size_t i) {
      // Each thread touches only its own index, so the arrays need no lock.
      if (readable[i]) {
        parts[i] = SignatureComputer::compute(sources[i], common_.import,
                                              common_.units().scaleFor(sources[i]));
      } else {
        parts[i].result = -1;
      }
      // Set after compute, whose result replaces the whole element. Messages then name the file as
      // the user gave it and not the source it was read from.
      parts[i].file = *files[i];
    });
  }
  // Comes before the reports and the comparison: when the check says no, the command ends with
  // status 1 and prints no result.
  if (!check.usableAfter(SignatureComputer::complete(parts[0]) &&
                         SignatureComputer::complete(parts[1]))) {
    return 1;
  }
  Diagnostics::report(parts[0]);
  Diagnostics::report(parts[1]);
  // Tested after both reports, so that two bad files are both named in one run.
  if (!parts[0].ok() || !parts[1].ok()) return 1;
  Comparison c = ShapeComparison::compare(parts[0], parts[1]);
  if (!c.error.empty()) Diagnostics::error("compare", c.error);
  // A failed comparison still yields a JSON object, carrying the error, so a reader of --json
  // output has something to parse. In table mode nothing goes to out; the status is 1 either way.
  if (json_) {
    std::fputs(jsonOf(a_, b_, c).c_str(), out);
  } else if (c.error.empty()) {
    std::fputs(tableOf(c).c_str(), out);
  }
  return c.error.empty() ? 0 : 1;
}

}  // namespace varnex::cli
