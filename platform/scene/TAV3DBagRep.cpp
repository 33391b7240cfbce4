#include "platform/scene/TAV3DBagRep.h"

#include <algorithm>
#include <new>

TAV3DBagRep* TAV3DBagRep::CreateRep() {
  return new (std::nothrow) TAV3DBagRep();
}

HRESULT TAV3DBagRep::AddChild(TAVRep* child) {
  if (child == nullptr || child == this || child->GetParent() != nullptr) return E_INVALIDARG;
  // A parentless child can still be the root above this bag; holding it would make a cycle.
  for (const TAVRep* up = GetParent(); up != nullptr; up = up->GetParent()) {
    if (up == child) return E_INVALIDARG;
  }
  try {
    children_.push_back(child);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  LinkParent(child, this);
  return S_OK;
}

void TAV3DBagRep::TakeChildren(std::vector<TAVRep*>& out) {
  for (TAVRep* child : children_) {
    LinkParent(child, nullptr);
    out.push_back(child);
  }
  children_.clear();
}

void TAV3DBagRep::Empty() {
  for (TAVRep* child : children_) LinkParent(child, nullptr);
  children_.clear();
}

void TAV3DBagRep::Destroy() {
  // Flatten the subtree breadth first, then end it from the back: every child ends before its
  // bag, and no recursion is needed however deep the tree is.
  std::vector<TAVRep*> nodes{this};
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (auto* bag = dynamic_cast<TAV3DBagRep*>(nodes[i])) bag->TakeChildren(nodes);
  }
  for (std::size_t i = nodes.size(); i-- > 0;) {
    TAVRep* rep = nodes[i];
    if (dynamic_cast<TAV3DBagRep*>(rep) != nullptr) {
      DeleteRep(rep);  // already empty; the root bag leaves its own parent in its destructor
    } else {
      rep->Destroy();  // leaves keep whatever ending their class gives them
    }
  }
}

void TAV3DBagRep::ForgetChild(TAVRep* child) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it != children_.end()) children_.erase(it);
}

TAVRep* TAV3DBagRep::GetChild(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= children_.size()) return nullptr;
  return children_[static_cast<std::size_t>(index)];
}
