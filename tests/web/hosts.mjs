// The page on any host, in Debian's Chromium (tests/web/harness.mjs): a
// plain static server (python3 -m http.server) gets the compressed twins
// asked for by name; servers that compress the page alone or mark the twins
// as gzip-encoded still serve a page that plays; ./zax web's server answers
// a second visit with 304s and sends the page's security headers, under
// which nothing is refused.
//
//   node --test tests/web/hosts.mjs      (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { baseUrl, browser, desktop, freePort, openPolicyPage as openPage, pause, site,
         useChromium } from "./harness.mjs";

useChromium("hosts");

// Bytes moved on the wire for a page until `ready` holds, from the browser's
// own count (every request, those the page stopped too).
async function wireBytes(page, address, ready) {
  const session = await page.createCDPSession();
  await session.send("Network.enable");
  const bytes = new Map();
  session.on("Network.dataReceived", ({ requestId, encodedDataLength }) =>
    bytes.set(requestId, (bytes.get(requestId) || 0) + encodedDataLength));
  session.on("Network.loadingFinished", ({ requestId, encodedDataLength }) =>
    bytes.set(requestId, Math.max(bytes.get(requestId) || 0, encodedDataLength)));
  await page.goto(address);
  await page.waitForFunction(ready, { timeout: 120000 });
  await pause(200);
  return [...bytes.values()].reduce((sum, n) => sum + n, 0);
}


test("a plain static server (python3 -m http.server): the page asks for the .gz twins, plays, and moves at most 2.5 MB", async () => {
  const port = await freePort();
  const python = spawn("python3", ["-m", "http.server", "--bind", "127.0.0.1", String(port)],
                       { cwd: site, stdio: ["ignore", "ignore", "pipe"] });
  let log = "";
  python.stderr.on("data", (d) => { log += d; });
  try {
    const address = `http://127.0.0.1:${port}/`;
    for (let tries = 0; !(await fetch(address).then((r) => r.ok, () => false)); ++tries) {
      assert.ok(tries < 300, "python3 -m http.server did not start");
      await pause(100);
    }
    const plain = await fetch(address + "zaxamator.data", { method: "HEAD" });
    assert.equal(plain.headers.get("content-encoding"), null, "this server compresses after all");
    const context = await browser.createBrowserContext();
    const page = await openPage("about:blank", desktop, context);
    const wire = await wireBytes(page, address + "?key=0", () => window.zaxamator.shownTick() > 140);
    console.log(`# a plain static server: ${(wire / 1e6).toFixed(2)} MB on the wire to the show`);
    assert.ok(wire <= 2.5e6, `${wire} bytes`);
    assert.match(log, /GET \/zaxamator\.data\.gz /);
    assert.match(log, /GET \/zaxamator\.wasm\.gz /);
    assert.doesNotMatch(log, /GET \/zaxamator\.(data|wasm) /, "a file sent twice, as stored and as its twin");
    assert.deepEqual(await page.evaluate(() => window.zaxViolations), []);
    assert.deepEqual(page.errors, []);
    await context.close();
  } finally {
    python.kill();
  }
});

