/*
 * Builds a static HTML page in memory from an index: optionally the nearest parts of a query file,
 * then the groups of duplicates, each row with its stored picture. The groups and the nearest
 * parts come from the code of the duplicates and search commands. Cell helpers write the data-v
 * and data-relation attributes that the page's script sorts and filters by, so markup and script
 * must change together. Errors that prevent an answer end the run before the output is opened;
 * lesser ones leave a gap in the page and an exit status of 1.
 */
#include "tools/varnex/ReportCommand.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

#include "tools/api/SignatureComputer.h"
#include "tools/parts/IndexStore.h"
#include "tools/parts/ShapeComparison.h"
#include "tools/render/ThumbnailRenderer.h"
#include "tools/varnex/Diagnostics.h"
#include "tools/varnex/DuplicatesCommand.h"
#include "tools/varnex/FiniteRange.h"
#include "tools/varnex/HtmlText.h"
#include "tools/varnex/SearchCommand.h"
#include "tools/varnex/StdinSpool.h"

namespace varnex::cli {
namespace {

// Inline only: the page must open with no network and show the same on every machine.
constexpr const char* kStyle = R"css(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; }
h1 { font-size: 1.5em; margin: 0 0 .2em; }
h2 { font-size: 1.2em; margin: 1.5em 0 .4em; }
.settings { color: #555; margin: 0 0 1em; }
.controls { position: sticky; top: 0; background: #fff; padding: .5em 0; border-bottom: 1px solid #ccc; }
.controls label { margin-right: 1.5em; }
table { border-collapse: collapse; width: 100%; margin-bottom: 1em; }
th, td { border-bottom: 1px solid #e3e3e3; padding: .3em .5em; text-align: left; vertical-align: middle; }
th[data-type] { cursor: pointer; user-select: none; white-space: nowrap; }
th[data-order="up"]::after { content: " \25B2"; }
th[data-order="down"]::after { content: " \25BC"; }
td.number { font-variant-numeric: tabular-nums; white-space: nowrap; }
td.paths { word-break: break-all; font-family: ui-monospace, monospace; font-size: .9em; }
tr.first td { border-top: 2px solid #999; }
img, .none { width: 96px; height: 96px; display: block; }
.none { background: #f0f0f0; color: #888; font-size: .8em; display: flex; align-items: center; justify-content: center; }
.query { display: flex; gap: 1em; align-items: center; margin-bottom: .5em; }
.query img, .query .none { width: 128px; height: 128px; }
.empty { color: #777; }
@media print {
  body { margin: 0; font-size: 10pt; }
  .controls { display: none; }
  tr { break-inside: avoid; }
  tr[hidden] { display: none; }
  img, .none { width: 64px; height: 64px; }
  th[data-order]::after { content: ""; }
}
)css";

// Sorting by a column header, filtering by relation and by a word of the paths.
constexpr const char* kScript = R"js(
document.querySelectorAll('th[data-type]').forEach(function (th) {
  th.addEventListener('click', function () {
    var table = th.closest('table'), body = table.tBodies[0], column = th.cellIndex;
    var numeric = th.dataset.type === 'n', up = th.dataset.order !== 'up';
    table.querySelectorAll('th').forEach(function (h) { delete h.dataset.order; });
    th.dataset.order = up ? 'up' : 'down';
    var rows = Array.prototype.slice.call(body.rows);
    rows.sort(function (a, b) {
      var x = a.cells[column].dataset.v, y = b.cells[column].dataset.v;
      var c = numeric ? parseFloat(x) - parseFloat(y) : x.localeCompare(y);
      return up ? c : -c;
    });
    rows.forEach(function (r) { body.appendChild(r); });
  });
});
function applyFilter() {
  var relation = document.getElementById('relation').value;
  var word = document.getElementById('word').value.toLowerCase();
  document.querySelectorAll('tbody tr').forEach(function (r) {
    var paths = r.querySelector('td.paths').textContent.toLowerCase();
    r.hidden = (relation && r.dataset.relation !== relation) || (word && paths.indexOf(word) < 0);
  });
}
document.getElementById('relation').addEventListener('change', applyFilter);
document.getElementById('word').addEventListener('input', applyFilter);
)js";

// format must take exactly one double; a result longer than 63 characters is cut.
std::string number(double v, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, v);
  return text;
}

// The shown text is also the sort key, so numeric sorting works at the printed precision: two
// distances that agree to six decimals count as equal.
std::string numberCell(double v, const char* format) {
  const std::string text = number(v, format);
  return "<td class=\"number\" data-v=\"" + text + "\">" + text + "</td>";
}

// The escaped text is used both inside a quoted attribute and as content, so the escaping has to
// cover quotes as well as angle brackets.
std::string textCell(const std::string& text) {
  const std::string escaped = HtmlText::escape(text);
  return "<td data-v=\"" + escaped + "\">" + escaped + "</td>";
}

// Sorting goes by the first path, while the filter searches the text of the whole cell. The script
// looks up td.paths in every table row, so each row needs such a cell, even with no paths.
std::string pathsCell(const std::vector<std::string>& paths) {
  std::string first = paths.empty() ? std::string() : HtmlText::escape(paths.front());
  std::string out = "<td class=\"paths\" data-v=\"" + first + "\">";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    out += (i ? "<br>" : "") + HtmlText::escape(paths[i]);
  }
  return out + "</td>";
}

std::string pictureOf(const std::vector<unsigned char>& png) {
  if (png.empty()) return "<div class=\"none\">no picture</div>";
  return "<img alt=\"\" src=\"" + HtmlText::pngDataUri(png) + "\">";
}

// Writes text to the file at path ("-": out); false, with the reason on standard error, when it
// cannot be written whole.
bool writeFile(const std::string& path, const std::string& text, FILE* out) {
  // Standard output belongs to the caller, so it is flushed but not closed. The flush is checked
  // because buffered text may fail to be written only then.
  if (path == "-") {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
      Diagnostics::note("cannot write the report to standard output");
      return false;
    }
    return true;
  }
  // Binary mode keeps the bytes as they are on platforms that translate line ends. Opening empties
  // an existing file.
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    Diagnostics::error(path, std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  // Closed whether or not the write succeeded, and its result counts, because the last buffered
  // bytes may fail only here.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    Diagnostics::error(path, "cannot write the report");
    return false;
  }
  return true;
}

}  // namespace

std::string ReportCommand::summary() const {
  return "Write one self-contained HTML page (pictures inline, nothing fetched) of an index's "
         "groups of duplicates and mirror images, and with --query the nearest parts of a part";
}

// The thresholds are added by the duplicates command's own helper, so they are defined in one
// place for both commands. The shape-only setting among them is also handed to the search for
// --query.
void ReportCommand::configure(CLI::App& subcommand) {
  CLI::App* command = &subcommand;
  command->add_option("database", database_, "Index made by varnex index")->required();
  command->add_option("-o,--output", output_, "HTML file to write ('-' for standard output)")
      ->required();
  command->add_option("--query", query_, "Also show the nearest parts of this part file");
  command->add_option("-k", k_, "Number of nearest parts shown for --query")
      ->check(FiniteRange(1, 1000000))
      ->capture_default_str();
  command->add_flag("--mirror", mirror_,
                    "For --query, also match its mirror signature (as search --mirror)");
  DuplicatesCommand::addSettingsTo(*command, settings_);
  command->add_option("-j,--jobs", threads_, "Threads (default: all cores)")
      ->check(FiniteRange(1, 4096));
  common_.addTo(*command);
  common_.addUnitsTo(*command);
  command->footer(
      "The groups are those of \"varnex duplicates\" with the same --max-distance and "
      "--shape-only, the nearest parts those of \"varnex search\" (with -k, --mirror and "
      "--shape-only). Pictures are those stored by \"varnex index --thumbnails\"; a part without "
      "one shows a placeholder. Columns sort on a click; rows filter by relation and by a word "
      "of their paths.");
}

int ReportCommand::run(FILE* out) {
  std::vector<DuplicateSection> sections;
  // Without the groups there is no report, so a failure here ends the run before anything else is
  // opened.
  if (!DuplicatesCommand::findGroups(database_, settings_, threads_, sections)) return 1;
  std::string error;
  std::unique_ptr<IndexStore> index = IndexStore::open(database_, false, error);
  if (!index) {
    Diagnostics::error(IndexStore::shown(database_), error);
    return 1;
  }
  // Set by problems that the page can survive: it is still written, and the exit status becomes 1.
  bool failed = false;
  // A picture that cannot be read is reported and noted in failed, but the row is still built, so
  // one bad picture does not cost the whole report.
  auto pictureOfPart = [&](std::int64_t id) {
    std::vector<unsigned char> png;
    if (!index->thumbnailOf(id, png, error)) {
      Diagnostics::error(IndexStore::shown(database_),
                         "cannot read the picture of part " + std::to_string(id) + ": " + error);
      failed = true;
    }
    return pictureOf(png);
  };

  std::string body;
  if (!query_.empty()) {
    SearchCommand search;
    // Hands the search command its settings directly, in place of a command line of its own.
    search.useFor(database_, common_, k_, mirror_, settings_.shapeOnly, threads_);
    // The search works on a store of its own; index stays open beside it for the pictures.
    std::unique_ptr<IndexStore> searched = search.openIndex();
    if (!searched) return 1;
    std::optional<SearchEngine> engine;
    StdinSpool spool;
    bool fatal = false;
    const SearchAnswer answer = search.answer(*searched, engine, query_, spool, fatal);
    // Two kinds of failure: a fatal one ends the run with no page, while an answer that carries an
    // error leaves a "No answer" line in its section and the groups are still shown.
    if (fatal) return 1;
    if (!answer.error.empty()) failed = true;
    // The query is no stored part: drawn here, from a file (standard input is read once).
    std::vector<unsigned char> queryPicture;
    // The picture is only an extra: a failed import or an exception while drawing gives the
    // placeholder and does not change the exit status.
    if (query_ != "-" && answer.error.empty()) {
      ImportResult imported = SignatureComputer::importFile(query_, common_.import);
      if (imported.ok()) {
        try {
          queryPicture = renderThumbnailPng(*imported.rep, ThumbnailOptions{});
        } catch (const std::exception&) {
          queryPicture.clear();  // shown as the placeholder
        }
      }
    }
    body += "<section><h2>Nearest parts of " + HtmlText::escape(query_) + "</h2>\n";
    body += "<div class=\"query\">" + pictureOf(queryPicture) + "<span>" +
            HtmlText::escape(query_) + "</span></div>\n";
    if (!answer.error.empty()) {
      body += "<p class=\"empty\">No answer: " + HtmlText::escape(answer.error) + "</p>\n";
    } else {
      body +=
          "<table><thead><tr><th data-type=\"n\">rank</th><th>picture</th>"
          "<th data-type=\"n\">distance</th><th data-type=\"n\">score</th>"
          "<th data-type=\"n\">size ratio</th><th data-type=\"t\">relation</th>"
          "<th data-type=\"t\">paths</th></tr></thead><tbody>\n";
      // hits, shapes and paths are parallel lists, so the same i must be used for all three. Ranks
      // start at 1.
      for (std::size_t i = 0; i < answer.hits.size(); ++i) {
        const SearchHit& hit = answer.hits[i];
        const std::string relation = answer.shapes[i].mirrored ? "mirror" : "direct";
        // relation is one of two fixed words here and needs no escaping. It has to equal an option
        // of the Relation list, or choosing that option would not find the row.
        body += "<tr data-relation=\"" + relation + "\">" +
                numberCell(static_cast<double>(i + 1), "%.0f") + "<td>" + pictureOfPart(hit.id) +
                "</td>" + numberCell(static_cast<double>(hit.distance), "%.6f") +
                numberCell(ShapeComparison::score(hit.distance), "%.1f") +
                numberCell(static_cast<double>(hit.sizeRatio), "%.3f") + textCell(relation) +
                pathsCell(answer.paths[i]) + "</tr>\n";
      }
      body += "</tbody></table>\n";
    }
    body += "</section>\n";
  }

  for (const DuplicateSection& s : sections) {
    body += "<section><h2>" + HtmlText::escape(s.title) + ": " + std::to_string(s.groups.size()) +
            (s.groups.size() == 1 ? " group" : " groups") + "</h2>\n";
    // The section is closed here because continue skips the closing tags at the end of the loop.
    if (s.groups.empty()) {
      body += "<p class=\"empty\">None.</p></section>\n";
      continue;
    }
    body +=
        "<table><thead><tr><th data-type=\"n\">group</th><th>picture</th>"
        "<th data-type=\"n\">distance</th><th data-type=\"n\">score</th>"
        "<th data-type=\"n\">size ratio</th><th data-type=\"t\">relation</th>"
        "<th data-type=\"t\">paths</th></tr></thead><tbody>\n";
    for (const DuplicateGroup& g : s.groups) {
      // Each member is a row of its own that repeats the group's number, so sorting by another
      // column does not lose which group it belongs to.
      for (const DuplicateMember& m : g.members) {
        // The class on a "first" row draws the heavier line that sets one group off from the one
        // before. It stays with the row when the table is sorted.
        body += "<tr data-relation=\"" + HtmlText::escape(m.relation) + "\"" +
                (m.relation == "first" ? " class=\"first\"" : "") + ">" +
                numberCell(static_cast<double>(g.number), "%.0f") + "<td>" + pictureOfPart(m.id) +
                "</td>" + numberCell(m.distance, "%.6f") +
                numberCell(ShapeComparison::score(m.distance), "%.1f") +
                numberCell(m.sizeRatio, "%.3f") + textCell(m.relation) + pathsCell(m.paths) +
                "</tr>\n";
      }
    }
    body += "</tbody></table></section>\n";
  }

  // The database appears only in the form that IndexStore::shown gives, as in the messages, and
  // not as the raw argument. The style and script are constants and go in unescaped.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>varnex report: " +
      HtmlText::escape(IndexStore::shown(database_)) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n";
  page += "<h1>Parts of " + HtmlText::escape(IndexStore::shown(database_)) + "</h1>\n";
  // A negative count means it could not be determined; the page then shows "?" and the run goes
  // on.
  const std::int64_t parts = index->count(error);
  page += "<p class=\"settings\">" + (parts >= 0 ? std::to_string(parts) : std::string("?")) +
          " parts; groups within distance " + number(settings_.maxDistance, "%g") +
          ", same geometry within " + number(settings_.sameGeometry, "%g") +
          (settings_.shapeOnly ? ", shape only (no size term)" : ", with the size term") + "</p>\n";
  // The first option's empty value switches the relation filter off. The others have no value
  // attribute, so their text is what gets compared with data-relation. The ids are those the
  // script looks up.
  page +=
      "<div class=\"controls\"><label>Relation <select id=\"relation\">"
      "<option value=\"\">all</option><option>first</option><option>identical</option>"
      "<option>same</option><option>near</option><option>mirror</option>"
      "<option>direct</option></select></label>"
      "<label>Path <input id=\"word\" type=\"search\"></label></div>\n";
  // The script comes after the tables and controls because it looks them up as soon as it runs;
  // placed earlier, it would find none of them.
  page += body + "<script>" + kScript + "</script>\n</body>\n</html>\n";
  // The output is opened only now, so the earlier returns leave an existing report untouched.
  if (!writeFile(output_, page, out)) return 1;
  return failed ? 1 : 0;
}

}  // namespace varnex::cli
