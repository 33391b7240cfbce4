#pragma once

#include <cstdint>

#include "module/VarnexExport.h"
#include "platform/kit/TAVUnicodeString.h"
#include "platform/math/TAVMathPoint.h"
#include "platform/math/TAVMathVector.h"

// One hole of a part's light description. The application writes the geometric members directly;
// lengths are millimetres. Truth values are 1 or 0.
class VARNEX_API PLMHoleSpec {
 public:
  // All coordinates, diameter and depth 0.0; instance count 0.
  PLMHoleSpec();
  // Copies all members, the instance count included.
  PLMHoleSpec(const PLMHoleSpec& other);
  // Virtual so that a holder can destroy a record through a pointer; holds no resource.
  virtual ~PLMHoleSpec();

  // Copies origin, direction, diameter and depth; this record keeps its own instance count.
  void operator=(const PLMHoleSpec& other);

  // 1 when diameters and depths are equal, the origins coincide and the directions are parallel;
  // a NaN in any of these gives 0. The instance count takes no part.
  unsigned char operator==(const PLMHoleSpec& other) const;
  // 1 exactly when operator== gives 0.
  unsigned char operator!=(const PLMHoleSpec& other) const;

  // Tolerant match: 0 when the diameters differ by more than 0.1, the origins are more than 0.1
  // apart, or the directions are not parallel; otherwise 1 (a NaN difference or distance matches).
  // Depth and instance count take no part.
  unsigned char compareTessellationSpec(const PLMHoleSpec& other);

  // Prints origin, direction, diameter and depth on standard output between two rule lines.
  void dump();

  // Appends "Ø " (U+00D8, blank), the diameter with one decimal and " mm" to text; what text held
  // stays in front. The label shows the diameter, not the radius.
  void getFormattedRadius(TAVUnicodeString& text);

  // The instance count.
  int getNumberOfInstanceCount();
  // Adds 1 to the instance count; at INT32_MAX the count stays there (it never goes down).
  void incrementInstanceCount();

  TAVMathPoint origin;
  TAVMathVector direction;  // as stored, never normalised
  double diameter;
  double depth;  // the far end is origin + depth * direction

 private:
  std::int32_t instanceCount;
};
