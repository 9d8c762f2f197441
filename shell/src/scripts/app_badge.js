// navigator.setAppBadge() and navigator.clearAppBadge() of the Badging API
// (https://w3c.github.io/badging/), for documents of the application's hosts only. The badge goes
// to the shell through the isolated world (app_badge_isolated.js), which adds the origin the engine
// gives the message; the shell checks it again. That world's half is made when the document sets
// its first badge: the page asks the shell for it and waits until it listens.
//
// This runs before every document of the application, so it does no more than define the two
// members; what they use is looked up when they are called. Their promises and the wait before a
// badge is posted are the language's own (async functions, await), which no script of the page
// can replace.
(function () {
  'use strict';
  __APPLICATION_ORIGIN__
  if (!isApplicationOrigin(self.origin) || !self.isSecureContext) {
    return;
  }
  var origin = self.origin;

  // A loop of calls within one task sends only its last badge; so do the calls made while the
  // shell's world is being made.
  var latest;
  var queued = false;
  var heard = false;

  // Async methods: each returns a promise that a thrown error rejects; neither is a constructor,
  // as an interface's operations are not; neither names a parameter, so that both have length 0
  // (contents is optional). They are the only functions made at document start: what they share
  // lives in setAppBadge, which clearAppBadge calls with 0.
  var operations = {
    async setAppBadge() {
      var contents = arguments[0];
      if (contents === undefined) {
        contents = null;  // omitted: the flag
      } else {
        // WebIDL's conversion to an [EnforceRange] unsigned long long.
        contents = +contents;  // ToNumber: a Symbol or a BigInt throws a TypeError
        if (contents !== contents || contents === Infinity || contents === -Infinity) {
          throw new TypeError("Failed to execute 'setAppBadge' on 'Navigator': Value is not a finite number.");
        }
        contents -= contents % 1;  // towards zero
        if (contents < 0 || contents > 9007199254740991) {
          throw new TypeError("Failed to execute 'setAppBadge' on 'Navigator': Value is outside the 'unsigned long long' value range.");
        }
        contents += 0;  // never -0
      }
      // Only the top-level document may set the application's badge: a frame, of whichever
      // origin, is refused. window and window.top are unforgeable, so the page cannot make a
      // frame pass.
      if (window.top !== window) {
        throw new DOMException('Only the top-level document may set the application badge.', 'SecurityError');
      }
      latest = contents;
      if (queued) {
        return;
      }
      queued = true;
      (async function () {
        await null;
        if (!heard) {
          try {
            await window.webkit.messageHandlers.brightdockBadgeListen.postMessage(null);
            heard = true;
          } catch (e) {
            // The shell is not listening: the badge goes nowhere, as it would without a dock.
          }
        }
        queued = false;
        window.postMessage({ __brightdockBadge: { contents: latest } }, origin);
      })();
    },
    async clearAppBadge() {
      return setAppBadge(0);
    }
  };
  var setAppBadge = operations.setAppBadge;
  var prototype = Navigator.prototype;
  Object.defineProperty(prototype, 'setAppBadge', {
    value: operations.setAppBadge, writable: true, enumerable: true, configurable: true
  });
  Object.defineProperty(prototype, 'clearAppBadge', {
    value: operations.clearAppBadge, writable: true, enumerable: true, configurable: true
  });
})();
