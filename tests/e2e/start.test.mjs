// Start: the start page renders in the program's own window, both site origins are tried
// and shown unreachable (the journey's namespace has no way out), and the version shows.
import assert from "node:assert/strict";
import { test } from "node:test";

import { APP_URL, VERSION, until, useProgram } from "./webdriver.mjs";

let app;
useProgram((started) => {
  app = started;
});

test("the start page opens in the main window", async () => {
  assert.equal(await app.waitForPage("index.html"), `${APP_URL}index.html`);
  await app.waitFor("#choose-title", "Choose a site");
});

test("each site origin shows whether it can be reached", async () => {
  const rows = await until(async () => {
    const found = await app.findAll("#sites .site-choice");
    const texts = await Promise.all(found.map((row) => row.text()));
    return texts.length === 2 && texts.every((text) => text.includes("Unreachable")) ? texts : undefined;
  }, "both origins tested");
  assert.match(rows[0], /^velmora\.app\b/);
  assert.match(rows[1], /^cn\.velmora\.app\b/);
});

test("the version shows", async () => {
  assert.ok(VERSION, "the build passes its version");
  await app.waitFor("body", `v${VERSION}`);
});

test("the page talks to the real bridge: appInfo answers with the build's version", async () => {
  const info = await app.bridge("appInfo");
  assert.equal(info.version, VERSION);
  assert.deepEqual(info.origins, ["https://velmora.app", "https://cn.velmora.app"]);
});
