#include "guion.hpp"

#include "guion_js.hpp"

namespace guion {

// guion.js, cut at __DATOS__ and __ESQUEMA__: the record goes where the initialiser of DATOS
// was, the scheme between the quotes of ESQUEMA. AvisoNativo called without `new`, bare or as a
// method of the window, throws a TypeError before anything is queued or assigned.
std::string producir(std::string_view datos_json, std::string_view esquema) {
  const auto& [antes_de_datos, antes_de_esquema, despues_de_esquema] = guion_js::guion;
  std::string guion;
  guion.reserve(antes_de_datos.size() + datos_json.size() + antes_de_esquema.size() +
                esquema.size() + despues_de_esquema.size());
  guion.append(antes_de_datos);
  guion.append(datos_json);
  guion.append(antes_de_esquema);
  guion.append(esquema);
  guion.append(despues_de_esquema);
  return guion;
}

}  // namespace guion
