#include "platform/services/IPS_Trace.h"
