# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS).
#
# CPack gives a package with a shared library postinst and postrm scripts
# that run ldconfig. Debian runs ldconfig once per dpkg run instead, through
# the "ldconfig" trigger, and lintian takes a package without it for an
# error. In each such package the trigger takes the place of the two scripts
# (only the control member of the archive is rewritten; the files are left
# as they are); a script that does more than that is refused, not dropped.
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${deb} NAME)
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/ldconfig-trigger/${name})
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work}/control)
  execute_process(COMMAND ar p ${deb} control.tar.gz OUTPUT_FILE ${work}/control.tar.gz
                  RESULT_VARIABLE failed)
  if(NOT failed)
    execute_process(COMMAND tar -xzf ../control.tar.gz WORKING_DIRECTORY ${work}/control
                    RESULT_VARIABLE failed)
  endif()
  if(failed)
    message(FATAL_ERROR "${deb}: no control.tar.gz to read")
  endif()
  if(EXISTS ${work}/control/postinst OR EXISTS ${work}/control/postrm)
    foreach(script IN ITEMS postinst postrm)
      file(READ ${work}/control/${script} text)
      string(REGEX REPLACE "if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then\n\tldconfig\nfi\n" ""
                           rest "${text}")
      if(NOT rest MATCHES "^#!/bin/sh\n\nset -e\n\n$")
        message(FATAL_ERROR "${deb}: ${script} does more than run ldconfig:\n${text}")
      endif()
      file(REMOVE ${work}/control/${script})
    endforeach()
    file(WRITE ${work}/control/triggers "activate-noawait ldconfig\n")
    file(GLOB members RELATIVE ${work}/control ${work}/control/*)
    list(SORT members)
    list(TRANSFORM members PREPEND ./)
    execute_process(COMMAND tar --create --gzip --format=gnu --owner=0 --group=0 --numeric-owner
                            --mode=u+rw,go=rX --file=../control.tar.gz ${members}
                    WORKING_DIRECTORY ${work}/control RESULT_VARIABLE failed)
    if(NOT failed)
      # "r" puts the member in the place of the one of the same name.
      execute_process(COMMAND ar rD ${deb} control.tar.gz WORKING_DIRECTORY ${work}
                      RESULT_VARIABLE failed)
    endif()
    if(failed)
      message(FATAL_ERROR "${deb}: the control member could not be replaced")
    endif()
  endif()
  file(REMOVE_RECURSE ${work})
endforeach()
