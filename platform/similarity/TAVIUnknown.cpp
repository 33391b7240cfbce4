#include "platform/similarity/TAVIUnknown.h"
