# ombit_debian_changelog(MARKDOWN OUTPUT PACKAGE MAINTAINER)
#
# Writes CHANGELOG.md's released entries in Debian's changelog format.  The
# package is native (its version has no Debian revision), so its changelog.gz
# is the one that dpkg and lintian read as a Debian changelog; the text is the
# same, only laid out as Debian's format wants it:
#
#   ## [1.0] - 2026-12-22   ->  PACKAGE (1.0) unstable; urgency=medium
#   ### Added               ->    Added:
#   - item                  ->    * item
#   (any other line)        ->    the line, two blanks in
#                           ->   -- MAINTAINER  Tue, 22 Dec 2026 00:00:00 +0000
#
# "Unreleased" and the words before the first entry are left out.

function(ombit_debian_changelog markdown output package maintainer)
  # Read line by line from the text itself: a CMake list would split a line at
  # its semicolons.
  file(READ ${markdown} rest)
  set(text "")
  set(header "")   # the entry being read: its first line,
  set(body "")     # its lines of changes, the first one not blank,
  set(trailer "")  # and its last line
  set(in_release OFF)
  while(NOT rest STREQUAL "")
    string(FIND "${rest}" "\n" end)
    if(end EQUAL -1)
      set(line "${rest}")
      set(rest "")
    else()
      string(SUBSTRING "${rest}" 0 ${end} line)
      math(EXPR end "${end} + 1")
      string(SUBSTRING "${rest}" ${end} -1 rest)
    endif()
    string(REGEX REPLACE "[ \t\r]+$" "" line "${line}")
    if(line MATCHES "^## ")
      _ombit_debian_changelog_close()
      set(in_release OFF)
      if(line MATCHES "^## \\[?([0-9][0-9A-Za-z.+~]*)\\]? - ([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
        _ombit_rfc2822_date(date ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
        set(header "${package} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
        set(body "")
        set(trailer " -- ${maintainer}  ${date}\n")
        set(in_release ON)
      elseif(NOT line MATCHES "^## \\[?Unreleased\\]?$")
        message(FATAL_ERROR "${markdown}: a heading that is neither a release "
          "(\"## [1.0] - 2026-12-22\") nor Unreleased: ${line}")
      endif()
    elseif(NOT in_release)
    elseif(line MATCHES "^### (.+)$")
      if(NOT body STREQUAL "")
        string(APPEND body "\n")
      endif()
      string(APPEND body "  ${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^- (.*)$")
      string(APPEND body "  * ${CMAKE_MATCH_1}\n")
    elseif(line STREQUAL "")
      if(NOT body STREQUAL "")
        string(APPEND body "\n")
      endif()
    else()
      string(APPEND body "  ${line}\n")
    endif()
  endwhile()
  _ombit_debian_changelog_close()
  if(text STREQUAL "")
    message(FATAL_ERROR "${markdown} has no released entry")
  endif()
  file(WRITE ${output} "${text}")
endfunction()

# Adds the entry read so far to the text: its header, a blank line, its changes
# without two blank lines in a row or any at the end, a blank line, its trailer.
macro(_ombit_debian_changelog_close)
  if(in_release)
    string(REGEX REPLACE "\n\n+" "\n\n" body "${body}")
    string(REGEX REPLACE "\n+$" "\n" body "${body}")
    if(NOT text STREQUAL "")
      string(APPEND text "\n")
    endif()
    string(APPEND text "${header}\n${body}\n${trailer}")
  endif()
endmacro()

# The date as a Debian changelog gives it, at midnight UTC: Debian checks that
# the day of the week is right.
function(_ombit_rfc2822_date out year month day)
  string(REGEX REPLACE "^0" "" m "${month}")
  string(REGEX REPLACE "^0" "" d "${day}")
  # Sakamoto's method: 0 is Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${m} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${d}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday)
  list(GET months ${index} month_name)
  set(${out} "${weekday}, ${day} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
