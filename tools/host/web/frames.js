// The bridge's frame messages, read and drawn: the layout is the one
// written down in platform/web/Bridge.h (a header, then rectangles of
// R, G, B, 0xff bytes). Each rectangle's bytes are wrapped in an ImageData
// where they lie and drawn with putImageData: no pixel passes through
// JavaScript. A message that does not hold together is refused whole, so a
// faulty bridge can never leave the page half drawn or throwing.
'use strict';

const Frames = (function () {
  const KIND_FRAME = 1;
  const HEADER_BYTES = 20;       // the fields every message has; a longer header is skipped
  const PLACED_HEADER_BYTES = 44;  // with where the desktop lies in the picture
  const RECT_HEADER_BYTES = 16;
  const FLAG_WHOLE = 1;

  // The message in `data` (an ArrayBuffer) checked through, or null:
  // {width, height, whole, placement, rects: [{x, y, width, height,
  // offset}]}, each rectangle inside the picture with its bytes at `offset`,
  // `placement` where the desktop lies ({x, y, width, height, desktopWidth,
  // desktopHeight}, inside the picture) or null when the bridge does not
  // know its desktop or sent no placement, the message
  // ending with the last. A whole message carries exactly the picture's
  // pixels; a change must be to a picture of `shown` ({width, height}, or
  // null when the page shows none).
  function read(data, shown) {
    if (!(data instanceof ArrayBuffer) || data.byteLength < HEADER_BYTES) return null;
    const view = new DataView(data);
    const headerBytes = view.getUint16(2, true);
    if (view.getUint16(0, true) !== KIND_FRAME || headerBytes < HEADER_BYTES ||
        headerBytes % 4 !== 0 || headerBytes > data.byteLength)
      return null;
    const width = view.getUint32(4, true);
    const height = view.getUint32(8, true);
    const flags = view.getUint32(12, true);
    const count = view.getUint32(16, true);
    const whole = (flags & FLAG_WHOLE) !== 0;
    if (width === 0 || height === 0 || (flags & ~FLAG_WHOLE) !== 0) return null;
    if (!whole && (shown === null || shown.width !== width || shown.height !== height))
      return null;
    let placement = null;
    if (headerBytes >= PLACED_HEADER_BYTES) {
      const p = {
        x: view.getUint32(20, true), y: view.getUint32(24, true),
        width: view.getUint32(28, true), height: view.getUint32(32, true),
        desktopWidth: view.getUint32(36, true), desktopHeight: view.getUint32(40, true),
      };
      if (p.x + p.width > width || p.y + p.height > height) return null;
      if (p.desktopWidth !== 0 && p.desktopHeight !== 0) placement = p;
    }
    // Each rectangle takes at least its header and one pixel.
    if (count > (data.byteLength - headerBytes) / (RECT_HEADER_BYTES + 4)) return null;
    const rects = [];
    let at = headerBytes;
    let pixels = 0;
    for (let i = 0; i < count; ++i) {
      if (data.byteLength - at < RECT_HEADER_BYTES) return null;
      const x = view.getUint32(at, true);
      const y = view.getUint32(at + 4, true);
      const w = view.getUint32(at + 8, true);
      const h = view.getUint32(at + 12, true);
      at += RECT_HEADER_BYTES;
      if (w === 0 || h === 0 || x + w > width || y + h > height) return null;
      const bytes = w * h * 4;
      if (bytes > data.byteLength - at) return null;
      rects.push({ x: x, y: y, width: w, height: h, offset: at });
      at += bytes;
      pixels += w * h;
    }
    if (at !== data.byteLength || (whole && pixels !== width * height)) return null;
    return { width: width, height: height, whole: whole, placement: placement, rects: rects };
  }

  // Draws a frame `read` gave on the canvas of `context`, which takes the
  // picture's size when the frame is whole.
  function draw(context, data, frame) {
    const canvas = context.canvas;
    if (frame.whole && (canvas.width !== frame.width || canvas.height !== frame.height)) {
      canvas.width = frame.width;
      canvas.height = frame.height;
      canvas.style.width = frame.width + 'px';
      canvas.style.height = frame.height + 'px';
      context.imageSmoothingEnabled = false;
    }
    for (const r of frame.rects) {
      const bytes = new Uint8ClampedArray(data, r.offset, r.width * r.height * 4);
      context.putImageData(new ImageData(bytes, r.width, r.height), r.x, r.y);
    }
  }

  return { read, draw };
})();

if (typeof module !== 'undefined') module.exports = Frames;
