// The end-to-end harness: the built program started by WebKitWebDriver as its browser, with
// the automation switch, a throw-away home and the answers its dialogs will give, and a
// plain W3C WebDriver client over the driver's loopback port. run_journey.sh has already put
// the journey in a network namespace of its own (loopback only), so nothing reaches out.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before } from "node:test";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
export const APP_URL = "velmora-app://app.invalid/";
export const VERSION = process.env.VELMORA_VERSION ?? "";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/// Calls `probe` until it returns something other than undefined/false, or fails after
/// `ms` with `what` and the last value or error.
export async function until(probe, what, ms = 30000) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false && value !== null) return value;
      last = value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) assert.fail(`${what}: not within ${ms} ms (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ""}`);
    this.code = value?.error;
  }
}

class Client {
  constructor(base) {
    this.base = base;
  }

  async send(method, route, body) {
    const response = await fetch(this.base + route, {
      method,
      headers: { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
      // A program that died leaves the driver waiting: the journey fails instead of hanging.
      signal: AbortSignal.timeout(120000),
    });
    const reply = await response.json();
    if (!response.ok) throw new WebDriverError(response.status, reply.value);
    return reply.value;
  }
}

/// One element of the page, by its WebDriver reference.
class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  route(tail) {
    return `/element/${this.id}${tail}`;
  }
  /// The text as the engine lays it out (innerText). The driver's own text command leaves
  /// out text inside boxes that clip their overflow, which the pages use for long names.
  text() {
    return this.session.execute("return arguments[0].innerText;", this.reference());
  }
  reference() {
    return { [ELEMENT]: this.id };
  }
  click() {
    return this.session.command("POST", this.route("/click"), {});
  }
  type(text) {
    return this.session.command("POST", this.route("/value"), { text });
  }
  attribute(name) {
    return this.session.command("GET", this.route(`/attribute/${encodeURIComponent(name)}`));
  }
}

/// The running program: one WebDriver session on its main window.
export class App {
  constructor({ client, session, driver, root, answers }) {
    this.client = client;
    this.session = session;
    this.driver = driver;
    this.root = root;
    this.answersFile = answers;
  }

  command(method, route, body) {
    return this.client.send(method, `/session/${this.session}${route}`, body);
  }

  url() {
    return this.command("GET", "/url");
  }
  navigate(url) {
    return this.command("POST", "/url", { url });
  }
  /// Runs `script` (a function body) in the page; its return value.
  execute(script, ...args) {
    return this.command("POST", "/execute/sync", { script, args });
  }
  /// Calls the bridge method `method` from the page as the pages do; its answer (a
  /// rejection comes back as a text beginning "rejected: ").
  bridge(method, args = {}) {
    return this.command("POST", "/execute/async", {
      script: "const [method, args, done] = arguments; window.__VELMORA_IPC__.invoke('bridge', { method, args }).then(done, (e) => done('rejected: ' + e));",
      args: [method, args],
    });
  }
  async find(css) {
    const found = await this.command("POST", "/element", { using: "css selector", value: css });
    return new Element(this, found[ELEMENT]);
  }
  async findAll(css) {
    const found = await this.command("POST", "/elements", { using: "css selector", value: css });
    return found.map((item) => new Element(this, item[ELEMENT]));
  }
  /// The page's visible text.
  async text(css = "body") {
    return (await this.find(css)).text();
  }
  /// Waits for an element matching `css` whose visible text includes `text` (any, when
  /// omitted), and returns it.
  async waitFor(css, text = "", ms = 30000) {
    return until(async () => {
      const seen = [];
      for (const element of await this.findAll(css)) {
        const shown = await element.text();
        if (shown.includes(text)) return element;
        seen.push(shown);
      }
      throw new Error(seen.length ? `shown: ${seen.join(" | ").slice(0, 400)}` : "none found");
    }, `an element ${css} showing "${text}"`, ms);
  }
  async click(css, text = "") {
    const element = await this.waitFor(css, text);
    await element.click();
    return element;
  }
  /// Waits until the main window shows the local page `page` (a path under the app's base).
  async waitForPage(page, ms = 30000) {
    return until(async () => {
      const url = await this.url();
      return url.startsWith(APP_URL + page) ? url : undefined;
    }, `page ${page}`, ms);
  }
  /// The answers the program's dialogs give from now on (see answered_dialogs.hpp).
  answer(answers) {
    writeFileSync(this.answersFile, JSON.stringify(answers));
  }

  /// A new session on the running program (an attached one, see startAttachedApp), once
  /// its automation server takes it.
  async reattach() {
    const created = await until(
      () => this.client.send("POST", "/session", { capabilities: { alwaysMatch: {} } }),
      "a session on the running program",
    );
    this.session = created.sessionId;
  }

