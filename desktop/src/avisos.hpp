#pragma once

// Notification requests: brightdock-notify://show?title=…&body=… navigations, which the page
// script makes for each notification the page creates.

#include <cstddef>
#include <string>

#include "shell/app_handle.hpp"
#include "url/url.hpp"

namespace avisos {

// The most characters (Unicode scalar values) of a notification's title and body.
inline constexpr std::size_t MAX_TITULO = 120;
inline constexpr std::size_t MAX_CUERPO = 400;

// Reads the title and body from the request's query (application/x-www-form-urlencoded; the last
// pair of each name wins), gives a blank title the display name, cuts both to their limits and
// hands them to the notification service. Whether it is shown is not looked at.
void mostrar_aviso(const url::Url& peticion, const shell::AppHandle& app);

// Cuts texto right after its n-th character when it has more than n; counts characters, never
// bytes, so a cut never splits a character.
void recortar(std::string& texto, std::size_t n);

}  // namespace avisos
