// The shell's isolated world's half of the application badge: passes the badge that the page's
// navigator.setAppBadge() posts to its own window on to the shell, with the origin the engine
// gives the message. Only the top-level document is listened to (the shell puts this script into
// the top frame only; a frame's own message must never set the badge), and only when it is of the
// application's hosts.
(function () {
  'use strict';
  __APPLICATION_ORIGIN__
  if (window.top !== window || !isApplicationOrigin(self.origin)) {
    return;
  }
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
    window.webkit.messageHandlers.brightdockBadge.postMessage(
        { origin: event.origin, contents: contents });
  });
})();
