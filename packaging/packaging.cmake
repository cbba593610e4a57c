# SPDX-License-Identifier: MIT
# CPack: a .deb and an RPM from the install rules, one package per group of
# components.  The version is project()'s; nothing here repeats it.

set(CPACK_PACKAGE_NAME mirvale)
set(CPACK_PACKAGE_VENDOR "The mirvale authors")
set(CPACK_PACKAGE_CONTACT ${MIRVALE_PACKAGE_MAINTAINER})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The contents follow the configured prefix (the unit names the helper by
# its full path): packages are built from a build configured for /usr.
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "mirvale: packages of this build install below ${CMAKE_INSTALL_PREFIX}; "
    "a distribution's package wants -DCMAKE_INSTALL_PREFIX=/usr (packaging/check.sh)")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
find_program(MIRVALE_RPMBUILD rpmbuild)
if(MIRVALE_RPMBUILD)
  list(APPEND CPACK_GENERATOR RPM)
endif()
# Generator-specific choices (which zsh folder) are made when CPack runs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack_generator.cmake)

# Two packages: the downloader, and the tools for trying it without a camera.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_RPM_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL program zsh_deb zsh_rpm tools)
foreach(component program zsh_deb zsh_rpm)
  string(TOUPPER ${component} upper)
  set(CPACK_COMPONENT_${upper}_GROUP mirvale)
endforeach()
set(CPACK_COMPONENT_TOOLS_GROUP mirvale-tools)

# Each package's first line is its summary; an empty line starts a
# paragraph (CPack indents the lines and marks the empty ones for Debian).
set(summary_mirvale "copy the pictures from a serial-line digital still camera")
set(summary_tools "simulated camera and line-rate benchmark for mirvale")
set(body_mirvale "mirvale talks to a digital still camera over an RS-232 line (a serial port
or a USB serial adapter) in the camera's framed protocol, moves the line to
the fastest speed the camera answers at, and copies every picture into a
folder, named after the time stamp in the picture.  A re-run can skip the
pictures already there.

The package also holds shell completion for bash and zsh, and an optional
systemd unit that imports when a chosen adapter is plugged in (it stays off
until it is set up).")
set(body_tools "mirvale-simulated-camera answers mirvale's protocol on a pseudo-terminal,
checks every request, records the line and injects faults, for trying
mirvale and scripts around it without a camera.  mirvale-bench runs mirvale
against it on a paced line and prints its speed against the least time the
protocol allows.")

# Debian.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_MIRVALE_PACKAGE_NAME mirvale)
set(CPACK_DEBIAN_MIRVALE-TOOLS_PACKAGE_NAME mirvale-tools)
set(CPACK_DEBIAN_MIRVALE_DESCRIPTION "${summary_mirvale}\n${body_mirvale}")
set(CPACK_DEBIAN_MIRVALE-TOOLS_DESCRIPTION "${summary_tools}\n${body_tools}")
set(CPACK_DEBIAN_MIRVALE-TOOLS_PACKAGE_DEPENDS "mirvale (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_MIRVALE_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaged/conffiles)
set(CPACK_DEBIAN_MIRVALE_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# RPM.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
# Not relocatable: the unit and the rule name their files by full path.
set(CPACK_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_RELOCATABLE OFF)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Multimedia")
set(CPACK_RPM_MIRVALE_PACKAGE_NAME mirvale)
set(CPACK_RPM_MIRVALE-TOOLS_PACKAGE_NAME mirvale-tools)
set(CPACK_RPM_MIRVALE_PACKAGE_SUMMARY ${summary_mirvale})
set(CPACK_RPM_MIRVALE-TOOLS_PACKAGE_SUMMARY ${summary_tools})
set(CPACK_RPM_MIRVALE_PACKAGE_DESCRIPTION ${body_mirvale})
set(CPACK_RPM_MIRVALE-TOOLS_PACKAGE_DESCRIPTION ${body_tools})
set(CPACK_RPM_MIRVALE-TOOLS_PACKAGE_REQUIRES "mirvale = ${PROJECT_VERSION}")
set(CPACK_RPM_MIRVALE_USER_FILELIST "%config(noreplace) ${CMAKE_INSTALL_FULL_SYSCONFDIR}/mirvale/import.conf")
# Folders that the filesystem package (and systemd, udev, the shells) own:
# listing them would make the package claim them.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /etc
  /lib /lib/systemd /lib/systemd/system /lib/udev /lib/udev/rules.d
  /usr/lib/systemd /usr/lib/systemd/system /usr/lib/udev /usr/lib/udev/rules.d
  /usr/libexec
  /usr/share/bash-completion /usr/share/bash-completion/completions
  /usr/share/zsh /usr/share/zsh/site-functions /usr/share/zsh/vendor-completions
  /usr/share/doc /usr/share/man /usr/share/man/man1)

include(CPack)
