// The start page: probing the two sites, choosing and opening one, the route switch, the
// automatic-opening cap, pending pages and the update button.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ORIGINS, appInfo, deferred, openContext, reject, startHarness, until } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const [PRIMARY, SECOND] = ORIGINS;

function launchInfo(path = "/en/") {
  return (args) => ({ chosen: PRIMARY, origins: ORIGINS, remembered: PRIMARY, path: args.path ?? path });
}

async function open(options, path = "index.html") {
  const view = await openContext(harness, options);
  await view.page.goto(view.url(path));
  return view;
}

function probesOf(view, origin) {
  return view.probes.filter((url) => url.startsWith(origin));
}

async function openWithProbes(options, path) {
  const probes = [];
  const site = options.site ?? {};
  for (const origin of ORIGINS) {
    const spec = site[origin] ?? {};
    const probe = spec.probe ?? { status: 200 };
    site[origin] = { ...spec, probe: (url) => { probes.push(url.href); return typeof probe === "function" ? probe(url) : probe; } };
  }
  const view = await open({ ...options, site }, path);
  view.probes = probes;
  return view;
}

describe("start page", () => {
  it("first start shows the chooser, measures both sites three times and opens nothing", async () => {
    const view = await openWithProbes({
      replies: { siteRoute: { available: false, direct: false }, pendingPage: null },
      site: { [PRIMARY]: { probe: { delay: 5 } }, [SECOND]: { probe: { delay: 400 } } },
    });
    const rows = view.page.locator("#sites .site-choice");
    await assert.doesNotReject(view.page.waitForFunction(() => document.querySelectorAll("#sites strong").length === 2));
    assert.equal(await rows.count(), 2);
    assert.deepEqual(await rows.evaluateAll((els) => els.map((el) => el.dataset.origin)), ORIGINS);
    assert.equal(await view.page.textContent("#choose-title"), "Choose a site");
    assert.equal(probesOf(view, PRIMARY).length, 3);
    assert.equal(probesOf(view, SECOND).length, 3);
    assert.ok(probesOf(view, PRIMARY).every((url) => /\/site\.webmanifest\?probe=\d+$/.test(url)));
    assert.match(await rows.nth(0).textContent(), /Recommended/);
    assert.doesNotMatch(await rows.nth(1).textContent(), /Recommended/);
    assert.match(await rows.nth(0).locator(".row__trail").textContent(), /^\d+ ms$/);
    assert.equal(view.ipc.of("chooseOrigin").length, 0);
    assert.equal(await view.page.isHidden("#failed"), true);
    assert.equal(await view.page.textContent("#update-version"), "v0.4.3");
    assert.equal(await view.page.getAttribute("html", "lang"), "en");
    assert.deepEqual(view.problems, []);
    await view.close();
  });

  it("a click opens that site: chooseOrigin, launch_info, then the site path", async () => {
    const view = await openWithProbes({
      replies: { siteRoute: { available: false, direct: false }, pendingPage: null, chooseOrigin: true, launch_info: launchInfo("/ja/") },
    });
    await view.page.waitForFunction(() => document.querySelectorAll("#sites strong").length === 2);
    await view.page.click(`[data-origin="${SECOND}"]`);
    await view.page.waitForURL(`${SECOND}/ja/`);
    assert.deepEqual(view.ipc.of("chooseOrigin").map((c) => c.args), [{ origin: SECOND }]);
    assert.deepEqual(view.ipc.of("launch_info")[0], { command: "launch_info", method: "launch_info", args: { locale: "en", path: null } });
    await view.close();
  });

  it("a remembered site that answers opens without the chooser", async () => {
    const view = await openWithProbes({
      replies: {
        appInfo: appInfo({ chosen: PRIMARY }), siteRoute: { available: true, direct: false },
        pendingPage: null, chooseOrigin: true, launch_info: launchInfo("/en/"),
      },
    }, "index.html?path=%2Fen%2Fevents%2F");
    await view.page.waitForURL(`${PRIMARY}/en/events/`);
    assert.equal(probesOf(view, PRIMARY).length, 1);
    assert.equal(probesOf(view, SECOND).length, 0);
    assert.deepEqual(view.ipc.of("launch_info")[0].args, { locale: "en", path: "/en/events/" });
    assert.equal(view.ipc.of("siteRoute").length, 1);
    await view.close();
  });

  it("a remembered site that fails switches the route once and is tried again", async () => {
    let switched = false;
    const view = await openWithProbes({
      replies: {
        appInfo: appInfo({ chosen: SECOND }),
        siteRoute: (args) => {
          if (args.direct === true) switched = true;
          return { available: true, direct: switched };
        },
        pendingPage: null, chooseOrigin: true, launch_info: launchInfo("/intl/en/"),
      },
      site: { [SECOND]: { probe: () => (switched ? { status: 200 } : { status: 503 }) } },
    });
    await view.page.waitForURL(`${SECOND}/intl/en/`);
    assert.deepEqual(view.ipc.of("siteRoute").map((c) => c.args), [{}, { direct: true }]);
    assert.equal(probesOf(view, SECOND).length, 2);
    await view.close();
  });

  it("without the route a failing remembered site shows the chooser with its failure", async () => {
    const view = await openWithProbes({
      replies: { appInfo: appInfo({ chosen: SECOND }), siteRoute: reject("unsupported: siteRoute"), pendingPage: null },
      site: { [SECOND]: { probe: { abort: true } }, [PRIMARY]: { probe: { status: 404 } } },
    });
    await view.page.waitForFunction(() => document.querySelectorAll("#sites .row__trail").length === 2
      && [...document.querySelectorAll("#sites .row__trail")].every((el) => el.textContent === "Unreachable"));
    assert.equal(await view.page.textContent("#failed"), "cn.velmora.app did not open");
    assert.equal(view.ipc.of("siteRoute").length, 1);
    // A 404 on the first sample ends that site's sampling.
    assert.equal(probesOf(view, PRIMARY).length, 1);
    assert.equal(await view.page.getAttribute(`[data-origin="${SECOND}"]`, "aria-pressed"), "true");
    await view.close();
  });

  it("?failed= names the site and opens the fastest one by itself", async () => {
    const view = await openWithProbes({
      replies: { appInfo: appInfo({ chosen: PRIMARY }), siteRoute: { available: false, direct: false }, pendingPage: null, chooseOrigin: true, launch_info: launchInfo() },
      site: { [PRIMARY]: { probe: { abort: true } }, [SECOND]: { probe: { delay: 5 } } },
    }, `index.html?failed=${encodeURIComponent(PRIMARY)}&path=%2Fen%2F`);
    await view.page.waitForURL(`${SECOND}/en/`);
    assert.deepEqual(view.ipc.of("chooseOrigin").map((c) => c.args), [{ origin: SECOND }]);
    await view.close();
  });

  it("?choose shows the chooser despite a remembered site and opens nothing by itself", async () => {
    const view = await openWithProbes({
      replies: { appInfo: appInfo({ chosen: SECOND }), siteRoute: { available: true, direct: false }, pendingPage: null, chooseOrigin: true, launch_info: launchInfo() },
    }, "index.html?choose");
    await view.page.waitForFunction(() => document.querySelectorAll("#sites strong").length === 2);
    assert.equal(probesOf(view, PRIMARY).length, 3);
    assert.equal(probesOf(view, SECOND).length, 3);
    assert.equal(await view.page.getAttribute(`[data-origin="${SECOND}"]`, "aria-pressed"), "true");
    assert.equal(await view.page.getAttribute(`[data-origin="${PRIMARY}"]`, "aria-pressed"), "false");
    assert.equal(await view.page.isHidden("#failed"), true);
    assert.equal(view.ipc.of("chooseOrigin").length, 0);
    assert.equal(await view.page.evaluate(() => sessionStorage.getItem("velmora:auto-retries")), null);
    await view.close();
  });

  it("a site's time is the middle sample, or the larger of two", async () => {
    // Delays far apart, so the loopback's own time cannot move a value past its neighbour.
    const delays = { [PRIMARY]: [100, 900, 500], [SECOND]: [100, 600, "abort"] };
    const taken = { [PRIMARY]: 0, [SECOND]: 0 };
    const sample = (origin) => () => {
      const delay = delays[origin][taken[origin]++];
      return delay === "abort" ? { abort: true } : { delay };
    };
    const view = await openWithProbes({
      replies: { siteRoute: { available: false, direct: false }, pendingPage: null },
      site: { [PRIMARY]: { probe: sample(PRIMARY) }, [SECOND]: { probe: sample(SECOND) } },
    });
    await view.page.waitForFunction(() => document.querySelectorAll("#sites strong").length === 2, null, { timeout: 20000 });
    const time = async (origin) => Number(await view.page.textContent(`[data-origin="${origin}"] strong`));
    const primary = await time(PRIMARY);
    const second = await time(SECOND);
    assert.ok(primary >= 500 && primary < 900, `middle of three: ${primary}`);
    assert.ok(second >= 600 && second < 900, `larger of two: ${second}`);
    assert.ok(Number.isInteger(primary) && Number.isInteger(second));
    assert.equal(probesOf(view, SECOND).length, 3);
    await view.close();
  });

  it("when no site answers the route is switched once and both are measured again; the pass uses up an opening", async () => {
    let direct = false;
    const view = await openWithProbes({
      replies: {
        siteRoute: (args) => {
          if (args.direct !== undefined) direct = args.direct;
          return { available: true, direct };
        },
        pendingPage: null, chooseOrigin: true, launch_info: launchInfo(),
      },
      site: { [PRIMARY]: { probe: { abort: true } }, [SECOND]: { probe: { status: 500 } } },
    }, `index.html?failed=${encodeURIComponent(PRIMARY)}`);
    await until(() => probesOf(view, PRIMARY).length === 2 && probesOf(view, SECOND).length === 2, 10000, "two passes");
    await view.page.waitForFunction(() => [...document.querySelectorAll("#sites .row__trail")].every((el) => el.textContent === "Unreachable"));
    await until(async () => (await view.page.evaluate(() => sessionStorage.getItem("velmora:auto-retries"))) !== null, 5000, "the recorded attempt");
    assert.deepEqual(view.ipc.of("siteRoute").map((c) => c.args), [{}, { direct: true }]);
    assert.equal(JSON.parse(await view.page.evaluate(() => sessionStorage.getItem("velmora:auto-retries"))).length, 1);
    assert.equal(view.ipc.of("chooseOrigin").length, 0);
    await view.close();
  });

  it("a failed chooseOrigin or launch_info ends the opening without leaving the page", async () => {
    for (const failing of ["chooseOrigin", "launch_info"]) {
      const view = await openWithProbes({
        replies: { siteRoute: { available: false, direct: false }, pendingPage: null, chooseOrigin: true, launch_info: launchInfo(), [failing]: reject("store_failed") },
      });
      await view.page.waitForFunction(() => document.querySelectorAll("#sites strong").length === 2);
      await view.page.click(`[data-origin="${SECOND}"]`);
      await view.ipc.waitFor(failing);
      await view.page.waitForFunction(() => document.querySelector("#opening").hidden, null, { timeout: 5000 });
      assert.equal(await view.page.isDisabled(`[data-origin="${PRIMARY}"]`), false, failing);
      assert.equal(await view.page.getAttribute(`[data-origin="${SECOND}"]`, "aria-busy"), null, failing);
      assert.equal(new URL(view.page.url()).pathname, "/index.html", failing);
      await view.close();
    }
  });

  it("two automatic openings within three minutes stop a third", async () => {
    const view = await openContext(harness, {
      replies: { siteRoute: { available: false, direct: false }, pendingPage: null, chooseOrigin: true, launch_info: launchInfo() },
    });
    await view.page.goto(view.url("app.css"));
    const seeded = await view.page.evaluate(() => {
      const now = Date.now();
      const times = [now - 1000, now - 2000, now - 200000];
      sessionStorage.setItem("velmora:auto-retries", JSON.stringify(times));
      return times;
    });
    await view.page.goto(view.url(`index.html?failed=${encodeURIComponent(SECOND)}`));
    await view.page.waitForFunction(() => document.querySelectorAll("#sites strong").length === 2);
    // The refusal writes nothing back.
    assert.deepEqual(JSON.parse(await view.page.evaluate(() => sessionStorage.getItem("velmora:auto-retries"))), seeded);
    assert.equal(view.ipc.of("chooseOrigin").length, 0);
    assert.equal(await view.page.isHidden("#opening"), true);
    await view.close();
  });

  it("a pending page wins over the start and over an opening", async () => {
    const first = await open({ replies: { siteRoute: { available: false, direct: false }, pendingPage: "saves.html", gameAccounts: [] } });
    await first.page.waitForURL(/\/saves\.html$/);
    await first.close();

    let pending = null;
    const view = await open({
      replies: { siteRoute: { available: false, direct: false }, pendingPage: () => pending, chooseOrigin: true, launch_info: launchInfo(), offlineStories: { installed: [], catalogs: {}, bytes: 0, queue: [], queuePaused: false, transfer: null, player: null, pendingPlayer: null } },
    });
    await view.page.waitForFunction(() => document.querySelectorAll("#sites strong").length === 2);
    pending = "offline-stories.html";
    await view.page.click(`[data-origin="${PRIMARY}"]`);
    await view.page.waitForURL(/\/offline-stories\.html$/);
    assert.equal(view.ipc.of("chooseOrigin").length, 0);
    await view.close();
  });

  it("a stalled opening tries the other route, then gives up with the chooser", async () => {
    let direct = false;
    const view = await openContext(harness, {
      replies: {
        appInfo: appInfo({ chosen: PRIMARY }),
        siteRoute: (args) => {
          if (args.direct !== undefined) direct = args.direct;
          return { available: true, direct };
        },
        pendingPage: null, chooseOrigin: true, launch_info: launchInfo("/en/"),
      },
      site: { [PRIMARY]: { page: { hang: true } }, [SECOND]: { probe: { abort: true } } },
    });
    await view.page.clock.install();
    await view.page.goto(view.url("index.html"));
    await view.ipc.waitFor("launch_info");
    // The page arms each time-out only once its replies have come, which on a loaded machine
    // can be after one long step of the clock has already run: step until the page has acted.
    const stepUntil = async (condition) => {
      for (let ms = 0; ms < 60000 && !(await condition()); ms += 500) await view.page.clock.runFor(500);
    };
    await stepUntil(() => view.ipc.of("launch_info").length >= 2);
    await view.ipc.waitFor("launch_info", 2);
    assert.deepEqual(view.ipc.of("siteRoute").map((c) => c.args), [{}, { direct: true }]);
    await stepUntil(async () => (await view.page.locator("#choose:not([hidden])").count()) > 0);
    await view.page.locator("#choose:not([hidden])").waitFor();
    assert.equal(await view.page.textContent("#failed"), "velmora.app did not open");
    assert.equal(view.ipc.of("chooseOrigin").length, 2);
    await view.close();
  });

  it("the update button maps each status to its text", async () => {
    const rows = [
      { label: "current", reply: "current", text: "You’re up to date" },
      { label: "busy", reply: "busy", text: "Checking for updates" },
      { label: "unavailable", reply: "unavailable", text: "Could not check for updates" },
      { label: "install failed", reply: "install_failed", text: "Could not install the update" },
      { label: "failed call", reply: reject("update_failed"), text: "Could not check for updates" },
      { label: "handled", reply: "handled", text: null },
    ];
    for (const row of rows) {
      const answer = deferred();
      const view = await open({ replies: { siteRoute: { available: false, direct: false }, pendingPage: null, checkAppUpdate: answer } });
      await view.page.click("#check-update");
      await answer.called;
      assert.equal(await view.page.getAttribute("#check-update", "aria-busy"), "true", row.label);
      assert.equal(await view.page.isDisabled("#check-update"), true, row.label);
      answer.resolve(row.reply);
      await view.page.waitForFunction(() => !document.querySelector("#check-update").disabled);
      const snack = await view.page.$(".snackbar");
      assert.equal(snack ? await snack.textContent() : null, row.text, row.label);
      assert.equal(await view.page.getAttribute("#check-update", "aria-busy"), null, row.label);
      await view.close();
    }
  });

  it("shows a hostile failed value as text and blocks scripts the policy does not list", async () => {
    const view = await open({ replies: { siteRoute: { available: false, direct: false }, pendingPage: null, appInfo: appInfo({ version: undefined }) } },
      `index.html?failed=${encodeURIComponent("<img src=x id=evil>'\"&")}`);
    await view.page.waitForSelector("#failed:not([hidden])");
    assert.equal(await view.page.textContent("#failed"), "<img src=x id=evil>'\"& did not open");
    assert.equal(await view.page.$("#evil"), null);
    assert.equal(await view.page.textContent("#update-version"), "");
    assert.deepEqual(view.problems, []);
    const ran = await view.page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__injected = true";
      document.body.append(script);
      return window.__injected === true;
    });
    assert.equal(ran, false);
    await until(() => view.problems.some((p) => p.kind === "csp" && p.directive.startsWith("script-src")), 5000, "the policy report");
    await view.close({ allowProblems: true });
  });
});
