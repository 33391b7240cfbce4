#include "tools/varnex/DuplicatesCommand.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "tools/parts/SignatureIndex.h"
#include "tools/parts/SizeDistance.h"
#include "tools/parts/WorkerPool.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/varnex/TerminalText.h"

namespace varnex::cli {
namespace {

using Member = DuplicateMember;
using Group = DuplicateGroup;
using Section = DuplicateSection;

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string number(double v, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

std::string extentsText(const std::vector<float>& extents) {
  if (extents.empty()) return "?";
  std::string out;
  for (float e : extents) out += (out.empty() ? "" : " x ") + number(e, "%.4g");
  return out;
}

std::string tableOf(const std::vector<Section>& sections) {
  std::string out;
  for (const Section& s : sections) {
    out += std::string(s.title) + ": " + std::to_string(s.groups.size()) +
           (s.groups.size() == 1 ? " group\n" : " groups\n");
    for (const Group& g : s.groups) {
      out += "  group " + std::to_string(g.number) + "\n";
      std::size_t extentWidth = 7;
      for (const Member& m : g.members) {
        extentWidth = std::max(extentWidth, extentsText(m.extents).size());
      }
      char head[256];
      std::snprintf(head, sizeof head, "    %-9s %-9s %-6s %-9s %-*s %s\n", "distance", "shape",
                    "size", "relation", static_cast<int>(extentWidth), "extents", "path");
      out += head;
      for (const Member& m : g.members) {
        char line[256];
        std::snprintf(line, sizeof line, "    %-9.6f %-9.6f %-6.3f %-9s %-*s ", m.distance, m.shape,
                      m.sizeRatio, m.relation.c_str(), static_cast<int>(extentWidth),
                      extentsText(m.extents).c_str());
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

std::string jsonOf(const std::vector<Section>& sections, const DuplicateSettings& settings) {
  nlohmann::ordered_json j;
  j["max_distance"] = settings.maxDistance;
  j["same_geometry"] = settings.sameGeometry;
  j["shape_only"] = settings.shapeOnly;
  nlohmann::ordered_json all = nlohmann::ordered_json::object();
  for (const Section& s : sections) {
    nlohmann::ordered_json groups = nlohmann::ordered_json::array();
    for (const Group& g : s.groups) {
      nlohmann::ordered_json members = nlohmann::ordered_json::array();
      for (const Member& m : g.members) {
        nlohmann::ordered_json o;
        o["id"] = m.id;
        o["path"] = m.paths.empty() ? std::string() : m.paths.front();
        o["paths"] = m.paths;
        o["distance"] = m.distance;
        o["shape"] = m.shape;
        o["size_ratio"] = m.sizeRatio;
        o["extents"] = m.extents;
        o["relation"] = m.relation;
        members.push_back(std::move(o));
      }
      groups.push_back({{"group", g.number}, {"members", std::move(members)}});
    }
    all[s.key] = std::move(groups);
  }
  j["sections"] = std::move(all);
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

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

std::string DuplicatesCommand::summary() const {
  char description[320];
  std::snprintf(description, sizeof description,
                "Groups of indexed parts that are copies, the same geometry, near variants or "
                "mirror images of each other (from the stored signatures: distance = L1 over "
                "shconcat_signature + %g x mean |ln(size ratio)|, as search has it)",
                SizeDistance::kWeight);
  return description;
}

void DuplicatesCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("database", database_, "Index made by varnex index")->required();
  addSettingsTo(*command, settings_);
  CLI::Option* json = command->add_flag("--json", json_, "One JSON object");
  command
      ->add_flag("--csv", csv_,
                 "CSV: one row per member (section, group, path, distance, size ratio, relation)")
      ->excludes(json);
  command->add_option("-j,--jobs", threads_, "Threads (default: all cores)")
      ->check(FiniteRange(1, 4096));
  command->footer(
      "Sections: byte-identical files (one part found at several paths), same geometry, near "
      "variants (single linkage: parts joined by a chain of pairs within the distance), mirror "
      "pairs. Members are in index order; each one's distance is to its group's first member.");
}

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

bool DuplicatesCommand::findGroups(const std::string& database, const DuplicateSettings& requested,
                                   unsigned threads, std::vector<DuplicateSection>& sections) {
  std::string error;
  if (!std::filesystem::exists(database)) {
    Diagnostics::error(database, "no such index");
    return false;
  }
  std::unique_ptr<SignatureIndex> index = SignatureIndex::open(database, false, error);
  if (!index) {
    Diagnostics::error(database, error);
    return false;
  }
  std::vector<SpecificationCount> described;
  if (!index->specifications(described, error)) {
    Diagnostics::error(database, error);
    return false;
  }
  if (described.size() > 1) {
    std::string which;
    for (const SpecificationCount& c : described) {
      which +=
          (which.empty() ? "" : "; ") + std::to_string(c.parts) + " with " + c.specification.text();
    }
    Diagnostics::error(database, "parts described with different specifications (" + which +
                                     ") are not comparable: run \"varnex index " + database +
                                     " PATH...\" to describe them again");
    return false;
  }
  std::size_t dimension = 0;
  IndexVectors vectors;
  std::vector<StoredPath> stored;
  if (!index->commonDimension(dimension, error) ||
      !index->loadVectors(dimension, vectors, error, true) || !index->paths(stored, error)) {
    Diagnostics::error(database, error);
    return false;
  }
  for (const IndexVectors::Problem& p : vectors.problems) {
    Diagnostics::warning(
        database,
        index->describe(p) + (p.refused ? "; not compared" : "; compared without its size values"));
  }
  if (std::size_t more = vectors.skipped + vectors.withoutSizes - vectors.problems.size()) {
    Diagnostics::warning(database, std::to_string(more) + " more parts like these");
  }
  std::map<std::int64_t, std::vector<std::string>> pathsOf;  // paths() gives them in byte order
  for (const StoredPath& p : stored) pathsOf[p.id].push_back(p.path);

  DuplicateSettings settings = requested;
  settings.threads = threads ? threads : WorkerPool::hardwareThreads();
  DuplicateFinder finder(vectors);
  const DuplicateGroups groups = finder.group(finder.pairs(settings), settings);

  const std::size_t pd = vectors.preconditionDimension;
  auto extentsOf = [&](std::size_t row) {
    std::vector<float> extents;
    for (std::size_t i = 0; i < 3 && i < pd; ++i) {
      extents.push_back(vectors.preconditions[row * pd + i]);
    }
    if (!extents.empty() && std::isnan(extents.front())) extents.clear();
    return extents;
  };
  std::map<std::int64_t, std::size_t> rowOf;
  for (std::size_t r = 0; r < vectors.ids.size(); ++r) rowOf[vectors.ids[r]] = r;
  auto member = [&](std::size_t first, std::size_t row) {
    Member m;
    m.id = vectors.ids[row];
    m.paths = pathsOf[m.id];
    m.extents = extentsOf(row);
    if (row == first) {
      m.relation = "first";
      return m;
    }
    const DuplicatePair p = finder.measure(first, row, settings.shapeOnly);
    m.sizeRatio = SizeDistance::ratio(p.meanLogRatio);
    if (p.mirrorDistance <= settings.maxDistance &&
        static_cast<double>(p.mirror) <
            DuplicateFinder::kMirrorRatio * static_cast<double>(p.direct)) {
      m.distance = p.mirrorDistance;
      m.shape = p.mirror;
      m.relation = "mirror";
    } else {
      m.distance = p.directDistance;
      m.shape = p.direct;
      m.relation = p.directDistance <= settings.sameGeometry ? "same" : "near";
    }
    return m;
  };

  sections = {{"identical", "byte-identical files", {}},
              {"same_geometry", "same geometry", {}},
              {"near_variants", "near variants", {}},
              {"mirror_pairs", "mirror pairs", {}}};
  std::size_t counter = 0;
  for (const auto& [id, paths] : pathsOf) {
    if (paths.size() < 2) continue;
    Group g{++counter, {}};
    for (std::size_t i = 0; i < paths.size(); ++i) {
      Member m;
      m.id = id;
      m.paths = {paths[i]};
      m.relation = i == 0 ? "first" : "identical";
      if (auto row = rowOf.find(id); row != rowOf.end()) m.extents = extentsOf(row->second);
      g.members.push_back(std::move(m));
    }
    sections[0].groups.push_back(std::move(g));
  }
  auto addGroups = [&](Section& section, const std::vector<std::vector<std::size_t>>& rows) {
    for (const auto& g : rows) {
      Group group{++counter, {}};
      for (std::size_t row : g) group.members.push_back(member(g.front(), row));
      section.groups.push_back(std::move(group));
    }
  };
  addGroups(sections[1], groups.sameGeometry);
  addGroups(sections[2], groups.nearVariants);
  std::vector<std::vector<std::size_t>> mirrorRows;
  for (const DuplicatePair& p : groups.mirrorPairs) mirrorRows.push_back({p.a, p.b});
  addGroups(sections[3], mirrorRows);
  return true;
}

}  // namespace varnex::cli
