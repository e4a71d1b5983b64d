// The page's worker: converts with the converter's trovane_convert, which
// runs the program's own conversion over the file's bytes in the module's
// memory, encodes PNG and PCX pictures back into LFL with its
// trovane_encode, and draws pictures and makes PNG files and zips off the page's
// thread. It keeps nothing between requests: the page holds each picture.
import createTrovane from "trovane-module";
import { encode as encodePng } from "fast-png";
import { zipSync } from "fflate";
import { fitsACanvas, previewStep, countColours, packNibbles } from "./pictures.js";

// The result's nine 32-bit words (app/page_interface_web.cpp), in order.
const kStatus = 0;
const kLines = 1;
const kLinesSize = 2;
const kWidth = 3;
const kHeight = 4;
const kPixels = 5;
const kStride = 6;
const kPcx = 7;
const kPcxSize = 8;

// The encoding's ten 32-bit words (app/page_interface_web.cpp), in order.
const kResult = 0;
const kMessage = 1;
const kMessageSize = 2;
const kEncodedWidth = 3;
const kEncodedHeight = 4;
const kEncodedPixels = 5;
const kEncodedStride = 6;
const kLfl = 7;
const kLflSize = 8;
const kPalette = 9;
const kEncoded = 0;
const kNoMemory = 3;

// The PCX file ends with its 256-colour palette, of which LFL pictures use 16.
const kPaletteTrailer = 768;
const kColours = 16;

// A module whose memory grew past this for a large picture is let go after
// it, so that the tab gives the memory back; the next file gets a new one.
const kKeptMemory = 64 << 20;

const kMemoryError = (width, height) => `Error allocating memory for a picture of ${width} x ${height} pixels`;

const compiled = WebAssembly.compile(base64Bytes(TROVANE_WASM_BASE64));
let converter = null;
// The module is made as soon as the worker starts, and made anew at once
// when one is let go, so that no file waits for it.
let loading = null;
startLoading();

function startLoading() {
  loading = load();
  loading.catch(() => {}); // reported by the request that waits for it
}

async function ready() {
  await loading;
  if (converter === null) {
    startLoading();
    await loading;
  }
}

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function load() {
  const module = await compiled;
  converter = await createTrovane({
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(module, imports).then((instance) => done(instance, module));
      return {};
    },
  });
}

const utf8 = new TextEncoder();
const text = new TextDecoder();

// The file's bytes and its NUL-ended name in the module's memory, or null.
function place(m, bytes, name) {
  const nameBytes = utf8.encode(`${name}\0`);
  const input = m._malloc(Math.max(bytes.length, 1));
  const namePointer = m._malloc(nameBytes.length);
  if (input === 0 || namePointer === 0) {
    m._free(input);
    m._free(namePointer);
    return null;
  }
  m.HEAPU8.set(bytes, input);
  m.HEAPU8.set(nameBytes, namePointer);
  return { input, namePointer };
}

// Row after row of width indices, out of the module's memory into their own array.
function copyIndices(heap, pixels, width, height, stride) {
  const indices = new Uint8Array(width * height);
  if (stride === width) {
    indices.set(heap.subarray(pixels, pixels + width * height));
  } else {
    for (let y = 0; y < height; ++y) {
      const row = pixels + y * stride;
      indices.set(heap.subarray(row, row + width), y * width);
    }
  }
  return indices;
}

function letGoIfLarge(m) {
  if (m.HEAPU8.length > kKeptMemory) {
    converter = null;
    startLoading();
  }
}

// Encodes a PNG (png true) or PCX file's bytes back into an LFL file, as
// the program would: {result, line} when it refuses, or the LFL file with
// the picture it holds.
function encodeBytes(name, bytes, png, plain) {
  const m = converter;
  const placed = place(m, bytes, name);
  if (placed === null) return { result: kNoMemory, line: `The file's ${bytes.length} bytes do not fit in the page's memory` };
  const result = m._trovane_encode(placed.input, bytes.length, placed.namePointer, png ? 1 : 0, plain ? 1 : 0);
  m._free(placed.input);
  m._free(placed.namePointer);
  if (result === 0) return { result: kNoMemory, line: "The page's memory is full" };
  const words = m.HEAPU32.slice(result >>> 2, (result >>> 2) + 10);
  const heap = m.HEAPU8;
  const answer = { result: words[kResult], width: words[kEncodedWidth], height: words[kEncodedHeight] };
  if (answer.result !== kEncoded) {
    answer.line = text.decode(heap.subarray(words[kMessage], words[kMessage] + words[kMessageSize]));
  } else {
    answer.indices = copyIndices(heap, words[kEncodedPixels], answer.width, answer.height, words[kEncodedStride]);
    answer.lfl = heap.slice(words[kLfl], words[kLfl] + words[kLflSize]);
    answer.palette = [];
    for (let i = 0, at = words[kPalette]; i < kColours; ++i, at += 3) answer.palette.push([heap[at], heap[at + 1], heap[at + 2]]);
  }
  m._trovane_release_encoding(result);
  letGoIfLarge(m);
  return answer;
}

