#include "guion.hpp"

namespace guion {

namespace {

// The script around its two insertion points. Strict mode: AvisoNativo called without `new` gets
// no instance, so its first assignment throws a TypeError before anything is queued.
constexpr std::string_view kAntesDeDatos = R"js((function () {
  'use strict';
  var DATOS = )js";

constexpr std::string_view kAntesDeEsquema = R"js(;
  var ESQUEMA = ')js";

constexpr std::string_view kDespuesDeEsquema = R"js(';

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
)js";

}  // namespace

std::string producir(std::string_view datos_json, std::string_view esquema) {
  std::string guion;
  guion.reserve(kAntesDeDatos.size() + datos_json.size() + kAntesDeEsquema.size() +
                esquema.size() + kDespuesDeEsquema.size());
  guion.append(kAntesDeDatos);
  guion.append(datos_json);
  guion.append(kAntesDeEsquema);
  guion.append(esquema);
  guion.append(kDespuesDeEsquema);
  return guion;
}

}  // namespace guion
