#include "platform/scene/TAV3DMeshRep.h"
