/*
 * Turns the JSON results of a run into text: Markdown tables for reading and a column file for
 * plotting. Both functions read keys by name with at(), which throws when a key is missing, so the
 * names here have to stay in step with the code that fills the object. The invariance and
 * cross-format sections may be absent and are then skipped. The small helpers format numbers and
 * escape text, and nothing is kept between calls.
 */
#include "bench/retrieval/RetrievalReport.h"

#include <cstdio>
#include <sstream>

namespace varnex::retrieval {
namespace {

// Fixed decimals, three by default: 0.98765 gives 0.988. snprintf cuts the text at 63 characters
// and does not overrun the buffer.
std::string fixed(double v, int digits = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, v);
  return text;
}

// Four significant digits: the distances of near copies span many decades.
std::string general(double v) {
  // Large and small values switch to an exponent: 0.0000123 gives 1.23e-05, where three fixed
  // decimals would show 0.000.
  char text[32];
  std::snprintf(text, sizeof text, "%.4g", v);
  return text;
}

// Takes a fraction, not a percentage: 0.875 gives 87.5%.
std::string percent(double v) {
  return fixed(100 * v, 1) + "%";
}

// Text fit for a table cell: a bare '|' would end the cell.
std::string cell(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Writes the sections in a fixed order: set, retrieval, classes, confusions, invariance,
// cross-format, time. A table needs the same number of cells in its heading, its separator row and
// its data rows, so a column has to be added in all three places.
std::string RetrievalReport::markdown(const nlohmann::json& r) {
  std::ostringstream md;
  const auto& set = r.at("set");
  md << "Set: `" << set.at("root").get<std::string>() << "`, ."
     << set.at("extension").get<std::string>() << " files, " << set.at("classes").get<int>()
     << " classes, " << set.at("parts").get<int>() << " parts, " << set.at("described").get<int>()
     << " described (" << set.at("failures").size() << " failed), VRML unit "
     << set.at("vrml_unit_mm").get<double>() << " mm, seed " << set.at("seed").get<std::uint64_t>()
     << ".\n\n";

  md << "### Leave-one-out retrieval\n\n"
     << "| distance | NN | FT | ST | DCG | mAP | macro NN | macro FT | macro ST | macro DCG | "
        "macro mAP |\n"
     << "|---|---|---|---|---|---|---|---|---|---|---|\n";
  // The two inner loops run through five micro figures and then five macro figures, which has to
  // match the order of the ten headings above.
  for (const auto& m : r.at("retrieval")) {
    md << "| " << cell(m.at("description").get<std::string>());
    for (const char* avg : {"micro", "macro"})
      for (const char* f : {"nn", "ft", "st", "dcg", "map"})
        md << " | " << fixed(m.at(avg).at(f).get<double>());
    md << " |\n";
  }

  md << "\n### Nearest neighbour per class\n\n| class";
  for (const auto& m : r.at("retrieval")) md << " | " << m.at("measure").get<std::string>();
  md << " |\n|---";
  // One separator cell per distance, after the one already written for the class column. With four
  // distances the table has five columns.
  for (std::size_t i = 0; i < r.at("retrieval").size(); ++i) md << "|---";
  md << "|\n";
  // The class names come from the first distance and are looked up in the others, so the distances
  // must all cover the same classes and there must be at least one distance.
  for (const auto& [name, unused] : r.at("retrieval")[0].at("class_nn").items()) {
    md << "| " << name;
    for (const auto& m : r.at("retrieval"))
      md << " | " << fixed(m.at("class_nn").at(name).get<double>(), 2);
    md << " |\n";
  }

  md << "\n### Most frequent nearest-neighbour confusions\n\n";
  for (const auto& m : r.at("retrieval")) {
    md << "- " << m.at("measure").get<std::string>() << ": ";
    int shown = 0;
    for (const auto& c : m.at("confusions")) {
      // At most eight pairs are printed. The counter is raised by the test itself, so it is 1
      // while the first pair is written, and that pair gets no separator in front.
      if (shown++ == 8) break;
      md << (shown > 1 ? "; " : "") << c.at("from").get<std::string>() << " -> "
         << c.at("to").get<std::string>() << " (" << c.at("count").get<int>() << ")";
    }
    md << "\n";
  }

  // The keys of this section are read without a further check once it is present, apart from the
  // same-geometry distance, the two wider hit figures, the misses and the translation entries.
  if (r.contains("invariance")) {
    const auto& inv = r.at("invariance");
    md << "\n### Invariance (" << inv.at("samples").get<int>()
       << " sampled parts; hit = the original strictly nearest among the whole set)\n\n"
       << "Three figures: strict (the original strictly nearest); a tie with a part of identical "
          "geometry (the same signature and sizes, value for value) counted as found; and also "
          "counted as found, a nearest part of the same geometry as the original: within the "
          "search distance that re-tessellation moved a part (the largest of the subdivided "
          "copies, "
       << general(inv.value("same_geometry_distance", 0.0))
       << "; the same surface tessellated otherwise, a colour variant).\n\n"
       << "| copy | distance | queried | hit | ties | hit or tie with identical geometry | "
          "hit, tie or nearest of the same geometry | median distance to original |\n"
       << "|---|---|---|---|---|---|---|---|\n";
    // The kinds follow this list, while the distances within a kind come in the alphabetical order
    // of a JSON object's keys: combined, d2, esf, shape. The two wider hit figures fall back to
    // the strict one when a results object does not have them.
    for (const char* kind : {"moved", "subdivided", "mirrored"})
      for (const auto& [name, v] : inv.at(kind).items())
        md << "| " << kind << " | " << name << " | " << v.at("queried").get<int>() << " | "
           << percent(v.at("hit").get<double>()) << " | " << v.at("ties").get<int>() << " | "
           << percent(v.value("hit_or_identical_tie", v.at("hit").get<double>())) << " | "
           << percent(v.value("hit_tie_or_same_geometry", v.at("hit").get<double>())) << " | "
           << fixed(v.at("median_distance_to_original").get<double>(), 5) << " |\n";
    md << "\nCopies that are neither a hit nor a tie with identical geometry (shape and combined):"
          "\n\n| copy | distance | part | to its original | nearest other part | at | nearest "
          "to the original (search distance) | same geometry "
          "|\n|---|---|---|---|---|---|---|---|\n";
    // Distances without a list of misses are passed over. The values use general, because a copy
    // may lie very close to its original and fixed decimals would then print zero.
    for (const char* kind : {"moved", "subdivided", "mirrored"})
      for (const auto& [name, v] : inv.at(kind).items())
        if (v.contains("misses"))
          for (const auto& x : v.at("misses"))
            md << "| " << kind << " | " << name << " | " << x.at("file").get<std::string>() << " | "
               << general(x.at("distance_to_original").get<double>()) << " | "
               << x.at("nearest").get<std::string>() << " | "
               << general(x.at("nearest_distance").get<double>()) << " | "
               << general(x.at("nearest_to_original").get<double>()) << " | "
               << (x.at("same_geometry").get<bool>() ? "yes" : "no") << " |\n";
    const auto& t = inv.at("translation");
    md << "\nTranslation by 1 unit along x: shconcat_signature L1 to the original, median "
       << fixed(t.at("median_signature_l1").get<double>(), 5) << ", largest "
       << fixed(t.at("largest_signature_l1").get<double>(), 5)
       << ". Largest changes per entry (relative: values of at least 1e-3 of their entry's "
          "largest magnitude):\n\n"
       << "| entry | values changed | largest relative change | at | largest absolute change | at "
          "|\n"
       << "|---|---|---|---|---|---|\n";
    // The entries are missing when no translated copy could be compared, and the table then keeps
    // its heading only.
    if (t.contains("entries"))
      for (const auto& [name, c] : t.at("entries").items())
        md << "| " << name << " | " << c.at("values_changed").get<std::size_t>() << " / "
           << c.at("values_compared").get<std::size_t>() << " | "
           << fixed(c.at("largest_relative_change").get<double>(), 6) << " | "
           << c.at("relative_at").get<std::string>() << " | "
           << fixed(c.at("largest_absolute_change").get<double>(), 6) << " | "
           << c.at("absolute_at").get<std::string>() << " |\n";
  }

  // Present only when the run found files in a second format. The hit figure here already counts a
  // part of identical geometry, unlike the strict hit of the invariance table.
  if (r.contains("cross_format")) {
    const auto& c = r.at("cross_format");
    md << "\n### Cross-format (" << c.at("pairs").get<int>() << " parts in both formats, "
       << c.at("described").get<int>() << " twins described; twin import median "
       << fixed(c.at("median_import_ms").get<double>(), 1) << " ms, "
       << fixed(c.at("median_triangles").get<double>(), 0) << " triangles)\n\n"
       << "| distance | queried | nearest is the same part or identical geometry | the same, or "
          "a part of the same geometry as the part's own file (as above) "
          "|\n|---|---|---|---|\n";
    for (const auto& [name, v] : c.at("measures").items())
      md << "| " << name << " | " << v.at("queried").get<int>() << " | "
         << percent(v.at("hit").get<double>()) << " | "
         << percent(v.value("hit_or_same_geometry", v.at("hit").get<double>())) << " |\n";
    md << "\nMisses (shape and combined): the other format's file, its distance to the part's own "
          "file, the nearest part, its distance, and its search distance to the own file:\n\n"
          "| distance | file | to its own | nearest | at | nearest to the own (search distance) | "
          "same geometry |\n|---|---|---|---|---|---|---|\n";
    // One row per miss, with the same three distances as in the invariance list: query to its own
    // part, query to the nearest part, and nearest part to the own part. The last tells whether
    // the miss is a look-alike.
    for (const auto& [name, v] : c.at("measures").items())
      if (v.contains("misses"))
        for (const auto& x : v.at("misses"))
          md << "| " << name << " | " << x.at("file").get<std::string>() << " | "
             << general(x.at("distance_to_own").get<double>()) << " | "
             << x.at("nearest").get<std::string>() << " | "
             << general(x.at("nearest_distance").get<double>()) << " | "
             << general(x.at("nearest_to_own").get<double>()) << " | "
             << (x.at("same_geometry").get<bool>() ? "yes" : "no") << " |\n";
  }

  // Medians arrive in milliseconds, while the wall time is in seconds and covers the whole run.
  const auto& t = r.at("time");
  md << "\n### Time per part (median, one core per part)\n\n"
     << "| import | signature | D2 | ESF | triangles | wall time of the run "
        "|\n|---|---|---|---|---|---|\n"
     << "| " << fixed(t.at("median_import_ms").get<double>(), 1) << " ms | "
     << fixed(t.at("median_signature_ms").get<double>(), 1) << " ms | "
     << fixed(t.at("median_d2_ms").get<double>(), 1) << " ms | "
     << fixed(t.at("median_esf_ms").get<double>(), 1) << " ms | "
     << fixed(t.at("median_triangles").get<double>(), 0) << " | "
     << fixed(t.at("wall_s").get<double>(), 0) << " s (" << t.at("records_reused").get<int>()
     << " records reused) |\n";
  return md.str();
}

// Writes one column per distance and one row per recall level. The heading starts with '#', which
// gnuplot takes as a comment.
std::string RetrievalReport::precisionRecall(const nlohmann::json& r) {
  std::ostringstream out;
  const auto& measures = r.at("retrieval");
  out << "# recall";
  for (const auto& m : measures) out << ' ' << m.at("measure").get<std::string>();
  out << '\n';
  // The first distance sets the number of rows, so the others need at least as many precision
  // values. Without distances only the heading is written.
  const std::size_t levels = measures.empty() ? 0 : measures[0].at("precision_at_recall").size();
  for (std::size_t l = 0; l < levels; ++l) {
    // Levels are spread evenly from 0 to 1: with 11 of them, level 3 is written as 0.30. A single
    // level is written as 0, which avoids a division by zero.
    out << fixed(levels > 1 ? static_cast<double>(l) / (levels - 1) : 0, 2);
    for (const auto& m : measures)
      out << ' ' << fixed(m.at("precision_at_recall")[l].get<double>(), 5);
    out << '\n';
  }
  return out.str();
}

}  // namespace varnex::retrieval
