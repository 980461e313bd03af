// The page as it loads, in headless Chromium (tests/web/harness.mjs): the
// banner and the menu without an error; the endings at the menu and the
// address's settings the command line refuses; the loading screen on a slow
// network and the bytes on the wire; the help's links to the licence and
// the notices; the page's head and labels, and browsers without JavaScript,
// WebAssembly or Web Audio.
//
//   node --test tests/web/loading.mjs    (./zax test runs every Chromium file)
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import path from "node:path";
import { desktop, nativeProgram, openPage, pause, screenText, site, useChromium, waitForEnd,
         waitForMenu } from "./harness.mjs";

useChromium("web-loading");

test("the page loads without errors and shows the banner and the menu", async () => {
  const page = await openPage("");
  await waitForMenu(page);
  const text = await screenText(page);
  for (const line of ["Z.A.X ^ Zaxamator ^ initialisation", "Now choose your video mode:",
                      "     ---> 0 <---  320x200 (32 bit) Recommended If Available !!",
                      "     **** 4 ****  320x200 (8 bit) Simple Mode 13h (If The Others Fail)"])
    assert.ok(text.split("\n").includes(line), `missing "${line}" in:\n${text}`);
  assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), null);
  assert.equal(await page.$$eval("#screen .choice", (rows) => rows.length), 4);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The address's settings go through the command line's parser: the page refuses
