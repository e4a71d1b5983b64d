// The page: files in, one card for each, conversions (and encodings of PNG
// and PCX pictures back into LFL) in the worker one at a time, thumbnails
// and the viewer, and the downloads. The worker is made
// from its own source, built into this script, so that the page also works
// opened from disk.
import { decide, kHeaderSize } from "./decide.js";
import { encodingFormat, encodingStatus, kEncoded, writingLine } from "./encode.js";
import { nameKeeper, cleanName, stemOf } from "./names.js";
import { fittingZoom, kCanvasSide, kCanvasArea } from "./pictures.js";

const kThumbnail = { width: 320, height: 240 }; // CSS pixels of a thumbnail's box
const kMoment = 200; // ms: anything slower shows that it is busy
const kReadWhole = 1 << 20; // bytes: files up to this size are read in one go
const kSampleName = "sample.lfl";
const kStatusWriteFailed = 255; // the program's exit status for a failed write

const $ = (id) => document.getElementById(id);
const chooser = $("files");
const folderChooser = $("folder");
const reading = $("reading");
const cardList = $("cards");
const announcer = $("announcer");
const zipButton = $("zip");
const zipKind = $("zip-kind");
const zipError = $("zip-error");
const clearButton = $("clear");
const template = $("card-template");
const part = (element, name) => element.querySelector(`[data-test="${name}"]`);

// ---- The worker: requests and their answers; a worker that dies is
// replaced, and every request it held fails with the reason.

const workerUrl = URL.createObjectURL(new Blob([TROVANE_WORKER_SOURCE], { type: "text/javascript" }));
let worker = null;
const pending = new Map(); // request id -> {resolve, reject}
let nextRequest = 1;

function startWorker() {
  worker = new Worker(workerUrl);
  worker.onmessage = ({ data }) => {
    const waiting = pending.get(data.request);
    if (!waiting) return;
    pending.delete(data.request);
    if (data.error !== undefined) waiting.reject(new Error(data.error));
    else waiting.resolve(data);
  };
  worker.onerror = (event) => {
    event.preventDefault();
    workerDied(`the converter stopped (${event.message || "no reason given"})`);
  };
  worker.onmessageerror = () => workerDied("the converter's answer could not be read");
}

function workerDied(why) {
  if (worker) worker.terminate();
  const lost = [...pending.values()];
  pending.clear();
  startWorker();
  for (const { reject } of lost) reject(Object.assign(new Error(why), { workerDied: true }));
}

let crashNext = false; // only ever set by the test hook

function ask(message, transfer = []) {
  if (!worker) startWorker();
  const request = nextRequest++;
  return new Promise((resolve, reject) => {
    pending.set(request, { resolve, reject });
    worker.postMessage({ ...message, request }, transfer);
    if (crashNext) {
      crashNext = false;
      workerDied("the test ended it");
    }
  });
}

// Made at once, so that its converter is ready when the first file comes.
startWorker();

// ---- Cards

const cards = []; // in the order the files came
const queue = []; // {card, generation, force}: conversions to run, in order
let converting = 0; // conversions under way

const kStateWords = { waiting: "Waiting", converting: "Converting…" };

function makeCard(file, name) {
  const element = template.content.firstElementChild.cloneNode(true);
  // A PNG or PCX file is encoded into LFL; every other file is read as LFL.
  const encoding = encodingFormat(file.name);
  const card = { file, name, element, encoding, generation: 0, state: "waiting", picture: null, batch: null, busy: 0 };
  element.dataset.name = name;
  element.dataset.kind = encoding ? "encoding" : "conversion";
  part(element, "card-name").textContent = name;
  const stem = stemOf(file.name);
  const png = part(element, "download-png");
  const pcx = part(element, "download-pcx");
  const lfl = part(element, "download-lfl");
  png.setAttribute("aria-label", `Download ${cleanName(stem, "png")}`);
  pcx.setAttribute("aria-label", `Download ${cleanName(stem, "pcx")}`);
  lfl.setAttribute("aria-label", `Download ${cleanName(stem, "lfl")}`);
  png.hidden = pcx.hidden = encoding !== null;
  lfl.hidden = encoding === null;
  lfl.addEventListener("click", () => downloadLfl(card));
  part(element, "remove").setAttribute("aria-label", `Remove ${name}`);
  part(element, "convert-anyway").setAttribute("aria-label", `Convert anyway: ${name}`);
  part(element, "retry").setAttribute("aria-label", `Try again: ${name}`);
  part(element, "open").setAttribute("aria-label", `Open ${name} large`);
  png.addEventListener("click", () => downloadPng(card));
  pcx.addEventListener("click", () => downloadPcx(card));
  part(element, "convert-anyway").addEventListener("click", () => convertAgain(card, true));
  part(element, "retry").addEventListener("click", () => convertAgain(card, false));
  part(element, "remove").addEventListener("click", () => removeCard(card));
  part(element, "open").addEventListener("click", () => openViewer(card));
  return card;
}

