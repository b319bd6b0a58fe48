#include "base/json_parallel_parse.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/parallel_parts.hpp"
#include "base/utf8.hpp"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velmora::json_detail {

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// How far down the chain goes; below it, a container is cut where it stands.
constexpr std::size_t kMostLevels = 8;

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One element of a container, as offsets into the text: where it starts (at its key, in an
// object), where its value starts, and just past its value.
struct Element {
  std::size_t begin = 0;
  std::size_t value = 0;
  std::size_t end = 0;
};

// A container on the chain from the root.
struct Level {
  bool is_object = false;
  std::size_t open = 0;   // its opening bracket
  std::size_t close = 0;  // its closing bracket
  std::vector<Element> elements;
  std::size_t next = kNone;  // the element the chain goes on into
  std::string next_key;      // that element's key, in an object
};

// Where the bytes that give JSON its shape lie in 64 bytes of text, a bit per byte.
struct Chunk {
  std::uint64_t quote = 0;
  std::uint64_t backslash = 0;
  std::uint64_t open = 0;   // [ {
  std::uint64_t close = 0;  // ] }
  std::uint64_t comma = 0;
  std::uint64_t colon = 0;
};

Chunk classify(const char* p) noexcept {
  Chunk chunk;
#ifdef __SSE2__
  const __m128i lower = _mm_set1_epi8(0x20);  // '[' and ']' are '{' and '}' with bit 5 clear
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * part));
    const __m128i folded = _mm_or_si128(v, lower);
    const auto bits = [&](__m128i hits) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * part);
    };
    chunk.quote |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
    chunk.backslash |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
    chunk.open |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('{')));
    chunk.close |= bits(_mm_cmpeq_epi8(folded, _mm_set1_epi8('}')));
    chunk.comma |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(',')));
    chunk.colon |= bits(_mm_cmpeq_epi8(v, _mm_set1_epi8(':')));
  }
#else
  for (int i = 0; i < 64; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    switch (p[i]) {
      case '"':
        chunk.quote |= bit;
        break;
      case '\\':
        chunk.backslash |= bit;
        break;
      case '[':
      case '{':
        chunk.open |= bit;
        break;
      case ']':
      case '}':
        chunk.close |= bit;
        break;
      case ',':
        chunk.comma |= bit;
        break;
      case ':':
        chunk.colon |= bit;
        break;
      default:
        break;
    }
  }
#endif
  return chunk;
}

