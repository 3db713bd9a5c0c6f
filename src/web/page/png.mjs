// Save PNG's picture, loaded by the page the first time a frame is saved: the
// frame on screen as an 8-bit indexed PNG, its palette the colour table as shown: the same picture as the native build's F12 screenshots, scaled to 4:3 by
// the program (640x480 unless image-scale says otherwise), with the pixel shape
// in a pHYs chunk.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function pngChunk(type, data) {
  const chunk = new Uint8Array(12 + data.length);
  const view = new DataView(chunk.buffer);
  view.setUint32(0, data.length);
  for (let i = 0; i < 4; ++i) chunk[4 + i] = type.charCodeAt(i);
  chunk.set(data, 8);
  let crc = 0xffffffff;
  for (let i = 4; i < 8 + data.length; ++i) crc = crcTable[(crc ^ chunk[i]) & 0xff] ^ (crc >>> 8);
  view.setUint32(8 + data.length, (crc ^ 0xffffffff) >>> 0);
  return chunk;
}
export async function indexedPng(indices, width, height, dac) {
  const header = new Uint8Array(13);
  new DataView(header.buffer).setUint32(0, width);
  new DataView(header.buffer).setUint32(4, height);
  header.set([8, 3, 0, 0, 0], 8);
  const palette = dac.map((v) => (v << 2) | (v >> 4));
  // The picture fills a 4:3 screen whatever its size: a pixel is 3 x width wide
  // for every 4 x height it is tall (the unit byte 0: a shape, not a size).
  const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b));
  const common = gcd(3 * width, 4 * height);
  const shape = new Uint8Array(9);
  new DataView(shape.buffer).setUint32(0, (3 * width) / common);
  new DataView(shape.buffer).setUint32(4, (4 * height) / common);
  const rows = new Uint8Array(height * (width + 1));
  for (let y = 0; y < height; ++y) rows.set(indices.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  const packed = await new Response(new Blob([rows]).stream().pipeThrough(new CompressionStream('deflate'))).arrayBuffer();
  return new Blob([
    new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header), pngChunk('PLTE', palette), pngChunk('pHYs', shape),
    pngChunk('IDAT', new Uint8Array(packed)),
    pngChunk('IEND', new Uint8Array(0)),
  ], { type: 'image/png' });
}

