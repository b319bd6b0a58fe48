// The offline stories page: the library of downloaded stories, the download queue, the
// catalogue browser and the storage panel. All the work happens on the native side; the page
// shows the state that "offlineStories" returns and sends the user's commands.
import { bar, call, escape, icon, locale, openSite, setup, snackbar, t } from "./app.js";

const REGIONS = ["jp", "en", "tw", "cn", "kr"];
const TYPES = {
  gbp: ["event", "band", "main", "afterlive", "card"],
  sekai: ["event", "unit", "character", "card", "area", "special", "mysekai", "live"],
};
const SOURCES = [["jp", "offlineJp"], ["intl", "offlineIntl"], ["gbp", "offlineGbp"], ["sekai", "offlineSekai"], ["community", "offlineCommunity"]];
const LANGUAGES = ["ja", "en", "zh-TW", "zh-CN", "ko"];
const DEFAULT_REGIONS = { en: "en", "zh-TW": "tw", "zh-CN": "cn", ko: "kr" };
const POLL_MS = 1500;

const $ = (id) => document.getElementById(id);
const query = new URLSearchParams(location.search);

let state = { installed: [], catalogs: {}, bytes: 0 };
let busy = false;
let managing = false;
const selection = new Set();
let catalogSource = "intl";
let catalogRegion = "jp";
let catalogSection = "event";
let selected = query.get("chapter") ?? "";
let search = "";
let requestedGroupOpened = false;
let revision = 0;
let needsFullPaint = false;
let polling = false;

const split = (text) => {
  const at = text.indexOf(".");
  return at < 0 ? [text, ""] : [text.slice(0, at), text.slice(at + 1)];
};
const isSource = (source) => SOURCES.some(([id]) => id === source);
const types = () => TYPES[catalogSource] ?? null;

function name(value) {
  if (typeof value === "string") return value;
  if (!Array.isArray(value)) return "";
  const own = value[LANGUAGES.indexOf(locale)];
  if (typeof own === "string" && own) return own;
  return value.find((item) => typeof item === "string" && item) ?? "";
}

function serverLabel(server) {
  const [source, region] = split(String(server ?? ""));
  const entry = SOURCES.find(([id]) => id === source);
  const label = entry ? t(entry[1]) : source;
  if (source === "jp" || source === "intl") return `Our Notes / ${label}`;
  return region ? `${label} / ${region.toUpperCase()}` : label;
}

function catalogServer() {
  return types() ? `${catalogSource}.${catalogRegion}` : catalogSource;
}

function catalogKey() {
  return types() ? `${catalogServer()}/${catalogSection}` : catalogServer();
}

function size(bytes) {
  const value = Number(bytes) || 0;
  const [unit, divisor] = value >= 1e9 ? ["gigabyte", 1e9] : value >= 1e6 ? ["megabyte", 1e6] : value >= 1e3 ? ["kilobyte", 1e3] : ["byte", 1];
  return new Intl.NumberFormat(locale, { style: "unit", unit, unitDisplay: "short", maximumFractionDigits: 1 }).format(value / divisor);
}

function thumb(address, small = false) {
  const image = address ? `<img src="${escape(address)}" alt="" loading="lazy" decoding="async">` : "";
  return `<span class="story-thumb${small ? " story-thumb--small" : ""}">${icon("menu_book")}${image}</span>`;
}

const off = (condition) => (condition ? " disabled" : "");
const data = (server, chapter, episode) =>
  ` data-server="${escape(server)}" data-chapter="${escape(chapter)}"${episode != null ? ` data-episode="${escape(episode)}"` : ""}`;

// Storage panel.
function paintStorage() {
  const player = state.pendingPlayer ?? state.player;
  const line = player
    ? `<span>${escape(t("offlinePlayer"))} ${escape(player.version)}${state.pendingPlayer ? ` · ${escape(t("offlinePlayerPending"))}` : ""}</span>`
    : "";
  $("storage").innerHTML = `<div class="story-storage__head"><span class="section-badge">${icon("sd_card")}</span>
<div class="grow"><h2 class="row__supporting">${escape(t("offlineStorage"))}</h2><strong class="story-storage__size">${escape(size(state.bytes))}</strong>
<div class="story-player">${line}<button class="button button--text" type="button" data-action="update-player"${off(busy)}>${icon("refresh")}${escape(t("offlineCheckPlayer"))}</button></div></div></div>`;
}

