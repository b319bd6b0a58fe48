#include "app/src/offline/download_job.hpp"

#include <array>

#include "app/src/offline/json_builder.hpp"
#include "base/json_record.hpp"

namespace velmora::offline {
namespace {

constexpr std::array<std::string_view, 4> kStateNames = {"queued", "downloading", "paused", "failed"};
constexpr std::string_view kJobKeys[] = {"title", "state", "error", "update"};
constexpr std::string_view kTargetFields[] = {"server", "chapter", "episode"};

std::optional<DownloadState> state_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == name) return static_cast<DownloadState>(i);
  }
  return std::nullopt;
}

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

bool is_job_key(std::string_view key) {
  for (std::string_view k : kJobKeys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

std::string_view download_state_name(DownloadState state) noexcept {
  return kStateNames[static_cast<std::size_t>(state)];
}

Result<RequestItem> deserialize_request_item(const JsonObject& members) {
  const Json holder(members);  // the record borrows the value it reads
  auto record = JsonRecord::open(holder, kTargetFields, "struct RequestItem");
  if (!record) return fail(record.error());
  RequestItem item;
  auto server = record->string(0);
  if (!server) return fail(server.error());
  item.server = std::move(*server);
  auto chapter = record->string(1);
  if (!chapter) return fail(chapter.error());
  item.chapter = std::move(*chapter);
  auto episode = record->optional_string(2);
  if (!episode) return fail(episode.error());
  item.episode = std::move(*episode);
  return item;
}

Result<DownloadJob> deserialize_download_job(const Json& value) {
  const JsonObject* object = value.if_object();
  if (object == nullptr) {
    return fail("invalid type: " + std::string(json_kind_name(value)) + ", expected struct DownloadJob");
  }
  DownloadJob job;
  JsonObject target_members;
  bool has_title = false;
  bool has_state = false;
  for (const auto& [key, member] : *object) {
    if (is_job_key(key) && object->was_repeated(key)) return fail("duplicate field `" + key + "`");
    if (key == "title") {
      const std::string* title = member.if_string();
      if (title == nullptr) return fail("invalid type: " + std::string(json_kind_name(member)) + ", expected a string for field `title`");
      job.title = *title;
      has_title = true;
    } else if (key == "state") {
      auto state = read_state(member);
      if (!state) return fail(state.error());
      job.state = *state;
      has_state = true;
    } else if (key == "error") {
      if (!member.is_null()) {
        const std::string* error = member.if_string();
        if (error == nullptr) return fail("invalid type: " + std::string(json_kind_name(member)) + ", expected a string for field `error`");
        job.error = *error;
      }
    } else if (key == "update") {
      auto update = member.if_bool();
      if (!update) return fail("invalid type: " + std::string(json_kind_name(member)) + ", expected a boolean for field `update`");
      job.update = *update;
    } else {
      target_members.set(key, member);
      if (object->was_repeated(key)) target_members.note_repeated(key);
    }
  }
  if (!has_title) return fail("missing field `title`");
  if (!has_state) return fail("missing field `state`");
  auto target = deserialize_request_item(target_members);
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
