// The page's text mode, loaded when the PC first shows text: the 80 x 25 cells
// with the sixteen text colours. The blink bit is shown as the background's high
// bit cleared, without blinking.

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
    this.shown = null;    // the 4000 bytes and cursor last drawn
    this.probeWidth = 0;
  }

  // A new run: the next screen is drawn whatever the last one was.
  forget() { this.shown = null; }

  // The text screen of the program `M` as it stands.
  draw(M) {
    if (this.colours === null) {
      // Six bits per component.
      const at = M._web_text_colours();
      const expand = (v) => (v << 2) | (v >> 4);
      this.colours = Array.from({ length: 16 }, (_, i) => {
        const [r, g, b] = [0, 1, 2].map((k) => expand(M.HEAPU8[at + 3 * i + k]));
        return `rgb(${r}, ${g}, ${b})`;
      });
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
    this.view.replaceChildren(...rows);
    this.fit();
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
  }
}