// Converts one file's bytes as the program would; the pixels are copied out
// of the module's memory once, row by row, into a picture of their own.
function convertBytes(name, bytes, alreadyDecoded, header) {
  const m = converter;
  const placed = place(m, bytes, name);
  if (placed === null) return { status: 1, lines: [`The file's ${bytes.length} bytes do not fit in the page's memory`] };
  const result = m._trovane_convert(placed.input, bytes.length, placed.namePointer, alreadyDecoded ? 1 : 0);
  m._free(placed.input);
  m._free(placed.namePointer);
  if (result === 0) return { status: 1, lines: [kMemoryError(header.width, header.height)] };
  const words = m.HEAPU32.subarray(result >>> 2, (result >>> 2) + 9);
  const heap = m.HEAPU8;
  const lines = text.decode(heap.subarray(words[kLines], words[kLines] + words[kLinesSize])).split("\n");
  if (lines[lines.length - 1] === "") lines.pop();
  const picture = { status: words[kStatus], lines };
  if (picture.status === 0) {
    const width = words[kWidth];
    const height = words[kHeight];
    const stride = words[kStride];
    const indices = copyIndices(heap, words[kPixels], width, height, stride);
    const pcx = heap.slice(words[kPcx], words[kPcx] + words[kPcxSize]);
    const trailer = pcx.subarray(pcx.length - kPaletteTrailer);
    const palette = [];
    for (let i = 0; i < kColours; ++i) palette.push([trailer[3 * i], trailer[3 * i + 1], trailer[3 * i + 2]]);
    Object.assign(picture, { width, height, indices, pcx, palette });
  }
  m._trovane_release(result);
  letGoIfLarge(m);
  return picture;
}

// The picture's colours, as a canvas takes them.
function colourWords(palette) {
  const words = new Uint32Array(256);
  new Uint8Array(words.buffer).set(palette.flatMap(([r, g, b]) => [r, g, b, 255]));
  return words;
}

// Every step-th pixel of every step-th row, as RGBA; for the viewer, as a
// bitmap where the worker can make one. The page draws either. A thumbnail
// goes as pixels: a bitmap of its few KiB costs more time than it saves.
async function drawing({ width, height, indices, palette }, step, asBitmap = true) {
  const w = Math.ceil(width / step);
  const h = Math.ceil(height / step);
  const rgba = new Uint8ClampedArray(w * h * 4);
  const out = new Uint32Array(rgba.buffer);
  const colours = colourWords(palette);
  for (let y = 0, i = 0; y < h; ++y) {
    const row = y * step * width;
    for (let x = 0; x < w; ++x) out[i++] = colours[indices[row + x * step]];
  }
  if (asBitmap && typeof createImageBitmap === "function") {
    try {
      return { width: w, height: h, step, bitmap: await createImageBitmap(new ImageData(rgba, w, h)) };
    } catch {
      // drawn by the page from the pixels instead
    }
  }
  return { width: w, height: h, step, rgba };
}

function reply(message) {
  const transfer = [];
  for (const value of Object.values(message)) {
    if (value instanceof ArrayBuffer) transfer.push(value);
    else if (ArrayBuffer.isView(value)) transfer.push(value.buffer);
    else if (typeof ImageBitmap !== "undefined" && value instanceof ImageBitmap) transfer.push(value);
    else if (value && typeof value === "object" && !Array.isArray(value)) {
      for (const inner of Object.values(value)) {
        if (ArrayBuffer.isView(inner)) transfer.push(inner.buffer);
        else if (typeof ImageBitmap !== "undefined" && inner instanceof ImageBitmap) transfer.push(inner);
      }
    }
  }
  postMessage(message, transfer);
}

function pngOf(picture) {
  // Two pixels a byte: LFL pictures have 16 colours, and their width is a
  // multiple of 8.
  return encodePng({
    width: picture.width,
    height: picture.height,
    depth: 4,
    channels: 1,
    data: packNibbles(picture.indices),
    palette: picture.palette,
  });
}

const handlers = {
  async convert({ name, bytes, alreadyDecoded, header, box }) {
    await ready();
    const picture = convertBytes(name, new Uint8Array(bytes), alreadyDecoded, header);
    if (picture.status !== 0 || picture.width === 0 || picture.height === 0) return picture;
    picture.colours = countColours(picture.indices);
    picture.thumbnail = await drawing(picture, previewStep(picture.width, picture.height, box.width, box.height), false);
    return picture;
  },
  async encode({ name, bytes, png, plain, box }) {
    await ready();
    const picture = encodeBytes(name, new Uint8Array(bytes), png, plain);
    if (picture.result !== kEncoded || picture.width === 0 || picture.height === 0) return picture;
    picture.colours = countColours(picture.indices);
    picture.thumbnail = await drawing(picture, previewStep(picture.width, picture.height, box.width, box.height), false);
    return picture;
  },
  async view({ picture, side, area }) {
    const step = fitsACanvas(picture.width, picture.height, side, area)
      ? 1
      : Math.max(previewStep(picture.width, picture.height, side), Math.ceil(Math.sqrt((picture.width * picture.height) / area)));
    return { drawing: await drawing(picture, step) };
  },
  png({ picture }) {
    return { png: pngOf(picture) };
  },
  zip({ entries }) {
    // Each entry: {name, file} or {name, picture}: a PCX or LFL file as it
    // is, or a PNG made here (compressed already).
    const files = {};
    for (const entry of entries) {
      files[entry.name] = entry.file ? [entry.file, { level: 6 }] : [pngOf(entry.picture), { level: 0 }];
    }
    return { zip: zipSync(files) };
  },
};

// One request at a time, in order; every request gets one answer, an error included.
let queue = Promise.resolve();
onmessage = ({ data }) => {
  queue = queue.then(async () => {
    try {
      reply({ request: data.request, ...(await handlers[data.type](data)) });
    } catch (error) {
      // A module that stopped mid-way is not used again.
      converter = null;
      startLoading();
      postMessage({ request: data.request, error: String(error && error.message ? error.message : error) });
    }
  });
};
