// The studio page in a real browser: Debian's chromium, headless, driven by
// playwright-core. Every frame the page shows is held to what `formix
// render` makes of the same input, formulas, sliders and time, read back
// from the page's canvas.
//   node studio_browser_test.mjs FORMIX WRITE_GENERATOR_MODULE [SCREENSHOT_DIR]
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { chromium } from "playwright-core";

const [formix, writeGeneratorModule, screenshotDir] = process.argv.slice(2).map((arg) => path.resolve(arg));
const browserPath = process.env.FORMIX_CHROMIUM || "/usr/bin/chromium";
const work = fs.mkdtempSync(path.join(os.tmpdir(), "formix-studio-"));
const width = 64, height = 48;

function file(name) { return path.join(work, name); }

function run(...args) { return execFileSync(formix, args, { cwd: work, encoding: "latin1" }); }

// The input: a PNG whose every byte but alpha depends on position.
function makeInput() {
  fs.writeFileSync(file("zeros.raw"), Buffer.alloc(width * height * 4));
  run("render", "-q", "--size", `${width}x${height}`, "-b", "(x * 7 + y * 3) & 255", "-g", "(x * y) & 255",
      "-r", "(x ^ y) * 3 & 255", "-a", "255", "zeros.raw", "input.png");
}

// What formix render makes of the input: raw BGRA bytes.
function expected(...options) {
  run("render", "-q", ...options, "input.png", "want.bgra");
  return fs.readFileSync(file("want.bgra"));
}

// A video of the input whose frames differ: red moves on with the frame.
function makeVideo() {
  run("render", "-q", "--frames", "5", "-r", "(r + t * 40) & 255", "input.png", "clip.mkv");
}

// Runs a command line as it stands in bash, in the folder of the input,
// with this formix first on the PATH; the image it writes, as BGRA bytes.
function runLine(line, image) {
  fs.rmSync(file(image), { force: true });
  execFileSync("bash", ["-c", line], { cwd: work, stdio: ["ignore", "pipe", "pipe"],
                                       env: { ...process.env, PATH: path.dirname(formix) + ":" + process.env.PATH } });
  run("render", "-q", image, "shown.bgra");
  return fs.readFileSync(file("shown.bgra"));
}

// Starts `formix studio` and reads the address it prints.
async function startStudio(...args) {
  const child = spawn(formix, ["studio", ...args], { cwd: work, stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk) => { errors += chunk; });
  const lines = readline.createInterface({ input: child.stdout });
  const url = await new Promise((resolve, reject) => {
    lines.on("line", (line) => { const found = line.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/); if (found) resolve(found[0]); });
    child.on("exit", (code) => reject(new Error(`formix studio ended (${code}): ${errors}`)));
    setTimeout(() => reject(new Error("formix studio printed no address")), 15000);
  });
  return { child, url, base: url.replace(/\/\?token=.*/, ""), token: url.replace(/.*token=/, "") };
}

function stopStudio(studio) {
  return new Promise((resolve) => { studio.child.on("exit", resolve); studio.child.kill("SIGINT"); });
}

// Waits until no render is on its way and the page has drawn `frames`
// frames at least.
async function settle(page, frames = 1) {
  await page.waitForFunction((least) => {
    const s = window.formixStudio;
    return s && !s.busy() && s.answered === s.requests && s.renders >= least;
  }, frames, { timeout: 20000 });
}

async function drawnFrames(page) { return page.evaluate(() => window.formixStudio.renders); }

// Types into a control and waits for the frame (or the faults) it brings.
async function change(page, selector, value) {
  const before = await page.evaluate(() => window.formixStudio.requests);
  await page.fill(selector, String(value));
  await page.waitForFunction((b) => window.formixStudio.requests > b, before);
  await settle(page);
}

// The canvas's pixels back from the page, as BGRA bytes. A canvas keeps
// colours multiplied by alpha, so they come back exactly only where alpha
// is 255; frameBytes are the bytes the page drew from.
async function canvasBytes(page) {
  const rgba = await page.evaluate(() => {
    const canvas = document.getElementById("preview");
    return Array.from(canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data);
  });
  const bgra = Buffer.alloc(rgba.length);
  for (let i = 0; i < rgba.length; i += 4) {
    bgra[i] = rgba[i + 2]; bgra[i + 1] = rgba[i + 1]; bgra[i + 2] = rgba[i]; bgra[i + 3] = rgba[i + 3];
  }
  return bgra;
}