  /// Ends the session (which closes the main window and so the program) and the driver.
  async close() {
    try {
      await this.client.send("DELETE", `/session/${this.session}`);
    } catch {
      // The program may end before it answers.
    }
    stopGroup(this.driver);
    await this.driver.exited;
    if (this.program) {
      stopGroup(this.program);
      await this.program.exited;
    }
    rmSync(this.root.runtime, { recursive: true, force: true });
  }
}

function stopGroup(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // Gone already.
  }
}

/// A throw-away home for one program: its folders and the dialogs' answers file.
export function makeRoot(name = "app") {
  const base = process.env.JOURNEY_WORK ?? tmpdir();
  mkdirSync(base, { recursive: true });
  const root = mkdtempSync(path.join(base, `${name}-`));
  const dirs = {
    root,
    home: path.join(root, "home"),
    data: path.join(root, "data"),
    config: path.join(root, "config"),
    state: path.join(root, "state"),
    cache: path.join(root, "cache"),
    // Sockets live here (the engine's sandbox proxies among them), and a socket's path
    // must stay short: not under the build tree.
    runtime: mkdtempSync(path.join(tmpdir(), "velmora-run-")),
    files: path.join(root, "files"),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  dirs.env = {
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_STATE_HOME: dirs.state,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
  };
  return dirs;
}

/// Starts the program itself, its automation server on a free port, and a driver that
/// attaches to it (--target) instead of starting a program per session. The driver drops a
/// session whose page's web process ended, as a crash would; `reattach()` then opens a new
/// session on the same running program.
export async function startAttachedApp({ root = makeRoot(), args = [], env = {} } = {}) {
  const binary = process.env.VELMORA_APP;
  assert.ok(binary, "VELMORA_APP names the built program");
  const answers = path.join(root.root, "dialog-answers.json");
  writeFileSync(answers, "{}");
  const target = `127.0.0.1:${await freePort()}`;
  const program = spawn(binary, ["--automation", `--dialog-answers=${answers}`, ...args], {
    detached: true,
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, ...root.env, ...env, WEBKIT_INSPECTOR_SERVER: target },
  });
  program.exited = once(program, "exit");
  const port = await freePort();
  const driver = spawn(process.env.WEBKIT_WEBDRIVER ?? "WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1", `--target=${target}`], {
    detached: true,
    stdio: ["ignore", "inherit", "inherit"],
  });
  driver.exited = once(driver, "exit");
  const client = new Client(`http://127.0.0.1:${port}`);
  try {
    await until(async () => (await client.send("GET", "/status")).ready, "the driver's status");
    const app = new App({ client, session: undefined, driver, root, answers });
    app.program = program;
    app.args = args;
    await app.reattach();
    return app;
  } catch (error) {
    stopGroup(driver);
    stopGroup(program);
    throw error;
  }
}

/// Starts the program under a new WebDriver session and waits for its start page.
/// `env` adds to the program's environment (PATH for a fake adb, for instance).
export async function startApp({ root = makeRoot(), args = [], env = {}, capabilities = {}, browserOptions = {} } = {}) {
  const binary = process.env.VELMORA_APP;
  assert.ok(binary, "VELMORA_APP names the built program");
  const answers = path.join(root.root, "dialog-answers.json");
  writeFileSync(answers, "{}");
  const port = await freePort();
  // The driver hands its own environment to the program it starts.
  const driver = spawn(process.env.WEBKIT_WEBDRIVER ?? "WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
    detached: true,
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, ...root.env, ...env },
  });
  driver.exited = once(driver, "exit");
  const client = new Client(`http://127.0.0.1:${port}`);
  try {
    await until(async () => (await client.send("GET", "/status")).ready, "the driver's status");
    const requested = {
      alwaysMatch: {
        ...capabilities,
        "webkitgtk:browserOptions": {
          ...browserOptions,
          binary,
          args: ["--automation", `--dialog-answers=${answers}`, ...args],
        },
      },
    };
    const created = await client.send("POST", "/session", { capabilities: requested });
    const app = new App({ client, session: created.sessionId, driver, root, answers });
    app.args = args;
    return app;
  } catch (error) {
    stopGroup(driver);
    throw error;
  }
}

/// One program for all tests of a journey file: started before them (then handed to
/// `started`, which keeps it and writes the file's fixtures) and ended after them.
export function useProgram(started, options = {}) {
  let app;
  before(async () => {
    app = await (options.attached ? startAttachedApp(options) : startApp(options));
    await started(app);
  });
  after(async () => {
    await app?.close();
  });
}
