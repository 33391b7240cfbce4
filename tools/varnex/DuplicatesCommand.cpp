/*
 * Runs the duplicates subcommand, from its options to its printed result. The values parsed
 * through configure land in the members, so run has to come after parsing. It lets findGroups fill
 * the sections from the index, then hands them to one of three formatters, each of which builds
 * the whole output as one string before anything is written. Messages go to standard error and
 * results to the given stream, so the two never mix. The option setup and the group lookup are
 * static and take their settings as arguments, so code without a command object can use them, as
 * the catalog does with findGroups.
 */
#include "tools/varnex/DuplicatesCommand.h"
#include "tools/parts/IndexStore.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "tools/parts/SizeDistance.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/varnex/TerminalText.h"

namespace varnex::cli {
namespace {

using Member = DuplicateMember;
using Group = DuplicateGroup;
using Section = DuplicateSection;

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a,"b" becomes "a,""b""". Other text is returned unchanged.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The format must take exactly one double, as the compiler cannot check it here. A result longer
// than 63 characters is cut.
std::string number(double v, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// Extents 10, 20.5 and 3 give "10 x 20.5 x 3"; the separator is left out while the text is still
// empty. A part without extents shows "?", which keeps its column filled.
std::string extentsText(const std::vector<float>& extents) {
  if (extents.empty()) return "?";
  std::string out;
  for (float e : extents) out += (out.empty() ? "" : " x ") + number(e, "%.4g");
  return out;
}

// Goes over each group twice: first to find the widest extents text, then to print the rows with
// that width, so the paths of a group line up. The width is per group, so columns can differ
// between groups.
std::string tableOf(const std::vector<Section>& sections) {
  std::string out;
  for (const Section& s : sections) {
    out += std::string(s.title) + ": " + std::to_string(s.groups.size()) +
           (s.groups.size() == 1 ? " group\n" : " groups\n");
    for (const Group& g : s.groups) {
      out += "  group " + std::to_string(g.number) + "\n";
      // The length of the heading "extents", so the column is never narrower than its own title.
      std::size_t extentWidth = 7;
      for (const Member& m : g.members) {
        extentWidth = std::max(extentWidth, extentsText(m.extents).size());
      }
      char head[256];
      std::snprintf(head, sizeof head, "    %-9s %-9s %-6s %-9s %-*s %s\n", "distance", "shape",
                    "size", "relation", static_cast<int>(extentWidth), "extents", "path");
      out += head;
      for (const Member& m : g.members) {
        // The path is kept out of this fixed buffer and appended to the string below, since its
        // length has no bound and it would be cut here.
        char line[256];
        std::snprintf(line, sizeof line, "    %-9.6f %-9.6f %-6.3f %-9s %-*s ", m.distance, m.shape,
                      m.sizeRatio, m.relation.c_str(), static_cast<int>(extentWidth),
                      extentsText(m.extents).c_str());
        // Measured from the row as printed, so it also fits when a value overflows its column.
        // With extents 7 wide and no overflow that is 49 blanks. A member without paths adds no
        // row at all.
        const std::string indent(std::string(line).size(), ' ');
        // Extra paths of the same bytes on the lines below, under the first.
        for (std::size_t i = 0; i < m.paths.size(); ++i) {
          out += (i == 0 ? std::string(line) : indent) + TerminalText::escape(m.paths[i]) + "\n";
        }
      }
    }
  }
  return out;
}

// The ordered JSON type keeps keys in the order they are added, so the order of the assignments
// here is the order in the output.
std::string jsonOf(const std::vector<Section>& sections, const DuplicateSettings& settings) {
  nlohmann::ordered_json j;
  j["max_distance"] = settings.maxDistance;
  j["same_geometry"] = settings.sameGeometry;
  j["shape_only"] = settings.shapeOnly;
  // Made an object explicitly: a default JSON value is null, and without sections the output would
  // then hold null instead of {}. The arrays below are created the same way for the same reason.
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  for (const Section& s : sections) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const Group& g : s.groups) {
      nlohmann::ordered_json members = nlohmann::ordered_json::array();
      for (const Member& m : g.members) {
        nlohmann::ordered_json o;
        o["id"] = m.id;
        // The first path is repeated on its own for readers that need just one; "paths" holds the
        // full list.
        o["path"] = m.paths.empty() ? std::string() : m.paths.front();
        o["paths"] = m.paths;
        o["distance"] = m.distance;
        o["shape"] = m.shape;
        o["size_ratio"] = m.sizeRatio;
        o["extents"] = m.extents;
        o["relation"] = m.relation;
        members.push_back(std::move(o));
      }
      // Both inner lists are pairs that start with a string, so the library builds an object from
      // them and not an array of arrays.
      groups.push_back({{"group", g.number}, {"members", std::move(members)}});
    }
    all[s.key] = std::move(groups);
  }
  j["sections"] = std::move(all);
  // An indent of -1 puts everything on one line. File names need not be valid UTF-8; with the
  // replace handler bad bytes become U+FFFD, where the default handler would throw.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Each member gives one row with its first path; further paths appear in the table and the JSON.
// Only the path is quoted, so section keys and relations must stay free of commas, quotes and line
// breaks.
std::string csvOf(const std::vector<Section>& sections) {
  std::string out = "section,group,path,distance,size_ratio,relation\n";
  for (const Section& s : sections) {
    for (const Group& g : s.groups) {
      for (const Member& m : g.members) {
        out += std::string(s.key) + "," + std::to_string(g.number) + "," +
               csvField(m.paths.empty() ? std::string() : m.paths.front()) + "," +
               number(m.distance, "%.6f") + "," + number(m.sizeRatio, "%.6f") + "," + m.relation +
               "\n";
      }
    }
  }
  return out;
}

}  // namespace

// The weight is formatted in from the constant, so the help text follows when the constant
// changes. Text beyond 319 characters would be cut.
std::string DuplicatesCommand::summary() const {
  char description[320];
  std::snprintf(description, sizeof description,
                "Groups of indexed parts that are copies, the same geometry, near variants or "
                "mirror images of each other (from the stored signatures: distance = L1 over "
                "shconcat_signature + %g x mean |ln(size ratio)|, as search has it)",
                SizeDistance::kWeight);
  return description;
}

// The options keep references to the members, so this object must stay alive and in place until
// the command line has been parsed.
void DuplicatesCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("database", database_, "Index made by varnex index")->required();
  addSettingsTo(*command, settings_);
  CLI::Option* json = command->add_flag("--json", json_, "One JSON object");
  command
      ->add_flag("--csv", csv_,
                 "CSV: one row per member (section, group, path, distance, size ratio, relation)")
      ->excludes(json);
  // The check runs on a value that was typed, not on the default: threads_ stays 0 for all cores
  // when the option is absent, while "-j 0" is refused.
  command->add_option("-j,--jobs", threads_, "Threads (default: all cores)")
      ->check(FiniteRange(1, 4096));
  command->footer(
      "Sections: byte-identical files (one part found at several paths), same geometry, near "
      "variants (single linkage: parts joined by a chain of pairs within the distance), mirror "
      "pairs. Members are in index order; each one's distance is to its group's first member.");
}

