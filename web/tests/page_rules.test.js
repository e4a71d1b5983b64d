// The page's own rules, run by Node's test runner (node --test web/tests):
// how a file is judged from its header, how download names are cleaned and
// kept apart, and the forms a picture takes for a canvas and a PNG file.
import { test } from "node:test";
import assert from "node:assert/strict";

import { decide, readHeader } from "../decide.js";
import { cleanName, nameKeeper, stemOf } from "../names.js";
import { countColours, fittingZoom, packNibbles, previewStep } from "../pictures.js";

// An LFL header as the format stores it, then data bytes: every byte
// inverted unless plain.
function lfl({ width, height, offset = 12, dataBytes = 64, plain = false }) {
  const bytes = new Uint8Array(Math.max(offset, 12) + dataBytes);
  const words = { 4: width, 6: height, 10: offset };
  for (const [at, value] of Object.entries(words)) {
    bytes[Number(at)] = value & 0xff;
    bytes[Number(at) + 1] = value >> 8;
  }
  return plain ? bytes : bytes.map((b) => b ^ 0xff);
}

test("the header is read as the program reads it, past the end as stored 0xFF", () => {
  assert.deepEqual(readHeader(lfl({ width: 327, height: 128 }), false), { strips: 40, width: 320, height: 128, dataOffset: 12 });
  assert.deepEqual(readHeader(new Uint8Array(0), false), { strips: 0, width: 0, height: 0, dataOffset: 0 });
  assert.deepEqual(readHeader(new Uint8Array(0), true), { strips: 8191, width: 65528, height: 65535, dataOffset: 65535 });
});

test("the one plausible reading is used, and said", () => {
  const cases = [
    { what: "stored inverted", file: lfl({ width: 320, height: 128, dataBytes: 600 }), alreadyDecoded: false, note: /^Converted\.$/ },
    { what: "stored already decoded", file: lfl({ width: 320, height: 128, dataBytes: 600, plain: true }), alreadyDecoded: true, note: /stored already decoded/ },
  ];
  for (const c of cases) {
    const d = decide(c.file.subarray(0, 12), c.file.length, "auto");
    assert.equal(d.action, "convert", c.what);
    assert.equal(d.alreadyDecoded, c.alreadyDecoded, c.what);
    assert.match(d.note, c.note, c.what);
  }
});

test("a file no reading fits is doubted, with the reason in words", () => {
  const text = new TextEncoder().encode("These are not the pictures you are looking for.\n".repeat(22));
  const cases = [
    { what: "text", file: text, reason: /would start at byte 37,009, past its end \(1,056 bytes\)/ },
    { what: "data inside the header", file: lfl({ width: 8, height: 8, offset: 4 }).map((b, i) => (i < 12 ? b : 0)), reason: /inside its own header|past its end/ },
    { what: "too little data", file: lfl({ width: 4096, height: 4096, dataBytes: 10 }), reason: /could not fill a picture of 4,096 x 4,096 pixels/ },
  ];
  for (const c of cases) {
    const d = decide(c.file.subarray(0, 12), c.file.length, "auto");
    assert.equal(d.action, "doubt", c.what);
    assert.match(d.reason, /^This file does not look like an LFL picture/, c.what);
    assert.match(d.reason, c.reason, c.what);
  }
});

test("a picture too large for the page's memory is doubted", () => {
  const file = lfl({ width: 65528, height: 65535, dataBytes: 40 << 20 });
  const d = decide(file.subarray(0, 12), file.length, "auto");
  assert.equal(d.action, "doubt");
  assert.match(d.reason, /65,528 x 65,535 pixels, more than this page can hold/);
});

test("an empty file is empty, and a forced reading is used whatever the header", () => {
  assert.equal(decide(new Uint8Array(0), 0, "auto").action, "empty");
  const text = new TextEncoder().encode("not a picture at all");
  assert.deepEqual(
    [decide(text, text.length, "inverted").alreadyDecoded, decide(text, text.length, "plain").alreadyDecoded],
    [false, true],
  );
});

