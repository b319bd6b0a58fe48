// The site page script in a real engine: the script text comes from its C++ source and is
// filled as setup fills it; the fake site serves pages on the two site origins, and a stub of
// the IPC object records the bridge calls.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { ORIGINS, startHarness, until } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const [PRIMARY] = ORIGINS;

function siteScript(local) {
  const source = readFileSync(new URL("../src/shell/page_script_source.cpp", `file://${process.env.PAGES_DIR}/`), "utf8");
  const text = source.slice(source.indexOf('R"JS(') + 5, source.indexOf(')JS"'));
  return text
    .replaceAll("__ORIGINS__", JSON.stringify(ORIGINS))
    .replaceAll("__VERSION__", "0.4.3")
    .replaceAll("__PLATFORM__", "linux")
    .replaceAll("__LOCAL__", local);
}

const PAGES = {
  "/intl/ja/": `<!doctype html><html data-locale="ja" style="--md-sys-color-primary: #123456">
    <body><div id="box" style="color: red">box</div>
    <a id="file" download href="data:text/plain,hello/part/name.txt">file</a>
    <a id="away" download href="https://files.example/x.bin">away</a>
    <iframe src="/frame"></iframe></body></html>`,
  "/frame": "<!doctype html><p>frame</p>",
  "/plain/": "<!doctype html><html><p>no locale, no theme</p></html>",
};

async function open(path, origin = PRIMARY) {
  const context = await harness.browser.newContext();
  const calls = [];
  await context.exposeBinding("__siteIpc", (_source, command, payload) => {
    calls.push({ command, method: payload?.method, args: payload?.args });
    if (payload?.method === "bad") return { ok: false, error: "nope" };
    return { ok: true, value: payload?.method === "gameAccounts" ? [] : null };
  });
  // As the framework injects it: top frame only, before the site script.
  await context.addInitScript(() => {
    if (window.top !== window) return;
    window.__VELMORA_IPC__ = {
      invoke: (command, payload) =>
        window.__siteIpc(command, payload).then((reply) => (reply.ok ? reply.value : Promise.reject(reply.error))),
    };
  });
  await context.addInitScript({ content: siteScript(harness.base) });
  const serve = async (route) => {
    const url = new URL(route.request().url());
    const body = PAGES[url.pathname];
    if (body === undefined) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: "text/html", body });
  };
  for (const site of [...ORIGINS, "https://other.example"]) await context.route(`${site}/**`, serve);
  const page = await context.newPage();
  await page.goto(origin + path);
  const of = (method) => calls.filter((call) => call.method === method);
  return { context, page, calls, of };
}

describe("site page script", () => {
  it("gives a site page the frozen page object, the user-agent token and ready with its locale", async () => {
    const view = await open("/intl/ja/");
    await until(() => view.of("ready").length === 1, 10000, "ready");
    assert.deepEqual(view.of("ready")[0].args, { locale: "ja" });
    const seen = await view.page.evaluate(() => ({
      version: velmoraApp.version,
      platform: velmoraApp.platform,
      capabilities: [...velmoraApp.capabilities],
      frozen: Object.isFrozen(velmoraApp) && Object.isFrozen(velmoraApp.capabilities),
      token: navigator.userAgent.endsWith(" VelmoraApp/0.4.3"),
    }));
    assert.deepEqual(seen, {
      version: "0.4.3",
      platform: "linux",
      capabilities: ["accountKeysV1", "saveSnapshotV1", "songProgressCountsV1", "appUpdateV1", "saveAutomationV1",
        "saveAutomationV2", "offlineQueueV1"],
      frozen: true,
      token: true,
    });
    const frame = view.page.frames().find((f) => f.url().endsWith("/frame"));
    assert.equal(await frame.evaluate(() => typeof window.velmoraApp), "undefined", "a frame got the page object");
    await view.context.close();
  });

  it("leaves other origins and pages without a locale alone", async () => {
    const other = await open("/intl/ja/", "https://other.example");
    assert.deepEqual(await other.page.evaluate(() => [typeof window.velmoraApp, navigator.userAgent.includes("VelmoraApp/")]),
      ["undefined", false]);
    await other.context.close();
    const plain = await open("/plain/");
    await plain.page.evaluate(() => velmoraApp.call("gameAccounts"));
    assert.deepEqual(plain.calls.map((call) => call.method), ["gameAccounts"], "no ready and no theme without a locale or colours");
    await plain.context.close();
  });

  it("sends other methods to the bridge and opens the local ones in the window", async () => {
    const view = await open("/intl/ja/");
    assert.deepEqual(await view.page.evaluate(() => velmoraApp.call("gameAccounts", null)), []);
    assert.deepEqual(view.of("gameAccounts")[0], { command: "bridge", method: "gameAccounts", args: {} });
    assert.equal(await view.page.evaluate(() => velmoraApp.call("bad").catch((error) => `rejected ${typeof error} ${error}`)),
      "rejected string nope");
    await view.page.evaluate(() => velmoraApp.call("openGameAccount", { key: "a b/c", fromAccount: true }));
    await view.page.waitForURL(`${harness.base}save.html?key=a%20b%2Fc&from=account`);
    await view.context.close();
  });

  it("emulates fullscreen and gives the element its own style back", async () => {
    const view = await open("/intl/ja/");
    const seen = await view.page.evaluate(async () => {
      const box = document.getElementById("box");
      const before = box.style.cssText;
      let changes = 0;
      document.addEventListener("fullscreenchange", () => ++changes);
      await box.requestFullscreen();
      await box.requestFullscreen(); // already fullscreen: nothing
      const during = [document.fullscreenElement === box, box.hasAttribute("data-app-fullscreen"), box.style.getPropertyPriority("position")];
      await document.exitFullscreen();
      return { during, restored: box.style.cssText === before, changes, after: document.fullscreenElement };
    });
    assert.deepEqual(seen, { during: [true, true, "important"], restored: true, changes: 4, after: null });
    await until(() => view.of("fullscreen").length === 2, 10000, "fullscreen calls");
    assert.deepEqual(view.of("fullscreen").map((call) => call.args), [{ active: true }, { active: false }]);
    await view.context.close();
  });

  it("saves a data link through the bridge and lets a foreign link go", async () => {
    const view = await open("/intl/ja/");
    await view.page.click("#file");
    await until(() => view.of("download").length === 1, 10000, "download");
    assert.deepEqual(view.of("download")[0].args, {
      name: "name.txt",
      type: "text/plain",
      data: Buffer.from("hello/part/name.txt").toString("base64"),
    });
    const prevented = await view.page.evaluate(() => {
      const event = new MouseEvent("click", { bubbles: true, cancelable: true });
      document.getElementById("away").dispatchEvent(event);
      return event.defaultPrevented;
    });
    assert.equal(prevented, false);
    await view.context.close();
  });

  it("reports the theme once per snapshot", async () => {
    const view = await open("/intl/ja/");
    await until(() => view.of("theme").length === 1, 10000, "theme");
    assert.equal(view.of("theme")[0].args.dark, false);
    assert.equal(view.of("theme")[0].args.colors.primary, "#123456");
    assert.equal(Object.keys(view.of("theme")[0].args.colors).length, 21);
    await view.page.evaluate(() => document.documentElement.setAttribute("data-seed", "1")); // same snapshot
    await view.page.evaluate(() => document.documentElement.setAttribute("data-theme", "dark"));
    await until(() => view.of("theme").length === 2, 10000, "second theme");
    assert.equal(view.of("theme")[1].args.dark, true);
    await view.context.close();
  });
});
