#include "platform/math/TAVMathPoint.h"
