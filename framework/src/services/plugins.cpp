/*
 * Builds the plugin records for page dialogs, outgoing links and the name-only fs entry. The
 * scripts are constant text with a placeholder where the IPC object's property name goes, filled
 * in when a plugin is made. The page code looks that object up on window at call or click time, so
 * the object may appear after the script has run.
 */
#include "framework/src/services/plugins.hpp"

namespace velmora::framework {
namespace {

std::string with_ipc(std::string script) {
  const std::string marker = "IPC_GLOBAL";
  for (auto at = script.find(marker); at != std::string::npos; at = script.find(marker, at)) {
    script.replace(at, marker.size(), kIpcGlobal);
    // Continuing after the inserted name keeps the search from matching inside it, so the loop
    // ends whatever kIpcGlobal holds.
    at += kIpcGlobal.size();
  }
  return script;
}

// alert shows nothing itself: it asks the dialog command, which pages are not granted.
// confirm cannot block, so it yields a Promise of whether OK was chosen.
constexpr const char* kDialogScript = R"JS((function () {
  var call = function (payload) {
    var ipc = window.IPC_GLOBAL;
    return ipc ? ipc.invoke('plugin:dialog|message', payload) : Promise.reject('no ipc');
  };
  window.alert = function (message) {
    call({ message: String(message) }).catch(function () {});
  };
  window.confirm = function (message) {
    return call({ message: String(message), buttons: 'OkCancel' }).then(
      function (answer) { return answer === true || answer === 'Ok'; },
      function () { return false; });
  };
})();)JS";

// The closest call walks up from the clicked element, so an image inside a link counts. The scheme
// is tested before preventDefault, so a link with another scheme, such as file:, keeps the page's
// normal handling.
constexpr const char* kOpenerScript = R"JS((function () {
  document.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var target = event.target;
    var link = target && target.closest ? target.closest('a') : null;
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(link.href, window.location.href); } catch (e) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var ipc = window.IPC_GLOBAL;
    if (ipc) ipc.invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();)JS";

}  // namespace

Plugin dialog_plugin() { return Plugin{"dialog", {}, {with_ipc(kDialogScript)}}; }
Plugin opener_plugin() { return Plugin{"opener", {}, {with_ipc(kOpenerScript)}}; }
Plugin fs_plugin() { return Plugin{"fs", {}, {}}; }

}  // namespace velmora::framework
