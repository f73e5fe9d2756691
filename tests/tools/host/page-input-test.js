// The page's arithmetic (tools/host/web/input.js) under node: its keysym
// table against the module's (read from standard input, "CODE SHIFT KEYSYM"
// lines) and what a key press sends (positions: page-pointer-test.js).
//   host_keysym_table | node page-input-test.js tools/host/web/input.js
'use strict';

const fs = require('fs');
const PageInput = require(require('path').resolve(process.argv[2]));

let failures = 0;
function expectEqual(got, want, what) {
  if (JSON.stringify(got) === JSON.stringify(want)) return;
  failures += 1;
  console.error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

// The table: every code the module knows, and none it does not.
const table = fs.readFileSync(0, 'utf8').trim().split('\n');
if (table.length < 500) {
  failures += 1;
  console.error(`the module's table has ${table.length} lines`);
}
for (const line of table) {
  const [code, shift, keysym] = line.split(' ').map(Number);
  expectEqual(PageInput.keysymOf(code, shift === 1), keysym, `keysym of ${code} shift ${shift}`);
}

// Key presses: [keyCode, key, shift] -> what is sent.
const presses = [
  [65, 'a', false, { key: true }],
  [65, 'A', true, { key: true }],          // Shift+a: the key code, shifted
  [65, 'A', false, { character: 0x41 }],   // Caps Lock: the letter typed
  [16, 'Shift', true, { key: true }],
  [13, 'Enter', false, { key: true }],
  [112, 'F1', false, { key: true }],
  [97, '1', false, { key: true }],         // the numeric pad's own keysym
  [32, ' ', false, { key: true }],
  [50, '@', true, { key: true }],          // US layout: Shift+2 is @
  [50, '"', true, { character: 0x22 }],    // another layout: what it typed
  [222, 'ä', false, { character: 0xe4 }],
  [0, '€', false, { character: 0x20ac }],
  [229, '😀', false, { character: 0x1f600 }],  // beyond 16 bits, one code point
  [192, 'Dead', false, null],
  [173, 'AudioVolumeMute', false, null],
  [44, 'PrintScreen', false, null],        // a code the module has no keysym for
  [0, '\u0007', false, null],
];
for (const [keyCode, key, shift, want] of presses)
  expectEqual(PageInput.keyPress(keyCode, key, shift), want, `press ${keyCode} "${key}" ${shift}`);

if (failures > 0) {
  console.error(`${failures} failed`);
  process.exit(1);
}
console.log('page input: all good');
