// docs/gallery.md's effects section and its pictures, made from the presets
// by the formix tool itself:
//   node scripts/gallery.mjs FORMIX            writes the pictures, the manifest and the section
//   node scripts/gallery.mjs FORMIX --check    fails when any of them is missing or stale
//   node scripts/gallery.mjs FORMIX --speed    writes the speed section from formix bench --presets
//
// Every effect runs over one photograph (docs/pictures/gallery/photo.png),
// shown as a JPEG beside it; time effects as an animated WebP of 16 frames.
// Keying effects run over the same photograph with its table turned into a
// green screen (green-screen.png, made here by formix from the photo), and
// are shown over a chequerboard where they made the picture transparent. The manifest
// keeps a digest of each effect's raw frames, so a changed preset makes
// its picture stale even when nobody looks at the picture.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const [formix, mode = "write"] = process.argv.slice(2);
if (!formix || !["write", "--check", "--speed"].includes(mode)) {
  console.error("usage: node scripts/gallery.mjs FORMIX [--check | --speed]");
  process.exit(2);
}
const pictures = join(root, "docs/pictures/gallery");
const photo = join(pictures, "photo.png");
const greenScreen = join(pictures, "green-screen.png");
const manifestPath = join(pictures, "manifest.txt");
const pagePath = join(root, "docs/gallery.md");
const animationFrames = 16;

// The built-in gallery alone: a user's own presets stay out of the docs.
const scratch = mkdtempSync(join(tmpdir(), "formix-gallery-"));
const env = { ...process.env, XDG_DATA_HOME: scratch };
const run = (args) => execFileSync(formix, args, { env, maxBuffer: 1 << 28 });

function pictureName(preset) {
  return preset.category === "time" ? `${preset.name}.webp` : `${preset.name}.jpg`;
}

function sourceOf(preset) { return preset.category === "key" ? greenScreen : photo; }

// The photo's table as a lit green screen: outside an ellipse around the
// cup and saucer, green whose brightness follows the wood's, blended over
// four pixels at the edge.
const kScreenWeight = "min(max((c2m((x - 142) * 19 / 21, y - 97) - 92) * 64, 0), 255)";
const kScreenFormulas = ["-b", `mix(b, 55 + i / 8, ${kScreenWeight}, 255)`,
                         "-g", `mix(g, 150 + i / 4, ${kScreenWeight}, 255)`,
                         "-r", `mix(r, 30 + i / 10, ${kScreenWeight}, 255)`];

// What transparent parts of a keyed picture are shown over.
function chequerboard() {
  const zeros = join(scratch, "zeros.raw"), board = join(scratch, "chequerboard.png");
  writeFileSync(zeros, Buffer.alloc(300 * 200 * 4));
  const shade = "((x / 10 + y / 10) & 1) ? 190 : 240";
  run(["render", "-q", "--size", "300x200", "-b", shade, "-g", shade, "-r", shade, "-a", "255", zeros, board]);
  return board;
}

// The effect's raw frames over its source: one, or the animation's.
function rawFrames(preset) {
  const out = join(scratch, `${preset.name}.raw`);
  const frames = preset.category === "time" ? ["--frames", String(animationFrames)] : [];
  run(["render", "-q", "--preset", preset.name, ...frames, sourceOf(preset), out]);
  return out;
}

