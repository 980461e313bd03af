// The page around the program: the text screen, the canvas, the keys, the
// sound, and the test interface window.zaxamator.  main.cpp and the page_*.cpp
// files call the zaxPage functions below; the program is started by
// zaxamator.js (Emscripten) with the settings of the address as its
// arguments: ?name becomes --name and name=value --name=value, in their
// order.  The program reads them with the native parser from the one option
// table (src/host/options.cpp), which says what each means and refuses what
// the command line refuses (e.g. ?virtual-clock&key=0&frame-log).
"use strict";

(function () {
  const screenElement = document.getElementById("screen");
  const stage = document.getElementById("stage");
  const canvas = document.getElementById("canvas");
  const context2d = canvas.getContext("2d", { alpha: false });  // opaque: nothing to blend

  // ---- the text screen: 80 columns, the last 25 lines ----
  const columns = 80, rows = 25;
  let lines = [""];

  function renderScreen() {
    screenElement.replaceChildren();
    for (const line of lines) {
      const row = document.createElement("div");
      row.textContent = line.length ? line : " ";
      const choice = /^\s*(?:--->|\*{4}) ([0124]) /.exec(line);
      if (choice) {
        row.className = "choice";
        row.tabIndex = 0;
        row.setAttribute("role", "button");
        row.addEventListener("click", () => giveKey(choice[1].charCodeAt(0)));
      }
      screenElement.appendChild(row);
    }
  }

  function screenWrite(text) {
    for (const c of text) {
      if (c === "\n") lines.push("");
      else if (c === "\r") lines[lines.length - 1] = "";
      else {
        if (lines[lines.length - 1].length >= columns) lines.push("");
        lines[lines.length - 1] += c;
      }
    }
    if (lines.length > rows) lines = lines.slice(lines.length - rows);
    renderScreen();
  }

  function screenClear() {
    lines = [""];
    renderScreen();
  }

  // ---- keys for the console (the menu) ----
  const keyQueue = [];
  let keyWaiter = null;

  function giveKey(code) {
    unlockAudio();
    if (keyWaiter) {
      const resolve = keyWaiter;
      keyWaiter = null;
      resolve(code);
    } else if (keyQueue.length < 16) {
      keyQueue.push(code);
    }
  }

  function nextKey() {
    if (keyQueue.length) return Promise.resolve(keyQueue.shift());
    return new Promise((resolve) => { keyWaiter = resolve; });
  }

  // ---- keys for port 60h: PC set-1 scan codes by physical key ----
  const scanCodes = {
    Escape: 0x01, Minus: 0x0C, Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F,
    BracketLeft: 0x1A, BracketRight: 0x1B, Enter: 0x1C, ControlLeft: 0x1D,
    Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A, Backslash: 0x2B,
    Comma: 0x33, Period: 0x34, Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37,
    AltLeft: 0x38, Space: 0x39, CapsLock: 0x3A, NumLock: 0x45, ScrollLock: 0x46,
    ArrowUp: 0x48, ArrowLeft: 0x4B, ArrowRight: 0x4D, ArrowDown: 0x50,
  };
  "QWERTYUIOP".split("").forEach((k, i) => { scanCodes["Key" + k] = 0x10 + i; });
  "ASDFGHJKL".split("").forEach((k, i) => { scanCodes["Key" + k] = 0x1E + i; });
  "ZXCVBNM".split("").forEach((k, i) => { scanCodes["Key" + k] = 0x2C + i; });
  "1234567890".split("").forEach((k, i) => { scanCodes["Digit" + k] = 0x02 + i; });
  for (let i = 1; i <= 10; ++i) scanCodes["F" + i] = 0x3A + i;

  function sendScanCode(code) {
    if (running && typeof Module._zax_key_scan_code === "function") Module._zax_key_scan_code(code);
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (document.documentElement.requestFullscreen)
      document.documentElement.requestFullscreen().catch(() => {});
  }

  document.addEventListener("keydown", (e) => {
    if ((e.altKey && e.code === "Enter") || (e.code === "KeyF" && !e.ctrlKey && !e.metaKey && !e.altKey)) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.code === "F12") {
      e.preventDefault();
      if (!e.repeat) savePicture();
      return;
    }
    if (e.ctrlKey || e.metaKey) return;  // leave the browser's own shortcuts alone
    if (e.key === "Escape") giveKey(27);
    else if (e.key.length === 1 && !e.repeat) giveKey(e.key.charCodeAt(0));
    const code = scanCodes[e.code];
    if (code !== undefined) {
      e.preventDefault();
      sendScanCode(code);
    }
  });
  document.addEventListener("keyup", (e) => {
    const code = scanCodes[e.code];
    if (code !== undefined) sendScanCode(code | 0x80);
  });
  document.addEventListener("pointerdown", unlockAudio);

  const escapeButton = document.getElementById("escape");
  escapeButton.addEventListener("pointerdown", (e) => {
    e.preventDefault();
    giveKey(27);
    sendScanCode(0x01);
  });
  for (const type of ["pointerup", "pointerleave", "pointercancel"])
    escapeButton.addEventListener(type, () => sendScanCode(0x81));
  document.getElementById("fullscreen").addEventListener("click", toggleFullscreen);
  document.getElementById("shot").addEventListener("click", savePicture);

  // ---- the picture ----
  let mode = 3;
  let frameWaiting = false;
  let frameTick = -1;   // platform tick of the newest frame
  let shownTick = -1;   // platform tick of the frame on the canvas

  function modeSet(newMode) {
    mode = newMode;
    stage.hidden = mode === 3;
    screenElement.hidden = mode !== 3;
    frameWaiting = true;
  }

  function frameReady(tick) {
    frameTick = tick;
    frameWaiting = true;
  }

  // The canvas's pixels straight from the program's memory (made again if
  // the memory has grown, which replaces its buffer).
  let image = null;
  function screenImage() {
    const pixels = Module._zax_screen_rgba();
    if (!image || image.data.buffer !== HEAPU8.buffer || image.data.byteOffset !== pixels)
      image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, 320 * 200 * 4), 320, 200);
    return image;
  }

  function paintFrame() {
    if (frameWaiting && running) {
      frameWaiting = false;
      context2d.putImageData(screenImage(), 0, 0);
      shownTick = frameTick;
    }
  }

  // Once for every frame the display shows: wakes the program if its sleep
  // is over (it then draws and sleeps again before the browser renders, and
  // paints what it drew as it goes back to sleep), else paints the newest frame.
  function paint() {
    requestAnimationFrame(paint);
    if (sleeper && performance.now() >= sleeper.due) {
      wakeSleeper();
      paintOnSleep = true;
    } else {
      paintFrame();
    }
  }
  requestAnimationFrame(paint);

  function savePicture() {
    canvas.toBlob((blob) => {
      if (!blob) return;
      const link = document.createElement("a");
      link.href = URL.createObjectURL(blob);
      link.download = "zaxamator-" + Math.max(shownTick, 0) + ".png";
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, "image/png");
  }

  // ---- the sound: PCM scheduled back to back on Web Audio ----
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

  function unlockAudio() {
    if (!audio) {
      const AudioContextClass = window.AudioContext || window.webkitAudioContext;
      if (!AudioContextClass) return;
      try {
        // "playback": larger buffers, so the browser's audio threads wake
        // less often; the delay is counted in audioPlayed.
        audio = new AudioContextClass({ sampleRate: audioRate, latencyHint: "playback" });
      } catch (error) {
        audio = new AudioContextClass();
      }
    }
    if (audio.state === "suspended") audio.resume().catch(() => {});
  }

  function scheduleBatch() {
    if (!batchFrames) return;
    const buffer = audio.createBuffer(2, batchFrames, audioRate);
    buffer.copyToChannel(batchLeft.subarray(0, batchFrames), 0);
    buffer.copyToChannel(batchRight.subarray(0, batchFrames), 1);
    batchFrames = 0;
    // Fell behind (the page was busy or hidden): start again a little ahead.
    if (nextStart < audio.currentTime + 0.01) nextStart = audio.currentTime + 0.05;
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start(nextStart);
    nextStart += buffer.duration;
  }

  function audioWriteSamples(samples) {
    const frames = samples.length / 2;
    framesReceived += frames;
    if (!audioOpen || !audio || audio.state !== "running") {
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
    if (batchFrames >= batchLimit) scheduleBatch();
  }

  // Frames the listener has heard: all but those still queued or on their
  // way through the output.  Never goes back.
  function audioPlayed() {
    let played = framesReceived;
    if (audio && audio.state === "running") {
      const queued = Math.max(0, nextStart - audio.currentTime) +
                     (audio.baseLatency || 0) + (audio.outputLatency || 0);
      played -= batchFrames + Math.round(queued * audioRate);
    }
    lastPlayed = Math.max(lastPlayed, Math.min(played, framesReceived));
    return lastPlayed;
  }

  // ---- the program's sleeps on the real clock: until the first display
  // frame after they end, so the timer's events due by then run together,
  // once a frame, and not each on a browser timer of its own.  A page that
  // gets no frames (hidden, or throttled) is woken by the watchdog. ----
  let sleeper = null;  // { due, resolve }
  let paintOnSleep = false;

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
    resolve();
  }

  setInterval(() => {
    if (sleeper && performance.now() >= sleeper.due + 50) wakeSleeper();
  }, 100);

  // ---- the browser's turn: a message to ourselves, answered as soon as the
  // browser has painted and handled input, with no timer's minimum delay ----
  const turnChannel = new MessageChannel();
  const turnWaiters = [];
  turnChannel.port1.onmessage = () => { const resume = turnWaiters.shift(); if (resume) resume(); };
  function yieldToBrowser() {
    return new Promise((resolve) => {
      turnWaiters.push(resolve);
      turnChannel.port2.postMessage(0);
    });
  }

  // ---- the program ----
  let running = false;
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
  const args = settingsAsArguments(location.search.slice(1));

  window.zaxPage = {
    screenWrite, screenClear, nextKey, modeSet, frameReady, yieldToBrowser, sleep,
    audioOpen(rate) {
      audioRate = rate;
      audioOpen = true;
      return true;
    },
    audioWrite: audioWriteSamples,
    audioPlayed,
    audioClose() {
      if (audio && audio.state === "running") scheduleBatch();
      audioOpen = false;
    },
    finished(status) {
      running = false;
      window.zaxamator.exitStatus = status;
      modeSet(3);
    },
  };

  // The interface tests and outside checks use.
  window.zaxamator = {
    exitStatus: null,  // the program's exit status once it has ended
    frameLog() {
      if (!Module.FS) return "";
      if (running) Module._zax_flush_frame_log();
      try {
        return Module.FS.readFile("/frame-log.txt", { encoding: "utf8" });
      } catch (error) {
        return "";
      }
    },
    screenText() { return lines.join("\n"); },
    platformTick() { return running ? Module._zax_platform_tick() : -1; },
    shownTick() { return shownTick; },
    audioState() { return audio ? audio.state : "none"; },
    audioFramesReceived() { return framesReceived; },
    audioFramesScheduled() { return framesReceived - framesDropped; },
  };

  window.Module = {
    arguments: args,
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
    preRun: [() => { running = true; }],
    noExitRuntime: true,
  };
})();
