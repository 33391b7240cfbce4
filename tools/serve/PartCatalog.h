#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnex::cli {

// A stored part as the page lists it: in a group (relation to the group's first member) or as a
// hit (relation to the query: direct or mirror).
struct CatalogPart {
  std::int64_t id = 0;
  std::vector<std::string> paths;
  double distance = 0;
  double score = 0;
  double sizeRatio = 1;
  std::string relation;
};

struct CatalogGroup {
  std::size_t number = 0;
  std::vector<CatalogPart> members;
};

struct CatalogSection {
  std::string title;
  std::vector<CatalogGroup> groups;
};

// What the page shows about the index as a whole.
struct CatalogSummary {
  std::string name;  // the index as the user named it
  std::int64_t parts = -1;
  std::string settings;  // how groups and hits are found, in words
};

// The nearest parts of a query (a stored part or an uploaded file).
struct CatalogAnswer {
  enum class Status { Found, NoSuchPart, Unreadable, Failed };
  Status status = Status::Found;
  std::string error;                        // why, unless Found
  std::vector<CatalogPart> hits;            // nearest first
  std::vector<unsigned char> queryPicture;  // of an uploaded file; empty when none was drawn
};

// The index behind the search page. Its calls come from one thread at a time.
class PartCatalog {
 public:
  virtual ~PartCatalog() = default;
  // The index's name, part count and settings.
  virtual CatalogSummary summary() = 0;
  // The groups of duplicates and mirror images; false, with the reason in error, when they
  // cannot be read.
  virtual bool sections(std::vector<CatalogSection>& out, std::string& error) = 0;
  // The nearest parts of stored part id, the part itself left out.
  virtual CatalogAnswer neighbours(std::int64_t id) = 0;
  // The nearest parts of the part file at path (a file the server wrote) and its picture.
  virtual CatalogAnswer search(const std::string& path) = 0;
  // The stored picture of part id in png (empty when it has none); false, with the reason in
  // error, when it cannot be read.
  virtual bool picture(std::int64_t id, std::vector<unsigned char>& png, std::string& error) = 0;
  // The extension ("stl", ...) an upload named name with bytes is read as, "" when it is no
  // format the importers read (the server also refuses one that is not letters, digits and
  // inner single dots).
  virtual std::string extensionFor(const std::string& name, std::string_view bytes) = 0;
};

}  // namespace varnex::cli
