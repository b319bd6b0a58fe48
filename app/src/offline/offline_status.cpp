/*
 * Turns the offline library into the JSON the status page reads, and picks local pictures for
 * installed chapters. The full reply takes the library lock first and keeps it while it measures
 * disk use, rewrites copies of the packages and, near the end, takes the transfer lock. A
 * thumbnail address becomes a path and query, then a resource name, then a digest, and the cover
 * URL is built from that digest. The code reads the library without changing it.
 */
#include "app/src/offline/offline_status.hpp"

#include <array>
#include <cctype>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <map>
#include <system_error>

#include "app/src/offline/cover_scheme.hpp"
#include "app/src/offline/localized_text.hpp"
#include "app/src/offline/scheme_path.hpp"

namespace velmora::offline {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 4> kBackgroundMarkers = {"/bg/", "/scenario/background/", "/Adv/Stage/",
                                                                "/game/background/"};
// Only the path of this base matters: relative thumbnails resolve against the site root.
constexpr std::string_view kThumbnailBase = "https://site.invalid/";

// The URL depends on the digest alone, so resources sharing one object share one cover URL. A
// reference whose digest the chapter does not list, or whose object is no cover image, gives none.
std::optional<std::string> object_cover(const Chapter& chapter, const Reference& reference) {
  const auto object = chapter.objects.find(reference.sha256);
  if (object == chapter.objects.end() || !is_cover_image_type(object->second.media_type)) return std::nullopt;
  return cover_object_url(reference.sha256);
}

// Site addresses follow the URL standard, which takes spaces, non-ASCII names and a few other
// bytes in a path and percent-encodes them; the strict URI grammar refuses them. Encoding
// them first gives the same path after `decode_scheme_path`.
// A "%" that starts no escape stays a "%" there, and so it does here.
std::string encode_loose_bytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // "?", "#" and "/" are left out on purpose: they pass through unencoded and still split the
  // address into path, query and fragment.
  constexpr std::string_view kLoose = "\"<>\\^`{|}";
  // The cast matters: `std::isxdigit` is undefined for a negative char, which a non-ASCII byte can
  // be.
  const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // An escape needs two hex digits after the "%". So "a%20b" stays as it is, "50%zz" becomes
    // "50%25zz", and a cut-off "%4" at the end becomes "%254".
    const bool stray_percent = c == '%' && !(i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2]));
    // Works byte by byte, so a UTF-8 "é" (C3 A9) becomes "%C3%A9" and a space becomes "%20".
    if (byte <= 0x20 || byte >= 0x7F || stray_percent || kLoose.find(c) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<boost::urls::url> thumbnail_url(std::string_view raw) {
  const std::string thumbnail = encode_loose_bytes(raw);
  // Copied into an owning url, because the parse result only views `thumbnail`, which ends with
  // this function. An address without a scheme fails here and is tried as a reference below.
  if (auto absolute = boost::urls::parse_uri(thumbnail)) return boost::urls::url(*absolute);
  auto relative = boost::urls::parse_uri_reference(thumbnail);
  if (!relative) return std::nullopt;
  boost::urls::url resolved;
  if (!boost::urls::resolve(boost::urls::parse_uri(kThumbnailBase).value(), *relative, resolved)) return std::nullopt;
  return resolved;
}

bool has_background_marker(std::string_view name) {
  for (std::string_view marker : kBackgroundMarkers) {
    if (name.find(marker) != std::string_view::npos) return true;
  }
  return false;
}

// The package as the status document shows it: episode manifests dropped, thumbnails
// turned into local cover URLs where the chapter holds the picture.
Package installed_package(const Chapter& chapter) {
  // A copy, so the edits below never reach the stored chapter.
  Package package = chapter.package;
  std::optional<std::string> first_episode_cover;
  for (Episode& episode : package.episodes) {
    episode.manifest.reset();
    if (episode.thumbnail) {
      // An episode thumbnail without a local picture becomes empty here; the original address is
      // not kept.
      episode.thumbnail = cover_url(chapter, *episode.thumbnail);
      // Assigning an empty cover leaves this unset, so the first episode that really has a local
      // picture wins, not simply the first episode.
      if (!first_episode_cover) first_episode_cover = episode.thumbnail;
    }
  }
  std::optional<std::string> thumbnail;
  if (package.thumbnail) thumbnail = cover_url(chapter, *package.thumbnail);
  if (!thumbnail) thumbnail = first_episode_cover;
  if (!thumbnail) thumbnail = background_cover(chapter);
  package.thumbnail = std::move(thumbnail);
  return package;
}

std::uint64_t stored_bytes(const Library& library) {
  // One size per digest; when chapters share a digest the last chapter's record counts.
  std::map<std::string_view, std::uint64_t> sizes;
  for (const auto& [key, chapter] : library.chapters) {
    // The map's keys are views into the digests of `library`, which must therefore stay unchanged
    // until the sum is done; the caller's library lock sees to that.
    for (const auto& [digest, object] : chapter.objects) sizes.insert_or_assign(digest, object.bytes);
  }
  std::uint64_t total = 0;
  for (const auto& [digest, bytes] : sizes) total += bytes;
  return total;
}

Json optional_player(const std::optional<Player>& player) { return player ? player_to_json(*player) : Json(); }

}  // namespace

