// The offline stories page: library, queue, catalogue rows, the busy guard, refresh order,
// polling, the change event, query start and the delete dialog.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { deferred, openContext, reject, startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const HOSTILE = "<img src=x id=evil>\"'&";

function status(extra = {}) {
  return { installed: [], catalogs: {}, bytes: 0, player: null, pendingPlayer: null, queue: [], queuePaused: false, transfer: null, ...extra };
}

function story(server, id, groupId, title = id) {
  return { key: `${server}:${id}`, server, package: { id, title, group: groupId ? `Group ${groupId}` : undefined, groupId, episodes: [{ id, title }] } };
}

async function open(replies, path = "offline-stories.html", options = {}) {
  const view = await openContext(harness, { replies: { offlineStories: status(), ...replies }, ...options });
  await view.page.goto(view.url(path));
  await view.page.locator("#installed .story-heading").waitFor();
  return view;
}

describe("offline stories page", () => {
  it("an empty library shows the empty state and no queue", async () => {
    const view = await open({});
    assert.equal(await view.page.isHidden("#queue"), true);
    assert.equal(await view.page.textContent("#installed .empty h3"), "No downloaded stories");
    assert.equal(await view.page.locator('[data-action="browse"]').count(), 1);
    assert.equal(await view.page.title(), "Offline stories");
    assert.equal(await view.page.getAttribute(".bar a", "href"), "index.html?choose");
    assert.deepEqual(view.problems, []);
    await view.close();
  });

  it("groups stories, escapes their titles and sorts digit runs by value", async () => {
    const view = await open({
      offlineStories: status({ installed: [story("intl", "ev-10", "7", HOSTILE), story("intl", "ev-2", "7"), story("gbp.en", "band-1", null)] }),
    });
    const groups = view.page.locator(".story-group");
    assert.equal(await groups.count(), 2);
    assert.deepEqual(await groups.nth(0).locator(".story-package .row__title").allTextContents(), ["ev-2", HOSTILE]);
    assert.equal(await view.page.$("#evil"), null);
    assert.match(await groups.nth(0).locator("summary .row__supporting").textContent(), /^Our Notes \/ International · Episodes: 2$/);
    assert.match(await groups.nth(1).locator("summary .row__supporting").textContent(), /^BanG Dream! Girls Band Party! \/ EN · Episodes: 1$/);
    await view.close();
  });

  it("a transfer with an empty queue shows badge 1 and Pause calls offlinePause", async () => {
    const view = await open({
      offlineStories: status({ transfer: { bytes: 0, total: 0, discovering: true } }),
      offlinePause: null,
    });
    await view.page.locator("#queue:not([hidden])").waitFor();
    assert.equal(await view.page.textContent("#queue .badge"), "1");
    assert.equal(await view.page.textContent("#queue .story-transfer span"), "Downloading");
    assert.equal(await view.page.getAttribute("#queue progress", "value"), null);
    await view.page.click('#queue [data-action="pause"]');
    await view.ipc.waitFor("offlinePause");
    await view.close();
  });

  it("three jobs put one in the fold; only failed jobs retry and downloading ones cannot be removed", async () => {
    const queue = [
      { server: "intl", chapter: "c1", episode: "e1", title: "One", state: "downloading" },
      { server: "intl", chapter: "c2", title: "Two", state: "failed" },
      { server: "jp", chapter: "c3", episode: "e3", title: "Three", state: "queued" },
    ];
    const view = await open({ offlineStories: status({ queue, transfer: { bytes: 1500, total: 2345678, discovering: false } }), offlineQueue: status({ queue }) });
    await view.page.locator("#queue:not([hidden])").waitFor();
    assert.equal(await view.page.locator("#queue > .list > .story-queue-item").count(), 2);
    assert.equal(await view.page.textContent("#queue .story-more summary"), "1 more downloads");
    assert.equal(await view.page.textContent("#queue .badge"), "3");
    const sizes = await view.page.evaluate(() => {
      const f = (unit, value) => new Intl.NumberFormat("en", { style: "unit", unit, unitDisplay: "short", maximumFractionDigits: 1 }).format(value);
      return `${f("kilobyte", 1.5)} / ${f("megabyte", 2.345678)}`;
    });
    assert.equal(await view.page.textContent("#queue .story-transfer span"), sizes);
    const items = view.page.locator("#queue .story-queue-item");
    assert.equal(await items.nth(0).locator('[data-action="queue-remove"]').count(), 0);
    assert.equal(await items.nth(0).locator('[data-action="queue-retry"]').count(), 0);
    assert.equal(await items.nth(1).locator('[data-action="queue-retry"]').count(), 1);
    await items.nth(1).locator('[data-action="queue-retry"]').click();
    await view.ipc.waitFor("offlineQueue");
    assert.deepEqual(view.ipc.of("offlineQueue")[0].args, { action: "retry", items: [{ server: "intl", chapter: "c2" }] });
    await view.page.click('[data-action="queue-pause"]');
    await view.ipc.waitFor("offlineQueue", 2);
    assert.deepEqual(view.ipc.of("offlineQueue")[1].args, { action: "pause" });
    await view.close();
  });

  it("catalogue rows show downloaded, queued and downloadable chapters", async () => {
    const packages = [
      { id: "all-saved", title: "Saved", group: "G", bytes: 999, episodes: [{ id: "a1" }, { id: "a2" }] },
      { id: "mixed", title: "Mixed", episodes: [{ id: "a1" }, { id: "q1" }] },
      { id: "failed-job", title: "Failed", episodes: [{ id: "f1" }] },
      { id: "empty", title: "Empty", episodes: [] },
      { id: "new", title: ["新", "", "", "", ""], episodes: [{ id: "n1", title: "N1" }] },
    ];
    const view = await open({
      offlineStories: status({
        catalogs: { intl: { packages } },
        installed: [story("intl", "a1", "g"), story("intl", "a2", "g")],
        queue: [{ server: "intl", chapter: "mixed", episode: "q1", title: "q", state: "queued" }, { server: "intl", chapter: "failed-job", episode: "f1", title: "f", state: "failed" }],
        queuePaused: true,
      }),
      offlineEnqueue: { queued: 1, alreadySaved: 0, alreadyQueued: 0 },
    });
    await view.page.click("#browser summary");
    const buttons = view.page.locator('#catalog [data-action="download"]');
    assert.equal(await buttons.count(), 5);
    const rows = await buttons.evaluateAll((list) => list.map((b) => [b.title, b.disabled, b.querySelector("use").getAttribute("href")]));
    assert.deepEqual(rows, [
      ["Downloaded", true, "icons.svg#check"], ["Queued", true, "icons.svg#history"], ["Download", false, "icons.svg#download"],
      ["Download", true, "icons.svg#download"], ["Download", false, "icons.svg#download"],
    ]);
    assert.equal(await view.page.locator("#catalog .row__title").nth(4).textContent(), "新");
    const bytes = await view.page.evaluate(() => new Intl.NumberFormat("en", { style: "unit", unit: "byte", unitDisplay: "short" }).format(999));
    assert.equal(await view.page.locator("#catalog .muted").first().textContent(), `G · ${bytes}`);
    await view.page.fill("#offline-search", "MIX");
    assert.deepEqual(await view.page.locator("#catalog .row__title").allTextContents(), ["Mixed"]);
    await view.page.fill("#offline-search", "");
    await buttons.nth(4).click();
    await view.ipc.waitFor("offlineEnqueue");
    assert.deepEqual(view.ipc.of("offlineEnqueue")[0].args, { items: [{ server: "intl", chapter: "new", episode: "n1", title: "N1" }] });
    await view.close();
  });

  it("a download runs alone: a second click is dropped and controls stay disabled until the refresh", async () => {
    const enqueue = deferred();
    const packages = [{ id: "p1", title: "P1", episodes: [{ id: "e1" }] }, { id: "p2", title: "P2", episodes: [{ id: "e2" }] }];
    const view = await open({ offlineStories: status({ catalogs: { intl: { packages } } }), offlineEnqueue: enqueue });
    await view.page.click("#browser summary");
    await view.page.click('[data-chapter="p1"]');
    await enqueue.called;
    assert.equal(await view.page.isDisabled('[data-chapter="p2"]'), true);
    assert.equal(await view.page.isDisabled("#offline-source"), true);
    await view.page.evaluate(() => document.querySelector('[data-chapter="p2"]').click());
    enqueue.resolve({ queued: 1 });
    await view.page.waitForFunction(() => !document.querySelector('[data-chapter="p2"]').disabled);
    assert.equal(view.ipc.of("offlineEnqueue").length, 1);
    await view.close();
  });

  it("a stale refresh reply never overwrites a newer one", async () => {
    const replies = [];
    const view = await openContext(harness, {
      replies: {
        ping: null,
        offlineStories: () => {
          const answer = deferred();
          replies.push(answer);
          return answer();
        },
      },
    });
    await view.page.goto(view.url("offline-stories.html"));
    // The start-up refresh is the first one; answer it so the page settles.
    await view.ipc.waitFor("offlineStories");
    replies[0].resolve(status());
    await view.page.locator("#installed .empty").waitFor();
    await view.page.evaluate(() => window.dispatchEvent(new Event("velmora-offline-stories")));
    await view.page.evaluate(() => window.dispatchEvent(new Event("velmora-offline-stories")));
    await view.ipc.waitFor("offlineStories", 3);
    replies[2].resolve(status({ installed: [story("intl", "newer", "n")] }));
    await view.page.locator(".story-group").waitFor();
    replies[1].resolve(status({ installed: [story("intl", "older", "o")] }));
    // Replies reach the page in order: once this later one is back, the older one was handled.
    await view.page.evaluate(() => window.__VELMORA_IPC__.invoke("bridge", { method: "ping", args: {} }));
    assert.deepEqual(await view.page.locator(".story-package .row__title").allTextContents(), ["newer"]);
    await view.close();
  });

  it("'paused' is silent while other failures show their snackbar", async () => {
    for (const row of [{ code: "paused", text: null }, { code: "offline_busy", text: "Could not download. Try again." }]) {
      const view = await open({ offlineStories: status(), offlinePlayerUpdate: reject(row.code) });
      await view.page.click('[data-action="update-player"]');
      await view.ipc.waitFor("offlineStories", 2);
      await view.page.waitForFunction(() => !document.querySelector('[data-action="update-player"]').disabled);
      const snack = await view.page.$(".snackbar");
      assert.equal(snack ? await snack.textContent() : null, row.text, row.code);
      await view.close();
    }
  });

  it("starts with the player-error snackbar and updates the installed player", async () => {
    const view = await open({ offlineStories: status({ player: { version: "2.1" }, pendingPlayer: { version: "2.2" } }), offlinePlayerUpdate: null }, "offline-stories.html?playerError=1");
    await view.page.locator(".snackbar").waitFor();
    assert.equal(await view.page.textContent(".snackbar"), "Could not open the story.");
    assert.equal(await view.page.textContent(".story-player span"), "Player 2.2 · Waiting to activate");
    await view.ipc.waitFor("offlinePlayerUpdate");
    await view.close();
  });

  it("polls every 1500 ms only while work runs", async () => {
    let working = true;
    const view = await openContext(harness, {
      replies: { offlineStories: () => status(working ? { queue: [{ server: "intl", chapter: "c", title: "t", state: "downloading" }] } : {}) },
    });
    await view.page.clock.install();
    await view.page.goto(view.url("offline-stories.html"));
    await view.page.locator("#queue:not([hidden])").waitFor();
    const before = view.ipc.of("offlineStories").length;
    await view.page.clock.runFor(1600);
    await view.ipc.waitFor("offlineStories", before + 1);
    working = false;
    await view.page.clock.runFor(1500);
    await view.ipc.waitFor("offlineStories", before + 2);
    await view.page.locator("#queue[hidden]").waitFor({ state: "attached" });
    const settled = view.ipc.of("offlineStories").length;
    await view.page.clock.runFor(6000);
    assert.equal(view.ipc.of("offlineStories").length, settled);
    await view.close();
  });

  it("a query opens the sekai catalogue and an installed episode opens at once", async () => {
    const first = await open({ offlineCatalog: status() }, "offline-stories.html?server=sekai.kr&chapter=card.42");
    await first.ipc.waitFor("offlineCatalog");
    assert.deepEqual(first.ipc.of("offlineCatalog")[0].args, { server: "sekai.kr", section: "card", episode: "card.42" });
    assert.equal(await first.page.getAttribute("#browser", "open"), "");
    assert.equal(await first.page.inputValue("#offline-region"), "kr");
    assert.equal(await first.page.inputValue("#offline-section"), "card");
    await first.close();

    const second = await open({
      offlineStories: status({ installed: [story("intl", "ep-5", "chap-1")] }), offlinePlay: null,
    }, "offline-stories.html?server=intl&chapter=chap-1&episode=ep-5", { locale: "ja-JP" });
    await second.ipc.waitFor("offlinePlay");
    assert.deepEqual(second.ipc.of("offlinePlay")[0].args, { server: "intl", chapter: "ep-5", episode: "ep-5", locale: "ja" });
    await second.close();
  });

  it("selection checks groups, and the delete dialog closed by Escape deletes nothing", async () => {
    const view = await open({
      offlineStories: status({ installed: [story("intl", "a", "g"), story("intl", "b", "g"), story("jp", "c", "h")] }), offlineManage: status(),
    });
    await view.page.click('[data-action="manage"]');
    await view.page.click(".story-group summary");
    await view.page.check('input[data-key="intl:a"]');
    assert.equal(await view.page.evaluate(() => document.querySelector('input[data-group]:not([data-group=""])').indeterminate), true);
    await view.page.check('input[data-key="intl:b"]');
    assert.equal(await view.page.isChecked('.story-group input[data-group]'), true);
    assert.equal(await view.page.textContent(".story-selection .muted"), "Selected: 2");
    await view.page.click('[data-action="batch-delete"]');
    await view.page.locator("#delete-dialog[open]").waitFor();
    assert.deepEqual(await view.page.locator("#delete-chapter li").allTextContents(), ["a · Our Notes / International", "b · Our Notes / International"]);
    await view.page.keyboard.press("Escape");
    await view.page.locator("#delete-dialog:not([open])").waitFor({ state: "attached" });
    assert.equal(view.ipc.of("offlineManage").length, 0);
    assert.equal(await view.page.locator(".story-selection").count(), 1);
    await view.page.click('[data-action="batch-delete"]');
    await view.page.click("#delete-confirm");
    await view.ipc.waitFor("offlineManage");
    assert.deepEqual(view.ipc.of("offlineManage")[0].args, { action: "delete", items: [{ server: "intl", chapter: "a" }, { server: "intl", chapter: "b" }] });
    await view.page.locator(".story-selection").waitFor({ state: "detached" });
    await view.close();
  });
});

