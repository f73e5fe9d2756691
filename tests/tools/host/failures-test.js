// The page's failure script under node: rfb-host's "/failures.js" answers
// exactly as the C++ table for every case the table program prints (JSON on
// standard input: the script and the C++ answers).
//   host_failure_cases | node failures-test.js
'use strict';

const fs = require('fs');
const vm = require('vm');

const input = JSON.parse(fs.readFileSync(0, 'utf8'));
const sandbox = { module: { exports: {} } };
vm.runInNewContext(input.script, sandbox, { filename: 'failures.js' });
const F = sandbox.module.exports;

let failures = 0;
function expectEqual(got, want, what) {
  if (got === want) return;
  failures += 1;
  if (failures <= 20) console.error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
}

// The script is plain: its functions are globals of the page.
for (const name of ['describeFailure', 'failureNumbers', 'failureLine', 'describeState',
                    'nextPasswordAttempt', 'passwordRefusedNote']) {
  expectEqual(typeof sandbox[name], 'function', name);
}
expectEqual(F.PASSWORD_ATTEMPTS, input.passwordAttempts, 'PASSWORD_ATTEMPTS');

if (input.failures.length < 1000) {
  failures += 1;
  console.error(`only ${input.failures.length} failure cases`);
}
for (const [end, want] of input.failures) {
  expectEqual(F.failureLine(end), want, `failureLine(${JSON.stringify(end)})`);
  expectEqual(F.describeFailure(end) + ' ' + F.failureNumbers(end.error, end.bearerError), want,
              `describeFailure and failureNumbers of ${JSON.stringify(end)}`);
}
for (const [state, want] of input.states) {
  expectEqual(F.describeState(state), want, `describeState(${state})`);
}
for (const [attempt, error, next, note] of input.attempts) {
  expectEqual(F.nextPasswordAttempt(attempt, error), next, `nextPasswordAttempt(${attempt}, ${error})`);
  expectEqual(F.passwordRefusedNote(next), note, `passwordRefusedNote(${next})`);
}

if (failures > 0) {
  console.error(`${failures} differences`);
  process.exit(1);
}
console.log(`${input.failures.length + input.states.length + input.attempts.length} cases agree`);
