// The site served as any static web server would serve it, and Debian's
// Chromium headless, for the browser tests and the page's benchmark.
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import puppeteer from "puppeteer-core";

const contentTypes = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".data": "application/octet-stream", ".png": "image/png",
};

// Serves the folder `site` on a free loopback port; `more` maps a path prefix
// such as "/native/" to another folder whose files are served by name.
// Nothing outside those folders is served.  Resolves to { server, baseUrl }.
export async function serveSite(site, more = {}) {
  const server = createServer((request, response) => {
    const name = new URL(request.url, "http://localhost").pathname;
    const prefix = Object.keys(more).find((p) => name.startsWith(p));
    const folder = prefix ? more[prefix] : site;
    const file = prefix ? path.join(folder, path.basename(name))
                        : path.join(site, path.normalize(name === "/" ? "/index.html" : name));
    if (!file.startsWith(folder + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { "Content-Type": contentTypes[path.extname(file)] || "application/octet-stream" });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));  // any free port
  return { server, baseUrl: `http://127.0.0.1:${server.address().port}/` };
}

// Headless Chromium (ZAX_CHROMIUM, else Debian's) with its profile in
// `profile`: no GPU, no network chatter, sound allowed without a gesture
// but muted.
export function launchChromium(profile) {
  return puppeteer.launch({
    executablePath: process.env.ZAX_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir: profile,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--autoplay-policy=no-user-gesture-required", "--mute-audio"],
  });
}