// A story source as the bridge shows it: the catalog `fetch_source_catalog` stores under
// "<server>/<section>" ("community" alone), written as the status document writes catalogs,
// and the chapter the source install commits, written as the status document shows it (its
// thumbnail turned into the local cover of the picture the install stored).
const PORTABLE_SCHEMA = "velmora-portable-story-v1";
const COVER_DIGEST = "3f0a8c5d9e2b7a41c6d8e0f2a4b6c8d0e2f4a6b8c0d2e4f6a8b0c2d4e6f8a0b2";
const RELEASE_ID = "9c1e5a7b3d2f4e6a8b0c1d3e5f7a9b2c4d6e8f0a1b3c5d7e9f2a4b6c8d0e1f3a";

// The lists the bridge accepts (the source ids of the native side).
const BRIDGE_REGIONS = ["jp", "en", "tw", "cn", "kr"];
const BRIDGE_SECTIONS = {
  gbp: ["event", "band", "main", "card", "afterlive"],
  sekai: ["event", "unit", "card", "area", "live", "special", "mysekai", "character"],
};

/// A source server the bridge accepts: "community", or "gbp"/"sekai" and a region.
function sourceProvider(server) {
  if (server === "community") return "community";
  const [name, region] = server.split(".");
  return Object.hasOwn(BRIDGE_SECTIONS, name) && BRIDGE_REGIONS.includes(region) && server === `${name}.${region}` ? name : null;
}

