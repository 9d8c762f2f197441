/*
 * Turns the query of a notification request into a title and a body for the application's
 * notification service. The blank title is replaced before the cuts, so the display name is held
 * to the title's limit too.
 */
#include "avisos.hpp"

#include <string_view>
#include <utility>

#include "ajustes.hpp"
#include "texto.hpp"
#include "url/encoding.hpp"
#include "url/form_urlencoded.hpp"

namespace avisos {

void mostrar_aviso(const url::Url& peticion, const shell::AppHandle& app) {
  std::string titulo;
  std::string cuerpo;
  const std::string_view consulta =
      peticion.query ? std::string_view(*peticion.query) : std::string_view{};
  url::for_each_form_urlencoded(consulta, [&](const std::string& nombre, const std::string& valor) {
    if (nombre == "title") {
      titulo = valor;
    } else if (nombre == "body") {
      cuerpo = valor;
    }
  });
  if (texto::esta_en_blanco(titulo)) titulo = ajustes::NOMBRE_VISIBLE;
  recortar(titulo, MAX_TITULO);
  recortar(cuerpo, MAX_CUERPO);
  app.notifications().show(std::move(titulo), std::move(cuerpo));
}

void recortar(std::string& texto, std::size_t n) {
  // A character takes at least one byte: a text of at most n bytes is never cut.
  if (texto.size() <= n) return;
  // pos moves on by one whole character a turn: with n = 2, "aéb" takes it through 0, 1 and 3,
  // leaving "aé".
  std::size_t pos = 0;
  for (std::size_t caracteres = 0; caracteres < n && pos < texto.size(); ++caracteres) {
    (void)url::next_code_point(texto, pos);
  }
  texto.resize(pos);
}

}  // namespace avisos
