// The page's static site on a local web server, as a well-set-up server serves
// it: each file with its type, and where the site holds a precompressed twin
// (name.br, name.gz) of a file in an encoding the browser accepts, the twin
// with Content-Encoding, so the show downloads at a fraction of its size;
// each answer with validators (ETag, Last-Modified), so a second visit
// moves headers only (304); and the headers the site's _headers file sets
// (the page's Content-Security-Policy, nosniff, Referrer-Policy: written by
// the build), in the format several static hosts read.
//
//   node tools/serve_site.mjs [SITE [PORT]]   (./zax web: build-web/site, 8080)
//
// The browser tests and the page's benchmark serve the site with serveSite().
import { existsSync, readFileSync, statSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const contentTypes = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8", ".wasm": "application/wasm",
  ".data": "application/octet-stream", ".png": "image/png", ".txt": "text/plain; charset=utf-8",
};

// The encodings of an Accept-Encoding header the browser accepts (q above 0).
function acceptedEncodings(header) {
  const accepted = new Set();
  for (const part of (header || "").split(",")) {
    const [name, ...parameters] = part.trim().toLowerCase().split(";");
    const q = parameters.map((p) => p.trim()).find((p) => p.startsWith("q="));
    if (name && !(q && Number(q.slice(2)) === 0)) accepted.add(name);
  }
  return accepted;
}

const isFile = (file) => existsSync(file) && statSync(file).isFile();

// A _headers file: blocks of a path ("/*" every path, "/dir/*" a prefix, or
// one path) followed by indented "Name: value" lines.  [{ path, headers }].
function readHeadersFile(file) {
  const rules = [];
  if (!isFile(file)) return rules;
  for (const line of readFileSync(file, "utf8").split("\n")) {
    if (!line.trim() || line.trim().startsWith("#")) continue;
    if (!/^\s/.test(line)) {
      rules.push({ path: line.trim(), headers: {} });
      continue;
    }
    const colon = line.indexOf(":");
    if (colon > 0 && rules.length) rules[rules.length - 1].headers[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
  }
  return rules;
}

function headersFor(rules, name) {
  const headers = {};
  for (const { path: pattern, headers: more } of rules) {
    const matches = pattern.endsWith("*") ? name.startsWith(pattern.slice(0, -1)) : name === pattern;
    if (matches) Object.assign(headers, more);
  }
  return headers;
}

// Whether the browser's copy (If-None-Match, else If-Modified-Since) is
// the one it would get.
function notModified(request, etag, modified) {
  const match = request.headers["if-none-match"];
  if (match !== undefined)
    return match.split(",").some((tag) => tag.trim() === "*" || tag.trim().replace(/^W\//, "") === etag);
  const since = Date.parse(request.headers["if-modified-since"] || "");
  return Number.isFinite(since) && Math.floor(modified / 1000) * 1000 <= since;
}

// Serves the folder `site` on `port` of the loopback interface (0: any free
// port); `more` maps a path prefix such as "/native/" to another folder whose
// files are served by name.  Nothing outside those folders is served.
// Resolves to { server, baseUrl }.
export async function serveSite(site, more = {}, port = 0) {
  site = path.resolve(site);
  const rules = readHeadersFile(path.join(site, "_headers"));  // read once: the build writes it
  const server = createServer((request, response) => {
    if (request.method !== "GET" && request.method !== "HEAD") {
      response.writeHead(405, { Allow: "GET, HEAD" }).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    } catch {
      response.writeHead(400).end();
      return;
    }
    const prefix = Object.keys(more).find((p) => name.startsWith(p));
    const folder = prefix ? path.resolve(more[prefix]) : site;
    const file = prefix ? path.join(folder, path.basename(name))
                        : path.join(site, path.normalize(name.endsWith("/") ? name + "index.html" : name));
    if (!file.startsWith(folder + path.sep) || !isFile(file) || file === path.join(site, "_headers")) {
      response.writeHead(file.startsWith(folder + path.sep) ? 404 : 403).end();
      return;
    }
    // The site's own headers; not those of the other folders (the tests' probes).
    const headers = { ...(prefix ? {} : headersFor(rules, name)),
                      "Content-Type": contentTypes[path.extname(file)] || "application/octet-stream",
                      "Cache-Control": "no-cache" };
    let body = file;
    const accepted = acceptedEncodings(request.headers["accept-encoding"]);
    for (const [encoding, suffix] of [["br", ".br"], ["gzip", ".gz"]]) {
      if (!isFile(file + suffix)) continue;
      headers.Vary = "Accept-Encoding";  // the answer depends on it
      if (body === file && accepted.has(encoding)) {
        body = file + suffix;
        headers["Content-Encoding"] = encoding;
      }
    }
    try {
      // Each encoding of each version of a file a tag of its own.
      const { size, mtimeMs } = statSync(body);
      headers.ETag = `"${size.toString(16)}-${Math.floor(mtimeMs).toString(16)}${body === file ? "" : path.extname(body)}"`;
      headers["Last-Modified"] = new Date(mtimeMs).toUTCString();
      if (notModified(request, headers.ETag, mtimeMs)) {
        delete headers["Content-Length"];
        response.writeHead(304, headers).end();
        return;
      }
      const bytes = readFileSync(body);
      headers["Content-Length"] = bytes.length;
      response.writeHead(200, headers);
      response.end(request.method === "HEAD" ? undefined : bytes);
    } catch {
      response.writeHead(500).end();
    }
  });
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", resolve);
  });
  return { server, baseUrl: `http://127.0.0.1:${server.address().port}/` };
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
  const site = process.argv[2] || path.join(root, "build-web", "site");
  // "8080+": 8080 or, when another server has it (a second ./zax web), the
  // next free port after it; a plain number: that port or nothing.
  // A port is written in decimal, 1 to 65535, and nothing else.
  const portArgument = process.argv[3] || "8080+";
  const firstPort = /^[1-9]\d{0,4}\+?$/.test(portArgument) ? parseInt(portArgument, 10) : NaN;
  const lastPort = Math.min(portArgument.endsWith("+") ? firstPort + 20 : firstPort, 65535);
  if (!(firstPort <= 65535)) {
    console.error(`serve_site: "${portArgument.slice(0, 40)}" is no port number`);
    process.exit(2);
  }
  if (!isFile(path.join(site, "index.html"))) {
    console.error(`serve_site: ${site} holds no index.html (build it with ./zax web)`);
    process.exit(2);
  }
  for (let port = firstPort; ; ++port) {
    try {
      const { baseUrl } = await serveSite(site, {}, port);
      if (port !== firstPort) console.log(`zax: port ${firstPort} is taken (another server); using ${port}`);
      console.log(`zax: the show is at ${baseUrl} (Ctrl-C stops the server)`);
      break;
    } catch (error) {
      if (error.code === "EADDRINUSE" && port < lastPort) continue;
      console.error(`serve_site: cannot serve on port ${port}: ${error.message}`);
      process.exit(1);
    }
  }
}
