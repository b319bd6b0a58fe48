// The site page script: injected at document start into the main window, it installs itself
// only in the top frame of a page of one of the two site origins. It gives the site
// `window.velmoraApp` (version, platform, capabilities and `call`), a user-agent token,
// the "ready" signal with the page's locale, element fullscreen and file downloads emulated
// over bridge calls (the web view drops both), screen-orientation lock and unlock, the
// site's colour theme for the application's own pages, and hides the site's links to its
// download page. Every native call is the IPC command "bridge" with {method, args}.
#include "app/src/shell/page_script.hpp"

namespace velmora::shell {
namespace {

// Theme reports are chained on `themeWrites`, whose links swallow failures, so one failed write
// does not block the next; a failure clears `lastThemeKey` only if no newer snapshot has replaced
// it. `call` waits for that chain before `location.assign`, so the colours have been sent, or have
// failed, before a local page opens. Fullscreen on a second element first leaves the first,
// restoring the inline style kept in its dataset. Downloads are converted in steps of 0x8000
// bytes, as `apply` passes each byte as an argument: 70000 bytes take steps of 32768, 32768 and
// 4464.
constexpr std::string_view kSource = R"JS((() => {
  'use strict';
  const ORIGINS = __ORIGINS__;
  const VERSION = '__VERSION__';
  const PLATFORM = '__PLATFORM__';
  const LOCAL = '__LOCAL__';
  if (window.top !== window || !ORIGINS.includes(location.origin) || window.velmoraApp) return;

  // The IPC object is looked up at each call; a missing one rejects like a failed call.
  const invoke = (method, args) => {
    try {
      return window.__VELMORA_IPC__.invoke('bridge', { method, args: args == null ? {} : args });
    } catch (error) {
      return Promise.reject(error);
    }
  };
  const whenParsed = (run) => {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run, { once: true });
    else run();
  };

  // Only what page scripts read changes; requests keep the engine's own user agent.
  const userAgent = navigator.userAgent + ' VelmoraApp/' + VERSION;
  Object.defineProperty(Navigator.prototype, 'userAgent', { configurable: true, get: () => userAgent });

  const ready = () => {
    const locale = document.documentElement.getAttribute('data-locale');
    if (locale) invoke('ready', { locale }).catch(() => {});
  };
  whenParsed(ready);
  window.addEventListener('pageshow', (event) => {
    if (event.persisted) ready();
  });

  const TOKENS = ['primary', 'on-primary', 'primary-container', 'on-primary-container', 'secondary-container',
    'on-secondary-container', 'tertiary-container', 'on-tertiary-container', 'surface', 'on-surface',
    'on-surface-variant', 'surface-container-lowest', 'surface-container-low', 'surface-container',
    'surface-container-high', 'surface-container-highest', 'outline', 'outline-variant', 'error',
    'inverse-surface', 'inverse-on-surface'];
  let lastThemeKey = '';
  let themeWrites = Promise.resolve();
  // Never rejects; theme writes of one page reach the native side one at a time, in order.
  const reportTheme = () => {
    const root = document.documentElement;
    const style = getComputedStyle(root);
    const colors = {};
    for (const token of TOKENS) colors[token] = style.getPropertyValue('--md-sys-color-' + token).trim();
    if (!colors.primary) return themeWrites;
    const snapshot = { dark: root.getAttribute('data-theme') === 'dark' };
    const preference = root.getAttribute('data-theme-preference');
    if (preference !== null) snapshot.preference = preference;
    snapshot.colors = colors;
    const key = JSON.stringify(snapshot);
    if (key === lastThemeKey) return themeWrites;
    lastThemeKey = key;
    themeWrites = themeWrites.then(() => invoke('theme', snapshot)).then(() => {}, () => {
      // Sent again at the next trigger, not at once.
      if (lastThemeKey === key) lastThemeKey = '';
    });
    return themeWrites;
  };

  const localRoutes = new Map([
    ['openGameAccount', (args) => 'save.html?key=' + encodeURIComponent(args?.key ?? '') +
      (args?.fromAccount ? '&from=account' : '')],
    ['openOfflineStories', () => 'offline-stories.html'],
    ['addGameAccount', (args) => (args?.fromAccount ? 'import.html?from=account' : 'import.html')],
  ]);
  const call = (method, args) => {
    const route = localRoutes.get(method);
    if (!route) return invoke(method, args);
    return reportTheme().then(() => {
      location.assign(LOCAL + route(args));
      return null;
    });
  };
  const capabilities = ['accountKeysV1', 'saveSnapshotV1', 'songProgressCountsV1', 'appUpdateV1',
    'saveAutomationV1', 'saveAutomationV2', 'offlineQueueV1'];
  if (PLATFORM === 'android' || PLATFORM === 'ios') capabilities.push('audioPlaybackV1');
  window.velmoraApp = Object.freeze({ version: VERSION, platform: PLATFORM,
    capabilities: Object.freeze(capabilities), call });

