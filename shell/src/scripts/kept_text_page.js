// What a person types into the application's documents is kept by the shell's isolated world
// (kept_text_isolated.js), which reads the fields itself: nothing the page says about them is
// taken. That world is made in a document only once something is typed there, so that a document
// where nothing is typed costs no second global object: this part, in the page's world, asks the
// shell for it at the document's first `input` event and then listens no more.
(function () {
  'use strict';
  __APPLICATION_ORIGIN__
  if (!isApplicationOrigin(self.origin)) {
    return;
  }
  function typed() {
    removeEventListener('input', typed, true);
    try {
      window.webkit.messageHandlers.brightdockKeptTextListen.postMessage(null);
    } catch (e) {
      // The shell is not listening: nothing is kept, as before.
    }
  }
  addEventListener('input', typed, true);
})();
