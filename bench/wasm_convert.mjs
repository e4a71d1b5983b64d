// Times the web page's converter, the WebAssembly program its worker runs,
// under Node (V8, as in Chromium): node bench/wasm_convert.mjs
// build-web/trovane_web.js RUNS FILE... prints, for each file, the median
// time of RUNS conversions of it in milliseconds, read from and written to
// the in-memory file system as in the page.
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { createRequire } from "node:module";

const [moduleScript, runsText, ...files] = process.argv.slice(2);
const createTrovane = createRequire(import.meta.url)(moduleScript);
const converter = await createTrovane({
  wasmBinary: readFileSync(moduleScript.replace(/\.js$/, ".wasm")),
  print: () => {},
  printErr: (line) => console.error(line),
});
converter.FS.mkdir("/in");
converter.FS.chdir("/in");
for (const file of files) {
  const name = basename(file);
  converter.FS.writeFile(name, readFileSync(file));
  const times = [];
  for (let run = 0; run < Number(runsText); ++run) {
    const stack = converter.stackSave();
    const start = performance.now();
    const status = converter.callMain([name, "/out.pcx"]);
    times.push(performance.now() - start);
    converter.stackRestore(stack);
    if (status !== 0) throw new Error(`${name}: status ${status}`);
  }
  times.sort((a, b) => a - b);
  console.log(`${name} ${times[times.length >> 1].toFixed(2)}`);
  converter.FS.unlink(name);
}
