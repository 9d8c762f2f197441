// The page's end of the command channel; its messages are described in docs/command-channel.md.
(function () {
  'use strict';
  var pending = new Map();
  var next = 1;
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
  Object.defineProperty(window, '__BRIGHTDOCK_INVOKE__', {
    value: function (key, args) {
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
