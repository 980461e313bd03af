// The look of a VGA monitor in the page: the 320x200 picture drawn with
// WebGL 2 at the device pixels of the picture's rectangle, the way the tube
// showed it.  The native program's crt_look (src/viewer/crt_look.cpp) is the
// reference; this is the same arithmetic in floating point, step by step:
//
//   1. the signal: each pixel through the tube's gamma (2.5 where a panel has
//      2.2), and a tenth of it leaking into each neighbour (320x200);
//   2. halation: the light (signal squared) of each 4x4 block (80x50), box
//      blurred twice each way over 2 blocks, a little of it added back;
//   3. each output pixel: its column between two source pixels with a
//      softened step, the two nearest scanlines (400, 200 or none, by the
//      output's height) with a profile that widens with brightness, the
//      halation, the aperture grille at the output's pixel pitch, a gain.
//
// The reference works in 16-bit fixed point; the steps here keep its
// quantised constants (the weights, the profile's a and b, the grille's
// levels) and its rounding of the final level, so the two differ only where
// a fixed-point truncation and a float land on either side of a half: by 1,
// rarely 2, per channel.
//
//   const renderer = zaxCrtLook.create(canvas);   // null without WebGL 2
//   renderer.draw(rgbaBytes);                     // 320 * 200 * 4, at canvas.width x height
//                                                 // (at most renderer.maxSize each way)
"use strict";

