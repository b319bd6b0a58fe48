// Fixtures from the C++ test support, through e2e_fixture_writer, and a digest of a folder
// tree to show that reading it changed nothing.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";

function writer(...args) {
  execFileSync(process.env.FIXTURE_WRITER, args, { stdio: "inherit" });
}

/// An encrypted iPhone backup in `folder` whose save is "Backup Player" (id 51234567890).
export function writeEncryptedBackup(folder, password) {
  writer("backup", folder, password);
  return folder;
}

/// A fake adb at `folder`/adb playing one phone with the game whose save is "Phone Player".
export function writeFakePhone(folder) {
  writer("adb", folder);
  return folder;
}

/// Every file under `root` with its size, mode, change time and SHA-256, in name order.
export function treeDigest(root) {
  const lines = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = path.join(dir, name);
      const info = statSync(full);
      if (info.isDirectory()) {
        lines.push(`${path.relative(root, full)}/ ${info.mode}`);
        walk(full);
      } else {
        const hash = createHash("sha256").update(readFileSync(full)).digest("hex");
        lines.push(`${path.relative(root, full)} ${info.size} ${info.mode} ${info.mtimeMs} ${hash}`);
      }
    }
  };
  walk(root);
  return lines;
}
