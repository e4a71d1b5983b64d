// Times the web page's converter, the WebAssembly module its worker runs,
// under Node (V8, as in Chromium): node bench/wasm_convert.mjs
// build-web/trovane_web.js RUNS FILE... prints, for each file, the median
// time of RUNS conversions of it in milliseconds, by trovane_convert over
// the file's bytes in the module's memory, as in the page.
import { readFileSync } from "node:fs";
import { basename } from "node:path";
import { createRequire } from "node:module";

const [moduleScript, runsText, ...files] = process.argv.slice(2);
const createTrovane = createRequire(import.meta.url)(moduleScript);
const converter = await createTrovane({ wasmBinary: readFileSync(moduleScript.replace(/\.js$/, ".wasm")) });
for (const file of files) {
  const name = basename(file);
  const bytes = readFileSync(file);
  const nameBytes = new TextEncoder().encode(`${name}\0`);
  const times = [];
  for (let run = 0; run < Number(runsText); ++run) {
    const start = performance.now();
    const input = converter._malloc(Math.max(bytes.length, 1));
    const namePointer = converter._malloc(nameBytes.length);
    converter.HEAPU8.set(bytes, input);
    converter.HEAPU8.set(nameBytes, namePointer);
    const result = converter._trovane_convert(input, bytes.length, namePointer, 0);
    const status = result === 0 ? 1 : converter.HEAPU32[result >>> 2];
    converter._free(input);
    converter._free(namePointer);
    converter._trovane_release(result);
    times.push(performance.now() - start);
    if (status !== 0) throw new Error(`${name}: status ${status}`);
  }
  times.sort((a, b) => a - b);
  console.log(`${name} ${times[times.length >> 1].toFixed(2)}`);
}
