#include "platform/services/PLMThumbnailUtilities.h"
