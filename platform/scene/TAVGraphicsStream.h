#pragma once

#include "platform/kit/VarnexPlatformExport.h"
#include "platform/scene/TAV3DRep.h"

// The graphics stream: a representation tree as bytes in memory.
//
// Format (all integers little-endian, floats IEEE-754 binary32/binary64 little-endian):
//   header : magic "VXTSB\0" (6 bytes), version u16 = 1, root node
//   node   : type u8 (TAVRepType), payload length u64, payload (exactly that many bytes)
//   Bag    : placement 12 f64 (matrix row by row, then translation), child count u32, child nodes
//   Mesh   : flags u8 (bit 0: normals), vertex count u32, triangle count u32,
//            positions 3*vc f32, normals 3*vc f32 (if flagged), indices 3*tc u32
//   Cuboid : corner 3 f32, edges 9 f32 (x, y, z edges), mode i32
// Nothing may follow the root node. Nesting is limited to 256 levels.

enum TAVSettingTsb : int { TAVSettingTsbDefault = 0 };
class TAVColorMap;  // colour maps are not part of this kit's stream; always pass null

// Writes rep into a buffer allocated with malloc; buffer and length must come in as null and 0.
// The caller frees the buffer with free. Gives 0 on success; a negative value (buffer null,
// length 0) when rep is null or the stream would exceed INT32_MAX bytes. setting, colorMap and
// flag are accepted for the platform's signature and change nothing.
VARNEX_PLATFORM_API int TAVWriteTsb(const TAVRep* rep, unsigned char*& buffer, int& length,
                                    TAVSettingTsb setting, TAVColorMap* colorMap, int flag);

// A new representation made from the stream, owned by the caller, or null when the bytes are not
// a well-formed stream (the buffer is untrusted: every count and index is checked against it).
VARNEX_PLATFORM_API TAV3DRep* TAVReadTsb(const unsigned char* buffer, int length);
