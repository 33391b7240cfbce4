#include "platform/scene/TAV3DBagRep.h"