test("when both readings fit, the program's own is used and the choice is named", () => {
  // Stored so that read inverted it is 65520 x 8 from 33023, read plain
  // 8 x 65527 from 32512: each inside the file, with data enough for either.
  const file = new Uint8Array(40000);
  file.set([0x08, 0x00, 0xf7, 0xff, 0, 0, 0x00, 0x7f], 4);
  assert.deepEqual(readHeader(file, false), { strips: 8190, width: 65520, height: 8, dataOffset: 33023 });
  assert.deepEqual(readHeader(file, true), { strips: 1, width: 8, height: 65527, dataOffset: 32512 });
  const d = decide(file.subarray(0, 12), file.length, "auto");
  assert.equal(d.action, "convert");
  assert.equal(d.alreadyDecoded, false);
  assert.match(d.note, /would also read as stored already decoded/);
});

test("download names are cleaned as browsers clean them", () => {
  const cases = [
    ["sample", "png", "sample.png"],
    ["..\\..\\evil", "pcx", "_.._evil.pcx"],
    ["C:\\Windows\\evil", "pcx", "C__Windows_evil.pcx"],
    ["a/b", "png", "a_b.png"],
    ["tab\there\u0000", "png", "tab_here_.png"],
    ["..", "png", "picture.png"],
    ["CON", "pcx", "_CON.pcx"],
    ["nul", "png", "_nul.png"],
    ["com1.tar", "png", "_com1.tar.png"],
    ["console", "png", "console.png"],
    ["\u202egnp.exe", "png", "_gnp.exe.png"],
    ["cafe\u0301", "png", "caf\u00e9.png"],
  ];
  for (const [stem, extension, expected] of cases) assert.equal(cleanName(stem, extension), expected, stem);
});

test("a long name is cut to 200 bytes, a whole character at a time, with its extension kept", () => {
  for (const stem of ["x".repeat(300), "é".repeat(150), "😀".repeat(80)]) {
    const name = cleanName(stem, "png");
    assert.ok(new TextEncoder().encode(name).length <= 200, name);
    assert.ok(name.endsWith(".png"));
    assert.ok(!name.includes("\ufffd"));
  }
  const keep = nameKeeper();
  const first = keep("x".repeat(300), "png");
  const second = keep("x".repeat(300), "png");
  assert.ok(second.endsWith(" (2).png") && new TextEncoder().encode(second).length <= 200);
  assert.notEqual(first, second);
});

test("names are unique ignoring letter case and Unicode form", () => {
  const keep = nameKeeper();
  assert.deepEqual(
    [keep("UPPER", "png"), keep("upper", "png"), keep("caf\u00e9", "png"), keep("cafe\u0301", "png"), keep("upper", "pcx"), keep("Upper", "png")],
    ["UPPER.png", "upper (2).png", "caf\u00e9.png", "caf\u00e9 (2).png", "upper.pcx", "Upper (3).png"],
  );
});

test("a file's stem loses only its last extension and any folder", () => {
  assert.deepEqual(
    ["sample.lfl", "a.b.lfl", ".lfl", "plain", "dir/sub/x.lfl", "a\\b.lfl"].map(stemOf),
    ["sample", "a.b", ".lfl", "plain", "x", "b"],
  );
});

test("previews step through a picture by whole pixels, and zooms are whole", () => {
  assert.equal(previewStep(320, 128, 320, 240), 1);
  assert.equal(previewStep(65528, 128, 320, 240), 205);
  assert.equal(previewStep(2048, 32760, 320, 240), 137);
  assert.equal(fittingZoom(64, 16, 320, 240), 5);
  assert.equal(fittingZoom(640, 16, 320, 240), 1);
});

test("indices pack two to a byte, the first pixel high, and colours are counted", () => {
  assert.deepEqual([...packNibbles(Uint8Array.of(1, 2, 15, 0, 3, 3, 0, 15))], [0x12, 0xf0, 0x33, 0x0f]);
  assert.equal(countColours(Uint8Array.of(3, 3, 3)), 1);
  assert.equal(countColours(Uint8Array.from({ length: 64 }, (_, i) => i % 16)), 16);
});
