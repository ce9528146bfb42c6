# Which built-in service addresses the build takes: cmake -P service_url_check.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BrenvikServiceUrl.cmake)

set(taken
  "http://127.0.0.1:8731/create.php"
  "http://sho.rt.example/create.php"
  "https://sho.rt.example/create.php"
  "HTTP://Sho.RT.example:8080/api/create.php"
  "http://[::1]:8731/create.php"
  "http://localhost/a/b/c"
)
set(refused
  ""
  "sho.rt.example/create.php"
  "ftp://sho.rt.example/create.php"
  "file:///create.php"
  "http://sho.rt.example"
  "http://sho.rt.example/"
  "http:///create.php"
  "http://user@sho.rt.example/create.php"
  "http://sho.rt.example:port/create.php"
  "http://sho.rt.example/create.php?x=1"
  "http://sho.rt.example/create.php#top"
  "http://sho.rt.example/a b"
  "http://sho.rt.example/a\"b"
  "http://sho.rt.example/a\\b"
  " http://sho.rt.example/create.php"
)
set(failures 0)
foreach(url IN LISTS taken)
  brenvik_service_url_is_valid("${url}" ok)
  if(NOT ok)
    message("FAILED: '${url}' is refused; expected: taken")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
foreach(url IN LISTS refused)
  brenvik_service_url_is_valid("${url}" ok)
  if(ok)
    message("FAILED: '${url}' is taken; expected: refused")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} service addresses judged wrongly")
endif()