// what the command line refuses, with its message and status 2, and a
// repeated setting keeps its last value, as a repeated option does.
test("the page's endings: Esc at the menu, bad settings refused as on the command line", async () => {
  const refusals = [
    ["?key=9", /zaxamator: --key is 0, 1, 2, 4 or esc, not "9"/],
    ["?key=0abc", /zaxamator: --key is 0, 1, 2, 4 or esc, not "0abc"/],
    ["?key=", /zaxamator: option --key needs a value/],
    ["?virtual-clok", /zaxamator: unknown option "--virtual-clok"/],
    ["?capture=x.mp4", /zaxamator: option --capture is not available in the page/],
    ["?look=tv", /zaxamator: --look is sharp or crt, not "tv"/],
    // One rule for a start and an end given twice in the query.
    ["?t=1&t=2", /zaxamator: option --t given twice/],
    ["?end=1&end=2", /zaxamator: option --end given twice/],
  ];
  // The settings the command line has too: the same message, word for word
  // (t= is the page's --start: the same parser, the same refusals).
  for (const [args, query] of [[["--keys=enter@3"]], [["--keys="]], [["--bios-tick=1"]],
                               [["--start=1:99"], "?t=1:99"], [["--start=9:00"], "?key=0#t=9:00"],
                               [["--start=12x"], "?t=12x"]]) {
    const native = spawnSync(nativeProgram, args, { input: "", encoding: "utf8" });
    assert.equal(native.status, 2, args.join(" "));
    const message = native.stderr.split("\n")[0];
    // The page's console is 80 columns wide: a longer message wraps anywhere.
    const wrapped = [...message].map((c) => c.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")).join("\n?");
    refusals.push([query || "?" + args[0].slice(2), new RegExp(wrapped)]);
  }
  const endings = [["?key=esc", 3, /User break!/], ["?key=0&key=esc", 3, /User break!/],
                   ...refusals.map(([query, text]) => [query, 2, text])];
  for (const [query, status, text] of endings) {
    const page = await openPage(query);
    await waitForEnd(page, 60000);
    assert.equal(await page.evaluate(() => window.zaxamator.exitStatus), status, query);
    assert.match(await screenText(page), text, query);
    // Leaving at the menu may start again; a refused setting would fail again.
    assert.equal(await page.$eval("#end", (e) => e.hidden ? "" : e.innerText.trim()),
                 status === 3 ? "Start again" : "", query);
    await page.close();
  }
});

test("loading on a slow network: the loading screen and its progress first, then the menu; compressed on the wire", async () => {
  const responses = new Map();  // url -> { encoding, wire }
  const page = await openPage("", desktop, async (p) => {
    const session = await p.createCDPSession();
    await session.send("Network.enable");
    // A first visit (the server's validators would let the browser keep
    // what earlier tests downloaded).
    await session.send("Network.setCacheDisabled", { cacheDisabled: true });
    // 4 Mbit/s: the download takes seconds, the page's own files a moment.
    await session.send("Network.emulateNetworkConditions",
                       { offline: false, latency: 40, downloadThroughput: 500000, uploadThroughput: 500000 });
    session.on("Network.responseReceived", ({ requestId, response }) => {
      const encoding = Object.entries(response.headers).find(([k]) => k.toLowerCase() === "content-encoding");
      responses.set(requestId, { url: response.url, encoding: encoding ? encoding[1] : "", wire: 0 });
    });
    session.on("Network.loadingFinished", ({ requestId, encodedDataLength }) => {
      if (responses.has(requestId)) responses.get(requestId).wire = encodedDataLength;
    });
  });
  // Partway: the show's name and a count of the bytes that have arrived,
  // painted before the data is in.
  await page.waitForFunction(() => /[0-9.]+ of [0-9.]+ MB/.test(document.getElementById("loading-text").textContent),
                             { timeout: 30000 });
  const early = await page.evaluate(() => ({
    heading: document.querySelector("h1").textContent,
    shown: getComputedStyle(document.getElementById("loading")).display !== "none",
    painted: performance.getEntriesByName("first-contentful-paint").length === 1,
    dataArrived: performance.getEntriesByType("resource").some((r) => r.name.endsWith("zaxamator.data")),
    value: Number(document.getElementById("meter").getAttribute("aria-valuenow")),
  }));
  assert.deepEqual({ ...early, value: undefined },
                   { heading: "Zaxamator", shown: true, painted: true, dataArrived: false, value: undefined });
  await page.waitForFunction((before) =>
    Number(document.getElementById("meter").getAttribute("aria-valuenow")) > before, { timeout: 30000 }, early.value);
  const [received, total] = (await page.$eval("#loading-text", (e) => e.textContent)).match(/[0-9.]+/g).map(Number);
  assert.ok(received < total, `${received} of ${total} MB`);

  await waitForMenu(page);
  assert.equal(await page.$eval("#loading", (e) => e.hidden), true);
  const large = [...responses.values()].filter((r) => /zaxamator\.(wasm|data|js)$/.test(r.url));
  assert.equal(large.length, 3);
  for (const r of large) assert.match(r.encoding, /^(br|gzip)$/, `${r.url} came ${r.encoding || "uncompressed"}`);
  // Both twins of every large file are built, whichever the browser asks for.
  for (const name of ["zaxamator.wasm", "zaxamator.data", "zaxamator.js"])
    for (const twin of [".gz", ".br"]) assert.ok(existsSync(path.join(site, name + twin)), `no ${name}${twin}`);
  const wire = [...responses.values()].reduce((sum, r) => sum + r.wire, 0);
  console.log(`# ${(wire / 1e6).toFixed(2)} MB on the wire to the menu (${large.map((r) => r.encoding).join(", ")})`);
  assert.ok(wire <= 2.5e6, `${wire} bytes on the wire`);
  assert.deepEqual(page.errors, []);
  await page.close();
});

// The program may be passed on: the help links to its licence and to the
// notices of what the WebAssembly carries, and the site holds both.
test("the help links to the licence and the notices; the site holds both, naming every library and its source", async () => {
  const page = await openPage("", desktop);
  await waitForMenu(page);
  const links = await page.$$eval("#help a", (all) => all.map((a) => a.getAttribute("href")));
  assert.deepEqual(links, ["COPYING.txt", "NOTICES.txt"]);
  const [licence, notices] = await page.evaluate((addresses) => Promise.all(addresses.map(async (address) => {
    const answer = await fetch(address);
    return answer.ok ? answer.text() : `HTTP ${answer.status}`;
  })), links);
  assert.match(licence, /GNU GENERAL PUBLIC LICENSE\s+Version 2, June 1991/);
  for (const expected of [/Zaxamator's git commit [0-9a-f]{40}/, /libxmp\n\s+licence: LGPL-2\.1-or-later.*\n\s+source:  libxmp \(= \S+\)/,
                          /glibc's sine.*\n\s+licence: LGPL-2\.1-or-later\n\s+source:  Debian's source package glibc, upstream version \S+/,
                          /Emscripten's run-time.*\n\s+licence: .*musl.*libc\+\+.*\n\s+source:  \S/,
                          /GNU LESSER GENERAL PUBLIC LICENSE\s+Version 2\.1/])
    assert.match(notices, expected);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test("the page's head, labels, and browsers without JavaScript, WebAssembly or Web Audio", async () => {
  const page = await openPage("");
  await waitForMenu(page);
  const head = await page.evaluate(async () => {
    const meta = (key) => document.querySelector(`meta[name="${key}"], meta[property="${key}"]`)?.content || "";
    const picture = async (address) => {
      const image = new Image();
      image.src = address;
      await image.decode();
      return [image.naturalWidth, image.naturalHeight];
    };
    return {
      title: document.title, description: meta("description").length > 40,
      icon: await picture(document.querySelector('link[rel="icon"]').href),
      preview: await picture(new URL(meta("og:image"), location.href).href),
      unlabelled: [...document.querySelectorAll("button")]
        .filter((b) => !(b.getAttribute("aria-label") || b.textContent.trim())).map((b) => b.outerHTML),
    };
  });
  assert.deepEqual(head, { title: "Zaxamator: a 1990s PC demo in your browser", description: true,
                           icon: [64, 64], preview: [960, 720], unlabelled: [] });
  await page.close();

  for (const [what, prepare, check] of [
    ["no JavaScript", (p) => p.setJavaScriptEnabled(false),
     async (p) => assert.match(await p.$eval("body", (b) => b.innerText), /needs JavaScript/)],
    ["no WebAssembly", (p) => p.evaluateOnNewDocument(() => { delete window.WebAssembly; }),
     async (p) => {
       await p.waitForFunction(() => /WebAssembly/.test(document.getElementById("loading-text").textContent));
       assert.equal(await p.$eval("#loading-text", (e) => e.getAttribute("role")), "alert");
     }],
    ["a failed download", async (p) => {
      await p.setRequestInterception(true);
      p.on("request", (r) => (r.url().endsWith(".data") ? r.respond({ status: 404, body: "" }) : r.continue()));
    }, async (p) => {
      await p.waitForFunction(() => /could not be loaded/.test(document.getElementById("loading-text").textContent));
      await pause(1500);  // and it stays, whatever else arrives
      assert.match(await p.$eval("#loading-text", (e) => e.textContent), /could not be loaded \(zaxamator\.data: 404/);
    }],
    ["no Web Audio", (p) => p.evaluateOnNewDocument(() => { delete window.AudioContext; delete window.webkitAudioContext; }),
     async (p) => {
       await waitForMenu(p);
       assert.match(await p.$eval("#notice", (e) => (e.hidden ? "" : e.textContent)), /no Web Audio/);
       await p.keyboard.press("0");  // and the show plays, silently
       await p.waitForFunction(() => window.zaxamator.shownTick() > 140, { timeout: 60000 });
       assert.deepEqual(p.errors, []);
     }],
  ]) {
    const p = await openPage("", { width: 960, height: 720 }, prepare);
    await check(p);
    await p.close();
  }
});
