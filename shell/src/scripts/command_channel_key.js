// Put into both halves of the command channel, in place of their __KEY_BYTES__, so that both
// count a key's bytes and cut it alike: declarations only, made where the half puts them.

// The length of text in UTF-8, counted up to just past limit.
function utf8Length(text, limit) {
  var bytes = 0;
  for (var i = 0; i < text.length && bytes <= limit; i++) {
    var unit = text.charCodeAt(i);
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.length &&
               (text.charCodeAt(i + 1) & 0xFC00) === 0xDC00) {
      bytes += 4;
      i++;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

// The first limit bytes of a key in UTF-8, never half a character.
function shownKey(key, limit) {
  var end = 0;
  var bytes = 0;
  while (end < key.length) {
    var after = end + (key.codePointAt(end) > 0xFFFF ? 2 : 1);
    bytes += utf8Length(key.slice(end, after), 4);
    if (bytes > limit) {
      break;
    }
    end = after;
  }
  return key.slice(0, end);
}
