#include "platform/similarity/TAVComponentRegistry.h"
