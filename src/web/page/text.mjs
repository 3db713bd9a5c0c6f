// The page's text mode, loaded when the PC first shows text: the 80 x 25 cells
// drawn as the native window draws them, 9 x 16 pixels a cell with the program's
// own glyphs (text-font.mjs, made from its glyph table) in the sixteen text
// colours, a 720 x 400 picture shown at 4:3 with the graphics' sharp scaling.
// The blink bit is shown as the background's high bit cleared, without blinking;
// the underline cursor blinks as the VGA's does. Over the picture the same cells
// stand as invisible text, for copying and for screen readers.
import { kTextFont } from './text-font.mjs';

const kCellWidth = 9;
const kCellHeight = 16;
const kPictureWidth = 80 * kCellWidth;
const kPictureHeight = 25 * kCellHeight;
// The line-drawing characters run on into the ninth column.
const kLineDrawingFirst = 0xc0;
const kLineDrawingLast = 0xdf;
const kCursorFirstLine = 13;
const kCursorLines = 2;
// 8 refreshes on, 8 off, at the VGA's 70.086 Hz.
const kBlinkMs = (8 * 800 * 449 * 1000) / 25175000;
const glyphs = Uint8Array.from(kTextFont.match(/../g), (pair) => parseInt(pair, 16));

// Characters 128..255 of the PC's character set.
const kUpperCharacters =
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
const kLowerCharacters = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼';

function cellCharacter(code) {
  if (code < 32) return kLowerCharacters[code];
  if (code === 127) return '⌂';
  if (code >= 128) return kUpperCharacters[code - 128];
  return String.fromCharCode(code);
}

export class TextScreen {
  // Draws into `view` (rows of spans), whose 80 columns fill `screen`'s width.
  constructor(view, screen) {
    this.view = view;
    this.screen = screen;
    this.colours = null;  // the 16 text colours, from the program
    this.rgb = null;      // and as [r, g, b]
    this.shown = null;    // the 4000 bytes and cursor last drawn
    this.probeWidth = 0;
    // The picture: drawn 1:1 into `source`, shown in `picture` as whole blocks.
    this.source = document.createElement('canvas');
    this.source.width = kPictureWidth;
    this.source.height = kPictureHeight;
    this.sourceContext = this.source.getContext('2d');
    this.image = this.sourceContext.createImageData(kPictureWidth, kPictureHeight);
    this.picture = document.createElement('canvas');
    this.picture.className = 'picture';
    this.picture.setAttribute('aria-hidden', 'true');
    this.context = this.picture.getContext('2d', { alpha: false });
    this.cursor = null;   // the cursor's cell and colour; null when off the screen
    this.cursorOn = false;
    this.blink = 0;
  }

  // A new run: the next screen is drawn whatever the last one was.
  forget() {
    this.shown = null;
    clearInterval(this.blink);
  }

  // The text screen of the program `M` as it stands.
  draw(M) {
    if (this.colours === null) {
      // Six bits per component.
      const at = M._web_text_colours();
      const expand = (v) => (v << 2) | (v >> 4);
      this.rgb = Array.from({ length: 16 }, (_, i) => [0, 1, 2].map((k) => expand(M.HEAPU8[at + 3 * i + k])));
      this.colours = this.rgb.map(([r, g, b]) => `rgb(${r}, ${g}, ${b})`);
    }
    const at = M._web_text_memory();
    const cells = M.HEAPU8.subarray(at, at + 4000);
    const cursor = M._web_cursor();
    if (this.shown && this.shown.cursor === cursor && this.shown.cells.every((v, i) => v === cells[i])) return;
    this.shown = { cells: cells.slice(), cursor };
    const rows = [];
    for (let row = 0; row < 25; ++row) {
      const line = document.createElement('div');
      line.className = 'row';
      let run = null;
      let runAttribute = -1;
      for (let column = 0; column < 80; ++column) {
        const at = (row * 80 + column) * 2;
        const attribute = cells[at + 1];
        const isCursor = cursor === row * 80 + column;
        if (run === null || attribute !== runAttribute || isCursor || run.classList.contains('cursor')) {
          run = document.createElement('span');
          run.style.color = this.colours[attribute & 0x0f];
          run.style.backgroundColor = this.colours[(attribute >> 4) & 0x07];
          if (isCursor) run.className = 'cursor';
          runAttribute = attribute;
          line.appendChild(run);
        }
        run.textContent += cellCharacter(cells[at]);
      }
      rows.push(line);
    }
    this.view.replaceChildren(this.picture, ...rows);
    this.render(cells, cursor);
    this.fit();
  }

