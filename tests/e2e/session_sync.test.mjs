// The site's session kept equal across its two origins in the engine's own cookie store:
// the site (both origins faked on loopback, see site.mjs) signs the user in on one origin,
// and the other origin is sent the same product cookies, and only those; signing out on
// the other origin signs the first one out as well, leaving its other cookies alone.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import { SITE_HOSTS, startSite } from "./site.mjs";
import { makeRoot, startApp, until } from "./webdriver.mjs";

const [GLOBAL, CN] = SITE_HOSTS;
const PRODUCT = "velmora.session";
const PREFIXED = "__Secure-velmora.token";
const OTHER = "analytics";

// The site's own pages: sign-in sets the session as the site does (host-only cookies) with
// a cookie of someone else's beside it; sign-out expires the session; /echo only listens.
function page(request, response) {
  const url = new URL(request.url, `https://${request.headers.host}`);
  const attributes = "Path=/; Secure; HttpOnly; SameSite=Lax";
  if (url.pathname === "/signin") {
    const value = url.searchParams.get("as");
    response.setHeader("set-cookie", [`${PRODUCT}=${value}; ${attributes}`, `${PREFIXED}=t-${value}; ${attributes}`,
      `${OTHER}=a1; ${attributes}`]);
  } else if (url.pathname === "/signout") {
    response.setHeader("set-cookie", [`${PRODUCT}=; Max-Age=0; ${attributes}`, `${PREFIXED}=; Max-Age=0; ${attributes}`]);
  } else if (url.pathname === "/echo") {
    response.writeHead(204).end();
    return;
  }
  response.setHeader("content-type", "text/html; charset=utf-8");
  response.end(`<!doctype html><title>site</title><h1>${request.headers.host}${url.pathname}</h1>`);
}

let app;
let site;
before(async () => {
  const root = makeRoot();
  site = await startSite(path.join(root.root, "site"), page);
  // Only this certificate is accepted for the site's hosts: the engine still checks the
  // name and the key, it does not ignore certificate errors.
  const certificates = SITE_HOSTS.map((host) => ({ host, certificateFile: path.join(root.root, "site", "site.pem") }));
  app = await startApp({ root, env: { HTTPS_PROXY: site.proxy }, browserOptions: { certificates } });
});
after(async () => {
  await app?.close();
  await site?.close();
});

async function open(host, pathname) {
  await app.navigate(`https://${host}${pathname}`);
  await app.waitFor("h1", `${host}${pathname.split("?")[0]}`);
}

/// The Cookie header `host` is sent with a request from the open page (same site, so the
/// Lax cookies go along), asked until `expected` holds for it; that header.
async function cookieSentTo(host, expected, what) {
  let round = 0;
  return until(async () => {
    const echo = `/echo?round=${++round}`;
    await app.command("POST", "/execute/async", {
      script: "const [url, done] = arguments; fetch(url, { credentials: 'include', mode: 'no-cors', cache: 'no-store' }).then(() => done(), () => done());",
      args: [`https://${host}${echo}`],
    });
    const seen = site.requests.find((request) => request.host === host && request.path === echo);
    return seen && expected(seen.cookie) ? seen.cookie : undefined;
  }, what);
}

/// The cookies of the open page's origin in the engine's store (HttpOnly ones included), by name.
async function storedCookies() {
  return Object.fromEntries((await app.command("GET", "/cookie")).map((cookie) => [cookie.name, cookie]));
}

test("a sign-in on one origin reaches the other with the product cookies only", async () => {
  await app.waitForPage("index.html");
  await open(GLOBAL, "/signin?as=s1");
  const sent = await cookieSentTo(CN, (cookie) => cookie.includes(`${PRODUCT}=s1`), `${CN} sent the session`);
  assert.match(sent, new RegExp(`(^|; )${PREFIXED}=t-s1(;|$)`));
  assert.doesNotMatch(sent, new RegExp(`(^|; )${OTHER}=`));

  await open(CN, "/");
  const stored = await storedCookies();
  assert.equal(stored[PRODUCT]?.value, "s1");
  assert.equal(stored[PRODUCT].domain, CN, "host-only, as the site set it");
  assert.equal(stored[PRODUCT].httpOnly, true);
  assert.equal(stored[PREFIXED]?.value, "t-s1");
  assert.equal(stored[OTHER], undefined);
});

test("a sign-out on the other origin signs the first one out and keeps its other cookies", async () => {
  await open(CN, "/signout");
  await cookieSentTo(GLOBAL, (cookie) => !cookie.includes(`${PRODUCT}=`) && !cookie.includes(`${PREFIXED}=`), `${GLOBAL} no longer sent the session`);

  await open(GLOBAL, "/");
  const stored = await storedCookies();
  assert.equal(stored[PRODUCT], undefined);
  assert.equal(stored[PREFIXED], undefined);
  assert.equal(stored[OTHER]?.value, "a1");
});

test("a new sign-in on the other origin replaces the value on the first", async () => {
  await open(GLOBAL, "/signin?as=s1");
  await cookieSentTo(CN, (cookie) => cookie.includes(`${PRODUCT}=s1`), `${CN} sent the first session`);
  await open(CN, "/signin?as=s2");
  await cookieSentTo(GLOBAL, (cookie) => cookie.includes(`${PRODUCT}=s2`) && !cookie.includes(`${PRODUCT}=s1`), `${GLOBAL} sent the new session`);
  await open(GLOBAL, "/");
  assert.equal((await storedCookies())[PRODUCT]?.value, "s2");
});
