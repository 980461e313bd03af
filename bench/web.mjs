// Speed of the show in headless Chromium (not a test: figures to read).
//
//   node bench/web.mjs [--runs N]
//                      [--only load|show|realtime|seek|backwards|speeds|keyframes|early-seek]
//                      [--beside DIR]
//                           after ./zax web or ./zax test has built build-web/site
//                           (ZAX_WEB_SITE=DIR measures another copy of the site)
//
// Prints the first paint (the loading screen), the time to the menu, the
// longest task on the page's thread before it (the browser's long tasks: a
// page that does not answer meanwhile) and the bytes on the wire, here and
// on a 20 Mbit/s line, the whole show under the
// simulated clock as a multiple of real time (with the frame log and without),
// and the share of one core the page's main thread (and the whole browser)
// uses while the show plays in real time, with sharp pixels and with the
// monitor's look (look=crt: WebGL, which headless Chromium without a GPU
// draws with SwiftShader on the processor, so the look's cost counts in the
// whole browser's share, in its GPU process), and how long the page's seeks
// take (window.zaxamator.seek(), from the call to the target's frame on the
// canvas, for 60 targets spread over the show: back, each from the later
// target before it; forward, each from the show's start; the keyframes a
// seek restores made ahead while the show plays, their number and memory
// printed), and the pictures a second it shows playing backwards at -1x
// and -4x, throttled too, with the main thread's share and ms a picture;
// and at 1x, 1/4x, 1/2x, 2x, 4x and -4x with the music (time-stretched,
// reversed): the share of a core the page's main thread uses, the pictures
// a second, the main thread's longest task and the page's music against the
// picture; and the music against the picture over the song's first seconds.
// With --runs N every figure is
// taken N times, then the median and the best are printed: on a busy machine
// single runs swing widely.
//
// keyframes: the show played from the menu's answer on the real clock, the
// seconds until its keyframes are made (all but the last two seconds', as
// seekTimes waits for) and the page's long tasks meanwhile (over 50 ms: the
// longest, and how many).  early-seek: a seek to 2:50 at 0.5, 1 and 2 s after
// the show's first frame, from the call to the target's frame on the canvas.
// These and backwards take --beside DIR, another build of the site (an older one), served
// beside this one and measured in alternating runs, so both meet the same
// load: the figures of each and their ratio run by run are printed.
//
// (This file holds the command line and the runs; the measures are in
// web_playing.mjs and web_seeking.mjs beside it.)
import { loadavg, tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { backwardsFrames, loadFigures, realTimeCoreShare, simulatedShow, speedShare,
         startInStep } from "./web_playing.mjs";
import { earlySeek, keyframesMade, seekTimes } from "./web_seeking.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const { launchChromium, serveSite } = await import(path.join(root, "tests/web/browser.mjs"));
const site = path.resolve(process.env.ZAX_WEB_SITE || path.join(root, "build-web", "site"));
const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 && at + 1 < argv.length ? argv[at + 1] : fallback;
};
const runs = Math.max(1, Number(option("--runs", "1")) || 1);
const only = option("--only", "");
const { server, baseUrl: base } = await serveSite(site);
const browser = await launchChromium(path.join(tmpdir(), `zax-web-bench-${process.pid}`));

async function loading(megabits) {
  const paints = [], menus = [], longest = [];
  let wire = 0;
  for (let run = 0; run < runs; ++run) {
    const figures = await loadFigures(browser, base, megabits);
    paints.push(figures.paint);
    menus.push(figures.menu / 1000);
    longest.push(figures.longest);
    wire = figures.wire;
    console.log(`loading${megabits ? ` at ${megabits} Mbit/s` : ""}: first paint ${figures.paint.toFixed(0)} ms, ` +
                `the menu at ${(figures.menu / 1000).toFixed(2)} s (the longest task before it ` +
                `${figures.longest.toFixed(0)} ms), ${(figures.wire / 1e6).toFixed(2)} MB on the wire`);
  }
  report("first paint", paints, "low", (x) => `${x.toFixed(0)} ms`);
  report("menu", menus, "low", (x) => `${x.toFixed(2)} s`);
  report("longest task before the menu", longest, "low", (x) => `${x.toFixed(0)} ms`);
  return wire;
}

// The show's length in seconds, from its last frame's platform tick (1/140 s)
// in the frame log; the same for every run under the simulated clock.
let showSeconds = 0;