async function frameBytes(page) {
  return Buffer.from(await page.evaluate(() => Array.from(window.formixStudio.shown.result)));
}

// The SHA-256 of the bytes the page drew from, for frames too large to
// read back quickly.
async function frameDigest(page) {
  return page.evaluate(async () => Array.from(new Uint8Array(await crypto.subtle.digest("SHA-256", window.formixStudio.shown.result)),
                                              (b) => b.toString(16).padStart(2, "0")).join(""));
}

function digest(bytes) { return crypto.createHash("sha256").update(bytes).digest("hex"); }

function assertSameFrame(got, want, what) {
  assert.equal(got.length, want.length, `${what}: frame size`);
  const first = got.findIndex((byte, i) => byte !== want[i]);
  assert.equal(first, -1, `${what}: byte ${first} (pixel ${first >> 2}, channel ${first & 3}) is ${got[first]}, formix render gives ${want[first]}`);
}

async function download(page, click) {
  const [saved] = await Promise.all([page.waitForEvent("download"), page.click(click)]);
  const target = file(`download-${Date.now()}-${saved.suggestedFilename()}`);
  await saved.saveAs(target);
  return target;
}

// Sets the total, then the time, as a user does with the two controls.
async function setTotalAndTime(page, total, time) {
  await page.fill("#total", String(total));
  await page.dispatchEvent("#total", "change");
  await settle(page);
  await change(page, "#time", time);
}

// Types lines into a formula, pressing Enter between them.
async function typeLines(page, selector, lines) {
  await page.fill(selector, "");
  await page.focus(selector);
  for (const [i, line] of lines.entries()) {
    if (i > 0) await page.keyboard.press("Enter");
    await page.keyboard.type(line);
  }
  await settle(page);
}

// The marked span of formula k, and the editor's text before it.
async function markOf(page, k) {
  return page.evaluate((k) => {
    const mark = document.querySelector(`#backdrop-${k} mark`);
    if (!mark) return null;
    let before = "";
    for (let node = mark.parentNode.firstChild; node !== mark; node = node.nextSibling) before += node.textContent;
    return { before, marked: mark.textContent };
  }, k);
}

async function commandMark(page) {
  return page.evaluate(() => ({ stale: document.getElementById("command").classList.contains("stale"),
                                note: document.getElementById("commandNote").textContent }));
}

async function openStudio(browser, studio) {
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  await page.goto(studio.url);
  await settle(page);
  return page;
}

// --- the cases ---------------------------------------------------------------------

const cases = [];
const test = (name, body) => cases.push({ name, body });

test("without the token there is no page and no answer", async ({ studio, browser }) => {
  for (const address of ["/", "/api/session", "/api/source?time=0", "/?token=0123", "/api/session?token=" + "0".repeat(32)]) {
    const response = await fetch(studio.base + address);
    assert.equal(response.status, 403, address);
  }
  const post = await fetch(studio.base + "/api/render", { method: "POST", body: "{}" });
  assert.equal(post.status, 403);
  const context = await browser.newContext();
  const page = await context.newPage();
  const response = await page.goto(studio.base + "/");
  assert.equal(response.status(), 403);
  assert.equal(await page.locator("#preview").count(), 0);
  await context.close();
});

test("a gallery effect clicked loads its formulas, sliders and labels", async ({ page }) => {
  await page.waitForFunction(() => window.formixStudio.gallery.presets.length > 0 &&
                                   window.formixStudio.gallery.loaded === window.formixStudio.gallery.presets.length,
                             null, { timeout: 60000 });
  const presets = JSON.parse(run("presets", "--json"));
  const groups = await page.locator(".gallery h3").count();
  assert.equal(groups, new Set(presets.map((p) => p.category)).size, "one heading a category");
  assert.equal(await page.locator(".gallery button.effect").count(), presets.length);
  // Each thumbnail was drawn: its canvas is the input made small.
  const sizes = await page.evaluate(() => Array.from(document.querySelectorAll(".gallery canvas"), (c) => `${c.width}x${c.height}`));
  assert.ok(sizes.every((size) => size === "64x48"), `thumbnails: ${sizes.join(" ")}`);
  for (const preset of [presets[0], presets[presets.length - 1]]) {
    const before = await page.evaluate(() => window.formixStudio.requests);
    await page.click(`.gallery button.effect[data-preset="${preset.name}"]`);
    await page.waitForFunction((b) => window.formixStudio.requests > b, before);
    await settle(page);
    const time = await page.evaluate(() => window.formixStudio.state.time);
    const total = await page.evaluate(() => window.formixStudio.state.total);
    const want = expected("--preset", preset.name, "--time", String(time), "--total", String(total));
    assertSameFrame(await frameBytes(page), want, preset.name);
    for (const slider of preset.sliders) {
      assert.equal(await page.inputValue(`#slider-${slider.index}`), String(slider.value), `${preset.name} slider ${slider.index}`);
      assert.equal(await page.textContent(`#sliderLabel-${slider.index}`), slider.label);
    }
    assert.equal(await page.isChecked("#single"), preset.single);
    assert.equal(await page.inputValue("#moduleTitle"), preset.title);
  }
});

