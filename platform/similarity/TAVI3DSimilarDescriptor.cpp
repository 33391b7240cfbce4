#include "platform/similarity/TAVI3DSimilarDescriptor.h"
