// The import page: the methods offered, device and backup lists, the password and pairing
// forms, the busy guard and where a read leads.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { ORIGINS, appInfo, deferred, openContext, reject, startHarness } from "./harness.mjs";

let harness;
before(async () => {
  harness = await startHarness();
});
after(async () => harness?.close());

const DESKTOP = { sources: ["files", "folder", "adb", "iosBackup"], releases: [] };
const JP = "com.bushiroad.sirius";

async function open(replies, path = "import.html", extra = {}) {
  // The page is the first history entry, as when the window opened it, so no back step can leave it.
  const view = await openContext(harness, { replies: { saveSources: DESKTOP, iosBackups: [], ...replies }, ...extra });
  await view.openFirst(path);
  await view.page.locator(".method").first().waitFor();
  return view;
}

const methods = (view) => view.page.locator(".method").evaluateAll((cards) => cards.map((card) => card.dataset.method));

describe("import page", () => {
  it("offers the desktop methods in order and lists backups by itself", async () => {
    const view = await open({ iosBackups: [{ path: "/b/1", deviceName: "<b id=evil>Phone</b>", productType: "iPhone14,2", date: null, encrypted: true }] });
    assert.deepEqual(await methods(view), ["adb", "iosBackup", "files"]);
    assert.equal(await view.page.title(), "Add game account");
    assert.match(await view.page.locator('[data-method="adb"]').getAttribute("class"), /method--recommended/);
    // On Linux the backup card links the libimobiledevice project instead of iMazing.
    assert.equal(await view.page.locator('[data-method="iosBackup"] a').textContent(), "libimobiledevice");
    assert.equal(await view.page.getAttribute('[data-action="folder"]', "class"), "button button--text");
    assert.equal(await view.page.getAttribute('[data-action="files"]', "class"), "button button--tonal");
    await view.page.locator("[data-backup]").waitFor();
    assert.equal(await view.page.textContent("[data-backup] .row__title"), "<b id=evil>Phone</b>");
    assert.equal(await view.page.textContent("[data-backup] .row__supporting"), "iPhone14,2 / Encrypted");
    assert.equal(await view.page.$("#evil"), null);
    const steps = view.page.locator('[data-steps="adb"] li');
    assert.equal(await steps.count(), 3);
    assert.deepEqual(view.problems, []);
    await view.close();
  });

  it("without save sources only the files method shows, without the folder choice", async () => {
    const view = await open({ saveSources: reject("unsupported: saveSources"), appInfo: appInfo({ platform: "windows" }) });
    assert.deepEqual(await methods(view), ["files"]);
    assert.equal(await view.page.locator('[data-action="folder"]').count(), 0);
    assert.equal(await view.page.textContent('[data-steps="files"] li:first-child span:last-child'),
      "Android: copy Android/data/<game>/files to this device with a file manager or a computer.");
    await view.close();
  });

  it("read connected device handles each device listing", async () => {
    const rows = [
      { label: "none", devices: [], snack: "No phone connected", read: null },
      { label: "unauthorised only", devices: [{ serial: "A", state: "unauthorized", model: null, releases: [] }], snack: "Our Notes is not installed", read: null },
      { label: "ready without game", devices: [{ serial: "B", state: "device", model: "Pixel_8_Pro", releases: [] }], snack: "Our Notes is not installed", read: null },
      { label: "ready with game", devices: [{ serial: "B", state: "device", model: "X", releases: [] }, { serial: "C", state: "device", model: "Y", releases: [JP] }, { serial: "D", state: "device", model: "Z", releases: [JP] }], snack: "No save found", read: "C" },
    ];
    for (const row of rows) {
      const view = await open({ adbDevices: row.devices, adbRead: { keys: [], unreadable: 0 } });
      await view.page.click('[data-action="read-connected"]');
      await view.page.locator(".snackbar").waitFor();
      assert.equal(await view.page.textContent(".snackbar"), row.snack, row.label);
      assert.deepEqual(view.ipc.of("adbRead").map((c) => c.args.serial), row.read ? [row.read] : [], row.label);
      if (!row.read) assert.equal(await view.page.locator('[data-action="devices"]').count(), 1, row.label);
      await view.close();
    }
  });

  it("device rows show their state and only ready phones with the game can be chosen", async () => {
    const view = await open({
      adbDevices: [
        { serial: "A", state: "unauthorized", model: "Galaxy_S24", releases: [JP] },
        { serial: "B", state: "device", model: null, releases: [] },
        { serial: "C", state: "device", model: "Pixel_8_Pro", releases: [JP, "com.bilibili.sirius", "com.other"] },
        { serial: "\"><b id=evil>", state: "device", model: "<b_id=evil>", releases: [] },
      ],
    });
    await view.page.click('[data-action="choose-device"]');
    await view.page.locator("[data-serial]").first().waitFor();
    const rows = await view.page.locator("[data-serial]").evaluateAll((buttons) => buttons.map((b) => ({
      title: b.querySelector(".row__title").textContent, line: b.querySelector(".row__supporting").textContent, disabled: b.disabled,
    })));
    assert.deepEqual(rows, [
      { title: "Galaxy S24", line: "Allow USB debugging on the phone", disabled: true },
      { title: "B", line: "Our Notes is not installed", disabled: true },
      { title: "Pixel 8 Pro", line: "Japan / Global (app store) / Release", disabled: false },
      { title: "<b id=evil>", line: "Our Notes is not installed", disabled: true },
    ]);
    assert.equal(await view.page.$("#evil"), null);
    assert.equal(await view.page.textContent('[data-action="devices"]'), "Refresh");
    await view.close();
  });

  it("an encrypted backup asks for its password, sends it untrimmed and keeps the form on a wrong one", async () => {
    let attempts = 0;
    const view = await open({
      iosBackups: [{ path: "/b/enc", deviceName: "Pad", productType: null, date: null, encrypted: true }],
      iosBackupRead: () => (++attempts === 1 ? reject("backup_password") : { keys: ["k1", "k2"], unreadable: 0 }),
    }, "import.html?from=saves");
    await view.page.click("[data-backup]");
    await view.page.fill('[data-form="password"] input[name="password"]', "  secret ");
    await view.page.click('[data-form="password"] button[type="submit"]');
    await view.page.locator(".snackbar").waitFor();
    assert.equal(await view.page.textContent(".snackbar"), "Wrong backup password");
    assert.equal(await view.page.locator('[data-form="password"]').count(), 1);
    await view.page.fill('[data-form="password"] input[name="password"]', "right");
    await view.page.click('[data-form="password"] button[type="submit"]');
    await view.page.waitForURL(/\/saves\.html$/);
    assert.deepEqual(view.ipc.of("iosBackupRead").map((c) => c.args), [{ path: "/b/enc", password: "  secret " }, { path: "/b/enc", password: "right" }]);
    await view.close();
  });

  it("a chosen backup folder comes first and earlier backups follow once", async () => {
    const view = await open({
      iosBackups: (args) => (args.pick
        ? [{ path: "/new", deviceName: "New", encrypted: false }, { path: "/b", deviceName: "B again", encrypted: false }]
        : [{ path: "/a", deviceName: "A", encrypted: false }, { path: "/b", deviceName: "B", encrypted: false }]),
    });
    await view.page.locator("[data-backup]").first().waitFor();
    await view.page.click('[data-action="backup-folder"]');
    await view.page.waitForFunction(() => document.querySelectorAll("[data-backup]").length === 3);
    assert.deepEqual(await view.page.locator("[data-backup] .row__title").allTextContents(), ["New", "B again", "A"]);
    await view.close();
  });

  it("the pairing form pairs only with address and code, reports false, then connects and lists", async () => {
    const rows = [
      { label: "pair false", pair: "10.0.0.2:4000", code: "123456", connect: " 10.0.0.2:5555 ", pairs: 1, connects: ["10.0.0.2:5555"], snack: "Pairing failed", adbPair: false },
      { label: "only connect", pair: "", code: "", connect: "10.0.0.3:5555", pairs: 0, connects: ["10.0.0.3:5555"], snack: null, adbPair: true },
      { label: "code missing", pair: "10.0.0.2:4000", code: " ", connect: "", pairs: 0, connects: [], snack: null, adbPair: true },
      { label: "pair rejected", pair: "10.0.0.2:4000", code: "1", connect: "10.0.0.4:5555", pairs: 1, connects: [], snack: "Could not read the save", adbPair: reject("adb_pair_failed") },
    ];
    for (const row of rows) {
      const view = await open({ adbDevices: [], adbPair: row.adbPair, adbConnect: true });
      await view.page.click('[data-action="choose-device"]');
      await view.ipc.waitFor("adbDevices");
      await view.page.locator('[data-method="adb"] details.fold summary').click();
      await view.page.fill('input[name="pair"]', row.pair);
      await view.page.fill('input[name="code"]', row.code);
      await view.page.fill('input[name="connect"]', row.connect);
      await view.page.click('[data-form="pair"] button[type="submit"]');
      await view.page.waitForFunction(() => !document.querySelector('[data-action="devices"]')?.disabled);
      assert.equal(view.ipc.of("adbPair").length, row.pairs, row.label);
      assert.deepEqual(view.ipc.of("adbConnect").map((c) => c.args.address), row.connects, row.label);
      assert.equal(view.ipc.of("adbDevices").length, row.label === "pair rejected" ? 1 : 2, row.label);
      const snack = await view.page.$(".snackbar");
      assert.equal(snack ? await snack.textContent() : null, row.snack, row.label);
      await view.close();
    }
  });

  it("a double click while a read runs makes one call and disables the controls", async () => {
    const read = deferred();
    const view = await open({ readFiles: read });
    await view.page.click('[data-action="files"]');
    await read.called;
    assert.equal(await view.page.isDisabled('[data-action="files"]'), true);
    assert.equal(await view.page.isDisabled('[data-action="read-connected"]'), true);
    assert.equal(await view.page.isHidden(".bar .bar-progress"), false);
    await view.page.evaluate(() => document.querySelector('[data-action="folder"]').click());
    read.resolve(null);
    await view.page.waitForFunction(() => !document.querySelector('[data-action="files"]').disabled);
    assert.equal(view.ipc.of("readFiles").length, 1);
    // A dismissed picker changes nothing and shows nothing.
    assert.equal(await view.page.$(".snackbar"), null);
    assert.equal(new URL(view.page.url()).pathname, "/import.html");
    await view.close();
  });

  it("where a successful read leads", async () => {
    const rows = [
      { label: "several, no query", path: "import.html", keys: ["a", "b"], url: /\/saves\.html$/ },
      { label: "one, from saves", path: "import.html?from=saves", keys: ["a b"], url: /\/save\.html\?key=a%20b&from=saves$/ },
      { label: "one, no parent", path: "import.html", keys: ["a"], url: /\/save\.html\?key=a$/ },
      { label: "update among others", path: "import.html?update=u%2F1&from=save", keys: ["x", "u/1"], url: /\/save\.html\?key=u%2F1$/ },
      { label: "update, other one read", path: "import.html?update=u&from=save", keys: ["other"], url: /\/save\.html\?key=other$/ },
      { label: "several from account", path: "import.html?from=account", keys: ["a", "b"], url: `${ORIGINS[0]}/en/account/?section=games` },
    ];
    for (const row of rows) {
      const view = await openContext(harness, {
        replies: { saveSources: { sources: ["files"] }, readFiles: { keys: row.keys, unreadable: 0 }, saveDetail: { account: { name: "", profileId: "77" } } },
      });
      await view.openFirst(row.path);
      await view.page.locator('[data-action="files"]').waitFor();
      await view.page.click('[data-action="files"]');
      await view.page.waitForURL(row.url);
      await view.close();
    }
  });

  it("update mode names the account being read again", async () => {
    const view = await open({ saveSources: { sources: ["files"] }, saveDetail: { account: { name: "Mika", profileId: "42" } } }, "import.html?update=k&from=save");
    assert.equal(await view.page.textContent(".import-head h2"), "Read again");
    assert.match(await view.page.textContent(".import-head p"), /^Mika \/ 42\nReads this game account/);
    assert.deepEqual(view.ipc.of("saveDetail").map((c) => c.args), [{ key: "k" }]);
    await view.close();
  });
});
