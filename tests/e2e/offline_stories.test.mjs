// Offline stories: a chapter of the game's own server queued from the site's story page,
// downloaded together with a story player signed with the build's test key, paused and
// resumed, listed, read in the player and removed; then a story of a story source the same
// way. The program is velmora_e2e: it trusts
// only the build's test root and player key (see tests/e2e/CMakeLists.txt), so the site
// (both origins faked on loopback behind a CONNECT proxy, see site.mjs) serves its real
// download layout over TLS, and nothing is relaxed in the program for the test.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { SITE_HOSTS, startSite } from "./site.mjs";
import { APP_URL, makeRoot, startApp, until } from "./webdriver.mjs";

const [GLOBAL] = SITE_HOSTS;
const TRUST = process.env.E2E_TRUST;
const STORIES = `https://${GLOBAL}/jp/en/stories/`;
const EPISODE_LINE = "Kasumi: The stage is ours tonight.";
const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
// The episode's background image; its download is held back until the journey lets it go,
// so the pause meets a running transfer.
const HELD = sha256("PNG");

const TYPES = { ".json": "application/json", ".zip": "application/zip", ".png": "image/png" };

// A story of the source gbp (region jp) as the site serves it: the portable story document,
// which names one asset of the site's archive.
const SOURCE_LINE = "Arisa: Not the storeroom again.";
const SOURCE_ASSET = "/api/v1/garupa/bestdori/jp/raw/assets/storeroom.png";
const SOURCE_ASSET_BYTES = "PNG storeroom";
const SOURCE_STORY = {
  "/api/v1/garupa/bestdori/jp/offline/event.12": JSON.stringify({
    schema: "velmora-portable-story-v1",
    story: { title: "The storeroom", lines: [SOURCE_LINE], background: SOURCE_ASSET },
  }),
  [SOURCE_ASSET]: SOURCE_ASSET_BYTES,
};

// The site's story page: the download button queues the chapter's episode as the site does,
// through the page API the program gives the site's pages.
const STORY_PAGE = `<!doctype html><html data-locale="en"><title>Stories</title><h1>Stories</h1>
<button id="download" data-item='{"server":"jp","chapter":"c1","episode":"e1","title":"Episode one"}'>Download Chapter one</button>
<button id="download-source" data-item='{"server":"gbp.jp","chapter":"event.12","title":"The storeroom"}'>Download The storeroom</button>
<output id="reply"></output>
<script>
for (const button of document.querySelectorAll("button")) {
  button.addEventListener("click", () => {
    window.velmoraApp.call("offlineEnqueue", { items: [JSON.parse(button.dataset.item)] })
      .then((reply) => { document.getElementById("reply").textContent = JSON.stringify(reply); },
            (error) => { document.getElementById("reply").textContent = "rejected: " + error; });
  });
}
</script>`;

let app;
let site;
let downloads;
let offlineRoot;
let releaseHeld = true;
const waiting = [];

function serve(request, response) {
  const url = new URL(request.url, `https://${request.headers.host}`);
  if (url.pathname === "/jp/en/stories/") {
    response.setHeader("content-type", "text/html; charset=utf-8");
    response.end(STORY_PAGE);
    return;
  }
  const file = path.join(downloads, url.pathname);
  if (!existsSync(file) || !statSync(file).isFile()) {
    response.writeHead(404, { "content-type": "text/plain" }).end("not found");
    return;
  }
  const send = () => {
    if (response.destroyed) return;
    response.writeHead(200, { "content-type": TYPES[path.extname(file)] ?? "application/octet-stream" });
    response.end(readFileSync(file));
  };
  if (releaseHeld && url.pathname.endsWith(`/objects/${HELD}`)) waiting.push(send);
  else send();
}

function letHeldGo() {
  releaseHeld = false;
  for (const send of waiting.splice(0)) send();
}

function library() {
  return JSON.parse(readFileSync(path.join(offlineRoot, "library.json"), "utf8"));
}

before(async () => {
  assert.ok(TRUST, "E2E_TRUST names the build's trust folder");
  const root = makeRoot();
  downloads = path.join(root.root, "downloads");
  execFileSync(process.env.FIXTURE_WRITER, ["story-site", TRUST, path.resolve("story_player"), downloads], { stdio: "inherit" });
  for (const [sitePath, bytes] of Object.entries(SOURCE_STORY)) {
    mkdirSync(path.dirname(path.join(downloads, sitePath)), { recursive: true });
    writeFileSync(path.join(downloads, sitePath), bytes);
  }
  site = await startSite(path.join(root.root, "site"), serve, { trust: TRUST });
  const certificates = SITE_HOSTS.map((host) => ({ host, certificateFile: path.join(root.root, "site", "site.pem") }));
  app = await startApp({ root, env: { HTTPS_PROXY: site.proxy }, browserOptions: { certificates } });
  offlineRoot = path.join(root.data, "org.velmora.velmora", "offline-stories");
});
after(async () => {
  letHeldGo();
  await app?.close();
  await site?.close();
});

/// Queues the item of the site's button `button` and returns the site's reply.
async function queueOnSite(button) {
  await app.navigate(STORIES);
  await app.execute("document.getElementById('reply').textContent = '';");
  await app.click(button);
  return JSON.parse(await (await app.waitFor("#reply", "{")).text());
}