std::optional<std::string> cover_url(const Chapter& chapter, std::string_view thumbnail) {
  const auto url = thumbnail_url(thumbnail);
  if (!url) return std::nullopt;
  const auto path = decode_scheme_path(url->encoded_path());
  if (!path) return std::nullopt;
  auto found = chapter.resources.end();
  // The path is looked up decoded but the query as encoded in the address. A match here settles
  // the resource: if its object is no cover image, the result is none and the plain path is not
  // tried.
  if (url->has_query()) found = chapter.resources.find(*path + "?" + std::string(url->encoded_query()));
  if (found == chapter.resources.end()) found = chapter.resources.find(*path);
  if (found == chapter.resources.end()) return std::nullopt;
  return object_cover(chapter, found->second);
}

std::optional<std::string> background_cover(const Chapter& chapter) {
  for (const auto& [name, reference] : chapter.resources) {
    if (!has_background_marker(name)) continue;
    // A marked resource without a usable image does not end the search; the next name is tried.
    if (auto cover = object_cover(chapter, reference)) return cover;
  }
  return std::nullopt;
}

std::uint64_t folder_size(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code error;
  // The error-code forms keep a failed listing from throwing. If the walk breaks off midway, the
  // bytes counted so far are returned.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code entry_error;
    // Reads the entry itself, not a link's target; following links could count files outside the
    // folder or recurse without end.
    const fs::file_status status = it->symlink_status(entry_error);
    if (entry_error || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      total += folder_size(it->path());
      continue;
    }
    const std::uintmax_t size = it->file_size(entry_error);
    // On failure `file_size` returns the largest value of its type, and adding that would corrupt
    // the total. A file deleted during the walk is simply left out.
    if (!entry_error) total += size;
  }
  return total;
}

Json offline_transfer_reply(OfflineState& state) {
  auto transfer = state.transfer.lock();
  return *transfer ? transfer_to_json(**transfer) : Json();
}

Json offline_stories_reply(OfflineState& state) {
  // Held until the reply is built, so the size, chapters and queue describe one state. A caller
  // already holding the transfer lock would break the lock order.
  auto library = state.library.lock();
  // While a kept-aside library holds the clean-ups, the object store also holds what only
  // that document lists: count the files as they are on disk.
  const std::uint64_t object_bytes = unreadable_library_holds_cleanup(state.root)
                                         ? folder_size(state.root / "objects")
                                         : stored_bytes(*library);
  const std::uint64_t bytes =
      object_bytes + folder_size(state.root / "players") + folder_size(state.root / "partial-assets");

  JsonArray installed;
  installed.reserve(library->chapters.size());
  for (const auto& [key, chapter] : library->chapters) {
    JsonObject entry;
    entry.set("key", Json(key));
    entry.set("server", Json(chapter.server));
    entry.set("package", package_to_json(installed_package(chapter)));
    installed.push_back(Json(std::move(entry)));
  }
  JsonObject catalogs;
  for (const auto& [key, catalog] : library->catalogs) catalogs.set(key, catalog_to_json(catalog));
  JsonArray queue;
  queue.reserve(library->queue.size());
  for (const DownloadJob& job : library->queue) queue.push_back(download_job_to_json(job));

  JsonObject reply;
  reply.set("installed", Json(std::move(installed)));
  reply.set("catalogs", Json(std::move(catalogs)));
  reply.set("bytes", Json(bytes));
  reply.set("player", optional_player(library->active));
  reply.set("pendingPlayer", optional_player(library->pending));
  // Takes the transfer lock while the library lock is held, which is the permitted order.
  reply.set("transfer", offline_transfer_reply(state));
  reply.set("queue", Json(std::move(queue)));
  reply.set("queuePaused", Json(library->queue_paused));
  return Json(std::move(reply));
}

std::vector<OfflineTarget> update_targets(const std::vector<OfflineTarget>& targets, const Library& library,
                                          std::string_view locale) {
  std::vector<OfflineTarget> out;
  for (const OfflineTarget& target : targets) {
    // Looked up by the chapter the request names, before it is replaced below. Targets that are
    // not installed are dropped silently, and repeated ones stay repeated.
    const auto found = library.chapters.find(chapter_key(target.server, target.chapter));
    if (found == library.chapters.end()) continue;
    const Package& package = found->second.package;
    OfflineTarget item = target;
    // For these servers a target is rewritten to the group: a package with id "e7" in group "g3"
    // goes out as chapter "g3", episode "e7". Targets of other servers keep their own chapter and
    // episode.
    if (target.server == "jp" || target.server == "intl") {
      if (!package.group_id) continue;
      item.chapter = *package.group_id;
      item.episode = package.id;
    }
    item.title = localized_text(package.title, locale);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace velmora::offline
