// The page's frame reader and drawer (tools/host/web/frames.js) under node:
// messages laid out as the bridge writes them are read field by field and
// drawn from the message's own bytes; every malformed message, every
// truncation of a good one and thousands of random mutations are refused
// or read into rectangles that lie inside the picture and the message,
// and nothing ever throws.
//   node frames-test.js tools/host/web/frames.js
'use strict';

// What node lacks of the browser: ImageData checks its size as the
// browser does.
global.ImageData = class {
  constructor(data, width, height) {
    if (!(data instanceof Uint8ClampedArray) || data.length !== width * height * 4)
      throw new Error('ImageData of the wrong size');
    this.data = data;
    this.width = width;
    this.height = height;
  }
};

const Frames = require(require('path').resolve(process.argv[2]));

let failures = 0;
function expect(ok, what) {
  if (ok) return;
  failures += 1;
  console.error(`FAIL ${what}`);
}
function expectEqual(got, want, what) {
  expect(JSON.stringify(got) === JSON.stringify(want),
         `${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

// A message: header fields (kind, headerBytes, width, height, flags, count,
// and the placement [x, y, width, height, desktop width, desktop height]
// when given) and rectangles [x, y, w, h] whose pixels are bytes counting
// from their index; `extra` header bytes after the known fields.
function message({ kind = 1, extra = 0, width, height, flags = 0, count, placement, rects }) {
  const headerBytes = (placement === undefined ? 20 : 44) + extra;
  let size = headerBytes;
  for (const [, , w, h] of rects) size += 16 + w * h * 4;
  const data = new ArrayBuffer(size);
  const view = new DataView(data);
  view.setUint16(0, kind, true);
  view.setUint16(2, headerBytes, true);
  view.setUint32(4, width, true);
  view.setUint32(8, height, true);
  view.setUint32(12, flags, true);
  view.setUint32(16, count === undefined ? rects.length : count, true);
  if (placement !== undefined) placement.forEach((v, k) => view.setUint32(20 + 4 * k, v, true));
  let at = headerBytes;
  rects.forEach(([x, y, w, h], i) => {
    [x, y, w, h].forEach((v, k) => view.setUint32(at + 4 * k, v, true));
    at += 16;
    for (let b = 0; b < w * h * 4; ++b) view.setUint8(at + b, (i * 50 + b) & 0xff);
    at += w * h * 4;
  });
  return data;
}

// A canvas' context that records what is drawn.
function fakeContext(width, height) {
  const drawn = [];
  return {
    canvas: { width: width, height: height, style: {} },
    imageSmoothingEnabled: true,
    drawn: drawn,
    putImageData(image, x, y) { drawn.push({ image: image, x: x, y: y }); },
  };
}

const WHOLE = 1;
const whole = message({ width: 3, height: 2, flags: WHOLE, rects: [[0, 0, 3, 2]] });
const change = message({ width: 3, height: 2, rects: [[1, 0, 2, 1], [0, 1, 1, 1]] });
const shown = { width: 3, height: 2 };

// Good messages, read and drawn.
{
  const frame = Frames.read(whole, null);
  expectEqual(frame, { width: 3, height: 2, whole: true, placement: null,
                       rects: [{ x: 0, y: 0, width: 3, height: 2, offset: 36 }] }, 'whole');
  const context = fakeContext(0, 0);
  Frames.draw(context, whole, frame);
  expectEqual([context.canvas.width, context.canvas.height, context.canvas.style.width,
               context.canvas.style.height, context.imageSmoothingEnabled],
              [3, 2, '3px', '2px', false], 'a whole frame sizes the canvas');
  const put = context.drawn[0];
  expect(context.drawn.length === 1 && put.x === 0 && put.y === 0 && put.image.width === 3 &&
         put.image.height === 2, 'one image drawn at its place');
  expect(put.image.data.buffer === whole && put.image.data.byteOffset === 36,
         "the image is the message's own bytes, not a copy");
}
{
  const frame = Frames.read(change, shown);
  expectEqual(frame && frame.rects.map((r) => [r.x, r.y, r.width, r.height, r.offset]),
              [[1, 0, 2, 1, 36], [0, 1, 1, 1, 60]], 'a change');
  const context = fakeContext(3, 2);
  Frames.draw(context, change, frame);
  expectEqual(context.drawn.map((d) => [d.x, d.y, d.image.width, d.image.height,
                                        d.image.data[0]]),
              [[1, 0, 2, 1, 0], [0, 1, 1, 1, 50]], 'a change drawn rectangle by rectangle');
  expect(context.canvas.style.width === undefined, 'a change leaves the canvas as it is');
  expect(Frames.read(message({ extra: 8, width: 3, height: 2, rects: [[0, 0, 1, 1]] }), shown)
         !== null, 'header fields it does not know are skipped');
  expect(Frames.read(message({ width: 3, height: 2, rects: [] }), shown) !== null,
         'a change of nothing');
}

// Where the desktop lies: read when the header holds it, null while the
// bridge does not know the desktop.
for (const [what, placement, want] of [
  ['a placed desktop', [1, 0, 2, 2, 640, 480],
   { x: 1, y: 0, width: 2, height: 2, desktopWidth: 640, desktopHeight: 480 }],
  ['the whole picture', [0, 0, 3, 2, 3, 2],
   { x: 0, y: 0, width: 3, height: 2, desktopWidth: 3, desktopHeight: 2 }],
  ['a picture of no rows', [0, 1, 3, 0, 900, 2],
   { x: 0, y: 1, width: 3, height: 0, desktopWidth: 900, desktopHeight: 2 }],
  ['a desktop not known yet', [0, 0, 0, 0, 0, 0], null],
]) {
  const frame = Frames.read(message({ width: 3, height: 2, flags: WHOLE, placement: placement,
                                      rects: [[0, 0, 3, 2]] }), null);
  expectEqual(frame && frame.placement, want, what);
  expectEqual(frame && frame.rects[0].offset, 60, `${what}: the pixels after the longer header`);
}

// Malformed messages, each refused.
const malformed = [
  ['not an ArrayBuffer', new Uint8Array(whole), null],
  ['shorter than a header', whole.slice(0, 19), null],
  ['another kind', message({ kind: 2, width: 3, height: 2, flags: WHOLE, rects: [[0, 0, 3, 2]] }),
   null],
  ['a header shorter than its fields', (() => {
    const m = whole.slice(0);
    new DataView(m).setUint16(2, 16, true);
    return m;
  })(), null],
  ['a header between words', (() => {
    const m = whole.slice(0);
    new DataView(m).setUint16(2, 22, true);
    return m;
  })(), null],
  ['a header past the message', (() => {
    const m = message({ width: 3, height: 2, rects: [] });
    new DataView(m).setUint16(2, 24, true);
    return m;
  })(), shown],
  ['a placement past the right edge', message({ width: 3, height: 2, flags: WHOLE,
                                                 placement: [1, 0, 3, 2, 3, 2],
                                                 rects: [[0, 0, 3, 2]] }), null],
  ['a placement far below', message({ width: 3, height: 2, flags: WHOLE,
                                      placement: [0, 0xffffffff, 3, 2, 3, 2],
                                      rects: [[0, 0, 3, 2]] }), null],
  ['no width', message({ width: 0, height: 2, flags: WHOLE, rects: [] }), null],
  ['no height', message({ width: 3, height: 0, flags: WHOLE, rects: [] }), null],
  ['an unknown flag', message({ width: 3, height: 2, flags: 2, rects: [] }), shown],
  ['a change with no picture shown', change, null],
  ['a change to another size', change, { width: 4, height: 2 }],
  ['a whole frame short of the picture', message({ width: 3, height: 2, flags: WHOLE,
                                                   rects: [[0, 0, 3, 1]] }), null],
  ['a whole frame of a huge picture', message({ width: 65536, height: 65536, flags: WHOLE,
                                                rects: [[0, 0, 1, 1]] }), null],
  ['more rectangles than bytes', message({ width: 3, height: 2, count: 0xffffffff,
                                           rects: [[0, 0, 1, 1]] }), shown],
  ['a rectangle past the right edge', message({ width: 3, height: 2, rects: [[2, 0, 2, 1]] }),
   shown],
  ['a rectangle past the bottom', message({ width: 3, height: 2, rects: [[0, 1, 1, 2]] }), shown],
  ['a rectangle far outside', message({ width: 3, height: 2, rects: [[0xffffffff, 0, 1, 1]] }),
   shown],
  ['an empty rectangle', message({ width: 3, height: 2, rects: [[0, 0, 0, 1]] }), shown],
  ['a rectangle whose pixels are cut', change.slice(0, change.byteLength - 1), shown],
  ['bytes after the last rectangle', (() => {
    const m = new Uint8Array(change.byteLength + 4);
    m.set(new Uint8Array(change));
    return m.buffer;
  })(), shown],
];
for (const [what, data, picture] of malformed) {
  let frame;
  try {
    frame = Frames.read(data, picture);
  } catch (e) {
    frame = `threw ${e}`;
  }
  expectEqual(frame, null, what);
}

// Every truncation of a good message is refused.
for (const [data, picture] of [[whole, null], [change, shown]]) {
  for (let size = 0; size < data.byteLength; ++size)
    expectEqual(Frames.read(data.slice(0, size), picture), null, `cut to ${size} bytes`);
}

// Random mutations: refused, or rectangles inside the picture and the
// message that draw without throwing.
let seed = 0x2545f491;
function random() {
  seed ^= seed << 13;
  seed ^= seed >>> 17;
  seed ^= seed << 5;
  return seed >>> 0;
}
let accepted = 0;
const bases = [[whole, null], [change, shown],
               [message({ width: 40, height: 30, placement: [4, 0, 32, 30, 64, 60],
                          rects: [[3, 4, 5, 6]] }), { width: 40, height: 30 }],
               [message({ width: 40, height: 30, rects: [[3, 4, 5, 6], [20, 0, 20, 2]] }),
                { width: 40, height: 30 }]];
for (let i = 0; i < 30000; ++i) {
  const [base, picture] = bases[i % bases.length];
  let bytes = new Uint8Array(base.slice(0));
  for (let n = 1 + (random() % 4); n > 0; --n) {
    const at = random() % bytes.length;
    bytes[at] = random() % 4 === 0 ? 0xff : random() & 0xff;
  }
  if (random() % 8 === 0) bytes = bytes.slice(0, random() % (bytes.length + 1));
  const data = bytes.buffer;
  try {
    const frame = Frames.read(data, picture);
    if (frame === null) continue;
    accepted += 1;
    const p = frame.placement;
    expect(p === null || (p.x + p.width <= frame.width && p.y + p.height <= frame.height &&
                          p.desktopWidth > 0 && p.desktopHeight > 0),
           `mutation ${i}: a placement outside the picture`);
    let end = 0;
    for (const r of frame.rects) {
      expect(r.width > 0 && r.height > 0 && r.x + r.width <= frame.width &&
             r.y + r.height <= frame.height, `mutation ${i}: a rectangle outside the picture`);
      expect(r.offset >= 20 && r.offset + r.width * r.height * 4 <= data.byteLength,
             `mutation ${i}: a rectangle outside the message`);
      end = r.offset + r.width * r.height * 4;
    }
    expect(frame.rects.length === 0 || end === data.byteLength,
           `mutation ${i}: the message goes on after its last rectangle`);
    Frames.draw(fakeContext(picture ? picture.width : 0, picture ? picture.height : 0), data,
                frame);
  } catch (e) {
    expect(false, `mutation ${i} threw ${e}`);
  }
}
expect(accepted > 100, `only ${accepted} mutations were still good messages`);

if (failures > 0) {
  console.error(`${failures} failed`);
  process.exit(1);
}
console.log('frames: all good');
