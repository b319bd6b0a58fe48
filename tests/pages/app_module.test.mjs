// The shared page module in the engine: failure texts, escaping, text lookup, emblems,
// locale choice, the theme and the system-bar colour, and calls outside the application.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ORIGINS, appInfo, openContext, reject, startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

// A page with the real policy whose own script only sets the module up.
async function loaded(options = {}) {
  const view = await openContext(harness, { ...options, replies: { gameAccounts: [], ...options.replies } });
  await view.page.goto(view.url("saves.html"));
  await view.page.locator(".empty").waitFor();
  return view;
}

describe("shared page module", () => {
  it("maps bridge failures to their texts", async () => {
    const view = await loaded();
    const rows = await view.page.evaluate(async () => {
      const { failure } = await import("./app.js");
      return [
        failure("history_missing_session"), failure(new Error("no_session")), failure("x: history_session_expired"),
        failure("history_response_invalid"), failure("history_network_error"), failure("history_service_unavailable"),
        failure("history_version_unavailable"), failure("player_data_unrecognized"), failure(new Error("backup_password")),
        failure("adb_missing"), failure("history_other"), failure("save_not_found"), failure(undefined), failure(null),
      ];
    });
    assert.deepEqual(rows, [
      "This save has no game sign-in credentials.", "This save has no game sign-in credentials.",
      "The game sign-in credentials were not accepted.", "The gacha history response could not be read.",
      "Cannot connect to the game server.", "The gacha history service is unavailable.", "Cannot discover the game version.",
      "The game's data couldn't be read.", "Wrong backup password", "adb not found",
      "Could not read gacha history from the game server.", "Could not read the save", "Could not read the save", "Could not read the save",
    ]);
    await view.close();
  });

  it("escapes, looks texts up with fallbacks and picks emblems", async () => {
    const view = await loaded();
    const result = await view.page.evaluate(async () => {
      const { escape, t, emblem, sunny } = await import("./app.js");
      return {
        escaped: escape(`<a href="x">'&'</a>`), empty: [escape(null), escape(undefined), escape(0)],
        texts: [t("offlineSelected", { count: 0 }), t("offlineSelected"), t("noSuchKey"), t("constructor"), t("offlineSection_nope"),
          t("siteFailed", { host: "{host}" }), t("eventPoints", { points: "1,200" })],
        emblems: [emblem("com.bilibili.sirius", "jp"), emblem(null, "jp"), emblem("com.bushiroad.sirius", "intl"), emblem("other", "intl")],
        points: new DOMParser().parseFromString(sunny, "image/svg+xml").querySelector("polygon").getAttribute("points").split(" "),
      };
    });
    assert.equal(result.escaped, "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    assert.deepEqual(result.empty, ["", "", "0"]);
    assert.deepEqual(result.texts, ["Selected: 0", "Selected: ", "noSuchKey", "constructor", "offlineSection_nope", "{host} did not open", "1,200 pt"]);
    assert.deepEqual(result.emblems, ["release-bilibili.svg", "release-bushimo.svg", "release-bushimo.svg", "release-bilibili.svg"]);
    assert.equal(result.points.length, 96);
    assert.equal(result.points[0], "99.91,50.00");
    await view.close();
  });

  it("chooses the page language from the browser and the stored preference", async () => {
    const rows = [
      { browser: "zh-Hant-HK", stored: null, lang: "zh-TW" },
      { browser: "zh-HK", stored: null, lang: "zh-TW" },
      { browser: "zh-Hans-HK", stored: null, lang: "zh-CN" },
      { browser: "zh", stored: null, lang: "zh-CN" },
      { browser: "ja-JP", stored: null, lang: "ja" },
      { browser: "ko-KR", stored: null, lang: "ko" },
      { browser: "pt-BR", stored: null, lang: "en" },
      { browser: "en-US", stored: "ja", lang: "ja" },
      { browser: "ko-KR", stored: "zh-tw", lang: "ko" },
      { browser: "ko-KR", stored: "fr", lang: "ko" },
    ];
    for (const row of rows) {
      const view = await loaded({ locale: row.browser, replies: { appInfo: appInfo({ locale: row.stored }) } });
      assert.equal(await view.page.getAttribute("html", "lang"), row.lang, `${row.browser} / ${row.stored}`);
      await view.close();
    }
  });

  it("applies the theme snapshot only where it matches the scheme and reports the bar colour", async () => {
    const colors = { surface: "#000000", primary: "#ff0000" };
    const rows = [
      { label: "no snapshot, light system", system: "light", theme: null, scheme: "light", primary: "", bars: { color: "#fbf8ff", dark: false } },
      { label: "no snapshot, dark system", system: "dark", theme: null, scheme: "dark", primary: "", bars: { color: "#131318", dark: true } },
      { label: "system preference follows the system", system: "light", theme: { dark: true, preference: "system", colors }, scheme: "light", primary: "", bars: { color: "#fbf8ff", dark: false } },
      { label: "site light on a dark system", system: "dark", theme: { dark: false, preference: "light", colors: { surface: "#ffffff", primary: "#00ff00" } }, scheme: "light", primary: "#00ff00", bars: { color: "#ffffff", dark: false } },
      { label: "site dark with a black surface", system: "light", theme: { dark: true, preference: "dark", colors }, scheme: "dark", primary: "#ff0000", bars: { color: "#000000", dark: true } },
      { label: "named colour goes through the canvas", system: "light", theme: { dark: false, preference: "light", colors: { surface: "white" } }, scheme: "light", primary: "", bars: { color: "#ffffff", dark: false } },
    ];
    for (const row of rows) {
      const view = await loaded({ colorScheme: row.system, replies: { appInfo: appInfo({ theme: row.theme }) } });
      assert.equal(await view.page.getAttribute("html", "data-theme"), row.scheme, row.label);
      assert.equal(await view.page.evaluate(() => document.documentElement.style.getPropertyValue("--md-sys-color-primary")), row.primary, row.label);
      await view.ipc.waitFor("systemBars");
      assert.deepEqual(view.ipc.of("systemBars").at(-1).args, row.bars, row.label);
      await view.close();
    }
  });

  it("follows a change of the system scheme at once", async () => {
    const view = await loaded({ colorScheme: "light" });
    assert.equal(await view.page.getAttribute("html", "data-theme"), "light");
    await view.page.emulateMedia({ colorScheme: "dark" });
    await view.page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
    assert.equal(await view.page.evaluate(() => getComputedStyle(document.body).backgroundColor), "rgb(19, 19, 24)");
    await view.close();
  });

  it("rejects calls outside the application and opens site paths in the page language", async () => {
    const view = await loaded({ replies: { appInfo: appInfo({ locale: "ja" }), anything: reject("nope") } });
    const result = await view.page.evaluate(async () => {
      const { call } = await import("./app.js");
      const bare = await call("anything").catch((error) => ({ type: typeof error, text: String(error) }));
      const ipc = window.__VELMORA_IPC__;
      delete window.__VELMORA_IPC__;
      const outside = await call("appInfo").catch((error) => ({ type: error instanceof Error, text: error.message }));
      window.__VELMORA_IPC__ = ipc;
      return { bare, outside };
    });
    assert.deepEqual(result.bare, { type: "string", text: "nope" });
    assert.deepEqual(result.outside, { type: true, text: "app_unavailable" });
    await view.page.evaluate(async () => (await import("./app.js")).openSite("/intl/{locale}/x/{locale}"));
    await view.page.waitForURL((url) => url.href === `${ORIGINS[0]}/intl/ja/x/%7Blocale%7D`);
    await view.close();
  });

  it("a failed read shows its text, with a reading-help action only for session failures", async () => {
    const rows = [
      { code: "history_session_expired", text: "The game sign-in credentials were not accepted.", help: true, stays: 8000 },
      { code: "no_session", text: "This save has no game sign-in credentials.", help: true, stays: 8000 },
      { code: "save_not_found", text: "Could not read the save", help: false, stays: 4000 },
      { code: "backup_password", text: "Wrong backup password", help: false, stays: 4000 },
    ];
    for (const row of rows) {
      const view = await loaded();
      await view.page.clock.install();
      await view.page.evaluate(async (code) => {
        const { showReadingFailure, installHistoryHelp } = await import("./history-help.js");
        installHistoryHelp();
        installHistoryHelp();
        showReadingFailure(code.startsWith("no_") ? new Error(code) : code);
      }, row.code);
      const snack = view.page.locator(".snackbar");
      assert.equal(await snack.evaluate((el) => el.firstChild.textContent), row.text, row.code);
      assert.equal(await snack.locator("button").count(), row.help ? 1 : 0, row.code);
      // The installed clock also moves with real time, so the checks keep a margin.
      await view.page.clock.runFor(row.stays - 1500);
      assert.equal(await snack.isVisible(), true, row.code);
      if (row.help) {
        assert.equal(await snack.locator("button").textContent(), "Reading help");
        await snack.locator("button").click();
        await view.page.locator("dialog[data-history-help-dialog]").waitFor();
        assert.equal(await snack.isVisible(), false, row.code);
        // A second opening while the dialog is open draws no second dialog.
        await view.page.evaluate(async () => (await import("./history-help.js")).showHistoryHelp());
        assert.equal(await view.page.locator("dialog[data-history-help-dialog]").count(), 1);
        assert.equal(await view.page.textContent("#history-help-title"), "Reading gacha history");
        assert.equal(await view.page.locator("dialog ol li").count(), 3);
      } else {
        await view.page.clock.runFor(2000);
        assert.equal(await snack.isVisible(), false, row.code);
      }
      await view.close();
    }
  });

  it("a second snackbar replaces the first and restarts its time", async () => {
    const view = await loaded();
    await view.page.clock.install();
    await view.page.evaluate(async () => {
      const { snackbar } = await import("./app.js");
      snackbar("one");
    });
    await view.page.clock.runFor(3000);
    await view.page.evaluate(async () => (await import("./app.js")).snackbar("two"));
    await view.page.clock.runFor(3000);
    assert.equal(await view.page.locator(".snackbar").count(), 1);
    assert.equal(await view.page.textContent(".snackbar"), "two");
    assert.equal(await view.page.isVisible(".snackbar"), true);
    await view.page.clock.runFor(1100);
    assert.equal(await view.page.isVisible(".snackbar"), false);
    await view.close();
  });
});
