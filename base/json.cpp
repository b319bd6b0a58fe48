#include "base/json.hpp"

#include <charconv>
#include <clocale>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <locale.h>

namespace velmora {

namespace {

// Objects up to this size are searched linearly: cheaper than hashing for the small
// records that make up most documents, and they carry no index allocation at all.
constexpr std::size_t kIndexThreshold = 16;

// Nesting freed by plain recursion before the destructor switches to a work list; a few
// hundred small frames are harmless on any thread's stack.
constexpr std::size_t kRecursiveDropDepth = 128;

[[noreturn]] void wrong_kind(const char* wanted) {
  std::fprintf(stderr, "velmora::Json: value is not %s\n", wanted);
  std::abort();
}

std::uint32_t hash_key(std::string_view key) noexcept {
  auto h = std::hash<std::string_view>{}(key);
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// Keys of one object mostly differ in length or first byte, both checked before a library
// compare.
bool same_key(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && (a.empty() || (a.front() == b.front() && a == b));
}

bool is_container(const Json& v) noexcept { return v.is_array() || v.is_object(); }

// Moves the nested containers of `v` into `out`, leaving nulls behind, so `v` can be
// destroyed with no recursion below it.
void detach_containers(Json& v, std::vector<Json>& out) {
  if (auto* a = v.is_array() ? &v.as_array() : nullptr) {
    for (Json& child : *a) {
      if (is_container(child)) {
        out.push_back(std::move(child));
        child = Json();
      }
    }
  } else if (v.is_object()) {
    for (auto& member : v.as_object()) {
      if (is_container(member.second)) {
        out.push_back(std::move(member.second));
        member.second = Json();
      }
    }
  }
}

bool has_container_child(const Json& v) noexcept {
  if (const auto* a = v.if_array()) {
    for (const Json& child : *a) {
      if (is_container(child)) return true;
    }
  } else if (const auto* o = v.if_object()) {
    for (const auto& member : *o) {
      if (is_container(member.second)) return true;
    }
  }
  return false;
}

bool is_integer_text(std::string_view text) noexcept {
  return text.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

// ---- JsonObject ---------------------------------------------------------------------

// Open addressing over member positions. Slots hold positions, never pointers or views
// into the keys, because the member vector moves its strings when it grows.
struct JsonObject::Extras {
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t position_plus_one = 0;  // 0: empty
  };
  std::vector<Slot> slots;             // empty: no index, members are searched linearly
  std::vector<std::string> repeated;  // in order of their second occurrence

  std::size_t mask() const noexcept { return slots.size() - 1; }
  void reset_slots(std::size_t members) {
    std::size_t capacity = 64;
    while (capacity < members * 2) capacity *= 2;
    slots.assign(capacity, Slot{});
  }
};

JsonObject::JsonObject() = default;
JsonObject::JsonObject(JsonObject&&) noexcept = default;
JsonObject& JsonObject::operator=(JsonObject&&) noexcept = default;
JsonObject::~JsonObject() = default;

JsonObject::JsonObject(const JsonObject& other)
    : members_(other.members_), extras_(other.extras_ ? std::make_unique<Extras>(*other.extras_) : nullptr) {}

JsonObject& JsonObject::operator=(const JsonObject& other) {
  if (this != &other) *this = JsonObject(other);
  return *this;
}

bool JsonObject::indexed() const noexcept { return extras_ && !extras_->slots.empty(); }

JsonObject::Extras& JsonObject::extras() {
  if (!extras_) extras_ = std::make_unique<Extras>();
  return *extras_;
}

std::size_t JsonObject::position(std::string_view key) const {
  if (indexed()) return indexed_position(key, hash_key(key));
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (same_key(members_[i].first, key)) return i;
  }
  return members_.size();
}

std::size_t JsonObject::indexed_position(std::string_view key, std::uint32_t hash) const {
  const std::size_t mask = extras_->mask();
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Extras::Slot& slot = extras_->slots[at];
    if (slot.position_plus_one == 0) return members_.size();
    if (slot.hash == hash && members_[slot.position_plus_one - 1].first == key) {
      return slot.position_plus_one - 1;
    }
  }
}

void JsonObject::insert_slot(std::size_t at, std::uint32_t hash) {
  const std::size_t mask = extras_->mask();
  std::size_t slot = hash & mask;
  while (extras_->slots[slot].position_plus_one != 0) slot = (slot + 1) & mask;
  extras_->slots[slot] = {hash, static_cast<std::uint32_t>(at + 1)};
}

void JsonObject::index_member(std::size_t at) {
  if (!indexed()) {
    if (members_.size() > kIndexThreshold) rebuild_index(members_.size());
    return;
  }
  if (members_.size() * 2 > extras_->slots.size()) {
    rebuild_index(members_.size());
    return;
  }
  insert_slot(at, hash_key(members_[at].first));
}

void JsonObject::reserve(std::size_t n) {
  members_.reserve(n);
  if (n > kIndexThreshold && (!indexed() || extras_->slots.size() < n * 2)) rebuild_index(n);
}

bool JsonObject::append_distinct(JsonObject&& other) {
  if (!other.repeated_keys().empty()) return false;
  // Room for all of them up front, so the index is sized once and each key hashed once.
  reserve(members_.size() + other.members_.size());
  for (Member& member : other.members_) {
    if (indexed()) {
      const std::uint32_t hash = hash_key(member.first);
      if (indexed_position(member.first, hash) < members_.size()) return false;
      members_.push_back(std::move(member));
      insert_slot(members_.size() - 1, hash);
    } else {
      if (position(member.first) < members_.size()) return false;
      members_.push_back(std::move(member));
    }
  }
  other.members_.clear();
  return true;
}

void JsonObject::rebuild_index(std::size_t room) {
  if (std::max(room, members_.size()) <= kIndexThreshold) {
    if (extras_) extras_->slots.clear();
    return;
  }
  extras().reset_slots(std::max(room, members_.size()));
  for (std::size_t i = 0; i < members_.size(); ++i) insert_slot(i, hash_key(members_[i].first));
}

const Json* JsonObject::find(std::string_view key) const {
  const std::size_t at = position(key);
  return at < members_.size() ? &members_[at].second : nullptr;
}

Json* JsonObject::find(std::string_view key) {
  const std::size_t at = position(key);
  return at < members_.size() ? &members_[at].second : nullptr;
}

Json& JsonObject::set(std::string key, Json value) {
  const std::size_t at = position(key);
  if (at < members_.size()) {
    members_[at].second = std::move(value);
    return members_[at].second;
  }
  members_.emplace_back(std::move(key), std::move(value));
  index_member(members_.size() - 1);
  return members_.back().second;
}

Json& JsonObject::operator[](std::string_view key) {
  const std::size_t at = position(key);
  if (at < members_.size()) return members_[at].second;
  members_.emplace_back(std::string(key), Json());
  index_member(members_.size() - 1);
  return members_.back().second;
}

bool JsonObject::erase(std::string_view key) {
  const std::size_t at = position(key);
  if (at == members_.size()) return false;
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(at));
  if (indexed()) rebuild_index(members_.size());
  return true;
}

