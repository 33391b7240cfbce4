#include "platform/services/PLMBasicFileUtilities.h"
