#include "platform/kit/TAVUnicodeString.h"
