// The shell's isolated world's half of keeping what a person types (kept_text/typed_text.cpp).
// The shell runs it in the top frame's document when the page's part reports the document's first
// keystroke, and when it has text to give back to the document; it may run more than once in a
// document, and listens once. It reads the fields of the top document and of the frames of the
// top document's origin, and sends the shell, at most once a second, the text of each field typed
// into since: a keystroke costs a look at the field and a timer. The page's world sees none of
// this world's objects, and cannot post to its message handler.
//
// Never kept: password fields, fields whose autocomplete names a password, a one-time code or a
// card, documents of any origin but the application's, and about: documents. A frame of another
// origin, the application's other host among them, is not read: this world may read only frames
// of its own document's origin.
(function (run) {
  'use strict';
  __APPLICATION_ORIGIN__
  if (window.top !== window || !isApplicationOrigin(self.origin)) {
    return;
  }
  // A field whose text is longer than this, in UTF-16 units, is over the shell's bound (256 KiB
  // of UTF-8) whatever its characters: it is not sent, and what was kept for it goes.
  var LONGEST = 262144;
  var SEND_AFTER_MS = 1000;
  var LOOK_EVERY_MS = 250;
  var LOOK_FOR_MS = 10000;
  var handler = window.webkit.messageHandlers.brightdockKeptText;

  // This world's own, one per document: later runs share it with the first, whose listeners stay.
  var state = window.__brightdockKeptText;
  if (state === undefined && run.listeningOnly) {
    return;  // nothing was typed into this document
  }
  if (state === undefined) {
    state = {
      serial: 0,
      attached: new WeakSet(),  // documents listened to
      dirty: new Set(),         // fields typed into since the last send
      sent: new Map(),          // field -> the text the shell has for it
      timer: 0,
      looking: [],              // text to give back, until its field is found
      lookUntil: 0,
      lookTimer: 0
    };
    Object.defineProperty(window, '__brightdockKeptText', { value: state });
  }
  state.serial = run.serial;

  function excludedByAutocomplete(field) {
    var value = field.getAttribute('autocomplete');
    if (!value) {
      return false;
    }
    var tokens = value.toLowerCase().split(/[\t\n\f\r ]+/);
    for (var i = 0; i < tokens.length; i++) {
      var token = tokens[i];
      if (token === 'current-password' || token === 'new-password' ||
          token === 'one-time-code' || token.lastIndexOf('cc-', 0) === 0) {
        return true;
      }
    }
    return false;
  }

  // 'textarea', 'input' or 'contenteditable' for a field whose text may be kept; null otherwise.
  // Read by name, not by constructor: a frame's elements have their frame's constructors.
  function kindOf(node) {
    if (!node || node.nodeType !== 1 || node.namespaceURI !== 'http://www.w3.org/1999/xhtml') {
      return null;
    }
    var kind;
    if (node.localName === 'textarea') {
      kind = 'textarea';
    } else if (node.localName === 'input') {
      switch (node.type) {  // the attribute's state: no type, or one not known, is 'text'
        case 'text': case 'search': case 'email': case 'url': case 'tel': case 'number':
          kind = 'input';
          break;
        default:
          return null;
      }
    } else if (node.isContentEditable &&
               !(node.parentElement && node.parentElement.isContentEditable)) {
      kind = 'contenteditable';  // the editing host, which 'input' events go to
    } else {
      return null;
    }
    return excludedByAutocomplete(node) ? null : kind;
  }

  function textOf(field, kind) {
    return kind === 'contenteditable' ? field.innerText : field.value;
  }

  function isEmpty(field, kind) {
    return kind === 'contenteditable' ? field.textContent.trim() === '' : field.value === '';
  }

  // Whether kept text may go into the field: an empty one, or a textarea or input that still holds
  // its default (its markup's, or one the page's script gave as the default: what a reset of its
  // form shows), as a browser restores a form's fields over their defaults. Text the page's script
  // put in as the value, or the person typed, differs from the default and is the field's own.
  function takesKeptText(field, kind) {
    return isEmpty(field, kind) ||
           (kind !== 'contenteditable' && field.value === field.defaultValue);
  }

  function fieldsOfKind(doc, kind) {
    var candidates = kind === 'contenteditable' ? doc.querySelectorAll('[contenteditable]')
                                                : doc.getElementsByTagName(kind);
    var fields = [];
    for (var i = 0; i < candidates.length; i++) {
      if (kindOf(candidates[i]) === kind) {
        fields.push(candidates[i]);
      }
    }
    return fields;
  }

  function frameOf(doc) {
    return doc === document ? 'top' : doc.URL;
  }

  // Where the field is, as the shell keys it: its document's frame, its kind, and its id, else its
  // name, else its place among the fields of its kind.
  function whereOf(field, kind) {
    var doc = field.ownerDocument;
    var where = { frame: frameOf(doc), kind: kind, id: field.id || '',
                  name: field.getAttribute('name') || '', place: 0 };
    if (where.id === '' && where.name === '') {
      where.place = fieldsOfKind(doc, kind).indexOf(field);
    }
    return where;
  }

  // The documents of the frames of this document's origin, this one first; a frame of another
  // origin, and what is inside it, is not read.
  function documents() {
    var found = [document];
    for (var i = 0; i < found.length; i++) {
      var frames = found[i].defaultView ? found[i].defaultView.frames : null;
      for (var j = 0; frames && j < frames.length; j++) {
        try {
          // An about: document of the page's making has its origin, but is none of the
          // application's addresses, and is not kept.
          var doc = frames[j].document;
          if (doc && doc.defaultView && doc.defaultView.origin === self.origin &&
              (doc.URL.lastIndexOf('http:', 0) === 0 || doc.URL.lastIndexOf('https:', 0) === 0)) {
            found.push(doc);
          }
        } catch (e) {
          // Another origin's frame.
        }
      }
    }
    return found;
  }

  function post(message) {
    message.serial = state.serial;
    message.href = location.href;
    handler.postMessage(message);
  }

  function schedule() {
    if (state.timer === 0) {
      state.timer = setTimeout(send, SEND_AFTER_MS);
    }
  }

  // Sends what changed in the fields typed into, and looks again a second later at those whose
  // text the shell has, so that a field the page empties (a message sent) is dropped too.
  function send(now) {
    if (state.timer !== 0) {
      clearTimeout(state.timer);
    }
    state.timer = 0;
    var changes = [];
    var fields = new Set(state.dirty);
    state.dirty.clear();
    state.sent.forEach(function (text, field) { fields.add(field); });
    fields.forEach(function (field) {
      var kind = kindOf(field);
      if (kind === null || !field.isConnected) {
        state.sent.delete(field);  // what it had stays for its document, until that is left
        return;
      }
      var text = textOf(field, kind);
      var had = state.sent.get(field);
      if (text === had || (had === undefined && text === '')) {
        return;
      }
      var change = whereOf(field, kind);
      change.text = text.length > LONGEST ? '' : text;
      changes.push(change);
      if (change.text === '') {
        state.sent.delete(field);
      } else {
        state.sent.set(field, text);
      }
    });
    if (changes.length > 0) {
      post({ changes: changes, now: now === true });
    }
    if (state.sent.size > 0) {
      schedule();
    }
  }

  function typed(event) {
    var field = event.target;
    if (kindOf(field) !== null) {
      state.dirty.add(field);
      schedule();
    }
  }

  // A form is sent: its fields' text goes at once, and comes back only when typed into again.
  function submitted(event) {
    var form = event.target;
    var changes = [];
    var fields = new Set(state.dirty);
    state.sent.forEach(function (text, field) { fields.add(field); });
    fields.forEach(function (field) {
      var kind = kindOf(field);
      if (kind === null || field.form !== form) {
        return;
      }
      var change = whereOf(field, kind);
      change.text = '';
      changes.push(change);
      state.dirty.delete(field);
      state.sent.delete(field);
    });
    if (changes.length > 0) {
      post({ changes: changes, now: true });
    }
  }

  function listen(doc) {
    if (state.attached.has(doc)) {
      return;
    }
    state.attached.add(doc);
    doc.addEventListener('input', typed, true);
    doc.addEventListener('submit', submitted, true);
    // The keystroke that had the shell run this half was before it listened.
    var active = doc.activeElement;
    if (kindOf(active) !== null && !isEmpty(active, kindOf(active))) {
      state.dirty.add(active);
      schedule();
    }
  }

  function findField(doc, wanted) {
    if (wanted.id !== undefined) {
      var byId = doc.getElementById(wanted.id);
      return byId !== null && kindOf(byId) === wanted.kind ? byId : null;
    }
    if (wanted.name !== undefined) {
      var named = doc.getElementsByName(wanted.name);
      for (var i = 0; i < named.length; i++) {
        if (kindOf(named[i]) === wanted.kind) {
          return named[i];
        }
      }
      return null;
    }
    return fieldsOfKind(doc, wanted.kind)[wanted.place] || null;
  }

  function withoutFragment(address) {
    var hash = address.indexOf('#');
    return hash < 0 ? address : address.slice(0, hash);
  }

  // Gives each kept text back to its field once the page has made it, for LOOK_FOR_MS: only into
  // a field that is empty or holds its default, followed by the `input` event the page's own code
  // listens for. A field found with text of its own was typed into again, or filled by the page,
  // and is left alone.
  function look() {
    state.lookTimer = 0;
    var docs = documents();
    var given = [];
    var still = [];
    state.looking.forEach(function (wanted) {
      var field = null;
      for (var i = 0; i < docs.length && field === null; i++) {
        if (wanted.frame === 'top' ? docs[i] === document
                                   : withoutFragment(docs[i].URL) === wanted.frame) {
          field = findField(docs[i], wanted);
        }
      }
      if (field === null) {
        still.push(wanted);
        return;
      }
      listen(field.ownerDocument);
      if (takesKeptText(field, wanted.kind)) {
        if (wanted.kind === 'contenteditable') {
          field.innerText = wanted.text;
        } else {
          field.value = wanted.text;
        }
        state.sent.set(field, textOf(field, wanted.kind));
        field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText' }));
      }
      given.push({ frame: wanted.frame, kind: wanted.kind, id: wanted.id, name: wanted.name,
                   place: wanted.place });
    });
    state.looking = still;
    if (given.length > 0) {
      post({ given: given });
    }
    if (still.length > 0 && Date.now() < state.lookUntil) {
      state.lookTimer = setTimeout(look, LOOK_EVERY_MS);
    } else {
      state.looking = [];
    }
    if (state.sent.size > 0) {
      schedule();
    }
  }

  var docs = documents();
  for (var i = 0; i < docs.length; i++) {
    listen(docs[i]);
  }
  if (run.give.length > 0 && withoutFragment(location.href) === run.address) {
    state.looking = state.looking.concat(run.give);
    state.lookUntil = Date.now() + LOOK_FOR_MS;
    if (state.lookTimer === 0) {
      look();
    }
  }
  // The session is ending: what the fields hold now goes to the shell at once, to be written.
  if (run.sendNow) {
    send(true);
  }
})(__RUN__);
