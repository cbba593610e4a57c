# SPDX-License-Identifier: MIT
# A manual page as installed: the source page's title line says "mirvale",
# which reads right from the source tree too; the page that the build makes
# says "mirvale VERSION" there, as --version does.
function(mirvale_man_page source target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} page)
  set(plain "\"mirvale\" \"User Commands\"")
  string(FIND "${page}" "${plain}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${source}: no ${plain} in its title line")
  endif()
  string(REPLACE "${plain}" "\"mirvale ${PROJECT_VERSION}\" \"User Commands\"" page "${page}")
  # Written only when it changes, so that a configure run rebuilds nothing.
  set(old "")
  if(EXISTS ${target})
    file(READ ${target} old)
  endif()
  if(NOT old STREQUAL page)
    file(WRITE ${target} "${page}")
  endif()
endfunction()