function setState(card, state, status) {
  card.state = state;
  card.element.dataset.state = state;
  part(card.element, "card-status").textContent = status ?? kStateWords[state];
  updateBusy(card);
  updateControls();
  if (state !== "waiting" && state !== "converting") settled(card);
}

function updateBusy(card) {
  const busy = card.state === "converting" || card.busy > 0;
  card.element.setAttribute("aria-busy", busy ? "true" : "false");
}

function updateControls() {
  zipButton.disabled = zipButton.dataset.busy === "true" || !cards.some((c) => c.picture);
  clearButton.disabled = cards.length === 0;
}

// Clears what a conversion showed, for the next one.
function resetCard(card) {
  const element = card.element;
  card.picture = null;
  element.dataset.reading = "";
  part(element, "card-size").textContent = "";
  part(element, "card-colours").textContent = "";
  part(element, "card-error").textContent = "";
  part(element, "card-lines").textContent = "";
  releaseCanvas(part(element, "thumbnail"));
  part(element, "open").disabled = true;
  for (const name of ["download-png", "download-pcx", "download-lfl"]) part(element, name).disabled = true;
  part(element, "convert-anyway").hidden = true;
  part(element, "retry").hidden = true;
}

function releaseCanvas(canvas) {
  canvas.width = 0;
  canvas.height = 0;
  canvas.style.width = "";
  canvas.style.height = "";
}

function schedule(card, batch, force = false) {
  card.generation++;
  card.batch = batch;
  batch.cards.add(card);
  resetCard(card);
  setState(card, "waiting");
  queue.push({ card, generation: card.generation, force });
  pump();
}

function newBatch() {
  return { cards: new Set(), announced: false };
}

function addFiles(entries) {
  if (entries.length === 0) return;
  const batch = newBatch();
  for (const { file, name } of entries) {
    const card = makeCard(file, name);
    cards.push(card);
    cardList.append(card.element);
    schedule(card, batch);
  }
}

function convertAgain(card, force) {
  schedule(card, newBatch(), force);
}

function removeCard(card) {
  card.generation++; // a conversion under way is let go when it ends
  card.picture = null;
  releaseCanvas(part(card.element, "thumbnail"));
  const at = cards.indexOf(card);
  if (at >= 0) cards.splice(at, 1);
  if (card.batch) {
    card.batch.cards.delete(card);
    announceIfSettled(card.batch);
  }
  // The keyboard stays in the gallery: on the next card, or the one before.
  const next = cards[at] ?? cards[at - 1];
  card.element.remove();
  if (next) part(next.element, "remove").focus();
  else chooser.focus();
  afterRemoval();
}

function afterRemoval() {
  updateControls();
  // With nothing left to do, the worker goes, and all of its memory with
  // it; a fresh one is made ready for the next file.
  if (cards.length === 0 && pending.size === 0 && worker) {
    worker.terminate();
    startWorker();
  }
}

clearButton.addEventListener("click", () => {
  for (const card of cards) {
    card.generation++;
    card.picture = null;
    releaseCanvas(part(card.element, "thumbnail"));
  }
  cards.length = 0;
  queue.length = 0;
  cardList.replaceChildren();
  announcer.textContent = "All pictures removed.";
  chooser.focus();
  afterRemoval();
});

// ---- Conversions: each file is read only when its turn is near.

// A few files are read while the worker converts the one before, which it
// does one at a time in the order they came.
const kInFlight = 8;