// A server of two odd kinds: "page only" compresses the page (as many do for
// HTML alone) and sends the rest as stored; "twin as encoding" sends the
// files as stored and each .gz file marked as gzip-encoded (Apache's
// AddEncoding), so the browser unpacks it before the page sees it.
async function oddServer(kind) {
  const { createServer: createHttpServer } = await import("node:http");
  const requests = [];
  const server = createHttpServer((request, response) => {
    const name = new URL(request.url, "http://x").pathname.replace(/^\/$/, "/index.html");
    requests.push(name);
    const file = path.join(site, path.basename(name));
    let body;
    try { body = readFileSync(kind === "page only" && name === "/index.html" ? file + ".gz" : file); } catch {
      response.writeHead(404).end();
      return;
    }
    const headers = { "Content-Type": name.endsWith(".html") ? "text/html" : name.endsWith(".js") ? "text/javascript"
                                      : name.endsWith(".wasm") ? "application/wasm" : "application/octet-stream",
                      "Content-Length": body.length };
    if ((kind === "page only" && name === "/index.html") || (kind === "twin as encoding" && name.endsWith(".gz")))
      headers["Content-Encoding"] = "gzip";
    response.writeHead(200, headers).end(body);
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { server, requests, address: `http://127.0.0.1:${server.address().port}/` };
}

test("other servers: one that compresses the page alone, one that marks the twins as gzip-encoded; the page plays, within 2.5 MB", async () => {
  for (const kind of ["page only", "twin as encoding"]) {
    const { server: odd, requests, address } = await oddServer(kind);
    const context = await browser.createBrowserContext();
    const page = await openPage("about:blank", desktop, context);
    const wire = await wireBytes(page, address + "?key=0", () => window.zaxamator.shownTick() > 140);
    console.log(`# a server that ${kind === "page only" ? "compresses the page alone" : "marks the twins as encoded"}: ` +
                `${(wire / 1e6).toFixed(2)} MB on the wire (${requests.filter((r) => /zaxamator/.test(r)).join(" ")})`);
    assert.ok(wire <= 2.5e6, `${kind}: ${wire} bytes`);
    assert.ok(requests.includes("/zaxamator.data.gz") && requests.includes("/zaxamator.wasm.gz"), `${kind}: ${requests}`);
    assert.deepEqual(page.errors, []);
    await context.close();
    odd.close();
  }
});

test("./zax web's server: validators answered with 304, so a second visit moves at most 50 KB; the security headers, and nothing refused", async () => {
  const answer = await fetch(baseUrl);
  const csp = answer.headers.get("content-security-policy") || "";
  assert.match(csp, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}='){2} 'wasm-unsafe-eval'/);
  assert.match(csp, /style-src 'self' 'sha256-[A-Za-z0-9+/]{43}='/);
  assert.equal(answer.headers.get("x-content-type-options"), "nosniff");
  assert.equal(answer.headers.get("referrer-policy"), "no-referrer");
  const etag = answer.headers.get("etag");
  assert.ok(etag && answer.headers.get("last-modified"));
  const again = await fetch(baseUrl, { headers: { "If-None-Match": etag } });
  assert.equal(again.status, 304);
  assert.equal((await fetch(baseUrl + "_headers")).status, 404);
  // The page carries the policy too (the header's, bar frame-ancestors).
  const meta = (await answer.text()).match(/<meta http-equiv="Content-Security-Policy" content="([^"]+)">/);
  assert.ok(meta && csp.startsWith(meta[1]), `the page's policy: ${meta && meta[1]}`);

  const context = await browser.createBrowserContext();
  const ready = () => window.zaxamator.screenText().includes("Make Your Choice");
  const first = await openPage("about:blank", desktop, context);
  const firstWire = await wireBytes(first, baseUrl, ready);
  // The show, its look (WebGL) and its keys under the policy: nothing refused.
  await first.keyboard.press("0");
  await first.waitForFunction(() => window.zaxamator.shownTick() > 140, { timeout: 120000 });
  await first.keyboard.press("F2");
  await first.waitForFunction(() => window.zaxamator.look() === "crt");
  await first.keyboard.press("KeyL");
  assert.deepEqual(await first.evaluate(() => window.zaxViolations), []);
  assert.deepEqual(first.errors, []);
  await first.close();
  const second = await openPage("about:blank", desktop, context);
  const secondWire = await wireBytes(second, baseUrl, ready);
  console.log(`# ./zax web's server: ${(firstWire / 1e6).toFixed(2)} MB the first visit, ${(secondWire / 1e3).toFixed(1)} KB the second`);
  assert.ok(secondWire <= 50e3, `${secondWire} bytes on the second visit`);
  await context.close();
});
