// Reads a window dump written by `xwd` (ZPixmap, 24/32 bits per pixel), saves
// it as PNG and says whether the client UI's sign-in screen is painted on it:
// mostly the page's dark background, with the blue of the primary button. A
// window whose page did not load stays white or shows an error page.
//   node screen-check.mjs WINDOW.xwd OUT.png
import fs from 'node:fs';
import zlib from 'node:zlib';

const [input, output] = process.argv.slice(2);
const buf = fs.readFileSync(input);
const u32 = (i) => buf.readUInt32BE(i * 4);
const headerSize = u32(0);
const [format, width, height, byteOrder, bitsPerPixel, bytesPerLine, ncolors] = [u32(2), u32(4), u32(5), u32(7), u32(11), u32(12), u32(19)];
if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) {
  console.error(`screen-check: unsupported dump (format ${format}, ${bitsPerPixel} bits per pixel)`);
  process.exit(2);
}
const masks = [u32(14), u32(15), u32(16)];
const shift = (m) => 31 - Math.clz32(m & -m);
const start = headerSize + ncolors * 12;
const step = bitsPerPixel / 8;

const rgb = Buffer.alloc(width * height * 3);
let dark = 0;
let blue = 0;
for (let y = 0; y < height; y++) {
  for (let x = 0; x < width; x++) {
    const at = start + y * bytesPerLine + x * step;
    const v = step === 4 ? (byteOrder === 0 ? buf.readUInt32LE(at) : buf.readUInt32BE(at)) : buf.readUIntLE(at, 3);
    const [r, g, b] = masks.map((m) => (v & m) >>> shift(m));
    rgb.set([r, g, b], (y * width + x) * 3);
    if (r < 48 && g < 48 && b < 48) dark++;
    if (b > 150 && r < 90 && g > 70 && g < 170 && b - r > 80) blue++;
  }
}

// PNG: one IDAT of filter-0 rows.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc = (b) => {
  let c = 0xffffffff;
  for (const x of b) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const sum = Buffer.alloc(4);
  sum.writeUInt32BE(crc(body));
  return Buffer.concat([len, body, sum]);
};
const rows = Buffer.alloc(height * (width * 3 + 1));
for (let y = 0; y < height; y++) rgb.copy(rows, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(width, 0);
ihdr.writeUInt32BE(height, 4);
ihdr.set([8, 2, 0, 0, 0], 8);
fs.writeFileSync(output, Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk('IHDR', ihdr), chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0)),
]));

const total = width * height;
const painted = dark / total > 0.6 && blue > 500;
console.log(`screen-check: ${width}x${height}, dark ${(100 * dark / total).toFixed(1)} %, blue ${blue} px: ${painted ? 'sign-in screen painted' : 'no sign-in screen'}`);
process.exit(painted ? 0 : 1);
