// The page's pointer (tools/host/web/input.js) under node: for every case
// the module's table prints (standard input, PointerTable.cpp's lines), each
// view column and row, at its start and just before its end, maps to the
// desktop pixel the module draws there; positions outside the canvas take
// the nearest edge; a picture of no pixels gives no position, and an
// unknown desktop the canvas' own pixels; a position in the window is measured
// in the canvas' box as the browser shows it.
//   host_pointer_table | node page-pointer-test.js tools/host/web/input.js
'use strict';

const fs = require('fs');
const PageInput = require(require('path').resolve(process.argv[2]));

let failures = 0;
function expectEqual(got, want, what) {
  if (JSON.stringify(got) === JSON.stringify(want)) return;
  failures += 1;
  if (failures <= 20) console.error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

const lines = fs.readFileSync(0, 'utf8').trim().split('\n');
if (lines.length < 100) {
  failures += 1;
  console.error(`the module's table has ${lines.length} lines`);
}
for (const line of lines) {
  const [head, columnText, rowText] = line.split('|');
  const [W, H, w, h, x, y, width, height] = head.trim().split(' ').map(Number);
  const placement = { x, y, width, height, desktopWidth: W, desktopHeight: H };
  const what = `${W}x${H} in ${w}x${h}`;
  if (width === 0 || height === 0) {
    expectEqual(PageInput.desktopPoint(w / 2, h / 2, placement, w, h), null, `${what}: no picture`);
    continue;
  }
  const columns = columnText.trim().split(' ').map(Number);
  const rows = rowText.trim().split(' ').map(Number);
  if (columns.length !== w || rows.length !== h) {
    failures += 1;
    console.error(`${what}: the table's line is short`);
    continue;
  }
  // Each axis alone, the other held at the picture's first pixel.
  for (let v = 0; v < w; ++v) {
    for (const at of [v, v + 0.999]) {
      expectEqual(PageInput.desktopPoint(at, y, placement, w, h), [columns[v], rows[y]],
                  `${what}: column ${at}`);
    }
  }
  for (let v = 0; v < h; ++v) {
    expectEqual(PageInput.desktopPoint(x + 0.5, v + 0.5, placement, w, h), [columns[x], rows[v]],
                `${what}: row ${v}`);
  }
  expectEqual(PageInput.desktopPoint(-3.5, h + 7, placement, w, h), [columns[0], rows[h - 1]],
              `${what}: beyond the canvas`);
}

// The desktop not known yet (the bridge had no size when it sent the
// picture): the canvas' own pixels, clamped.
const unknown = { x: 0, y: 0, width: 0, height: 0, desktopWidth: 0, desktopHeight: 0 };
for (const [vx, vy, placement, w, h, want] of [
  [10.5, 20.9, null, 48, 32, [10, 20]],
  [47.9, 31.9, null, 48, 32, [47, 31]],
  [-1, 40, unknown, 48, 32, [0, 31]],
  [3, 3, null, 0, 0, null],
]) {
  expectEqual(PageInput.desktopPoint(vx, vy, placement, w, h), want, `unknown ${vx},${vy} in ${w}x${h}`);
}

// Where Chromium shows a canvas laid out at a fraction of a pixel (measured
// in screenshots): each edge on the nearest device pixel. A pointer on any
// device pixel of the canvas' pixel k, at its corner (where pointer events
// put a mouse) or inside it, is on k; beyond the edges, the nearest pixel.
// [layout edge, device pixels a CSS pixel, the device pixel showing pixel 0]
for (const [edge, ratio, first] of [
  [57.1875, 1, 57], [33.59375, 1, 34], [151.5625, 1, 152], [131.96875, 1, 132],
  [76.78125, 2, 154], [47.1875, 2, 94], [96.375, 2, 193], [151.0625, 2, 302],
  [131.46875, 2, 263], [40, 2, 80],
]) {
  const w = 48;
  const h = 32;
  const box = { left: edge, top: edge, right: edge + w, bottom: edge + h };
  for (let device = first - 2; device < first + ratio * w + 2; ++device) {
    const k = Math.max(Math.floor((device - first) / ratio), 0);
    for (const at of [device / ratio, (device + 0.75) / ratio]) {
      const inCanvas = PageInput.canvasPosition(at, at, box, ratio, w, h);
      expectEqual(PageInput.desktopPoint(inCanvas[0], inCanvas[1], null, w, h),
                  [Math.min(k, w - 1), Math.min(k, h - 1)],
                  `a canvas at ${edge} at ${ratio}x: device pixel ${device} (${at})`);
    }
  }
}
expectEqual(PageInput.canvasPosition(5, 5, { left: 4.2, top: 4.2, right: 4.4, bottom: 9 }, 1, 1, 5),
            null, 'a canvas shown with no pixels');

if (failures > 0) {
  console.error(`${failures} failed`);
  process.exit(1);
}
console.log(`page pointer: ${lines.length} placements, all good`);
