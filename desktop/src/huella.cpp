/*
 * Builds the identity record from two environment variables, each replaced by a fixed word when
 * unusable. main dumps the record to JSON text, which guion::producir places in the page script.
 */
#include "huella.hpp"

#include <cstdlib>

#include "configuracion_generada.hpp"
#include "texto.hpp"
#include "url/encoding.hpp"

namespace huella {

namespace {

constexpr const char* kDesconocido = "UNKNOWN";
constexpr const char* kPrefijo = "desktop-";

}  // namespace

std::optional<std::string> leer_variable(const char* nombre) {
  const char* valor = std::getenv(nombre);
  if (valor == nullptr) return std::nullopt;
  const std::string_view texto_valor(valor);
  // dump() throws on invalid UTF-8 by default, so letting such a value through would end start-up.
  if (!url::is_valid_utf8(texto_valor) || texto::esta_en_blanco(texto_valor)) return std::nullopt;
  return std::string(texto_valor);
}

nlohmann::json recolectar() {
  const std::string equipo = leer_variable("COMPUTERNAME").value_or(kDesconocido);
  const std::string usuario = leer_variable("USERNAME").value_or(kDesconocido);
  // With COMPUTERNAME unset, deviceName is "UNKNOWN" and deviceFingerprint "desktop-UNKNOWN".
  return nlohmann::json{
      {"clientVersion", std::string(configuracion_generada::REGISTRO.version)},
      {"deviceFingerprint", kPrefijo + equipo},
      {"deviceName", equipo},
      {"installId", kPrefijo + usuario},
      {"machineGuidHash", ""},
      {"osVersion", "linux"},
      {"windowsUser", usuario},
  };
}

}  // namespace huella
