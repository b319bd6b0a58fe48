// The save detail page: going back for an unknown save, quick actions and the busy flag,
// the link panel, exports and removal, the catalogue requests, card rails, tabs and folds.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ORIGINS, deferred, openContext, reject, startHarness, until } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const HOSTILE = "<img src=x id=evil>\"'&";
const [SITE] = ORIGINS;

function saveDetail({ account = {}, player = {}, ...rest } = {}) {
  return {
    account: { key: "k1", name: "Mika", profileId: "4242", server: "jp", region: "Tokyo", rank: 88, savedAt: null, canRefresh: true, ...account },
    summary: { opaque: [1, 2, 3] },
    release: "com.bushiroad.sirius",
    player: { _exp: "100", ...player },
    settings: { volume: 3 },
    persist: null,
    permanent: { flags: [] },
    ...rest,
  };
}

async function open(replies = {}, path = "save.html?key=k1&from=saves", options = {}) {
  const view = await openContext(harness, {
    replies: { saveDetail: saveDetail(), playerLink: { signedIn: true, link: null }, ...replies },
    site: options.site ?? { [SITE]: { api: (url) => (url.pathname.startsWith("/api/") ? { abort: true } : undefined) } },
  });
  if (options.storage) {
    await view.page.goto(view.url("app.css"));
    await view.page.evaluate((entries) => { for (const [k, v] of entries) localStorage.setItem(k, v); }, Object.entries(options.storage));
  }
  await view.openFirst(path);
  await view.page.locator(".save-quick-actions").waitFor();
  return view;
}

