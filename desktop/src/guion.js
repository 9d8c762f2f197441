(function () {
  'use strict';
  var DATOS = __DATOS__;
  var ESQUEMA = '__ESQUEMA__';

  // The record is frozen before it is published, so both ways of publishing give the same
  // read-only object.
  Object.freeze(DATOS);
  try {
    Object.defineProperty(window, '__BRIGHTDOCK_DESKTOP__', {
      value: DATOS,
      writable: false,
      enumerable: false,
      configurable: false
    });
  } catch (e) {
    window.__BRIGHTDOCK_DESKTOP__ = DATOS;
  }

  var cola = [];
  var enviando = false;

  // Sends the oldest queued notification, then waits 250 ms before the next one: two
  // assignments of location.href in quick succession would supersede each other before the
  // program sees the first.
  function bombear() {
    if (enviando || cola.length === 0) {
      return;
    }
    enviando = true;
    var entrada = cola.shift();
    try {
      window.location.href = ESQUEMA + '://show?title=' + encodeURIComponent(entrada.title) +
        '&body=' + encodeURIComponent(entrada.body);
    } catch (e) {
      // An unpaired surrogate makes encodeURIComponent throw: that notification is dropped.
    }
    setTimeout(function () {
      enviando = false;
      bombear();
    }, 250);
  }

  function AvisoNativo(titulo, opciones) {
    // Called without new (as window.Notification(...) too, where this would be the window):
    // nothing is queued and nothing of the window is touched.
    if (new.target === undefined) {
      throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
    }
    if (!opciones) {
      opciones = {};
    }
    this.title = (titulo === null || titulo === undefined) ? '' : String(titulo);
    this.body = (opciones.body === null || opciones.body === undefined) ? '' : String(opciones.body);
    this.tag = (opciones.tag === null || opciones.tag === undefined) ? '' : String(opciones.tag);
    this.onclick = null;
    this.onclose = null;
    this.onerror = null;
    this.onshow = null;
    cola.push({ title: this.title, body: this.body });
    bombear();
  }

  AvisoNativo.prototype.close = function () {};
  AvisoNativo.prototype.addEventListener = function () {};
  AvisoNativo.prototype.removeEventListener = function () {};
  AvisoNativo.prototype.dispatchEvent = function () {
    return false;
  };
  AvisoNativo.permission = 'granted';
  AvisoNativo.maxActions = 0;
  AvisoNativo.requestPermission = function (cb) {
    if (typeof cb === 'function') {
      try {
        cb('granted');
      } catch (e) {
        // The page's callback failing is the page's affair.
      }
    }
    return Promise.resolve('granted');
  };

  try {
    Object.defineProperty(window, 'Notification', {
      value: AvisoNativo,
      writable: true,
      configurable: true
    });
  } catch (e) {
    window.Notification = AvisoNativo;
  }
})();
