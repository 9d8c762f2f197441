// Run in the find bar's own world as the bar opens: notes the page's focused field and where its
// caret or selection is, which the search is about to move to the matches.
(function () {
  'use strict';
  var element = document.activeElement;
  var saved = { element: element, text: null, ranges: [] };
  try {
    if (element && typeof element.setSelectionRange === 'function' &&
        element.selectionStart !== null) {
      saved.text = [element.selectionStart, element.selectionEnd, element.selectionDirection];
    }
  } catch (e) {
    // A field type without a text selection.
  }
  if (saved.text === null) {
    var selection = getSelection();
    for (var i = 0; selection && i < selection.rangeCount; i++) {
      saved.ranges.push(selection.getRangeAt(i).cloneRange());
    }
  }
  globalThis.brightdockFindFocus = saved;
})();
