#include "platform/scene/TAVGraphicsStream.h"
