#pragma once

// Shared declarations of the platform's collections.
namespace TAVCollec {
// What RemoveAll asks of a collection's slot storage: DontFreeMemory keeps the storage for reuse,
// FreeMemory gives it back. The objects that slots point to are never touched either way.
enum MemoryHandling : int { DontFreeMemory = 0, FreeMemory = 1 };
}  // namespace TAVCollec