test("typing a formula shows what formix render makes", async ({ page }) => {
  await change(page, "#formula-2", "x * 3 + y");
  await change(page, "#formula-0", "(x > 20 ? b : 255 - b) & 255");
  const want = expected("-r", "x * 3 + y", "-b", "(x > 20 ? b : 255 - b) & 255");
  assertSameFrame(await canvasBytes(page), want, "canvas");
  assertSameFrame(await frameBytes(page), want, "frame bytes");
});

test("a formula that does not compile marks its span and keeps the last frame", async ({ page }) => {
  await change(page, "#formula-1", "y * 2");
  const before = await canvasBytes(page);
  const frames = await drawnFrames(page);
  await change(page, "#formula-1", "y * 2 + foo(3)");
  assert.equal(await page.textContent("#backdrop-1 mark"), "foo");
  assert.match(await page.textContent("#fault-1"), /unknown name 'foo'/);
  assert.equal(await drawnFrames(page), frames, "no frame drawn");
  assertSameFrame(await canvasBytes(page), before, "the preview");
  await change(page, "#formula-1", "y * 2 + 1");
  assert.equal(await page.locator("#backdrop-1 mark").count(), 0);
  assertSameFrame(await canvasBytes(page), expected("-g", "y * 2 + 1"), "mended");
});

test("moving a slider changes the frame as the slider's value says", async ({ page }) => {
  await change(page, "#formula-0", "ctl(3)");
  await change(page, "#formula-1", "val(3, 0, 100) + x");
  await change(page, "#formula-2", "map(1, r)");
  for (const [slider, value] of [[3, 77], [2, 200], [3, 255]]) await change(page, `#slider-${slider}`, value);
  assertSameFrame(await canvasBytes(page),
                  expected("-b", "ctl(3)", "-g", "val(3, 0, 100) + x", "-r", "map(1, r)", "--slider", "3=255", "--slider", "2=200"),
                  "sliders");
  assert.equal(await page.textContent("#sliderValue-3"), "255");
});

test("the time slider shows the frame of its time", async ({ page }) => {
  await change(page, "#formula-2", "(t * 20 + x) & 255");
  await change(page, "#formula-0", "T");
  await page.fill("#total", "30");
  await page.dispatchEvent("#total", "change");
  await settle(page);
  await change(page, "#time", 7);
  assert.equal(await page.textContent("#frameNumber"), "7");
  assertSameFrame(await canvasBytes(page), expected("-r", "(t * 20 + x) & 255", "-b", "T", "--time", "7", "--total", "30"), "time 7");
  assert.match(await page.inputValue("#command"),
               /^formix render -b T -g g -r '\(t \* 20 \+ x\) & 255' -a a --time 7 --total 30 input.png out.png$/);
});

test("play steps through the times and pause stops", async ({ page }) => {
  await change(page, "#formula-2", "(t * 9) & 255");
  await page.click("#play");
  await page.waitForFunction(() => Number(document.getElementById("frameNumber").textContent) >= 3);
  await page.click("#play");
  await settle(page);
  const stopped = await page.textContent("#frameNumber");
  await page.waitForTimeout(300);
  assert.equal(await page.textContent("#frameNumber"), stopped, "paused");
  assertSameFrame(await canvasBytes(page), expected("-r", "(t * 9) & 255", "--time", stopped, "--total", "99"),
                  `the frame of time ${stopped}`);
});

