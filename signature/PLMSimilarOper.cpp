#include "signature/PLMSimilarOper.h"
