// The site served as ./zax web serves it (tools/serve_site.mjs: precompressed
// twins where the browser accepts them), and Debian's Chromium headless, for
// the browser tests and the page's benchmark.
import puppeteer from "puppeteer-core";

export { serveSite } from "../../tools/serve_site.mjs";

// Headless Chromium (ZAX_CHROMIUM, else Debian's) with its profile in
// `profile`: no GPU, no network chatter, sound allowed without a gesture
// but muted.  WebGL (the page's CRT look) runs on SwiftShader, Chromium's
// software renderer, on the processor: asked for by name, as Chromium no
// longer falls back to it by itself without a warning.
export function launchChromium(profile) {
  return puppeteer.launch({
    executablePath: process.env.ZAX_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    userDataDir: profile,
    args: ["--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
           "--disable-background-networking", "--disable-component-update", "--disable-sync",
           "--autoplay-policy=no-user-gesture-required", "--mute-audio",
           "--enable-unsafe-swiftshader"],
  });
}