test("single-formula mode writes the alpha formula to every byte", async ({ page }) => {
  await change(page, "#formula-3", "(x + y) * 2");
  await page.check("#single");
  await settle(page, 2);
  assert.equal(await page.isVisible("#formula-0"), false, "blue's formula is hidden");
  // Alpha is no longer 255: the bytes the page drew from, not the canvas.
  assertSameFrame(await frameBytes(page), expected("--single", "(x + y) * 2"), "single");
});

test("the inspector shows the source and the result under the pointer", async ({ page }) => {
  await change(page, "#formula-0", "x + 100");
  await page.locator("#preview").scrollIntoViewIfNeeded();
  const box = await page.locator("#preview").boundingBox();
  // The centre of the pixel in column 10, row 5 from the top.
  await page.mouse.move(box.x + (10.5 * box.width) / width, box.y + (5.5 * box.height) / height);
  await page.waitForFunction(() => /source/.test(document.getElementById("inspector").textContent));
  const source = expected();   // the input itself: every formula its own source byte
  const at = (5 * width + 10) * 4;
  const text = await page.textContent("#inspector");
  assert.match(text, new RegExp(`x 10  y ${height - 1 - 5} `));
  assert.match(text, new RegExp(`source b g r a ${Array.from(source.slice(at, at + 4)).join(" ")} `));
  assert.match(text, new RegExp(`result 110 `));
});

test("a settings file saved and loaded again is the same file", async ({ page }) => {
  await change(page, "#formula-0", "x ^ y");
  await change(page, "#formula-3", "a - ctl(5)");
  await change(page, "#slider-5", 42);
  const saved = await download(page, "#save");
  run("settings", "--write", "expected.qvs", "-b", "x ^ y", "-g", await page.inputValue("#formula-1"),
      "-r", await page.inputValue("#formula-2"), "-a", "a - ctl(5)",
      ...(await page.evaluate(() => window.formixStudio.state.sliders)).flatMap((v, j) => ["--slider", `${j}=${v}`]));
  assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(file("expected.qvs")), "the saved file is formix settings' file");

  // Another file changes the page; the saved one brings it back byte for byte.
  run("settings", "--write", "other.qvs", "-b", "255 - b", "--slider", "0=9");
  await page.setInputFiles("#load", file("other.qvs"));
  await page.waitForFunction(() => document.getElementById("formula-0").value === "255 - b");
  await settle(page);
  assertSameFrame(await canvasBytes(page), expected("--settings", file("other.qvs")), "the other file");
  await page.setInputFiles("#load", saved);
  await page.waitForFunction(() => document.getElementById("formula-0").value === "x ^ y");
  await settle(page);
  const again = await download(page, "#save");
  assert.deepEqual(fs.readFileSync(again), fs.readFileSync(saved), "round trip");

  fs.writeFileSync(file("broken.qvs"), "not a settings file");
  await page.setInputFiles("#load", file("broken.qvs"));
  await page.waitForFunction(() => document.getElementById("fileStatus").textContent !== "");
  assert.equal(await page.inputValue("#formula-0"), "x ^ y", "a broken file changes nothing");
});

test("make module downloads a module that formix info reads", async ({ browser, moduleStudio }) => {
  const page = await openStudio(browser, moduleStudio);
  await change(page, "#formula-2", "255 - r");
  await page.fill("#moduleName", "Sunset");
  await page.fill("#moduleTitle", "Evening light");
  await page.fill("#moduleAuthor", "the studio test");
  await page.check("#offer-slider-1");
  await page.fill("#label-slider-1", "Warmth");
  // Map 0 is drawn by sliders 0 and 1: offering it takes slider 1 back.
  await page.check("#offer-map-0");
  assert.equal(await page.isChecked("#offer-slider-1"), false);
  await page.check("#offer-slider-5");
  await page.fill("#label-slider-5", "Glow");
  const module = await download(page, "#makeModule");
  const info = run("info", module);
  assert.match(info, /Sunset/);
  assert.match(info, /Evening light/);
  assert.match(info, /255 - r/);
  assert.match(info, /slider 5: .* offered "Glow"/);
  assert.match(info, /map 0: .* offered ""/);
  assert.match(info, /slider 1: +0 ""/, "slider 1 is not offered, nor its label kept");

  await page.fill("#moduleName", "..\\up");
  await page.click("#makeModule");
  await page.waitForFunction(() => document.getElementById("moduleStatus").className === "fault");
  assert.match(await page.textContent("#moduleStatus"), /module name/);
  await page.context().close();
});