function pump() {
  while (queue.length > 0 && converting < kInFlight) {
    const { card, generation, force } = queue.shift();
    if (card.generation !== generation) continue;
    converting++;
    convertCard(card, generation, force).finally(() => {
      converting--;
      pump();
    });
  }
}

const current = (card, generation) => card.generation === generation && cards.includes(card);

async function convertCard(card, generation, force) {
  const file = card.file;
  let head;
  let bytes = null;
  try {
    // A small file is read whole at once; of a large one only the header
    // is read before it is judged, so that a file that is no picture costs
    // neither the time nor the memory of reading it.
    if (file.size <= kReadWhole) {
      bytes = await file.arrayBuffer();
      head = new Uint8Array(bytes, 0, Math.min(kHeaderSize, bytes.byteLength));
    } else {
      head = new Uint8Array(await file.slice(0, kHeaderSize).arrayBuffer());
    }
  } catch (error) {
    if (current(card, generation)) setState(card, "failed", `The file could not be read: ${error.message || error}`);
    return;
  }
  if (!current(card, generation)) return;
  if (card.encoding) {
    await encodeCard(card, generation, bytes);
    return;
  }
  const choice = reading.value;
  const decision = decide(head, file.size, choice);
  if (!force && decision.action === "empty") {
    part(card.element, "convert-anyway").hidden = false;
    setState(card, "empty", "This file is empty: it holds no picture.");
    return;
  }
  if (!force && decision.action === "doubt") {
    part(card.element, "convert-anyway").hidden = false;
    setState(card, "doubtful", decision.reason);
    return;
  }
  // Converted anyway: exactly as the program would, which reads the bytes
  // inverted unless told -d.
  const alreadyDecoded = decision.action === "convert" ? decision.alreadyDecoded : choice === "plain";
  const note = decision.action === "convert" ? decision.note : "Converted anyway, as the program would.";
  setState(card, "converting");
  let answer;
  try {
    if (bytes === null) bytes = await file.arrayBuffer();
    if (!current(card, generation)) return;
    answer = await ask(
      { type: "convert", name: file.name, bytes, alreadyDecoded, header: decision.header, box: kThumbnail },
      [bytes],
    );
  } catch (error) {
    if (current(card, generation)) requestFailed(card, error, "Not converted");
    return;
  }
  if (!current(card, generation)) return; // removed or converted again since: nothing is kept
  showConversion(card, answer, alreadyDecoded, note);
}

function requestFailed(card, error, not) {
  part(card.element, "retry").hidden = false;
  if (error.workerDied) {
    part(card.element, "card-error").textContent = `The converter stopped while working on this file (${error.message}); it has been started again.`;
    setState(card, "lost", `${not}: the converter stopped.`);
  } else {
    setState(card, "failed", `${not}: ${error.message || error}`);
  }
}

// A PNG or PCX file into an LFL file, stored plain when the page reads
// files as stored already decoded and inverted otherwise, as the program
// writes it without -d.
async function encodeCard(card, generation, bytes) {
  const plain = reading.value === "plain";
  setState(card, "converting");
  let answer;
  try {
    if (bytes === null) bytes = await card.file.arrayBuffer();
    if (!current(card, generation)) return;
    answer = await ask(
      { type: "encode", name: card.file.name, bytes, png: card.encoding === "png", plain, box: kThumbnail },
      [bytes],
    );
  } catch (error) {
    if (current(card, generation)) requestFailed(card, error, "Not encoded");
    return;
  }
  if (!current(card, generation)) return;
  const element = card.element;
  const status = encodingStatus(answer, card.encoding, plain);
  if (answer.result !== kEncoded) {
    part(element, "card-lines").textContent = answer.line;
    setState(card, "failed", status);
    return;
  }
  const outfile = cleanName(stemOf(card.file.name), "lfl");
  part(element, "card-lines").textContent = writingLine(outfile, answer.width, answer.height);
  element.dataset.reading = plain ? "plain" : "inverted";
  card.picture = { width: answer.width, height: answer.height, indices: answer.indices, lfl: answer.lfl, palette: answer.palette };
  part(element, "card-size").textContent = `${answer.width} x ${answer.height} pixels`;
  part(element, "download-lfl").disabled = false;
  if (answer.width === 0 || answer.height === 0) {
    setState(card, "done", `${status} The picture has no pixels, so there is nothing to show.`);
    return;
  }
  showPicture(card, answer, status);
}

