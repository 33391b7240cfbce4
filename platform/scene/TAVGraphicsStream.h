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
// Nothing may follow the root node. Nesting is limited to 256 levels (the root is level 1).
//
// Every tree has exactly one stream, so reading a stream and writing the result back gives the
// same bytes. A reader therefore also refuses what the writer never makes: mesh flags other than
// bit 0, the normals flag on a mesh without vertices, an index not below the vertex count, a
// non-finite cuboid coordinate.
//
// Example: a bag with the identity placement holding one cuboid of corner (0, 0, 0), edges
// x = (1, 0, 0), y = (0, 2, 0), z = (0, 0, 3) and mode 2 is 178 bytes:
//   56 58 54 53 42 00 01 00        magic, version 1
//   01 a1 00 00 00 00 00 00 00     bag node, payload 161 = 96 + 4 + 61
//   00 00 00 00 00 00 f0 3f ...    placement 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0 as f64
//   01 00 00 00                    one child
//   03 34 00 00 00 00 00 00 00     cuboid node, payload 52
//   00 00 00 00 (x3)               corner
//   00 00 80 3f 00 00 00 00 (x2)   edge x (f32 1.0 is 00 00 80 3f)
//   00 00 00 00 00 00 00 40 ...    edge y (2.0 is 00 00 00 40), edge z (3.0 is 00 00 40 40)
//   02 00 00 00                    mode 2

enum TAVSettingTsb : int { TAVSettingTsbDefault = 0 };
class TAVColorMap;  // colour maps are not part of this kit's stream; always pass null

// Writes rep into a buffer allocated with malloc; buffer and length must come in as null and 0.
// The caller frees the buffer with free. Gives 0 on success. Otherwise gives a negative value
// with buffer null and length 0: when rep is null, is not a bag, mesh or cuboid of this kit, or
// holds such a rep, nests deeper than 256 levels, when the stream would exceed INT32_MAX bytes,
// or when memory runs out. When buffer or length do not come in as null and 0 it gives
// E_INVALIDARG and leaves them as they are. setting, colorMap and flag are accepted for the
// platform's signature and change nothing.
VARNEX_PLATFORM_API int TAVWriteTsb(const TAVRep* rep, unsigned char*& buffer, int& length,
                                    TAVSettingTsb setting, TAVColorMap* colorMap, int flag);

// A new representation made from the stream, owned by the caller, or null when the bytes are not
// a well-formed stream (the buffer is untrusted: every count and index is checked against it,
// and nothing is allocated beyond what the bytes present can fill).
VARNEX_PLATFORM_API TAV3DRep* TAVReadTsb(const unsigned char* buffer, int length);
