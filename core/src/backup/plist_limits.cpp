#include "core/src/backup/plist_limits.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora {

namespace {

constexpr std::string_view kBinaryMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// Big-endian; of a field wider than eight bytes only the last eight count, as in libplist.
std::uint64_t read_be(ByteView bytes, std::size_t at, std::size_t width) noexcept {
  if (width > 8) {
    at += width - 8;
    width = 8;
  }
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes[at + i];
  return value;
}

// The object table of a binary list, and the references of its containers.
class BinaryObjects {
 public:
  static std::optional<BinaryObjects> open(ByteView bytes) {
    if (bytes.size() < kBinaryMagic.size() + kTrailerSize) return std::nullopt;
    const std::size_t trailer = bytes.size() - kTrailerSize;
    BinaryObjects objects(bytes);
    objects.offset_size_ = bytes[trailer + 6];
    objects.ref_size_ = bytes[trailer + 7];
    objects.count_ = read_be(bytes, trailer + 8, 8);
    objects.root_ = read_be(bytes, trailer + 16, 8);
    const std::uint64_t table = read_be(bytes, trailer + 24, 8);
    if (objects.count_ == 0 || objects.offset_size_ == 0 || objects.ref_size_ == 0) return std::nullopt;
    if (objects.root_ >= objects.count_ || table < kBinaryMagic.size() || table >= trailer) return std::nullopt;
    if (objects.count_ > (trailer - table) / objects.offset_size_) return std::nullopt;
    objects.table_ = static_cast<std::size_t>(table);
    return objects;
  }

  struct References {
    std::size_t at = 0;
    std::uint64_t count = 0;  // 0 for anything but a non-empty container
  };

  /// The references object `index` holds; none when they lie outside the object area.
  [[nodiscard]] std::optional<References> references(std::uint64_t index) const {
    const std::uint64_t offset = read_be(bytes_, table_ + index * offset_size_, offset_size_);
    if (offset < kBinaryMagic.size() || offset >= table_) return std::nullopt;
    std::size_t at = static_cast<std::size_t>(offset);
    const std::uint8_t type = bytes_[at] & 0xF0;
    std::uint64_t size = bytes_[at] & 0x0F;
    ++at;
    if (type != 0xA0 && type != 0xC0 && type != 0xD0) return References{};
    if (size == 0x0F) {
      if (at >= table_ || (bytes_[at] & 0xF0) != 0x10) return std::nullopt;
      const std::size_t width = std::size_t{1} << (bytes_[at] & 0x0F);
      ++at;
      if (width > table_ - at) return std::nullopt;
      size = read_be(bytes_, at, width);
      at += width;
    }
    const std::uint64_t room = (table_ - at) / ref_size_;
    const std::uint64_t count = type == 0xD0 ? size * 2 : size;
    if (size > room || count > room) return std::nullopt;
    return References{at, count};
  }

  [[nodiscard]] std::uint64_t reference(const References& refs, std::uint64_t i) const noexcept {
    return read_be(bytes_, refs.at + static_cast<std::size_t>(i) * ref_size_, ref_size_);
  }
  [[nodiscard]] std::uint64_t count() const noexcept { return count_; }
  [[nodiscard]] std::uint64_t root() const noexcept { return root_; }

