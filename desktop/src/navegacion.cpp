#include "navegacion.hpp"

#include <string_view>

#include "ajustes.hpp"
#include "avisos.hpp"
#include "shell/local_origin.hpp"

namespace navegacion {

namespace {

bool es_web(std::string_view esquema) noexcept { return esquema == "http" || esquema == "https"; }

}  // namespace

bool queda_en_ventana(const url::Url& destino) noexcept {
  const std::string_view esquema = destino.scheme;
  if (es_web(esquema)) {
    // The host as the URL parser serializes it: a lower-case ASCII domain, a dotted IPv4 address
    // or a bracketed IPv6 address; never the port or the user information.
    const std::string_view host = destino.hostname();
    for (const std::string_view permitido : ajustes::HOSTS_PERMITIDOS) {
      if (host == permitido) return true;
    }
    // The suffix starts with its dot, so the bare "brightdock.localhost" does not match.
    return host.ends_with(shell::kLocalHostSuffix);
  }
  return esquema == shell::kLocalScheme;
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