// The default shown in the help is captured during this call, so settings must already hold its
// defaults. The upper limit is computed from the size ratio cap and moves with it: a cap of e
// would give 2 + 1 = 3.
void DuplicatesCommand::addSettingsTo(CLI::App& command, DuplicateSettings& settings) {
  command
      .add_option("--max-distance", settings.maxDistance,
                  "Largest distance between two parts of a group (same geometry: at most " +
                      number(DuplicateSettings::kSameGeometry, "%g") + ")")
      ->check(FiniteRange(0.0, 2.0 + std::log(SizeDistance::kMaxRatio)))
      ->capture_default_str();
  command.add_flag("--shape-only", settings.shapeOnly,
                   "The L1 shape distance alone, without the size term");
}

// When the lookup fails nothing is written to out, so a reader never gets an empty but valid
// looking result. The parser refuses --json together with --csv, so the order of the tests decides
// nothing.
int DuplicatesCommand::run(FILE* out) {
  std::vector<Section> sections;
  if (!findGroups(database_, settings_, threads_, sections)) return 1;
  if (json_) {
    std::fputs(jsonOf(sections, settings_).c_str(), out);
  } else if (csv_) {
    std::fputs(csvOf(sections).c_str(), out);
  } else {
    std::fputs(tableOf(sections).c_str(), out);
  }
  return 0;
}

// Warnings are reported whether or not the lookup succeeded, and before the error. Callers use
// sections only after true.
bool DuplicatesCommand::findGroups(const std::string& database, const DuplicateSettings& settings,
                                   unsigned threads, std::vector<DuplicateSection>& sections) {
  std::vector<std::string> warnings;
  std::string error;
  const bool found =
      DuplicateGrouping::find(database, settings, threads, sections, warnings, error);
  for (const std::string& w : warnings) Diagnostics::warning(IndexStore::shown(database), w);
  if (!found) Diagnostics::error(IndexStore::shown(database), error);
  return found;
}

}  // namespace varnex::cli
