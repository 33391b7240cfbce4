#include "platform/descriptors/TAVBuiltinDescriptors.h"
