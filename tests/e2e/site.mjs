// The site faked on loopback: its two origins served over TLS by one server (a certificate
// of a fresh test root for both hosts), reached through a CONNECT proxy that the program is
// told of as the system's HTTPS proxy, the way a proxy in front of the real site would be.
// Each request's Cookie header is kept, so a journey sees what the engine sent.
import { execFileSync } from "node:child_process";
import { once } from "node:events";
import { readFileSync } from "node:fs";
import https from "node:https";
import net from "node:net";
import path from "node:path";

export const SITE_HOSTS = ["velmora.app", "cn.velmora.app"];

/// Starts the fake site under `folder` with `handle(request, response)` answering its pages;
/// { proxy: "http://127.0.0.1:<port>", requests, close() }. Its certificate is of a fresh
/// root, or with `trust` (the build's E2E_TRUST folder) of the root velmora_e2e trusts.
export async function startSite(folder, handle, { trust } = {}) {
  const issued = trust ? ["issue", trust, folder] : ["site-cert", folder];
  execFileSync(process.env.FIXTURE_WRITER, [...issued, ...SITE_HOSTS], { stdio: "inherit" });
  const requests = [];
  const site = https.createServer(
    { cert: readFileSync(path.join(folder, "site.pem")), key: readFileSync(path.join(folder, "site-key.pem")) },
    (request, response) => {
      requests.push({ host: request.headers.host, path: request.url, cookie: request.headers.cookie ?? "" });
      handle(request, response);
    },
  );
  site.listen(0, "127.0.0.1");
  await once(site, "listening");
  const sockets = new Set();
  const proxy = net.createServer((client) => {
    sockets.add(client);
    client.once("close", () => sockets.delete(client));
    client.once("data", (head) => {
      const [, host, port] = /^CONNECT ([^\s:]+):(\d+) HTTP\/1\.[01]\r\n/.exec(head.toString("latin1")) ?? [];
      if (!SITE_HOSTS.includes(host) || port !== "443") {
        client.end("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
        return;
      }
      const upstream = net.connect(site.address().port, "127.0.0.1", () => {
        client.write("HTTP/1.1 200 Connection Established\r\n\r\n");
        client.pipe(upstream).pipe(client);
      });
      sockets.add(upstream);
      upstream.once("close", () => sockets.delete(upstream));
      upstream.on("error", () => client.destroy());
      client.on("error", () => upstream.destroy());
    });
  });
  proxy.listen(0, "127.0.0.1");
  await once(proxy, "listening");
  return {
    proxy: `http://127.0.0.1:${proxy.address().port}`,
    root: trust ? path.join(trust, "root.crt") : path.join(folder, "root.pem"),
    requests,
    async close() {
      for (const socket of sockets) socket.destroy();
      site.closeAllConnections();
      await Promise.all([new Promise((resolve) => site.close(resolve)), new Promise((resolve) => proxy.close(resolve))]);
    },
  };
}
