// The page that drives the viewer module through the host's loopback bridge:
// JSON page messages both ways as WebSocket text, frame messages (what
// changed since the last, frames.js) drawn on the canvas and reported once
// the display frame that shows them comes, and the view's size as a binary
// report.
//
// What the page keeps: the server identity pinned per host and port in the
// browser's storage, the bridge's token in the tab's sessionStorage (so that
// a reload reconnects), and the client key only in memory for the tab's life.
// Text from the server or the module is always set as text, never as markup.
'use strict';

(function () {
  // The session's states by number, as the module names them.
  const STATE_NAMES = [
    'StateIdle', 'StateIncomplete', 'StatePreparingSecurity', 'StatePreflight',
    'StateResolving', 'StateResolved', 'StateConnecting',
    'StateServerCredentialsReadStore', 'StateServerCredentialsQuery',
    'StateServerCredentialsQueryChanged', 'StateServerCredentialsQueryExists',
    'StateServerCredentialsAccept', 'StateAuthenticationReadStore',
    'StateAuthenticationQuery', 'StateAuthenticating', 'StateSecurityNegotiated',
    'StatePreparingDesktop', 'StateConnected', 'StateReconnecting',
    'StateDisconnecting', 'StateDisconnected', 'StateError',
  ];
  const STATE_CONNECTED = 17;
  const STATE_AUTHENTICATION_QUERY = 13;
  const STATE_SECURITY_NEGOTIATED = 15;
  const IDENTITY_STATES = [8, 9, 10];
  // What each identity question says.
  const IDENTITY_QUESTIONS = {
    8: 'This browser has not met this server before. Trust it if the identity below is ' +
       'the one its owner gave you.',
    9: 'THE SERVER\'S IDENTITY HAS CHANGED since you trusted it. Someone may be between ' +
       'you and the server: refuse unless you know why it changed.',
    10: 'This browser knows this identity under another server name or port. Trust it if ' +
        'it is the same server.',
  };
  const FINAL_STATES = [20, 21];

  // Text properties the page reads.
  const PROPERTY_SERVER_IDENTITY = 19;
  const PROPERTY_DESKTOP_NAME = 28;
  const PROPERTY_CLOSE_REASON = 30;

  // Key actions and the shift bit of "sendKeyEvent" and "sendCharacter".
  const KEY_PRESS = 1;
  const KEY_RELEASE = 2;
  const KEY_PRESS_AND_RELEASE = 3;
  const SHIFT = 1;

  // The page's binary reports.
  const REPORT_DRAWN = 1;
  const REPORT_VIEW = 2;
  const REPORT_WHOLE = 3;

  // Pointer buttons: the DOM's button numbers to the mask's bits and to their
  // bits in PointerEvent.buttons, and the wheel's buttons 4 (up) and 5 (down).
  const BUTTON_BITS = [1, 2, 4];
  const HELD_BITS = [1, 4, 2];
  const WHEEL_UP = 8;
  const WHEEL_DOWN = 16;

  const $ = (id) => document.getElementById(id);
  const body = document.body;
  const canvas = $('screen');
  // Kept in memory, not on the GPU: the page only ever puts pixels, and a
  // GPU canvas showed the frames after a whole-screen change late.
  const context = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  context.imageSmoothingEnabled = false;

  // The bridge's token comes once, in the address's fragment (never sent over
  // the network); it leaves the address bar at once for the tab's
  // sessionStorage, where a reload finds it. The socket carries it as a
  // subprotocol, never in its URL: the browser's console shows the URLs of
  // sockets that fail.
  const TOKEN_KEY = 'bridge-token';
  const BRIDGE_PROTOCOL = 'bridge';
  // A socket that never opens is tried again a few times: a reloaded page's
  // old socket may not have been seen closing yet.
  const BRIDGE_TRIES = 3;
  const BRIDGE_RETRY_MS = 400;
  let token = takeToken();

  function takeToken() {
    const offered = location.hash.slice(1);
    if (offered === '') {
      try {
        return sessionStorage.getItem(TOKEN_KEY) || '';
      } catch (e) {
        return '';  // storage off: a reload must use the printed address again
      }
    }
    history.replaceState(null, '', location.pathname + location.search);
    try {
      sessionStorage.setItem(TOKEN_KEY, offered);
    } catch (e) {
      // Storage off: the token lasts this load only.
    }
    return offered;
  }

  let socket = null;
  let nextId = 1;
  const pending = new Map();  // request id -> what to do with the result
  let rsaKey = '';            // from "setRSAKey"; memory only
  let server = null;          // {address, port} of the last "connect"
  let state = 0;
  const desktop = { width: 0, height: 0, name: '' };
  let lastLog = '';
  let liveState = -1;          // the last state before a final one
  let endAsked = false;        // the user ended the session (or refused a prompt)
  let sessionEnd = null;       // how it ended, when that is worth saying
  let passwordAttempt = 0;     // the credentials prompt's attempt, 1 for the first
  // Frame messages drawn and dropped, the display frames that showed a new
  // picture, the messages' bytes and the milliseconds spent reading and
  // drawing them.
  const drawn = { frames: 0, dropped: 0, shown: 0, bytes: 0, ms: 0 };
  let messages = 0;            // frame messages on this socket; the bridge numbers them alike
  let picture = null;          // {width, height} of the picture drawn, once there is one
  let placement = null;        // where the desktop lies in what the canvas shows (frames.js)
  let buttons = 0;             // the pointer buttons held
  const pressed = new Map();   // KeyboardEvent.code -> [keyCode, modifiers] sent pressed

  // --- The bridge -------------------------------------------------------

  function setBridge(value) {
    body.dataset.bridge = value;
    showStatus();
  }

  function openBridge(triesLeft = BRIDGE_TRIES) {
    if (token === '') {
      setBridge('no-token');
      return;
    }
    let opened = false;
    let ended = false;
    try {
      socket = new WebSocket('ws://' + location.host + '/bridge',
                             [BRIDGE_PROTOCOL, 'token.' + token]);
    } catch (e) {
      setBridge('refused');  // a token that is no token
      return;
    }
    socket.binaryType = 'arraybuffer';
    socket.addEventListener('open', () => {
      opened = true;
      picture = null;
      messages = 0;
      setBridge('open');
    });
    // The browser hides the refusal's status; a socket that never opened was
    // refused by the module (or did not reach it).
    const end = () => {
      if (ended) return;
      ended = true;
      if (!opened && triesLeft > 1) {
        setTimeout(() => openBridge(triesLeft - 1), BRIDGE_RETRY_MS);
        return;
      }
      setBridge(opened ? 'closed' : 'refused');
      hidePrompts();
    };
    socket.addEventListener('close', end);
    socket.addEventListener('error', end);
    socket.addEventListener('message', (event) => {
      if (typeof event.data === 'string') {
        received(event.data);
      } else {
        drawFrame(event.data);
      }
    });
  }

  function bridgeOpen() {
    return socket !== null && socket.readyState === WebSocket.OPEN;
  }

  function send(message) {
    if (!bridgeOpen()) return false;
    socket.send(JSON.stringify(message));
    return true;
  }

  // A request without a reply.
  function post(request, args) {
    return send({ request: request, args: args });
  }

  // A request whose result goes to `then`.
  function ask(request, args, then) {
    const id = nextId++;
    if (nextId > 0x7fffffff) nextId = 1;
    pending.set(id, then);
    if (!send({ request: request, id: id, args: args })) pending.delete(id);
  }

  function received(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch (e) {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    if (message.type === 'response') {
      const then = pending.get(message.id);
      if (then === undefined) return;
      pending.delete(message.id);
      then(message.result);
    } else if (message.type === 'callback' && typeof message.name === 'string') {
      callback(message.name, Array.isArray(message.args) ? message.args : []);
    }
  }

  // --- Callbacks --------------------------------------------------------

  function callback(name, args) {
    switch (name) {
      case 'onStateChanged':
        if (Number.isInteger(args[0])) stateChanged(args[0]);
        break;
      case 'onSizeChanged':
        if (Number.isInteger(args[0]) && Number.isInteger(args[1])) {
          desktop.width = args[0];
          desktop.height = args[1];
          reportView();
          showStatus();
        }
        break;
      case 'onServerClipboardChange':
        if (typeof args[0] === 'string') $('server-clipboard').textContent = args[0];
        break;
      case 'onLog':
        // category, level, text
        if (typeof args[2] === 'string' && PageStatus.logWorthShowing(args[0])) {
          lastLog = args[2];
          showStatus();
        }
        break;
      case 'setRSAKey':
        if (typeof args[0] === 'string' && args[0] !== '') rsaKey = args[0];
        break;
      case 'setSessionKey':
        if (typeof args[0] === 'string' && args[0] !== '' && server !== null)
          storePin(server, args[0]);
        break;
      default:
        break;
    }
  }

  function stateChanged(next) {
    state = next;
    if (!FINAL_STATES.includes(next)) liveState = next;
    body.dataset.state = String(next);
    body.dataset.stateName = stateName(next);
    body.dataset.session = next !== 0 && !FINAL_STATES.includes(next) ? 'on' : 'off';
    if (!IDENTITY_STATES.includes(next)) $('identity-prompt').hidden = true;
    if (next !== STATE_AUTHENTICATION_QUERY) hideCredentials();
    if (next !== STATE_SECURITY_NEGOTIATED) $('security-prompt').hidden = true;

    if (IDENTITY_STATES.includes(next)) {
      ask('getPropertyString', [PROPERTY_SERVER_IDENTITY], (fingerprint) => {
        if (state !== next) return;
        $('identity-question').textContent = IDENTITY_QUESTIONS[next];
        $('identity-fingerprint').textContent = typeof fingerprint === 'string' ? fingerprint : '';
        $('identity-prompt').hidden = false;
        $('identity-accept').focus();
      });
    } else if (next === STATE_AUTHENTICATION_QUERY) {
      // Asked again after a refusal, the session still holds its error.
      ask('getError', [], (error) => {
        passwordAttempt = nextPasswordAttempt(passwordAttempt, error);
        const note = passwordRefusedNote(passwordAttempt);
        ask('getRequiresUsername', [], (needUser) => {
          if (state !== next) return;
          $('credentials-note').textContent = note;
          $('credentials-note').hidden = note === '';
          $('credentials-username-row').hidden = needUser !== true;
          $('credentials-username').value = needUser === true ? $('username').value : '';
          $('credentials-prompt').hidden = false;
          const blank = needUser === true && $('credentials-username').value === '';
          (blank ? $('credentials-username') : $('credentials-password')).focus();
        });
      });
    } else if (next === STATE_SECURITY_NEGOTIATED) {
      ask('getEncryptionBits', [], (bits) => {
        if (state !== next) return;
        $('security-text').textContent = Number.isInteger(bits) && bits > 0
          ? 'The session uses ' + bits + '-bit encryption.'
          : 'This session is unencrypted: what is typed and shown, passwords included, ' +
            'can be read on the way.';
        $('security-prompt').hidden = false;
        $('security-accept').focus();
      });
    } else if (next === STATE_CONNECTED) {
      ask('getPropertyString', [PROPERTY_DESKTOP_NAME], (name) => {
        desktop.name = typeof name === 'string' ? name : '';
        showStatus();
      });
      canvas.focus();
    } else if (FINAL_STATES.includes(next)) {
      ask('getError', [], (error) => {
        ask('getBearerError', [], (bearer) => {
          ask('getPropertyString', [PROPERTY_CLOSE_REASON], (reason) => {
            sessionEnd = PageStatus.sessionEnd({
              finalState: next, error: error, bearerError: bearer, reason: reason,
              lastState: liveState, server: server, asked: endAsked,
            });
            showStatus();
          });
        });
      });
    }
    showStatus();
  }

  function stateName(value) {
    return value >= 0 && value < STATE_NAMES.length ? STATE_NAMES[value] : 'StateUnknown';
  }

  function showStatus() {
    PageStatus.show({
      bridge: body.dataset.bridge, state: state, stateName: stateName(state), server: server,
      desktop: desktop, log: lastLog, end: sessionEnd,
    });
  }

  // --- The pin ----------------------------------------------------------

  function pinKey(where) {
    return 'pin:' + where.address + ':' + where.port;
  }

  function loadPin(where) {
    try {
      return localStorage.getItem(pinKey(where)) || '';
    } catch (e) {
      return '';  // storage off: nothing pinned
    }
  }

  function storePin(where, signature) {
    try {
      localStorage.setItem(pinKey(where), signature);
    } catch (e) {
      lastLog = 'The server\'s identity could not be kept: the browser\'s storage is off.';
      showStatus();
    }
  }

  // --- The prompts ------------------------------------------------------

  function hideCredentials() {
    $('credentials-prompt').hidden = true;
    $('credentials-username').value = '';
    $('credentials-password').value = '';
  }

  function hidePrompts() {
    $('identity-prompt').hidden = true;
    $('security-prompt').hidden = true;
    hideCredentials();
  }

  function answerIdentity(accept) {
    $('identity-prompt').hidden = true;
    if (!accept) endAsked = true;
    post('setAcceptServer', [accept]);
  }

  function answerSecurity(accept) {
    $('security-prompt').hidden = true;
    if (!accept) endAsked = true;
    post('setAcceptSecurity', [accept]);
  }

  function sendCredentials(event) {
    event.preventDefault();
    const user = $('credentials-username-row').hidden ? '' : $('credentials-username').value;
    post('setCredentials', [user, $('credentials-password').value]);
    hideCredentials();
  }

  // --- Connecting -------------------------------------------------------

  function connect(event) {
    event.preventDefault();
    if (!bridgeOpen()) {
      showStatus();
      return;
    }
    const port = Number($('port').value);
    if (!Number.isInteger(port) || port < 0 || port > 65535) {
      lastLog = 'The port is a number from 0 to 65535.';
      showStatus();
      return;
    }
    server = { address: $('address').value.trim(), port: port };
    desktop.width = desktop.height = 0;
    desktop.name = '';
    lastLog = '';
    liveState = -1;
    endAsked = false;
    sessionEnd = null;
    passwordAttempt = 0;
    hidePrompts();
    showStatus();
    send({
      request: 'connect',
      address: server.address,
      port: server.port,
      username: $('username').value,
      signature: loadPin(server),
      quality: Number($('quality').value),
      rsaKey: rsaKey,
    });
    post('start', []);
  }

  // --- Frames and the view ----------------------------------------------

  // A measurer that sets window.frameTimes to an array gets an entry per
  // frame message: its number on the socket and when it was received,
  // drawn and shown, in milliseconds since the epoch.
  function wallMs(now) {
    return performance.timeOrigin + now;
  }

  function drawFrame(data) {
    const started = performance.now();
    const message = ++messages;
    const from = socket;
    const frame = Frames.read(data, picture);
    let done = false;
    if (frame !== null) {
      try {
        Frames.draw(context, data, frame);
        picture = { width: frame.width, height: frame.height };
        placement = frame.placement;
        body.dataset.placement = placement === null ? '' :
          [placement.x, placement.y, placement.width, placement.height,
           placement.desktopWidth, placement.desktopHeight].join(',');
        done = true;
      } catch (e) {
        // A canvas the browser could not size: dropped below.
      }
    }
    if (done) {
      drawn.frames += 1;
    } else {
      // Dropped whole: the picture is behind, so only a whole one may follow.
      picture = null;
      drawn.dropped += 1;
      if (bridgeOpen()) socket.send(new Uint8Array([REPORT_WHOLE]));
    }
    drawn.bytes += data.byteLength;
    drawn.ms += performance.now() - started;
    body.dataset.frames = String(drawn.frames);
    body.dataset.dropped = String(drawn.dropped);
    body.dataset.frameBytes = String(drawn.bytes);
    body.dataset.drawMs = drawn.ms.toFixed(1);
    const ended = performance.now();
    // Reported whatever happened (the module waits for it), once the display
    // frame that shows it comes: the bridge then sends one message per frame
    // the page can show, and none is drawn over before it was seen. A page
    // that is hidden shows nothing and is sent nothing until it is back.
    requestAnimationFrame(() => {
      const shown = performance.now();
      if (done) {
        drawn.shown += 1;
        body.dataset.shown = String(drawn.shown);
      }
      if (Array.isArray(window.frameTimes)) {
        window.frameTimes.push([message, wallMs(started), wallMs(ended), wallMs(shown)]);
      }
      // Only to the socket that sent it: a new one has sent nothing yet.
      if (socket === from && bridgeOpen()) socket.send(new Uint8Array([REPORT_DRAWN]));
    });
  }

  // The view: the desktop's own size, or with "fit" the space the page has
  // (the module then scales the desktop into it and centres it).
  function viewSize() {
    if ($('fit').checked) {
      const area = $('viewport');
      // Whole pixels inside the area: its client size is rounded, and a
      // canvas a fraction taller than the area puts its last row beyond the
      // window's edge, where no pointer reaches it.
      const box = area.getBoundingClientRect();
      return [Math.max(1, Math.min(area.clientWidth, Math.floor(box.width))),
              Math.max(1, Math.min(area.clientHeight, Math.floor(box.height)))];
    }
    return [desktop.width, desktop.height];
  }

  function reportView() {
    const [width, height] = viewSize();
    if (width <= 0 || height <= 0 || !bridgeOpen()) return;
    const report = new DataView(new ArrayBuffer(17));
    report.setUint8(0, REPORT_VIEW);
    report.setInt32(1, 0, true);
    report.setInt32(5, 0, true);
    report.setInt32(9, width, true);
    report.setInt32(13, height, true);
    socket.send(report.buffer);
  }

  let viewQueued = false;
  function queueViewReport() {
    if (viewQueued) return;
    viewQueued = true;
    requestAnimationFrame(() => {
      viewQueued = false;
      reportView();
    });
  }

  // --- Input ------------------------------------------------------------

  function keyDown(event) {
    if (event.isComposing || state !== STATE_CONNECTED) return;
    const modifiers = event.shiftKey ? SHIFT : 0;
    const press = PageInput.keyPress(event.keyCode, event.key, event.shiftKey);
    if (press === null) return;  // dead keys, media keys: the browser's own
    if (press.key) {
      pressed.set(event.code, [event.keyCode, modifiers]);
      post('sendKeyEvent', [KEY_PRESS, event.keyCode, modifiers]);
    } else {
      post('sendCharacter', [KEY_PRESS_AND_RELEASE, press.character]);
    }
    event.preventDefault();
  }

  function keyUp(event) {
    const sent = pressed.get(event.code);
    if (sent === undefined) return;
    pressed.delete(event.code);
    // Released as it was pressed, whatever shift does meanwhile.
    post('sendKeyEvent', [KEY_RELEASE, sent[0], sent[1]]);
    event.preventDefault();
  }

  // Keys held when the canvas loses focus are released, none left stuck.
  function releaseKeys() {
    for (const [keyCode, modifiers] of pressed.values())
      post('sendKeyEvent', [KEY_RELEASE, keyCode, modifiers]);
    pressed.clear();
  }

  // A pointer position back in desktop pixels: the pixel shown under it.
  function desktopPoint(event) {
    const w = canvas.width;
    const h = canvas.height;
    const at = PageInput.canvasPosition(event.clientX, event.clientY,
                                        canvas.getBoundingClientRect(), devicePixelRatio, w, h);
    return at === null ? null : PageInput.desktopPoint(at[0], at[1], placement, w, h);
  }

  let pointed = null;  // the desktop pixel last sent
  function pointer(event, mask) {
    if (state !== STATE_CONNECTED) return;
    const point = desktopPoint(event);
    if (point === null) return;
    pointed = point;
    post('sendMouseEvent', [point[0], point[1], mask]);
  }

  function buttonBit(event) {
    return BUTTON_BITS[event.button] || 0;
  }

  // Pointer events rather than mouse events: theirs are the positions the
  // pointer has, fractions of a CSS pixel included, where mouse events
  // carry whole ones.
  function pointerDown(event) {
    canvas.focus();
    buttons |= buttonBit(event);
    pointer(event, buttons);
  }

  function pointerUp(event) {
    if (buttons === 0) return;
    buttons &= ~buttonBit(event);
    pointer(event, buttons);
  }

  // A touch that the browser takes over to scroll ends without a release:
  // its buttons are released where it was last sent.
  function pointerCancel() {
    if (buttons === 0 || pointed === null || state !== STATE_CONNECTED) return;
    buttons = 0;
    post('sendMouseEvent', [pointed[0], pointed[1], 0]);
  }

  function pointerMove(event) {
    // A button pressed or released while another is held comes as a move.
    if (buttonBit(event) !== 0) {
      if (event.buttons & HELD_BITS[event.button]) {
        buttons |= buttonBit(event);
      } else {
        buttons &= ~buttonBit(event);
      }
    }
    pointer(event, buttons);
  }

  // The wheel as clicks of buttons 4 (up) and 5 (down): a line or a page a
  // click, pixels (touch pads) gathered until they make one.
  const WHEEL_PIXELS_PER_CLICK = 50;
  let wheelPixels = 0;
  function wheel(event) {
    event.preventDefault();
    let clicks;
    if (event.deltaMode === WheelEvent.DOM_DELTA_PIXEL) {
      wheelPixels += event.deltaY;
      clicks = Math.trunc(wheelPixels / WHEEL_PIXELS_PER_CLICK);
      wheelPixels -= clicks * WHEEL_PIXELS_PER_CLICK;
    } else {
      clicks = Math.sign(event.deltaY);
    }
    const bit = clicks < 0 ? WHEEL_UP : WHEEL_DOWN;
    for (let i = Math.min(Math.abs(clicks), 10); i > 0; --i) {
      pointer(event, buttons | bit);
      pointer(event, buttons);
    }
  }

  // --- Wiring -----------------------------------------------------------

  $('connect-form').addEventListener('submit', connect);
  // A session the user ends says no more than that.
  const disconnect = () => {
    endAsked = true;
    post('disconnect', []);
  };
  $('disconnect').addEventListener('click', disconnect);
  $('identity-accept').addEventListener('click', () => answerIdentity(true));
  $('identity-reject').addEventListener('click', () => answerIdentity(false));
  $('credentials-form').addEventListener('submit', sendCredentials);
  $('credentials-cancel').addEventListener('click', () => {
    hideCredentials();
    disconnect();
  });
  $('security-accept').addEventListener('click', () => answerSecurity(true));
  $('security-reject').addEventListener('click', () => answerSecurity(false));
  $('clipboard-send').addEventListener('click', () => {
    post('sendClipboardText', [$('clipboard').value]);
  });
  // A quality chosen while connected applies at once; it is also the next
  // "connect"'s.
  $('quality').addEventListener('change', () => {
    if (state === STATE_CONNECTED) post('setQuality', [Number($('quality').value)]);
  });
  $('fit').addEventListener('change', reportView);
  // The desktop's area changes with the window and with the bar above it.
  new ResizeObserver(() => {
    if ($('fit').checked) queueViewReport();
  }).observe($('viewport'));

  // The address pasted again into a tab the module refused or left: the
  // browser only changes the fragment, so the page tries the new token.
  window.addEventListener('hashchange', () => {
    if (location.hash.length <= 1) return;
    const offered = takeToken();
    if (!['refused', 'closed', 'no-token'].includes(body.dataset.bridge)) return;
    token = offered;
    setBridge('connecting');
    openBridge();
  });

  canvas.addEventListener('keydown', keyDown);
  canvas.addEventListener('keyup', keyUp);
  canvas.addEventListener('blur', releaseKeys);
  canvas.addEventListener('pointerdown', pointerDown);
  window.addEventListener('pointerup', pointerUp);
  window.addEventListener('pointercancel', pointerCancel);
  canvas.addEventListener('pointermove', pointerMove);
  // The browser's own use of a press (selection, dragging, scrolling with
  // the middle button) stays off the desktop.
  canvas.addEventListener('mousedown', (event) => event.preventDefault());
  canvas.addEventListener('wheel', wheel, { passive: false });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  showStatus();
  openBridge();
})();