function showConversion(card, answer, alreadyDecoded, note) {
  const element = card.element;
  part(element, "card-lines").textContent = answer.lines.join("\n");
  if (answer.status !== 0) {
    // The program says nothing of a failed write: here only the page's
    // memory can fail it.
    const why =
      answer.status === kStatusWriteFailed
        ? "the PCX file could not be written: the page's memory is full"
        : (answer.lines[answer.lines.length - 1] ?? "the converter failed");
    setState(card, "failed", `Not converted: ${why}.`);
    return;
  }
  element.dataset.reading = alreadyDecoded ? "plain" : "inverted";
  card.picture = {
    width: answer.width,
    height: answer.height,
    indices: answer.indices,
    pcx: answer.pcx,
    palette: answer.palette,
  };
  part(element, "card-size").textContent = `${answer.width} x ${answer.height} pixels`;
  part(element, "download-pcx").disabled = false;
  if (answer.width === 0 || answer.height === 0) {
    setState(card, "done", `${note} The picture has no pixels, so there is nothing to show and no PNG; its PCX file is there.`);
    return;
  }
  part(element, "download-png").disabled = false;
  showPicture(card, answer, note);
}

// The card's facts and thumbnail of a picture that has pixels.
function showPicture(card, answer, note) {
  const element = card.element;
  part(element, "card-colours").textContent = answer.colours === 1 ? "1 colour used" : `${answer.colours} colours used`;
  const thumbnail = part(element, "thumbnail");
  const drawing = answer.thumbnail;
  draw(thumbnail, drawing);
  const zoom = drawing.step > 1 ? 1 : fittingZoom(drawing.width, drawing.height, kThumbnail.width, kThumbnail.height);
  thumbnail.style.width = `${drawing.width * zoom}px`;
  thumbnail.style.height = `${drawing.height * zoom}px`;
  part(element, "open").disabled = false;
  setState(card, "done", drawing.step > 1 ? `${note} Shown here at 1/${drawing.step} of its size.` : note);
}

// A drawing from the worker onto a canvas: a bitmap, or pixels.
function draw(canvas, drawing) {
  canvas.width = drawing.width;
  canvas.height = drawing.height;
  const context = canvas.getContext("2d");
  if (drawing.bitmap) {
    context.drawImage(drawing.bitmap, 0, 0);
    drawing.bitmap.close();
  } else {
    context.putImageData(new ImageData(drawing.rgba, drawing.width, drawing.height), 0, 0);
  }
}

// ---- Announcements: one sentence for each batch, once all of it is done.

function settled(card) {
  if (card.batch) announceIfSettled(card.batch);
}

function announceIfSettled(batch) {
  if (batch.announced || batch.cards.size === 0) return;
  const all = [...batch.cards];
  if (all.some((c) => c.state === "waiting" || c.state === "converting")) return;
  batch.announced = true;
  const converted = all.filter((c) => c.state === "done").length;
  const not = all.length - converted;
  const pictures = converted === 1 ? "1 picture converted" : `${converted} pictures converted`;
  announcer.textContent = not === 0 ? `${pictures}.` : `${pictures}, ${not} could not be.`;
}

// ---- Downloads

const testing = location.hash === "#test";