// The command line, run in bash as it stands, writes the frame the preview
// shows: for a still (lines of a formula ending in CR LF, a comment, quotes
// and a backslash), and for a video's frame, past its last one too.
const shownLines = [
  { what: "a still, formulas of two lines with comments", studio: "studio",
    formulas: [[2, "r // brighten\n+ 100"], [3, "a // it's \\ here\n- x"], [0, "x * 3"]], slider: [1, 9],
    total: 30, time: 7, timeWords: "--time 7 --total 30" },
  { what: "a video's frame", studio: "videoStudio", formulas: [[1, "(g + t * 20) & 255"]],
    total: 4, time: 3, timeWords: "--frame 3 --total 4" },
  { what: "a video past its last frame, t counting on", studio: "videoStudio",
    formulas: [[1, "(g + t * 20) & 255"], [2, "r // red as it is"]], total: 40, time: 25,
    timeWords: "--time 21 --frame 4 --total 40" },
];

test("the command line shown writes the frame the preview shows", async ({ browser, ...studios }) => {
  for (const c of shownLines) {
    const page = await openStudio(browser, studios[c.studio]);
    try {
      for (const [k, formula] of c.formulas) await change(page, `#formula-${k}`, formula);
      if (c.slider) await change(page, `#slider-${c.slider[0]}`, c.slider[1]);
      await setTotalAndTime(page, c.total, c.time);
      const line = await page.inputValue("#command");
      assert.ok(line.includes(` ${c.timeWords} `), `${c.what}: ${line}`);
      assert.equal((await commandMark(page)).stale, false, c.what);
      assertSameFrame(runLine(line, "out.png"), await frameBytes(page), `${c.what}: ${line}`);
    } finally {
      await page.context().close();
    }
  }
});

test("lines typed, pasted and loaded end with CR LF, so a comment ends where its line does", async ({ page }) => {
  const formula = "r // brighten\r\n+ 100";
  await typeLines(page, "#formula-2", ["r // brighten", "+ 100"]);
  assert.equal(await page.evaluate(() => window.formixStudio.state.formulas[2]), formula);
  assertSameFrame(await canvasBytes(page), expected("-r", formula), "typed");
  const saved = await download(page, "#save");
  run("settings", "--write", "crlf.qvs", "-r", formula);
  assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(file("crlf.qvs")), "the saved file holds CR LF");

  for (const lineEnd of ["\n", "\r", "\r\n"]) {
    await change(page, "#formula-1", `g // dim${lineEnd}- 50`);
    assert.equal(await page.evaluate(() => window.formixStudio.state.formulas[1]), "g // dim\r\n- 50",
                 JSON.stringify(lineEnd));
  }
  assertSameFrame(await canvasBytes(page), expected("-r", formula, "-g", "g // dim\r\n- 50"), "pasted");

  // A file whose formula ends a line with LF alone: the editor shows the
  // line break, so the formula gets CR LF there.
  run("settings", "--write", "lf.qvs", "-b", "b // note\n+ 1");
  await page.setInputFiles("#load", file("lf.qvs"));
  await page.waitForFunction(() => document.getElementById("formula-0").value === "b // note\n+ 1");
  await settle(page);
  assert.equal(await page.evaluate(() => window.formixStudio.state.formulas[0]), "b // note\r\n+ 1");
  assertSameFrame(await canvasBytes(page), expected("-b", "b // note\r\n+ 1"), "loaded");
});

// A fault is marked on the characters where the compiler stopped, counted
// in the editor's text (LF line ends, UTF-16) from the studio's bytes.
const markedFaults = [
  { lines: ["r + foo"], before: "r + ", marked: "foo", message: "unknown name 'foo'" },
  { lines: ["r + é"], before: "r + ", marked: "é", message: "unexpected 'é' (U+00E9)" },
  { lines: ["r + 😀 + 1"], before: "r + ", marked: "😀", message: "unexpected '😀' (U+1F600)" },
  { lines: ["r // é déjà", "+ foo"], before: "r // é déjà\n+ ", marked: "foo", message: "unknown name 'foo'" },
  { lines: ["r // 😀", "", "+ é"], before: "r // 😀\n\n+ ", marked: "é", message: "unexpected 'é' (U+00E9)" },
];

