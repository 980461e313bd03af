// The look of a VGA monitor in the page: the 320x200 picture drawn with
// WebGL 2 at the device pixels of the picture's rectangle, the way the tube
// showed it.  The native program's crt_look (src/host/crt_look.cpp) is the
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
  const calibrationGrey = 0.2;

  // Where the look puts scanlines and the grille at an output size.
  function plan(width, height) {
    const rows = height / sourceHeight, columns = width / sourceWidth;
    return {
      scanlines: rows >= 7 ? 2 * sourceHeight : rows >= 3 ? sourceHeight : 0,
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

  // 3. Every output pixel.  Positions are worked out in integers, as exact
  // as the reference's doubles: the sample at or before a pixel's centre is
  // floor(((2i + 1) m - n) / 2n) for pixel i of n over m samples.
  const lookShader = `#version 300 es
precision highp float;
precision highp int;
uniform highp sampler2D signal;
uniform highp sampler2D halo;
uniform ivec2 size;        // the output, in pixels
uniform int scanlines;     // 400, 200 or 0
uniform int maskPeriod;    // 3, 2 or 0
uniform vec2 maskLevels;   // the grille's lit and dimmed levels x gain, x 510, rounded
out vec4 result;

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// t = clamp(a + b * brightness) with a and b rounded to Q13.
vec2 profile(float d, float h) {
  float d2 = d * d + h * h / 12.0;
  const float dark = 1.0 / (${radiusDark} * ${radiusDark});
  const float bright = 1.0 / (${radiusBright} * ${radiusBright});
  float a = ${profileTop} * (1.0 - d2 * dark), b = ${profileTop} * d2 * (dark - bright);
  return vec2(clamp(floor(a * 8192.0 + 0.5), -32768.0, 32767.0),
              clamp(floor(b * 8192.0 + 0.5), 0.0, 32767.0)) / 8192.0;
}

// A source row's signal at this column: between two pixels, with the step
// between them softened over half a pixel.
vec3 beam(int row, int column, int next, float weight) {
  vec3 a = texelFetch(signal, ivec2(column, row), 0).rgb;
  vec3 b = texelFetch(signal, ivec2(next, row), 0).rgb;
  return a * ((65535.0 - weight) / 65536.0) + b * (weight / 65536.0);
}

void main() {
  int x = int(gl_FragCoord.x);
  int y = size.y - 1 - int(gl_FragCoord.y);  // the canvas's rows run up

  int u = (2 * x + 1) * ${sourceWidth} - size.x;
  int column = floorDiv(u, 2 * size.x);
  float f = float(u - column * 2 * size.x) / float(2 * size.x);
  if (column < 0) { column = 0; f = 0.0; }
  if (column >= ${sourceWidth - 1}) { column = ${sourceWidth - 1}; f = 0.0; }
  int next = min(column + 1, ${sourceWidth - 1});
  float s = clamp((f - 0.5) / 0.5 + 0.5, 0.0, 1.0);
  float weight = floor(65535.0 * s * s * (3.0 - 2.0 * s) + 0.5);

  int row1, row2;
  vec2 p1, p2;
  if (scanlines == 0) {  // no scanlines: the nearest row, whole
    row1 = row2 = min(${sourceHeight - 1}, ((2 * y + 1) * ${sourceHeight}) / (2 * size.y));
    p1 = vec2(1.0, 0.0);
    p2 = vec2(-4.0, 0.0);
  } else {
    int v = (2 * y + 1) * scanlines - size.y;
    int j = floorDiv(v, 2 * size.y);
    float d = float(v - j * 2 * size.y) / float(2 * size.y);
    float h = float(scanlines) / float(size.y);
    p1 = j < 0 ? vec2(-4.0, 0.0) : profile(d, h);
    p2 = j + 1 >= scanlines ? vec2(-4.0, 0.0) : profile(1.0 - d, h);
    row1 = clamp(j, 0, scanlines - 1) * ${sourceHeight} / scanlines;
    row2 = clamp(j + 1, 0, scanlines - 1) * ${sourceHeight} / scanlines;
  }
  vec3 c1 = beam(row1, column, next, weight), c2 = beam(row2, column, next, weight);
  vec3 t1 = clamp(p1.x + p1.y * c1, 0.0, 1.0), t2 = clamp(p2.x + p2.y * c2, 0.0, 1.0);

  // Halation: of the source row this pixel shows, between the blocks' centres.
  int sourceRow = min(${sourceHeight - 1}, ((2 * y + 1) * ${sourceHeight}) / (2 * size.y));
  vec3 glow = texture(halo, vec2((float(x) + 0.5) / float(size.x),
                                 (float(sourceRow) + 0.5) / ${sourceHeight}.0)).rgb;

  vec3 light = c1 * t1 + c2 * t2 + glow;
  vec3 mask = vec3(maskLevels.x);
  if (maskPeriod == 3) {
    mask = vec3(maskLevels.y);
    mask[x % 3] = maskLevels.x;  // red, green, blue stripes
  } else if (maskPeriod == 2) {
    mask = x % 2 == 0 ? maskLevels.xyx : maskLevels.yxy;  // magenta, then green
  }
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
    gl.disable(gl.DITHER);  // the levels are exact: no dithering of them on the way out
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);

    let sizeKey = "", sizeUniforms = null;
    function prepare(width, height) {
      const key = width + "x" + height;
      if (key === sizeKey) return;
      sizeKey = key;
      const p = plan(width, height);
      const gain = gainFor(width, height, p);
      const level = (factor) => Math.round(Math.min(2, gain * factor) * 510);
      sizeUniforms = { scanlines: p.scanlines, maskPeriod: p.maskPeriod,
                       maskLevels: [level(1), level(p.maskPeriod ? 1 - p.maskDim : 1)] };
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

    // The 320x200 picture (RGBA bytes, top row first) at the canvas's size.
    function draw(rgba) {
      const width = canvas.width, height = canvas.height;
      if (!width || !height) return;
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
      pass(null, programs.look, { signal: signal.texture, halo: halo.texture }, (u) => {
        gl.uniform2i(u.size, width, height);
        gl.uniform1i(u.scanlines, sizeUniforms.scanlines);
        gl.uniform1i(u.maskPeriod, sizeUniforms.maskPeriod);
        gl.uniform2f(u.maskLevels, sizeUniforms.maskLevels[0], sizeUniforms.maskLevels[1]);
      });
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

    return { draw, read, lost };
  }

  return { create, plan };
})();
