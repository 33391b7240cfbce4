#include "platform/math/TAVMathTransformation.h"
