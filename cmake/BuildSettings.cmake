# The settings that make one build of the program differ from another. They are fixed when the
# program is built; nothing at run time changes them. A variant is one configure away:
#   cmake -S . -B build-variant -DURL_APP=https://other.example/ -DAPP_HOST=other.example

set(URL_APP "https://app.brightdock.example/?bd_client=desktop" CACHE STRING
  "Absolute URL of the web application that the main window opens")
set(APP_HOST "app.brightdock.example" CACHE STRING
  "Host of the web application; navigation to it stays in the window")
set(API_HOST "api.brightdock.example" CACHE STRING
  "Host of the application's API; navigation to it stays in the window")

foreach(setting IN ITEMS URL_APP APP_HOST API_HOST)
  if("${${setting}}" STREQUAL "")
    message(FATAL_ERROR "${setting} must not be empty")
  endif()
endforeach()

# The URL conformance data of the web-platform-tests. A checkout keeps a read-only copy of
# shared/ beside the repository.
set(WPT_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures/wpt" CACHE PATH
  "Folder with urltestdata.json, toascii.json and urlencoded-parser-data.json")
