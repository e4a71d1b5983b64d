// The page's worker: runs the converter, the program's own main(), once for
// each file, in Emscripten's in-memory file system, and keeps each picture's
// PCX file and pixels for the downloads. Nothing here waits on the page.
import createTrovane from "trovane-module";
import { encode as encodePng } from "fast-png";
import { zipSync } from "fflate";

const kBannerLines = 2; // the program's name and its author, printed first
const kInputFolder = "/in";
const kOutputPath = "/out/picture.pcx"; // a file's name holds no "/": never the input
// The most a canvas is sure to take in current browsers.
const kCanvasSide = 32767;
const kCanvasArea = 268435456;

// PCX: the header's fields, its size, and the palette trailer.
const kPcxHeader = 128;
const kPaletteTrailer = 769; // the marker, then 256 entries of 3 bytes
const kColours = 16; // LFL pictures have 16 colours
const kRunFlag = 0xc0;

let converter = null; // the module, made again if a conversion ever stops it
let printed = [];
const pictures = new Map(); // conversion id -> {name, pcx, width, height, indices, palette}

async function load() {
  converter = await createTrovane({
    wasmBinary: base64Bytes(TROVANE_WASM_BASE64),
    print: (line) => printed.push(line),
    printErr: (line) => printed.push(line),
  });
  converter.FS.mkdir(kInputFolder);
  converter.FS.mkdir("/out");
}

function base64Bytes(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Runs the program as "trovane NAME /out/picture.pcx [-d]" from the input's
// folder, so that it prints the name as the person knows it.
function runProgram(name, bytes, alreadyDecoded) {
  const FS = converter.FS;
  FS.writeFile(`${kInputFolder}/${name}`, bytes);
  FS.chdir(kInputFolder);
  printed = [];
  const args = [name, kOutputPath];
  if (alreadyDecoded) args.push("-d");
  const stack = converter.stackSave();
  let status;
  try {
    status = converter.callMain(args);
  } finally {
    converter.stackRestore(stack);
  }
  let pcx = null;
  if (status === 0) pcx = FS.readFile(kOutputPath);
  for (const path of [`${kInputFolder}/${name}`, kOutputPath]) {
    try {
      FS.unlink(path);
    } catch {
      // not made: the program stopped before it
    }
  }
  return { status, lines: printed.slice(kBannerLines), pcx };
}

// The PCX file's pixels and the first 16 palette entries, as the file has them.
function readPcx(pcx) {
  const view = new DataView(pcx.buffer, pcx.byteOffset, pcx.byteLength);
  const width = (view.getUint16(8, true) - view.getUint16(4, true) + 1) & 0xffff;
  const height = (view.getUint16(10, true) - view.getUint16(6, true) + 1) & 0xffff;
  const bytesPerLine = view.getUint16(66, true);
  const indices = new Uint8Array(width * height);
  let at = kPcxHeader;
  const row = new Uint8Array(bytesPerLine);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < bytesPerLine; ) {
      const byte = pcx[at++];
      if ((byte & kRunFlag) === kRunFlag) {
        const value = pcx[at++];
        row.fill(value, x, x + (byte & ~kRunFlag));
        x += byte & ~kRunFlag;
      } else {
        row[x++] = byte;
      }
    }
    indices.set(row.subarray(0, width), y * width);
  }
  const trailer = pcx.length - kPaletteTrailer + 1;
  const palette = [];
  for (let i = 0; i < kColours; ++i) palette.push(Array.from(pcx.subarray(trailer + 3 * i, trailer + 3 * i + 3)));
  return { width, height, indices, palette };
}

function fitsACanvas(width, height) {
  return width > 0 && height > 0 && width <= kCanvasSide && height <= kCanvasSide && width * height <= kCanvasArea;
}

function rgbaOf(picture) {
  const rgba = new Uint8ClampedArray(picture.width * picture.height * 4);
  const words = new Uint32Array(rgba.buffer);
  const colours = new Uint32Array(256);
  new Uint8Array(colours.buffer).set(picture.palette.flatMap(([r, g, b]) => [r, g, b, 255]));
  for (let i = 0; i < picture.indices.length; ++i) words[i] = colours[picture.indices[i]];
  return rgba;
}

function convert({ id, name, bytes, alreadyDecoded }) {
  postMessage({ type: "converting", id });
  let result;
  try {
    result = runProgram(name, new Uint8Array(bytes), alreadyDecoded);
  } catch (error) {
    converter = null; // stopped mid-way: the next file gets a new one
    pictures.delete(id);
    postMessage({ type: "failed", id, lines: [...printed.slice(kBannerLines), `The converter stopped: ${error}`] });
    return;
  }
  if (result.pcx === null) {
    pictures.delete(id);
    postMessage({ type: "failed", id, status: result.status, lines: result.lines });
    return;
  }
  const picture = { name, pcx: result.pcx, ...readPcx(result.pcx) };
  pictures.set(id, picture);
  const drawable = fitsACanvas(picture.width, picture.height);
  const rgba = drawable ? rgbaOf(picture) : null;
  const pcx = result.pcx.slice();
  postMessage(
    { type: "done", id, lines: result.lines, width: picture.width, height: picture.height, drawable, rgba, pcx },
    rgba ? [rgba.buffer, pcx.buffer] : [pcx.buffer],
  );
}

function pngOf(picture) {
  if (picture.width === 0 || picture.height === 0) return null; // PNG has no empty picture
  return encodePng({
    width: picture.width,
    height: picture.height,
    depth: 8,
    channels: 1,
    data: picture.indices,
    palette: picture.palette,
  });
}

function baseName(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// One zip of the pictures asked for: PCX files, PNG files or both, each name
// once ("a.pcx", "a (2).pcx", ...).
function zipOf(ids, kinds) {
  const entries = {};
  const taken = new Set();
  const unique = (name, extension) => {
    let candidate = `${name}.${extension}`;
    for (let n = 2; taken.has(candidate); ++n) candidate = `${name} (${n}).${extension}`;
    taken.add(candidate);
    return candidate;
  };
  for (const id of ids) {
    const picture = pictures.get(id);
    if (!picture) continue;
    if (kinds.includes("pcx")) entries[unique(baseName(picture.name), "pcx")] = [picture.pcx, { level: 6 }];
    const png = kinds.includes("png") ? pngOf(picture) : null;
    if (png) entries[unique(baseName(picture.name), "png")] = [png, { level: 0 }];
  }
  return zipSync(entries);
}

// The module is made at once, so that the first file does not wait for it.
let queue = load();

onmessage = ({ data }) => {
  // One message at a time, in order, each after the module is ready.
  queue = queue.then(async () => {
    if (converter === null) await load();
    if (data.type === "convert") {
      convert(data);
    } else if (data.type === "forget") {
      pictures.delete(data.id);
    } else if (data.type === "png") {
      const picture = pictures.get(data.id);
      const png = picture ? pngOf(picture) : null;
      postMessage({ type: "png", request: data.request, png }, png ? [png.buffer] : []);
    } else if (data.type === "zip") {
      const zip = zipOf(data.ids, data.kinds);
      postMessage({ type: "zip", request: data.request, zip }, [zip.buffer]);
    }
  }).catch((error) => {
    converter = null;
    postMessage({ type: "failed", id: data.id, request: data.request, lines: [`The converter could not run: ${error}`] });
  });
};
