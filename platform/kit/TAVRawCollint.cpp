#include "platform/kit/TAVRawCollint.h"
