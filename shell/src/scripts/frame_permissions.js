// navigator.permissions.query() in a frame of another origin than its page's. The engine asks the
// shell about such a query with the page's origin, so the frame would be told the answers the
// user gave the page. A frame of another origin is never answered for: the kinds the window asks
// about are "denied" there, as the shell answers such a frame's requests. Other kinds are the
// engine's, as before.
(function () {
  'use strict';
  if (window.top === window) {
    return;
  }
  // The top document's origin, read without touching the top window (which throws, and is
  // logged, for another origin).
  var ancestors = location.ancestorOrigins;
  var topOrigin = ancestors && ancestors.length > 0 ? ancestors[ancestors.length - 1] : null;
  if (topOrigin !== null && topOrigin === self.origin && self.origin !== 'null') {
    return;
  }
  if (typeof Permissions !== 'function' || typeof PermissionStatus !== 'function') {
    return;
  }
  var query = Permissions.prototype.query;
  var statusPrototype = PermissionStatus.prototype;
  var guarded = ['camera', 'microphone', 'display-capture', 'geolocation', 'clipboard-read'];

  function denied(name) {
    var noop = function () {};
    return Object.create(statusPrototype, {
      name: { value: name, enumerable: true },
      state: { value: 'denied', enumerable: true },
      onchange: { value: null, writable: true, enumerable: true },
      addEventListener: { value: noop },
      removeEventListener: { value: noop },
      dispatchEvent: { value: function () { return true; } }
    });
  }

  // The descriptor is read once, into a plain copy: a getter cannot show this check one name
  // and the engine another.
  var replacement = {
    async query(descriptor) {
      if (descriptor === null || typeof descriptor !== 'object') {
        return query.call(this, descriptor);
      }
      var copy = Object.assign({}, descriptor);
      if (copy.name !== undefined) {
        copy.name = String(copy.name);
      }
      if (guarded.indexOf(copy.name) >= 0) {
        return denied(copy.name);
      }
      return query.call(this, copy);
    }
  }.query;
  Object.defineProperty(Permissions.prototype, 'query', {
    value: replacement, writable: false, enumerable: true, configurable: false
  });
})();