function digest(path) {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

function writePicture(preset, board) {
  const target = join(pictures, pictureName(preset));
  if (preset.category === "key") {
    const keyed = join(scratch, `${preset.name}.png`);
    run(["render", "-q", "--preset", preset.name, greenScreen, keyed]);
    execFileSync("ffmpeg", ["-v", "error", "-y", "-i", board, "-i", keyed, "-filter_complex", "overlay=format=auto",
                            "-q:v", "3", target]);
    return;
  }
  if (preset.category !== "time") {
    run(["render", "-q", "--preset", preset.name, photo, target]);
    return;
  }
  const frames = join(scratch, `${preset.name}-%02d.png`);
  run(["render", "-q", "--preset", preset.name, "--frames", String(animationFrames), photo, frames]);
  execFileSync("ffmpeg", ["-v", "error", "-y", "-framerate", "8", "-i", frames, "-c:v", "libwebp_anim", "-q:v", "75",
                          "-loop", "0", target]);
}

// The categories in the order and with the titles formix presets uses
// (engine/preset_library.cpp); a category missing here fails the check.
function categoryTitles() {
  return [["colour", "Colour and tone"], ["detail", "Blur, sharpen and edges"],
          ["distort", "Distort and geometry"], ["stylize", "Stylize and retro"], ["light", "Light and lens"],
          ["key", "Keying and alpha"], ["time", "Time and animation"], ["pattern", "Patterns and generators"]];
}

function slidersText(preset) {
  if (preset.sliders.length === 0) return "No sliders.";
  return "Sliders: " + preset.sliders.map((s) => `${s.index} ${s.label} (${s.value})`).join(", ") + ".";
}

function effectsSection(presets) {
  const known = new Set(categoryTitles().map(([name]) => name));
  for (const preset of presets)
    if (!known.has(preset.category)) throw new Error(`${preset.name}: category ${preset.category} has no title here`);
  const lines = [`${presets.length} effects in ${new Set(presets.map((p) => p.category)).size} categories.`, ""];
  for (const [category, title] of categoryTitles()) {
    const members = presets.filter((p) => p.category === category);
    if (members.length === 0) continue;
    lines.push(`### ${title}`, "");
    for (const preset of members) {
      const note = preset.category === "time" ? ` (frames 0 to ${animationFrames - 1}, T = ${animationFrames - 1})` : "";
      const before = preset.category === "key" ? "green-screen.png" : "photo.png";
      const after = preset.category === "key" ? " (transparent parts over a chequerboard)" : note;
      lines.push(`#### ${preset.title} (\`${preset.name}\`)`, "", preset.description, "", slidersText(preset), "",
                 `| before | after${after} |`, "|---|---|",
                 `| ![before](pictures/gallery/${before}) | ![${preset.title}](pictures/gallery/${pictureName(preset)}) |`,
                 "");
    }
  }
  return lines.join("\n");
}

// Replaces the text between <!-- NAME --> and <!-- end NAME --> in the page.
function withSection(page, name, text) {
  const start = `<!-- ${name} -->`, end = `<!-- end ${name} -->`;
  const from = page.indexOf(start), to = page.indexOf(end);
  if (from < 0 || to < from) throw new Error(`docs/gallery.md has no ${start} ... ${end} section`);
  return page.slice(0, from + start.length) + "\n" + text + "\n" + page.slice(to);
}

function greenScreenRaw() {
  const out = join(scratch, "green-screen.raw");
  run(["render", "-q", ...kScreenFormulas, photo, out]);
  return out;
}

function manifestText(presets) {
  const lines = [`green-screen green-screen.png ${digest(greenScreenRaw())}`];
  for (const preset of presets) lines.push(`${preset.name} ${pictureName(preset)} ${digest(rawFrames(preset))}`);
  return lines.join("\n") + "\n";
}

function speedSection() {
  const bench = JSON.parse(run(["bench", "--presets", "--json", "--runs", "5"]).toString());
  const byPreset = new Map();
  for (const result of bench.results) {
    if (!byPreset.has(result.workload)) byPreset.set(result.workload, {});
    byPreset.get(result.workload)[result.threads] = result;
  }
  const threads = [...new Set(bench.results.map((r) => r.threads))].sort((a, b) => a - b);
  const megapixels = (bench.frame[0] * bench.frame[1]) / 1e6;
  const lines = [`Measured with \`formix bench --presets\`: ${bench.frame[0]}x${bench.frame[1]} frames, the median of ` +
                 `${bench.runs} runs, megapixels a second (4K frames a second in brackets).`, "",
                 "| effect | " + threads.map((t) => `${t} thread${t > 1 ? "s" : ""}`).join(" | ") + " | tier |",
                 "|---|" + threads.map(() => "---:").join("|") + "|---|"];
  for (const [name, figures] of byPreset) {
    const cells = threads.map((t) => {
      const mpix = figures[t].mpix_per_s;
      return `${mpix.toFixed(0)} (${(mpix / megapixels).toFixed(0)})`;
    });
    lines.push(`| ${name} | ${cells.join(" | ")} | ${figures[threads[0]].tier ?? "-"} |`);
  }
  return lines.join("\n");
}

let failures = [];
try {
  const presets = JSON.parse(run(["presets", "--json"]).toString());
  // The listing's order is the categories' order; keep it.
  const page = readFileSync(pagePath, "utf8");
  if (mode === "--speed") {
    writeFileSync(pagePath, withSection(page, "speed", speedSection()));
  } else if (mode === "write") {
    run(["render", "-q", ...kScreenFormulas, photo, greenScreen]);
    const board = chequerboard();
    for (const preset of presets) writePicture(preset, board);
    const wanted = new Set(["photo.png", "green-screen.png", "manifest.txt", ...presets.map(pictureName)]);
    for (const name of readdirSync(pictures)) if (!wanted.has(name)) rmSync(join(pictures, name));
    writeFileSync(manifestPath, manifestText(presets));
    writeFileSync(pagePath, withSection(page, "effects", effectsSection(presets)));
  } else {
    for (const name of ["green-screen.png", ...presets.map(pictureName)])
      if (!existsSync(join(pictures, name))) failures.push(`${name} is missing`);
    const recorded = existsSync(manifestPath) ? readFileSync(manifestPath, "utf8").split("\n") : [];
    const current = manifestText(presets).split("\n");
    for (const line of current)
      if (line && !recorded.includes(line)) failures.push(`the picture of ${line.split(" ")[0]} is stale`);
    if (withSection(page, "effects", effectsSection(presets)) !== page) failures.push("docs/gallery.md's effects are stale");
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
if (failures.length) {
  for (const failure of failures) console.error(failure);
  console.error("make them again with scripts/gallery");
  process.exit(1);
}
if (mode === "--check") console.log("docs/gallery.md and its pictures are current");
