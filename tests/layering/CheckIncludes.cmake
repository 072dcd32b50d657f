# Fails when a source file includes a folder that its layer must not reach:
#   platform/  -> nothing of the application (library/, audio/, app/ and the screen folders)
#   library/   -> neither audio/ (only through DurationSource and CommentTags) nor app/ nor a screen folder
#   audio/     -> neither app/ nor a screen folder
#   shell/wifi/ (the Wi-Fi pages and their gate, a module below the rest of shell/) -> neither audio/
#              nor app/ nor a screen folder, shell/wifi/ itself excepted
# Run as: cmake -DROOT=<source tree> -P CheckIncludes.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()

set(screens shell screens browser extension)
set(forbidden_platform library audio app ${screens})
set(forbidden_library audio app ${screens})
set(forbidden_audio app ${screens})

set(violations 0)
foreach(layer platform library audio)
  file(GLOB_RECURSE files "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.hpp" "${ROOT}/${layer}/*.cpp"
       "${ROOT}/${layer}/*.c")
  list(JOIN forbidden_${layer} "|" alternatives)
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<](${alternatives})/")
        file(RELATIVE_PATH shown "${ROOT}" "${file}")
        message(SEND_ERROR "${shown}: ${layer}/ must not include ${CMAKE_MATCH_1}/: ${line}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

file(GLOB_RECURSE files "${ROOT}/shell/wifi/*.h" "${ROOT}/shell/wifi/*.cpp")
list(JOIN forbidden_library "|" alternatives)
foreach(file ${files})
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line ${includes})
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<]shell/wifi/")
      continue()
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*[\"<](${alternatives})/")
      file(RELATIVE_PATH shown "${ROOT}" "${file}")
      message(SEND_ERROR "${shown}: shell/wifi/ must not include ${CMAKE_MATCH_1}/ outside shell/wifi/: ${line}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) cross the layering rules of docs/ARCHITECTURE.md")
endif()
message(STATUS "includes follow the layering rules")