function summary(values, better) {
  const sorted = [...values].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2]
                                   : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  return { median, best: better === "high" ? sorted[sorted.length - 1] : sorted[0] };
}

function report(label, values, better, format) {
  if (values.length === 1) return;
  const { median, best } = summary(values, better);
  console.log(`  ${label}: median ${format(median)}, best ${format(best)} over ${values.length} runs`);
}

if (!only || only === "load") {
  await loading(0);
  await loading(20);
}
if (!only || only === "show") {
  for (const frameLog of [true, false]) {
    const factors = [], cpuFactors = [];
    for (let run = 0; run < runs; ++run) {
      const show = await simulatedShow(browser, base, frameLog);
      if (show.showSeconds !== null) showSeconds = show.showSeconds;
      factors.push(showSeconds / show.seconds);
      cpuFactors.push(showSeconds / show.cpu);
      console.log(`whole show, simulated clock${frameLog ? " with the frame log" : ", no frame log"}: ` +
                  `${show.seconds.toFixed(1)} s for ${showSeconds.toFixed(1)} s of show = ` +
                  `${(showSeconds / show.seconds).toFixed(1)}x real time (${show.cpu.toFixed(1)} processor ` +
                  `seconds: ${(showSeconds / show.cpu).toFixed(1)}x on a core of its own)`);
    }
    report("real-time factor", factors, "high", (x) => `${x.toFixed(1)}x`);
    report("on a core of its own", cpuFactors, "high", (x) => `${x.toFixed(1)}x`);
  }
}
if (!only || only === "realtime") {
  // Sharp and crt taken in turns, so both meet the same load.
  const looks = ["sharp", "crt"];
  const mainShares = { sharp: [], crt: [] }, browserShares = { sharp: [], crt: [] };
  for (let run = 0; run < runs; ++run) {
    for (const look of looks) {
      const share = await realTimeCoreShare(browser, base, look);
      mainShares[look].push(100 * share.mainThread);
      browserShares[look].push(100 * share.browser);
      console.log(`real-time playback, ${share.look}${share.look === "crt" ? ` at ${share.size}` : ""}: ` +
                  `${(100 * share.mainThread).toFixed(0)} % of a core on the page's main thread, ` +
                  `${(100 * share.browser).toFixed(0)} % for the whole browser, ` +
                  `${share.pictures.toFixed(0)} pictures a second`);
    }
  }
  for (const look of looks) {
    report(`${look}: main thread`, mainShares[look], "low", (x) => `${x.toFixed(0)} %`);
    report(`${look}: whole browser`, browserShares[look], "low", (x) => `${x.toFixed(0)} %`);
  }
  const middle = (values) => summary(values, "low").median;
  console.log(`the look's cost in real-time playback: ` +
              `${(middle(mainShares.crt) - middle(mainShares.sharp)).toFixed(0)} points of a core on the main thread, ` +
              `${(middle(browserShares.crt) - middle(browserShares.sharp)).toFixed(0)} for the whole browser`);
}
if (!only || only === "seek") {
  for (const backward of [true, false]) {
    const worst = [], medians = [];
    for (let run = 0; run < runs; ++run) {
      const times = await seekTimes(browser, base, backward);
      const { median } = summary(times, "low");
      worst.push(Math.max(...times));
      medians.push(median);
      console.log(`seeks ${backward ? "back" : "forward"} (60 targets): worst ${(Math.max(...times) * 1000).toFixed(0)} ms, ` +
                  `median ${(median * 1000).toFixed(0)} ms`);
    }
    report(`seeks ${backward ? "back" : "forward"}, worst`, worst, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
    report(`seeks ${backward ? "back" : "forward"}, median`, medians, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
  }
}
// This site and, with --beside, another, in alternating runs.
async function beside(measure, print) {
  const other = option("--beside", "");
  const served = other ? await serveSite(path.resolve(other)) : null;
  const figures = { new: [], old: [] };
  for (let run = 0; run < runs; ++run) {
    const order = run % 2 === 0 ? ["new", "old"] : ["old", "new"];
    for (const which of order) {
      if (which === "old" && !served) continue;
      const figure = await measure(which === "new" ? base : served.baseUrl);
      figures[which].push(figure);
      console.log(`  ${which}: ${print(figure)}`);
    }
  }
  if (served) served.server.close();
  return figures;
}
function ratios(figures, pick) {
  const pairs = figures.new.map((f, i) => [pick(f), figures.old[i] === undefined ? NaN : pick(figures.old[i])]);
  return pairs.map(([n, o]) => n / o).filter((r) => Number.isFinite(r));
}
if (only === "keyframes") {
  console.log(`keyframes made in the page, ${runs} runs (load average ${loadavg()[0].toFixed(2)})`);
  const figures = await beside((url) => keyframesMade(browser, url), (f) => `keyframes in ${f.seconds.toFixed(2)} s, ` +
                                 `${f.long} long tasks, the longest ${f.longest.toFixed(0)} ms ` +
                                 `(${f.when || "none"}; the first frame at ${f.firstFrame.toFixed(0)})`);
  report("new: seconds to the keyframes", figures.new.map((f) => f.seconds), "low", (x) => `${x.toFixed(2)} s`);
  report("new: longest task", figures.new.map((f) => f.longest), "low", (x) => `${x.toFixed(0)} ms`);
  if (figures.old.length) report("old: longest task", figures.old.map((f) => f.longest), "low", (x) => `${x.toFixed(0)} ms`);
}
if (only === "early-seek") {
  for (const at of [0.5, 1, 2]) {
    console.log(`seek to 2:50 at ${at} s, ${runs} runs (load average ${loadavg()[0].toFixed(2)})`);
    const figures = await beside((url) => earlySeek(browser, url, at), (s) => `${(s * 1000).toFixed(0)} ms`);
    report(`new at ${at} s`, figures.new, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
    if (figures.old.length) {
      report(`old at ${at} s`, figures.old, "low", (x) => `${(x * 1000).toFixed(0)} ms`);
      report(`new/old at ${at} s`, ratios(figures, (x) => x), "low", (x) => x.toFixed(2));
    }
  }
}
if (!only || only === "backwards") {
  // At -1x and -4x, the processor at full speed and throttled 4x and 6x
  // (where the page is bound by the processor, so the pictures a second are
  // what it can do); with --beside, another build in alternating runs.
  for (const [speed, throttle] of [[-1, 1], [-1, 4], [-1, 6], [-4, 4], [-4, 6]]) {
    const how = `${speed}x${throttle > 1 ? `, the processor throttled ${throttle}x` : ""}`;
    console.log(`backwards at ${how}, ${runs} runs (load average ${loadavg()[0].toFixed(2)})`);
    const figures = await beside((url) => backwardsFrames(browser, url, throttle, speed),
                                 (f) => `${f.pictures.toFixed(1)} pictures a second ` +
                                        `(${f.frames.toFixed(1)} frames), ${f.back.toFixed(2)} s of show back a second, ` +
                                        `${(100 * f.mainThread).toFixed(0)} % of a core on the page's main thread, ` +
                                        `${(1000 * f.mainThread / f.pictures).toFixed(1)} ms of it a picture`);
    for (const which of ["new", "old"]) {
      if (!figures[which].length) continue;
      report(`${which}: backwards at ${how}, pictures a second`, figures[which].map((f) => f.pictures), "high",
             (x) => x.toFixed(1));
      report(`${which}: backwards at ${how}, main-thread ms a picture`,
             figures[which].map((f) => 1000 * f.mainThread / f.pictures), "low", (x) => x.toFixed(1));
    }
    if (figures.old.length) report(`new/old at ${how}, pictures a second`, ratios(figures, (f) => f.pictures), "high",
                                   (x) => x.toFixed(2));
  }
}
if (!only || only === "speeds") {
  for (let run = 0; run < runs; ++run) {
    const f = await startInStep(browser, base);
    console.log(`the song's first 2 s: the music ${f.median.toFixed(1)} ms behind the picture (median), ` +
                `${f.largest.toFixed(0)} ms at most`);
  }
  for (const speed of [1, 0.25, 0.5, 2, 4, -4]) {
    for (let run = 0; run < runs; ++run) {
      const f = await speedShare(browser, base, speed);
      console.log(`at ${speed}x with the music: ${(100 * f.share).toFixed(0)} % of a core on the page's main thread, ` +
                  `${f.pictures.toFixed(0)} pictures a second, the longest gap between display frames ` +
                  `${f.longest.toFixed(0)} ms, the music ${f.behind.toFixed(1)} ms behind the picture (median)`);
    }
  }
}
await browser.close();
server.close();
