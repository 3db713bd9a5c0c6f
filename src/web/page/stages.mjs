// The Stages view, loaded by the page the first time it is opened: the paused
// frame as the frame memory stood after each drawing stage, side by side in the
// frame loop's order, each at 4:3 as the page shows the frame.
//
// The pictures come from a second instance of the program (the same compiled
// module), run unthrottled from that frame for one frame, out of sight: its host
// sees Module.stagePicture and hands over every stage's indices, and the frame's
// colour table with the last.
const kWidth = 320;
const kHeight = 200;

const style = `
#stages-view { width: min(96vw, 1400px); max-height: 92vh; box-sizing: border-box; padding: 0.75rem 1rem;
  background: #111; color: #ccc; border: 1px solid #444; border-radius: 6px; font: inherit; }
#stages-view::backdrop { background: rgb(0 0 0 / 0.75); }
#stages-view header { display: flex; align-items: center; gap: 1rem; }
#stages-view h2 { flex: 1; margin: 0; font-size: 1.1rem; font-weight: 600; }
#stages-view button { font: inherit; color: #eee; background: #2a2a3a; border: 1px solid #444; border-radius: 4px;
  padding: 0.3rem 0.7rem; cursor: pointer; }
#stages-view button:focus-visible { outline: 2px solid #55ffff; outline-offset: 1px; }
#stages-view ol { list-style: none; margin: 0.75rem 0 0; padding: 0; display: grid; gap: 0.75rem;
  grid-template-columns: repeat(auto-fill, minmax(240px, 1fr)); }
#stages-view figure { margin: 0; }
#stages-view canvas { display: block; width: 100%; aspect-ratio: 4 / 3; image-rendering: pixelated; background: #000; }
#stages-view figcaption { margin-top: 0.25rem; font-variant-numeric: tabular-nums; }
#stages-view p { margin: 0.75rem 0 0; }
`;

let dialog = null;
let heading;
let said;
let list;
let request = 0;  // counts the openings: a late answer to an earlier one is dropped

function makeDialog() {
  const sheet = document.createElement('style');
  sheet.textContent = style;
  document.head.append(sheet);
  dialog = document.createElement('dialog');
  dialog.id = 'stages-view';
  dialog.setAttribute('aria-labelledby', 'stages-title');
  const header = document.createElement('header');
  heading = document.createElement('h2');
  heading.id = 'stages-title';
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = 'Close';
  close.title = 'Close the stages (Esc)';
  close.addEventListener('click', () => dialog.close());
  header.append(heading, close);
  said = document.createElement('p');
  said.setAttribute('role', 'status');
  list = document.createElement('ol');
  dialog.append(header, said, list);
  document.body.append(dialog);
  // While the view is open no key reaches the demo behind it (whose Esc would end
  // the run); Esc closes the view, Tab still moves the focus.
  const keys = (event) => {
    if (!dialog.open) return;
    event.stopPropagation();
    if (event.key === 'Escape') {
      event.preventDefault();
      dialog.close();
    }
  };
  window.addEventListener('keydown', keys, true);
  dialog.addEventListener('close', () => { ++request; });
}

// The stage's name, a C string in the program's memory.
function nameAt(heap, at) {
  let name = '';
  while (heap[at] !== 0) name += String.fromCharCode(heap[at++]);
  return name;
}

// Runs the program for frame `frame` alone, with the run's other parameters and
// switches; resolves to { pictures: [{ name, indices }], dac }.
function drawStages(frame, args, program) {
  const kept = args.filter((arg) => !/^--(hz|frames|start|pause)=/.test(arg));
  return new Promise((resolve, reject) => {
    let M = null;
    let message = '';
    const pictures = [];
    createUmbralux({
      arguments: [...kept, '--hz=0', `--start=${frame}`, '--frames=1'],
      print() {},
      printErr(text) { message = text; },
      preRun: [(module) => { M = module; }],
      stagePicture(stage, name, buffer, dac) {
        const heap = M.HEAPU8;
        if (buffer) pictures.push({ name: name ? nameAt(heap, name) : `stage${stage}`, indices: heap.slice(buffer, buffer + kWidth * kHeight) });
        if (dac) resolve({ pictures, dac: heap.slice(dac, dac + 768) });
      },
      instantiateWasm(imports, receive) {
        program().then((module) => WebAssembly.instantiate(module, imports)).then(receive, reject);
        return {};
      },
      // Ending before the frame was drawn (after it, this comes too late to matter).
      onExit(code) { reject(new Error(message || `the program ended with exit code ${code}`)); },
      onAbort(what) { reject(new Error(what)); },
    }).catch(reject);
  });
}

function drawPicture(canvas, indices, dac) {
  const context = canvas.getContext('2d');
  const image = context.createImageData(kWidth, kHeight);
  const expand = (v) => (v << 2) | (v >> 4);
  for (let i = 0; i < kWidth * kHeight; ++i) {
    const colour = indices[i] * 3;
    image.data.set([expand(dac[colour]), expand(dac[colour + 1]), expand(dac[colour + 2]), 255], i * 4);
  }
  context.putImageData(image, 0, 0);
}

// Opens the view on frame `frame` of a run with the page's arguments `args`;
// `program` gives the compiled module.
export async function showStages(frame, args, program) {
  if (!dialog) makeDialog();
  const mine = ++request;
  heading.textContent = `Frame ${frame}, stage by stage`;
  said.textContent = 'Drawing the stages\u2026';
  said.hidden = false;
  list.replaceChildren();
  dialog.dataset.frame = String(frame);
  dialog.setAttribute('aria-busy', 'true');
  if (!dialog.open) dialog.showModal();
  let drawn;
  try {
    drawn = await drawStages(frame, args, program);
  } catch (error) {
    if (mine !== request) return;
    said.textContent = `The stages could not be drawn: ${error.message}`;
    dialog.removeAttribute('aria-busy');
    return;
  }
  if (mine !== request) return;
  said.hidden = true;
  list.replaceChildren(...drawn.pictures.map(({ name, indices }, i) => {
    const item = document.createElement('li');
    const figure = document.createElement('figure');
    const canvas = document.createElement('canvas');
    canvas.width = kWidth;
    canvas.height = kHeight;
    canvas.dataset.stage = name;
    const caption = document.createElement('figcaption');
    caption.textContent = `${i + 1}. ${name}`;
    canvas.setAttribute('aria-label', `Frame ${frame} after stage ${i + 1}, ${name}`);
    drawPicture(canvas, indices, drawn.dac);
    figure.append(canvas, caption);
    item.append(figure);
    return item;
  }));
  dialog.removeAttribute('aria-busy');
}
