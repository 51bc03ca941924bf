# Where CUPS programs go. CUPS runs backends and filters only from its own folder
# (cups-config --serverbin, normally /usr/lib/cups), so an install into /usr (the package) or
# /usr/local (the default) puts them there; an install into any other prefix (a trial tree,
# the tests) keeps them inside that prefix, in lib/cups/<kind>.
find_program(ZR_CUPS_CONFIG cups-config)
set(ZR_CUPS_SERVERBIN /usr/lib/cups)
if(ZR_CUPS_CONFIG)
  execute_process(COMMAND ${ZR_CUPS_CONFIG} --serverbin OUTPUT_VARIABLE ZR_CUPS_SERVERBIN
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

# zr_install_cups_program(TARGET KIND FOLDER PERMISSIONS...): installs TARGET as a CUPS KIND
# (backend, filter) with PERMISSIONS; FOLDER, when not empty, decides the folder instead.
function(zr_install_cups_program target kind folder)
  string(JOIN " " permissions ${ARGN})
  install(CODE "
    set(zrCupsDir \"${folder}\")
    if(NOT zrCupsDir)
      if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" OR CMAKE_INSTALL_PREFIX STREQUAL \"/usr/local\")
        set(zrCupsDir \"${ZR_CUPS_SERVERBIN}/${kind}\")
      else()
        set(zrCupsDir \"\${CMAKE_INSTALL_PREFIX}/lib/cups/${kind}\")
      endif()
    endif()
    file(INSTALL DESTINATION \"\${zrCupsDir}\" TYPE PROGRAM FILES \"$<TARGET_FILE:${target}>\"
         PERMISSIONS ${permissions})
    # The package strips what it installs; this rule is not a target's, so it strips its
    # program itself.
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${zrCupsDir}/$<TARGET_FILE_NAME:${target}>\"
                      RESULT_VARIABLE stripped)
      if(NOT stripped EQUAL 0)
        message(FATAL_ERROR \"could not strip \${zrCupsDir}/$<TARGET_FILE_NAME:${target}>\")
      endif()
    endif()
  ")
endfunction()
