// The module's encoder as the page's worker calls it (trovane_encode and
// trovane_release_encoding, app/page_interface_web.cpp), run by CTest in
// the WebAssembly build: node web/tests/encoder_module.mjs BUILD/trovane_web.js
// It needs the built module, so the page's own rules (node --test web/tests)
// do not pick it up.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { resolve } from "node:path";

import { encode as encodePng } from "fast-png";

const modulePath = process.argv[2];
if (!modulePath) {
  console.error("usage: node web/tests/encoder_module.mjs BUILD/trovane_web.js");
  process.exit(2);
}
const createTrovane = createRequire(import.meta.url)(resolve(modulePath));
// Given its WebAssembly as bytes, as the worker gives it.
const m = await createTrovane({ wasmBinary: readFileSync(resolve(modulePath).replace(/\.js$/, ".wasm")) });
const utf8 = new TextEncoder();
const text = new TextDecoder();

const kEncoded = 0;
const kUnreadable = 1;
const kRefused = 2;

function place(bytes, name) {
  const input = m._malloc(Math.max(bytes.length, 1));
  const nameBytes = utf8.encode(`${name}\0`);
  const namePointer = m._malloc(nameBytes.length);
  m.HEAPU8.set(bytes, input);
  m.HEAPU8.set(nameBytes, namePointer);
  return [input, namePointer];
}

// The ten words read as the worker reads them, and what they point at copied out.
function encode(bytes, name, png, plain = false) {
  const [input, namePointer] = place(bytes, name);
  const result = m._trovane_encode(input, bytes.length, namePointer, png ? 1 : 0, plain ? 1 : 0);
  m._free(input);
  m._free(namePointer);
  assert.notEqual(result, 0);
  const [kind, message, messageSize, width, height, pixels, stride, lfl, lflSize, palette] = m.HEAPU32.slice(
    result >>> 2,
    (result >>> 2) + 10,
  );
  const heap = m.HEAPU8;
  const rows = [];
  for (let y = 0; kind === kEncoded && y < height; ++y) rows.push([...heap.slice(pixels + y * stride, pixels + y * stride + width)]);
  const answer = {
    kind,
    line: text.decode(heap.slice(message, message + messageSize)),
    width,
    height,
    rows,
    lfl: heap.slice(lfl, lfl + lflSize),
    palette: kind === kEncoded ? [...heap.slice(palette, palette + 48)] : [],
  };
  m._trovane_release_encoding(result);
  return answer;
}

// The program's conversion of an LFL file: its indices and its PCX file.
function convert(lfl, name, plain = false) {
  const [input, namePointer] = place(lfl, name);
  const result = m._trovane_convert(input, lfl.length, namePointer, plain ? 1 : 0);
  m._free(input);
  m._free(namePointer);
  const [status, , , width, height, pixels, stride, pcx, pcxSize] = m.HEAPU32.slice(result >>> 2, (result >>> 2) + 9);
  const rows = [];
  for (let y = 0; y < height; ++y) rows.push([...m.HEAPU8.slice(pixels + y * stride, pixels + y * stride + width)]);
  const answer = { status, rows, pcx: m.HEAPU8.slice(pcx, pcx + pcxSize) };
  m._trovane_release(result);
  return answer;
}

// A picture of all 16 colours with runs and repeats in it, 16 x 3.
const width = 16;
const height = 3;
const indices = Uint8Array.from({ length: width * height }, (_, i) => (i < width ? i % 16 : i < 2 * width ? 5 : (i * 7) % 16));
const rowsOf = (flat) => Array.from({ length: height }, (_, y) => [...flat.subarray(y * width, (y + 1) * width)]);

// The program's 16 colours, as the module gives them with any encoding.
const basePalette = (() => {
  const probe = encode(encodePng({ width: 8, height: 1, depth: 8, channels: 3, data: new Uint8Array(24) }), "black.png", true);
  assert.equal(probe.kind, kEncoded, probe.line);
  return Array.from({ length: 16 }, (_, i) => probe.palette.slice(3 * i, 3 * i + 3));
})();

const indexedPng = (palette, pixels = indices, w = width, h = height) =>
  encodePng({ width: w, height: h, depth: 8, channels: 1, data: pixels, palette });

test("a PNG and the PCX file of its LFL file give the same LFL file, which holds the picture", () => {
  const fromPng = encode(indexedPng(basePalette), "edited.png", true);
  assert.equal(fromPng.kind, kEncoded, fromPng.line);
  assert.deepEqual([fromPng.width, fromPng.height], [width, height]);
  assert.deepEqual(fromPng.rows, rowsOf(indices), "the indices the file will hold");
  // The header stored inverted: width at 4, height at 6.
  assert.equal(fromPng.lfl[4] ^ 0xff, width);
  assert.equal(fromPng.lfl[6] ^ 0xff, height);

  const back = convert(fromPng.lfl, "edited.lfl");
  assert.equal(back.status, 0);
  assert.deepEqual(back.rows, rowsOf(indices));
  const fromPcx = encode(back.pcx, "edited.pcx", false);
  assert.equal(fromPcx.kind, kEncoded, fromPcx.line);
  assert.deepEqual(fromPcx.lfl, fromPng.lfl);
});

test("plain gives the same file with no byte inverted", () => {
  const inverted = encode(indexedPng(basePalette), "a.png", true).lfl;
  const plain = encode(indexedPng(basePalette), "a.png", true, true);
  assert.equal(plain.kind, kEncoded);
  assert.deepEqual(plain.lfl, inverted.map((b) => b ^ 0xff));
  assert.deepEqual(convert(plain.lfl, "a.lfl", true).rows, rowsOf(indices));
});

test("refusals give the program's one line and no file", () => {
  // Colour 9 made one outside the 16, used at (3, 1) and after it.
  const offPalette = basePalette.map((c) => [...c]);
  offPalette[9] = [0x12, 0x34, 0x56];
  const offPixels = new Uint8Array(16 * 2);
  offPixels[16 + 3] = 9;
  offPixels[16 + 10] = 9;
  const cases = [
    { what: "a colour outside the 16", bytes: indexedPng(offPalette, offPixels, 16, 2), name: "off.png", png: true,
      kind: kRefused, line: "Error encoding off.png: colour #123456 at pixel (3, 1) is not one of the 16 LFL colours" },
    { what: "a width not a multiple of 8", bytes: indexedPng(basePalette, new Uint8Array(12), 12, 1), name: "odd.png", png: true,
      kind: kRefused, line: "Error encoding odd.png: its width of 12 pixels is not a multiple of 8" },
    { what: "no PNG", bytes: utf8.encode("not a picture"), name: "junk.png", png: true, kind: kUnreadable, line: "Error reading PNG file junk.png" },
    { what: "no PCX", bytes: indexedPng(basePalette), name: "png-named.pcx", png: false, kind: kUnreadable,
      line: "Error reading PCX file png-named.pcx" },
    { what: "an empty file", bytes: new Uint8Array(0), name: "empty.png", png: true, kind: kUnreadable, line: "Error reading PNG file empty.png" },
  ];
  for (const c of cases) {
    const answer = encode(c.bytes, c.name, c.png);
    assert.equal(answer.kind, c.kind, c.what);
    assert.equal(answer.line, c.line, c.what);
    assert.equal(answer.lfl.length, 0, c.what);
    assert.deepEqual(answer.rows, [], c.what);
  }
});
