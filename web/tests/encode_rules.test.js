// Which files the page encodes back into LFL, and what their cards say.
import { test } from "node:test";
import assert from "node:assert/strict";

import { encodingFormat, encodingStatus } from "../encode.js";

test("PNG and PCX files are encoded, by the extension in any letter case; every other file is read as LFL", () => {
  const cases = [
    ["edited.png", "png"],
    ["EDITED.PNG", "png"],
    ["Scene.Pcx", "pcx"],
    ["folder/deep/x.pcx", "pcx"],
    ["x.lfl", null],
    ["x.png.lfl", null],
    ["png", null],
    [".png", null], // a name, as the program and file managers see it
    ["..png", "png"],
    ["a.toString", null],
    ["a.pngx", null],
    ["dir.png/picture", null],
    ["x.PCX.bak", null],
  ];
  for (const [name, format] of cases) assert.equal(encodingFormat(name), format, name);
});

test("a refusal is said in words, from the encoder's own line", () => {
  const cases = [
    {
      answer: { result: 2, line: "Error encoding off.png: colour #123456 at pixel (3, 1) is not one of the 16 LFL colours" },
      says: /colour #123456 at pixel \(3, 1\).*not one of the 16 LFL colours/,
    },
    {
      answer: { result: 2, line: "Error encoding a.png: colour #12345680 at pixel (0, 0) is not one of the 16 LFL colours" },
      says: /colour #12345680 at pixel \(0, 0\)/,
    },
    {
      answer: { result: 2, line: "Error encoding odd.pcx: its width of 12 pixels is not a multiple of 8" },
      says: /^Not encoded: its width of 12 pixels is not a multiple of 8; .*multiple of 8/,
    },
    { answer: { result: 2, line: "Error encoding t.png: its height of 70000 rows is over the largest, 65535" }, says: /its height of 70000 rows/ },
    { answer: { result: 1, line: "Error reading PNG file junk.png" }, says: /could not be read as PNG/ },
    {
      answer: { result: 3, line: "Error allocating memory for a picture of 65528 x 65535 pixels", width: 65528, height: 65535 },
      says: /picture of 65528 x 65535 pixels does not fit in the page's memory/,
    },
    { answer: { result: 3, line: "The page's memory is full" }, says: /memory is full/ },
  ];
  for (const { answer, says } of cases) assert.match(encodingStatus(answer, "png", false), says, answer.line);
  assert.match(encodingStatus({ result: 1, line: "" }, "pcx", false), /as PCX; .*8 bits in one plane or of 1 bit in 4 planes/);
});

test("an encoded card says how its file is stored", () => {
  assert.match(encodingStatus({ result: 0 }, "png", false), /stored inverted/);
  assert.match(encodingStatus({ result: 0 }, "pcx", true), /stored plain/);
});
