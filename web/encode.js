// PNG and PCX pictures back into LFL files: which files the page encodes,
// as the program decides (by the name's extension, in any letter case),
// and what a card says of an encoding.

// The encoder's results (app/page_interface_web.cpp), in its order.
export const kEncoded = 0;
const kUnreadable = 1;
const kRefused = 2;

// "png" or "pcx" for a file the page encodes into LFL, null for one it
// converts from LFL. As in the program, letter case is told apart in ASCII
// only, and a name that is only ".png" has no extension.
export function encodingFormat(name) {
  const base = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  const dot = base.lastIndexOf(".");
  if (dot <= 0) return null;
  const extension = base.slice(dot + 1).replace(/[A-Z]/g, (c) => c.toLowerCase());
  return extension === "png" || extension === "pcx" ? extension : null;
}

// The line the program prints once it can write the file: outfile is the
// download's name.
export const writingLine = (outfile, width, height) => `Writing ${outfile}... (width ${width}, height ${height})`;

// The card's sentence for an encoding: what was written, or why nothing was.
// line is the encoder's own line when it refused.
export function encodingStatus({ result, line, width = 0, height = 0 }, format, plain) {
  if (result === kEncoded) {
    return plain ? "Encoded into LFL, stored plain (as the program's -d writes it)." : "Encoded into LFL, stored inverted as the program writes it.";
  }
  const kind = format.toUpperCase();
  if (result === kUnreadable) {
    const kinds = format === "png" ? "a PNG picture" : "a PCX picture of 8 bits in one plane or of 1 bit in 4 planes";
    return `Not encoded: this file could not be read as ${kind}; the page encodes ${kinds}.`;
  }
  if (result === kRefused) {
    const colour = /colour (#[0-9A-F]+) at pixel \((\d+), (\d+)\)/.exec(line ?? "");
    if (colour) {
      return `Not encoded: the colour ${colour[1]} at pixel (${colour[2]}, ${colour[3]}), counted from 0 at the top left, is not one of the 16 LFL colours; an LFL picture holds only those.`;
    }
    const why = /: (its (?:width|height) .*)$/.exec(line ?? "");
    if (why) return `Not encoded: ${why[1]}; an LFL picture's width is a multiple of 8, at most 65528, and its height at most 65535.`;
    return `Not encoded: ${line}.`;
  }
  if (width > 0 && height > 0) return `Not encoded: a picture of ${width} x ${height} pixels does not fit in the page's memory.`;
  return "Not encoded: the page's memory is full.";
}
