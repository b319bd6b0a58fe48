/*
 * Produces the text of the two IPC scripts by filling placeholders in fixed templates, and turns
 * base URLs into WebKit patterns. The templates pair up by a number: the page-world script files
 * each call's resolve and reject under a fresh id, the relay sends that id back beside the
 * handler's envelope, and the entry is removed when its reply comes, so replies may arrive in any
 * order. The envelope travels as JSON text inside JSON, hence the second parse. Nothing is kept on
 * the native side between calls.
 */
#include "framework/src/gtk/ipc_scripts.hpp"

#include "base/json.hpp"
#include "framework/src/core/backend.hpp"

namespace velmora::framework::gtk {

namespace {

// The wrapper captures every global it relies on at document start, before any page script
// could replace them, and defines the IPC object read-only and non-configurable.
constexpr std::string_view kPageWorld = R"js((() => {
  const name = "@GLOBAL@";
  if (Object.prototype.hasOwnProperty.call(window, name)) return;
  const doc = document;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const Event_ = CustomEvent;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const Promise_ = Promise;
  const pending = new Map();
  let next = 0;
  listen.call(doc, "velmora-ipc-reply", (event) => {
    let reply;
    try { reply = parse(String(event.detail)); } catch (e) { return; }
    const entry = reply && pending.get(reply.id);
    if (!entry) return;
    pending.delete(reply.id);
    let envelope;
    try { envelope = parse(String(reply.envelope)); } catch (e) { envelope = null; }
    if (envelope && envelope.ok === true) entry.resolve(envelope.value);
    else entry.reject(envelope && typeof envelope.error === "string" ? envelope.error : "invalid ipc reply");
  });
  const invoke = (cmd, payload) => new Promise_((resolve, reject) => {
    const id = ++next;
    let detail;
    try {
      detail = stringify({ id, cmd: String(cmd), payload: payload === undefined ? null : payload });
    } catch (e) {
      reject(String(e && e.message || e));
      return;
    }
    pending.set(id, { resolve, reject });
    dispatch.call(doc, new Event_("velmora-ipc-request", { detail }));
  });
  Object.defineProperty(window, name, {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false });
})();
)js";

// Runs in the isolated world: page globals are not visible here and page scripts cannot
// reach `window.webkit`.
constexpr std::string_view kRelay = R"js((() => {
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.@HANDLER@;
  if (!handler) return;
  const key = @KEY@;
  document.addEventListener("velmora-ipc-request", (event) => {
    let request;
    try { request = JSON.parse(String(event.detail)); } catch (e) { return; }
    if (!request || typeof request.id !== "number") return;
    const id = request.id;
    const answer = (envelope) => document.dispatchEvent(new CustomEvent("velmora-ipc-reply", {
      detail: JSON.stringify({ id, envelope: String(envelope) }) }));
    const body = JSON.stringify({ cmd: request.cmd, payload: request.payload, key });
    handler.postMessage({ url: location.href, body }).then(answer, (error) =>
      answer(JSON.stringify({ ok: false, error: String(error && error.message || error) })));
  });
})();
)js";

// `what` must not be empty: an empty string matches at every position and the loop would not end.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement that itself contains `what` is
  // not expanded again.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// "scheme://host/..." → "scheme://host/*".
std::string pattern_of(std::string_view base) {
  auto scheme_end = base.find("://");
  if (scheme_end == std::string_view::npos) return std::string(base);
  auto host_end = base.find('/', scheme_end + 3);
  return std::string(base.substr(0, host_end)) + "/*";
}

}  // namespace

// The placeholder stands between quotes in the template and is filled without escaping, so the
// name must not contain a quote or a backslash.
std::string page_world_ipc_script() { return replace_all(std::string(kPageWorld), "@GLOBAL@", kIpcGlobal); }

std::string relay_ipc_script(std::string_view invoke_key) {
  // The handler name follows a dot in the template, so it has to be a valid JavaScript property
  // name. It is filled in before the key, so nothing in the key's own text can be taken for this
  // placeholder.
  auto script = replace_all(std::string(kRelay), "@HANDLER@", kIpcHandler);
  std::string key;
  // `@KEY@` has no quotes around it in the template: the text put there must be a complete string
  // literal, quotes and escapes included.
  write_json_string(invoke_key, key);
  return replace_all(std::move(script), "@KEY@", key);
}

// The app's pattern is added unconditionally, so the list is never empty; to WebKit an empty one
// would mean every page. Duplicates are kept.
std::vector<std::string> script_allow_list(std::string_view app_base, const std::vector<std::string>& scheme_bases,
                                           const std::vector<std::string>& origins) {
  std::vector<std::string> patterns;
  patterns.push_back(pattern_of(app_base));
  for (const auto& base : scheme_bases) patterns.push_back(pattern_of(base));
  for (const auto& origin : origins) patterns.push_back(pattern_of(origin));
  return patterns;
}

}  // namespace velmora::framework::gtk
