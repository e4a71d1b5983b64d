// Puts the page together: node web/build.mjs BUILD/trovane_web.js OUTDIR
// gives OUTDIR/index.html, style.css and trovane.js. trovane.js holds the
// page's script with the shipped sample and the worker's whole source (the
// converter's module and its WebAssembly, fast-png and fflate), so that the
// page needs no other file and fetches nothing, whether hosted or opened
// from disk.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const { build } = await import("esbuild").catch(() => {
  console.error("esbuild is missing: run npm ci in web/ first (web/build.sh does)");
  process.exit(1);
});
const [moduleScript, outDir] = process.argv.slice(2);
if (!moduleScript || !outDir) {
  console.error("usage: node web/build.mjs BUILD/trovane_web.js OUTDIR");
  process.exit(2);
}
const wasm = readFileSync(moduleScript.replace(/\.js$/, ".wasm"));
// The shipped sample, behind the page's "Try the sample".
const sample = readFileSync(join(here, "..", "examples", "sample.lfl"));

const common = { bundle: true, write: false, format: "iife", target: "es2020", minify: true, legalComments: "none" };
const workerBuild = await build({
  ...common,
  entryPoints: [join(here, "worker.js")],
  alias: { "trovane-module": resolve(moduleScript) },
  external: ["fs", "path", "crypto"], // the module's Node-only branch, never taken in a browser
  define: { TROVANE_WASM_BASE64: JSON.stringify(wasm.toString("base64")) },
  logLevel: "warning",
});
const pageBuild = await build({
  ...common,
  entryPoints: [join(here, "page.js")],
  define: {
    TROVANE_WORKER_SOURCE: JSON.stringify(workerBuild.outputFiles[0].text),
    TROVANE_SAMPLE_BASE64: JSON.stringify(sample.toString("base64")),
  },
  logLevel: "warning",
});

mkdirSync(outDir, { recursive: true });
writeFileSync(join(outDir, "trovane.js"), pageBuild.outputFiles[0].text);
for (const file of ["index.html", "style.css"]) copyFileSync(join(here, file), join(outDir, file));
