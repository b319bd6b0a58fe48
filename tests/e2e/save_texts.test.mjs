// The save overview's texts for what a save may hold: an event the save names by its id and
// one it names by nothing, each with its points on a line of its own.
import assert from "node:assert/strict";
import { test } from "node:test";

import { importSaveFolder, writeSaveFolder } from "./saves.mjs";
import { useProgram } from "./webdriver.mjs";

let app;
let folder;
useProgram((started) => {
  app = started;
  folder = writeSaveFolder(app.root.files, {
    events: [{ _masterId: 12, _eventPointCount: 100 }, { _eventPointCount: 34567 }, { _masterId: 13, _eventPointCount: 0 }],
  });
});

test("each played event shows its title and its points apart, and an event without an id no made-up one", async () => {
  await app.waitForPage("index.html");
  await importSaveFolder(app, folder);
  const section = await app.waitFor(".save-section", "Events played");
  const rows = await app.execute(
    "return [...arguments[0].querySelectorAll('.event')].map((row) => ({ text: row.innerText.trim(), link: row.tagName === 'A' }));",
    section.reference(),
  );
  assert.deepEqual(rows, [
    { text: "#12\n100 pt", link: true },
    { text: "34,567 pt", link: false },
  ]);
});
