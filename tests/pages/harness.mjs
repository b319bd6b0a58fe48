// Shared harness of the page tests: the loopback page server (real page table, real
// policies), Debian chromium through playwright-core, a stub of the application's IPC
// object that records every call and rejects with bare strings as the bridge does, and a
// fake product site on the two site origins.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export const ORIGINS = ["https://velmora.app", "https://cn.velmora.app"];

export class Rejection {
  constructor(code) {
    this.code = code;
  }
}
/// A canned reply that makes the call reject with `code` (a bare string).
export const reject = (code) => new Rejection(code);

/// A reply the test releases: `await d.called`, then `d.resolve(value)` or `d.reject(code)`.
export function deferred() {
  let release;
  let signal;
  const called = new Promise((resolve) => {
    signal = resolve;
  });
  const answer = new Promise((resolve) => {
    release = resolve;
  });
  const handler = async () => {
    signal();
    return answer;
  };
  handler.called = called;
  handler.resolve = (value) => release(value);
  handler.reject = (code) => release(new Rejection(code));
  return handler;
}

export function appInfo(extra = {}) {
  return { origins: ORIGINS, chosen: null, locale: null, theme: null, version: "0.4.3", platform: "linux", ...extra };
}

class Ipc {
  constructor(replies) {
    this.replies = { appInfo: appInfo(), systemBars: null, ...replies };
    this.calls = [];
    this.listeners = [];
  }

  async handle(command, payload) {
    const bridge = command === "bridge";
    const method = bridge ? payload?.method : command;
    const args = bridge ? payload?.args : payload;
    const call = { command, method, args };
    this.calls.push(call);
    for (const listener of this.listeners) listener();
    let reply = Object.hasOwn(this.replies, method) ? this.replies[method] : undefined;
    if (reply === undefined) return { ok: false, error: `unsupported: ${method}` };
    if (typeof reply === "function") reply = await reply(args, call);
    if (reply instanceof Rejection) return { ok: false, error: reply.code };
    return { ok: true, value: reply ?? null };
  }

  of(method) {
    return this.calls.filter((call) => call.method === method);
  }

  methods() {
    return this.calls.map((call) => call.method);
  }

  /// Resolves once `method` was called `count` times; fails after `timeout` ms.
  async waitFor(method, count = 1, timeout = 10000) {
    if (this.of(method).length >= count) return this.of(method);
    return new Promise((resolve, rejectWait) => {
      const timer = setTimeout(() => {
        rejectWait(new Error(`${method} called ${this.of(method).length} times, wanted ${count}; calls: ${this.methods().join(", ")}`));
      }, timeout);
      const listener = () => {
        if (this.of(method).length < count) return;
        clearTimeout(timer);
        this.listeners = this.listeners.filter((l) => l !== listener);
        resolve(this.of(method));
      };
      this.listeners.push(listener);
    });
  }
}

/// Resolves once `condition()` holds; fails after `timeout` ms.
export async function until(condition, timeout = 10000, what = "condition") {
  const deadline = Date.now() + timeout;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setImmediate(resolve));
  }
}

/// Starts the page server and chromium once per test file.
export async function startHarness() {
  const server = spawn(process.env.PAGE_SERVER, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = createInterface({ input: server.stdout });
  const [port] = await once(lines, "line");
  const base = `http://127.0.0.1:${port.trim()}/`;
  const args = process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : [];
  const browser = await chromium.launch({ executablePath: process.env.CHROMIUM, args });
  return {
    base,
    browser,
    async close() {
      await browser.close();
      server.stdin.end();
      server.kill();
    },
  };
}

function siteHandler(site) {
  return async (route) => {
    const url = new URL(route.request().url());
    const origin = url.origin;
    const spec = site[origin] ?? {};
    const headers = { "Access-Control-Allow-Origin": "*" };
    if (url.pathname === "/site.webmanifest") {
      const probe = typeof spec.probe === "function" ? spec.probe(url) : spec.probe ?? { status: 200 };
      if (probe.hang) return; // never answers: the page's own time limit aborts it
      if (probe.delay) await new Promise((resolve) => setTimeout(resolve, probe.delay));
      if (probe.abort) return route.abort();
      return route.fulfill({ status: probe.status ?? 200, headers, contentType: "application/json", body: "{}" });
    }
    if (spec.api) {
      const answer = await spec.api(url);
      if (answer !== undefined) {
        if (answer.abort) return route.abort();
        return route.fulfill({ status: answer.status ?? 200, headers, contentType: "application/json", body: typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body) });
      }
    }
    if (spec.page?.hang) return;
    return route.fulfill({ status: 200, headers, contentType: "text/html", body: "<!doctype html><title>site</title><p>site page</p>" });
  };
}

/// A fresh browser context with the stub IPC object on the app origin and the fake site.
/// `ipc: false` leaves the IPC object out, as for a page opened outside the application.
export async function openContext(harness, { replies = {}, site = {}, locale = "en-US", colorScheme = "light", ipc: withIpc = true } = {}) {
  const context = await harness.browser.newContext({ locale, colorScheme });
  const ipc = new Ipc(replies);
  const problems = [];
  const appOrigin = new URL(harness.base).origin;
  await context.exposeBinding("__velmoraTestIpc", (_source, command, payload) => ipc.handle(command, payload));
  await context.exposeBinding("__velmoraTestProblem", (_source, problem) => problems.push(problem));
  await context.addInitScript(({ origin, withIpc }) => {
    if (location.origin !== origin || window.top !== window) return;
    document.addEventListener("securitypolicyviolation", (event) => {
      window.__velmoraTestProblem({ kind: "csp", directive: event.violatedDirective, blocked: event.blockedURI, sample: event.sample });
    });
    if (!withIpc) return;
    window.__VELMORA_IPC__ = {
      invoke(command, payload) {
        return window.__velmoraTestIpc(command, payload).then((reply) => (reply.ok ? reply.value : Promise.reject(reply.error)));
      },
    };
  }, { origin: appOrigin, withIpc });
  for (const origin of ORIGINS) await context.route(`${origin}/**`, siteHandler(site));
  const page = await context.newPage();
  page.on("pageerror", (error) => problems.push({ kind: "pageerror", message: String(error) }));
  const url = (path) => new URL(path, harness.base).href;
  /// Opens `path` as the first history entry (page.goto keeps the initial blank page behind it).
  const openFirst = async (path) => {
    await page.evaluate((target) => location.replace(target), url(path));
    await page.waitForURL(url(path));
  };
  /// Closes the context; every page it showed must have run without a policy violation or an
  /// uncaught error, unless the test expects them (`allowProblems`).
  const close = async ({ allowProblems = false } = {}) => {
    await context.close();
    if (!allowProblems) assert.deepEqual(problems, [], "policy violations or page errors");
  };
  return { context, page, ipc, problems, url, openFirst, close };
}
