# SPDX-License-Identifier: MIT
# Read by CPack once per generator: zsh's completion folder is Debian's
# vendor-completions in the .deb and site-functions in the RPM.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL zsh_rpm)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL zsh_deb)
endif()
