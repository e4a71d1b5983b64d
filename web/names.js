// Names for downloads and zip entries, cleaned as browsers clean the name of
// a single download, so that every system takes them and none of them
// climbs out of a folder or names a device.

// At most this many bytes of UTF-8, the extension included.
export const kNameBytes = 200;
const kFallback = "picture";
// Path separators, characters Windows refuses, control characters and the
// characters that reverse the direction of text.
const kUnsafe = /[\u0000-\u001f\u007f-\u009f/\\:*?"<>|\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
const kDevice = /^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³]|conin\$|conout\$)$/i;

const utf8 = new TextEncoder();

// The name without its last extension: "sample.lfl" gives "sample",
// ".lfl" and "sample" stay as they are.
export function stemOf(name) {
  const base = name.slice(Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\")) + 1);
  const dot = base.lastIndexOf(".");
  return dot > 0 ? base.slice(0, dot) : base;
}

// stem + suffix + "." + extension, cleaned and cut to kNameBytes; the stem
// is what is cut, a whole character at a time, so the rest is kept.
export function cleanName(stem, extension, suffix = "") {
  let clean = stem.normalize("NFC").replace(kUnsafe, "_");
  clean = clean.replace(/^[\s.]+|[\s.]+$/g, "");
  if (clean === "") clean = kFallback;
  if (kDevice.test(clean.split(".")[0].trim())) clean = `_${clean}`;
  const tail = `${suffix}.${extension}`;
  const room = kNameBytes - utf8.encode(tail).length;
  if (utf8.encode(clean).length > room) {
    let cut = "";
    let bytes = 0;
    for (const character of clean) {
      const size = utf8.encode(character).length;
      if (bytes + size > room) break;
      cut += character;
      bytes += size;
    }
    clean = cut.replace(/[\s.]+$/g, "") || kFallback;
  }
  return clean + tail;
}

// Hands out cleaned names, each unlike those before it even where letter
// case and the form of accented letters are not told apart: "a.png",
// "A (2).png", ...
export function nameKeeper() {
  const taken = new Set();
  const key = (name) => name.normalize("NFC").toLowerCase();
  return (stem, extension) => {
    let name = cleanName(stem, extension);
    for (let n = 2; taken.has(key(name)); ++n) name = cleanName(stem, extension, ` (${n})`);
    taken.add(key(name));
    return name;
  };
}
