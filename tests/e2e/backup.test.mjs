// An encrypted iPhone backup made by the test: listed from a picked folder, a wrong password
// refused with its text, unlocked with the right one and the save imported; the backup is
// unchanged afterwards.
import assert from "node:assert/strict";
import path from "node:path";
import { test } from "node:test";

import { treeDigest, writeEncryptedBackup } from "./fixtures.mjs";
import { APP_URL, useProgram } from "./webdriver.mjs";

const PASSWORD = "journey-password";
let app;
let backups;
let before_digest;
useProgram((started) => {
  app = started;
  backups = path.join(app.root.files, "Backup");
  writeEncryptedBackup(path.join(backups, "00008030-journey"), PASSWORD);
  before_digest = treeDigest(backups);
});

async function submitPassword(password) {
  const field = await app.waitFor("form[data-form=password] input[name=password]");
  await app.execute("arguments[0].value = '';", field.reference());
  await field.type(password);
  await app.click("form[data-form=password] button[type=submit]");
}

test("the backups of a picked folder are listed, the encrypted one marked", async () => {
  await app.waitForPage("index.html");
  await app.navigate(`${APP_URL}import.html?from=saves`);
  await app.click("[data-method=iosBackup] button[data-action=backups]");
  await app.waitFor("[data-method=iosBackup]", "No");
  app.answer({ pick_folder: backups });
  await app.click("[data-method=iosBackup] button[data-action=backup-folder]");
  const row = await app.waitFor("[data-method=iosBackup] button[data-backup]");
  assert.match(await row.text(), /Encrypted/);
});

test("a wrong password is refused with its text and the form stays", async () => {
  await app.click("[data-method=iosBackup] button[data-backup]");
  await submitPassword("not-the-password");
  await app.waitFor("body", "Wrong backup password");
  assert.ok((await app.url()).startsWith(`${APP_URL}import.html`));
  assert.equal((await app.findAll("form[data-form=password]")).length, 1);
});

test("the right password unlocks the backup and its save is imported", async () => {
  await submitPassword(PASSWORD);
  await app.waitForPage("save.html");
  await app.waitFor(".profile h2", "Backup Player");
});

test("the backup folder is unchanged after reading it", () => {
  assert.deepEqual(treeDigest(backups), before_digest);
});
