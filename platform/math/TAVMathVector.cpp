#include "platform/math/TAVMathVector.h"