// Bit i set when an odd number of the bits 0..i are set.
std::uint64_t prefix_xor(std::uint64_t x) noexcept {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

// Set bits, counted in registers: without a target that has the instruction, std::popcount
// becomes a library call.
int count_bits(std::uint64_t x) noexcept {
  x = x - ((x >> 1) & 0x5555555555555555u);
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// Whether text[at] follows an odd run of backslashes, that is, is escaped.
bool escaped_at(std::string_view text, std::size_t at) noexcept {
  std::size_t run = 0;
  while (at > run && text[at - run - 1] == '\\') ++run;
  return run % 2 == 1;
}

// Reads text[begin, end) 64 bytes at a time and gives `at(chunk, offset, in_string)` each
// chunk's bits, with the escaped quotes taken out and `in_string` marking the bytes inside
// strings (an opening quote counts as inside, a closing one as outside), for text that starts
// inside a string when `in_string` is true. Bits past `end` are clear.
template <class At>
void for_each_chunk(std::string_view text, std::size_t begin, std::size_t end, bool in_string, At&& at) {
  bool escape = escaped_at(text, begin);  // the next byte is escaped
  std::uint64_t carry = in_string ? ~std::uint64_t{0} : 0;
  for (std::size_t offset = begin; offset < end; offset += 64) {
    Chunk chunk;
    const std::size_t size = std::min<std::size_t>(64, end - offset);
    if (size == 64) {
      chunk = classify(text.data() + offset);
    } else {
      char tail[64];
      std::memset(tail, ' ', sizeof tail);
      std::memcpy(tail, text.data() + offset, size);
      chunk = classify(tail);
    }
    // Escapes are rare: the chunks that have any are read a byte at a time.
    if (chunk.backslash != 0 || escape) {
      std::uint64_t escaped = 0;
      for (std::size_t i = 0; i < size; ++i) {
        if (escape) {
          escaped |= std::uint64_t{1} << i;
          escape = false;
        } else if ((chunk.backslash >> i) & 1) {
          escape = true;
        }
      }
      chunk.quote &= ~escaped;
    }
    const std::uint64_t inside = prefix_xor(chunk.quote) ^ carry;
    carry = (inside >> 63) != 0 ? ~std::uint64_t{0} : 0;
    at(chunk, offset, inside);
  }
}

// One block of the text, read on its own before it is known whether it starts inside a
// string. Quotes are found the same either way (in valid JSON a backslash stands only inside
// strings), so one reading gives the depth change under both guesses.
struct Block {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool flips = false;               // an odd number of quotes: it ends in the other state
  std::int64_t change[2] = {0, 0};  // depth change if it starts outside [0] or inside [1] a string
  // Known once every block before it has been read:
  bool in_string = false;
  std::int64_t depth = 0;  // containers open where it begins
};

// Counts in locals and stores once: blocks read at once lie side by side in memory.
void read_block(std::string_view text, Block& block) {
  bool flips = false;
  std::int64_t outside = 0;
  std::int64_t inside_change = 0;
  for_each_chunk(text, block.begin, block.end, false,
                 [&](const Chunk& chunk, std::size_t, std::uint64_t inside) {
                   flips ^= (count_bits(chunk.quote) & 1) != 0;
                   outside += count_bits(chunk.open & ~inside) - count_bits(chunk.close & ~inside);
                   inside_change += count_bits(chunk.open & inside) - count_bits(chunk.close & inside);
                 });
  block.flips = flips;
  block.change[0] = outside;
  block.change[1] = inside_change;
}

// The text's shape: its blocks, each with the state it starts in.
class Shape {
 public:
  Shape(std::string_view text, const PartsPolicy& policy) : text_(text), threads_(policy.threads) {
    const std::size_t count = std::clamp<std::size_t>(
        text.size() / std::max<std::size_t>(policy.min_block, 1), 1, std::size_t{threads_} * 4);
    blocks_.resize(count);
    for (std::size_t k = 0; k < count; ++k) {
      blocks_[k].begin = text.size() * k / count;
      blocks_[k].end = text.size() * (k + 1) / count;
    }
    run_in_parts(count, threads_, [this](std::size_t k) { read_block(text_, blocks_[k]); });
    bool in_string = false;
    std::int64_t depth = 0;
    for (Block& block : blocks_) {
      block.in_string = in_string;
      block.depth = depth;
      depth += block.change[in_string ? 1 : 0];
      in_string = in_string != block.flips;
    }
  }

  // Where the commas and colons of the container at `level` (0: the root) lie within
  // (open, close), in order.
  void separators(std::size_t level, std::size_t open, std::size_t close, std::vector<std::size_t>& commas,
                  std::vector<std::size_t>& colons) {
    std::vector<std::vector<std::size_t>> block_commas(blocks_.size());
    std::vector<std::vector<std::size_t>> block_colons(blocks_.size());
    const auto wanted = static_cast<std::int64_t>(level) + 1;  // containers open inside it
    run_in_parts(blocks_.size(), threads_, [&](std::size_t k) {
      const Block& block = blocks_[k];
      const std::size_t begin = std::max(block.begin, open + 1);
      const std::size_t end = std::min(block.end, close);
      if (begin >= end) return;
      std::int64_t depth = block.depth;
      std::vector<std::size_t> own_commas;  // filled here, handed over once (see read_block)
      std::vector<std::size_t> own_colons;
      // The block is read from its start, where its state is known; only what lies within
      // (open, close) is kept.
      const auto keep = [&](std::uint64_t bits, std::size_t offset, std::vector<std::size_t>& out) {
        for (; bits != 0; bits &= bits - 1) {
          const std::size_t at = offset + static_cast<std::size_t>(std::countr_zero(bits));
          if (at >= begin && at < end) out.push_back(at);
        }
      };
      for_each_chunk(text_, block.begin, end, block.in_string,
                     [&](const Chunk& chunk, std::size_t offset, std::uint64_t inside) {
                       const std::uint64_t brackets = (chunk.open | chunk.close) & ~inside;
                       const std::uint64_t commas = chunk.comma & ~inside;
                       const std::uint64_t colons = chunk.colon & ~inside;
                       if (brackets == 0) {
                         if (depth == wanted) {
                           keep(commas, offset, own_commas);
                           keep(colons, offset, own_colons);
                         }
                         return;
                       }
                       // Between brackets the depth is constant: keep the separators of the stretches at
                       // the wanted depth.
                       std::uint64_t rest = brackets;
                       std::uint64_t from = 0;  // bits below this are done
                       for (;;) {
                         const std::uint64_t until =
                             rest == 0 ? ~std::uint64_t{0} : (rest & -rest) - 1;  // below the next bracket
                         if (depth == wanted) {
                           keep(commas & until & ~from, offset, own_commas);
                           keep(colons & until & ~from, offset, own_colons);
                         }
                         if (rest == 0) break;
                         const std::uint64_t bracket = rest & -rest;
                         depth += (chunk.open & bracket) != 0 ? 1 : -1;
                         from = until | bracket;
                         rest &= rest - 1;
                       }
                     });
      block_commas[k] = std::move(own_commas);
      block_colons[k] = std::move(own_colons);
    });
    commas.clear();
    colons.clear();
    for (std::size_t k = 0; k < blocks_.size(); ++k) {
      commas.insert(commas.end(), block_commas[k].begin(), block_commas[k].end());
      colons.insert(colons.end(), block_colons[k].begin(), block_colons[k].end());
    }
  }

 private:
  std::string_view text_;
  unsigned threads_;
  std::vector<Block> blocks_;
};

// The elements of the container at `level` from its separators: each starts after white
// space, and ends before the white space ahead of the comma that follows it, or of the
// closing bracket. Where the text is not shaped as a container of elements, false; what is
// certain comes from each part's own parse, never from this reading alone.
bool list_elements(std::string_view text, Shape& shape, std::size_t depth, Level& level) {
  std::vector<std::size_t> commas;
  std::vector<std::size_t> colons;
  shape.separators(depth, level.open, level.close, commas, colons);
  level.elements.clear();
  const auto next_byte = [&](std::size_t at) {
    while (at < level.close && is_space(text[at])) ++at;
    return at;
  };
  const std::size_t first = next_byte(level.open + 1);
  if (first == level.close) return true;  // empty
  if (level.is_object ? colons.size() != commas.size() + 1 : !colons.empty()) return false;
  level.elements.reserve(commas.size() + 1);
  for (std::size_t i = 0; i <= commas.size(); ++i) {
    const std::size_t begin = i == 0 ? first : next_byte(commas[i - 1] + 1);
    std::size_t end = i < commas.size() ? commas[i] : level.close;
    std::size_t value = begin;
    if (level.is_object) {
      if (colons[i] < begin || colons[i] > end) return false;
      value = next_byte(colons[i] + 1);
    }
    while (end > value && is_space(text[end - 1])) --end;
    if (end <= value) return false;  // nothing where a value belongs
    level.elements.push_back({begin, value, end});
  }
  return true;
}

// The key of the member the chain goes into, read here since no part holds it: a plain
// string (valid UTF-8, no escape, no control character), then white space, a colon, white
// space.
std::optional<std::string> plain_key(std::string_view text, const Element& member) {
  if (text[member.begin] != '"') return std::nullopt;
  std::size_t at = member.begin + 1;
  while (at < member.value && text[at] != '"') {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\\' || c < 0x20) return std::nullopt;
    ++at;
  }
  if (at >= member.value) return std::nullopt;
  std::string key(text.substr(member.begin + 1, at - member.begin - 1));
  if (!is_valid_utf8(key)) return std::nullopt;
  ++at;
  while (at < member.value && is_space(text[at])) ++at;
  if (at >= member.value || text[at] != ':') return std::nullopt;
  ++at;
  while (at < member.value && is_space(text[at])) ++at;
  if (at != member.value) return std::nullopt;
  return key;
}

// Elements [first, last) of the container at `level`, parsed as one piece.
struct Part {
  std::size_t level = 0;
  std::size_t first = 0;
  std::size_t last = 0;
  std::optional<Json> value;
};

// Cuts the elements of `level` around its `next` into runs of about `target` bytes.
void cut(const Level& level, std::size_t depth, std::size_t target, std::vector<Part>& parts) {
  std::size_t first = 0;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < level.elements.size(); ++i) {
    if (i == level.next) {
      if (first < i) parts.push_back({depth, first, i, {}});
      first = i + 1;
      bytes = 0;
      continue;
    }
    bytes += level.elements[i].end - level.elements[i].begin;
    if (bytes >= target) {
      parts.push_back({depth, first, i + 1, {}});
      first = i + 1;
      bytes = 0;
    }
  }
  if (first < level.elements.size()) parts.push_back({depth, first, level.elements.size(), {}});
}

// Adds a level's parts in order, and the value of the chain's element (when `has_below`)
// where it stands, before the first part after it. False as soon as an addition fails.
template <class AddPart, class AddBelow>
bool join_level(std::span<Part> parts, std::size_t next, bool has_below, AddPart&& add_part,
                AddBelow&& add_below) {
  bool placed = !has_below;
  for (Part& piece : parts) {
    if (!placed && next < piece.first) {
      if (!add_below()) return false;
      placed = true;
    }
    if (!add_part(piece)) return false;
  }
  return placed || add_below();
}

}  // namespace

