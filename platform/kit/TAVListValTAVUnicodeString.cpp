#include "platform/kit/TAVListValTAVUnicodeString.h"
