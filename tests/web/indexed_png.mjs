// Reads an 8-bit indexed PNG (as the native build's --dump writes them): the
// indices row by row, the palette, and the pixel shape of its pHYs chunk (null
// without one).
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

export function readIndexedPng(path) {
  const bytes = readFileSync(path);
  let at = 8;
  let width = 0;
  let height = 0;
  let palette = null;
  let shape = null;
  const data = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at);
    const type = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) throw new Error(`${path}: not an 8-bit indexed PNG`);
    } else if (type === 'pHYs') {
      shape = { x: body.readUInt32BE(0), y: body.readUInt32BE(4), unit: body[8] };
    } else if (type === 'PLTE') {
      palette = Uint8Array.from(body);
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const pixels = new Uint8Array(width * height);
  // Undo the row filters (an indexed image has one byte per pixel).
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const row = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? pixels[y * width + x - 1] : 0;
      const b = y > 0 ? pixels[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
      let value = row[x];
      if (filter === 1) value += a;
      else if (filter === 2) value += b;
      else if (filter === 3) value += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        value += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      pixels[y * width + x] = value & 0xff;
    }
  }
  return { width, height, pixels, palette, shape };
}
