/*
 * Converts player records and signed documents between JSON and structs. Reading opens the value
 * against a shape, then pulls the fields by position through a `FieldReader`; writing goes through
 * one shared template, so the built and the streamed form cannot drift apart.
 */
#include "app/src/offline/player_record.hpp"

#include "app/src/offline/json_builder.hpp"
#include "app/src/offline/record_form.hpp"

namespace velmora::offline {
namespace {

// The position in this list is the index passed to `FieldReader` and the place in the array form,
// so a reordering must be matched in `deserialize_player`.
constexpr std::string_view kPlayerFields[] = {"schema", "version", "sha256", "bytes"};
constexpr std::string_view kSignedFields[] = {"manifest", "signature"};
// The last number is the shortest array accepted; it equals the field count, so an array of three
// values cannot pass for a player.
constexpr RecordShape kPlayerShape{kPlayerFields, "struct Player", 4};
constexpr RecordShape kSignedShape{kSignedFields, "struct Signed", 2};

}  // namespace

Result<Player> deserialize_player(const Json& value) {
  auto record = open_record(value, kPlayerShape);
  if (!record) return fail(record.error());
  Player player;
  FieldReader read(*record);
  read.string(0, player.schema).string(1, player.version).string(2, player.sha256).u64(3, player.bytes);
  // The chained reads do not stop the function themselves; a failure shows only here, and without
  // this check a partly filled player would be returned.
  if (read.error()) return fail(*read.error());
  return player;
}

Result<Player> parse_player(std::string_view bytes) {
  auto value = parse_json(bytes);
  if (!value) return fail(value.error());
  return deserialize_player(*value);
}

Result<Signed> deserialize_signed(const Json& value) {
  auto record = open_record(value, kSignedShape);
  if (!record) return fail(record.error());
  Signed document;
  FieldReader read(*record);
  read.string(0, document.manifest).string(1, document.signature);
  if (read.error()) return fail(*read.error());
  return document;
}

namespace {

template <class Out>
void emit_player(Out& out, const Player& player) {
  out.begin_object()
      .member("schema", player.schema)
      .member("version", player.version)
      .member("sha256", player.sha256)
      .member("bytes", player.bytes)
      .end_object();
}

}  // namespace

Json player_to_json(const Player& player) {
  JsonBuilder builder;
  emit_player(builder, player);
  return builder.take();
}

void write_player(JsonWriter& writer, const Player& player) { emit_player(writer, player); }

}  // namespace velmora::offline
