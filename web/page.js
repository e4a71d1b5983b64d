// The page: files in, one card for each, conversions in the worker, pictures
// on canvases, and the downloads. The worker is made from its own source,
// built into this script, so that the page also works opened from disk.

const worker = new Worker(URL.createObjectURL(new Blob([TROVANE_WORKER_SOURCE], { type: "text/javascript" })));

const chooser = document.getElementById("files");
const alreadyDecoded = document.getElementById("already-decoded");
const cardList = document.getElementById("cards");
const summary = document.getElementById("summary");
const zipButton = document.getElementById("zip");
const zipKind = document.getElementById("zip-kind");
const template = document.getElementById("card-template");

const cards = []; // in the order the files came: {file, element, job, state}
const byJob = new Map(); // conversion id -> card
const waiting = new Map(); // request id -> function given the worker's answer
let nextJob = 1;
let nextRequest = 1;

const kStates = { waiting: "Waiting", converting: "Converting…", done: "Done", failed: "Could not be converted" };

function setState(card, state) {
  card.state = state;
  card.element.dataset.state = state;
  card.element.querySelector(".state").textContent = kStates[state];
  updateSummary();
}

function updateSummary() {
  const done = cards.filter((c) => c.state === "done").length;
  const failed = cards.filter((c) => c.state === "failed").length;
  const pending = cards.length - done - failed;
  summary.textContent = cards.length === 0 ? "" : `${done} converted, ${failed} could not be, ${pending} to go.`;
  zipButton.disabled = done === 0;
}

function startConversion(card) {
  if (card.job) {
    byJob.delete(card.job);
    worker.postMessage({ type: "forget", id: card.job });
  }
  card.job = nextJob++;
  byJob.set(card.job, card);
  const element = card.element;
  element.querySelector(".lines").textContent = "";
  element.querySelector(".picture").replaceChildren();
  element.querySelector(".note").textContent = "";
  for (const button of element.querySelectorAll(".downloads button")) button.disabled = true;
  setState(card, "waiting");
  const job = card.job;
  const decoded = alreadyDecoded.checked;
  card.file.arrayBuffer().then(
    (bytes) => worker.postMessage({ type: "convert", id: job, name: card.file.name, bytes, alreadyDecoded: decoded }, [bytes]),
    (error) => finish(job, { type: "failed", lines: [`The file could not be read: ${error}`] }),
  );
}

function addFiles(files) {
  for (const file of files) {
    const element = template.content.firstElementChild.cloneNode(true);
    const card = { file, element, job: 0, state: "waiting", pcx: null };
    element.querySelector(".name").textContent = file.name;
    element.querySelector(".pcx").addEventListener("click", () => save(card.pcx, pcxName(file.name)));
    element.querySelector(".png").addEventListener("click", () => downloadPng(card));
    cards.push(card);
    cardList.append(element);
    startConversion(card);
  }
}

function baseName(name) {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}
const pcxName = (name) => `${baseName(name)}.pcx`;

function save(bytes, name, type = "application/octet-stream") {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function ask(message) {
  const request = nextRequest++;
  return new Promise((resolve) => {
    waiting.set(request, resolve);
    worker.postMessage({ ...message, request });
  });
}

async function downloadPng(card) {
  const { png } = await ask({ type: "png", id: card.job });
  if (png) save(png, `${baseName(card.file.name)}.png`, "image/png");
}

zipButton.addEventListener("click", async () => {
  const ids = cards.filter((c) => c.state === "done").map((c) => c.job);
  const kinds = zipKind.value.split("+");
  zipButton.disabled = true;
  const { zip } = await ask({ type: "zip", ids, kinds });
  updateSummary();
  save(zip, "pictures.zip", "application/zip");
});

function draw(card, message) {
  const picture = card.element.querySelector(".picture");
  const note = card.element.querySelector(".note");
  if (message.width === 0 || message.height === 0) {
    note.textContent = "The picture is empty: it has no pixels to show.";
    return;
  }
  if (!message.drawable) {
    note.textContent = `At ${message.width} x ${message.height} pixels the picture is too large for the browser to show; both downloads still hold all of it.`;
    return;
  }
  const canvas = document.createElement("canvas");
  canvas.width = message.width;
  canvas.height = message.height;
  canvas.setAttribute("role", "img");
  canvas.setAttribute("aria-label", `${card.file.name}, ${message.width} x ${message.height} pixels`);
  canvas.style.setProperty("--width", `${message.width}px`);
  const context = canvas.getContext("2d");
  if (context === null) {
    note.textContent = `At ${message.width} x ${message.height} pixels the picture is too large for the browser to show; both downloads still hold all of it.`;
    return;
  }
  context.putImageData(new ImageData(message.rgba, message.width, message.height), 0, 0);
  picture.append(canvas);
}

function finish(job, message) {
  const card = byJob.get(job);
  if (!card) return; // converted again since
  card.element.querySelector(".lines").textContent = message.lines.join("\n");
  if (message.type === "failed") {
    card.pcx = null;
    setState(card, "failed");
    return;
  }
  card.pcx = message.pcx;
  draw(card, message);
  const png = card.element.querySelector(".png");
  card.element.querySelector(".pcx").disabled = false;
  png.disabled = message.width === 0 || message.height === 0;
  setState(card, "done");
}

worker.addEventListener("message", ({ data }) => {
  if (data.request && waiting.has(data.request)) {
    const resolve = waiting.get(data.request);
    waiting.delete(data.request);
    resolve(data);
  } else if (data.type === "converting") {
    const card = byJob.get(data.id);
    if (card) setState(card, "converting");
  } else {
    finish(data.id, data);
  }
});

chooser.addEventListener("change", () => {
  addFiles(chooser.files);
  chooser.value = "";
});

alreadyDecoded.addEventListener("change", () => {
  for (const card of cards) startConversion(card);
});

for (const radio of document.querySelectorAll('input[name="scale"]')) {
  radio.addEventListener("change", () => {
    cardList.dataset.scale = radio.value;
  });
}

// Files dropped anywhere on the page.
document.addEventListener("dragover", (event) => {
  event.preventDefault();
  document.body.classList.add("dragging");
});
document.addEventListener("dragleave", (event) => {
  if (event.relatedTarget === null) document.body.classList.remove("dragging");
});
document.addEventListener("drop", (event) => {
  event.preventDefault();
  document.body.classList.remove("dragging");
  if (event.dataTransfer && event.dataTransfer.files.length > 0) addFiles(event.dataTransfer.files);
});