  let fullscreenElement = null;
  const FULLSCREEN_STYLE = [['position', 'fixed'], ['inset', '0'], ['width', '100vw'], ['height', '100dvh'],
    ['max-width', 'none'], ['max-height', 'none'], ['margin', '0'], ['z-index', '2147483647']];
  const announce = (element) => {
    document.dispatchEvent(new Event('fullscreenchange'));
    element.dispatchEvent(new Event('fullscreenchange', { bubbles: true }));
  };
  const leaveFullscreen = () => {
    const element = fullscreenElement;
    if (!element) return;
    fullscreenElement = null;
    element.removeAttribute('data-app-fullscreen');
    element.style.cssText = element.dataset.appFullscreenStyle ?? '';
    delete element.dataset.appFullscreenStyle;
    invoke('fullscreen', { active: false }).catch(() => {});
    announce(element);
  };
  Element.prototype.requestFullscreen = function requestFullscreen() {
    if (fullscreenElement === this) return Promise.resolve();
    leaveFullscreen();
    fullscreenElement = this;
    this.dataset.appFullscreenStyle = this.style.cssText;
    this.setAttribute('data-app-fullscreen', '');
    for (const [name, value] of FULLSCREEN_STYLE) this.style.setProperty(name, value, 'important');
    invoke('fullscreen', { active: true }).catch(() => {});
    announce(this);
    return Promise.resolve();
  };
  Document.prototype.exitFullscreen = function exitFullscreen() {
    leaveFullscreen();
    return Promise.resolve();
  };
  Object.defineProperty(Document.prototype, 'fullscreenEnabled', { configurable: true, get: () => true });
  Object.defineProperty(Document.prototype, 'fullscreenElement', { configurable: true, get: () => fullscreenElement });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && fullscreenElement) leaveFullscreen();
  });

  const orientation = screen.orientation;
  if (orientation) {
    orientation.lock = (value) => invoke('orientation', { orientation: value }).then(() => {});
    orientation.unlock = () => {
      invoke('orientation', { orientation: 'any' }).catch(() => {});
    };
  }

  const watchTheme = () => {
    reportTheme();
    new MutationObserver(() => reportTheme()).observe(document.documentElement,
      { attributes: true, attributeFilter: ['data-theme', 'data-theme-preference', 'data-seed'] });
    document.addEventListener('astro:after-swap', () => reportTheme());
  };
  whenParsed(watchTheme);

  const base64 = (bytes) => {
    let text = '';
    for (let at = 0; at < bytes.length; at += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(at, at + 0x8000));
    }
    return btoa(text);
  };
  const saveDownload = async (url, name) => {
    const blob = await (await fetch(url)).blob();
    const bytes = new Uint8Array(await blob.arrayBuffer());
    await invoke('download', { name, type: blob.type, data: base64(bytes) });
  };
  const handleDownloads = () => {
    const style = document.createElement('style');
    style.textContent = '.nav li:has(> a[href$="/download/"]), .nav a[href$="/download/"] { display: none !important; }';
    document.documentElement.appendChild(style);
    document.addEventListener('click', (event) => {
      if (!(event.target instanceof Element)) return;
      const link = event.target.closest('a[download]');
      const href = link?.href;
      if (typeof href !== 'string' || !href) return;
      let url;
      try {
        url = new URL(href, location.href);
      } catch {
        return;
      }
      if (url.protocol !== 'blob:' && url.protocol !== 'data:' && url.origin !== location.origin) return;
      event.preventDefault();
      const name = link.getAttribute('download') || url.pathname.split('/').pop() || 'download';
      saveDownload(url.href, name).catch(() => {});
    }, true);
  };
  whenParsed(handleDownloads);
})();
)JS";

}  // namespace

// The view points at constant storage and stays valid for the whole process. The text still holds
// its placeholders and must go through `fill_page_script` before it runs: an unfilled
// `__ORIGINS__` is an undefined name, which throws before the origin test and leaves the page
// without `window.velmoraApp`. A placeholder renamed in the script must be renamed in
// `fill_page_script` too, because a name that is not found there is skipped without an error. The
// raw string ends at its `)JS"` delimiter, so the script itself must not contain that sequence.
std::string_view page_script_source() { return kSource; }

}  // namespace velmora::shell
