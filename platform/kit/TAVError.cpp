#include "platform/kit/TAVError.h"
