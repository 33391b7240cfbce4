/*
 * Keeps part records in a map and mirrors them to a file of JSON lines, so that a later run can
 * pick them up. The constructor reads the file, rewrites it if some lines are unwanted, and only
 * then opens it for appending. After that, find and add share the map under one mutex and may be
 * called from several threads.
 */
#include "bench/retrieval/RecordStore.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <vector>

namespace varnex::retrieval {
namespace {

nlohmann::json toJson(const std::string& key, const PartRecord& r) {
  nlohmann::json entries = nlohmann::json::object();
  for (const auto& [name, values] : r.entries) entries[name] = values;
  return {{"key", key},
          {"error", r.error},
          {"import_s", r.importSeconds},
          {"signature_s", r.signatureSeconds},
          {"d2_s", r.d2Seconds},
          {"esf_s", r.esfSeconds},
          {"triangles", r.triangles},
          {"entries", entries},
          {"d2", r.d2},
          {"esf", r.esf}};
}

// A missing key or a value of the wrong type throws here, and the constructor then counts the line
// as dropped.
PartRecord fromJson(const nlohmann::json& j) {
  PartRecord r;
  r.error = j.at("error").get<std::string>();
  r.importSeconds = j.at("import_s").get<double>();
  r.signatureSeconds = j.at("signature_s").get<double>();
  r.d2Seconds = j.at("d2_s").get<double>();
  r.esfSeconds = j.at("esf_s").get<double>();
  r.triangles = j.at("triangles").get<std::size_t>();
  for (const auto& [name, values] : j.at("entries").items())
    r.entries[name] = values.get<std::vector<double>>();
  r.d2 = j.at("d2").get<std::vector<double>>();
  r.esf = j.at("esf").get<std::vector<double>>();
  return r;
}

}  // namespace

RecordStore::RecordStore(const std::string& path, const std::string& suffix) {
  if (path.empty()) return;
  std::vector<std::string> kept;
  std::size_t dropped = 0;
  bool endsInNewline = true;
  {
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
      // getline reaches the end of the file only when the last line has no newline. Such a line
      // may still parse, but the next record appended would run on in the same line, so the file
      // is rewritten in that case too.
      endsInNewline = !in.eof();
      try {
        const nlohmann::json j = nlohmann::json::parse(line);
        const std::string key = j.at("key").get<std::string>();
        // Records of other builds or settings are never looked up again.
        if (key.size() < suffix.size() ||
            key.compare(key.size() - suffix.size(), suffix.size(), suffix)) {
          ++dropped;
          continue;
        }
        // When a key occurs twice, the later line wins, as it does in add.
        records_[key] = fromJson(j);
        kept.push_back(std::move(line));
        ++loaded_;
      } catch (const std::exception&) {
        // A line cut short by an interrupted run: the part is computed again.
        ++dropped;
      }
    }
  }
  if (dropped > 0 || !endsInNewline) {
    // Rewrites the file with this build's records only (a record is large: a whole signature),
    // through a new file so that an interruption leaves either the old or the new one.
    const std::string fresh = path + ".new";
    {
      std::ofstream out(fresh, std::ios::trunc);
      for (const auto& line : kept) out << line << '\n';
      if (!out) throw std::runtime_error("cannot write " + fresh);
    }
    // The inner block has closed the new file by now, so its content is written out before it
    // takes the old name.
    if (std::rename(fresh.c_str(), path.c_str()) != 0)
      throw std::runtime_error("cannot replace " + path);
  }
  // Opened after the rename, since a stream opened earlier would go on writing to the replaced
  // file.
  file_.open(path, std::ios::app);
  if (!file_) throw std::runtime_error("cannot append to " + path);
}

std::optional<PartRecord> RecordStore::find(const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto it = records_.find(key);
  if (it == records_.end()) return std::nullopt;
  ++reused_;
  // A copy is returned, so the caller can use it after the lock is released.
  return it->second;
}

void RecordStore::add(const std::string& key, const PartRecord& record) {
  // The text is built before the lock is taken, so that large records do not hold up the other
  // threads.
  const std::string line = toJson(key, record).dump();
  std::lock_guard lock(mutex_);
  records_[key] = record;
  if (file_.is_open()) {
    file_ << line << '\n';
    // Flushed per record, so a killed run keeps the records it had finished.
    file_.flush();
  }
}

}  // namespace varnex::retrieval