std::span<const std::string> JsonObject::repeated_keys() const noexcept {
  if (!extras_) return {};
  return extras_->repeated;
}

bool JsonObject::was_repeated(std::string_view key) const noexcept {
  for (const std::string& k : repeated_keys()) {
    if (k == key) return true;
  }
  return false;
}

void JsonObject::note_repeated(std::string key) {
  if (was_repeated(key)) return;
  extras().repeated.push_back(std::move(key));
}

// ---- Json ---------------------------------------------------------------------------

// A string and its kind: documents hold millions of values, and every byte here is paid
// for in memory traffic when they are read.
static_assert(sizeof(Json) == sizeof(std::string) + sizeof(void*));

Json::~Json() {
  // Scalars and empty containers (most often what a move left behind) need no care.
  if (const auto* a = std::get_if<JsonArray>(&value_)) {
    if (a->empty()) return;
  } else if (const auto* o = std::get_if<JsonObject>(&value_)) {
    if (o->empty()) return;
  } else {
    return;
  }
  // Ordinary documents are shallow: free them the plain recursive way, which is cheapest.
  // Only below kRecursiveDropDepth levels do we switch to the explicit work list.
  thread_local std::size_t depth = 0;
  if (depth < kRecursiveDropDepth) {
    ++depth;
    value_.emplace<std::monostate>();
    --depth;
    return;
  }
  if (!has_container_child(*this)) return;
  std::vector<Json> pending;
  detach_containers(*this, pending);
  while (!pending.empty()) {
    Json next = std::move(pending.back());
    pending.pop_back();
    detach_containers(next, pending);
  }
}

Json::Json(const Json& other) {
  thread_local std::size_t depth = 0;
  if (!is_container(other) || depth < kRecursiveDropDepth) {
    ++depth;
    value_ = other.value_;
    --depth;
    return;
  }
  // Each container is created empty and filled once, with room reserved up front, so the
  // destinations recorded in the work list never move.
  std::vector<std::pair<const Json*, Json*>> pending{{&other, this}};
  auto placeholder = [&](const Json& source, Json& slot) {
    if (!is_container(source)) {
      slot = source;
      return;
    }
    slot = source.is_array() ? Json::array() : Json::object();
    pending.emplace_back(&source, &slot);
  };
  while (!pending.empty()) {
    auto [source, target] = pending.back();
    pending.pop_back();
    if (const JsonArray* a = source->if_array()) {
      JsonArray& out = target->value_.emplace<JsonArray>();
      out.resize(a->size());
      for (std::size_t i = 0; i < a->size(); ++i) placeholder((*a)[i], out[i]);
    } else {
      const JsonObject& o = source->as_object();
      JsonObject& out = target->value_.emplace<JsonObject>();
      out.reserve(o.size());
      for (const auto& [key, value] : o) placeholder(value, out.set(key, Json()));
      for (const std::string& key : o.repeated_keys()) out.note_repeated(key);
    }
  }
}