// Library panel.
function libraryGroups() {
  const groups = new Map();
  for (const story of state.installed ?? []) {
    const pkg = story.package ?? {};
    const key = JSON.stringify([story.server, pkg.groupId ?? (name(pkg.group) || pkg.id)]);
    if (!groups.has(key)) groups.set(key, { key, first: story, stories: [] });
    groups.get(key).stories.push(story);
  }
  const collator = new Intl.Collator(locale, { numeric: true });
  for (const group of groups.values()) {
    group.stories.sort((a, b) => collator.compare(String(a.package?.id ?? ""), String(b.package?.id ?? "")));
  }
  return [...groups.values()];
}

function storyTitle(story) {
  const pkg = story.package ?? {};
  return name(pkg.episodes?.[0]?.title) || name(pkg.title) || String(pkg.id ?? "");
}

function storyItem(story) {
  const pkg = story.package ?? {};
  const episode = pkg.episodes?.[0];
  const cover = episode?.thumbnail || pkg.thumbnail ? thumb(episode?.thumbnail || pkg.thumbnail, true) : "";
  const receipt = pkg.missing_media ? `<span class="story-receipt muted">${escape(t("offlineMissingMedia", { count: pkg.missing_media }))}</span>` : "";
  if (managing) {
    return `<li class="story-package"><label class="row"><input class="story-check" type="checkbox" data-key="${escape(story.key)}"${selection.has(story.key) ? " checked" : ""}>${cover}
<span class="row__text"><span class="row__title">${escape(storyTitle(story))}</span>${receipt}</span></label></li>`;
  }
  return `<li class="story-package"><button class="row" type="button" data-action="open-story"${data(story.server, pkg.id, pkg.id)}${off(busy)}>${cover}
<span class="row__text"><span class="row__title">${escape(storyTitle(story))}</span><span class="row__supporting">${escape(t("offlineOpenStory"))}</span>${receipt}</span>${icon("chevron_right")}</button></li>`;
}

function requestedGroup(group) {
  const server = startServer;
  return group.stories.some((story) => story.server === server
    && (story.package?.groupId === requested.chapter || story.package?.id === (requested.episode || requested.chapter)));
}

function paintInstalled() {
  const panel = $("installed");
  const unfolded = new Set([...panel.querySelectorAll("details[data-key][open]")].map((el) => el.dataset.key));
  const installed = state.installed ?? [];
  const keys = new Set(installed.map((story) => story.key));
  for (const key of [...selection]) if (!keys.has(key)) selection.delete(key);
  if (!installed.length) managing = false;
  const groups = libraryGroups();
  const manage = groups.length
    ? `<button class="button button--text" type="button" data-action="manage">${managing ? escape(t("cancel")) : `${icon("checklist")}${escape(t("offlineManage"))}`}</button>`
    : "";
  let html = `<div class="story-heading"><h2 id="library-title" class="section-title"><span class="section-badge">${icon("folder_special")}</span>${escape(t("offlineLibrary"))}</h2>${manage}</div>`;
  if (managing) {
    const all = installed.length > 0 && installed.every((story) => selection.has(story.key));
    html += `<div class="story-selection"><label class="cluster"><input class="story-check" type="checkbox" data-group=""${all ? " checked" : ""}>${escape(t("offlineSelectAll"))}</label>
<span class="muted grow">${escape(t("offlineSelected", { count: selection.size }))}</span>
<button class="button button--tonal" type="button" data-action="batch-update"${off(busy || !selection.size)}>${icon("refresh")}${escape(t("offlineUpdate"))}</button>
<button class="button button--text" type="button" data-action="batch-delete"${off(busy || !selection.size)}>${icon("delete")}${escape(t("remove"))}</button></div>`;
  }
  if (!groups.length) {
    html += `<div class="empty"><span class="method__icon method__icon--empty">${icon("menu_book")}</span><h3>${escape(t("offlineEmpty"))}</h3>
<p class="muted">${escape(t("offlineEmptyHelp"))}</p><button class="button button--tonal" type="button" data-action="browse">${icon("public")}${escape(t("offlineLoadCatalog"))}</button></div>`;
  }
  for (const group of groups) {
    const open = unfolded.has(group.key) || (!requestedGroupOpened && requestedGroup(group));
    const first = group.first.package ?? {};
    const title = name(first.group) || name(first.title) || String(first.id ?? "");
    const coverStory = group.stories.find((story) => story.package?.thumbnail || story.package?.episodes?.[0]?.thumbnail);
    const cover = thumb(coverStory ? coverStory.package.thumbnail || coverStory.package.episodes[0].thumbnail : "");
    const allChecked = group.stories.every((story) => selection.has(story.key));
    const box = managing ? `<input class="story-check" type="checkbox" data-group="${escape(group.key)}"${allChecked ? " checked" : ""}>` : "";
    html += `<div class="story-group">${box}<details class="fold story-chapter" data-key="${escape(group.key)}"${open ? " open" : ""}>
<summary>${cover}<span class="row__text"><span class="row__title">${escape(title)}</span><span class="row__supporting">${escape(serverLabel(group.first.server))} · ${escape(t("offlineEpisodes", { count: group.stories.length }))}</span></span><span class="story-disclosure">${icon("expand_more")}</span></summary>
<ul class="list fold__body">${group.stories.map(storyItem).join("")}</ul></details></div>`;
  }
  if (groups.length) requestedGroupOpened = true;
  panel.innerHTML = html;
  for (const box of panel.querySelectorAll("input[data-group]")) {
    const group = box.dataset.group;
    const members = group === "" ? installed : groups.find((g) => g.key === group)?.stories ?? [];
    box.indeterminate = !box.checked && members.some((story) => selection.has(story.key));
  }
}

