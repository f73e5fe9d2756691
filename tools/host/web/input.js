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

  // A position in the view (w x h) back on the desktop (W x H), through the
  // module's scaling (the smaller of the two ratios) and centring between
  // bars; clamped to the desktop.
  function desktopPoint(vx, vy, w, h, W, H) {
    let x;
    let y;
    if (W === w && H === h) {
      x = Math.floor(vx);
      y = Math.floor(vy);
    } else {
      const sx = w / W;
      const sy = h / H;
      const scale = Math.min(sx, sy);
      const x0 = sy > sx ? 0 : Math.trunc((w - W * scale) * 0.5);
      const y0 = sy > sx ? Math.trunc((h - H * scale) * 0.5) : 0;
      x = Math.floor((vx - x0) / scale);
      y = Math.floor((vy - y0) / scale);
    }
    return [Math.min(Math.max(x, 0), W - 1), Math.min(Math.max(y, 0), H - 1)];
  }

  return { keysymOf, typedCharacter, keyPress, desktopPoint };
})();

if (typeof module !== 'undefined') module.exports = PageInput;
