#pragma once

#include "lightspecs/TAVListValPLMHoleSpec.h"
#include "module/VarnexExport.h"
#include "platform/math/TAVMathBox.h"

// The holes of one part and the box around them. The configuration owns its hole records.
class VARNEX_API OPHoleConfig {
 public:
  // No holes.
  OPHoleConfig();
  // A copy of every hole of other, in order, instance counts included.
  OPHoleConfig(const OPHoleConfig& other);
  // Destroys every hole record.
  ~OPHoleConfig();

  // Replaces the holes by copies of other's (instance counts included); self-assignment does
  // nothing.
  void operator=(const OPHoleConfig& other);

  // The configuration's own list, for reading and editing in place; valid while it lives.
  TAVListValPLMHoleSpec* getHoleList();
  // Destroys every hole and gives the list's slot storage back.
  void reset();
  // Makes the holes a copy of list (only read).
  void setHoleList(TAVListValPLMHoleSpec& list);

  // Replaces box by the box from the first hole's origin to its end point, grown by the points at
  // radius + 1 around each hole's origin along every axis where its direction is exactly zero.
  // Later holes' end points are not included. Without holes, box is left untouched.
  void updateBB(TAVMathBox& box);

 private:
  TAVListValPLMHoleSpec holeList;
};
