// The page's arithmetic, apart from the page so that it can be checked
// alone: which request a key press becomes and where a view position lies
// on the desktop. Pure functions; the page loads this file before its own
// script.
'use strict';

const PageInput = (function () {
  // The keysym the module makes of a key code, with or without shift, or 0
  // for a code it does not translate.
  const PUNCTUATION = {
    186: ';:', 187: '=+', 188: ',<', 189: '-_', 190: '.>', 191: '/?', 192: '`~',
    219: '[{', 220: '\\|', 221: ']}', 222: '\'"',
  };
  const FIXED_KEYSYMS = {
    8: 0xff08, 12: 0xff0b, 13: 0xff0d, 16: 0xffe1, 17: 0xffe3, 18: 0xffe9, 19: 0xff13,
    20: 0xffe5, 21: 0xff2d, 25: 0xff34, 27: 0xff1b, 28: 0xff23, 29: 0xff22, 32: 0x20,
    33: 0xff55, 34: 0xff56, 35: 0xff57, 36: 0xff50, 37: 0xff51, 38: 0xff52, 39: 0xff53,
    40: 0xff54, 41: 0xff60, 42: 0xff61, 43: 0xff62, 45: 0xff63, 46: 0xffff, 47: 0xff6a,
    91: 0xffeb, 92: 0xffec, 93: 0xff67, 106: 0xffaa, 107: 0xffab, 109: 0xffad,
    110: 0xffae, 111: 0xffaf, 144: 0xff7f, 145: 0xff14, 243: 0xff2a, 244: 0xff2a,
  };
  function keysymOf(code, shift) {
    if (code >= 65 && code <= 90) return shift ? code : code + 0x20;
    if (code >= 48 && code <= 57) return shift ? ')!@#$%^&*('.charCodeAt(code - 48) : code;
    if (code >= 96 && code <= 105) return 0xffb0 + code - 96;
    if (code >= 112 && code <= 135) return 0xffbe + code - 112;
    if (code === 9) return shift ? 0xfe20 : 0xff09;
    if (Object.prototype.hasOwnProperty.call(PUNCTUATION, code))
      return PUNCTUATION[code].charCodeAt(shift ? 1 : 0);
    return Object.prototype.hasOwnProperty.call(FIXED_KEYSYMS, code) ? FIXED_KEYSYMS[code] : 0;
  }

  // The code point a KeyboardEvent's `key` types when it is one printable
  // character, else 0 ("Enter", "Dead", control characters).
  function typedCharacter(key) {
    if (typeof key !== 'string' || key.length === 0) return 0;
    const point = key.codePointAt(0);
    return String.fromCodePoint(point) === key && point >= 0x20 && point !== 0x7f ? point : 0;
  }

  // What a key press sends: {key: true} the key code (when the module's
  // keysym for it types what the key typed, or the key types no character),
  // {character: code point} a character the key code cannot say (another
  // layout, a composed letter), or null for a key the module has no name
  // for and for a dead key.
  function keyPress(keyCode, key, shift) {
    if (key === 'Dead') return null;  // the composed character comes next
    const character = typedCharacter(key);
    const keysym = keysymOf(keyCode, shift);
    if (keysym !== 0 && (character === 0 || keysym >= 0xff00 || keysym === character))
      return { key: true };
    if (character !== 0) return { character: character };
    return null;
  }

  // Along one axis, the desktop pixel the module draws under view pixel v
  // (a whole number) when it scales a desktop side of `desktop` pixels into
  // `picture` view pixels from `offset`: of the desktop pixels it averages
  // into v, the one under v's centre, the later on a border; the integers of
  // the module's own rule, exact in doubles for every side it paints. The
  // bars take the nearest edge of the picture, so that a drag leaving it
  // still ends on the desktop.
  function desktopPixelUnder(v, offset, picture, desktop) {
    const c = Math.min(Math.max(v - offset, 0), picture - 1);
    return Math.floor((2 * c + 1) * desktop / (2 * picture));
  }

  // A position in the window (CSS pixels, fractions allowed: pointer events
  // carry them where the screen has more than one device pixel a CSS pixel)
  // in the pixels of a w x h canvas laid out in `box` ({left, top, right,
  // bottom}, fractions allowed). The browser shows the canvas with each edge
  // on the nearest device pixel (`ratio` of them a CSS pixel), so that is
  // the box the pointer is measured in: the pixel under the pointer is the
  // one shown there. Null for a canvas shown with no pixels.
  function canvasPosition(x, y, box, ratio, w, h) {
    const shown = (at) => Math.round(at * ratio) / ratio;
    const left = shown(box.left);
    const top = shown(box.top);
    const width = shown(box.right) - left;
    const height = shown(box.bottom) - top;
    if (width <= 0 || height <= 0) return null;
    return [(x - left) * (w / width), (y - top) * (h / height)];
  }

  // A position in the canvas (w x h pixels, fractions allowed) on the
  // desktop, through the placement of the picture the canvas shows ({x, y,
  // width, height, desktopWidth, desktopHeight} in whole pixels, as the
  // bridge sends it), or the canvas' own pixels while the desktop is not
  // known. Null where the picture has no pixels to point at.
  function desktopPoint(vx, vy, placement, w, h) {
    const px = Math.floor(vx);
    const py = Math.floor(vy);
    if (placement === null || placement.desktopWidth === 0 || placement.desktopHeight === 0) {
      if (w <= 0 || h <= 0) return null;
      return [Math.min(Math.max(px, 0), w - 1), Math.min(Math.max(py, 0), h - 1)];
    }
    if (placement.width === 0 || placement.height === 0) return null;
    return [desktopPixelUnder(px, placement.x, placement.width, placement.desktopWidth),
            desktopPixelUnder(py, placement.y, placement.height, placement.desktopHeight)];
  }

  return { keysymOf, typedCharacter, keyPress, desktopPixelUnder, canvasPosition, desktopPoint };
})();

if (typeof module !== 'undefined') module.exports = PageInput;
