#pragma once

// The device identity record: what the page is told about the installation it runs in. It comes
// from two environment variables and constants only, and is the same for every run with the
// same environment.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace huella {

// The variable's value when it is set, valid UTF-8 and not blank (only white space); nothing
// otherwise. A usable value is returned as it is, surrounding white space included.
[[nodiscard]] std::optional<std::string> leer_variable(const char* nombre);

// The record: seven string fields, keys in ascending byte order (nlohmann::json keeps object
// keys sorted). Its compact text is dump().
[[nodiscard]] nlohmann::json recolectar();

}  // namespace huella