function save(bytes, name, type) {
  const blob = new Blob([bytes], { type });
  if (testing) {
    window.trovaneTest.downloads.push({ name, type, blob });
    return;
  }
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Runs a card's action with its busy sign after a moment; an error of it
// goes on the card.
async function cardAction(card, what, action) {
  card.busy++;
  const timer = setTimeout(() => updateBusy(card), kMoment);
  part(card.element, "card-error").textContent = "";
  try {
    await action();
  } catch (error) {
    if (cards.includes(card)) part(card.element, "card-error").textContent = `${what} failed: ${error.message || error}.`;
  } finally {
    clearTimeout(timer);
    card.busy--;
    updateBusy(card);
  }
}

const pictureForWorker = ({ width, height, indices, palette }) => ({ width, height, indices, palette });

function downloadPng(card) {
  if (card.busy > 0) return; // a double click makes one file
  const picture = card.picture;
  if (!picture) return;
  cardAction(card, "The PNG download", async () => {
    const { png } = await ask({ type: "png", picture: pictureForWorker(picture) });
    if (!(png instanceof Uint8Array) || png.length === 0) throw new Error("no PNG came back");
    if (card.picture === picture) save(png, cleanName(stemOf(card.file.name), "png"), "image/png");
  });
}

function downloadLfl(card) {
  const picture = card.picture;
  if (!picture?.lfl) return;
  save(picture.lfl, cleanName(stemOf(card.file.name), "lfl"), "application/octet-stream");
}

function downloadPcx(card) {
  const picture = card.picture;
  if (!picture) return;
  save(picture.pcx, cleanName(stemOf(card.file.name), "pcx"), "image/x-pcx");
}

zipButton.addEventListener("click", async () => {
  const kinds = zipKind.value.split("+");
  const names = nameKeeper();
  const entries = [];
  for (const card of cards) {
    const picture = card.picture;
    if (!picture) continue;
    const stem = stemOf(card.file.name);
    // An encoding's card has one file to give, whatever the kinds chosen.
    if (picture.lfl) {
      entries.push({ name: names(stem, "lfl"), file: picture.lfl });
      continue;
    }
    const drawable = picture.width > 0 && picture.height > 0;
    if (kinds.includes("png") && drawable) entries.push({ name: names(stem, "png"), picture: pictureForWorker(picture) });
    if (kinds.includes("pcx")) entries.push({ name: names(stem, "pcx"), file: picture.pcx });
  }
  zipError.textContent = "";
  zipButton.dataset.busy = "true";
  updateControls();
  const label = zipButton.textContent;
  const timer = setTimeout(() => {
    zipButton.textContent = "Making the zip…";
    document.body.setAttribute("aria-busy", "true");
  }, kMoment);
  try {
    const { zip } = await ask({ type: "zip", entries });
    if (!(zip instanceof Uint8Array) || zip.length === 0) throw new Error("no zip came back");
    save(zip, "pictures.zip", "application/zip");
  } catch (error) {
    zipError.textContent = `The zip could not be made: ${error.message || error}.`;
  } finally {
    clearTimeout(timer);
    zipButton.textContent = label;
    document.body.removeAttribute("aria-busy");
    delete zipButton.dataset.busy;
    updateControls();
  }
});

// ---- The viewer: one picture large, at whole zoom steps, panned by
// dragging or the arrow keys.

const viewer = $("viewer");
const viewerCanvas = $("viewer-canvas");
const scroller = $("viewer-scroller");
let viewed = null; // {card, drawing size, zoom, opener}

async function openViewer(card) {
  const picture = card.picture;
  if (!picture || picture.width === 0) return;
  await cardAction(card, "Opening the picture", async () => {
    const { drawing } = await ask({ type: "view", picture: pictureForWorker(picture), side: kCanvasSide, area: kCanvasArea });
    if (card.picture !== picture) return;
    draw(viewerCanvas, drawing);
    const box = { width: Math.max(1, window.innerWidth - 64), height: Math.max(1, window.innerHeight - 160) };
    viewed = { card, width: drawing.width, height: drawing.height, zoom: 1, opener: part(card.element, "open") };
    setZoom(drawing.step > 1 ? 1 : fittingZoom(drawing.width, drawing.height, box.width, box.height));
    $("viewer-title").textContent = `${card.name}, ${picture.width} x ${picture.height} pixels`;
    $("viewer-note").textContent =
      drawing.step > 1 ? `Too large to show whole: shown at 1/${drawing.step} of its size. The downloads hold all of it.` : "";
    viewer.showModal();
    scroller.focus();
  });
}

function setZoom(zoom) {
  if (!viewed) return;
  viewed.zoom = Math.min(32, Math.max(1, zoom));
  viewerCanvas.style.width = `${viewed.width * viewed.zoom}px`;
  viewerCanvas.style.height = `${viewed.height * viewed.zoom}px`;
  $("zoom-level").textContent = `${viewed.zoom}x`;
  $("zoom-out").disabled = viewed.zoom === 1;
  $("zoom-in").disabled = viewed.zoom === 32;
}

$("zoom-in").addEventListener("click", () => setZoom(viewed.zoom + 1));
$("zoom-out").addEventListener("click", () => setZoom(viewed.zoom - 1));
$("viewer-close").addEventListener("click", () => viewer.close());
viewer.addEventListener("close", () => {
  releaseCanvas(viewerCanvas); // the picture's memory goes with it
  const opener = viewed?.opener;
  viewed = null;
  if (opener && opener.isConnected) opener.focus();
});
viewer.addEventListener("keydown", (event) => {
  if (event.key === "+" || event.key === "=") setZoom(viewed.zoom + 1);
  else if (event.key === "-") setZoom(viewed.zoom - 1);
  else return;
  event.preventDefault();
});
let drag = null;
scroller.addEventListener("pointerdown", (event) => {
  drag = { x: event.clientX, y: event.clientY, left: scroller.scrollLeft, top: scroller.scrollTop };
  scroller.setPointerCapture(event.pointerId);
});
scroller.addEventListener("pointermove", (event) => {
  if (!drag) return;
  scroller.scrollLeft = drag.left - (event.clientX - drag.x);
  scroller.scrollTop = drag.top - (event.clientY - drag.y);
});
for (const end of ["pointerup", "pointercancel"]) scroller.addEventListener(end, () => (drag = null));

// ---- Files in: chosen, chosen as a folder, dropped (folders walked), or the sample.

const fromInput = (files) => [...files].map((file) => ({ file, name: file.webkitRelativePath || file.name }));
const hidden = (name) => name.split("/").some((part) => part.startsWith("."));

chooser.addEventListener("change", () => {
  addFiles(fromInput(chooser.files));
  chooser.value = "";
});
folderChooser.addEventListener("change", () => {
  addFiles(fromInput(folderChooser.files).filter((e) => !hidden(e.name)));
  folderChooser.value = "";
});

$("sample").addEventListener("click", () => {
  const binary = atob(TROVANE_SAMPLE_BASE64);
  const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
  addFiles([{ file: new File([bytes], kSampleName), name: kSampleName }]);
});

reading.addEventListener("change", () => {
  const batch = newBatch();
  for (const card of cards) schedule(card, batch);
});

// Every file of a dropped folder, depth first, in name order.
async function walk(entry, path, into) {
  if (entry.isFile) {
    if (!entry.name.startsWith(".")) {
      const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
      into.push({ file, name: path + entry.name });
    }
    return;
  }
  if (!entry.isDirectory || entry.name.startsWith(".")) return;
  const reader = entry.createReader();
  const children = [];
  for (;;) {
    const some = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (some.length === 0) break;
    children.push(...some);
  }
  children.sort((a, b) => a.name.localeCompare(b.name));
  for (const child of children) await walk(child, `${path}${entry.name}/`, into);
}

document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) document.body.classList.remove("dragging");
});
document.addEventListener("drop", async (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  const data = event.dataTransfer;
  if (!data) return;
  // The entries must be taken while the event lasts; they are read after.
  const items = [...(data.items || [])].filter((item) => item.kind === "file");
  const entries = items.map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null));
  const files = [...data.files];
  if (entries.length === 0 || entries.some((entry) => entry === null)) {
    addFiles(files.map((file) => ({ file, name: file.name })));
    return;
  }
  const found = [];
  try {
    for (const [i, entry] of entries.entries()) {
      if (entry.isFile) found.push({ file: files[i] ?? (await new Promise((r, j) => entry.file(r, j))), name: entry.name });
      else await walk(entry, "", found);
    }
  } catch (error) {
    announcer.textContent = `The dropped folder could not be read: ${error.message || error}.`;
  }
  addFiles(found);
});

// ---- The test hook: only for a page opened as index.html#test.

if (testing) {
  window.trovaneTest = {
    downloads: [],
    // The worker dies as soon as the next request is sent to it.
    crashOnNextRequest() {
      crashNext = true;
    },
    async settled() {
      for (;;) {
        const busy = converting > 0 || queue.length > 0 || pending.size > 0 || cards.some((c) => c.busy > 0);
        if (!busy) return;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    },
  };
}
