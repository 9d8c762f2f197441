#pragma once

// The page script that the main window runs at document start in its top frame: it publishes
// the identity record as window.__BRIGHTDOCK_DESKTOP__ and replaces window.Notification with
// AvisoNativo, which turns each notification into a navigation to the notification scheme,
// one every 250 ms at most.

#include <string>
#include <string_view>

namespace guion {

// The script, with the identity record's JSON text as the initialiser of DATOS and the scheme
// name between the quotes of ESQUEMA, both inserted as they are. Produced once at start-up.
[[nodiscard]] std::string producir(std::string_view datos_json, std::string_view esquema);

}  // namespace guion
