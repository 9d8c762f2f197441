// The shell's isolated world's half of the application badge: passes the badge that the page's
// navigator.setAppBadge() posts to its own window on to the shell, with the origin the engine
// gives the message. The shell runs it in the top frame's document when that document sets its
// first badge (page_badge.cpp), so a document that never does has no world of the shell's for
// it; it may run more than once in a document, and listens once. Only the top-level document is
// listened to (a frame's own message must never set the badge), and only when it is of the
// application's hosts.
(function () {
  'use strict';
  __APPLICATION_ORIGIN__
  if (window.top !== window || !isApplicationOrigin(self.origin) ||
      Object.prototype.hasOwnProperty.call(window, '__brightdockBadgeHeard')) {
    return;
  }
  // This world's own: the page's world does not see it.
  Object.defineProperty(window, '__brightdockBadgeHeard', { value: true });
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
