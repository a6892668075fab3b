// TComponent: a named object that may sit on an owner (a data module, a
// form) with other components. The owner does not free what sits on it:
// it only knows its components, so that they can find each other (the
// datasets and databases of one data module).
#pragma once

#include <string>
#include <vector>

namespace vdb::data {

class TComponent {
 public:
  explicit TComponent(TComponent* owner = nullptr, std::string name = "");
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }
  virtual void SetName(const std::string& name) { name_ = name; }
  TComponent* Owner() const { return owner_; }
  // The components on this one, in the order they came.
  const std::vector<TComponent*>& Components() const { return components_; }

 private:
  TComponent* owner_;
  std::string name_;
  std::vector<TComponent*> components_;
};

}  // namespace vdb::data
