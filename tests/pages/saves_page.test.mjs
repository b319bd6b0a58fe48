// The saved accounts page: cards, the empty state, escaping and the back link.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ORIGINS, appInfo, openContext, reject, startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const HOSTILE = "<img src=x id=evil>\"'&";

describe("saved accounts page", () => {
  it("draws one card per account in reply order, falling back where fields are missing", async () => {
    const accounts = [
      { key: "k/1 a", name: HOSTILE, profileId: "1001", region: "Tokyo", server: "jp", rank: 120, savedAt: 1700000000000, release: "com.bilibili.sirius", canRefresh: true },
      { key: "k2", name: "", profileId: "2002", region: "", server: "intl", rank: null, savedAt: null, release: null, canRefresh: false },
    ];
    const view = await openContext(harness, { replies: { gameAccounts: accounts } });
    await view.page.goto(view.url("saves.html"));
    const cards = view.page.locator(".account-card");
    await cards.first().waitFor();
    assert.equal(await cards.count(), 2);
    assert.equal(await view.page.title(), "Game accounts");
    assert.equal(await cards.nth(0).getAttribute("href"), "save.html?key=k%2F1%20a&from=saves");
    assert.equal(await cards.nth(0).locator(".account-card__name span").textContent(), HOSTILE);
    assert.equal(await view.page.$("#evil"), null);
    // The release wins over the server for the emblem.
    assert.equal(await cards.nth(0).locator("img").getAttribute("src"), "release-bilibili.svg");
    assert.equal(await cards.nth(0).locator(".account-card__meta").first().textContent(), "Tokyo / ID 1001");
    const saved = await view.page.evaluate(() => `Saved ${new Intl.DateTimeFormat("en", { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(new Date(1700000000000))}`);
    assert.equal(await cards.nth(0).locator(".account-card__meta").nth(1).textContent(), saved);
    assert.equal(await cards.nth(1).locator(".account-card__name span").textContent(), "2002");
    assert.equal(await cards.nth(1).locator(".account-card__meta").count(), 1);
    assert.equal(await cards.nth(1).locator(".account-card__meta").textContent(), "ID 2002");
    assert.equal(await cards.nth(1).locator(".account-card__rank > span").textContent(), "—");
    assert.equal(await cards.nth(1).locator("img").getAttribute("src"), "release-bilibili.svg");
    assert.deepEqual(view.problems, []);
    await view.close();
  });

  it("a failing list shows the empty state with the import button", async () => {
    const view = await openContext(harness, { replies: { gameAccounts: reject("store_unreadable") } });
    await view.page.goto(view.url("saves.html"));
    await view.page.locator(".empty").waitFor();
    assert.equal(await view.page.textContent(".empty h3"), "No game accounts yet");
    assert.equal(await view.page.getAttribute(".empty a", "href"), "import.html?from=saves");
    assert.deepEqual(await view.page.locator(".bar a").evaluateAll((links) => links.map((a) => a.getAttribute("href"))),
      ["#back", "index.html?choose", "import.html?from=saves"]);
    assert.equal(await view.page.locator(".bar [data-history-help]").count(), 1);
    await view.close();
  });

  it("back with a one-entry history opens the chosen site's page in the page language", async () => {
    const view = await openContext(harness, {
      replies: { gameAccounts: [], appInfo: appInfo({ chosen: ORIGINS[1], locale: "ja" }) },
    });
    await view.openFirst("saves.html");
    await view.page.locator(".empty").waitFor();
    assert.equal(await view.page.getAttribute("html", "lang"), "ja");
    await view.page.click(".bar a[href='#back']");
    await view.page.waitForURL(`${ORIGINS[1]}/intl/ja/`);
    await view.close();
  });

  it("the help button opens one reading-help dialog and Escape gives the focus back", async () => {
    const view = await openContext(harness, { replies: { gameAccounts: [] } });
    await view.page.goto(view.url("saves.html"));
    await view.page.locator(".empty").waitFor();
    await view.page.focus("[data-history-help]");
    await view.page.keyboard.press("Enter");
    await view.page.locator("[data-history-help-dialog]").waitFor();
    assert.equal(await view.page.textContent("#history-help-title"), "Reading gacha history");
    await view.page.keyboard.press("Escape");
    await view.page.waitForFunction(() => !document.querySelector("[data-history-help-dialog]"));
    assert.equal(await view.page.evaluate(() => document.activeElement?.hasAttribute("data-history-help")), true);
    await view.close();
  });
});
