/*
 * Construction appends to the owner's list; destruction removes itself from it and clears its
 * components' owner pointers without freeing them.
 */
#include "data/component.h"

#include <algorithm>
#include <utility>

namespace vdb::data {

TComponent::TComponent(TComponent* owner, std::string name)
    : owner_(owner), name_(std::move(name)) {
  if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  if (owner_ != nullptr) std::erase(owner_->components_, this);
  for (TComponent* c : components_) c->owner_ = nullptr;
}

}  // namespace vdb::data
