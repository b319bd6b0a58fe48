// Fifty rounds in a row of choosers closed without an answer and imports through them: each
// round's replies reach the page, and the program is still there at the end (a reply once
// tore down the script engine the message had come from).
import assert from "node:assert/strict";
import { test } from "node:test";

import { PLAYER, writeSaveFolder } from "./saves.mjs";
import { APP_URL, until, useProgram } from "./webdriver.mjs";

const ROUNDS = 50;
let app;
let folder;
useProgram((started) => {
  app = started;
  folder = writeSaveFolder(app.root.files);
});

async function idle() {
  await until(async () => {
    const button = await app.find("[data-method=files] button[data-action=files]");
    return (await button.attribute("disabled")) === null;
  }, "the import page idle");
}

test(`${ROUNDS} rounds of cancelled choosers and folder imports`, async () => {
  await app.waitForPage("index.html");
  for (let round = 1; round <= ROUNDS; round += 1) {
    await app.navigate(`${APP_URL}import.html?from=saves`);
    await app.waitFor("[data-method=files] h3", "From copied files");
    app.answer({});
    await app.click("[data-method=files] button[data-action=folder]");
    await idle();
    await app.click("[data-method=files] button[data-action=files]");
    await idle();
    app.answer({ pick_folder: folder });
    await app.click("[data-method=files] button[data-action=folder]");
    await app.waitForPage("save.html");
    await app.waitFor(".profile h2", PLAYER.name);
  }
  const accounts = await app.bridge("gameAccounts");
  assert.deepEqual(accounts.map((account) => account.key), [`jp-${PLAYER.id}`]);
});
