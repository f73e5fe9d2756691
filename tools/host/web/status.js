// The page's status bar: where the session stands in words, the server and
// the desktop, the last log line worth reading, and how a session ended: a
// sentence, with the numbers small beside it for reports. The words are
// rfb-host's own (failures.js, loaded first), so that the page and the
// command line say the same. Text only, never markup; the page loads this
// file before its own script.
'use strict';

const PageStatus = (function () {
  // What the page says while it has no bridge to rfb-host, by the body's
  // data-bridge.
  const BRIDGE_WORDS = {
    connecting: 'Reaching rfb-host…',
    'no-token': 'This page was opened without rfb-host\'s token. Open the whole address ' +
                'that rfb-host --web printed (it ends in # and 64 letters and digits).',
    refused: 'rfb-host refused this page: another page is connected to it already, this ' +
             'page\'s token is from an earlier run of rfb-host, or rfb-host has stopped. ' +
             'Close the other page, or open the address that rfb-host --web printed.',
    closed: 'The connection to rfb-host was closed (rfb-host stopped, or this page stopped ' +
            'answering). Reload the page to connect again; if rfb-host was started again, ' +
            'open the address that rfb-host --web printed.',
  };

  const ERROR_CONNECTION_CLOSED = 12;
  const STATE_DISCONNECTED = 20;
  const STATE_ERROR = 21;

  // The session logs each change of state under this category: the status
  // already says the state in words, and those lines use internal names.
  const STATE_LOG_CATEGORY = 'Session State Change';

  const $ = (id) => document.getElementById(id);

  // Whether a log line of `category` belongs in the status line.
  function logWorthShowing(category) {
    return category !== STATE_LOG_CATEGORY;
  }

  // How a session ended, as describeFailure takes it, from `ending`:
  // {finalState, error, bearerError, reason (the module's answers), lastState
  // (the last state before the final one), server ({address, port} or
  // null), asked (the user ended it)}. Null when there is nothing to say:
  // an end the user asked for, without error. The server's reason explains
  // only an end by its close (the module keeps the last one across
  // reconnections).
  function sessionEnd(ending) {
    const error = Number.isInteger(ending.error) ? ending.error : 0;
    const end = {
      error: error,
      bearerError: Number.isInteger(ending.bearerError) ? ending.bearerError : 0,
      lastState: ending.lastState,
      reason: typeof ending.reason === 'string' && error === ERROR_CONNECTION_CLOSED
        ? ending.reason : '',
      host: ending.server !== null ? ending.server.address : '',
      port: ending.server !== null ? ending.server.port : 0,
    };
    const said = ending.finalState === STATE_ERROR || end.reason !== '' ||
                 (ending.finalState === STATE_DISCONNECTED && error !== 0 && !ending.asked);
    return said ? end : null;
  }

  // Fills the status bar from `view`: {bridge, state, stateName, server
  // ({address, port} or null), desktop ({width, height, name}), log, end
  // (sessionEnd's, or null)}.
  function show(view) {
    const status = $('status');
    const bridgeWords = BRIDGE_WORDS[view.bridge];
    if (bridgeWords !== undefined) {
      status.textContent = bridgeWords;
      status.title = '';
    } else {
      const parts = [describeState(view.state)];
      if (view.server !== null && view.state !== 0) {
        const host = view.server.address.includes(':')
          ? '[' + view.server.address + ']' : view.server.address;
        parts.push(host + ':' + view.server.port);
      }
      if (view.desktop.width > 0) {
        parts.push((view.desktop.name !== '' ? '“' + view.desktop.name + '” ' : '') +
                   view.desktop.width + '×' + view.desktop.height);
      }
      if (view.log !== '') parts.push(view.log);
      status.textContent = parts.join(' · ');
      // The session's own name for the state, for reports.
      status.title = view.stateName + ' (' + view.state + ')';
    }
    const end = view.end;
    $('failure').hidden = end === null;
    $('failure-text').textContent = end !== null ? describeFailure(end) : '';
    $('failure-numbers').textContent =
      end !== null ? failureNumbers(end.error, end.bearerError) : '';
  }

  return { logWorthShowing, sessionEnd, show };
})();