// Queue panel.
function paintQueue() {
  const panel = $("queue");
  const queue = state.queue ?? [];
  const transfer = state.transfer ?? null;
  if (!queue.length && !transfer) {
    panel.hidden = true;
    panel.innerHTML = "";
    return;
  }
  const focused = panel.contains(document.activeElement) ? document.activeElement : null;
  const fold = panel.querySelector("details.story-more");
  const moreOpen = fold ? fold.open : false;
  let progress = "";
  if (transfer) {
    if (transfer.total && !transfer.discovering) {
      progress = `<progress max="${escape(transfer.total)}" value="${escape(transfer.bytes)}" aria-label="${escape(t("offlineDownloading"))}"></progress><span>${escape(size(transfer.bytes))} / ${escape(size(transfer.total))}</span>`;
    } else {
      progress = `<progress aria-label="${escape(t("offlineDownloading"))}"></progress><span>${escape(transfer.bytes ? size(transfer.bytes) : t("offlineDownloading"))}</span>`;
    }
  }
  const control = queue.length
    ? state.queuePaused
      ? `<button class="button button--text" type="button" data-action="queue-resume"${off(busy)}>${escape(t("offlineResume"))}</button>`
      : `<button class="button button--text" type="button" data-action="queue-pause"${off(busy)}>${escape(t("offlinePause"))}</button>`
    : `<button class="button button--text" type="button" data-action="pause">${escape(t("offlinePause"))}</button>`;
  const job = (item) => {
    const states = { queued: "offlineQueued", downloading: "offlineDownloading", paused: "offlinePaused", failed: "offlineFailed" };
    const label = Object.hasOwn(states, item.state) ? states[item.state] : "offlineQueued";
    const attrs = data(item.server, item.chapter, item.episode);
    const retry = item.state === "failed" ? `<button class="button button--text" type="button" data-action="queue-retry"${attrs}${off(busy)}>${escape(t("retry"))}</button>` : "";
    const remove = item.state !== "downloading" ? `<button class="icon-button" type="button" data-action="queue-remove" aria-label="${escape(t("remove"))}"${attrs}${off(busy)}>${icon("delete")}</button>` : "";
    return `<li class="story-queue-item"><span class="row__text grow"><span class="row__title">${escape(name(item.title) || item.chapter)}</span><span class="row__supporting">${escape(serverLabel(item.server))} · ${escape(t(label))}</span></span>${retry}${remove}</li>`;
  };
  const rest = queue.slice(2);
  const more = rest.length
    ? `<details class="fold story-more"${moreOpen ? " open" : ""}><summary>${escape(t("offlineMoreJobs", { count: rest.length }))}${icon("expand_more")}</summary><ul class="list fold__body">${rest.map(job).join("")}</ul></details>`
    : "";
  panel.innerHTML = `<div class="story-heading"><h2 id="queue-title" class="section-title"><span class="section-badge">${icon("download")}</span>${escape(t("offlineQueue"))}<span class="badge">${queue.length || 1}</span></h2>${control}</div>
${transfer ? `<div class="story-transfer">${progress}</div>` : ""}<ul class="list">${queue.slice(0, 2).map(job).join("")}</ul>${more}`;
  panel.hidden = false;
  if (focused?.tagName === "SUMMARY") panel.querySelector("summary")?.focus();
  else if (focused?.tagName === "BUTTON") {
    const same = [...panel.querySelectorAll("button")].find((button) => ["action", "server", "chapter", "episode"]
      .every((field) => button.dataset[field] === focused.dataset[field]));
    same?.focus({ preventScroll: true });
  }
}

