// Run in the find bar's own world as the bar closes: when the field that had the focus before the
// search still has it, its caret or selection comes back, so that the next keys go into it (the
// search left the selection on a match). Without a focused field the match stays selected.
(function () {
  'use strict';
  var saved = globalThis.brightdockFindFocus;
  globalThis.brightdockFindFocus = undefined;
  if (!saved || !saved.element || document.activeElement !== saved.element ||
      saved.element === document.body || saved.element === document.documentElement) {
    return;
  }
  try {
    if (saved.text !== null) {
      saved.element.setSelectionRange(saved.text[0], saved.text[1], saved.text[2]);
    } else {
      var selection = getSelection();
      selection.removeAllRanges();
      saved.ranges.forEach(function (range) { selection.addRange(range); });
    }
  } catch (e) {
    // The field changed under the search: it keeps what it has.
  }
})();
