#include "platform/scene/TAV3DCuboidRep.h"
