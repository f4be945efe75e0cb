# The Linux hardware access files and where they go so that they take effect: udev rules into
# /usr/lib/udev/rules.d, modules-load.d entries into /usr/lib/modules-load.d. They live under
# platform/linux/; this is the one list of them.
set(HALVORN_LINUX_SYSTEM_DIR ${PROJECT_SOURCE_DIR}/platform/linux CACHE PATH
    "Folder holding the udev rule (*.rules) and the modules-load.d entry (*.conf) the Linux packages install")
set(HALVORN_PACKAGE_LINUX_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB_RECURSE HALVORN_LINUX_SYSTEM_FILES CONFIGURE_DEPENDS
     ${HALVORN_LINUX_SYSTEM_DIR}/*.rules ${HALVORN_LINUX_SYSTEM_DIR}/*.conf)

set(HALVORN_PACKAGE_NAME halvorn-controller)

# Installs each file where its kind belongs (install component "program"), and writes the .deb's
# maintainer scripts that make them take effect (postinst, prerm, postrm) into CONTROL_DIR: the
# postinst creates the groups the udev rules give access to, reloads and applies the rules, and
# loads i2c-dev when a modules-load.d entry is there; on removal the prerm stops the profile unit's
# instances and the postrm removes their links. For the .rpm and the Arch package, whose package
# managers create groups from sysusers.d files, it installs one naming the same groups (component
# "sysusers"), and sets in the caller what their scriptlets share with the .deb's:
# HALVORN_DEVICE_GROUPS, HALVORN_MODULES_LOAD_FILES and HALVORN_SCRIPTLET_FUNCTIONS.
function(halvorn_install_system_files control_dir)
  set(groups)
  set(modules)
  foreach(file IN LISTS ARGN)
    if(file MATCHES "\\.rules$")
      install(FILES ${file} DESTINATION lib/udev/rules.d COMPONENT program)
      file(STRINGS ${file} group_lines REGEX "GROUP:?=\"[^\"]+\"")
      foreach(line IN LISTS group_lines)
        string(REGEX MATCHALL "GROUP:?=\"[^\"]+\"" assignments "${line}")
        foreach(assignment IN LISTS assignments)
          string(REGEX REPLACE "GROUP:?=\"([^\"]+)\"" "\\1" group "${assignment}")
          list(APPEND groups ${group})
        endforeach()
      endforeach()
    elseif(file MATCHES "\\.conf$")
      install(FILES ${file} DESTINATION lib/modules-load.d COMPONENT program)
      get_filename_component(name ${file} NAME)
      list(APPEND modules ${name})
    else()
      message(FATAL_ERROR "${file}: neither a udev rule (*.rules) nor a modules-load.d entry (*.conf)")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  set(groups_list ${groups})
  string(REPLACE ";" " " groups "${groups}")
  string(REPLACE ";" " " modules "${modules}")
  set(HALVORN_DEVICE_GROUPS "${groups}")
  set(HALVORN_MODULES_LOAD_FILES "${modules}")
  file(READ ${HALVORN_PACKAGE_LINUX_DIR}/scriptlet-functions.sh.in functions)
  string(CONFIGURE "${functions}" HALVORN_SCRIPTLET_FUNCTIONS @ONLY)

  set(sysusers "# The groups the udev rules of ${HALVORN_PACKAGE_NAME} give I2C adapters to.\n")
  foreach(group IN LISTS groups_list)
    string(APPEND sysusers "g ${group} -\n")
  endforeach()
  file(CONFIGURE OUTPUT ${control_dir}/sysusers.conf CONTENT "${sysusers}")
  install(FILES ${control_dir}/sysusers.conf DESTINATION lib/sysusers.d
          RENAME ${HALVORN_PACKAGE_NAME}.conf COMPONENT sysusers)

  foreach(script postinst prerm postrm)
    configure_file(${HALVORN_PACKAGE_LINUX_DIR}/${script}.in ${control_dir}/${script} @ONLY
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                    WORLD_READ WORLD_EXECUTE)
  endforeach()
  set(HALVORN_DEVICE_GROUPS "${HALVORN_DEVICE_GROUPS}" PARENT_SCOPE)
  set(HALVORN_MODULES_LOAD_FILES "${HALVORN_MODULES_LOAD_FILES}" PARENT_SCOPE)
  set(HALVORN_SCRIPTLET_FUNCTIONS "${HALVORN_SCRIPTLET_FUNCTIONS}" PARENT_SCOPE)
endfunction()
