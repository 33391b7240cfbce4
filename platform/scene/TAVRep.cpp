#include "platform/scene/TAVRep.h"
