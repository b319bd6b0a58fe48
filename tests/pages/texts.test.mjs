// The text catalogue: structure across the five locales, the English texts the pages must
// show word for word, and that every key the pages name literally exists.
import assert from "node:assert/strict";
import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { describe, it } from "node:test";

const pages = process.env.PAGES_DIR;
const strings = (await import(pathToFileURL(join(pages, "strings.js")).href)).default;
const english = JSON.parse(await readFile(new URL("./fixtures/english-texts.json", import.meta.url), "utf8"));
const placeholders = (text) => [...new Set(text.match(/\{\w+\}/g) ?? [])].sort();

describe("text catalogue", () => {
  it("holds the same 320 keys in the same order in five locales, none empty", () => {
    assert.deepEqual(Object.keys(strings), ["en", "ja", "ko", "zh-CN", "zh-TW"]);
    const keys = Object.keys(strings.en);
    assert.equal(keys.length, 320);
    for (const [name, table] of Object.entries(strings)) {
      assert.deepEqual(Object.keys(table), keys, name);
      for (const key of keys) assert.ok(typeof table[key] === "string" && table[key].trim(), `${name}.${key}`);
    }
  });

  it("gives every key the same placeholders in every locale", () => {
    const allowed = new Set(["{count}", "{total}", "{points}", "{time}", "{name}", "{host}"]);
    for (const key of Object.keys(strings.en)) {
      const expected = placeholders(strings.en[key]);
      for (const name of ["ja", "ko", "zh-CN", "zh-TW"]) assert.deepEqual(placeholders(strings[name][key]), expected, `${name}.${key}`);
      for (const placeholder of expected) assert.ok(allowed.has(placeholder), `${key} uses ${placeholder}`);
    }
  });

  it("shows the fixed English texts byte for byte", () => {
    for (const [key, text] of Object.entries(english)) assert.equal(strings.en[key], text, key);
    assert.equal(strings.en.appUpToDate, "You\u2019re up to date");
    assert.equal(strings.en.methodFilesSteps.split("\n").length, 3);
    for (const name of Object.keys(strings)) {
      assert.equal(strings[name]._vip, "VIP");
      assert.equal(strings[name].vipRank, "T.G.W CARD");
      assert.equal(strings[name].eventPoints, "{points} pt");
      assert.ok(strings[name].methodFilesSteps.includes("<game>"), name);
    }
    assert.equal(Object.values(strings.en).filter((text) => text.includes("Velmora")).length, 6);
    // Two English texts are written with a typographic apostrophe; every other one uses the ASCII form.
    const typographic = Object.keys(strings.en).filter((key) => /[\u2018\u2019]/.test(strings.en[key]));
    assert.deepEqual(typographic.sort(), ["appUpToDate", "methodAdbSummary"]);
  });

  it("has a text for every key a page names literally", async () => {
    const files = (await readdir(pages)).filter((name) => /\.(html|js)$/.test(name) && name !== "strings.js");
    const missing = [];
    for (const file of files) {
      const source = await readFile(join(pages, file), "utf8");
      for (const [, key] of source.matchAll(/\bt\("(\w+)"/g)) if (!Object.hasOwn(strings.en, key)) missing.push(`${file}: ${key}`);
    }
    assert.deepEqual(missing, []);
  });
});
