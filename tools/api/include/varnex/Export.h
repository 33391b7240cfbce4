#pragma once

// Export macro of libvarnex_parts: the high-level API carries it; the rest stays hidden.
#define VARNEX_PARTS_API __attribute__((visibility("default")))
