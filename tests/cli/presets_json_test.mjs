// formix presets --json against formix render --preset: every effect's
// listed formulas and slider values, given as plain options, render the
// bytes --preset renders, and each object has the fields other programs
// read.
// Usage: node presets_json_test.mjs FORMIX
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";

const formix = process.argv[2];
const folder = mkdtempSync(join(tmpdir(), "formix-presets-"));
let passed = 0, failed = 0;

function check(name, test) {
  try { test(); passed++; } catch (error) { failed++; console.error(`FAIL ${name}: ${error.message}`); }
}

try {
  // No user presets: the built-in gallery alone.
  const env = { ...process.env, XDG_DATA_HOME: folder };
  const run = (args) => execFileSync(formix, args, { env, maxBuffer: 1 << 26 });
  const presets = JSON.parse(run(["presets", "--json"]).toString());
  assert.ok(presets.length > 0, "no presets listed");

  // A frame of every byte value, so each formula meets every kind of pixel.
  const width = 33, height = 21, input = join(folder, "in.raw");
  const bytes = Buffer.alloc(width * height * 4);
  for (let k = 0; k < bytes.length; k++) bytes[k] = (k * 37 + (k >> 7) * 11) & 255;
  writeFileSync(input, bytes);
  const frame = ["--size", `${width}x${height}`, "--time", "7", "--total", "20", "-q"];

  for (const preset of presets) {
    check(preset.name, () => {
      for (const key of ["name", "title", "category", "description"])
        assert.equal(typeof preset[key], "string", `${key} is not a string`);
      assert.equal(typeof preset.single, "boolean");
      assert.deepEqual(Object.keys(preset.formulas), ["blue", "green", "red", "alpha"]);
      for (const slider of preset.sliders) {
        assert.ok(Number.isInteger(slider.index) && slider.index >= 0 && slider.index < 8);
        assert.ok(Number.isInteger(slider.value) && slider.value >= 0 && slider.value <= 255);
        assert.equal(typeof slider.label, "string");
      }
      const byPreset = join(folder, `${preset.name}-preset.raw`);
      const byFormulas = join(folder, `${preset.name}-formulas.raw`);
      run(["render", ...frame, "--preset", preset.name, input, byPreset]);
      const formulas = preset.single
        ? ["--single", preset.formulas.alpha]
        : ["-b", preset.formulas.blue, "-g", preset.formulas.green, "-r", preset.formulas.red,
           "-a", preset.formulas.alpha];
      const sliders = preset.sliders.flatMap((s) => ["--slider", `${s.index}=${s.value}`]);
      run(["render", ...frame, ...formulas, ...sliders, input, byFormulas]);
      assert.ok(readFileSync(byPreset).equals(readFileSync(byFormulas)), "the bytes differ");
    });
  }
} finally {
  rmSync(folder, { recursive: true, force: true });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
