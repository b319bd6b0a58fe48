// adb: with a fake adb first on the PATH that plays a phone, "Read connected device" imports
// its save; with no adb anywhere the page says that adb is missing.
import assert from "node:assert/strict";
import { mkdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { writeFakePhone } from "./fixtures.mjs";
import { APP_URL, makeRoot, startApp } from "./webdriver.mjs";

async function readConnected(app) {
  await app.waitForPage("index.html");
  await app.navigate(`${APP_URL}import.html?from=saves`);
  await app.click("[data-method=adb] button[data-action=read-connected]");
}

test("Read connected device imports the phone's save through adb", async () => {
  const root = makeRoot("phone");
  const tools = writeFakePhone(path.join(root.files, "tools"));
  const app = await startApp({ root, env: { PATH: `${tools}:${process.env.PATH}` } });
  try {
    await readConnected(app);
    await app.waitForPage("save.html");
    await app.waitFor(".profile h2", "Phone Player");
    const calls = readFileSync(path.join(tools, "calls.log"), "utf8");
    assert.match(calls, /^devices -l$/m);
    assert.match(calls, /^-s S1 exec-out cat /m);
  } finally {
    await app.close();
  }
});

test("without adb the page says it is missing", async () => {
  const root = makeRoot("no-adb");
  const empty = path.join(root.files, "no-tools");
  mkdirSync(empty);
  const env = { PATH: empty, ANDROID_HOME: "", ANDROID_SDK_ROOT: "" };
  const app = await startApp({ root, env });
  try {
    await readConnected(app);
    await app.waitFor("body", "adb not found");
    assert.ok((await app.url()).startsWith(`${APP_URL}import.html`));
  } finally {
    await app.close();
  }
});