PartsOutcome parse_in_parts(std::string_view text, const ParseOptions& options, const PartsPolicy& policy,
                            bool may_hold_escapes, Json& out) {
  std::size_t open = 0;
  while (open < text.size() && is_space(text[open])) ++open;
  std::size_t close = text.size();
  while (close > open && is_space(text[close - 1])) --close;
  if (close - open < 2) return PartsOutcome::whole;
  --close;

  Shape shape(text, policy);

  // Down the chain while one element holds most of its container's text.
  std::vector<Level> levels;
  for (;;) {
    Level level;
    level.is_object = text[open] == '{';
    level.open = open;
    level.close = close;
    if (text[close] != (level.is_object ? '}' : ']')) return PartsOutcome::refused;
    if (!list_elements(text, shape, levels.size(), level)) return PartsOutcome::refused;
    if (level.elements.empty()) return levels.empty() ? PartsOutcome::whole : PartsOutcome::refused;

    const auto largest = std::max_element(
        level.elements.begin(), level.elements.end(),
        [](const Element& a, const Element& b) { return a.end - a.value < b.end - b.value; });
    const std::size_t size = largest->end - largest->value;
    const char first = text[largest->value];
    const bool go_on = size * 2 > close - open && size >= policy.min_document &&
                       (first == '[' || first == '{') &&
                       levels.size() + 1 < std::min({kMostLevels, options.max_depth});
    std::optional<std::string> key;
    if (go_on && level.is_object) key = plain_key(text, *largest);
    if (go_on && (!level.is_object || key)) {
      level.next = static_cast<std::size_t>(largest - level.elements.begin());
      if (key) level.next_key = std::move(*key);
      open = largest->value;
      close = largest->end - 1;
      levels.push_back(std::move(level));
      continue;
    }
    levels.push_back(std::move(level));
    break;
  }
  // Runs sized for about two per thread, so one slow run does not hold up the rest.
  std::size_t bytes = 0;
  for (const Level& level : levels) {
    for (std::size_t i = 0; i < level.elements.size(); ++i) {
      if (i != level.next) bytes += level.elements[i].end - level.elements[i].begin;
    }
  }
  // Parts small enough for each thread's reused buffer, where the document allows.
  const std::size_t target = std::clamp(bytes / (2 * std::max(1u, policy.threads)), policy.min_part,
                                        std::max(policy.min_part, kReusedScratchBytes / 2));
  std::vector<Part> parts;
  for (std::size_t depth = 0; depth < levels.size(); ++depth) cut(levels[depth], depth, target, parts);
  if (parts.size() < 2) return PartsOutcome::whole;

  run_in_parts(parts.size(), policy.threads, [&](std::size_t i) {
    Part& part = parts[i];
    const Level& level = levels[part.level];
    const std::size_t begin = level.elements[part.first].begin;
    const std::size_t end = level.elements[part.last - 1].end;
    part.value = parse_part_fast(level.is_object ? '{' : '[', text.substr(begin, end - begin), part.level,
                                 options, may_hold_escapes);
  });
  for (const Part& part : parts) {
    if (!part.value) return PartsOutcome::refused;
  }

  // Joined from the deepest container up, each level's parts in order around the one below.
  std::optional<Json> below;
  auto part = parts.end();
  for (std::size_t depth = levels.size(); depth-- > 0;) {
    const Level& level = levels[depth];
    const auto first = std::find_if(parts.begin(), part, [depth](const Part& p) { return p.level == depth; });
    const auto own = std::span(first, part);
    part = first;
    // A key repeated within a part or across parts fails the join: the reader answers, keeping
    // its rule for repeated keys and their order.
    bool joined_all = false;
    if (level.is_object) {
      JsonObject joined;
      joined.reserve(level.elements.size());
      joined_all = join_level(
          own, level.next, below.has_value(),
          [&](Part& piece) { return joined.append_distinct(std::move(piece.value->as_object())); },
          [&] { return joined.emplace_parsed(level.next_key, std::move(*below)); });
      below = Json(std::move(joined));
    } else {
      JsonArray joined;
      joined.reserve(level.elements.size());
      joined_all = join_level(
          own, level.next, below.has_value(),
          [&](Part& piece) {
            for (Json& element : piece.value->as_array()) joined.push_back(std::move(element));
            return true;
          },
          [&] {
            joined.push_back(std::move(*below));
            return true;
          });
      below = Json(std::move(joined));
    }
    if (!joined_all) return PartsOutcome::refused;
  }
  out = std::move(*below);
  return PartsOutcome::parsed;
}

}  // namespace velmora::json_detail