/// The bridge's "offlineCatalog" checks: the error it answers with, or null.
function catalogRefusal({ server, section } = {}) {
  if (typeof server !== "string") return "story_server";
  if (server === "jp" || server === "intl") return null;
  const provider = sourceProvider(server);
  if (!provider) return "story_server";
  const text = typeof section === "string" ? section : "";
  return (provider === "community" ? text === "" : BRIDGE_SECTIONS[provider].includes(text)) ? null : "story_section";
}

/// The bridge's check of one download target of a story source: a story id of the provider,
/// and an episode, when given, equal to it.
function sourceTargetAccepted({ server, chapter, episode }) {
  const provider = sourceProvider(server);
  if (!provider || typeof chapter !== "string" || !/^[A-Za-z0-9._-]{1,240}$/.test(chapter)) return false;
  if (episode != null && episode !== chapter) return false;
  if (provider === "community") return /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(chapter);
  const [section, ...rest] = chapter.split(".");
  return BRIDGE_SECTIONS[provider].includes(section) && rest.join(".") !== "";
}

/// One row of the site's list as `package_from_row` makes it a package.
function rowPackage(row) {
  const episode = { id: row.id, title: row.title, ...(row.thumbnail ? { thumbnail: row.thumbnail } : {}) };
  return {
    id: row.id, title: row.title, bytes: row.bytes ?? 0, episodes: [episode],
    ...(row.group != null ? { group: row.group } : {}), ...(row.groupId ? { groupId: row.groupId } : {}),
    ...(row.thumbnail ? { thumbnail: row.thumbnail } : {}), missing_media: 0,
  };
}

