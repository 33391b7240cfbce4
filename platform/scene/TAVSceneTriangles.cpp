#include "platform/scene/TAVSceneTriangles.h"
