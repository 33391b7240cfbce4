#pragma once

#include <memory>
#include <utility>

#include "platform/kit/TAVResult.h"
#include "platform/kit/VarnexPlatformExport.h"

// The kinds of representation the scene-graph kit makes. The values are stored in the graphics
// stream and must not change.
enum class TAVRepType : unsigned char { Bag = 1, Mesh = 2, Cuboid = 3 };

// Root of every representation. Representations are heap objects made by their class's CreateRep
// factory and ended only through Destroy(); nothing else frees them.
class VARNEX_PLATFORM_API TAVRep {
 public:
  TAVRep(const TAVRep&) = delete;
  TAVRep& operator=(const TAVRep&) = delete;

  // The three kit operations, in this slot order.
  // Adds child as the last child and takes ownership of it. Only a bag takes children: other
  // representations, a null child, the rep itself, a child that already has a parent or a child
  // that is an ancestor of the rep (a cycle) give E_INVALIDARG and change nothing.
  virtual HRESULT AddChild(TAVRep* child);
  // Takes every child out without destroying it (the children end parentless). No-op on leaves.
  virtual void Empty();
  // Ends this representation, and first every child it still holds. A rep that still has a
  // parent is taken out of it first, so the parent never holds a dangling child.
  virtual void Destroy();

  virtual TAVRepType GetType() const = 0;
  virtual int GetChildCount() const { return 0; }
  // Child at index 0..GetChildCount()-1, or null.
  virtual TAVRep* GetChild(int index) const;
  TAVRep* GetParent() const { return parent_; }

  // Number of representations alive in this process; tests use it to prove that every rep made
  // is ended exactly once.
  static long GetLiveCount();

  // Data that consumers derive from this representation and keep for its lifetime (for example
  // prepared geometry that several descriptors share). It ends with the representation and is not
  // part of the graphics stream. Null unless set.
  const std::shared_ptr<void>& GetDerivedCache() const { return derivedCache_; }
  void SetDerivedCache(std::shared_ptr<void> cache) { derivedCache_ = std::move(cache); }

 protected:
  TAVRep();
  // Takes the rep out of its parent (if any) before it ends.
  virtual ~TAVRep();
  void SetParent(TAVRep* parent) { parent_ = parent; }
  // For containers: sets another rep's parent link, and ends another rep without going through
  // its Destroy (used to end deep trees without recursion).
  static void LinkParent(TAVRep* child, TAVRep* parent) { child->parent_ = parent; }
  static void DeleteRep(TAVRep* rep) { delete rep; }
  // Called on the parent when child ends while still held; a container forgets it.
  virtual void ForgetChild(TAVRep* child);

 private:
  TAVRep* parent_ = nullptr;
  std::shared_ptr<void> derivedCache_;
};
