/*
 * Writes the same 9000 rows twice, once with the values held in memory and once through a callback
 * that supplies them batch by batch, and expects byte-identical files. The streamed file is then
 * mapped back under the same stamp to check its row count and last value. A write given both held
 * values and a callback must be refused.
 */
#include "tools/parts/VectorFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tools/parts/SizeDistance.h"

namespace varnex::cli {
namespace {

using varnex::testing::TempDir;

// Rows of a length that needs padding to the file's stride, more than one batch of the
// streamed writer, with problems and sizes.
IndexVectors someRows(std::size_t rows) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> value(0.0f, 2.0f);
  IndexVectors v;
  v.dimension = 21;
  v.preconditionDimension = 5;
  for (std::size_t r = 0; r < rows; ++r) {
    v.ids.push_back(static_cast<std::int64_t>(r * 7 + 3));
    for (std::size_t i = 0; i < v.dimension; ++i) v.values.push_back(value(gen));
    // The shift gives values from -0.2 to 1.8, so some sizes are negative and logSize() also meets
    // degenerate input.
    for (std::size_t i = 0; i < 5; ++i) v.preconditions.push_back(value(gen) - 0.2f);
  }
  v.skipped = 2;
  v.withoutSizes = 1;
  v.problems = {{11, "no signature", true}, {12, "no sizes", false}};
  return v;
}

std::vector<double> logsOf(const IndexVectors& v) {
  std::vector<double> logs;
  for (std::size_t r = 0; r < v.ids.size(); ++r) {
    for (std::size_t i = 0; i < SizeDistance::kValues; ++i) {
      // The 5 is the preconditionDimension set in someRows() and must change with it.
      logs.push_back(SizeDistance::logSize(v.preconditions[r * 5 + i]));
    }
  }
  return logs;
}

// A file that cannot be opened reads as an empty string, so both writes are asserted before their
// bytes are compared.
std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(VectorFile, RowsWrittenAsTheyAreMadeGiveTheSameFileAsRowsInMemory) {
  TempDir dir;
  const IndexVectors v = someRows(9000);
  const std::vector<SpecificationCount> specifications = {{{417, "abc"}, 9000}};
  const std::string stamp(16, 'x');
  std::string error;
  ASSERT_TRUE(VectorFile::write(dir.File("held"), v, logsOf(v), specifications, stamp, 0644, error))
      << error;
  // The streamed overload takes the values from the callback alone, so they are cleared here while
  // ids, sizes and problems stay.
  IndexVectors rest = v;
  rest.values.clear();
  std::size_t next = 0;
  bool inOrder = true;
  // Each batch must begin where the last one ended; a gap, repeat or swap clears inOrder for good.
  const VectorFile::RowFill fill = [&](std::size_t first, std::size_t count, float* out) {
    inOrder = inOrder && first == next;
    next = first + count;
    std::copy(v.values.begin() + static_cast<std::ptrdiff_t>(first * v.dimension),
              v.values.begin() + static_cast<std::ptrdiff_t>((first + count) * v.dimension), out);
  };
  ASSERT_TRUE(VectorFile::write(dir.File("streamed"), rest, fill, logsOf(v), specifications, stamp,
                                0644, error))
      << error;
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(next, v.ids.size());
  EXPECT_EQ(bytesOf(dir.File("streamed")), bytesOf(dir.File("held")));
  std::string reason;
  const auto file = VectorFile::map(dir.File("streamed"), stamp, 2, reason);
  ASSERT_TRUE(file) << reason;
  EXPECT_EQ(file->rows(), v.ids.size());
  // This is the last value of the last row: rows lie stride() apart in the file but 21 apart in
  // memory, where its index is 8999 * 21 + 20 = 188999.
  EXPECT_EQ(file->values()[file->stride() * 8999 + 20], v.values[8999 * 21 + 20]);

  // Rows given both ways are a caller's mistake, not a file.
  EXPECT_FALSE(
      VectorFile::write(dir.File("both"), v, fill, logsOf(v), specifications, stamp, 0644, error));
  EXPECT_NE(error.find("inconsistent"), std::string::npos) << error;
}

}  // namespace
}  // namespace varnex::cli
