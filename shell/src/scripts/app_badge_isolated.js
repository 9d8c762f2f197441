// The shell's isolated world's half of the application badge: passes the badge that the page's
// navigator.setAppBadge() posts to its own window on to the shell, with the origin the engine
// gives the message. Documents that are not of the application's hosts are not listened to.
(function () {
  'use strict';
  var hosts = __HOSTS__;
  // Whether the document's origin (as the engine serializes it: "null" when it is opaque) is http
  // or https on one of the application's hosts, whatever the port. Plain string work: a regular
  // expression here would be the document's first and cost the engine its compiler at start-up.
  function isApplicationOrigin(origin) {
    var rest = origin.lastIndexOf('https://', 0) === 0 ? origin.slice(8)
        : origin.lastIndexOf('http://', 0) === 0 ? origin.slice(7) : null;
    if (rest === null) {
      return false;
    }
    for (var i = 0; i < hosts.length; i++) {
      if (rest === hosts[i]) {
        return true;
      }
      var port = rest.lastIndexOf(hosts[i] + ':', 0) === 0 ? rest.slice(hosts[i].length + 1) : '';
      var digits = port.length > 0;
      for (var j = 0; j < port.length && digits; j++) {
        digits = port.charCodeAt(j) >= 48 && port.charCodeAt(j) <= 57;
      }
      if (digits) {
        return true;
      }
    }
    return false;
  }
  if (!isApplicationOrigin(self.origin)) {
    return;
  }
  var handler = window.webkit.messageHandlers.brightdockBadge;
  window.addEventListener('message', function (event) {
    // Only what this document posted to itself: not a parent's or a frame's message.
    if (event.source !== window) {
      return;
    }
    var data = event.data;
    var request = data !== null && typeof data === 'object' ? data.__brightdockBadge : undefined;
    if (request === null || typeof request !== 'object') {
      return;
    }
    var contents = request.contents;
    if (contents !== null && typeof contents !== 'number') {
      return;
    }
    handler.postMessage({ origin: event.origin, contents: contents });
  });
})();