test("a fault is marked on its characters, on any line", async ({ page }) => {
  for (const c of markedFaults) {
    await typeLines(page, "#formula-2", c.lines);
    assert.deepEqual(await markOf(page, 2), { before: c.before, marked: c.marked }, c.lines.join("⏎"));
    assert.equal(await page.textContent("#fault-2"), c.message);
  }
});

// Longer than a formula's field: a fault of that formula, the part past
// the field marked (an offset inside a character marks all of it).
const tooLong = [
  { formula: "r" + " + 1".repeat(300), from: 1023 },
  { formula: "é".repeat(600), from: 511 },
];

test("a formula too long for its field is marked like any other fault", async ({ page }) => {
  const frames = await drawnFrames(page);
  for (const c of tooLong) {
    const what = `a formula of ${c.formula.length} characters`;
    await change(page, "#formula-0", c.formula);
    assert.equal(await page.textContent("#renderStatus"), "", what);
    assert.match(await page.textContent("#fault-0"), /at most 1023 fit/, what);
    assert.deepEqual(await markOf(page, 0), { before: c.formula.slice(0, c.from), marked: c.formula.slice(c.from) },
                     `${what}: marked from character ${c.from}`);
    assert.equal((await commandMark(page)).stale, true, what);
  }
  assert.equal(await drawnFrames(page), frames, "the preview kept its frame");
  await change(page, "#formula-0", "b");
  assert.equal(await markOf(page, 0), null);
  assert.equal((await commandMark(page)).stale, false);
});

// Any other answer than a frame or faults is said, and marks the command
// line as not shown; the next frame clears both.
const refusals = [
  { what: "a 400 with a message", says: /the studio did not render this frame: 'time' is wrong/,
    answer: (route) => route.fulfill({ status: 400, contentType: "application/json", body: JSON.stringify({ error: "'time' is wrong" }) }) },
  { what: "a 413 of plain text", says: /the body is too large \(HTTP 413\)/,
    answer: (route) => route.fulfill({ status: 413, contentType: "text/plain", body: "the body is too large" }) },
  { what: "no answer", says: /the studio does not answer/, answer: (route) => route.abort("connectionrefused") },
];

test("a render refused or not answered is said until a frame comes", async ({ page }) => {
  for (const [i, c] of refusals.entries()) {
    const frames = await drawnFrames(page);
    await page.route("**/api/render", c.answer);
    await change(page, "#formula-0", `x + ${i}`);
    assert.match(await page.textContent("#renderStatus"), c.says, c.what);
    const mark = await commandMark(page);
    assert.equal(mark.stale, true, c.what);
    assert.match(mark.note, /The preview is not of this line/, c.what);
    assert.equal(await drawnFrames(page), frames, c.what);
    await page.unroute("**/api/render");
    await change(page, "#formula-0", `x + ${i + 10}`);
    assert.equal(await page.textContent("#renderStatus"), "", c.what);
    assert.deepEqual(await commandMark(page), { stale: false, note: "" }, c.what);
    assertSameFrame(await canvasBytes(page), expected("-b", `x + ${i + 10}`), c.what);
  }
});

test("a faulty formula marks the command line until it compiles", async ({ page }) => {
  await change(page, "#formula-1", "g + (");
  const mark = await commandMark(page);
  assert.equal(mark.stale, true);
  assert.match(mark.note, /does not compile/);
  assert.match(await page.inputValue("#command"), /-g 'g \+ \('/);
  await change(page, "#formula-1", "g + 1");
  assert.deepEqual(await commandMark(page), { stale: false, note: "" });
});

test("in single-formula mode a hidden formula's fault is named below the one that runs", async ({ page }) => {
  await change(page, "#formula-0", "b + foo");
  assert.match(await page.textContent("#fault-0"), /unknown name 'foo'/);
  assert.equal(await page.isVisible("#hiddenFaults"), false);
  await page.check("#single");
  await page.waitForFunction(() => !document.getElementById("hiddenFaults").hidden);
  await settle(page);
  assert.match(await page.textContent("#hiddenFaults"), /^blue formula \(hidden: .*\): unknown name 'foo'$/);
  assert.equal(await page.isVisible("#hiddenFaults"), true);
  for (const k of [0, 1, 2]) assert.equal(await page.textContent(`#fault-${k}`), "", `no message on hidden formula ${k}`);
  assert.deepEqual(await commandMark(page), { stale: false, note: "" }, "the hidden formula is not in the line");
  await page.uncheck("#single");
  await settle(page);
  assert.equal(await page.isVisible("#hiddenFaults"), false);
  assert.match(await page.textContent("#fault-0"), /unknown name 'foo'/);
});