// Catalogue browser.
function paintFilters() {
  const list = types();
  if (list && !list.includes(catalogSection)) catalogSection = list[0];
  const select = (id, label, options, value) => `<label class="field offline-stories__filter">${escape(t(label))}<select id="${id}"${off(busy)}>${options
    .map(([optionValue, text]) => `<option value="${escape(optionValue)}"${optionValue === value ? " selected" : ""}>${escape(text)}</option>`).join("")}</select></label>`;
  let html = select("offline-source", "offlineSource", SOURCES.map(([id]) => [id, serverLabel(id)]), catalogSource);
  if (list) {
    html += select("offline-region", "offlineRegion", REGIONS.map((region) => [region, region.toUpperCase()]), catalogRegion);
    html += select("offline-section", "offlineSection", list.map((type) => [type, t(`offlineSection_${type}`)]), catalogSection);
  }
  html += `<button class="button button--filled" type="button" data-action="load-catalog"${off(busy)}>${icon("menu_book")}${escape(t("offlineLoadCatalog"))}</button>`;
  $("catalog-actions").innerHTML = html;
}

function paintCatalog() {
  for (const control of $("catalog-actions").querySelectorAll("select, button")) control.disabled = busy;
  const catalog = state.catalogs?.[catalogKey()];
  const chapters = Array.isArray(catalog?.packages) ? catalog.packages : [];
  $("offline-search-field").hidden = chapters.length === 0;
  const filter = search.trim().toLocaleLowerCase(locale);
  const server = catalogServer();
  const saved = new Set((state.installed ?? []).filter((story) => story.server === server).map((story) => story.package?.id));
  const pending = new Set((state.queue ?? []).filter((job) => job.server === server && job.state !== "failed").map((job) => job.episode ?? job.chapter));
  const matches = (chapter) => {
    if (chapter.id === selected || !filter) return true;
    const texts = [name(chapter.title), name(chapter.group), String(chapter.id ?? ""), ...(chapter.episodes ?? []).map((episode) => name(episode.title))];
    return texts.some((text) => text.toLocaleLowerCase(locale).includes(filter));
  };
  const rows = chapters.filter(matches).map((chapter) => {
    const episodes = Array.isArray(chapter.episodes) ? chapter.episodes : [];
    const downloaded = episodes.length > 0 && episodes.every((episode) => saved.has(episode.id));
    const queued = !downloaded && episodes.length > 0 && episodes.every((episode) => saved.has(episode.id) || pending.has(episode.id));
    const [status, iconName] = downloaded ? ["offlineDownloaded", "check"] : queued ? ["offlineQueued", "history"] : ["offlineDownload", "download"];
    const title = name(chapter.title) || String(chapter.id ?? "");
    const line = [name(chapter.group), chapter.bytes ? size(chapter.bytes) : ""].filter(Boolean).join(" · ");
    return `<li class="row story-catalog-row"${chapter.id === selected && selected ? ' id="requested-chapter"' : ""}><span class="row__text"><span class="row__title">${escape(title)}</span>${line ? `<span class="muted">${escape(line)}</span>` : ""}</span>
<button class="icon-button icon-button--tonal" type="button" data-action="download"${data(server, chapter.id)} title="${escape(t(status))}" aria-label="${escape(`${t(status)} · ${title}`)}"${off(busy || downloaded || queued || !episodes.length)}>${icon(iconName)}</button></li>`;
  });
  $("catalog").innerHTML = rows.length ? rows.join("") : catalog ? `<p class="muted story-empty">${escape(t("offlineNoMatches"))}</p>` : "";
}

function paint() {
  paintStorage();
  paintInstalled();
  paintQueue();
  paintCatalog();
}

async function refresh(force = true) {
  if (force) needsFullPaint = true;
  const mine = ++revision;
  const reply = await call("offlineStories");
  if (mine !== revision) return;
  const full = needsFullPaint;
  needsFullPaint = false;
  const old = state;
  state = reply && typeof reply === "object" ? reply : { installed: [], catalogs: {}, bytes: 0 };
  const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  if (full || !same(old.installed, state.installed)) paintInstalled();
  if (full || !same(old.catalogs, state.catalogs) || !same(old.queue, state.queue) || old.installed?.length !== state.installed?.length) paintCatalog();
  if (full || old.bytes !== state.bytes || old.player?.version !== state.player?.version || old.pendingPlayer?.version !== state.pendingPlayer?.version) paintStorage();
  if (full || old.queuePaused !== state.queuePaused || !same(old.queue, state.queue) || !same(old.transfer, state.transfer)) paintQueue();
}

