// A deep link: a second start of the program with a "velmora://saves" link hands the link to
// the running program, whose main window opens the accounts page; the second start ends.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { test } from "node:test";

import { useProgram } from "./webdriver.mjs";

let app;
useProgram((started) => {
  app = started;
});

/// Starts the program a second time, as the desktop would for a link, with the first one's
/// folders; its exit code.
async function secondStart(...args) {
  const child = spawn(process.env.VELMORA_APP, args, {
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, ...app.root.env },
  });
  const [code, signal] = await once(child, "exit");
  return signal ?? code;
}

test("a second start with a saves link opens the accounts page in the running program", async () => {
  await app.waitForPage("index.html");
  await app.waitFor("#choose-title", "Choose a site");
  assert.equal(await secondStart("velmora://saves"), 0);
  await app.waitForPage("saves.html");
  await app.waitFor("h2", "Game accounts");
});
