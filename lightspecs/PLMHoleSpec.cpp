/*
 * Implements one hole record: copying, two kinds of comparison, text output and a saturating
 * instance counter. Copy construction carries the counter along but assignment does not, so a hole
 * can be overwritten without losing its own count.
 */
#include "lightspecs/PLMHoleSpec.h"

#include <cmath>
#include <cstdio>
#include <limits>

PLMHoleSpec::PLMHoleSpec() : diameter(0.0), depth(0.0), instanceCount(0) {}

PLMHoleSpec::PLMHoleSpec(const PLMHoleSpec& other)
    : origin(other.origin),
      direction(other.direction),
      diameter(other.diameter),
      depth(other.depth),
      instanceCount(other.instanceCount) {}

PLMHoleSpec::~PLMHoleSpec() = default;

void PLMHoleSpec::operator=(const PLMHoleSpec& other) {
  origin = other.origin;
  direction = other.direction;
  diameter = other.diameter;
  depth = other.depth;
}

unsigned char PLMHoleSpec::operator==(const PLMHoleSpec& other) const {
  // The negated equality rejects NaN, since NaN == NaN is false. A record with a NaN diameter or
  // depth is therefore not even equal to itself, which searching and removing by value inherit.
  if (!(diameter == other.diameter)) return 0;
  if (!(depth == other.depth)) return 0;
  if (!(origin.DistanceTo(other.origin) == 0.0)) return 0;
  if (direction.IsParallel(other.direction) == 0) return 0;
  return 1;
}

unsigned char PLMHoleSpec::operator!=(const PLMHoleSpec& other) const {
  return (*this == other) == 0 ? 1 : 0;
}

unsigned char PLMHoleSpec::compareTessellationSpec(const PLMHoleSpec& other) {
  // Written as "greater than" so that a NaN difference or distance does not reject the match.
  if (std::fabs(diameter - other.diameter) > 0.1) return 0;
  if (origin.DistanceTo(other.origin) > 0.1) return 0;
  if (direction.IsParallel(other.direction) == 0) return 0;
  return 1;
}

void PLMHoleSpec::dump() {
  std::printf("---------- Hole dump -----------\n");
  std::printf("Origin (%.4f, %.4f, %.4f)\n", origin.GetX(), origin.GetY(), origin.GetZ());
  std::printf("Direction (%.4f, %.4f, %.4f)\n", direction.GetX(), direction.GetY(),
              direction.GetZ());
  std::printf("Diameter: %.4f\n", diameter);
  std::printf("Depth: %.4f\n", depth);
  std::printf("--------------------------------\n");
}

void PLMHoleSpec::getFormattedRadius(TAVUnicodeString& text) {
  TAVUnicodeString number;
  // Formatted apart and appended between sign and unit, so a diameter of 12 adds "Ø 12.0 mm" to
  // text.
  number.BuildFromNum(diameter, "%.1f");
  text.Append(TAVUnicodeString("\xD8 "));  // Latin-1: the diameter sign and a blank
  text.Append(number);
  text.Append(TAVUnicodeString(" mm"));
}

int PLMHoleSpec::getNumberOfInstanceCount() {
  return instanceCount;
}

void PLMHoleSpec::incrementInstanceCount() {
  // Stopping at the maximum keeps the count from overflowing into negative values.
  if (instanceCount < std::numeric_limits<std::int32_t>::max()) ++instanceCount;
}