// The busy guard: one command at a time; a command asked for meanwhile is dropped.
async function run(method, args, failureKey) {
  if (busy) return false;
  busy = true;
  paint();
  let ok = false;
  try {
    await call(method, args);
    ok = true;
  } catch (error) {
    // A download stopped by the user's own pause is no failure to report.
    if (String(error?.message ?? error) !== "paused") snackbar(t(failureKey));
  }
  busy = false;
  try {
    await refresh();
  } catch (error) {
    console.error(error);
    paint();
  }
  return ok;
}

function catalogArgs(episode) {
  const args = { server: catalogServer(), section: types() ? catalogSection : "" };
  if (episode != null) args.episode = episode;
  return args;
}

const loadCatalog = (episode = null) => run("offlineCatalog", catalogArgs(episode), "offlineCatalogFailed");

function selectedStories() {
  return (state.installed ?? []).filter((story) => selection.has(story.key));
}

function confirmDelete(stories) {
  const dialog = $("delete-dialog");
  $("delete-chapter").innerHTML = stories
    .map((story) => `<li>${escape(name(story.package?.title) || story.package?.id)} · ${escape(serverLabel(story.server))}</li>`).join("");
  dialog.returnValue = "cancel";
  dialog.addEventListener("close", async () => {
    if (dialog.returnValue !== "delete") return;
    const items = stories.map((story) => ({ server: story.server, chapter: story.package?.id }));
    if (await run("offlineManage", { action: "delete", items }, "offlineManageFailed")) {
      managing = false;
      selection.clear();
      paintInstalled();
    }
  }, { once: true });
  dialog.showModal();
}

function jobItems(button) {
  const item = { server: button.dataset.server, chapter: button.dataset.chapter };
  if (button.dataset.episode != null) item.episode = button.dataset.episode;
  return [item];
}

async function onClick(event) {
  const button = event.target instanceof Element ? event.target.closest("button") : null;
  if (!button || button.disabled || !$("page").contains(button)) return;
  const { action, server, chapter, episode } = button.dataset;
  switch (action) {
    case "manage":
      managing = !managing;
      selection.clear();
      paintInstalled();
      $("installed").querySelector('[data-action="manage"]')?.focus();
      break;
    case "browse":
      openSite(catalogSource === "jp" ? "/jp/{locale}/stories/" : "/intl/{locale}/stories/");
      break;
    case "batch-update": {
      const stories = selectedStories();
      if (!stories.length) break;
      const items = stories.map((story) => ({ server: story.server, chapter: story.package?.id }));
      if (await run("offlineManage", { action: "update", items }, "offlineManageFailed")) {
        managing = false;
        selection.clear();
        paintInstalled();
      }
      break;
    }
    case "batch-delete": {
      const stories = selectedStories();
      if (stories.length) confirmDelete(stories);
      break;
    }
    case "queue-retry":
    case "queue-remove":
      run("offlineQueue", { action: action.slice(6), items: jobItems(button) }, "offlineManageFailed");
      break;
    case "queue-pause":
    case "queue-resume":
      run("offlineQueue", { action: action.slice(6) }, "offlineManageFailed");
      break;
    case "load-catalog":
      loadCatalog();
      break;
    case "pause":
      call("offlinePause").catch((error) => console.error(error));
      break;
    case "update-player":
      run("offlinePlayerUpdate", {}, "offlineDownloadFailed");
      break;
    case "download": {
      const catalog = state.catalogs?.[catalogKey()];
      const found = (catalog?.packages ?? []).find((item) => String(item.id) === chapter);
      if (!found) break;
      const items = (found.episodes ?? []).map((item) => ({ server, chapter: found.id, episode: item.id, title: name(item.title) || item.id }));
      run("offlineEnqueue", { items }, "offlineDownloadFailed");
      break;
    }
    case "open-story":
      run("offlinePlay", { server, chapter, episode, locale }, "offlinePlayFailed");
      break;
    default:
      break;
  }
}

