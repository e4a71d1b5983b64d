// Sizes and pixels of converted pictures: what a canvas can show, how far a
// preview steps through a picture, and the forms the downloads take.

// The most a canvas is sure to take in current browsers.
export const kCanvasSide = 16384;
export const kCanvasArea = 16 << 20;

export function fitsACanvas(width, height, side = kCanvasSide, area = kCanvasArea) {
  return width > 0 && height > 0 && width <= side && height <= side && width * height <= area;
}

// The smallest whole step through the picture's pixels that makes it fit a
// box of boxWidth x boxHeight pixels: 1 when it fits as it is.
export function previewStep(width, height, boxWidth, boxHeight = boxWidth) {
  return Math.max(1, Math.ceil(width / boxWidth), Math.ceil(height / boxHeight));
}

// The whole zoom that shows a picture of width x height in a box, at least 1.
export function fittingZoom(width, height, boxWidth, boxHeight) {
  return Math.max(1, Math.floor(Math.min(boxWidth / width, boxHeight / height)));
}

// How many of the 16 colours the picture's indices use.
export function countColours(indices) {
  const seen = new Uint8Array(256);
  let count = 0;
  for (let i = 0; i < indices.length && count < 16; ++i) {
    if (seen[indices[i]] === 0) {
      seen[indices[i]] = 1;
      ++count;
    }
  }
  return count;
}

// Indices of 0..15, two to a byte, the first in the high half: a 4-bit PNG
// row. The rows' pixels are an even count, so rows need no padding.
export function packNibbles(indices) {
  const packed = new Uint8Array(indices.length >>> 1);
  for (let i = 0, j = 0; j < packed.length; i += 2, ++j) packed[j] = (indices[i] << 4) | indices[i + 1];
  return packed;
}
