#include "platform/similarity/TAVSimilarDescriptorResult.h"