function onCheck(event) {
  const box = event.target;
  if (!(box instanceof HTMLInputElement) || !box.classList.contains("story-check")) return;
  let keys;
  let selector;
  if (box.dataset.key != null) {
    keys = [box.dataset.key];
    selector = `input[data-key="${CSS.escape(box.dataset.key)}"]`;
  } else {
    const group = box.dataset.group;
    keys = group === ""
      ? (state.installed ?? []).map((story) => story.key)
      : libraryGroups().find((g) => g.key === group)?.stories.map((story) => story.key) ?? [];
    selector = `input[data-group="${CSS.escape(group)}"]`;
  }
  for (const key of keys) {
    if (box.checked) selection.add(key);
    else selection.delete(key);
  }
  paintInstalled();
  $("installed").querySelector(selector)?.focus();
}

function onFilter(event) {
  const control = event.target;
  if (!(control instanceof HTMLSelectElement)) return;
  if (control.id === "offline-source") catalogSource = control.value;
  else if (control.id === "offline-region") catalogRegion = control.value;
  else if (control.id === "offline-section") catalogSection = control.value;
  else return;
  selected = "";
  search = "";
  $("offline-search").value = "";
  paintFilters();
  $(control.id)?.focus();
  paintCatalog();
  if (!state.catalogs?.[catalogKey()] && navigator.onLine) loadCatalog();
}

function poll() {
  setInterval(async () => {
    if (polling || document.hidden) return;
    const working = !state.queuePaused && (state.queue ?? []).some((job) => job.state === "queued" || job.state === "downloading");
    if (!busy && !working && state.transfer == null) return;
    polling = true;
    try {
      await refresh(false);
    } catch (error) {
      console.error(error);
    } finally {
      polling = false;
    }
  }, POLL_MS);
}

let startServer = "";
const requested = { chapter: selected, episode: query.get("episode") };

await setup();
{
  const [source, region] = split(query.get("server") ?? "");
  catalogSource = isSource(source) ? source : "intl";
  catalogRegion = REGIONS.includes(region) ? region : DEFAULT_REGIONS[locale] ?? "jp";
  const [type] = split(selected);
  catalogSection = types()?.includes(type) ? type : "event";
  startServer = catalogServer();
}
document.title = t("offlineStories");
$("bar").innerHTML = bar({ title: t("offlineStories"), back: "index.html?choose" });
$("catalog-icon").innerHTML = icon("menu_book");
$("catalog-title").textContent = t("offlineCatalog");
document.querySelector(".story-disclosure").innerHTML = icon("expand_more");
$("delete-label").textContent = t("offlineBatchDelete");
$("delete-cancel").textContent = t("cancel");
$("delete-confirm").textContent = t("remove");
$("offline-search").setAttribute("aria-label", t("offlineSearch"));
$("offline-search").placeholder = t("offlineSearch");

$("offline-search").addEventListener("input", (event) => {
  search = event.target.value;
  paintCatalog();
});
$("page").addEventListener("error", (event) => {
  if (event.target instanceof HTMLImageElement && event.target.closest(".story-thumb")) event.target.remove();
}, true);
window.addEventListener("velmora-offline-stories", () => {
  refresh(false).catch((error) => console.error(error));
});
window.addEventListener("pageshow", (event) => {
  if (event.persisted) refresh().catch((error) => console.error(error));
});
poll();
$("catalog-actions").addEventListener("change", onFilter);
$("page").addEventListener("click", onClick);
$("installed").addEventListener("change", onCheck);
paintFilters();

try {
  await refresh();
} catch {
  snackbar(t("offlinePlayFailed"));
}
if (query.has("playerError")) snackbar(t("offlinePlayFailed"));

if (selected) {
  const wanted = requested.episode || selected;
  const stories = (state.installed ?? []).filter((story) => story.server === startServer);
  const story = stories.find((item) => item.package?.id === wanted);
  const groupInstalled = stories.some((item) => item.package?.groupId === selected);
  if (story && requested.episode) {
    run("offlinePlay", { server: story.server, chapter: story.package.id, episode: requested.episode, locale }, "offlinePlayFailed");
  } else if (!story && (requested.episode || !groupInstalled)) {
    $("browser").open = true;
    const episode = ["gbp", "sekai", "community"].includes(catalogSource) ? wanted : null;
    await loadCatalog(episode);
    $("requested-chapter")?.scrollIntoView({ block: "nearest" });
  }
} else if (state.player && navigator.onLine) {
  call("offlinePlayerUpdate").then(() => refresh()).catch(() => {});
}
