// Save fixtures as the game leaves them in its files folder: a cache document (the player)
// and a persist document (the sign-in values), JSON as the save decoder reads them.
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

import { APP_URL } from "./webdriver.mjs";

export const PLAYER = { id: "51234567890", name: "Journey Player", rank: 42 };

export function cacheDocument({ name = PLAYER.name, rank = PLAYER.rank, events = [] } = {}) {
  return {
    _player: {
      _name: name,
      _rank: rank,
      _exp: 123456,
      _memberCards: [{ _masterId: 101, _exp: 5 }, { _masterId: 102, _exp: 7 }],
      _supportCards: [{ _masterId: 201 }],
      _characters: [{ _masterId: 1, _exp: 9 }],
      _bandItems: [{ _masterId: 7, _level: 2 }],
      _events: events,
      _favoriteMemberCardId: 101,
    },
    _volume: 0.5,
  };
}

export function persistDocument(playerId = PLAYER.id) {
  return { _certification: { _playerId: playerId, _authorizationKey: "journey-secret", _deviceId: "device-1" } };
}

/// Writes the game's files folder under `parent` and returns its path.
export function writeSaveFolder(parent, options = {}) {
  const folder = path.join(parent, "files");
  mkdirSync(path.join(folder, "data"), { recursive: true });
  writeFileSync(path.join(folder, "data", "cache.json"), JSON.stringify(cacheDocument(options)));
  writeFileSync(path.join(folder, "data", "persist.json"), JSON.stringify(persistDocument(options.playerId)));
  return folder;
}

/// A ZIP of `folder` (with the folder itself as its top entry), made by zip(1).
export function zipFolder(folder, archive) {
  execFileSync("zip", ["-qr", archive, path.basename(folder)], { cwd: path.dirname(folder) });
  return archive;
}

/// Imports `folder` through "From copied files" (the folder chooser answering with it) and
/// waits for the save page that follows; its URL.
export async function importSaveFolder(app, folder) {
  await app.navigate(`${APP_URL}import.html?from=saves`);
  app.answer({ pick_folder: folder });
  await app.click("[data-method=files] button[data-action=folder]");
  return app.waitForPage("save.html");
}
