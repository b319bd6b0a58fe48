#pragma once
// Builds a `Json` value through the calls of the streaming `JsonWriter`, so that each record
// spells its written form once (a template over the output) and serves both the library
// document, which streams tens of megabytes of text without building values, and the
// status document, which is a value.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace velmora::offline {

class JsonBuilder {
 public:
  JsonBuilder& begin_object() { return open(Json::object()); }
  JsonBuilder& begin_array() { return open(Json::array()); }
  JsonBuilder& end_object() { return close(); }
  JsonBuilder& end_array() { return close(); }
  /// Names the next value of the open object.
  JsonBuilder& key(std::string_view name) {
    key_.assign(name);
    return *this;
  }
  JsonBuilder& string(std::string_view text) { return put(Json(text)); }
  JsonBuilder& u64(std::uint64_t value) { return put(Json(value)); }
  JsonBuilder& boolean(bool value) { return put(Json(value)); }
  JsonBuilder& null() { return put(Json()); }
  JsonBuilder& value(const Json& value) { return put(value); }
  template <class T>
  JsonBuilder& member(std::string_view name, const T& value) {
    key(name);
    return put(Json(value));
  }

  /// The finished value; the builder is empty afterwards.
  Json take() { return std::move(root_); }

 private:
  JsonBuilder& put(Json value) {
    (void)place(std::move(value));
    return *this;
  }
  JsonBuilder& open(Json container) {
    open_.push_back(&place(std::move(container)));
    return *this;
  }
  JsonBuilder& close() {
    open_.pop_back();
    return *this;
  }
  // Values are only ever added to the innermost open container, so the pointers to the
  // containers around it stay valid.
  Json& place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return root_;
    }
    Json& top = *open_.back();
    if (top.is_array()) {
      top.as_array().push_back(std::move(value));
      return top.as_array().back();
    }
    return top.as_object().set(std::exchange(key_, {}), std::move(value));
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
};

}  // namespace velmora::offline
