/*
 * Forwards to the scene walk, whose total saturates instead of wrapping.
 */
#include "platform/services/PLMThumbnailUtilities.h"

#include "platform/scene/TAVSceneTriangles.h"

unsigned PLMThumbnailUtilities::countTriangles(const TAVRep* rep) {
  return TAVSceneTriangles::Count(rep);
}
