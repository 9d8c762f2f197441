// navigator.setAppBadge() and navigator.clearAppBadge() of the Badging API
// (https://w3c.github.io/badging/), for documents of the application's hosts only. The badge goes
// to the shell through the isolated world (app_badge_isolated.js), which adds the origin the engine
// gives the message; the shell checks it again.
(function () {
  'use strict';
  __APPLICATION_ORIGIN__
  if (!isApplicationOrigin(self.origin) || !self.isSecureContext) {
    return;
  }
  // Taken now, before any script of the page could replace them.
  var post = window.postMessage.bind(window);
  var later = window.setTimeout.bind(window);
  var PromiseType = Promise;
  var ErrorType = TypeError;
  var DOMExceptionType = DOMException;
  var trunc = Math.trunc;
  var origin = self.origin;
  var topWindow = window.top;

  // A loop of calls within one task sends only its last badge.
  var latest;
  var queued = false;
  function send(contents) {
    latest = contents;
    if (queued) {
      return;
    }
    queued = true;
    later(function () {
      queued = false;
      post({ __brightdockBadge: { contents: latest } }, origin);
    }, 0);
  }

  // WebIDL's conversion to an [EnforceRange] unsigned long long.
  function enforceRange(value) {
    var x = +value;  // ToNumber: a Symbol or a BigInt throws a TypeError
    if (x !== x || x === Infinity || x === -Infinity) {
      throw new ErrorType("Failed to execute 'setAppBadge' on 'Navigator': Value is not a finite number.");
    }
    x = trunc(x);
    if (x < 0 || x > 9007199254740991) {
      throw new ErrorType("Failed to execute 'setAppBadge' on 'Navigator': Value is outside the 'unsigned long long' value range.");
    }
    return x + 0;  // never -0
  }

  // Only a document of the top-level origin may set the application's badge.
  function sameOriginAsTop() {
    if (topWindow === window) {
      return true;
    }
    try {
      return topWindow.location.origin === origin;
    } catch (e) {
      return false;
    }
  }

  function update(contents) {
    if (!sameOriginAsTop()) {
      return PromiseType.reject(new DOMExceptionType(
          'The document is not of the top-level origin.', 'SecurityError'));
    }
    send(contents);
    return PromiseType.resolve(undefined);
  }

  // As methods, so that neither is a constructor, as an interface's operations are not; neither
  // names a parameter, so that both have length 0 (contents is optional).
  var operations = {
    setAppBadge() {
      var contents = arguments[0];
      var converted = null;  // omitted (or undefined): the flag
      if (contents !== undefined) {
        try {
          converted = enforceRange(contents);
        } catch (error) {
          return PromiseType.reject(error);
        }
      }
      return update(converted);
    },
    clearAppBadge() {
      return update(0);
    }
  };
  ['setAppBadge', 'clearAppBadge'].forEach(function (name) {
    Object.defineProperty(Navigator.prototype, name, {
      value: operations[name],
      writable: true,
      enumerable: true,
      configurable: true
    });
  });
})();