// Three pages on one studio, two of them playing: every change of the
// third ends on its own frame, however the renders of the others fall.
test("a page among others playing always ends on its latest formulas", async ({ browser, demoStudio }) => {
  const pages = [];
  try {
    for (let i = 0; i < 3; i++) pages.push(await openStudio(browser, demoStudio));
    const [first, second, third] = pages;
    for (const [k, playing] of [first, second].entries()) {
      for (let c = 0; c < 4; c++) await change(playing, `#formula-${c}`, `rad(d + t * ${k + 3}, m, p) ^ sin(x * y + t)`);
      await playing.click("#play");
    }
    const source = await fetch(`${demoStudio.base}/api/source?time=0`, { headers: { "X-Formix-Token": demoStudio.token } });
    fs.writeFileSync(file("demo.bgra"), Buffer.from(await source.arrayBuffer()));
    for (let i = 0; i < 30; i++) {
      const formula = `(x * ${i + 1} + y) & 255`;
      await change(third, "#formula-2", formula);
      run("render", "-q", "--size", "720x576", "-r", formula, "demo.bgra", "want-demo.bgra");
      assert.equal(await frameDigest(third), digest(fs.readFileSync(file("want-demo.bgra"))), `change ${i + 1}: ${formula}`);
    }
  } finally {
    for (const page of pages) await page.context().close();
  }
});

test("screenshots of the studio", async ({ browser, demoStudio }) => {
  if (!screenshotDir) return;
  const page = await openStudio(browser, demoStudio);
  await change(page, "#formula-0", "map(0, b)");
  await change(page, "#formula-2", "rad(d + val(2, 0, 64) * sin(m * 4) / 512, m, p)");
  await change(page, "#slider-2", 180);
  await change(page, "#slider-1", 60);
  await change(page, "#slider-0", 200);
  await page.mouse.move(700, 300);
  await page.screenshot({ path: path.join(screenshotDir, "studio.png") });
  await change(page, "#formula-1", "g + foo * 2");
  await page.screenshot({ path: path.join(screenshotDir, "studio-fault.png") });
  await page.waitForFunction(() => window.formixStudio.gallery.presets.length > 0 &&
                                   window.formixStudio.gallery.loaded === window.formixStudio.gallery.presets.length,
                             null, { timeout: 120000 });
  const before = await page.evaluate(() => window.formixStudio.requests);
  await page.click('.gallery button.effect[data-preset="kaleidoscope"]');
  await page.waitForFunction((b) => window.formixStudio.requests > b, before);
  await settle(page);
  await page.screenshot({ path: path.join(screenshotDir, "studio-gallery.png"), fullPage: true });
  await page.context().close();
});

// --- running them -------------------------------------------------------------------

async function main() {
  makeInput();
  makeVideo();
  execFileSync(writeGeneratorModule, [file("generator.qlm")]);
  const browser = await chromium.launch({ executablePath: browserPath, headless: true });
  const studio = await startStudio("input.png");
  const moduleStudio = await startStudio("input.png", "--module", "generator.qlm");
  const demoStudio = await startStudio();
  const videoStudio = await startStudio("clip.mkv");
  let failed = 0;
  // Each case on a page of its own, as a user who just opened the studio.
  for (const { name, body } of cases) {
    const page = await openStudio(browser, studio);
    try {
      await body({ page, browser, studio, moduleStudio, demoStudio, videoStudio });
      console.log(`ok    ${name}`);
    } catch (error) {
      failed++;
      console.log(`FAIL  ${name}\n      ${String(error.stack || error).split("\n").slice(0, 6).join("\n      ")}`);
    }
    await page.context().close();
  }
  await browser.close();
  for (const s of [studio, moduleStudio, demoStudio, videoStudio]) await stopStudio(s);
  fs.rmSync(work, { recursive: true, force: true });
  console.log(failed ? `${failed} of ${cases.length} failed` : `all ${cases.length} passed`);
  process.exit(failed ? 1 : 0);
}

main().catch((error) => { console.error(error); process.exit(1); });