const sourceCatalog = (server, rows) => ({ schema: PORTABLE_SCHEMA, server, common: "", packages: rows.map(rowPackage) });

/// The installed chapter of a source story: the listed package with the story's own title,
/// chapter name and key, the release id as its manifest and the stored objects' size.
function installedSourceStory(server, row, story, bytes) {
  const cover = `velmora-cover://localhost/${COVER_DIGEST}`;
  const pkg = {
    id: row.id, title: story.title, manifest: RELEASE_ID, bytes, episodes: [{ id: row.id, title: story.title, thumbnail: cover }],
    ...(story.chapterName != null ? { group: story.chapterName } : row.group != null ? { group: row.group } : {}),
    ...(story.chapterKey ? { groupId: story.chapterKey } : row.groupId ? { groupId: row.groupId } : {}),
    thumbnail: cover, missing_media: 0,
  };
  return { key: `${server}/${row.id}`, server, package: pkg };
}

/// A stub bridge over one library: "offlineCatalog" stores the site's list of the asked
/// section, "offlineEnqueue" queues the targets, `install()` does what the download worker
/// does with the first job, and "offlineStories" answers with the status document.
function sourceBridge(lists, stories) {
  const library = { installed: [], catalogs: {}, queue: [] };
  const statusDocument = () => status({ installed: library.installed, catalogs: library.catalogs, queue: library.queue, bytes: library.installed.reduce((sum, entry) => sum + entry.package.bytes, 0) });
  return {
    library,
    replies: {
      offlineStories: statusDocument,
      offlineCatalog: (args) => {
        const refused = catalogRefusal(args);
        if (refused) return reject(refused);
        const key = args.section ? `${args.server}/${args.section}` : args.server;
        library.catalogs[key] = sourceCatalog(args.server, lists[key] ?? []);
        return statusDocument();
      },
      offlineEnqueue: ({ items }) => {
        if (!items.every(sourceTargetAccepted)) return reject("offline_targets");
        for (const item of items) {
          library.queue.push({ server: item.server, chapter: item.chapter, episode: item.episode, title: item.title || item.episode || item.chapter, state: "queued", update: false });
        }
        return { queued: items.length, alreadySaved: 0, alreadyQueued: 0 };
      },
      offlinePlay: null,
    },
    install() {
      const job = library.queue.shift();
      // The catalog of the story's section: the id's first part ("community" has one list).
      const key = job.server === "community" ? job.server : `${job.server}/${job.chapter.split(".")[0]}`;
      const row = library.catalogs[key].packages.find((item) => item.id === job.chapter);
      library.installed.push(installedSourceStory(job.server, row, stories[job.chapter], 4096));
    },
  };
}

