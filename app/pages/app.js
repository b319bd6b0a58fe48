// The shared module of the local pages: the only way to the native side, plus what every page
// shares (texts, formatting, theme, icons, snackbar, top bar, failure texts, releases).
import strings from "./strings.js";

const LOCALES = ["en", "ja", "ko", "zh-CN", "zh-TW"];
// The two site origins, primary first; the "appInfo" reply carries the same list.
const ORIGINS = ["https://velmora.app", "https://cn.velmora.app"];
const TOKENS = [
  "primary", "on-primary", "primary-container", "on-primary-container",
  "secondary-container", "on-secondary-container", "tertiary-container",
  "on-tertiary-container", "surface", "on-surface", "on-surface-variant",
  "surface-container-lowest", "surface-container-low", "surface-container",
  "surface-container-high", "surface-container-highest", "outline", "outline-variant",
  "error", "inverse-surface", "inverse-on-surface",
];
// The name under which the application injects its IPC object at document start.
const IPC = "__VELMORA_IPC__";

export const RELEASES = [
  { id: "com.bushiroad.sirius", name: "releaseJp", emblem: "release-bushimo.svg" },
  { id: "com.bilibili.sirius.official", name: "releaseIntlOfficial", emblem: "release-bilibili.svg" },
  { id: "com.bilibili.sirius", name: "releaseIntlStore", emblem: "release-bilibili.svg" },
];

function localeOf(tag) {
  const text = (tag || "en").toLowerCase();
  if (text.startsWith("ja")) return "ja";
  if (text.startsWith("ko")) return "ko";
  if (/^zh-(tw|hk|mo|hant)/.test(text)) return "zh-TW";
  if (text.startsWith("zh")) return "zh-CN";
  return "en";
}

const browserLocale = localeOf(navigator.language);
const darkQuery = matchMedia("(prefers-color-scheme: dark)");

export let info = { origins: [...ORIGINS], chosen: null, locale: null, theme: null };
export let locale = browserLocale;

export function call(method, args = {}) {
  const ipc = window[IPC];
  if (!ipc || typeof ipc.invoke !== "function") {
    return Promise.reject(new Error("app_unavailable"));
  }
  return ipc.invoke("bridge", { method, args });
}

export function t(key, params = {}) {
  const own = (table) => (table && Object.hasOwn(table, key) ? table[key] : undefined);
  let text = own(strings[locale]);
  if (text == null) text = own(strings.en);
  if (text == null) text = key;
  return String(text).replace(/\{(\w+)\}/g, (_, name) => {
    const value = params && Object.hasOwn(params, name) ? params[name] : undefined;
    return value == null ? "" : String(value);
  });
}

export function number(value) {
  if (value == null) return "—";
  return new Intl.NumberFormat(locale).format(value);
}

export function date(value, time = false) {
  if (value == null) return "";
  const options = time
    ? { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }
    : { year: "numeric", month: "short", day: "numeric" };
  return new Intl.DateTimeFormat(locale, options).format(new Date(value));
}

export function escape(value) {
  return String(value ?? "")
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

export function icon(name, extra = "") {
  return `<svg class="icon ${escape(extra)}" aria-hidden="true"><use href="icons.svg#${escape(name)}"></use></svg>`;
}

let snackbarTimer = null;

export function snackbar(message, options = {}) {
  let element = document.querySelector(".snackbar");
  if (!element) {
    element = document.createElement("div");
    element.className = "snackbar";
    element.setAttribute("role", "status");
    document.body.append(element);
  }
  element.textContent = String(message ?? "");
  const action = options.action;
  if (action) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "button button--text";
    button.textContent = action.label;
    button.addEventListener("click", () => {
      element.hidden = true;
      action.run();
    });
    element.append(button);
  }
  element.hidden = false;
  clearTimeout(snackbarTimer);
  snackbarTimer = setTimeout(() => {
    element.hidden = true;
  }, action ? 8000 : 4000);
}

export function site() {
  return info.chosen || info.origins[0];
}

export function openSite(path) {
  location.assign(site() + String(path).replace("{locale}", locale));
}

