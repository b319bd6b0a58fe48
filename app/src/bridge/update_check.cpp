/*
 * Finds, offers and installs a newer version of the application. `check` lets one run through at a
 * time and turns exceptions into a status; `run_check` then goes from manifest to question to
 * verified package to install, stopping at the first step that does not succeed. Each outside step
 * is a function in the options, which `make_update_service` fills with the real network, dialog
 * and installer. `spawn_update_check` starts the same check without waiting for it.
 */
#include "app/src/bridge/update_check.hpp"

#include <cstdlib>
#include <filesystem>

#include "app/src/bridge/bridge_env.hpp"
#include "app/src/offline/offline_http_client.hpp"
#include "app/src/pages/site_origins.hpp"
#include "core/src/net/https_client.hpp"
#include "framework/src/services/dialogs.hpp"
#include "framework/src/services/minisign.hpp"
#include "framework/src/services/opener.hpp"

namespace velmora::bridge {

namespace {

/// Largest package accepted; an installer image is far smaller.
constexpr std::size_t kMaxPackageBytes = 512u * 1024u * 1024u;

struct PromptText {
  std::string_view locale;
  std::string_view title;
  std::string_view message;  // the new version follows
  std::string_view install;
  std::string_view later;
};

// The first row is the fallback of `prompt_for`, so English must stay first.
constexpr PromptText kPrompts[] = {
    {"en", "Update available", "A new version of Velmora is available: ", "Install", "Later"},
    {"ja", "アップデートがあります", "Velmora の新しいバージョンがあります: ", "インストール", "後で"},
    {"ko", "업데이트 가능", "새 Velmora 버전이 있습니다: ", "설치", "나중에"},
    {"zh-CN", "有可用更新", "Velmora 有新版本: ", "安装", "稍后"},
    {"zh-TW", "有可用更新", "Velmora 有新版本: ", "安裝", "稍後"},
};

// Matches the whole tag: "zh-TW" finds its row, while "zh" or "en-US" falls back to row 0.
const PromptText& prompt_for(std::string_view locale) {
  for (const PromptText& prompt : kPrompts) {
    if (prompt.locale == locale) return prompt;
  }
  return kPrompts[0];
}

/// Clears the single-flight flag when the check ends, however it ends.
struct RunningFlag {
  // Refers to the service's own flag, so the service must outlive the check.
  std::atomic<bool>& flag;
  ~RunningFlag() { flag.store(false); }
};

}  // namespace

std::vector<std::string> release_file_urls(std::string_view origin, std::string_view file) {
  const std::string path = "/downloads/app/latest/" + std::string(file);
  std::vector<std::string> urls{std::string(origin) + path};
  for (std::string_view entry : SITE_ORIGINS) {
    // The comparison is exact: an origin written differently from its table entry, say with a
    // trailing slash, is asked first and the entry is asked again.
    if (entry != origin) urls.push_back(std::string(entry) + path);
  }
  urls.push_back(std::string(kReleaseDownloadBase) + std::string(file));
  return urls;
}

Task<std::string> UpdateService::check(std::string origin, std::string locale) {
  // Returns before the guard below exists. Were the guard made first, a "busy" call would clear
  // the flag of the check still running.
  if (running_.exchange(true)) co_return "busy";
  RunningFlag running{running_};
  // Set only once the check has won the flag; a "busy" call leaves it as it was.
  started_.store(true);
  try {
    co_return co_await run_check(std::move(origin), std::move(locale));
  } catch (const std::exception&) {
    co_return "unavailable";
  }
}

Task<std::string> UpdateService::run_check(std::string origin, std::string locale) {
  // Works on a copy, so the endpoints of this origin do not stay in the shared options.
  framework::UpdaterConfig config = options_.config;
  config.endpoints = release_file_urls(origin, "updater.json");
  // The key is tested before anything is fetched: without a usable one no package could be
  // verified, so the user is not asked either.
  if (!framework::parse_minisign_key(config.pubkey) || !options_.fetch_manifest) co_return "unavailable";

  auto found = co_await framework::check_for_update(config, options_.fetch_manifest);
  if (!found) co_return "unavailable";
  // The outer layer holds a failed check, the inner one is empty when there is nothing newer.
  if (!*found) co_return "current";
  const framework::UpdateManifest manifest = std::move(**found);

  // Without a confirm function the answer is no, so nothing is downloaded unasked.
  const bool wanted = options_.confirm ? co_await options_.confirm(manifest, locale) : false;
  if (!wanted) co_return "handled";

  auto verified = co_await framework::download_update(config, manifest, options_.fetch_package);
  if (!verified) co_return "install_failed";
  if (!options_.install) co_return "install_failed";
  auto install = options_.install;
  // The job owns its copy of the install function and the verified update, so it uses nothing of
  // this coroutine while it runs on the blocking pool.
  auto job = [install, update = std::move(*verified)] { return install(update); };
  auto installed = co_await run_blocking(std::move(job));
  co_return installed ? "handled" : "install_failed";
}

std::shared_ptr<UpdateService> make_update_service(const framework::App& app) {
  UpdateServiceOptions options;
  if (auto config = app.try_state<framework::UpdaterConfig>()) options.config = *config;
  // A configuration without a version takes the application's own, since the check needs one to
  // compare against.
  if (options.config.current_version.empty()) options.config.current_version = app.config().version;
  options.fetch_manifest = [](std::string url) { return net::https_get(std::move(url), net::kDocumentBodyLimit); };
  // Packages come over libcurl, which takes the system proxy afresh for every transfer.
  options.fetch_package = [](std::string url) -> Task<Result<std::string>> {
    auto client = offline::offline_http_client();
    if (!client) co_return fail(client.error());
    // Shared between this coroutine and the `piece` callback, which is moved into the transfer;
    // both must reach the same buffer.
    auto body = std::make_shared<std::string>();
    offline::OfflineHttpClient::Request request{.url = std::move(url)};
    auto head = [](const offline::HttpHead& head) -> Result<void> {
      // Refused at the head, so the text of an error page is never collected as a package.
      if (head.status != 200) return fail(offline::http_status_error(head.status));
      return {};
    };
    auto piece = [body](std::string_view bytes) -> Result<void> {
      // Tested before appending, so the buffer never exceeds the limit. 512 * 1024 * 1024 is
      // 536870912 bytes: exactly that many pass, one more fails with "size".
      if (body->size() + bytes.size() > kMaxPackageBytes) return fail("size");
      body->append(bytes);
      return {};
    };
    auto done = co_await (*client)->get(std::move(request), std::move(head), std::move(piece));
    if (!done) co_return fail(done.error());
    co_return std::move(*body);
  };
  options.confirm = [app](const framework::UpdateManifest& manifest, std::string locale) -> Task<bool> {
    const PromptText& text = prompt_for(locale);
    framework::MessageDialogOptions dialog;
    dialog.title = std::string(text.title);
    dialog.message = std::string(text.message) + manifest.version_text;
    if (!manifest.notes.empty()) dialog.message += "\n\n" + manifest.notes;
    dialog.buttons = framework::MessageButtons::yes_no;
    dialog.ok_label = std::string(text.install);
    dialog.cancel_label = std::string(text.later);
    co_return co_await framework::show_message(app, dialog);
  };
  framework::InstallTarget target;
  // The AppImage runtime sets this variable to the path of the image file. If it is unset or names
  // no regular file, `target.appimage` keeps its default.
  if (const char* image = std::getenv("APPIMAGE"); image != nullptr && std::filesystem::is_regular_file(image)) {
    target.appimage = std::filesystem::path(image);
  }
  if (auto data = app.data_dir()) target.download_dir = *data / "updates";
  target.open = [app](const std::string& file) { return app.opener().open(file); };
  // Captures `target` by value, because the install step runs long after this function has
  // returned.
  options.install = [target](const framework::VerifiedUpdate& update) { return framework::install_update(update, target); };
  return std::make_shared<UpdateService>(std::move(options));
}

void spawn_update_check(const framework::App& app, std::string origin, std::string locale) {
  auto env = app.try_state<BridgeEnv>();
  if (!env || !env->updates) return;
  auto service = env->updates;
  // The lambda captures nothing on purpose: the closure is gone once this statement ends, while
  // its parameters live in the coroutine frame. The `service` parameter also keeps the service
  // alive until the check is over.
  spawn([](std::shared_ptr<UpdateService> service, std::string origin, std::string locale) -> Task<void> {
    co_await service->check(std::move(origin), std::move(locale));
  }(std::move(service), std::move(origin), std::move(locale)));
}

}  // namespace velmora::bridge