window.zaxCrtLook = (function () {
  const sourceWidth = 320, sourceHeight = 200;
  const haloWidth = 80, haloHeight = 50;

  // The constants of the reference, as it quantises them.
  const q13 = 8192;
  const tubeGamma = 2.5 / 2.2;
  const leakSide = Math.round(0.1 * 65536), leakMiddle = 65535 - 2 * leakSide;
  const profileTop = 1.5, radiusDark = 0.5, radiusBright = 0.62;
  const halationStrength = Math.round(0.12 * 65536);
  const blurReciprocal = Math.floor(65536 / 5);  // radius 2: five blocks
  const calibrationGrey = 0.4;

  // Where the look puts scanlines and the grille at an output size.
  function plan(width, height) {
    const rows = height / sourceHeight, columns = width / sourceWidth;
    return {
      scanlines: rows >= 5 ? 2 * sourceHeight : rows >= 3 ? sourceHeight : 0,
      maskPeriod: columns >= 4 ? 3 : columns >= 2 ? 2 : 0,
      maskDim: Math.min(0.25, 0.05 * columns),
    };
  }

  // The beam's profile at distance d (scanlines) averaged over an output row
  // of height h: t = clamp(a + b * brightness), a and b in Q13.
  function profile(d, h) {
    const d2 = d * d + h * h / 12;
    const dark = 1 / (radiusDark * radiusDark), bright = 1 / (radiusBright * radiusBright);
    const a = profileTop * (1 - d2 * dark), b = profileTop * d2 * (dark - bright);
    return [Math.min(32767, Math.max(-32768, Math.round(a * q13))),
            Math.min(32767, Math.max(0, Math.round(b * q13)))];
  }

  // Where output pixel i of n falls on a row of m samples: the sample at or
  // before its centre and the fraction of the way to the next (0 at the ends).
  function sample(i, n, m) {
    const u = (i + 0.5) * m / n - 0.5;
    const k = Math.floor(u);
    if (k < 0) return [0, 0];
    if (k >= m - 1) return [m - 1, 0];
    return [k, u - k];
  }

  function maskFactor(p, x, channel) {  // channel 0 red, 1 green, 2 blue
    if (p.maskPeriod === 3) return x % 3 === channel ? 1 : 1 - p.maskDim;
    if (p.maskPeriod === 2) return (x % 2 === 0 ? channel !== 1 : channel === 1) ? 1 : 1 - p.maskDim;
    return 1;
  }

  // The gain that keeps the show's mean grey as bright as the sharp picture,
  // over this size's own rows and columns (the reference's loop, in doubles).
  function gainFor(width, height, p) {
    const signal = Math.pow(calibrationGrey, tubeGamma);
    const n = p.scanlines;
    const t = (a, b) => Math.min(1, Math.max(0, (a + b * signal) / q13));
    let light = 0;
    for (let y = 0; y < height; ++y) {
      if (n === 0) {
        light += signal * t(q13, 0);
        continue;
      }
      const position = (y + 0.5) * n / height - 0.5;
      const j = Math.floor(position), d = position - j, h = n / height;
      const [a1, b1] = j < 0 ? [-32768, 0] : profile(d, h);
      const [a2, b2] = j + 1 >= n ? [-32768, 0] : profile(1 - d, h);
      light += signal * (t(a1, b1) + t(a2, b2));
    }
    light = light / height + 0.12 * signal * signal;
    let grille = 0;
    for (let x = 0; x < width; ++x)
      for (let c = 0; c < 3; ++c) grille += maskFactor(p, x, c);
    grille /= 3 * width;
    return Math.min(2, Math.max(1, calibrationGrey / (light * grille)));
  }

  const vertexShader = `#version 300 es
in vec2 corner;
void main() { gl_Position = vec4(corner, 0.0, 1.0); }`;

  // 1. The signal: gamma and leak, in Q16 steps as the reference takes them.
  const signalShader = `#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D frame;
out vec4 result;
const float side = ${leakSide}.0 / 65536.0, middle = ${leakMiddle}.0 / 65536.0;
vec3 tone(ivec2 at) {
  vec3 c = texelFetch(frame, clamp(at, ivec2(0), ivec2(${sourceWidth - 1}, ${sourceHeight - 1})), 0).rgb;
  return floor(65535.0 * pow(c, vec3(${tubeGamma})) + 0.5) / 65536.0;
}
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  vec3 v = tone(at - ivec2(1, 0)) * side + tone(at) * middle + tone(at + ivec2(1, 0)) * side;
  result = vec4(v, 0.0);
}`;

  // 2a. The light of each 4x4 block: the mean of the signal squared.
  const blockShader = `#version 300 es
precision highp float;
uniform highp sampler2D signal;
out vec4 result;
void main() {
  ivec2 at = 4 * ivec2(gl_FragCoord.xy);
  vec3 sum = vec3(0.0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      vec3 v = texelFetch(signal, at + ivec2(x, y), 0).rgb;
      sum += v * v;
    }
  result = vec4(sum / 16.0, 0.0);
}`;

  // 2b. A box blur over 5 blocks, black beyond the edges; `scale` on the last pass.
  const blurShader = `#version 300 es
precision highp float;
uniform highp sampler2D blocks;
uniform ivec2 direction;
uniform float scale;
out vec4 result;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy);
  ivec2 size = ivec2(${haloWidth}, ${haloHeight});
  vec3 sum = vec3(0.0);
  for (int i = -2; i <= 2; ++i) {
    ivec2 p = at + i * direction;
    if (all(greaterThanEqual(p, ivec2(0))) && all(lessThan(p, size)))
      sum += texelFetch(blocks, p, 0).rgb;
  }
  result = vec4(sum * (${blurReciprocal}.0 / 65536.0) * scale, 0.0);
}`;

  // 3. Every output pixel.  What depends on its column alone (the two
  // source pixels and the step's weight, the grille) and on its row alone
  // (the scanlines, their profile, the halation's row) comes from two small
  // tables the page works out in doubles for each size, as the reference
  // does: the shader only fetches and mixes.
  const lookShader = `#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D signal;
uniform highp sampler2D halo;
uniform highp sampler2D columns;  // x: (pixel, weight of the next, halation's u, -), (grille r, g, b, -)
uniform highp sampler2D rows;     // y: (scanline rows 1 and 2, halation's v, -), (a1, b1, a2, b2)
uniform int height;
out vec4 result;

void main() {
  int x = int(gl_FragCoord.x);
  int y = height - 1 - int(gl_FragCoord.y);  // the canvas's rows run up
  vec4 column = texelFetch(columns, ivec2(x, 0), 0);
  vec3 mask = texelFetch(columns, ivec2(x, 1), 0).rgb;
  vec4 row = texelFetch(rows, ivec2(y, 0), 0);
  vec4 profile = texelFetch(rows, ivec2(y, 1), 0);
  int source = int(column.x), next = min(source + 1, ${sourceWidth - 1});
  int row1 = int(row.x), row2 = int(row.y);
  // The two scanlines' signal at this column: the step between two pixels
  // softened over half a pixel.
  vec3 c1 = texelFetch(signal, ivec2(source, row1), 0).rgb * (1.0 - column.y - 1.0 / 65536.0) +
            texelFetch(signal, ivec2(next, row1), 0).rgb * column.y;
  vec3 c2 = texelFetch(signal, ivec2(source, row2), 0).rgb * (1.0 - column.y - 1.0 / 65536.0) +
            texelFetch(signal, ivec2(next, row2), 0).rgb * column.y;
  // The beam's profile widens with brightness: t = clamp(a + b * c).
  vec3 t1 = clamp(profile.x + profile.y * c1, 0.0, 1.0);
  vec3 t2 = clamp(profile.z + profile.w * c2, 0.0, 1.0);
  vec3 glow = texture(halo, vec2(column.z, row.z)).rgb;
  vec3 light = c1 * t1 + c2 * t2 + glow;
  vec3 level = min(floor(min(light, 32767.0 / 16384.0) * mask / 2.0 + 0.5), 255.0);
  result = vec4(level / 255.0, 1.0);
}`;

  function create(canvas) {
    let gl = null;
    try {
      gl = canvas.getContext("webgl2", { alpha: false, antialias: false, depth: false,
                                         stencil: false, preserveDrawingBuffer: false });
    } catch (error) {
      gl = null;
    }
    // The signal and the halation are kept in half floats, which WebGL 2
    // draws into only with this extension.
    if (!gl || !gl.getExtension("EXT_color_buffer_float")) return null;

    function program(fragment) {
      const made = gl.createProgram();
      for (const [type, source] of [[gl.VERTEX_SHADER, vertexShader], [gl.FRAGMENT_SHADER, fragment]]) {
        const shader = gl.createShader(type);
        gl.shaderSource(shader, source);
        gl.compileShader(shader);
        if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS))
          throw new Error("crt look: " + gl.getShaderInfoLog(shader));
        gl.attachShader(made, shader);
      }
      gl.bindAttribLocation(made, 0, "corner");
      gl.linkProgram(made);
      if (!gl.getProgramParameter(made, gl.LINK_STATUS))
        throw new Error("crt look: " + gl.getProgramInfoLog(made));
      const uniforms = {};
      for (let i = 0, n = gl.getProgramParameter(made, gl.ACTIVE_UNIFORMS); i < n; ++i) {
        const name = gl.getActiveUniform(made, i).name;
        uniforms[name] = gl.getUniformLocation(made, name);
      }
      return { made, uniforms };
    }

    function texture(width, height, format, type, filter) {
      const made = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, made);
      gl.texStorage2D(gl.TEXTURE_2D, 1, format, width, height);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, filter);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, filter);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
      gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
      return made;
    }

    function target(width, height, filter) {
      const made = texture(width, height, gl.RGBA16F, gl.HALF_FLOAT, filter);
      const framebuffer = gl.createFramebuffer();
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, made, 0);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) !== gl.FRAMEBUFFER_COMPLETE)
        throw new Error("crt look: no half-float target");
      return { texture: made, framebuffer, width, height };
    }

    let programs, frame, signal, halo, blur, corners;
    try {
      programs = { signal: program(signalShader), block: program(blockShader),
                   blur: program(blurShader), look: program(lookShader) };
      frame = texture(sourceWidth, sourceHeight, gl.RGBA8, gl.UNSIGNED_BYTE, gl.NEAREST);
      signal = target(sourceWidth, sourceHeight, gl.NEAREST);
      halo = target(haloWidth, haloHeight, gl.LINEAR);   // drawn between its blocks' centres
      blur = target(haloWidth, haloHeight, gl.NEAREST);
      corners = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, corners);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    } catch (error) {
      console.warn(String(error.message || error));
      return null;
    }
    // The largest canvas the tables and the viewport allow.
    const maxSize = Math.min(gl.getParameter(gl.MAX_TEXTURE_SIZE), ...gl.getParameter(gl.MAX_VIEWPORT_DIMS));
    gl.disable(gl.DITHER);  // the levels are exact: no dithering of them on the way out
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);

    // The size's tables (see lookShader), made again when the size changes.
    let sizeKey = "";
    let columnTable = null, rowTable = null;
    function table(previous, width) {
      if (previous) gl.deleteTexture(previous);
      return texture(width, 2, gl.RGBA32F, gl.FLOAT, gl.NEAREST);
    }
    function prepare(width, height) {
      const key = width + "x" + height;
      if (key === sizeKey) return;
      sizeKey = key;
      const p = plan(width, height);
      const gain = gainFor(width, height, p);
      const columns = new Float32Array(width * 8);
      for (let x = 0; x < width; ++x) {
        const [source, f] = sample(x, width, sourceWidth);
        const s = Math.min(1, Math.max(0, (f - 0.5) / 0.5 + 0.5));
        columns[4 * x] = source;
        columns[4 * x + 1] = Math.round(65535 * s * s * (3 - 2 * s)) / 65536;
        columns[4 * x + 2] = (x + 0.5) / width;
        for (let c = 0; c < 3; ++c)
          columns[4 * width + 4 * x + c] = Math.round(Math.min(2, gain * maskFactor(p, x, c)) * 510);
      }
      const rows = new Float32Array(height * 8);
      const n = p.scanlines;
      for (let y = 0; y < height; ++y) {
        const nearest = Math.min(sourceHeight - 1, Math.floor((y + 0.5) * sourceHeight / height));
        let row1, row2, a1, b1, a2, b2;
        if (n === 0) {  // no scanlines: the nearest row, whole
          row1 = row2 = nearest;
          [a1, b1, a2, b2] = [q13, 0, -32768, 0];
        } else {
          const position = (y + 0.5) * n / height - 0.5;
          const j = Math.floor(position), d = position - j, h = n / height;
          [a1, b1] = j < 0 ? [-32768, 0] : profile(d, h);
          [a2, b2] = j + 1 >= n ? [-32768, 0] : profile(1 - d, h);
          row1 = Math.floor(Math.min(Math.max(j, 0), n - 1) * sourceHeight / n);
          row2 = Math.floor(Math.min(Math.max(j + 1, 0), n - 1) * sourceHeight / n);
        }
        rows.set([row1, row2, (nearest + 0.5) / sourceHeight, 0], 4 * y);
        rows.set([a1 / q13, b1 / q13, a2 / q13, b2 / q13], 4 * height + 4 * y);
      }
      columnTable = table(columnTable, width);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, 2, gl.RGBA, gl.FLOAT, columns);
      rowTable = table(rowTable, height);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, height, 2, gl.RGBA, gl.FLOAT, rows);
    }

    function pass(into, which, textures, set) {
      gl.bindFramebuffer(gl.FRAMEBUFFER, into ? into.framebuffer : null);
      gl.viewport(0, 0, into ? into.width : canvas.width, into ? into.height : canvas.height);
      gl.useProgram(which.made);
      let unit = 0;
      for (const [name, made] of Object.entries(textures)) {
        gl.activeTexture(gl.TEXTURE0 + unit);
        gl.bindTexture(gl.TEXTURE_2D, made);
        gl.uniform1i(which.uniforms[name], unit++);
      }
      if (set) set(which.uniforms);
      gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
    }

    // A graphics processor still busy with the last picture (a slow one, or
    // a software renderer) would stall the page's main thread, where the
    // show runs, on the next: that picture is skipped instead.
    let fence = null;
    function busy() {
      if (!fence) return false;
      if (gl.getSyncParameter(fence, gl.SYNC_STATUS) !== gl.SIGNALED) return true;
      gl.deleteSync(fence);
      fence = null;
      return false;
    }

    // The 320x200 picture (RGBA bytes, top row first) at the canvas's size;
    // false when skipped (the last one still being drawn, unless `always`).
    function draw(rgba, always = false) {
      const width = canvas.width, height = canvas.height;
      if (!width || !height || width > maxSize || height > maxSize) return false;
      if (busy() && !always) return false;
      prepare(width, height);
      gl.bindTexture(gl.TEXTURE_2D, frame);
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, sourceWidth, sourceHeight, gl.RGBA, gl.UNSIGNED_BYTE, rgba);
      pass(signal, programs.signal, { frame });
      pass(halo, programs.block, { signal: signal.texture });
      // Two blurs each way, from one target to the other: the fourth ends in `halo`.
      const steps = [[1, 0], [0, 1], [1, 0], [0, 1]];
      let from = halo, to = blur;
      steps.forEach(([sx, sy], i) => {
        const last = i === steps.length - 1;
        pass(to, programs.blur, { blocks: from.texture }, (u) => {
          gl.uniform2i(u.direction, sx, sy);
          gl.uniform1f(u.scale, last ? halationStrength / 65536 : 1);
        });
        [from, to] = [to, from];
      });
      pass(null, programs.look, { signal: signal.texture, halo: halo.texture, columns: columnTable,
                                  rows: rowTable }, (u) => gl.uniform1i(u.height, height));
      if (fence) gl.deleteSync(fence);
      fence = gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0);
      gl.flush();
      return true;
    }

    // What the canvas shows, as RGBA bytes top row first (read in the task
    // that drew it: the browser may clear the canvas once it has shown it).
    function read() {
      const width = canvas.width, height = canvas.height;
      const pixels = new Uint8Array(width * height * 4);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
      gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
      const flipped = new Uint8Array(pixels.length), row = width * 4;
      for (let y = 0; y < height; ++y)
        flipped.set(pixels.subarray((height - 1 - y) * row, (height - y) * row), y * row);
      return flipped;
    }

    function lost() { return gl.isContextLost(); }

    return { draw, read, lost, maxSize };
  }

  return { create, plan };
})();
