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

  // The length of text in UTF-8, counted up to just past limit.
  function utf8Length(text, limit) {
    var bytes = 0;
    for (var i = 0; i < text.length && bytes <= limit; i++) {
      var unit = text.charCodeAt(i);
      if (unit < 0x80) {
        bytes += 1;
      } else if (unit < 0x800) {
        bytes += 2;
      } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.length &&
                 (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00) {
        bytes += 4;
        i++;
      } else {
        bytes += 3;
      }
    }
    return bytes;
  }
  // The first maxKeyBytes bytes of a key, never half a character.
  function shownKey(key) {
    var end = 0;
    var bytes = 0;
    while (end < key.length) {
      var next = end + (key.codePointAt(end) > 0xFFFF ? 2 : 1);
      bytes += utf8Length(key.slice(end, next), 4);
      if (bytes > gate.maxKeyBytes) {
        break;
      }
      end = next;
    }
    return key.slice(0, end);
  }
  function mayBeGranted(origin) {
    if (origin === gate.localOrigin) {
      return gate.local;
    }
    return remote.some(function (pattern) { return pattern.test(origin); });
  }
  // Why the shell would refuse this call for its size or its origin; nothing when it may go.
  function refusal(origin, key, args) {
    if (utf8Length(key, gate.maxKeyBytes) > gate.maxKeyBytes) {
      return 'Command ' + shownKey(key) + '\u2026 refused: its name is longer than ' +
          gate.maxKeyBytes + ' bytes';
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
