// The isolated world between page and shell; its messages are described in docs/command-channel.md.
(function () {
  'use strict';
  // What this document may be granted at all, and the bounds of a call, from the shell.
  var gate = __GATE__;
  var remote = gate.remote.map(function (source) { return new RegExp(source); });
  var caller = document;
  var words = new Uint32Array(4);
  crypto.getRandomValues(words);
  var documentId = Array.prototype.join.call(words, '-');
  var handler = window.webkit.messageHandlers.brightdock;
  var waiting = false;

  // utf8Length and shownKey, as the page world's half has them (command_channel_key.js).
  __KEY_BYTES__
  function mayBeGranted(origin) {
    if (origin === gate.localOrigin) {
      return gate.local;
    }
    return remote.some(function (pattern) { return pattern.test(origin); });
  }
  // Why the shell would refuse this call for its size or its origin; nothing when it may go.
  function refusal(origin, key, args) {
    if (utf8Length(key, gate.maxKeyBytes) > gate.maxKeyBytes) {
      return 'Command ' + shownKey(key, gate.maxKeyBytes) +
          '\u2026 refused: its name is longer than ' + gate.maxKeyBytes + ' bytes';
    }
    if (!mayBeGranted(origin)) {
      return 'Command ' + key + ' not allowed by ACL';
    }
    var text;
    try {
      text = JSON.stringify(args);
    } catch (e) {
      return null;  // the shell answers arguments that have no JSON form
    }
    if (typeof text === 'string' &&
        utf8Length(text, gate.maxArgumentBytes) > gate.maxArgumentBytes) {
      return 'Command ' + key + ' refused: its arguments are larger than 1 MiB';
    }
    return null;
  }

  function waitForEvents(origin) {
    if (waiting) {
      return;
    }
    waiting = true;
    handler.postMessage({ origin: origin, key: '', document: documentId, events: true }).then(
      function (events) {
        waiting = false;
        if (window.document !== caller) {
          return;
        }
        events.forEach(function (heard) { window.postMessage({ __brightdockEvent: heard }, '*'); });
        waitForEvents(origin);
      },
      function () { waiting = false; });
  }
  window.addEventListener('message', function (event) {
    var data = event.data;
    if (event.source !== window || !data || typeof data !== 'object' || !data.__brightdockInvoke) {
      return;
    }
    var call = data.__brightdockInvoke;
    var origin = event.origin;
    var key = String(call.key);
    function answer(message) {
      if (window.document !== caller) {
        return;
      }
      window.postMessage({ __brightdockReply: message }, '*');
    }
    var refused = refusal(origin, key, call.args);
    if (refused !== null) {
      answer({ id: call.id, ok: false, error: refused });
      return;
    }
    handler.postMessage({ origin: origin, key: key, args: call.args, document: documentId }).then(
      function (value) {
        if (key === 'event:listen') {
          waitForEvents(origin);
        }
        answer({ id: call.id, ok: true, value: value });
      },
      function (error) {
        answer({ id: call.id, ok: false, error: String(error && error.message || error) });
      });
  });
})();
