// The page's pictures for the README (not a test): the loading screen, the
// menu and the show on a phone held upright and sideways, and on a desktop
// (with sharp pixels and with the monitor's look).
//
//   node tests/web/screenshots.mjs [OUTDIR]   (default docs/; after ./zax web)
import { mkdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launchChromium, serveSite } from "./browser.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const out = path.resolve(process.argv[2] || path.join(root, "docs"));
mkdirSync(out, { recursive: true });
const { server, baseUrl } = await serveSite(path.join(root, "build-web", "site"));
const profile = path.join(tmpdir(), `zax-web-shots-${process.pid}`);
const browser = await launchChromium(profile);
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const phone = { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };
const phoneSideways = { ...phone, width: 844, height: 390, isLandscape: true };
const desktop = { width: 1280, height: 800 };

async function open(viewport, query = "") {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  await page.goto(baseUrl + query);
  return page;
}

// The loading screen, on a network slow enough to see it.
{
  const page = await browser.newPage();
  await page.setViewport(desktop);
  const session = await page.createCDPSession();
  await session.send("Network.emulateNetworkConditions",
                     { offline: false, latency: 40, downloadThroughput: 250000, uploadThroughput: 250000 });
  await page.goto(baseUrl);
  await page.waitForFunction(() => /[1-9]\.\d of/.test(document.getElementById("loading-text").textContent));
  await page.screenshot({ path: path.join(out, "page-loading.png") });
  await page.close();
}

// Phone, upright: the menu, then the show with the controls below it.
{
  const page = await open(phone);
  await page.waitForFunction(() => window.zaxamator.screenText().includes("Make Your Choice"), { timeout: 60000 });
  await page.screenshot({ path: path.join(out, "page-phone-menu.png") });
  await page.tap("#screen .choice");
  await page.waitForFunction(() => window.zaxamator.shownTick() > 700, { timeout: 60000 });
  await page.tap("#canvas");  // the timeline, shown by a tap
  await pause(500);
  await page.screenshot({ path: path.join(out, "page-phone-portrait.png") });
  // Sideways: the picture fills the height, the controls beside it (shown by a tap).
  await page.setViewport(phoneSideways);
  await page.tap("#canvas");
  await pause(500);
  await page.screenshot({ path: path.join(out, "page-phone-landscape.png") });
  await page.close();
}

// Desktop: the show paused in the tunnel, with its line and the timeline.
{
  const page = await open(desktop, "?key=0#t=0:41.5");
  await page.waitForFunction(() => window.zaxamator.shownTick() >= 0 && !window.zaxamator.seeking(), { timeout: 60000 });
  await pause(300);
  await page.keyboard.press("Space");
  await page.mouse.move(640, 500);
  await pause(600);
  await page.screenshot({ path: path.join(out, "page-desktop.png") });
  await page.close();
}

// Desktop, with the monitor's look (look=crt): the same moment of the show.
{
  const page = await open(desktop, "?key=0&look=crt");
  await page.waitForFunction(() => window.zaxamator.shownTick() > 700, { timeout: 60000 });
  await page.mouse.move(640, 500);
  await pause(400);
  await page.screenshot({ path: path.join(out, "page-desktop-crt.png") });
  await page.close();
}

await browser.close();
server.close();
rmSync(profile, { recursive: true, force: true });
console.log(`wrote page-loading, page-phone-menu, page-phone-portrait, page-phone-landscape, page-desktop, page-desktop-crt .png in ${out}`);