  // The cells into the picture, then the cursor, which blinks from now on.
  render(cells, cursor) {
    const data = this.image.data;
    for (let cell = 0; cell < 2000; ++cell) {
      const character = cells[2 * cell];
      const attribute = cells[2 * cell + 1];
      const foreground = this.rgb[attribute & 0x0f];
      const background = this.rgb[(attribute >> 4) & 0x07];
      const extend = character >= kLineDrawingFirst && character <= kLineDrawingLast;
      const left = (cell % 80) * kCellWidth;
      const top = Math.floor(cell / 80) * kCellHeight;
      for (let line = 0; line < kCellHeight; ++line) {
        const bits = glyphs[character * kCellHeight + line];
        // Bit 7 is the leftmost pixel; the ninth repeats the eighth or is background.
        const wide = (bits << 1) | (extend ? bits & 1 : 0);
        let at = ((top + line) * kPictureWidth + left) * 4;
        for (let x = 0; x < kCellWidth; ++x, at += 4) {
          const [r, g, b] = (wide >> (8 - x)) & 1 ? foreground : background;
          data[at] = r;
          data[at + 1] = g;
          data[at + 2] = b;
          data[at + 3] = 255;
        }
      }
    }
    this.sourceContext.putImageData(this.image, 0, 0);
    this.cursor = cursor >= 0 && cursor < 2000
      ? { x: (cursor % 80) * kCellWidth, y: Math.floor(cursor / 80) * kCellHeight + kCursorFirstLine,
          colour: this.colours[cells[2 * cursor + 1] & 0x0f] }
      : null;
    clearInterval(this.blink);
    this.setCursor(true);
    this.blink = setInterval(() => this.setCursor(!this.cursorOn), kBlinkMs);
  }

  // The underline cursor, the cell's foreground colour over its whole width.
  setCursor(on) {
    this.cursorOn = on;
    const cursor = this.cursor;
    if (cursor !== null) {
      if (on) {
        this.sourceContext.fillStyle = cursor.colour;
        this.sourceContext.fillRect(cursor.x, cursor.y, kCellWidth, kCursorLines);
      } else {
        this.sourceContext.putImageData(this.image, 0, 0, cursor.x, cursor.y, kCellWidth, kCursorLines);
      }
    }
    this.present();
  }

  present() {
    this.context.imageSmoothingEnabled = false;
    this.context.drawImage(this.source, 0, 0, this.picture.width, this.picture.height);
  }

  // The 80 columns fill the screen's width, on a phone too: small text reads
  // better than lines cut off at the edge or scrolled sideways.
  fit() {
    if (this.view.hidden) return;
    if (this.probeWidth === 0) {
      const probe = document.createElement('span');
      probe.style.cssText = 'position:absolute;visibility:hidden;font-size:100px;white-space:pre';
      probe.textContent = 'M'.repeat(80);
      this.view.appendChild(probe);
      this.probeWidth = probe.getBoundingClientRect().width;
      probe.remove();
      if (this.probeWidth === 0) return;
    }
    const box = this.screen.getBoundingClientRect();
    const size = Math.floor(((box.width * 100) / this.probeWidth) * 100) / 100;
    this.view.style.fontSize = `${size}px`;
    // Whole blocks of at least the shown size; the browser scales the rest smoothly.
    const ratio = window.devicePixelRatio || 1;
    const width = kPictureWidth * Math.max(1, Math.ceil((box.width * ratio) / kPictureWidth));
    const height = kPictureHeight * Math.max(1, Math.ceil((box.height * ratio) / kPictureHeight));
    if (this.picture.width !== width || this.picture.height !== height) {
      this.picture.width = width;
      this.picture.height = height;
      this.present();
    }
  }
}
