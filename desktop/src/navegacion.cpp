#include "navegacion.hpp"

#include <string_view>

#include "ajustes.hpp"
#include "avisos.hpp"
#include "shell/local_origin.hpp"

namespace navegacion {

namespace {

bool es_web(std::string_view esquema) noexcept { return esquema == "http" || esquema == "https"; }

}  // namespace

bool es_de_la_aplicacion(const url::Url& destino) noexcept {
  if (!es_web(destino.scheme)) return false;
  // The host as the URL parser serializes it: a lower-case ASCII domain, a dotted IPv4 address
  // or a bracketed IPv6 address; never the port or the user information.
  const std::string_view host = destino.hostname();
  for (const std::string_view permitido : ajustes::HOSTS_PERMITIDOS) {
    if (host == permitido) return true;
  }
  return false;
}

bool queda_en_ventana(const url::Url& destino) noexcept {
  if (es_de_la_aplicacion(destino)) return true;
  // The suffix starts with its dot, so the bare "brightdock.localhost" does not match.
  if (es_web(destino.scheme)) return destino.hostname().ends_with(shell::kLocalHostSuffix);
  return destino.scheme == shell::kLocalScheme;
}

bool decidir_navegacion(const url::Url& destino, const shell::AppHandle& app) {
  const std::string_view esquema = destino.scheme;
  if (esquema == ajustes::ESQUEMA_AVISOS) {
    avisos::mostrar_aviso(destino, app);
    return false;
  }
  if (queda_en_ventana(destino)) return true;
  if (es_web(esquema)) {
    app.browser().open(destino.href());
    return false;
  }
  return esquema == "about";
}

}  // namespace navegacion