describe("offline stories page with the story sources", () => {
  it("offers the five sources, and each one's catalogue is asked for as the bridge reads it", async () => {
    const bridge = sourceBridge({}, {});
    const view = await open(bridge.replies);
    await view.page.click("#browser summary");
    const options = await view.page.locator("#offline-source option").evaluateAll((list) => list.map((o) => [o.value, o.textContent]));
    assert.deepEqual(options, [
      ["jp", "Our Notes / Japan"], ["intl", "Our Notes / International"], ["gbp", "BanG Dream! Girls Band Party!"],
      ["sekai", "HATSUNE MIKU: COLORFUL STAGE!"], ["community", "Community stories"],
    ]);
    const values = (id) => view.page.locator(`#${id} option`).evaluateAll((list) => list.map((o) => o.value));
    // The page starts on "intl": choosing each other source, then "intl" again, loads each once.
    for (const source of ["jp", "gbp", "sekai", "community", "intl"]) {
      const before = view.ipc.of("offlineCatalog").length;
      await view.page.selectOption("#offline-source", source);
      await view.ipc.waitFor("offlineCatalog", before + 1);
      if (Object.hasOwn(BRIDGE_SECTIONS, source)) {
        assert.deepEqual((await values("offline-region")).sort(), [...BRIDGE_REGIONS].sort(), source);
        assert.deepEqual((await values("offline-section")).sort(), [...BRIDGE_SECTIONS[source]].sort(), source);
      } else {
        assert.equal(await view.page.locator("#offline-region").count(), 0, source);
      }
      await view.page.waitForFunction(() => !document.querySelector("#offline-source").disabled);
    }
    const asked = view.ipc.of("offlineCatalog").map((call) => call.args);
    assert.deepEqual(asked, [
      { server: "jp", section: "" }, { server: "gbp.en", section: "event" }, { server: "sekai.en", section: "event" },
      { server: "community", section: "" }, { server: "intl", section: "" },
    ]);
    for (const args of asked) assert.equal(catalogRefusal(args), null, args.server);
    assert.equal(await view.page.locator(".snackbar").count(), 0);
    await view.close();
  });

  const cases = [
    {
      label: "gbp.jp, section event", source: "gbp", region: "jp", server: "gbp.jp", key: "gbp.jp/event",
      row: { id: "event.12", title: "Listed", group: "Event 12", bytes: 2048, thumbnail: "https://velmora.app/api/v1/garupa/bestdori/jp/raw/thumb/12.png" },
      story: { title: "Twelve", chapterName: ["夏祭り", "Summer festival"], chapterKey: "event-12" },
      heading: "Summer festival", serverLabel: "BanG Dream! Girls Band Party! / JP",
    },
    {
      label: "community", source: "community", server: "community", key: "community",
      row: { id: "0f8fad5b-d9cb-469f-a165-70867728950e", title: "A shared story", thumbnail: "https://velmora.app/uploads/covers/0f8f.webp" },
      story: { title: "A shared story, revised" },
      heading: "A shared story, revised", serverLabel: "Community stories",
    },
  ];
  for (const row of cases) {
    it(`a ${row.label} story is downloaded, listed and opened like an own story`, async () => {
      const other = { id: row.source === "community" ? "7c9e6679-7425-40de-944b-e07fc1f90ae7" : "event.13", title: "Other" };
      const bridge = sourceBridge({ [row.key]: [row.row, other] }, { [row.row.id]: row.story });
      const view = await open(bridge.replies);
      await view.page.click("#browser summary");
      await view.page.selectOption("#offline-source", row.source);
      if (row.region) {
        await view.ipc.waitFor("offlineCatalog");
        await view.page.waitForFunction(() => !document.querySelector("#offline-region").disabled);
        await view.page.selectOption("#offline-region", row.region);
      }
      await view.page.locator(`#catalog [data-chapter="${row.row.id}"]:not([disabled])`).waitFor();
      assert.deepEqual(view.ipc.of("offlineCatalog").at(-1).args, { server: row.server, section: row.region ? "event" : "" });
      assert.deepEqual(await view.page.locator("#catalog .row__title").allTextContents(), [row.row.title, "Other"]);

      await view.page.click(`#catalog [data-chapter="${row.row.id}"]`);
      await view.ipc.waitFor("offlineEnqueue");
      // The story id as chapter and episode, as the bridge and the download worker take it.
      assert.deepEqual(view.ipc.of("offlineEnqueue")[0].args,
        { items: [{ server: row.server, chapter: row.row.id, episode: row.row.id, title: row.row.title }] });
      assert.equal(sourceTargetAccepted(view.ipc.of("offlineEnqueue")[0].args.items[0]), true);
      await view.page.locator("#queue:not([hidden])").waitFor();
      assert.equal(await view.page.textContent("#queue .story-queue-item .row__supporting"), `${row.serverLabel} · Queued`);
      assert.equal(await view.page.getAttribute(`#catalog [data-chapter="${row.row.id}"]`, "title"), "Queued");

      bridge.install();
      // What the application runs in the page once a job ends.
      await view.page.evaluate(() => window.dispatchEvent(new Event("velmora-offline-stories")));
      await view.page.locator(".story-group").waitFor();
      assert.equal(await view.page.isHidden("#queue"), true);
      assert.equal(await view.page.getAttribute(`#catalog [data-chapter="${row.row.id}"]`, "title"), "Downloaded");
      assert.equal(await view.page.isDisabled(`#catalog [data-chapter="${row.row.id}"]`), true);
      assert.equal(await view.page.textContent(".story-group summary .row__title"), row.heading);
      assert.equal(await view.page.textContent(".story-group summary .row__supporting"), `${row.serverLabel} · Episodes: 1`);

      await view.page.click(".story-group summary");
      const opener = view.page.locator('.story-package [data-action="open-story"]');
      assert.equal(await opener.locator(".row__title").textContent(), row.story.title);
      await opener.click();
      await view.ipc.waitFor("offlinePlay");
      assert.deepEqual(view.ipc.of("offlinePlay")[0].args, { server: row.server, chapter: row.row.id, episode: row.row.id, locale: "en" });
      await view.close();
    });
  }
});