describe("save detail page", () => {
  it("a key that names no save goes back without drawing the page", async () => {
    const view = await openContext(harness, { replies: { saveDetail: reject("save_not_found") } });
    await view.openFirst("save.html?key=nope");
    await view.page.waitForURL(/\/saves\.html$/);
    // The script ends itself with that error so that nothing else runs.
    await until(() => view.problems.length > 0, 5000, "the page error");
    assert.deepEqual(view.problems.filter((p) => p.kind === "pageerror"), [{ kind: "pageerror", message: "Error: save_not_found" }]);
    await view.close({ allowProblems: true });
  });

  it("draws the title escaped, and the gacha-history action follows canRefresh", async () => {
    for (const canRefresh of [true, false]) {
      const view = await open({ saveDetail: saveDetail({ account: { name: HOSTILE, canRefresh } }) });
      assert.equal(await view.page.title(), HOSTILE);
      assert.equal(await view.page.textContent(".bar h1"), HOSTILE);
      assert.equal(await view.page.$("#evil"), null);
      assert.equal(await view.page.isDisabled('[data-action="history"]'), !canRefresh);
      assert.equal(await view.page.getAttribute('[data-action="history"]', "title"), canRefresh ? null : "This save has no game sign-in credentials.");
      assert.equal(await view.page.locator('[data-action="sync"]').count(), canRefresh ? 1 : 0);
      assert.equal(await view.page.getAttribute('.bar a[aria-label="Read again"]', "href"), "import.html?update=k1&from=save");
      assert.deepEqual(view.problems, []);
      await view.close();
    }
  });

  it("a quick action runs alone and then opens the site page with the reply's server", async () => {
    const send = deferred();
    const view = await open({ sendBox: send, sendSongProgress: { server: null } });
    await view.page.click('[data-action="team"]');
    await send.called;
    assert.equal(await view.page.isDisabled('[data-action="songs"]'), true);
    assert.equal(await view.page.isHidden(".bar .bar-progress"), false);
    await view.page.evaluate(() => document.querySelector('[data-action="songs"]').click());
    send.resolve({ server: "jp" });
    await view.page.waitForURL(`${SITE}/en/team-builder/?server=jp&tab=box&appBox=1`);
    assert.equal(view.ipc.of("sendSongProgress").length, 0);
    assert.deepEqual(view.ipc.of("sendBox")[0].args, { key: "k1" });
    await view.close();
  });

  it("the link panel follows the link state and sends the visibility rules", async () => {
    const rows = [
      { label: "unknown", link: reject("no_bridge"), texts: [], buttons: [] },
      { label: "signed out", link: { signedIn: false, link: null }, texts: ["Sign in to your Velmora account to link this player."], buttons: ["sign-in"] },
      { label: "no entry", link: { signedIn: true, link: null }, texts: [], buttons: ["link"] },
      { label: "linked", link: { signedIn: true, link: { lastSyncedAt: 0, visibility: "private" } }, texts: ["Linked"], buttons: ["link", "unlink"] },
    ];
    for (const row of rows) {
      const view = await open({ playerLink: row.link });
      if (row.buttons.length) await view.page.locator(`.link [data-action="${row.buttons[0]}"]`).waitFor();
      else await view.ipc.waitFor("playerLink");
      assert.deepEqual(await view.page.locator(".link button").evaluateAll((list) => list.map((b) => b.dataset.action)), row.buttons, row.label);
      for (const text of row.texts) assert.match(await view.page.textContent(".link"), new RegExp(text), row.label);
      assert.match(await view.page.textContent(".link__explain"), /^Linking shows this player/, row.label);
      await view.close();
    }

    let replies = 0;
    const view = await open({
      playerLink: { signedIn: true, link: null },
      linkPlayer: (args) => (++replies === 3 ? reject("player_linked: other") : { signedIn: true, link: { lastSyncedAt: 1, visibility: args.public ? "public" : "private" } }),
    });
    await view.page.click('.link [data-action="link"]');
    await view.page.locator('.link input[data-action="visibility"]').waitFor();
    assert.equal(await view.page.isChecked('.link input[data-action="visibility"]'), true);
    assert.equal(await view.page.textContent(".snackbar"), "Link updated");
    await view.page.click(".link .switch-row input");
    await view.ipc.waitFor("linkPlayer", 2);
    await view.page.waitForFunction(() => !document.querySelector('.link [data-action="link"]').disabled);
    await view.page.click('.link [data-action="link"]');
    await view.ipc.waitFor("linkPlayer", 3);
    await view.page.waitForFunction(() => document.querySelector(".snackbar")?.textContent === "This player is linked to another account");
    assert.deepEqual(view.ipc.of("linkPlayer").map((c) => c.args), [
      { key: "k1", public: true, summary: { opaque: [1, 2, 3] } },
      { key: "k1", public: false, summary: { opaque: [1, 2, 3] } },
      { key: "k1", public: false, summary: { opaque: [1, 2, 3] } },
    ]);
    await view.close();
  });

  it("saving as a file shows Saved only when a file was written", async () => {
    for (const reply of [true, false]) {
      const view = await open({ exportGameAccount: reply });
      await view.page.click('[data-fold="exports"] summary');
      await view.page.click('[data-action="export"]');
      await view.ipc.waitFor("exportGameAccount");
      await view.page.waitForFunction(() => !document.querySelector('[data-action="team"]').disabled);
      const snack = await view.page.$(".snackbar");
      assert.equal(snack ? await snack.textContent() : null, reply ? "Saved" : null);
      // The remembered fold stays open across the renders of the action.
      assert.equal(await view.page.getAttribute('[data-fold="exports"]', "open"), "");
      await view.close();
    }
  });

  it("removal goes back only after the save was removed", async () => {
    const failing = await open({ deleteGameAccount: reject("store_locked") });
    await failing.page.click('[data-fold="exports"] summary');
    await failing.page.click('[data-action="remove"]');
    assert.equal(await failing.page.textContent("#dialog p"), "Remove Mika from Velmora? The game's own save is not touched.");
    await failing.page.click('[data-action="remove-confirm"]');
    await failing.page.locator(".snackbar").waitFor();
    assert.equal(await failing.page.textContent(".snackbar"), "Could not read the save");
    assert.match(failing.page.url(), /\/save\.html\?key=k1/);
    await failing.close();

    const view = await open({ deleteGameAccount: null });
    await view.page.click('[data-fold="exports"] summary');
    await view.page.click('[data-action="remove"]');
    await view.page.click('[data-action="remove-confirm"]');
    await view.page.waitForURL(/\/saves\.html$/);
    assert.deepEqual(view.ipc.of("deleteGameAccount")[0].args, { key: "k1" });
    await view.close();
  });

  it("reads the catalogue of the identity's release, or of the stored release when it fails", async () => {
    const rows = [
      { label: "identity answers", identity: { releaseId: "r 9" }, stored: null, release: "r%209" },
      { label: "offline with a stored release", identity: null, stored: "r7", release: "r7" },
      { label: "offline without one", identity: null, stored: null, release: null },
    ];
    for (const row of rows) {
      const requests = [];
      const api = (url) => {
        requests.push(url.pathname + url.search);
        if (url.pathname.endsWith("/release")) return row.identity ? { body: row.identity } : { abort: true };
        return { body: {} };
      };
      const storage = row.stored ? { "velmora:catalog-release:jp": row.stored } : undefined;
      const view = await open({}, "save.html?key=k1", { site: { [SITE]: { api } }, storage });
      await view.ipc.waitFor("playerLink");
      if (row.release) await until(() => requests.length >= 9, 10000, "the catalogue documents");
      else await view.page.waitForLoadState("networkidle");
      const documents = requests.filter((path) => !path.includes("/release?"));
      assert.equal(requests[0], "/api/v1/servers/jp/release?projection=identity", row.label);
      if (row.release) {
        assert.deepEqual(documents.sort(), [
          "cards", "characters", "events", "items", "progression", "songs?projection=4&", "support-cards", "ui-marks",
        ].map((name) => `/api/v1/servers/jp/${name.includes("?") ? name : `${name}?`}release=${row.release}`).sort(), row.label);
      } else {
        assert.deepEqual(documents, [], row.label);
      }
      if (row.identity) assert.equal(await view.page.evaluate(() => localStorage.getItem("velmora:catalog-release:jp")), "r 9");
      await view.close();
    }
  });

  it("a rail shows 30 of 40 cards until View all", async () => {
    const cards = Array.from({ length: 40 }, (_, i) => ({ _masterId: i + 1, _exp: "0", _awakeCount: 0, _rank: 0 }));
    const view = await open({ saveDetail: saveDetail({ player: { _memberCards: cards } }) });
    const rail = view.page.locator('[data-expand="_memberCards"]');
    assert.match(await view.page.textContent(".save-section .section-title"), /Member cards \/ 40/);
    assert.equal(await view.page.locator(".rail .tile").count(), 30);
    // Without the catalogue the highest id comes first and levels are unknown.
    assert.equal(await view.page.locator(".rail .tile__title").first().textContent(), "#40");
    assert.equal(await view.page.locator(".rail .art__level").first().textContent(), "?");
    await rail.click();
    assert.equal(await view.page.locator(".rail .tile").count(), 40);
    assert.equal(await view.page.textContent('[data-expand="_memberCards"]'), "Cancel");
    await view.close();
  });

  it("the characters tab ranks characters and fills mission texts from the catalogue", async () => {
    const documents = {
      release: { releaseId: "r1" },
      characters: { entries: { 1: { characterName: ["ミカ", "Mika", "", "", ""], faceImage: "/face/1.png", bandId: 5 }, 2: { characterName: "Rin", bandId: 5 } } },
      progression: { characterRanks: [{ exp: 0, rank: 1 }, { exp: 100, rank: 2 }, { exp: 300, rank: 3 }] },
      bands: { entries: { 5: { name: "Band <5>" } } },
      friendships: { friendships: {} },
      "character-missions": { missions: [{ missionId: 7, title: "Meet", description: "Meet {0} {1} times {9}", achievementCount: 5 }] },
    };
    const api = (url) => {
      const name = url.pathname.split("/").pop();
      return { body: Object.hasOwn(documents, name) ? documents[name] : {} };
    };
    const player = {
      _characters: [{ _masterCharacterId: 1, _exp: 150 }, { _masterCharacterId: "002", _exp: 300, _level: 9 }],
      _characterMissions: [{ _masterCharacterId: 1, _missions: [{ _masterMissionId: 7, _progress: 5 }, { _masterMissionId: 8 }], _receivedMissionIds: [8] }],
    };
    const view = await open({ saveDetail: saveDetail({ player }) }, "save.html?key=k1", { site: { [SITE]: { api } } });
    await view.page.click('[data-tab="characters"]');
    await view.page.locator(".save-mission").first().waitFor();
    const rows = view.page.locator('.save-detail-columns > section:first-child [data-character]');
    assert.deepEqual(await rows.locator(".row__title").allTextContents(), ["Mika", "Rin"]);
    assert.equal(await rows.nth(0).locator(".save-level-meter").getAttribute("aria-valuenow"), "25");
    assert.match(await rows.nth(0).locator(".save-level").textContent(), /^Lv\. 2Experience 150/);
    // A row whose own level differs from its step shows that level and no meter.
    assert.match(await rows.nth(1).locator(".save-level").textContent(), /^Lv\. 9/);
    assert.equal(await rows.nth(1).locator(".save-level-meter").count(), 0);
    const missions = view.page.locator(".save-mission");
    assert.deepEqual(await missions.locator("strong").allTextContents(), ["#8", "Meet"]);
    assert.deepEqual(await missions.locator(".badge").allTextContents(), ["Claimed", "Completed"]);
    assert.equal(await missions.nth(1).locator("p").textContent(), "Meet Mika 5 times {9}");
    assert.equal(await missions.nth(1).locator("span.muted").textContent(), "5 / 5");
    assert.deepEqual(view.problems, []);
    await view.close();
  });

  it("a narrow tab strip shows its scroll buttons and greys them at the ends", async () => {
    const view = await open();
    const wrapper = view.page.locator(".tab-scroll");
    assert.equal(await wrapper.getAttribute("data-overflow"), null);
    await view.page.setViewportSize({ width: 320, height: 700 });
    await view.page.waitForFunction(() => document.querySelector(".tab-scroll").hasAttribute("data-overflow"));
    // The buttons follow the strip's scroll events, which come a frame after its offset moves
    // (later still on a loaded machine): read them once they show where the strip stands.
    const edgesShown = () =>
      view.page.waitForFunction(() => {
        const strip = document.querySelector(".save-tabs");
        const atEnd = strip.scrollLeft >= strip.scrollWidth - strip.clientWidth - 1;
        return document.querySelector(".tab-scroll__next").getAttribute("aria-disabled") === String(atEnd);
      });
    await edgesShown();
    assert.equal(await view.page.getAttribute(".tab-scroll__previous", "aria-disabled"), "true");
    assert.equal(await view.page.getAttribute(".tab-scroll__next", "aria-disabled"), "false");
    await view.page.emulateMedia({ reducedMotion: "reduce" });
    const offset = () => view.page.evaluate(() => document.querySelector(".save-tabs").scrollLeft);
    await view.page.click(".tab-scroll__next");
    await view.page.waitForFunction(() => document.querySelector(".save-tabs").scrollLeft > 0);
    await edgesShown();
    const step = await offset();
    assert.ok(Math.abs(step - 0.8 * (await view.page.evaluate(() => document.querySelector(".save-tabs").clientWidth))) <= 1);
    while ((await view.page.getAttribute(".tab-scroll__next", "aria-disabled")) === "false") {
      const before = await offset();
      await view.page.click(".tab-scroll__next");
      await view.page.waitForFunction((was) => document.querySelector(".save-tabs").scrollLeft > was, before);
      await edgesShown();
    }
    assert.equal(await view.page.getAttribute(".tab-scroll__previous", "aria-disabled"), "false");
    // A press on a greyed button does nothing.
    const end = await offset();
    await view.page.click(".tab-scroll__next", { force: true });
    assert.equal(await offset(), end);
    // A selected tab beyond the visible part is brought into view when the strip is drawn.
    await view.page.click('[data-tab="data"]');
    await view.page.keyboard.press("Home");
    await view.page.waitForFunction(() => document.querySelector(".save-tabs").scrollLeft <= 1);
    await view.close();
  });

  it("tabs answer the keyboard and a 60-row fold pages 24, 48, 60", async () => {
    const view = await open({ saveDetail: saveDetail({ player: { _gachaRecords: Array.from({ length: 60 }, (_, i) => ({ _id: i })) } }) });
    await view.page.focus('[data-tab="overview"]');
    await view.page.keyboard.press("ArrowLeft");
    await view.page.waitForFunction(() => document.activeElement?.dataset.tab === "data");
    await view.page.keyboard.press("Home");
    await view.page.waitForFunction(() => document.activeElement?.dataset.tab === "overview");
    await view.page.click('[data-tab="records"]');
    assert.equal(await view.page.getAttribute("#save-tab-panel", "aria-labelledby"), "save-tab-records");
    const fold = view.page.locator('[data-save-field="player/_gachaRecords"]');
    assert.match(await fold.locator("summary").textContent(), /Gacha history\s*60/);
    await fold.locator("summary").click();
    await fold.locator("[data-save-more]").waitFor();
    const rowsShown = () => fold.locator("[data-save-field-body] > *:not([data-save-more])").count();
    assert.equal(await rowsShown(), 24);
    assert.equal(await fold.locator("[data-save-more]").textContent(), "View all (24 / 60)");
    await fold.locator("[data-save-more]").click();
    assert.equal(await rowsShown(), 48);
    await fold.locator("[data-save-more]").click();
    assert.equal(await rowsShown(), 60);
    assert.equal(await fold.locator("[data-save-more]").count(), 0);
    assert.deepEqual(view.problems, []);
    await view.close();
  });
});
