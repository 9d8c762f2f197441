// The isolated world between page and shell; its messages are described in docs/command-channel.md.
(function () {
  'use strict';
  var caller = document;
  var words = new Uint32Array(4);
  crypto.getRandomValues(words);
  var documentId = Array.prototype.join.call(words, '-');
  var handler = window.webkit.messageHandlers.brightdock;
  var waiting = false;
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
    function answer(message) {
      if (window.document !== caller) {
        return;
      }
      window.postMessage({ __brightdockReply: message }, '*');
    }
    handler.postMessage(
        { origin: origin, key: String(call.key), args: call.args, document: documentId }).then(
      function (value) {
        if (String(call.key) === 'event:listen') {
          waitForEvents(origin);
        }
        answer({ id: call.id, ok: true, value: value });
      },
      function (error) {
        answer({ id: call.id, ok: false, error: String(error && error.message || error) });
      });
  });
})();
