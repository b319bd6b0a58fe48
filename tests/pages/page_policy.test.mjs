// Every local page under its real policy: its module runs (the language is set, the
// application was asked), nothing is blocked and nothing throws; outside the application the
// pages still render with the defaults.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ORIGINS, appInfo, openContext, startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const SAVE = {
  account: { key: "k1", name: "Mika", profileId: "4242", server: "jp", region: "Tokyo", rank: 88, savedAt: 1700000000000, canRefresh: true },
  summary: {},
  release: "com.bushiroad.sirius",
  player: { _exp: "100" },
  settings: {},
  persist: null,
  permanent: null,
};
const STATUS = { installed: [], catalogs: {}, bytes: 0, player: null, pendingPlayer: null, queue: [], queuePaused: false, transfer: null };

// Each page with the replies it needs to draw, and an element that shows it drew.
const PAGES = [
  { path: "index.html", replies: { siteRoute: { available: false, direct: false }, pendingPage: null }, drawn: "#sites .site-choice" },
  { path: "saves.html", replies: { gameAccounts: [] }, drawn: ".empty" },
  { path: "save.html?key=k1&from=saves", replies: { saveDetail: SAVE, playerLink: { signedIn: false, link: null } }, drawn: ".save-quick-actions" },
  { path: "import.html", replies: { saveSources: { sources: ["files"], releases: [] } }, drawn: ".method" },
  { path: "offline-stories.html", replies: { offlineStories: STATUS }, drawn: "#installed" },
];

describe("page policies", () => {
  it("every page runs its module in the stored language with nothing blocked", async () => {
    for (const { path, replies, drawn } of PAGES) {
      const view = await openContext(harness, {
        replies: { appInfo: appInfo({ locale: "ja" }), ...replies },
        site: { [ORIGINS[0]]: { api: () => ({ abort: true }) }, [ORIGINS[1]]: { api: () => ({ abort: true }) } },
      });
      await view.openFirst(path);
      await view.page.locator(drawn).first().waitFor();
      assert.equal(await view.page.getAttribute("html", "lang"), "ja", path);
      assert.equal(view.ipc.of("appInfo").length, 1, path);
      await view.close();
    }
  });

  it("outside the application the start and accounts pages render with the defaults", async () => {
    const start = await openContext(harness, { ipc: false, locale: "ko-KR" });
    await start.openFirst("index.html");
    await start.page.locator("#sites .site-choice").first().waitFor();
    const origins = await start.page.locator("#sites .site-choice").evaluateAll((rows) => rows.map((row) => row.dataset.origin));
    assert.deepEqual(origins, ORIGINS);
    assert.equal(await start.page.getAttribute("html", "lang"), "ko");
    assert.equal(await start.page.isHidden("#local-actions"), false);
    await start.close();

    const saves = await openContext(harness, { ipc: false });
    await saves.openFirst("saves.html");
    await saves.page.locator(".empty").waitFor();
    await saves.close();
  });
});
