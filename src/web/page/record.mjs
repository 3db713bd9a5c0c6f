// The page's Record button, loaded when a recording starts: every refresh of the
// emulated display from then on, each at its exact time (refresh k at k x 500/35043
// s, paused time left out as the refreshes stop), encoded by the browser's own
// encoder (H.264, else VP9) at the size Save PNG gives, into WebM or MP4 by a
// muxer module loaded with it.

// The refresh period, 500/35043 s, in the units of each container: WebM counts
// milliseconds, MP4 this file's 1/35043 s.
const kPeriodSeconds = 500 / 35043;
// H.264 first: browsers encode it in step with 70 refreshes a second, where VP9's
// software encoder (chromium's, at 640x480) manages about 17 frames a second.
const kFormats = [
  { codec: 'avc1.640028', track: 'avc', extension: 'mp4', module: './mp4-muxer.mjs' },
  { codec: 'avc1.42001f', track: 'avc', extension: 'mp4', module: './mp4-muxer.mjs' },
  { codec: 'vp09.00.10.08', track: 'V_VP9', extension: 'webm', module: './webm-muxer.mjs' },
];
const kKeyFrameEvery = 140;  // two seconds

// The first format whose encoder the browser has at this size, with its config.
async function chooseFormat(width, height) {
  for (const format of kFormats) {
    const config = {
      codec: format.codec, width, height, bitrate: 6000000, framerate: 35043 / 500, latencyMode: 'realtime',
      ...(format.track === 'avc' ? { avc: { format: 'avc' } } : {}),
    };
    try {
      if ((await VideoEncoder.isConfigSupported(config)).supported) return { format, config };
    } catch {
      // a codec string this browser does not know
    }
  }
  return null;
}

// The microsecond time of refresh k, as each container keeps it: WebM's
// milliseconds are those nearest the refresh's time (its muxer rounds down, so the
// microseconds given are whole milliseconds); MP4 keeps k x 500 of 1/35043 s.
function timeOf(k, extension) {
  const seconds = k * kPeriodSeconds;
  return extension === 'webm' ? Math.round(seconds * 1000) * 1000 : Math.round(seconds * 1e6);
}

export class Recording {
  // Starts a recording of the program `M` (its display as Save PNG scales it);
  // `number` names the file (umbralux-0001.webm, ...). Throws with a message
  // when the browser cannot encode it.
  static async start(M, number) {
    M.HEAPU8.set(M.HEAPU8.subarray(M._web_frame_indices(), M._web_frame_indices() + 64000), M._web_picture_frame());
    M._web_picture();
    const width = M._web_picture_width();
    const height = M._web_picture_height();
    const chosen = await chooseFormat(width, height);
    if (!chosen) throw new Error('the browser has no VP9 or H.264 encoder for this size');
    const { Muxer, ArrayBufferTarget } = await import(chosen.format.module);
    return new Recording(M, number, chosen, width, height, Muxer, ArrayBufferTarget);
  }

  constructor(M, number, { format, config }, width, height, Muxer, ArrayBufferTarget) {
    this.M = M;
    this.format = format;
    this.name = `umbralux-${String(number).padStart(4, '0')}.${format.extension}`;
    this.width = width;
    this.height = height;
    this.refreshes = 0;     // refreshes recorded, each a frame of the file
    this.frames = [];       // the demo's frame shown at each of them
    this.failure = null;
    const video = { codec: format.track, width, height };
    this.muxer = new Muxer(format.extension === 'webm'
      ? { target: new ArrayBufferTarget(), video: { ...video, frameRate: 35043 / 500 } }
      : { target: new ArrayBufferTarget(), video: { ...video, frameRate: 35043 }, fastStart: 'in-memory' });
    this.encoder = new VideoEncoder({
      output: (chunk, meta) => this.muxer.addVideoChunk(chunk, meta),
      error: (error) => { this.failure ??= error; },
    });
    this.encoder.configure(config);
    this.rgba = new Uint8Array(width * height * 4);
    this.colours = new Uint32Array(256);
  }

  // A refresh has begun: the display shows the frame memory (at `frame`) through
  // the colour table (at `dac`) for `count` refreshes (more than one when the
  // program missed some).
  refresh(frame, dac, count) {
    if (this.failure) return;
    const M = this.M;
    M.HEAPU8.set(M.HEAPU8.subarray(frame, frame + 64000), M._web_picture_frame());
    const at = M._web_picture();
    const scaled = M.HEAPU8.subarray(at, at + this.width * this.height);
    const table = M.HEAPU8.subarray(dac, dac + 768);
    const expand = (v) => (v << 2) | (v >> 4);
    for (let i = 0; i < 256; ++i) {
      // RGBA bytes, read as a little-endian word.
      this.colours[i] = 0xff000000 | (expand(table[3 * i + 2]) << 16) | (expand(table[3 * i + 1]) << 8) | expand(table[3 * i]);
    }
    const words = new Uint32Array(this.rgba.buffer);
    for (let i = 0; i < scaled.length; ++i) words[i] = this.colours[scaled[i]];
    // The frame the demo presented last, which the frame memory holds.
    const shown = M._web_frame_count();
    const picture = new VideoFrame(this.rgba, { format: 'RGBA', codedWidth: this.width, codedHeight: this.height, timestamp: 0 });
    // Each refresh is a frame of its own, sharing the picture's pixels. A long
    // stall (a hidden tab) is not replayed refresh by refresh.
    for (let n = 0; n < Math.min(count, 1000); ++n) {
      const k = this.refreshes++;
      const timestamp = timeOf(k, this.format.extension);
      const frame = new VideoFrame(picture, { timestamp, duration: timeOf(k + 1, this.format.extension) - timestamp });
      this.encoder.encode(frame, { keyFrame: k % kKeyFrameEvery === 0 });
      frame.close();
      this.frames.push(shown);
    }
    picture.close();
  }

  // Finishes the file and offers it as a download; throws when the encoder failed.
  async save() {
    if (this.refreshes === 0) this.failure ??= new Error('no refresh came while it recorded');
    if (!this.failure) await this.encoder.flush().catch((error) => { this.failure ??= error; });
    this.encoder.close();
    if (this.failure) throw this.failure;
    this.muxer.finalize();
    const type = this.format.extension === 'webm' ? 'video/webm' : 'video/mp4';
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([this.muxer.target.buffer], { type }));
    link.download = this.name;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }
}