Json& Json::operator=(const Json& other) {
  if (this != &other) *this = Json(other);
  return *this;
}

Json Json::number(double value) {
  if (!std::isfinite(value)) return Json();
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return Json();
  return Json(NumberText{std::string(buf, end)});
}

bool Json::as_bool() const {
  if (!is_bool()) wrong_kind("a boolean");
  return std::get<bool>(value_);
}

const std::string& Json::number_text() const {
  if (!is_number()) wrong_kind("a number");
  return std::get<NumberText>(value_).text;
}

const std::string& Json::as_string() const {
  if (!is_string()) wrong_kind("a string");
  return std::get<std::string>(value_);
}

std::string& Json::as_string() {
  if (!is_string()) wrong_kind("a string");
  return std::get<std::string>(value_);
}

const JsonArray& Json::as_array() const {
  if (!is_array()) wrong_kind("an array");
  return std::get<JsonArray>(value_);
}

JsonArray& Json::as_array() {
  if (!is_array()) wrong_kind("an array");
  return std::get<JsonArray>(value_);
}

const JsonObject& Json::as_object() const {
  if (!is_object()) wrong_kind("an object");
  return std::get<JsonObject>(value_);
}

JsonObject& Json::as_object() {
  if (!is_object()) wrong_kind("an object");
  return std::get<JsonObject>(value_);
}

const std::string* Json::if_string() const noexcept { return std::get_if<std::string>(&value_); }
const JsonArray* Json::if_array() const noexcept { return std::get_if<JsonArray>(&value_); }
const JsonObject* Json::if_object() const noexcept { return std::get_if<JsonObject>(&value_); }

std::optional<bool> Json::if_bool() const noexcept {
  if (const bool* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Json::if_i64() const noexcept {
  const auto* n = std::get_if<NumberText>(&value_);
  if (!n || !is_integer_text(n->text)) return std::nullopt;
  std::int64_t out = 0;
  const char* end = n->text.data() + n->text.size();
  auto [ptr, ec] = std::from_chars(n->text.data(), end, out);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return out;
}

std::optional<std::uint64_t> Json::if_u64() const noexcept {
  const auto* n = std::get_if<NumberText>(&value_);
  if (!n || !is_integer_text(n->text) || n->text.starts_with('-')) return std::nullopt;
  std::uint64_t out = 0;
  const char* end = n->text.data() + n->text.size();
  auto [ptr, ec] = std::from_chars(n->text.data(), end, out);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return out;
}

std::optional<double> Json::if_double() const noexcept {
  const auto* n = std::get_if<NumberText>(&value_);
  if (!n) return std::nullopt;
  // The "C" locale: a desktop program runs with the user's locale, whose decimal
  // separator may not be '.'.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(n->text.c_str(), nullptr, c_locale);
}

const Json* Json::find(std::string_view key) const noexcept {
  const auto* o = if_object();
  return o ? o->find(key) : nullptr;
}

Json& Json::operator[](std::string_view key) {
  if (is_null()) value_ = JsonObject();
  return as_object()[key];
}

// Iterative, so comparing deeply nested values cannot exhaust the stack.
bool operator==(const Json& a, const Json& b) noexcept {
  std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind() != y->kind()) return false;
    switch (x->kind()) {
      case Json::Kind::null:
        break;
      case Json::Kind::boolean:
        if (x->as_bool() != y->as_bool()) return false;
        break;
      case Json::Kind::number:
        if (x->number_text() != y->number_text()) return false;
        break;
      case Json::Kind::string:
        if (x->as_string() != y->as_string()) return false;
        break;
      case Json::Kind::array: {
        const JsonArray& xa = x->as_array();
        const JsonArray& ya = y->as_array();
        if (xa.size() != ya.size()) return false;
        for (std::size_t i = 0; i < xa.size(); ++i) pending.emplace_back(&xa[i], &ya[i]);
        break;
      }
      case Json::Kind::object: {
        const JsonObject& xo = x->as_object();
        const JsonObject& yo = y->as_object();
        if (xo.size() != yo.size()) return false;
        // Keys are unique within an object, so equal sizes and every key of one found in
        // the other means the same key set.
        for (const auto& [key, value] : xo) {
          const Json* other = yo.find(key);
          if (!other) return false;
          pending.emplace_back(&value, other);
        }
        break;
      }
    }
  }
  return true;
}

}  // namespace velmora
