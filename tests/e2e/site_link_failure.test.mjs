// A site link that cannot open (no site is reachable here): the main window does not leave
// the user on the old page without a word but shows the start page's "did not open" with
// the site choice and the local pages as the way on.
import assert from "node:assert/strict";
import { test } from "node:test";

import { importSaveFolder, writeSaveFolder } from "./saves.mjs";
import { APP_URL, useProgram } from "./webdriver.mjs";

let app;
let folder;
useProgram((started) => {
  app = started;
  folder = writeSaveFolder(app.root.files, { events: [{ _masterId: 12, _eventPointCount: 100 }] });
});

test("a site link of the save page that fails brings the start page with its failure text", async () => {
  await app.waitForPage("index.html");
  await importSaveFolder(app, folder);
  const link = await app.waitFor("a.event");
  // Clicked from the page: the driver's own click waits for a navigation that never comes.
  await app.execute("arguments[0].click();", link.reference());
  const target = new URL(await link.attribute("href"));
  const url = new URL(await app.waitForPage("index.html?failed="));
  assert.equal(url.searchParams.get("failed"), target.origin);
  assert.equal(url.searchParams.get("path"), target.pathname);
  await app.waitFor("#failed", `${target.host} did not open`);
  await app.waitFor("#local-actions", "Game accounts");
});

test("the start page's own failed opening stays its own", async () => {
  await app.navigate(`${APP_URL}index.html`);
  await app.waitFor("#choose-title", "Choose a site");
  const choice = await app.waitFor("#sites .site-choice", "velmora.app");
  await app.execute("arguments[0].click();", choice.reference());
  // The start page reports it in its own time; the window stays on the start page.
  await app.waitFor("#failed", "did not open", 60000);
  assert.ok((await app.url()).startsWith(`${APP_URL}index.html`));
});
