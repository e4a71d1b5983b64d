// Whether a file looks like an LFL picture, from its header read both ways:
// with its bytes inverted, as the program reads them, and as stored already
// decoded (the program's -d). A reading is plausible when its pixel data
// starts inside the file, past the header, and asks for a picture the page
// can hold and the data can fill.

export const kHeaderSize = 12;
const kStripWidth = 8;
// The page's memory holds at most 2 GiB, pixels and all.
export const kPixelLimit = 2 ** 31;
// The longest run a code of two bytes gives (a count byte of 0 is 256 pixels).
const kPixelsPerDataByte = 128;

// The header's fields as the program reads them: a byte past the end counts
// as a stored 0xFF.
export function readHeader(head, alreadyDecoded) {
  const byte = (i) => {
    const stored = i < head.length ? head[i] : 0xff;
    return alreadyDecoded ? stored : stored ^ 0xff;
  };
  const word = (at) => byte(at) | (byte(at + 1) << 8);
  const strips = word(4) >>> 3;
  return { strips, width: strips * kStripWidth, height: word(6), dataOffset: word(10) };
}

const grouped = (n) => n.toLocaleString("en-US");

// Why a reading is not plausible, in words; empty when it is.
export function doubt(header, size) {
  const { width, height, dataOffset } = header;
  if (dataOffset >= size) {
    return `its pixel data would start at byte ${grouped(dataOffset)}, past its end (${grouped(size)} bytes)`;
  }
  if (dataOffset < kHeaderSize) {
    return `its pixel data would start at byte ${dataOffset}, inside its own header`;
  }
  if (width === 0 || height === 0) return `its picture would be ${width} x ${height} pixels: nothing to show`;
  if (width * height > kPixelLimit) {
    return `its picture would be ${grouped(width)} x ${grouped(height)} pixels, more than this page can hold`;
  }
  if (width * height > (size - dataOffset) * kPixelsPerDataByte) {
    return `its ${grouped(size - dataOffset)} bytes of pixel data could not fill a picture of ${grouped(width)} x ${grouped(height)} pixels`;
  }
  return "";
}

// What to do with a file of size bytes whose first bytes are head, given
// the page's choice: "auto" (decide), "inverted" or "plain" (always so).
//   {action: "empty"}
//   {action: "convert", alreadyDecoded, header, note}
//   {action: "doubt", reason, header}: header as the program would read it
export function decide(head, size, choice) {
  const inverted = readHeader(head, false);
  const plain = readHeader(head, true);
  if (size === 0) return { action: "empty", header: choice === "plain" ? plain : inverted };
  if (choice === "inverted") return { action: "convert", alreadyDecoded: false, header: inverted, note: "Converted." };
  if (choice === "plain") {
    return { action: "convert", alreadyDecoded: true, header: plain, note: "Converted; read as stored already decoded." };
  }
  const invertedDoubt = doubt(inverted, size);
  const plainDoubt = doubt(plain, size);
  if (!invertedDoubt && plainDoubt) return { action: "convert", alreadyDecoded: false, header: inverted, note: "Converted." };
  if (invertedDoubt && !plainDoubt) {
    return { action: "convert", alreadyDecoded: true, header: plain, note: "Converted; stored already decoded." };
  }
  if (!invertedDoubt && !plainDoubt) {
    return {
      action: "convert",
      alreadyDecoded: false,
      header: inverted,
      note: "Converted as stored inverted, as the program does; it would also read as stored already decoded (see “Read files” above).",
    };
  }
  const reason =
    invertedDoubt === plainDoubt
      ? `This file does not look like an LFL picture: read either way, ${invertedDoubt}.`
      : `This file does not look like an LFL picture: read as the program reads it, ${invertedDoubt}; read as stored already decoded, ${plainDoubt}.`;
  return { action: "doubt", reason, header: inverted };
}
