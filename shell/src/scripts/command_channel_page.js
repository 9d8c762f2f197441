// The page's end of the command channel; its messages are described in docs/command-channel.md.
// It runs before every document's own scripts, so at the start it only defines the page's entry
// and, in a document that the isolated world does not serve, takes the calls posted to it; what
// it needs for replies and events is made at the first call.
(function () {
  'use strict';
  var gate = __GATE__;
  // Whether this document's calls go on to the isolated world: in the documents the shell puts
  // it into, decided as the engine decides by the document's address at its start (see
  // install_command_channel). In all others no call may be granted, and each is refused here
  // with the shell's own text.
  var forwards = gate.forwards && gate.blocked.indexOf(location.protocol) < 0;
  var pending = null;
  var next = 1;

  // The shell's refusal of a call of a document that no grant covers: a key over the bound
  // first, shown up to the bound and never half a character, else the access check's.
  function refusal(key) {
    // utf8Length and shownKey (command_channel_key.js), made only when a call is refused.
    __KEY_BYTES__
    if (utf8Length(key, gate.maxKeyBytes) <= gate.maxKeyBytes) {
      return 'Command ' + key + ' not allowed by ACL';
    }
    return 'Command ' + shownKey(key, gate.maxKeyBytes) +
        '\u2026 refused: its name is longer than ' + gate.maxKeyBytes + ' bytes';
  }

  // The replies to this document's calls and the events it listens for.
  function listen() {
    pending = new Map();
    window.addEventListener('message', function (event) {
      var data = event.data;
      if (event.source !== window || !data || typeof data !== 'object') {
        return;
      }
      if (data.__brightdockEvent) {
        var heard = data.__brightdockEvent;
        window.dispatchEvent(new CustomEvent('brightdock:' + heard.event,
                                             { detail: { id: heard.id, payload: heard.payload } }));
        return;
      }
      if (!data.__brightdockReply) {
        return;
      }
      var answer = data.__brightdockReply;
      var call = pending.get(answer.id);
      if (!call) {
        return;
      }
      pending.delete(answer.id);
      if (answer.ok) {
        call.resolve(answer.value);
      } else {
        call.reject(new Error(answer.error));
      }
    });
  }

  if (!forwards) {
    // A call message posted to this window, by whichever script, is answered as the isolated
    // world answers it where it listens.
    window.addEventListener('message', function (event) {
      var data = event.data;
      if (event.source !== window || !data || typeof data !== 'object' || !data.__brightdockInvoke) {
        return;
      }
      var call = data.__brightdockInvoke;
      window.postMessage({ __brightdockReply: {
        id: call.id, ok: false, error: refusal(String(call.key)) } }, '*');
    });
  }

  Object.defineProperty(window, '__BRIGHTDOCK_INVOKE__', {
    value: function (key, args) {
      if (!forwards) {
        return new Promise(function (resolve, reject) {
          reject(new Error(refusal(String(key))));
        });
      }
      if (pending === null) {
        listen();
      }
      return new Promise(function (resolve, reject) {
        var id = next++;
        pending.set(id, { resolve: resolve, reject: reject });
        try {
          window.postMessage({ __brightdockInvoke: {
            id: id, key: String(key), args: args === undefined ? {} : args } }, '*');
        } catch (e) {
          pending.delete(id);
          reject(e);
        }
      });
    }
  });
})();
