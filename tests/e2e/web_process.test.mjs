// The web process of the main window killed, as a crash would end it: the page it showed
// comes back by itself (a new web process, the same address, the bridge answering), and
// the program never went down.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { test } from "node:test";

import { APP_URL, VERSION, until, useProgram } from "./webdriver.mjs";

let app;
// The driver ends its session with the page's web process: attached to the running
// program, it can open a new one on the same program afterwards.
useProgram(
  (started) => {
    app = started;
  },
  { attached: true },
);

/// The parent of `pid` from /proc/<pid>/stat (the field after the command, which is in
/// parentheses and may hold spaces); 0 once it is gone.
function parentOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
  } catch {
    return 0;
  }
}

/// The web processes under `root` at any depth (the engine's sandbox launcher sits between).
function webProcessesUnder(root) {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => {
      let name;
      try {
        name = readFileSync(`/proc/${pid}/comm`, "utf8");
      } catch {
        return false;
      }
      if (!name.startsWith("WebKitWebProces")) return false;  // the name is cut at 15 bytes
      for (let up = parentOf(pid); up > 1; up = parentOf(up)) if (up === root) return true;
      return false;
    });
}

test("a killed web process of the main window: its page comes back and answers the bridge", async () => {
  await app.waitForPage("index.html");
  await app.navigate(`${APP_URL}saves.html`);
  await app.waitFor("h2", "Game accounts");
  // A mark only this page's script world holds: it goes with the process.
  await app.execute("window.__journeyMark = 'before';");

  // Only the main window is open, so the program's web processes are its.
  const dead = webProcessesUnder(app.program.pid);
  assert.ok(dead.length > 0, "the program runs a web process");
  for (const pid of dead) process.kill(pid, "SIGKILL");

  await until(async () => {
    const alive = webProcessesUnder(app.program.pid);
    return alive.length > 0 && alive.every((pid) => !dead.includes(pid));
  }, "a new web process");
  await assert.rejects(app.url(), /invalid session id/, "the driver dropped the session of the dead page");
  await app.reattach();
  await until(
    async () => (await app.execute("return document.readyState === 'complete' && window.__journeyMark === undefined;")) === true,
    "the page loaded afresh",
  );
  assert.equal(await app.url(), `${APP_URL}saves.html`);
  await app.waitFor("h2", "Game accounts");
  assert.equal((await app.bridge("appInfo")).version, VERSION);
});
