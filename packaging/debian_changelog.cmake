# SPDX-License-Identifier: MIT
# Writes CHANGELOG.md (Keep a Changelog) as a Debian changelog, which the
# .deb carries as changelog.gz:
#   cmake -DSOURCE=CHANGELOG.md -DTARGET=changelog -DMAINTAINER="..." -DVERSION=1.1.0 -P debian_changelog.cmake
# Each "## [X.Y.Z] - DATE" section becomes an entry, each "- " item under
# "### Kind" a "* Kind: ..." line wrapped at 78 columns.  An entry dated
# "Unreleased" takes the build's date (SOURCE_DATE_EPOCH when set).  The
# newest entry must be VERSION, the project's: a release without its
# changelog entry fails the build.
# CMake's lists split at ";" and group at brackets: those characters are
# held as placeholders while the lines are a list.
file(READ ${SOURCE} text)
# Markdown's code spans read as plain text.
string(REPLACE "`" "" text "${text}")
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(out "")
set(entry_open FALSE)
set(item "")
set(kind "")
set(newest "")

function(wrap_item text result)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(line "  *")
  set(text_out "")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 78 AND NOT line MATCHES "^ +\\*?$")
      string(APPEND text_out "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  string(APPEND text_out "${line}\n")
  set(${result} "${text_out}" PARENT_SCOPE)
endfunction()

macro(flush_item)
  if(NOT item STREQUAL "")
    if(kind STREQUAL "")
      wrap_item("${item}" wrapped)
    else()
      wrap_item("${kind}: ${item}" wrapped)
    endif()
    string(APPEND out "${wrapped}")
    set(item "")
  endif()
endmacro()

macro(close_entry)
  flush_item()
  if(entry_open)
    string(APPEND out "\n -- ${MAINTAINER}  ${entry_date}\n\n")
    set(entry_open FALSE)
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## <open>([0-9][^<]*)<close> - (.*)$")
    close_entry()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    if(newest STREQUAL "")
      set(newest ${version})
    endif()
    if(date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
      # RFC 5322, at noon UTC of that day.
      execute_process(COMMAND date -u -d "${date} 12:00:00" "+%a, %d %b %Y %H:%M:%S +0000"
        OUTPUT_VARIABLE entry_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    else()
      string(TIMESTAMP entry_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
    endif()
    string(APPEND out "mirvale (${version}) unstable; urgency=medium\n\n")
    set(entry_open TRUE)
    set(kind "")
  elseif(line MATCHES "^### (.*)$")
    flush_item()
    set(kind ${CMAKE_MATCH_1})
  elseif(entry_open AND line MATCHES "^- (.*)$")
    flush_item()
    set(item "${CMAKE_MATCH_1}")
  elseif(entry_open AND NOT item STREQUAL "" AND line MATCHES "^  +(.*)$")
    string(APPEND item " ${CMAKE_MATCH_1}")
  elseif(line MATCHES "^## ")
    close_entry()
  endif()
endforeach()
close_entry()

if(NOT newest STREQUAL VERSION)
  message(FATAL_ERROR "${SOURCE}: the newest entry is '${newest}', the project's version is ${VERSION}")
endif()

string(REPLACE "<semicolon>" ";" out "${out}")
string(REPLACE "<open>" "[" out "${out}")
string(REPLACE "<close>" "]" out "${out}")
string(REGEX REPLACE "\n\n$" "\n" out "${out}")
file(WRITE ${TARGET} "${out}")
