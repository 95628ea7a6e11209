# Installs the build into a fresh prefix and checks that everything lands
# where a Linux desktop, man and bash look for it. Run as: cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${errors}")
endif()

function(require path)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${PREFIX}/${path}")
  endif()
endfunction()

require(bin/velmora)
require(bin/velmora-convert)
foreach(n 1 2 3 4 5 6)
  require(share/velmora/${n}.wav)
endforeach()
require(share/icons/hicolor/scalable/apps/velmora.svg)
foreach(package velmora velmora-convert)
  require(share/man/man1/${package}.1.gz)
  require(share/doc/${package}/copyright)
  require(share/doc/${package}/changelog.Debian.gz)
endforeach()
require(share/bash-completion/completions/velmora-convert)
set(entry ${PREFIX}/share/applications/velmora.desktop)
require(share/applications/velmora.desktop)

execute_process(COMMAND desktop-file-validate ${entry} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
  message(FATAL_ERROR "desktop-file-validate ${entry}: ${out}")
endif()
file(READ ${entry} text)
foreach(line "MimeType=audio/midi;audio/x-midi;" "Exec=velmora %F" "Icon=velmora")
  string(FIND "${text}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${entry} lacks the line ${line}")
  endif()
endforeach()

file(READ ${PREFIX}/share/icons/hicolor/scalable/apps/velmora.svg icon)
string(FIND "${icon}" "<svg" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the icon is no SVG image")
endif()

# The manual pages read without a warning from man.
foreach(package velmora velmora-convert)
  execute_process(COMMAND man --warnings -E UTF-8 -l -Tutf8 -Z ${PREFIX}/share/man/man1/${package}.1.gz
    RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE out)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "man ${package}.1.gz: ${result} ${out}")
  endif()
endforeach()

# The software centres' entry, as AppStream's own validator reads it.
set(metainfo ${PREFIX}/share/metainfo/org.velmora.velmora.metainfo.xml)
require(share/metainfo/org.velmora.velmora.metainfo.xml)
execute_process(COMMAND appstreamcli validate --no-net ${metainfo} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "appstreamcli validate ${metainfo}: ${out}")
endif()