 private:
  explicit BinaryObjects(ByteView bytes) : bytes_(bytes) {}
  ByteView bytes_;
  std::size_t offset_size_ = 0;
  std::size_t ref_size_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t root_ = 0;
  std::size_t table_ = 0;
};

// Depth and node count of the tree below the root, each object measured once however often
// it is named; iterative, so that the walk itself needs no stack.
bool binary_within_limits(ByteView bytes) {
  const auto objects = BinaryObjects::open(bytes);
  if (!objects) return false;
  struct Measure {
    std::uint32_t nodes = 0;
    std::uint16_t depth = 0;
    bool done = false;  // false while the object is being walked
  };
  struct Frame {
    std::uint64_t index;
    BinaryObjects::References refs;
    std::uint64_t next = 0;
    std::uint64_t nodes = 1;
    std::size_t depth = 0;  // of the deepest container below
  };
  // Every object measured adds at least one node, so the map stays within the node bound.
  std::unordered_map<std::uint64_t, Measure> measured;
  std::vector<Frame> open;

  // Opens object `index`, or measures it at once when it is a leaf; false when it is malformed
  // or already open (a list that names itself).
  const auto enter = [&](std::uint64_t index) -> std::optional<Measure> {
    if (index >= objects->count()) return std::nullopt;
    if (const auto found = measured.find(index); found != measured.end()) {
      if (!found->second.done) return std::nullopt;
      return found->second;
    }
    const auto refs = objects->references(index);
    if (!refs) return std::nullopt;
    if (refs->count == 0) {
      const Measure leaf{1, 0, true};
      measured.emplace(index, leaf);
      return leaf;
    }
    if (open.size() >= kMaxPlistDepth) return std::nullopt;
    measured.emplace(index, Measure{});
    open.push_back(Frame{index, *refs});
    return Measure{};  // not done yet: the frame on top of `open` measures it
  };
  const auto add = [](Frame& frame, const Measure& child) {
    frame.nodes += child.nodes;
    frame.depth = std::max<std::size_t>(frame.depth, child.depth);
  };

  const auto root = enter(objects->root());
  if (!root) return false;
  if (root->done) return true;
  while (!open.empty()) {
    // By position: opening a child may grow `open` and move its frames.
    const std::size_t top = open.size() - 1;
    if (open[top].next < open[top].refs.count) {
      const auto child = enter(objects->reference(open[top].refs, open[top].next++));
      if (!child) return false;
      if (child->done) {
        add(open[top], *child);
        if (open[top].nodes > kMaxPlistNodes) return false;
      }
      continue;
    }
    if (open[top].depth + 1 > kMaxPlistDepth) return false;
    const Measure finished{static_cast<std::uint32_t>(open[top].nodes),
                           static_cast<std::uint16_t>(open[top].depth + 1), true};
    measured[open[top].index] = finished;
    open.pop_back();
    if (open.empty()) break;
    add(open.back(), finished);
    if (open.back().nodes > kMaxPlistNodes) return false;
  }
  return true;
}

// The position of the first `token` at or after `from` outside double quotes, or npos.
std::size_t find_outside_quotes(std::string_view text, std::size_t from, std::string_view token) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == '"') {
      at = text.find('"', at + 1);
      if (at == std::string_view::npos) return at;
      continue;
    }
    if (text.substr(at).starts_with(token)) return at;
  }
  return std::string_view::npos;
}

bool is_container_element(std::string_view text, std::size_t name_at) {
  std::size_t end = name_at;
  while (end < text.size() && text[end] != '>' && text[end] != '/' && text[end] != ' ' && text[end] != '\t' &&
         text[end] != '\r' && text[end] != '\n') {
    ++end;
  }
  const auto name = text.substr(name_at, end - name_at);
  return name == "array" || name == "dict";
}

bool xml_within_limits(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    const auto rest = text.substr(at);
    std::size_t end = std::string_view::npos;
    if (rest.starts_with("<!--")) {
      end = text.find("-->", at + 4);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      end = text.find("]]>", at + 9);
      if (end == std::string_view::npos) return false;
      at = end + 3;
      continue;
    }
    if (rest.starts_with("<?")) {
      end = find_outside_quotes(text, at + 2, "?>");
      if (end == std::string_view::npos) return false;
      at = end + 2;
      continue;
    }
    end = find_outside_quotes(text, at + 1, ">");
    if (end == std::string_view::npos) return false;
    if (rest.starts_with("<!")) {
      // An internal subset could declare what the reader then expands; property lists have none.
      if (find_outside_quotes(text.substr(0, end), at + 2, "[") != std::string_view::npos) return false;
    } else if (rest.starts_with("</")) {
      if (depth > 0 && is_container_element(text, at + 2)) --depth;
    } else if (text[end - 1] != '/' && is_container_element(text, at + 1)) {
      if (++depth > kMaxPlistDepth) return false;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

bool plist_within_limits(ByteView bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.starts_with(kBinaryMagic)) return binary_within_limits(bytes);
  return xml_within_limits(text);
}

}  // namespace velmora
