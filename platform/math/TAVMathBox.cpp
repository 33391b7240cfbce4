#include "platform/math/TAVMathBox.h"
