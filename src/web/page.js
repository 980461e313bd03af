// The page around the program: the loading screen, the text screen, the
// canvas and its controls, the keys, the sound, the end, and the test
// interface window.zaxamator.  main.cpp and the page_*.cpp files call the
// zaxPage functions below.  The page downloads the program (zaxamator.wasm)
// and its data (zaxamator.data) itself, counting the bytes as they arrive,
// and makes a fresh program from them with createZaxamator (zaxamator.js) for
// every run, with the settings of the address as its arguments: ?name becomes
// --name and name=value --name=value, in their order.  The program reads them
// with the native parser from the one option table (src/viewer/options.cpp),
// which says what each means and refuses what the command line refuses (e.g.
// ?virtual-clock&key=0&frame-log).
//
// Controls for later additions go into #controls (see page.css): the
// timeline into #timeline-slot, buttons into #controls-start / #controls-end.
//
// The picture: sharp pixels on #canvas (a 2D canvas of 320x200, scaled by
// CSS), or the monitor's look (look=crt, the CRT button, F2) drawn by
// crt_look.js with WebGL 2 on #crt-canvas, over it, at the device pixels of
// the picture's rectangle.  Without WebGL 2 the program's own reference of
// the look draws it into a 2D #crt-canvas of at most 960x720, scaled up.
//
// One file, longer than the others: the build puts it whole into index.html
// (the loading screen paints after one round trip), and its sections share
// one run's state (the program, the keys, the picture, the sound), which
// modules loaded apart would have to hand each other.
"use strict";

