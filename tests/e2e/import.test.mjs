// A save folder and then a ZIP of it imported through "From copied files" (the dialogs
// answer with the test's files); the accounts list; the save page and each of its tabs;
// the save exported to a file and read back; the account removed.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { PLAYER, cacheDocument, writeSaveFolder, zipFolder } from "./saves.mjs";
import { APP_URL, until, useProgram } from "./webdriver.mjs";

const KEY = `jp-${PLAYER.id}`;
let app;
let folder;
useProgram((started) => {
  app = started;
  folder = writeSaveFolder(app.root.files);
});

async function openImportFromAccounts() {
  await app.navigate(`${APP_URL}saves.html`);
  await app.waitFor("h2", "Game accounts");
  await app.click(`.bar a[href="import.html?from=saves"]`);
  await app.waitForPage("import.html");
  await app.waitFor("[data-method=files] h3", "From copied files");
}

test("the accounts list starts empty", async () => {
  await app.waitForPage("index.html");
  await app.click("#saves-link");
  await app.waitForPage("saves.html");
  await app.waitFor(".empty h3", "No game accounts yet");
});

test("a picked save folder is imported and its save page opens", async () => {
  await openImportFromAccounts();
  app.answer({ pick_folder: folder });
  await app.click("[data-method=files] button[data-action=folder]");
  const url = await app.waitForPage("save.html");
  assert.equal(new URL(url).searchParams.get("key"), KEY);
  await app.waitFor(".profile h2", PLAYER.name);
  assert.match(await app.text(".profile"), new RegExp(`${PLAYER.rank}[\\s\\S]*${PLAYER.id}`));
});

test("each tab of the save page shows its panel", async () => {
  for (const tab of ["characters", "friendships", "collection", "records", "data", "overview"]) {
    await app.click(`#save-tab-${tab}`);
    await until(async () => (await (await app.find(`#save-tab-${tab}`)).attribute("aria-selected")) === "true", `tab ${tab} selected`);
    const panel = await app.find("#save-tab-panel");
    assert.equal(await panel.attribute("aria-labelledby"), `save-tab-${tab}`);
    assert.notEqual((await panel.text()).trim(), "", `tab ${tab} shows something`);
  }
  await app.click("#save-tab-data");
  await app.waitFor("#save-tab-panel", "Player data");
  await app.click("#save-tab-overview");
});

test("the save exported to a file reads back as the imported save", async () => {
  const target = path.join(app.root.files, "exported.json");
  app.answer({ save_file: target });
  await app.click(`details[data-fold=exports] summary`);
  await app.click("button[data-action=export]");
  await app.waitFor("body", "Saved");
  const written = await until(() => existsSync(target) && readFileSync(target, "utf8"), "the exported file");
  const exported = JSON.parse(written);
  assert.equal(exported.schema, "velmora-game-save-v1");
  assert.equal(exported.profileId, PLAYER.id);
  assert.equal(exported.name, PLAYER.name);
  const text = JSON.stringify(exported.documents);
  assert.ok(text.includes(JSON.stringify(cacheDocument()._player._memberCards)), "the cache document is in the export");
  assert.ok(!written.includes("journey-secret"), "the sign-in key stays on this device");
});

test("a ZIP of the same folder is imported through Choose files and updates that account", async () => {
  const archive = zipFolder(folder, path.join(app.root.files, "save.zip"));
  await openImportFromAccounts();
  app.answer({ pick_files: [archive] });
  await app.click("[data-method=files] button[data-action=files]");
  const url = await app.waitForPage("save.html");
  assert.equal(new URL(url).searchParams.get("key"), KEY);
  await app.waitFor(".profile h2", PLAYER.name);
});

test("a cancelled chooser imports nothing and leaves the import page", async () => {
  await openImportFromAccounts();
  app.answer({});
  await app.click("[data-method=files] button[data-action=files]");
  await until(async () => !(await app.find("[data-method=files] button[data-action=files]").then((b) => b.attribute("disabled"))), "the import page idle again");
  assert.ok((await app.url()).startsWith(`${APP_URL}import.html`));
});

test("the accounts list shows the one account", async () => {
  await app.navigate(`${APP_URL}saves.html`);
  const card = await app.waitFor(".account-card", PLAYER.name);
  assert.match(await card.text(), new RegExp(`ID ${PLAYER.id}`));
  assert.equal((await app.findAll(".account-card")).length, 1);
});

test("the account is removed after the confirmation and the list is empty again", async () => {
  await app.click(".account-card", PLAYER.name);
  await app.waitForPage("save.html");
  await app.click(`details[data-fold=exports] summary`);
  await app.click("button[data-action=remove]");
  await app.click("dialog button[data-action=remove-confirm]");
  await app.waitForPage("saves.html");
  await app.waitFor(".empty h3", "No game accounts yet");
});
