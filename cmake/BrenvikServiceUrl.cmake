# brenvik_service_url_is_valid(URL RESULT): sets RESULT to TRUE when URL can be
# the tool's built-in service address: http or https, a host (a name or an
# address, an IPv6 one in brackets), an optional port and a path of at least
# one character after "/", with no user name, query, fragment, white space or
# quote (the address is compiled in as a C string).
function(brenvik_service_url_is_valid url result)
  set(host "([A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?|\\[[0-9A-Fa-f:.]+\\])")
  set(path "/[A-Za-z0-9._~!&'()*+,=:@%/-]+")
  if(url MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://${host}(:[0-9]+)?${path}$")
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
