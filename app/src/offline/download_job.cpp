/*
 * Converts queued downloads between their stored JSON object and `DownloadJob`. Reading opens the
 * same object twice, once for the job's own fields and once for the target's, because the target
 * lies flat beside them. Writing goes through one template that feeds either a `JsonBuilder` or a
 * `JsonWriter`, so the built value and the streamed text have the same keys in the same order.
 */
#include "app/src/offline/download_job.hpp"

#include <array>

#include "app/src/offline/json_builder.hpp"
#include "app/src/offline/record_form.hpp"

namespace velmora::offline {
namespace {

// The position of a name is the numeric value of its `DownloadState`, and both directions rely on
// it: "paused" at index 2 is read as `paused` = 2 and written back from there. A new state needs
// its name at the matching place, and the error texts in `read_state` spell the list out again.
constexpr std::array<std::string_view, 4> kStateNames = {"queued", "downloading", "paused", "failed"};
// Positions in this list are the field numbers used when reading, so field 3 is "update".
constexpr std::string_view kJobFields[] = {"title", "state", "error", "update"};
constexpr std::string_view kTargetFields[] = {"server", "chapter", "episode"};
// Only the object form is read (checked before opening), so no array length applies.
constexpr RecordShape kJobShape{kJobFields, "struct DownloadJob", 0};
constexpr RecordShape kTargetShape{kTargetFields, "struct RequestItem", 0};

std::optional<DownloadState> state_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == name) return static_cast<DownloadState>(i);
  }
  return std::nullopt;
}

// Two spellings give the same state: "paused" as a plain text, or {"paused": null}. An object with
// no member or with several falls through to the last error, which names the kind of value found.
Result<DownloadState> read_state(const Json& value) {
  if (const std::string* name = value.if_string()) {
    if (auto state = state_from_name(*name)) return *state;
    return fail("unknown variant `" + *name + "`, expected one of `queued`, `downloading`, `paused`, `failed`");
  }
  if (const JsonObject* object = value.if_object(); object != nullptr && object->size() == 1) {
    const auto& [name, inner] = *object->begin();
    auto state = state_from_name(name);
    if (!state) return fail("unknown variant `" + name + "`, expected one of `queued`, `downloading`, `paused`, `failed`");
    if (!inner.is_null()) return fail("invalid type: " + std::string(json_kind_name(inner)) + ", expected unit variant");
    return *state;
  }
  return fail("invalid type: " + std::string(json_kind_name(value)) + ", expected enum DownloadState");
}

// The target's three fields among the members of one stored job; the job's own keys are
// unknown keys here, as the target's are to the job's reading.
Result<RequestItem> read_request_item(const Json& members) {
  auto record = open_record(members, kTargetShape);
  if (!record) return fail(record.error());
  RequestItem item;
  FieldReader read(*record);
  read.string(0, item.server).string(1, item.chapter).optional_string(2, item.episode);
  if (read.error()) return fail(*read.error());
  return item;
}

}  // namespace

std::string_view download_state_name(DownloadState state) noexcept {
  return kStateNames[static_cast<std::size_t>(state)];
}

Result<RequestItem> deserialize_request_item(const JsonObject& members) {
  return read_request_item(Json(members));  // the record borrows the value it reads
}

Result<DownloadJob> deserialize_download_job(const Json& value) {
  if (!value.is_object()) {
    return fail("invalid type: " + std::string(json_kind_name(value)) + ", expected struct DownloadJob");
  }
  auto record = open_record(value, kJobShape);
  if (!record) return fail(record.error());
  DownloadJob job;
  FieldReader read(*record);
  read.string(0, job.title).nested(1, job.state, read_state).optional_string(2, job.error);
  if (read.error()) return fail(*read.error());
  // An absent field keeps the default false; a present one that does not read as a boolean fails
  // the whole job.
  if (record->has(3)) {
    auto update = record->boolean(3);
    if (!update) return fail(update.error());
    job.update = *update;
  }
  // The target comes second, so a job with both an unknown state and a missing server reports the
  // state.
  auto target = read_request_item(value);
  if (!target) return fail(target.error());
  job.target = std::move(*target);
  return job;
}

namespace {

template <class Out>
void emit_download_job(Out& out, const DownloadJob& job) {
  out.begin_object().member("server", job.target.server).member("chapter", job.target.chapter);
  if (job.target.episode) out.member("episode", *job.target.episode);
  out.member("title", job.title).member("state", download_state_name(job.state));
  if (job.error) out.member("error", *job.error);
  out.member("update", job.update).end_object();
}

}  // namespace

Json download_job_to_json(const DownloadJob& job) {
  JsonBuilder builder;
  emit_download_job(builder, job);
  return builder.take();
}

void write_download_job(JsonWriter& writer, const DownloadJob& job) { emit_download_job(writer, job); }

}  // namespace velmora::offline
