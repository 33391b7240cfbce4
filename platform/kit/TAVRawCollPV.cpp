#include "platform/kit/TAVRawCollPV.h"