/// Unfolds the installed chapter `group` on the offline-stories page (its stories are listed
/// inside) and waits for its story `title`.
async function showInstalled(group, title, ms = 30000) {
  const summary = await app.waitFor("#installed details.story-chapter > summary", group, ms);
  if (!(await app.execute("return arguments[0].parentElement.open;", summary.reference()))) await summary.click();
  return app.waitFor("#installed .story-package", title);
}

/// Opens the installed story `title` of chapter `group` from the offline-stories page; the
/// player's page once it has read the story.
async function read(group, title) {
  await showInstalled(group, title);
  await app.click('#installed [data-action="open-story"]', title);
  // The story scheme as this platform's engine presents it; the start page carries the
  // session's token.
  await until(async () => /^velmora-story:\/\/localhost\/index\.html\?session=[0-9a-f]{32}$/.test(await app.url()), "the player's page");
  const state = await until(async () => (await app.execute("return document.documentElement.getAttribute('data-state');")) || undefined,
    "the player's state");
  assert.equal(state, "read");
  return { title: await app.text("#title"), story: await app.text("#story") };
}

/// Removes the installed chapter `group` (the only one) through the page's manage mode and
/// its dialog.
async function removeInstalled(group, key) {
  await app.navigate(`${APP_URL}offline-stories.html`);
  await app.waitFor("#installed details.story-chapter > summary", group);
  await app.click('#installed [data-action="manage"]');
  await (await app.waitFor("#installed .story-group > input.story-check")).click();
  await app.click('#installed [data-action="batch-delete"]');
  await app.click("#delete-confirm");
  await app.waitFor("#installed .empty");
  await until(() => !(key in library().chapters) || undefined, `${key} gone from library.json`);
}

test("a chapter queued on the site downloads with the signed player, through a pause and a resume", async () => {
  await app.waitForPage("index.html");
  assert.deepEqual(await queueOnSite("#download"), { queued: 1, alreadySaved: 0, alreadyQueued: 0 });

  await app.navigate(`${APP_URL}offline-stories.html`);
  await app.waitForPage("offline-stories.html");
  // The player came first, then the episode's objects, up to the one held back.
  await until(() => site.requests.some((seen) => seen.path.endsWith(`/objects/${HELD}`)), "the held object asked for");
  await app.waitFor("#queue .story-queue-item", "Downloading");
  await app.click('#queue [data-action="queue-pause"]');
  await app.waitFor("#queue .story-queue-item", "Paused");
  assert.equal(library().queue_paused, true);
  assert.equal(library().queue.length, 1);
  assert.deepEqual(library().chapters, {});

  letHeldGo();
  await app.click('#queue [data-action="queue-resume"]');
  await showInstalled("Chapter one", "Episode one", 60000);
  await until(async () => (await app.execute("return document.getElementById('queue').hidden;")) === true, "the queue panel closes");

  const stored = library();
  assert.equal(stored.queue_paused, false);
  assert.deepEqual(stored.queue, []);
  assert.deepEqual(Object.keys(stored.chapters), ["jp/e1"]);
  const player = JSON.parse(Buffer.from(JSON.parse(readFileSync(path.join(downloads, "downloads/story-player/v1/latest.json"), "utf8"))[0], "base64"));
  assert.equal(stored.pending?.sha256, player.sha256, "the signed player waits for its first reading");
  assert.equal(stored.active, null);
  for (const bytes of ["PNG", JSON.stringify({ lines: [EPISODE_LINE] })]) {
    assert.ok(existsSync(path.join(offlineRoot, "objects", sha256(bytes))), "each object stored under its digest");
  }
});

test("the installed episode opens in the player, which reads it and becomes the active player", async () => {
  assert.deepEqual(await read("Chapter one", "Episode one"), { title: "Episode one", story: EPISODE_LINE });

  const stored = library();
  assert.equal(stored.pending, null, "the ready player is no longer pending");
  assert.match(stored.active?.sha256 ?? "", /^[0-9a-f]{64}$/);
  const progress = readdirSync(path.join(offlineRoot, "progress"));
  assert.equal(progress.length, 1);
  assert.equal(readFileSync(path.join(offlineRoot, "progress", progress[0]), "utf8"), "1");
});

test("removing the chapter takes it off the page and out of the store", async () => {
  await removeInstalled("Chapter one", "jp/e1");
  await until(() => !existsSync(path.join(offlineRoot, "objects", HELD)) || undefined, "its objects removed");
});

test("a source story queued on the site is listed, read in the player and removed", async () => {
  assert.deepEqual(await queueOnSite("#download-source"), { queued: 1, alreadySaved: 0, alreadyQueued: 0 });
  await app.navigate(`${APP_URL}offline-stories.html`);
  await showInstalled("The storeroom", "The storeroom", 60000);
  const chapter = library().chapters["gbp.jp/event.12"];
  assert.ok(chapter, "the story is a chapter of the store");
  const asset = chapter.resources?.[SOURCE_ASSET.slice(1)]?.sha256;
  assert.equal(asset, sha256(SOURCE_ASSET_BYTES), "the story's asset is one of its resources");
  assert.ok(existsSync(path.join(offlineRoot, "objects", asset)));

  assert.deepEqual(await read("The storeroom", "The storeroom"), { title: "The storeroom", story: SOURCE_LINE });

  await removeInstalled("The storeroom", "gbp.jp/event.12");
  await until(() => !existsSync(path.join(offlineRoot, "objects", asset)) || undefined, "its asset removed");
});