export function returnToSavePage(page, hasParent) {
  if (hasParent && history.length > 1) history.back();
  else location.replace(page);
}

function applyTheme() {
  const root = document.documentElement;
  const theme = info.theme && typeof info.theme === "object" ? info.theme : null;
  const dark = theme && typeof theme.dark === "boolean" && theme.preference !== "system"
    ? theme.dark
    : darkQuery.matches;
  root.dataset.theme = dark ? "dark" : "light";
  const colors = theme && theme.dark === dark && theme.colors && typeof theme.colors === "object"
    ? theme.colors
    : {};
  for (const name of TOKENS) {
    const value = Object.hasOwn(colors, name) ? colors[name] : null;
    if (typeof value === "string" && value.trim()) {
      root.style.setProperty(`--md-sys-color-${name}`, value);
    } else {
      root.style.removeProperty(`--md-sys-color-${name}`);
    }
  }
  let surface = getComputedStyle(root).getPropertyValue("--md-sys-color-surface").trim();
  if (!/^#[0-9a-f]{6}$/i.test(surface)) {
    const context = document.createElement("canvas").getContext("2d");
    if (context) {
      context.fillStyle = surface;
      surface = String(context.fillStyle);
    }
  }
  const part = (at) => parseInt(surface.slice(at, at + 2), 16);
  const barsDark = 0.299 * part(1) + 0.587 * part(3) + 0.114 * part(5) < 128;
  call("systemBars", { color: surface, dark: barsDark }).catch(() => {});
}

export async function setup() {
  const root = document.documentElement;
  if (!root.hasAttribute("data-theme")) root.dataset.theme = darkQuery.matches ? "dark" : "light";
  try {
    const reply = await call("appInfo");
    if (reply && typeof reply === "object") info = { ...info, ...reply };
  } catch {
    // Outside the application the page still renders with the defaults.
  }
  locale = LOCALES.includes(info.locale) ? info.locale : browserLocale;
  root.lang = locale;
  applyTheme();
}

export function bar({ title, back, actions = "" }) {
  const backLink = back
    ? `<a class="icon-button" href="${escape(back)}" aria-label="${escape(t("back"))}">${icon("arrow_back")}</a>`
    : "";
  return `<header class="bar">${backLink}<h1>${escape(title)}</h1>${actions}<div class="progress bar-progress" hidden></div></header>`;
}

const FAILURES = [
  ["history_missing_session", "errorMissingSession"],
  ["no_session", "errorMissingSession"],
  ["history_session_expired", "errorSessionExpired"],
  ["history_response_invalid", "errorResponseInvalid"],
  ["history_network_error", "errorNetwork"],
  ["history_service_unavailable", "errorServiceUnavailable"],
  ["history_version_unavailable", "errorVersionUnavailable"],
  ["player_data_unrecognized", "syncUnrecognized"],
  ["backup_password", "wrongPassword"],
  ["adb_missing", "adbMissing"],
  ["history_", "errorGameReadFailed"],
];

export function failure(error) {
  const code = String(error?.message ?? error ?? "");
  const match = FAILURES.find(([part]) => code.includes(part));
  return t(match ? match[1] : "readFailed");
}

export function emblem(release, server) {
  const entry = RELEASES.find((item) => item.id === release);
  if (entry) return entry.emblem;
  return server === "jp" ? "release-bushimo.svg" : "release-bilibili.svg";
}

function rankShape() {
  const points = [];
  for (let i = 0; i < 96; i += 1) {
    const angle = (2 * Math.PI * i) / 96;
    const radius = 46 * (1 + 0.085 * Math.cos(8 * angle));
    points.push(`${(50 + radius * Math.cos(angle)).toFixed(2)},${(50 + radius * Math.sin(angle)).toFixed(2)}`);
  }
  return `<svg viewBox="0 0 100 100" aria-hidden="true"><polygon points="${points.join(" ")}"></polygon></svg>`;
}

export const sunny = rankShape();

darkQuery.addEventListener("change", () => applyTheme());
window.addEventListener("pageshow", (event) => {
  if (event.persisted) setup();
});