(function () {
  const byId = (id) => document.getElementById(id);
  const body = document.body;
  const loading = byId("loading"), loadingText = byId("loading-text");
  const meter = byId("meter"), meterFill = byId("meter-fill");
  const screenElement = byId("screen");
  const player = byId("player");
  const canvas = byId("canvas");
  const controls = byId("controls");
  const endPanel = byId("end");
  const notice = byId("notice");
  const help = byId("help");
  const context2d = canvas.getContext("2d", { alpha: false });  // opaque: nothing to blend

  // The program of this run (startProgram, below), and whether it runs.
  let running = false;
  let program = null;      // the running program's module (createZaxamator)

  function showNotice(text) {
    notice.textContent = text;
    notice.hidden = false;
  }

  // ---- the text screen: 80 columns, the last 25 lines ----
  // #screen shows them, a row for each, written again only where its text
  // has changed.  A screen reader hears them from #screen-log, which only
  // grows: each line once it is written whole (or, a question at the end of
  // the screen, once the program waits for the answer).
  const columns = 80, rows = 25;
  let lines = [""];
  const screenLog = byId("screen-log");
  const logLimit = 100;    // lines the log keeps; the oldest go (unannounced)
  let partLogged = "";     // the start of the last line, logged as the program waited

  function logLine(text) {
    if (text.startsWith(partLogged)) text = text.slice(partLogged.length);
    partLogged = "";
    if (!text.trim()) return;
    const entry = document.createElement("div");
    entry.textContent = text.trim();
    screenLog.appendChild(entry);
    if (screenLog.childElementCount > logLimit) screenLog.firstElementChild.remove();
  }

  function logWaitingLine() {
    const last = lines[lines.length - 1];
    if (last.trim() && last !== partLogged) {
      logLine(last);
      partLogged = last;
    }
  }

  // `scrolled`: lines that have left the top since the last call (their
  // rows go, the others stay, a focused menu line among them).
  function renderScreen(scrolled = 0) {
    const shown = screenElement.children;
    for (let i = 0; i < scrolled && shown.length; ++i) shown[0].remove();
    while (shown.length > lines.length) shown[shown.length - 1].remove();
    lines.forEach((line, i) => {
      if (shown[i] && shown[i].zaxLine === line) return;
      const row = screenRow(line);
      if (shown[i]) shown[i].replaceWith(row);
      else screenElement.appendChild(row);
    });
    screenScrollWanted = true;  // at the next display frame: asked now, it would lay out every write
  }

  // The newest line in sight, once a display frame (see paint).
  let screenScrollWanted = false;
  function scrollScreen() {
    if (!screenScrollWanted) return;
    screenScrollWanted = false;
    screenElement.scrollTop = screenElement.scrollHeight;
  }

  function screenRow(line) {
    const row = document.createElement("div");
    row.zaxLine = line;
    row.textContent = line.length ? line : " ";
    // A line too long for a narrow screen wraps under its own text, not
    // at the screen's edge.
    const indent = /^ */.exec(line)[0].length;
    if (indent && indent < line.length) {
      row.style.paddingLeft = indent + "ch";
      row.style.textIndent = -indent + "ch";
    }
    const choice = /^\s*(?:--->|\*{4}) ([0124]) /.exec(line);
    if (choice) {
      row.className = "choice";
      row.tabIndex = 0;
      row.setAttribute("role", "button");
      row.addEventListener("click", () => giveKey(choice[1].charCodeAt(0)));
      row.addEventListener("keydown", (e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          e.stopPropagation();
          giveKey(choice[1].charCodeAt(0));
        }
      });
    }
    return row;
  }

  function screenWrite(text) {
    for (const c of text) {
      if (c === "\n") {
        logLine(lines[lines.length - 1]);
        lines.push("");
      } else if (c === "\r") {
        lines[lines.length - 1] = "";
        partLogged = "";
      } else {
        if (lines[lines.length - 1].length >= columns) {
          logLine(lines[lines.length - 1]);
          lines.push("");
        }
        lines[lines.length - 1] += c;
      }
    }
    const scrolled = Math.max(0, lines.length - rows);
    if (scrolled) lines = lines.slice(scrolled);
    renderScreen(scrolled);
  }

  function screenClear() {
    lines = [""];
    renderScreen();
  }

  // ---- keys for the console (the menu) ----
  let keyQueue = [];
  let keyWaiter = null;
  let menuKey = null;  // the key that answered the menu: "play again" answers with it too

  // True if the program was waiting for it (the menu's answer).
  function giveKey(code) {
    unlockAudio();
    if (keyWaiter) {
      const resolve = keyWaiter;
      keyWaiter = null;
      if (menuKey === null && "0124".includes(String.fromCharCode(code))) menuKey = code;
      resolve(code);
      return true;
    }
    if (keyQueue.length < 16) keyQueue.push(code);
    return false;
  }

  function nextKey() {
    if (keyQueue.length) {
      const code = keyQueue.shift();
      if (menuKey === null && "0124".includes(String.fromCharCode(code))) menuKey = code;
      return Promise.resolve(code);
    }
    if (linkStartWanted) showLinkStart();
    logWaitingLine();
    prepareAudio();
    return new Promise((resolve) => { keyWaiter = resolve; });
  }

  // ---- a link to a moment: the first screen says where the show starts ----
  // A page opened with t= (in the query or after #) and no key= says over
  // the menu where it will start ("Starts at 1:23 · rotozoom 3"), and the
  // first click, tap or key answers the menu with the recommended mode (0;
  // 1, 2 or 4 typed choose theirs, Esc leaves) and plays from there.  A
  // plain address keeps the menu; later runs ("play again") show it too.
  const linkStart = byId("link-start");
  let linkStartWanted = false;

  function addressLinksAMoment() {
    const args = addressArguments();
    return args.some((arg) => arg.startsWith("--t=")) &&
           !args.some((arg) => arg === "--key" || arg.startsWith("--key="));
  }

  function showLinkStart() {
    linkStartWanted = false;
    const t = addressArguments().filter((arg) => arg.startsWith("--t=")).pop();
    const ticks = t === undefined ? 0 : parseTime(t.slice(4));
    if (ticks < 0) return;  // the program has refused it already
    readParts();
    const part = partList.length ? partAt(ticks) : null;
    const time = timeText(ticks).replace(/\.00$/, "");
    byId("link-start-time").textContent = t === undefined ? "Play the show" :
      `Starts at ${time}` + (part ? ` \u00b7 ${part.name}` : "");
    linkStart.hidden = false;
    linkStart.focus({ preventScroll: true });
  }

  function startFromLink(code) {
    if (linkStart.hidden) return;
    linkStart.hidden = true;
    giveKey(code);
  }
  linkStart.addEventListener("click", () => startFromLink(heldMenuKey !== null ? heldMenuKey : 48));

  // ---- flashing lights: the warning, the dim-flashes switch, the marks ----
  // Tunnel 6 flashes the whole picture about five times a second.  One line,
  // #flash-warning, says so on the loading screen, at the menu, on the link
  // card and for the first seconds of a show that plays by itself (key=); the
  // Dim button, or the address's dim-flashes, dims the picture where it
  // flashes, as --dim-flashes does.  Where the system asks for reduced motion
  // dim flashes starts on and the show waits for a play (a key= in the
  // address answers nothing by itself).  The timeline marks the stretches
  // over the limit, from the table zaxamator-flashes writes, put in by the
  // build ([from, to] in ticks).
  const flashingStretches = [ /*FLASHING_STRETCHES*/ ];
  const reducedMotion = matchMedia("(prefers-reduced-motion: reduce)").matches;
  const flashWarning = byId("flash-warning"), dimButton = byId("dim-flashes");
  let dimOn = reducedMotion;  // the address's setting joins it as the page loads
  let flashWarningTimer = 0;

  function showDim() {
    dimButton.setAttribute("aria-pressed", String(dimOn));
    flashWarning.textContent = dimOn
      ? "Flashing lights in this show: dimmed (the Dim button turns it off)."
      : "Flashing lights in this show: the Dim button (or ?dim-flashes) dims them.";
  }
  // The warning shown now, and gone `ms` after the show's picture appears.
  function warnOfFlashes(on) {
    clearTimeout(flashWarningTimer);
    flashWarning.hidden = !on;
  }
  function hideFlashWarningIn(ms) {
    clearTimeout(flashWarningTimer);
    flashWarningTimer = setTimeout(() => { flashWarning.hidden = true; }, ms);
  }
  // The program's arguments with the viewer's choice (play again keeps it).
  function withDim(args) {
    const others = args.filter((arg) => arg !== "--dim-flashes");
    return dimOn ? others.concat("--dim-flashes") : others;
  }
  function dimSet(on) {  // what the running program was started with
    dimOn = on;
    showDim();
  }
  function chooseDim(on) {
    dimOn = on;
    if (running) program._zax_dim_flashes(on ? 1 : 0);
    showDim();
  }
  dimButton.addEventListener("click", () => chooseDim(!dimOn));
  showDim();

  // The address's key=0, 1, 2 or 4, which answers the menu by itself: under
  // reduced motion it waits for the play card (its code), or null.
  let heldMenuKey = null;
  function addressMenuKey() {
    const key = addressArguments().filter((arg) => arg === "--key" || arg.startsWith("--key=")).pop();
    return key && /^--key=[0124]$/.test(key) ? key.charCodeAt(6) : null;
  }
  function answersTheMenu() { return addressMenuKey() !== null; }

  function markFlashingStretches() {
    for (const old of timeline.querySelectorAll(".flash-mark")) old.remove();
    for (const [from, to] of flashingStretches) {
      const mark = document.createElement("div");
      mark.className = "flash-mark";
      mark.style.left = (100 * from / lastFrame) + "%";
      mark.style.width = Math.max(1, 100 * (to - from) / lastFrame) + "%";
      mark.title = "Flashing lights";
      timeline.appendChild(mark);
    }
  }

  // ---- keys for port 60h: PC set-1 scan codes by physical key ----
  // The rows of src/viewer/scan_codes.inc, the window's table too, put in as
  // the site is made (finish_site.cmake).  F11 stays the browser's fullscreen.
  const scanCodes = { /*SCAN_CODES*/ };
  delete scanCodes.F11;

  function sendScanCode(code) {
    if (!running || !program || typeof program._zax_key_scan_code !== "function") return;
    if (code > 0xFF) program._zax_key_scan_code(code >> 8);  // E0h first
    program._zax_key_scan_code(code & 0xFF);
  }

  // ---- fullscreen, and on phones the landscape it is made for ----
  const fullscreenButton = byId("fullscreen");
  const canFullscreen = Boolean(document.fullscreenEnabled && document.documentElement.requestFullscreen);
  fullscreenButton.hidden = !canFullscreen;
  const coarsePointer = matchMedia("(pointer: coarse)");
  // A touch screen anywhere (a phone, a tablet, a laptop's screen): the
  // time buttons, and the help's list of them.
  const touchScreen = matchMedia("(any-pointer: coarse)");
  function showTouchControls() {
    const on = touchScreen.matches || coarsePointer.matches;
    byId("time-buttons").hidden = !on;
    // The backwards switch: between slower and faster in the row for a
    // finger, else beside play (a phone's bar has no room for it there).
    if (on) byId("time-buttons").querySelector('[data-key="BracketRight"]').before(byId("reverse"));
    else byId("play-pause").after(byId("reverse"));
    byId("touch-help").hidden = !on;
    byId("help-title").textContent = on ? "Controls" : "Keys";
  }
  showTouchControls();
  touchScreen.addEventListener("change", () => { showTouchControls(); layoutPage(); });

  function toggleFullscreen() {
    if (!canFullscreen) return;
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
      return;
    }
    document.documentElement.requestFullscreen({ navigationUI: "hide" }).then(() => {
      // Only some browsers lock the orientation, and only in fullscreen.
      if (coarsePointer.matches && screen.orientation && screen.orientation.lock)
        screen.orientation.lock("landscape").catch(() => {});
    }).catch(() => {});
  }
  document.addEventListener("fullscreenchange", () => {
    const on = Boolean(document.fullscreenElement);
    fullscreenButton.setAttribute("aria-label", on ? "Leave fullscreen" : "Fullscreen");
    if (!on && screen.orientation && screen.orientation.unlock) {
      try { screen.orientation.unlock(); } catch (error) { /* not locked */ }
    }
  });

  // ---- the list of keys (F1) ----
  function toggleHelp() {
    if (help.open) {
      help.close();
    } else {
      fillTimeKeys();
      help.showModal();
      help.scrollTop = 0;  // its first lines in sight, whatever took the focus
    }
  }

  // The time keys as the program lists them (time_keys.h), one list for
  // every host; written into the dialog once a program is there to ask.
  function fillTimeKeys() {
    const list = byId("time-keys");
    if (list.childElementCount || !program || typeof program._zax_time_keys !== "function") return;
    for (const line of program.UTF8ToString(program._zax_time_keys()).trim().split("\n")) {
      const [keys, meaning] = line.split("\t");
      const term = document.createElement("dt"), description = document.createElement("dd");
      term.textContent = keys;
      description.textContent = meaning;
      list.append(term, description);
    }
  }
  byId("keys-button").addEventListener("click", toggleHelp);

  // The viewer's keys are the program's one table (time_keys.h), asked by
  // the key's PC scan code: 1 Shift, 2 Alt, 4 Ctrl or the logo key.
  function keyModifiers(e) {
    return (e.shiftKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey || e.metaKey ? 4 : 0);
  }

  // What a key does on the page: "" none, "clock" a time key, or the page's
  // own ("help", "look", "screenshot", "screenshot-frame", "fullscreen", "end").
  function viewerKey(e) {
    const code = scanCodes[e.code];
    if (code === undefined || !program || typeof program._zax_viewer_key !== "function") return "";
    return program.UTF8ToString(program._zax_viewer_key(code, keyModifiers(e)));
  }

  // The page's own keys, as the window has them: not the show's keys.
  const pageKeys = {
    fullscreen: toggleFullscreen,
    look: () => chooseLook(look === "crt" ? "sharp" : "crt"),
    screenshot: () => savePicture(false),
    "screenshot-frame": () => savePicture(true),
  };

  // The page's own keys beyond the program's table (the window has no
  // such buttons): by the key's place, as the show's keys are.
  const pageOwnKeys = { KeyL: () => linkButton.click(), KeyM: toggleMute, KeyD: () => dimButton.click() };

  // A key the link's first screen takes as "play": not Tab and the like,
  // which move the focus, nor a modifier pressed alone.
  function startsFromLink(e) {
    return !e.ctrlKey && !e.metaKey && !e.altKey &&
           (e.key.length === 1 || e.key === "Enter" || e.key === "Escape");
  }

  // Every key goes to port 60h, as a PC's keyboard sends it whatever the
  // program reads; the browser's own use of a key (Tab, F5, Alt+Left, ...)
  // is cancelled only for the keys the show or the page acts on: the time
  // keys, the page's keys, Esc while the program runs, and the menu's
  // answer.
  document.addEventListener("keydown", (e) => {
    wakeControls();
    const key = viewerKey(e);
    if (key === "help") {
      e.preventDefault();
      if (!e.repeat) toggleHelp();
      return;
    }
    if (help.open) return;  // Esc closes the list, and nothing reaches the show meanwhile
    if (!linkStart.hidden && startsFromLink(e)) {
      e.preventDefault();
      const chosen = e.key.length === 1 && "124".includes(e.key);
      if (!e.repeat) startFromLink(e.key === "Escape" ? 27 : chosen ? e.key.charCodeAt(0) :
                                   heldMenuKey !== null ? heldMenuKey : 48);
      return;
    }
    if (pageKeys[key]) {
      e.preventDefault();
      timeKeysHeld.add(e.code);
      if (!e.repeat) pageKeys[key]();
      return;
    }
    if (e.ctrlKey || e.metaKey) return;  // leave the browser's own shortcuts alone
    const onControl = e.target instanceof HTMLElement && e.target.closest("button, select");
    if (onControl && (e.key === "Enter" || e.key === " ")) return;  // the control's own press
    if (takeTimeKey(e)) return;
    let acted = false;
    if (!e.altKey && !e.shiftKey && pageOwnKeys[e.code] && showOn() && !player.hidden) {
      if (!e.repeat) pageOwnKeys[e.code]();
      timeKeysHeld.add(e.code);
      e.preventDefault();
      return;
    }
    if (e.key === "Escape") {
      acted = giveKey(27) || running;
      resumeForEscape();
    } else if (e.key.length === 1 && !e.repeat && !e.altKey) {
      acted = giveKey(e.key.charCodeAt(0));
    }
    const code = scanCodes[e.code];
    if (code !== undefined) sendScanCode(code);
    if (acted) e.preventDefault();
  });
  document.addEventListener("keyup", (e) => {
    if (timeKeysHeld.delete(e.code)) return;  // never reached the show
    const code = scanCodes[e.code];
    if (code !== undefined) sendScanCode(code | 0x80);
  });
  document.addEventListener("pointerdown", unlockAudio);

  const escapeButton = byId("escape");
  escapeButton.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    giveKey(27);
    resumeForEscape();
    sendScanCode(0x01);
  });
  for (const type of ["pointerup", "pointerleave", "pointercancel"])
    escapeButton.addEventListener(type, () => sendScanCode(0x81));
  escapeButton.addEventListener("keydown", (e) => {  // the keyboard's press of the button
    if ((e.key === "Enter" || e.key === " ") && !e.repeat) {
      resumeForEscape();
      sendScanCode(0x01);
    }
  });
  escapeButton.addEventListener("keyup", (e) => {
    if (e.key === "Enter" || e.key === " ") sendScanCode(0x81);
  });
  fullscreenButton.addEventListener("click", toggleFullscreen);
  byId("shot").addEventListener("click", () => savePicture(false));

  // ---- where the picture and its controls go (see page.css) ----
  const sideMinimum = 120;  // the narrowest column of buttons beside the picture

  function layoutPage() {
    const width = document.documentElement.clientWidth, height = document.documentElement.clientHeight;
    body.dataset.layout = "below";
    const barHeight = controls.offsetHeight;
    let layout, pictureWidth;
    if (height - width * 3 / 4 >= barHeight) {
      layout = "below";  // room under the picture at full width: portrait
      pictureWidth = width;
    } else if (!coarsePointer.matches) {
      layout = "overlay";  // a desktop: the controls come and go over the picture
      pictureWidth = Math.min(width, height * 4 / 3);
    } else {
      // A touch screen: never over the picture.  Beside it if there is room
      // (landscape), else under a picture made smaller, whichever is larger.
      const side = Math.min(width - sideMinimum, height * 4 / 3);
      const below = Math.min(width, (height - barHeight) * 4 / 3);
      layout = side >= below ? "side" : "below";
      pictureWidth = Math.max(layout === "side" ? side : below, 0);
    }
    pictureWidth = Math.floor(pictureWidth);
    body.dataset.layout = layout;
    body.style.setProperty("--picture-width", pictureWidth + "px");
    body.style.setProperty("--side-width",
                           Math.max(sideMinimum, Math.min(width - pictureWidth, 280)) + "px");
  }
  addEventListener("resize", layoutPage);
  coarsePointer.addEventListener("change", layoutPage);

  // ---- controls that get out of the way ----
  let hideTimer = 0;
  const stillness = 2000;

  function playing() {
    return running && !player.hidden;
  }

  function hideControls() {
    hideTimer = 0;
    const inUse = controls.matches(":hover") || controls.querySelector(":focus-visible") || help.open ||
                  showPaused || dragging;
    if (!playing() || inUse) {
      hideTimer = setTimeout(hideControls, stillness);
      return;
    }
    body.classList.add("controls-hidden");
  }

  function wakeControls(ms = stillness) {
    body.classList.remove("controls-hidden");
    clearTimeout(hideTimer);
    hideTimer = setTimeout(hideControls, ms);
  }

  document.addEventListener("pointermove", (e) => { if (e.pointerType === "mouse") wakeControls(); });
  // A tap on the picture shows the controls (a little longer: a finger is slower than a mouse).
  player.addEventListener("pointerdown", (e) => {
    if (e.pointerType !== "mouse") wakeControls(2 * stillness);
  });
  controls.addEventListener("focusin", () => wakeControls());

  // ---- the picture ----
  let mode = 3;
  let showPlayed = false;  // this run has shown the show, not only the text screen
  let frameWaiting = false;
  let frameTick = -1;   // platform tick of the newest frame
  let shownTick = -1;   // platform tick of the frame on the canvas
  let frameTime = -1;   // show time of the newest frame
  let shownTime = -1;   // show time of the frame on the canvas
  let framesPainted = 0;  // frames put on the canvas in this run
  let sleeper = null;   // the program's sleep: { due, resolve } (see sleep, below)
  let paintOnSleep = false;

  function modeSet(newMode) {
    mode = newMode;
    const text = mode === 3;
    if (!text && player.hidden) {
      hideFlashWarningIn(6000);
      showPlayed = true;
      player.hidden = false;
      layoutPage();
      wakeControls();
    }
    player.hidden = text;
    flashWarning.classList.toggle("over-picture", !text);
    screenElement.hidden = !text;
    frameWaiting = true;
  }

  function frameReady(tick, time) {
    frameTick = tick;
    frameTime = time;
    frameWaiting = true;
  }

  // The canvas's pixels straight from the program's memory (made again if
  // the memory has grown, which replaces its buffer, or for a new program).
  let image = null;
  function screenImage() {
    const pixels = program._zax_screen_rgba();
    const heap = program.HEAPU8;
    if (!image || image.data.buffer !== heap.buffer || image.data.byteOffset !== pixels)
      image = new ImageData(new Uint8ClampedArray(heap.buffer, pixels, 320 * 200 * 4), 320, 200);
    return image;
  }

  function paintFrame(always = false) {
    if (frameWaiting && running) {
      if (crtShown()) {
        if (!drawCrt(always)) return;  // the last one is still being drawn: the next display frame
      } else {
        context2d.putImageData(screenImage(), 0, 0);
      }
      frameWaiting = false;
      shownTick = frameTick;
      shownTime = frameTime;
      ++framesPainted;
    }
  }

  // ---- the look: sharp pixels, or the monitor's (crt_look.js) ----
  const crtCanvas = byId("crt-canvas"), lookButton = byId("look");
  let look = "sharp";        // what the viewer or the address asked for
  let lookChosen = false;    // the viewer's own choice outlasts the address's on "play again"
  let crt;                   // the renderer: undefined until first wanted, null if none
  let crtSize = [0, 0];      // the picture's rectangle in device pixels

  function crtRenderer() {
    if (crt === undefined) {
      crt = window.zaxCrtLook ? window.zaxCrtLook.create(crtCanvas) : null;
      if (crt) crtCanvas.addEventListener("webglcontextlost", (e) => { e.preventDefault(); crt = null; showLook(); });
      else crt = referenceLook(crtCanvas);
    }
    return crt;
  }

  // Without WebGL 2: the look from the program's own reference (the one the
  // WebGL drawing is checked against), on the processor, so at a size it
  // can draw for every frame; the canvas scales it up to the picture.
  function referenceLook(target) {
    const context = target.getContext("2d", { alpha: false });
    if (!context) return null;
    return {
      maxWidth: 960, maxHeight: 720,
      draw() {
        const { width, height } = target;
        if (!running || !width || !height) return false;
        const at = program._zax_crt_reference(width, height);
        if (!at) return false;
        const pixels = new Uint8ClampedArray(program.HEAPU8.buffer, at, width * height * 4);
        context.putImageData(new ImageData(pixels, width, height), 0, 0);
        return true;
      },
    };
  }
  function crtShown() { return look === "crt" && Boolean(crtRenderer()); }

  function drawCrt(always) {
    // The picture's own size, or as near as the renderer draws.
    const scale = crt.maxWidth ? Math.min(1, crt.maxWidth / crtSize[0], crt.maxHeight / crtSize[1])
                               : Math.min(1, crt.maxSize / Math.max(...crtSize));
    const [width, height] = crtSize.map((n) => Math.floor(n * scale));
    if (crtCanvas.width !== width || crtCanvas.height !== height) {
      [crtCanvas.width, crtCanvas.height] = [width, height];
      always = true;  // a new size has cleared the canvas
    }
    return crt.draw(screenImage().data, always);
  }

  const noWebGL = "The CRT look cannot be drawn in this browser: the picture stays sharp.";
  let noWebGLTimer = 0;
  function sayNoWebGL() {  // for a while: the button's title keeps saying it
    showNotice(noWebGL);
    clearTimeout(noWebGLTimer);
    noWebGLTimer = setTimeout(() => { if (notice.textContent === noWebGL) notice.hidden = true; }, 8000);
  }
  function showLook() {
    const on = crtShown();
    body.classList.toggle("look-crt", on);
    const available = crt !== null;
    lookButton.setAttribute("aria-pressed", String(on));
    lookButton.setAttribute("aria-label", available ? "CRT look" : "CRT look unavailable");
    lookButton.title = available ? "The look of a VGA monitor (F2)" : noWebGL;
    lookButton.classList.toggle("unavailable", !available);
    frameWaiting = true;  // the newest frame again, on the canvas now shown
    paintFrame(true);
  }

  function chooseLook(name) {
    lookChosen = true;
    look = name;
    if (name === "crt" && !crtRenderer()) sayNoWebGL();
    showLook();
  }
  lookButton.addEventListener("click", () => chooseLook(look === "crt" ? "sharp" : "crt"));

  // The program says what the address asked for as it starts.
  function lookSet(crtWanted) {
    if (lookChosen) return;
    look = crtWanted ? "crt" : "sharp";
    if (crtWanted && !crtRenderer()) sayNoWebGL();
    showLook();
  }

  // The picture's rectangle in device pixels, exact where the browser says.
  new ResizeObserver(([entry]) => {
    const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
    crtSize = box ? [box.inlineSize, box.blockSize]
                  : [Math.round(entry.contentRect.width * devicePixelRatio),
                     Math.round(entry.contentRect.height * devicePixelRatio)];
    if (crtShown()) {
      frameWaiting = true;  // a new size clears the canvas: draw again at once
      paintFrame(true);
    }
  }).observe(crtCanvas);

  // The display's refresh rate, told to the program every 120 of its
  // frames: backwards it draws only the frames the display can show.  From
  // the shortest time between two of its frames lately (frameInterval), as
  // a busy page misses the display's frames but never shortens them.
  let paintsCounted = 0;
  function tellDisplayRate() {
    if (++paintsCounted < 120) return;
    paintsCounted = 0;
    if (running && frameGaps.length)
      program._zax_set_display_rate(Math.min(240, Math.max(24, 1000 / frameInterval())));
  }

  // Once for every frame the display shows: wakes the program if its sleep
  // is over (it then draws and sleeps again before the browser renders, and
  // paints what it drew as it goes back to sleep), else paints the newest frame.
  function paint(now) {
    requestAnimationFrame(paint);
    countDisplayFrame(now);
    tellDisplayRate();
    scrollScreen();
    showTime();
    if (sleeper && performance.now() >= sleeper.due) {
      wakeSleeper();
      paintOnSleep = true;
    } else {
      paintFrame();
    }
  }
  requestAnimationFrame(paint);

  // What the picture shows (the look at its size), or with raw the 320x200 frame.
  function savePicture(raw) {
    let shown = canvas;
    if (!raw && crtShown() && running && shownTick >= 0) {
      drawCrt(true);  // read in this task: the browser may clear the canvas once shown
      shown = crtCanvas;
    }
    shown.toBlob((blob) => {
      if (!blob) return;
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = "zaxamator-" + Math.max(shownTick, 0) + ".png";
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, "image/png");
  }

  // ---- the sound: PCM scheduled back to back on Web Audio ----
  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  let audio = null;        // the AudioContext, made at the first key or tap
  let audioRate = 44100;
  let audioOpen = false;
  let framesReceived = 0;  // every frame the kit has handed over
  let framesDropped = 0;   // handed over while the context was not running
  let nextStart = 0;       // context time where the next buffer starts
  let lastPlayed = 0;
  const batchLimit = 1024;  // frames per AudioBuffer: fewer nodes, little delay
  let batchLeft = new Float32Array(4 * batchLimit), batchRight = new Float32Array(4 * batchLimit);
  let batchFrames = 0;      // converted, not yet scheduled
  let audioHeld = false;    // paused: the context stands, its queue kept for the resume
  let gain = null;          // every buffer plays through it: fades at a pause, no click
  let sources = new Set();  // buffers scheduled and not yet played out
  // A fresh start before the output's timestamp can be believed (see
  // outputStamp): the page's clock (ms) at which the first frame batched is
  // to be heard, as promised to the program, until a believable timestamp
  // places it in the context's time (null: no such start waits).
  let promisedAt = null, promiseUntil = 0;
  const promiseWait = 250;  // ms at most; then placed by the latencies
  const fade = 0.015;       // seconds

  function makeAudioContext() {
    if (!AudioContextClass || audio) return;
    try {
      // "playback": larger buffers, so the browser's audio threads wake
      // less often; the delay is counted in audioPlayed.
      audio = new AudioContextClass({ sampleRate: audioRate, latencyHint: "playback" });
    } catch (error) {
      audio = new AudioContextClass();
    }
  }

  // Making the context takes the browser 70-200 ms: it is made in a task of
  // its own while the menu waits (suspended until a key or tap, as browsers
  // allow no sound before one), where in the answer's task it held the
  // show's start back by as much.
  function prepareAudio() {
    if (!audio) setTimeout(makeAudioContext, 0);
  }

  function unlockAudio() {
    if (!AudioContextClass) return;
    makeAudioContext();
    if (audio.state === "suspended" && !audioHeld) audio.resume().catch(() => {});
  }

  function audioOutput() {
    if (!gain || gain.context !== audio) {
      volume = audio.createGain();
      volume.gain.value = muted ? 0 : 1;
      volume.connect(audio.destination);
      gain = audio.createGain();
      gain.connect(volume);
    }
    return gain;
  }

  // The mute switch (M): the page's volume, after the pause's fades; the
  // show and its clock go on as they were.
  const muteButton = byId("mute");
  let muted = false;
  let volume = null;  // a GainNode between the fades and the speakers
  function toggleMute() {
    if (!AudioContextClass) return;
    muted = !muted;
    muteButton.setAttribute("aria-pressed", String(muted));
    if (volume) volume.gain.setTargetAtTime(muted ? 0 : 1, volume.context.currentTime, fade / 3);
    if (grainVolume) grainVolume.gain.setTargetAtTime(muted ? 0 : 1, grainVolume.context.currentTime, fade / 3);
  }
  muteButton.addEventListener("click", toggleMute);
  if (!AudioContextClass) muteButton.hidden = true;  // nothing to mute (a notice says why)

  // Paused: a short fade, then the context stops where it is, with the
  // sound still queued; resumed, it plays on from there and fades back in.
  function audioHold(on) {
    // A fresh start waiting to be placed is placed now, before the context
    // stands while the page's clock runs on.
    if (on && audio && promisedAt !== null && audio.state === "running") settlePromise(true);
    audioHeld = on;
    if (!audio) return;
    if (!on && audio.state !== "running") forgetStamps();  // it stood: its stamps start again
    if (on) {
      lastPlayed = audioPlayedNow();
      const level = audioOutput().gain;
      level.setValueAtTime(level.value, audio.currentTime);
      level.linearRampToValueAtTime(0, audio.currentTime + fade);
      setTimeout(() => { if (audioHeld && audio.state === "running") audio.suspend().catch(() => {}); },
                 1000 * fade + 10);
    } else {
      const level = audioOutput().gain;
      audio.resume().then(() => {
        if (audioHeld) return;
        level.cancelScheduledValues(audio.currentTime);
        level.setValueAtTime(0, audio.currentTime);
        level.linearRampToValueAtTime(1, audio.currentTime + fade);
      }).catch(() => {});
    }
  }

  // A seek, or another speed: what is queued and not yet heard goes.  What
  // is playing fades out over a few milliseconds and the next sound fades
  // in, so the cut makes no click.
  const cutFade = 0.005;  // seconds
  let restarts = 0;
  function audioRestart() {
    const playing = audio && audio.state === "running" && !audioHeld && sources.size > 0;
    if (playing) ++restarts;
    const now = audio ? audio.currentTime : 0;
    const cut = playing ? now + cutFade : now;
    for (const source of sources) {
      source.onended = null;
      try { source.stop(cut); } catch (error) { /* never started */ }
    }
    sources.clear();
    batchFrames = 0;
    promisedAt = null;
    if (!audio) return;
    // Far enough ahead that the next batch is not pushed further
    // (nextBufferStart) when currentTime moves on a rendering buffer (23 ms
    // in Chromium) while the program writes its lead.
    nextStart = cut + 0.035;
    if (playing) {
      const level = audioOutput().gain;
      level.cancelScheduledValues(now);
      level.setValueAtTime(level.value, now);
      level.linearRampToValueAtTime(0, cut);
      level.setValueAtTime(0, nextStart);
      level.linearRampToValueAtTime(1, nextStart + cutFade);
    }
  }

  // A grain while the viewer scrubs: the sound of the moment shown, played
  // at once.  Grains have an audio context of their own, so that the show's
  // (held while the viewer drags) keeps its queue for play to go on from.
  let grainAudio = null, grainVolume = null, grainPlaying = null;
  let grainsPlayed = 0;
  function audioGrain(samples) {
    if (!AudioContextClass || !audio || !audioOpen) return;
    if (!grainAudio) {
      try {
        grainAudio = new AudioContextClass({ sampleRate: audioRate, latencyHint: "interactive" });
      } catch (error) {
        grainAudio = new AudioContextClass();
      }
      grainVolume = grainAudio.createGain();
      grainVolume.gain.value = muted ? 0 : 1;
      grainVolume.connect(grainAudio.destination);
    }
    if (grainAudio.state === "suspended") grainAudio.resume().catch(() => {});
    const frames = samples.length / 2;
    const buffer = grainAudio.createBuffer(2, frames, audioRate);
    const left = new Float32Array(frames), right = new Float32Array(frames);
    for (let i = 0; i < frames; ++i) {
      left[i] = samples[2 * i] / 32768;
      right[i] = samples[2 * i + 1] / 32768;
    }
    buffer.copyToChannel(left, 0);
    buffer.copyToChannel(right, 1);
    const now = grainAudio.currentTime;
    if (grainPlaying) {  // the grain before fades out as this one comes in
      const { source, level } = grainPlaying;
      level.gain.cancelScheduledValues(now);
      level.gain.setValueAtTime(level.gain.value, now);
      level.gain.linearRampToValueAtTime(0, now + cutFade);
      try { source.stop(now + cutFade); } catch (error) { /* ended */ }
    }
    const source = grainAudio.createBufferSource();
    const level = grainAudio.createGain();
    source.buffer = buffer;
    source.connect(level);
    level.connect(grainVolume);
    const playing = { source, level };
    source.onended = () => { if (grainPlaying === playing) grainPlaying = null; };
    source.start(now);
    grainPlaying = playing;
    ++grainsPlayed;
  }

  // The context time the listener hears now.  The browser's output
  // timestamp says which moment of the context its speakers played when,
  // carried on to now: exact to the sample, where currentTime moves a
  // rendering buffer at a time (23 ms in Chromium) and the latencies the
  // context reports are only its estimates.  Before the output has played
  // anything (a context just resumed) and in a browser without the
  // timestamp: currentTime less the latencies.
  //
  // "Before the output has played anything" is not told by context time 0:
  // until the first sample reaches the speakers Chromium clamps the
  // output's position to about 0 and stamps it with the time of each
  // rendering buffer.  Each such stamp says context time 0 is heard a buffer
  // later than the one before, and earlier than it is: the last by up to a
  // buffer, those before by more.  The song, placed by one of them, played
  // a buffer (23 ms) behind the picture until a cut.  A stamp is believed
  // once two in succession agree (to 2 ms) on where the context's time
  // stands against the page's clock, as they do while the output plays;
  // in a browser whose stamps never agree so closely, once they have come
  // for longer than the output's delay and the wait of a fresh start (the
  // jitter measure below keeps the music's tolerance wide for them).
  let stampSeen = null, stampsFrom = 0, stampsBelieved = false, stampsGivenUp = false;
  function forgetStamps() {
    stampSeen = null;
    stampsBelieved = stampsGivenUp = false;
  }
  function outputStamp() {
    if (!audio || !audio.getOutputTimestamp || audio.state !== "running") {
      forgetStamps();
      return null;
    }
    const stamp = audio.getOutputTimestamp();
    if (!(stamp && stamp.performanceTime > 0 && stamp.contextTime > 0)) return null;
    const now = performance.now();
    if (!stampSeen) stampsFrom = now;
    if (!stampsBelieved && stampSeen && stamp.performanceTime !== stampSeen.performanceTime) {
      const was = stampSeen.contextTime - stampSeen.performanceTime / 1000;
      const is = stamp.contextTime - stamp.performanceTime / 1000;
      stampsBelieved = stamp.contextTime > stampSeen.contextTime && Math.abs(is - was) < 0.002;
    }
    const delay = 1000 * ((audio.baseLatency || 0) + (audio.outputLatency || 0));
    if (now - stampsFrom > delay + promiseWait) stampsBelieved = true;
    stampSeen = stamp;
    return stampsBelieved ? stamp : null;
  }
  // Whether a believable timestamp may yet come: the browser gives them,
  // and none has been missed for longer than a fresh start may wait.
  function stampsToCome() {
    return !!audio.getOutputTimestamp && !stampsBelieved && !stampsGivenUp;
  }
  // How steady the timestamp is: the context's time heard less the page's
  // clock stays put while both run at one pace; a browser that updates the
  // timestamp coarsely makes it jump.  The largest jump lately, in seconds
  // (halved every 100 ms).
  let stampOffset = null, stampJitter = 0, stampAt = 0;
  function heardContextTime() {
    const stamp = outputStamp();
    if (stamp) {
      const now = performance.now();
      const carried = stamp.contextTime + Math.max(0, now - stamp.performanceTime) / 1000;
      const offset = carried - now / 1000;
      if (stampOffset !== null)
        stampJitter = Math.max(Math.abs(offset - stampOffset), stampJitter * Math.pow(0.5, (now - stampAt) / 100));
      stampOffset = offset;
      stampAt = now;
      return Math.min(carried, audio.currentTime);
    }
    stampOffset = null;
    return audio.currentTime - (audio.baseLatency || 0) - (audio.outputLatency || 0);
  }

  // How far (ms of show) the music may stray from the picture before the
  // program starts it again in step: close where the output timestamp says
  // what is heard, wider where only currentTime does.  While the context
  // does not run nothing is heard to stray (what comes is dropped), and the
  // program need not start again at every call: once it runs, it does.
  function audioStrayMs() {
    if (!audio || audio.state !== "running") return 1e9;
    return outputStamp() && stampJitter < 0.003 ? 15 : 50;
  }

  // Where the next buffer starts: back to back with the last, or, if the
  // page fell behind (busy or hidden) and that moment is past, a little
  // ahead of now.  Decided when asked, so that the frames the program hands
  // over next play where it was told they would.
  function nextBufferStart() {
    if (nextStart < audio.currentTime + 0.005) nextStart = audio.currentTime + 0.05;
    return nextStart;
  }

  // Frames handed over and not yet heard, and so how long the next frame
  // handed over waits before it is heard.
  function audioQueued() {
    if (!audio || audio.state !== "running") return batchFrames;
    settlePromise(false);
    if (promisedAt === null && sources.size === 0 && batchFrames === 0 && stampsToCome()) {
      // A fresh start with no believable timestamp yet: the first frame is
      // promised on the latencies' estimate, and the frames are batched
      // until a timestamp places that moment in the context's time.
      const now = performance.now();
      promisedAt = now + 1000 * Math.max(0, nextBufferStart() - heardContextTime());
      promiseUntil = now + promiseWait;
    }
    if (promisedAt === null) nextBufferStart();
    return framesUnheard();
  }

  // Frames handed over and not yet heard (the context runs).
  function framesUnheard() {
    if (promisedAt !== null)
      return batchFrames + Math.round(Math.max(0, promisedAt - performance.now()) / 1000 * audioRate);
    return batchFrames + Math.round(Math.max(0, nextStart - heardContextTime()) * audioRate);
  }

  // The frames batched at a fresh start are placed where they were promised
  // to be heard: once the output's timestamp can be believed, or at once
  // (`now`: the context is to stop; or the wait is over) by the best account
  // there is.  What is due already (the wait took longer than the output's
  // own delay) is left out: nobody has heard any of it, and what follows
  // plays in step.
  function settlePromise(now) {
    if (promisedAt === null) return;
    const believed = outputStamp() !== null;
    const at = performance.now();
    if (!believed && !now && at < promiseUntil) return;
    if (!believed && at >= promiseUntil) stampsGivenUp = true;
    let start = heardContextTime() + (promisedAt - at) / 1000;
    promisedAt = null;
    const earliest = audio.currentTime + 0.01;
    if (start < earliest) {
      const due = Math.min(batchFrames, Math.ceil((earliest - start) * audioRate));
      batchLeft.copyWithin(0, due, batchFrames);
      batchRight.copyWithin(0, due, batchFrames);
      batchFrames -= due;
      start += due / audioRate;
    }
    nextStart = start;
    scheduleBatch();
  }

  function scheduleBatch() {
    if (!batchFrames || promisedAt !== null) return;
    const buffer = audio.createBuffer(2, batchFrames, audioRate);
    buffer.copyToChannel(batchLeft.subarray(0, batchFrames), 0);
    buffer.copyToChannel(batchRight.subarray(0, batchFrames), 1);
    batchFrames = 0;
    nextBufferStart();
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audioOutput());
    sources.add(source);
    source.onended = () => sources.delete(source);
    source.start(nextStart);
    nextStart += buffer.duration;
  }

  function audioWriteSamples(samples) {
    const frames = samples.length / 2;
    framesReceived += frames;
    if (!audioOpen || !audio || (audio.state !== "running" && !audioHeld)) {
      framesDropped += frames;  // nobody can hear it: it counts as played
      return;
    }
    if (batchFrames + frames > batchLeft.length) {  // a large first write: room for it
      const length = 2 * (batchFrames + frames);
      const left = new Float32Array(length), right = new Float32Array(length);
      left.set(batchLeft.subarray(0, batchFrames));
      right.set(batchRight.subarray(0, batchFrames));
      batchLeft = left;
      batchRight = right;
    }
    for (let i = 0, at = batchFrames; i < samples.length; i += 2, ++at) {
      batchLeft[at] = samples[i] / 32768;
      batchRight[at] = samples[i + 1] / 32768;
    }
    batchFrames += frames;
    if (promisedAt !== null && audio.state === "running") settlePromise(false);
    if (batchFrames >= batchLimit) scheduleBatch();
  }

  // Frames the listener has heard: all but those still queued or on their
  // way through the output.  Never goes back.
  function audioPlayed() {
    if (audioHeld) return lastPlayed;  // the context stands: nothing more is heard
    lastPlayed = Math.max(lastPlayed, audioPlayedNow());
    return lastPlayed;
  }

  function audioPlayedNow() {
    let played = framesReceived;
    if (audio && audio.state === "running") {
      settlePromise(false);
      played -= framesUnheard();
    }
    return Math.min(played, framesReceived);
  }

  // ---- the program's sleeps on the real clock: until the first display
  // frame after they end, so the timer's events due by then run together,
  // once a frame, and not each on a browser timer of its own.  A page that
  // gets no frames (hidden, or throttled) is woken by the watchdog. ----
  function sleep(ms) {
    if (paintOnSleep) {
      paintOnSleep = false;
      paintFrame();
    }
    return new Promise((resolve) => { sleeper = { due: performance.now() + ms, resolve }; });
  }

  function wakeSleeper() {
    const resolve = sleeper.resolve;
    sleeper = null;
    framesAwake = 0;
    resolve();
  }

  // ---- the rest of a display frame, lent to the program (its keyframes made
  // ahead): when its frames come and how often, and how many have come
  // while the program did not sleep (it is due at once then) ----
  let lastDisplayFrame = -1e9;
  let framesAwake = 0;
  const frameGaps = [];
  function countDisplayFrame(now) {
    const gap = now - lastDisplayFrame;
    if (gap > 0 && gap < 100) {
      frameGaps.push(gap);
      if (frameGaps.length > 8) frameGaps.shift();
    }
    lastDisplayFrame = now;
    if (!sleeper) ++framesAwake;
  }
  // The shortest of the last gaps: a frame skipped now and then does not
  // count as a slower display.
  function frameInterval() {
    return frameGaps.length ? Math.max(4, Math.min(...frameGaps)) : 1000 / 60;
  }
  // Shows what the program drew, lets the browser render it and take its
  // input (a message to ourselves: no timer's delay), then says how long
  // until the display frame the program must be back for: ms, 0 if one has
  // come since the program woke, -1 if the page gets none (hidden).  A
  // display faster than 90 Hz, whose frames leave too little for a piece of
  // keyframes, has the program back a display frame later: the show's own
  // 70 frames a second are then shown at half the display's rate.
  function spare() {
    if (paintOnSleep) {
      paintOnSleep = false;
      paintFrame();
    }
    return yieldToBrowser().then(() => {
      const now = performance.now();
      if (now - lastDisplayFrame > 100) return -1;
      if (framesAwake > 0) return 0;
      const interval = frameInterval();
      let left = lastDisplayFrame + interval - now;
      if (interval < 1000 / 90) left += interval;
      return Math.max(0, left);
    });
  }

  setInterval(() => {
    if (sleeper && performance.now() >= sleeper.due + 50) wakeSleeper();
  }, 100);

  // ---- the browser's turn: a message to ourselves, answered as soon as the
  // browser has painted and handled input, with no timer's minimum delay ----
  const turnChannel = new MessageChannel();
  let turnWaiters = [];
  turnChannel.port1.onmessage = () => { const resume = turnWaiters.shift(); if (resume) resume(); };
  function yieldToBrowser() {
    return new Promise((resolve) => {
      turnWaiters.push(resolve);
      turnChannel.port2.postMessage(0);
    });
  }

  // ---- the download: the program and its data, counted as they arrive ----
  const programFile = "zaxamator.wasm", dataFile = "zaxamator.data";
  // Their sizes as the build wrote them into the page: a server that
  // compresses them on the way does not say how large they unpack.
  const expectedBytes = {
    [programFile]: Number(body.dataset.wasmBytes) || 0,
    [dataFile]: Number(body.dataset.dataBytes) || 0,
  };
  const receivedBytes = { [programFile]: 0, [dataFile]: 0 };

  const downloads = new AbortController();  // the other downloads stop when one fails

  function showProgress() {
    if (loading.classList.contains("failed")) return;  // a late piece of another file
    let received = 0, total = 0;
    for (const name in receivedBytes) {
      received += receivedBytes[name];
      total += Math.max(expectedBytes[name], receivedBytes[name]);
    }
    const share = total ? received / total : 0;
    meterFill.style.width = (100 * share).toFixed(1) + "%";
    meter.setAttribute("aria-valuenow", Math.round(100 * share));
    const megabytes = (n) => (n / 1e6).toFixed(1);
    loadingText.textContent = total
      ? `Loading the show… ${megabytes(received)} of ${megabytes(total)} MB`
      : "Loading the show…";
  }

  // A file's bytes as they arrive, unpacked, counted for the progress.  A
  // server that compresses the file on the way (its .br or .gz twin, or on
  // the fly) says so in Content-Encoding, or announces fewer bytes than the
  // file holds.  One that sends it as it is (a plain static server, which
  // sends every file as stored) would move several times as many bytes:
  // then the page asks for the .gz twin by name, stops the plain one, and
  // unpacks the twin itself (DecompressionStream).  A server that marks the
  // twin as gzip-encoded has the browser unpack it: the page looks at the
  // bytes (gzip's 1F 8B) rather than at what the server says.  The page
  // itself is the first clue: a server that sent it as stored (its size on
  // the wire as large as unpacked) is asked for the twins straight away, so
  // nothing travels twice.
  const unpacking = typeof DecompressionStream === "function";

  function pageCameAsStored() {
    const page = performance.getEntriesByType ? performance.getEntriesByType("navigation")[0] : null;
    return Boolean(page && page.decodedBodySize > 0 && page.encodedBodySize >= page.decodedBodySize);
  }

  async function fetchFile(name) {
    const response = await fetch(name, { signal: downloads.signal });
    if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
    return response;
  }

  // The .gz twin unpacked, or null where the server has none.
  async function fetchTwin(name) {
    const twin = await fetch(name + ".gz", { signal: downloads.signal }).catch(() => null);
    return twin && twin.ok && twin.body ? counted(name, await unpacked(twin.body), true) : null;
  }

  async function downloadStream(name) {
    if (unpacking && pageCameAsStored()) {
      const twin = await fetchTwin(name);
      if (twin) return twin;
    }
    let response = await fetchFile(name);
    const encoding = (response.headers.get("Content-Encoding") || "identity").toLowerCase();
    const announced = Number(response.headers.get("Content-Length")) || 0;
    if (!expectedBytes[name] && encoding === "identity") expectedBytes[name] = announced;
    const compressed = encoding !== "identity" || (announced > 0 && announced < expectedBytes[name]);
    if (!compressed && unpacking && response.body) {
      response.body.cancel().catch(() => {});  // at once: every byte of it would be wasted
      const twin = await fetchTwin(name);
      if (twin) return twin;
      response = await fetchFile(name);  // no twin: the file as it is, after all
    }
    return response.body ? counted(name, response.body, false)
                         : counted(name, new Response(await response.arrayBuffer()).body, false);
  }

  // The stream, unpacked if it is gzip's.
  async function unpacked(stream) {
    const reader = stream.getReader();
    const first = await reader.read();
    const rest = new ReadableStream({
      start(controller) {
        if (first.done) controller.close();
        else controller.enqueue(first.value);
      },
      async pull(controller) {
        const { done, value } = await reader.read();
        if (done) controller.close();
        else controller.enqueue(value);
      },
      cancel: (reason) => reader.cancel(reason),
    });
    const gzip = !first.done && first.value[0] === 0x1f && first.value[1] === 0x8b;
    return gzip ? rest.pipeThrough(new DecompressionStream("gzip")) : rest;
  }

  // The stream, its bytes counted for the progress as they pass; `exact`:
  // it must end at the size the build wrote into the page (the twin
  // unpacked whole).
  function counted(name, stream, exact) {
    const reader = stream.getReader();
    return new ReadableStream({
      async pull(controller) {
        const { done, value } = await reader.read();
        if (done) {
          if (exact && expectedBytes[name] && receivedBytes[name] !== expectedBytes[name])
            controller.error(new Error(`${name}.gz unpacked to ${receivedBytes[name]} bytes, not ${expectedBytes[name]}`));
          else controller.close();
          return;
        }
        receivedBytes[name] += value.length;
        showProgress();
        controller.enqueue(value);
      },
      cancel: (reason) => reader.cancel(reason),
    });
  }

  // The whole file as an ArrayBuffer.
  async function download(name) {
    const reader = (await downloadStream(name)).getReader();
    let buffer = new Uint8Array(expectedBytes[name] || 1 << 20);
    let length = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (length + value.length > buffer.length) {  // larger than announced
        const larger = new Uint8Array(Math.max(2 * buffer.length, length + value.length));
        larger.set(buffer.subarray(0, length));
        buffer = larger;
      }
      buffer.set(value, length);
      length += value.length;
    }
    return length === buffer.length ? buffer.buffer : buffer.buffer.slice(0, length);
  }

  // The program, compiled as it arrives (off the page's thread, where the
  // browser can).
  async function downloadProgram() {
    const stream = await downloadStream(programFile);
    if (typeof WebAssembly.compileStreaming === "function") {
      return WebAssembly.compileStreaming(
        new Response(stream, { headers: { "Content-Type": "application/wasm" } }));
    }
    return WebAssembly.compile(await new Response(stream).arrayBuffer());
  }

  function loadScript(source) {
    return new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = source;
      script.onload = resolve;
      script.onerror = () => reject(new Error(`${source} did not load`));
      document.head.appendChild(script);
    });
  }

  function failLoading(text) {
    loading.classList.add("failed");
    loadingText.setAttribute("role", "alert");
    loadingText.textContent = text;
    loading.hidden = false;
  }

  // ---- the program: a fresh one for every run ----
  let programCode = null;  // the compiled WebAssembly module, kept for every run
  let programData = null;  // the data package, kept for every run
  // The settings of an address's query ("a&b=c") as the program's arguments.
  function settingsAsArguments(query) {
    const decode = (text) => decodeURIComponent(text.replace(/\+/g, " "));
    const args = [];
    for (const setting of query.split("&")) {
      if (!setting) continue;
      const eq = setting.indexOf("=");
      try {
        args.push(eq < 0 ? "--" + decode(setting)
                         : "--" + decode(setting.slice(0, eq)) + "=" + decode(setting.slice(eq + 1)));
      } catch (error) {  // a broken %-escape: let the parser name the setting as written
        args.push("--" + setting);
      }
    }
    return args;
  }
  // t=TIME after # (a link to a moment) counts as a setting too, in place
  // of a t= in the query (a setting given twice in the query is refused).
  function fragmentTime() {
    const found = /(?:^|&)t=([^&]*)/.exec(location.hash.slice(1));
    if (!found) return null;
    try {
      return decodeURIComponent(found[1]);
    } catch (error) {
      return found[1];
    }
  }
  function addressArguments() {
    const args = settingsAsArguments(location.search.slice(1));
    const t = fragmentTime();
    if (t === null) return args;
    return [...args.filter((arg) => arg !== "--t" && !arg.startsWith("--t=")), "--t=" + t];
  }
  // TIME as the command line reads it, in ticks; -1 if it is not one (the
  // text goes through the program's buffer: main.cpp says why not ccall).
  function parseTime(text) {
    const bytes = new TextEncoder().encode(text);
    const at = program._zax_time_text(bytes.length);
    if (!at) return -1;
    program.HEAPU8.set(bytes, at);
    return program._zax_parse_time(bytes.length);
  }
  // The address's settings without a start or an end: the show from its
  // beginning (play again), or from `ticks`, to its own end.
  function argumentsFrom(ticks) {
    const startOrEnd = (arg) => ["--t", "--end"].some((name) => arg === name || arg.startsWith(name + "="));
    const args = addressArguments().filter((arg) => !startOrEnd(arg));
    if (ticks > 0) args.push(`--t=${ticks}t`);
    return args;
  }

  function startProgram(args) {
    forgetCopiedMoment();  // a new run moves the show's time
    // What a run leaves behind: its text, keys, picture and sound counters.
    lines = [""];
    renderScreen();
    keyQueue = [];
    keyWaiter = null;
    turnWaiters = [];
    sleeper = null;
    paintOnSleep = false;
    // The viewer's answer to the menu again (key= in the address answers by itself).
    if (menuKey !== null) keyQueue.push(menuKey);
    frameWaiting = false;
    showPlayed = false;
    frameTick = shownTick = -1;
    frameTime = shownTime = -1;
    framesPainted = 0;
    image = null;
    framesReceived = framesDropped = lastPlayed = batchFrames = 0;
    nextStart = 0;
    audioOpen = false;
    audioRestart();
    if (audioHeld) audioHold(false);
    window.zaxamator.exitStatus = null;
    timeReset();
    endPanel.hidden = true;
    linkStart.hidden = true;
    warnOfFlashes(true);
    screenElement.hidden = false;
    player.hidden = true;
    loading.hidden = true;
    running = false;

    const module = {
      arguments: withDim(args),
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      noExitRuntime: true,
      locateFile: (name) => name,
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(programCode, imports).then((instance) => receive(instance, programCode),
          (error) => failLoading(`The show could not start: ${error.message}`));
        return {};
      },
      getPreloadedPackage: () => programData,
      // The program's files are set up in one task, main() starts in the
      // next: the browser paints and takes input between them.
      preRun: [() => {
        running = true;
        module.addRunDependency("browser's turn");
        yieldToBrowser().then(() => module.removeRunDependency("browser's turn"));
      }],
    };
    program = module;
    window.createZaxamator(module);
  }

  async function load() {
    if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
      failLoading("This browser cannot run WebAssembly, which the show is made of. " +
                  "A current Firefox, Chrome, Edge or Safari can.");
      return;
    }
    if (!AudioContextClass)
      showNotice("This browser has no Web Audio: the show plays without its music.");
    showProgress();
    try {
      const [code, data] = await Promise.all([
        downloadProgram(),
        download(dataFile),
        loadScript("zaxamator.js"),
      ]);
      programCode = code;
      programData = data;
      await yieldToBrowser();  // the downloads' last pieces in one task, the program's start in others
      linkStartWanted = addressLinksAMoment() || (reducedMotion && answersTheMenu());
      openedArguments = addressArguments();
      if (openedArguments.includes("--dim-flashes")) dimOn = true;
      if (reducedMotion && answersTheMenu()) heldMenuKey = addressMenuKey();
    } catch (error) {
      failLoading(`The show could not be loaded (${error.message}). Reload the page to try again.`);
      downloads.abort();
      return;
    }
    startProgram(heldMenuKey === null ? openedArguments
                 : openedArguments.filter((arg) => !arg.startsWith("--key=")));
  }

  // ---- the end: play again ----
  // A page opened with t= or end= (a linked stretch) offers that stretch
  // again first, and the whole show second; the part picker starts at the
  // stretch's part.  Any other page offers the whole show.
  let openedArguments = [];  // the address's settings as the page was opened
  const playWhole = byId("play-whole");

  function openedValue(name) {
    const found = openedArguments.filter((arg) => arg.startsWith(`--${name}=`)).pop();
    return found === undefined ? null : found.slice(name.length + 3);
  }

  // The stretch's first and last tick, or null for a page without one.
  function linkedStretch() {
    const t = openedValue("t"), end = openedValue("end");
    if (t === null && end === null) return null;
    const from = t === null ? 0 : parseTime(t), to = end === null ? lastFrame : parseTime(end);
    return from >= 0 && to >= 0 ? { from, to, end: end !== null } : null;
  }

  function finished(status) {
    running = false;
    window.zaxamator.exitStatus = status;
    modeSet(3);
    body.classList.remove("controls-hidden");
    // Offered after the show and after Esc at the menu; a run refused for
    // its settings or its data would only fail the same way again.
    if (showPlayed || status === 3) {
      const again = byId("play-again");
      again.textContent = showPlayed ? "Play again" : "Start again";
      const stretch = showPlayed && partList.length ? linkedStretch() : null;
      if (stretch) {
        const at = (ticks) => timeText(ticks).replace(/\.00$/, "");
        again.textContent = stretch.end ? `Play ${at(stretch.from)}\u2013${at(stretch.to)} again`
                                        : `Play again from ${at(stretch.from)}`;
        partChoice.value = String(partAt(stretch.from).start);
      }
      playWhole.hidden = !stretch;
      endParts.hidden = !showPlayed || !partList.length;
      endPanel.hidden = false;
      again.focus({ preventScroll: true });
    }
  }
  byId("play-again").addEventListener("click", () => {
    if (!running) startProgram(linkedStretch() ? openedArguments : argumentsFrom(0));
  });
  playWhole.addEventListener("click", () => { if (!running) startProgram(argumentsFrom(0)); });


  // ---- the show's time in the viewer's hands: keys, overlay, timeline ----
  // The program keeps the time (its stand-in PC's clock); the page only asks
  // for what the viewer wants, as the window's keys do, and shows where the
  // show is.  The keys are the window's, the program's one table
  // (time_keys.h), which also says which keys repeat when held.
  const timeKeysHeld = new Set();  // taken by the page: their releases stay away from the show
  const timeline = byId("timeline"), timelineParts = byId("timeline-parts");
  const timelineFill = byId("timeline-fill"), timelineThumb = byId("timeline-thumb");
  const timelineText = byId("timeline-time"), timeOverlay = byId("time-overlay");
  const playButton = byId("play-pause"), linkButton = byId("copy-link");
  const reverseButton = byId("reverse");
  const endParts = byId("end-parts"), partChoice = byId("part-choice");
  let partList = [];      // [{ start, name }], the show's parts in order
  let lastFrame = 0;      // show time of the show's last frame
  let showPaused = false;
  let showBackwards = false;
  // A drag on the timeline: where the pointer is (show ticks), the position
  // not yet asked for (-1 none), and whether the show was paused before it.
  let dragging = false;
  let dragTicks = 0, scrubWanted = -1, dragWasPaused = false;
  let shownTimelineTicks = -1, shownOverlayText = null;

  // The program's time controls, once the show has set its first picture.
  function showOn() {
    return running && program && typeof program._zax_started === "function" && program._zax_started() === 1;
  }

  function takeTimeKey(e) {
    if (e.altKey || !showOn() || player.hidden) return false;
    const code = scanCodes[e.code];
    const before = program._zax_time();
    if (code === undefined || !program._zax_time_key(code, keyModifiers(e), e.repeat ? 1 : 0)) return false;
    if (program._zax_time() !== before) forgetCopiedMoment();
    e.preventDefault();
    timeKeysHeld.add(e.code);
    showTime();
    return true;
  }

  // The time buttons (#time-buttons): each is its key, pressed through the
  // program's table as a key is (zax_time_key), so a button steps, changes
  // the speed or goes to a part exactly as its key does.  Held, it repeats
  // where its key repeats (the program says which).
  function pressTimeButton(button, repeat) {
    if (!showOn() || player.hidden) return;
    const before = program._zax_time();
    program._zax_time_key(scanCodes[button.dataset.key], 0, repeat ? 1 : 0);
    if (program._zax_time() !== before) forgetCopiedMoment();
    showTime();
    wakeControls();
  }
  const repeatDelay = 400, repeatEvery = 50;  // ms, as a keyboard's repeat
  let repeatTimer = 0;
  function stopRepeat() { clearTimeout(repeatTimer); repeatTimer = 0; }
  for (const button of byId("time-buttons").querySelectorAll("button")) {
    if (button === reverseButton) continue;  // a switch, pressed by its click (below)
    button.addEventListener("pointerdown", (e) => {
      if (e.button !== 0) return;
      e.preventDefault();  // no focus ring, no long-press menu on a finger
      stopRepeat();
      pressTimeButton(button, false);
      const again = () => {
        pressTimeButton(button, true);
        repeatTimer = setTimeout(again, repeatEvery);
      };
      repeatTimer = setTimeout(again, repeatDelay);
    });
    for (const type of ["pointerup", "pointerleave", "pointercancel"]) button.addEventListener(type, stopRepeat);
    button.addEventListener("contextmenu", (e) => e.preventDefault());
    // A press without a pointer (Enter or Space on the focused button, or
    // a script's click()); a pointer's click has pressed already.
    button.addEventListener("click", (e) => { if (e.detail === 0) pressTimeButton(button, false); });
    // The help's row for it: its picture, and what it does.
    const term = document.createElement("dt"), description = document.createElement("dd");
    term.append(button.firstChild.cloneNode(true));
    description.textContent = button.title.replace(/ \([^)]*\)/, "");
    byId("touch-list").append(term, description);
  }

  // Play backwards / forwards: Backspace, through the program's table as
  // the time buttons press their keys; lit while the show goes backwards.
  reverseButton.addEventListener("click", () => pressTimeButton(reverseButton, false));
  {
    const term = document.createElement("dt"), description = document.createElement("dd");
    term.append(reverseButton.firstChild.cloneNode(true));
    description.textContent = "Play backwards / forwards";
    byId("touch-list").append(term, description);
  }

  // Esc ends the show, which a paused clock would never let happen.
  function resumeForEscape() {
    if (showOn() && program._zax_paused()) program._zax_pause(0);
  }

  function timeText(ticks) { return program.UTF8ToString(program._zax_format_time(ticks)); }

  function partAt(ticks) {
    let part = partList[0];
    for (const p of partList) if (ticks >= p.start) part = p;
    return part;
  }

  // The parts, from the program (they are the show's own table), drawn on
  // the timeline as segments, one colour for each kind of part.
  function readParts() {
    if (partList.length || !program || typeof program._zax_parts !== "function") return;
    const lines = program.UTF8ToString(program._zax_parts()).trim().split("\n");
    for (const line of lines) {
      const space = line.indexOf(" ");
      const start = Number(line.slice(0, space)), name = line.slice(space + 1);
      if (name === "end") lastFrame = start;
      else partList.push({ start, name });
    }
    timelineParts.replaceChildren();
    partList.forEach((part, i) => {
      const end = i + 1 < partList.length ? partList[i + 1].start : lastFrame;
      const segment = document.createElement("div");
      segment.className = "part part-" + part.name.split(" ")[0];
      segment.style.left = (100 * part.start / lastFrame) + "%";
      segment.style.width = (100 * (end - part.start) / lastFrame) + "%";
      segment.title = part.name;
      timelineParts.appendChild(segment);
    });
    timeline.setAttribute("aria-valuemax", String(lastFrame));
    markFlashingStretches();
    partChoice.replaceChildren();
    for (const part of partList) {
      const option = document.createElement("option");
      option.value = String(part.start);
      option.textContent = `${part.name} (${timeText(part.start).replace(/\.\d+$/, "")})`;
      partChoice.appendChild(option);
    }
  }

  function timeReset() {
    showPaused = false;
    showBackwards = false;
    reverseButton.setAttribute("aria-pressed", "false");
    dragging = false;
    timeline.classList.remove("dragged");
    scrubWanted = -1;
    timeKeysHeld.clear();
    shownTimelineTicks = -1;
    shownOverlayText = null;
    timeOverlay.hidden = true;
    body.classList.remove("show-paused");
  }

  // Once a display frame: the overlay, the timeline and the play button as
  // the program has them now.
  function showTime() {
    if (!showOn()) return;
    fillTimeKeys();
    readParts();
    // A drag holds the show for its pictures (each brings a grain of its
    // sound): the button keeps saying what the show does once let go.
    const paused = dragging ? dragWasPaused : program._zax_paused() === 1;
    if (paused !== showPaused) {
      showPaused = paused;
      body.classList.toggle("show-paused", paused);
      playButton.setAttribute("aria-label", paused ? "Play (Space)" : "Pause (Space)");
      playButton.title = paused ? "Play (Space)" : "Pause (Space)";
      if (paused) wakeControls();
    }
    const backwards = program._zax_speed() < 0;
    if (backwards !== showBackwards) {
      showBackwards = backwards;
      reverseButton.setAttribute("aria-pressed", String(backwards));
      const label = backwards ? "Play forwards (Backspace)" : "Play backwards (Backspace)";
      reverseButton.setAttribute("aria-label", label);
    }
    const overlay = program._zax_overlay_visible() === 1 ? program.UTF8ToString(program._zax_status_line()) : "";
    if (overlay !== shownOverlayText) {
      shownOverlayText = overlay;
      timeOverlay.textContent = overlay;
      timeOverlay.hidden = !overlay;
    }
    if (dragging) {  // the thumb follows the pointer meanwhile
      scrubOn();
      return;
    }
    showTimelineAt(program._zax_time());
  }

  function showTimelineAt(ticks) {
    // By the tick, not the text: two ticks can share a hundredth of a second.
    if (ticks === shownTimelineTicks) return;
    shownTimelineTicks = ticks;
    const text = `${timeText(ticks)}  ${partAt(ticks).name}`;
    const share = lastFrame ? Math.min(1, ticks / lastFrame) : 0;
    timelineFill.style.width = (100 * share) + "%";
    timelineThumb.style.left = (100 * share) + "%";
    timelineText.textContent = text;
    timeline.setAttribute("aria-valuenow", String(ticks));
    timeline.setAttribute("aria-valuetext", text);
  }

  // Click or drag on the timeline: the show goes there.  A drag scrubs:
  // the picture under the pointer is shown as it moves with a grain of its
  // sound, the music held meanwhile; let go, it plays on from there if it was playing,
  // the music in step, or stays paused.  One seek at a time: while one is
  // on its way the pointer's newest position waits, and the older ones are
  // dropped, so the pictures follow the pointer however slow a seek is.
  function timelineTicks(e) {
    const box = timeline.getBoundingClientRect();
    return Math.round(Math.min(1, Math.max(0, (e.clientX - box.left) / box.width)) * lastFrame);
  }

  function scrubTo(ticks) {
    dragTicks = ticks;
    scrubWanted = ticks;
    showTimelineAt(ticks);
    scrubOn();
  }

  // The position waiting, asked for once the last seek's frame is shown
  // (again at every display frame while the drag lasts).
  function scrubOn() {
    if (scrubWanted < 0 || !showOn() || program._zax_seeking() === 1) return;
    const ticks = scrubWanted;
    scrubWanted = -1;
    if (ticks !== program._zax_time()) program._zax_seek(ticks);
  }

  function endDrag() {
    if (!dragging) return;
    dragging = false;
    timeline.classList.remove("dragged");
    scrubWanted = -1;
    if (!showOn()) return;
    // Where it was let go wins over a seek still on its way.
    if (dragTicks !== program._zax_time()) program._zax_seek(dragTicks);
    if (!dragWasPaused) program._zax_pause(0);
    showTime();
  }

  timeline.addEventListener("pointerdown", (e) => {
    if (!showOn() || e.button !== 0 || dragging) return;
    e.preventDefault();
    timeline.focus({ preventScroll: true });
    timeline.setPointerCapture(e.pointerId);
    dragging = true;
    timeline.classList.add("dragged");
    dragWasPaused = program._zax_paused() === 1;
    if (!dragWasPaused) program._zax_pause(1);
    scrubTo(timelineTicks(e));
    forgetCopiedMoment();
  });
  timeline.addEventListener("pointermove", (e) => {
    if (!dragging || !showOn()) return;
    const ticks = timelineTicks(e);
    if (ticks !== dragTicks) scrubTo(ticks);
  });
  timeline.addEventListener("pointerup", (e) => {
    if (!dragging) return;
    if (showOn()) dragTicks = timelineTicks(e);
    endDrag();
  });
  for (const type of ["pointercancel", "lostpointercapture"]) timeline.addEventListener(type, endDrag);
  // The slider's own keys beyond the show's (which the page takes anywhere).
  timeline.addEventListener("keydown", (e) => {
    if (e.code === "End" && showOn()) {
      e.preventDefault();
      program._zax_seek(partList[partList.length - 1].start);
      forgetCopiedMoment();
    }
  });

  playButton.addEventListener("click", () => {
    if (showOn()) program._zax_pause(program._zax_paused() ? 0 : 1);
  });

  // A link to this moment: the address with #t=, in a time read back as
  // this very tick (m:ss.cc, or m:ss.ccc where no hundredth falls in it).
  // The address bar shows it too, until the viewer moves the show's time
  // (a key, a button, the timeline, a new run): then the address is again
  // the one from before the copy, so a reload never goes back to a moment
  // left behind.
  function momentLink() {
    const ticks = program._zax_time();
    const t = program.UTF8ToString(program._zax_exact_time(ticks));
    return { address: location.href.replace(/#.*$/, "") + "#t=" + t, t };
  }
  let linkNoticeTimer = 0;
  let copiedMoment = null;  // "#t=..." the copy put into the address, while it stands
  let hashBeforeCopy = "";
  function forgetCopiedMoment() {
    if (copiedMoment === null) return;
    if (location.hash === copiedMoment)  // else the viewer has typed an address of their own
      history.replaceState(null, "", location.pathname + location.search + hashBeforeCopy);
    copiedMoment = null;
  }
  linkButton.addEventListener("click", async () => {
    if (!showOn()) return;
    const { address, t } = momentLink();
    if (copiedMoment === null) hashBeforeCopy = location.hash;
    copiedMoment = "#t=" + t;
    history.replaceState(null, "", copiedMoment);
    let copied = false;
    try {
      await navigator.clipboard.writeText(address);
      copied = true;
    } catch (error) { /* no clipboard here: the address bar has it */ }
    showNotice(copied ? `Link to ${t} copied` : `The address now leads to ${t}`);
    clearTimeout(linkNoticeTimer);
    linkNoticeTimer = setTimeout(() => { notice.hidden = true; }, 2500);
  });

  // #t= typed into the address of a running show: the show goes there.
  addEventListener("hashchange", () => {
    const t = fragmentTime();
    if (t === null || !showOn()) return;
    const ticks = parseTime(t);
    if (ticks >= 0) program._zax_seek(ticks);
  });

  // The end: the show again from the start of a part.
  byId("play-part").addEventListener("click", () => {
    if (!running) startProgram(argumentsFrom(Number(partChoice.value)));
  });

  window.zaxPage = {
    screenWrite, screenClear, nextKey, modeSet, frameReady, yieldToBrowser, sleep, spare, lookSet, dimSet,
    audioOpen(rate) {
      audioRate = rate;
      audioOpen = true;
      return true;
    },
    audioWrite: audioWriteSamples,
    audioPlayed, audioHold, audioRestart, audioQueued, audioStrayMs, audioGrain,
    audioSounding() { return !!audio && audio.state === "running" && (sources.size > 0 || batchFrames > 0); },
    audioClose() {
      if (audio && audio.state === "running") {
        settlePromise(true);
        scheduleBatch();
      }
      audioOpen = false;
    },
    finished,
  };

  let checkCanvas = null, checkLook;  // crtPictures' renderer, made at its first call

  // The interface tests and outside checks use.
  window.zaxamator = {
    exitStatus: null,  // the program's exit status once it has ended
    frameLog() {
      if (!program || !program.FS) return "";
      if (running) program._zax_flush_frame_log();
      try {
        return program.FS.readFile("/frame-log.txt", { encoding: "utf8" });
      } catch (error) {
        return "";
      }
    },
    screenText() { return lines.join("\n"); },
    platformTick() { return running ? program._zax_platform_tick() : -1; },
    shownTick() { return shownTick; },
    shownTime() { return shownTime; },          // show time of the frame on the canvas
    framesShown() { return framesPainted; },    // frames put on the canvas in this run
    audioState() { return audio ? audio.state : "none"; },
    audioFramesReceived() { return framesReceived; },
    audioFramesScheduled() { return framesReceived - framesDropped; },
    audioGrains() { return grainsPlayed; },  // grains of sound played while scrubbing
    audioCuts() { return restarts; },  // the music cut, faded, to start again elsewhere
    // How far the music heard is behind the picture, in ms of show time (0 while none is heard).
    soundBehind() { return running && audio && audio.state === "running" ? program._zax_sound_behind_ms() : 0; },
    look() { return crtShown() ? "crt" : "sharp"; },  // what the picture shows
    dimFlashes() { return dimOn; },  // the picture dimmed where it flashes
    // The screen as it is now in the monitor's look at width x height, from
    // the page's WebGL and from the native reference in the program: RGBA
    // bytes, top row first; webgl is null without WebGL 2.
    crtPictures(width, height) {
      if (!running) return null;
      const size = width * height * 4;
      const at = program._zax_crt_reference(width, height);
      const reference = at ? new Uint8Array(program.HEAPU8.buffer, at, size).slice() : null;
      // One renderer of its own for every call: a browser keeps only so
      // many WebGL contexts, and loses the oldest (the picture's) beyond.
      if (checkLook === undefined) {
        checkCanvas = document.createElement("canvas");
        checkLook = window.zaxCrtLook ? window.zaxCrtLook.create(checkCanvas) : null;
      }
      let webgl = null;
      if (checkLook) {
        checkCanvas.width = width;
        checkCanvas.height = height;
        webgl = checkLook.draw(screenImage().data, true) ? checkLook.read() : null;
      }
      return { webgl, reference };
    },
    // The show's time (ticks of 1/140 s): where it is, or is going while a
    // seek runs on unseen; seek, pause, resume, step(n) ticks on (n < 0 back).
    time() { return showOn() ? program._zax_time() : 0; },
    // speed(): 1 at 1x, 0.5 at half speed, -2 twice as fast backwards;
    // speed(x) plays at x (0.25, 0.5, 1, 2, 4, or one of them negated:
    // backwards) and says the speed then.
    speed(x) {
      const decimal = typeof x === "number" || (typeof x === "string" && /^-?\d*\.?\d+$/.test(x));
      if (arguments.length && showOn() && !(decimal && program._zax_set_speed(Number(x))))
        throw new RangeError(`speed(${x}): the speeds are 0.25, 0.5, 1, 2 and 4, negated backwards`);
      return showOn() ? program._zax_speed() : 1;
    },
    part() {  // "tunnel 6"
      if (!showOn()) return "";
      readParts();
      return partAt(program._zax_time()).name;
    },
    seeking() { return showOn() && program._zax_seeking() === 1; },
    // The keyframes a seek restores, kept so far: how many, and the memory
    // they hold, in megabytes.
    keyframes() {
      if (!showOn()) return { count: 0, megabytes: 0 };
      return { count: program._zax_keyframe_count(), megabytes: program._zax_keyframe_bytes() / 1048576 };
    },
    seek(ticks) {
      if (showOn() && Number.isFinite(Number(ticks)) && ticks !== null && ticks !== "") {
        program._zax_seek(Number(ticks));
        forgetCopiedMoment();
      }
    },
    pause() { if (showOn()) program._zax_pause(1); },
    resume() { if (showOn()) program._zax_pause(0); },
    step(n = 1) {
      if (!showOn()) return;
      program._zax_step(Math.trunc(Number(n)));
      forgetCopiedMoment();
    },
    get paused() { return showOn() && program._zax_paused() === 1; },
  };

  layoutPage();
  // After the parser has the whole page: its sizes say how the server sends
  // files (pageCameAsStored).
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", load, { once: true });
  else load();
})();
