# Installs the reusable libraries with an exported package, so that another
# project can find_package(Westgard) and place the component in its own window.
# Each library is a component of the package with a targets file of its own, and
# the package finds only the packages of the components asked for (and of the
# components they link): Westgard::Rules needs SQLite, never PostgreSQL.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# In link order: a library comes after every library it links.
set(_westgard_targets westgard_core westgard_files westgard_sqlite westgard_postgres westgard_data westgard_rules westgard_engine westgard_series westgard_sources westgard_model westgard_store westgard_plan westgard_connect)
if(TARGET westgard_forms)
  list(APPEND _westgard_targets westgard_forms)
endif()
if(TARGET westgard_charts)
  list(APPEND _westgard_targets westgard_charts)
endif()

# The package a consumer finds for each imported target a library links, as "Package" or "Package:Component".
set(_westgard_package_of_SQLite::SQLite3 SQLite3)
set(_westgard_package_of_PostgreSQL::PostgreSQL PostgreSQL)
set(_westgard_package_of_OpenSSL::Crypto OpenSSL)
set(_westgard_package_of_Threads::Threads Threads)
set(_westgard_package_of_Qt6::Widgets Qt6:Widgets)
set(_westgard_package_of_Qt6::Gui Qt6:Gui)
set(_westgard_package_of_Qt6::Svg Qt6:Svg)
set(_westgard_package_of_X11::xcb X11)

# Exported under the names of their aliases: Westgard::Core, ::Files, ::Sqlite, ::Postgres, ::Data, ::Rules, ::Engine, ::Series, ::Sources, ::Model, ::Store, ::Plan, ::Connect, ::Forms, ::Charts.
set(WESTGARD_PACKAGE_COMPONENTS "")
foreach(_target IN LISTS _westgard_targets)
  string(REPLACE "westgard_" "" _name ${_target})
  string(SUBSTRING ${_name} 0 1 _first)
  string(TOUPPER ${_first} _first)
  string(SUBSTRING ${_name} 1 -1 _rest)
  set(_component ${_first}${_rest})
  set_target_properties(${_target} PROPERTIES EXPORT_NAME ${_component})
  set(_westgard_component_of_${_target} ${_component})

  # What the component needs, read from what the library links (its private links too: a static library's consumer links them).
  set(_components "")
  set(_packages "")
  get_target_property(_links ${_target} LINK_LIBRARIES)
  if(NOT _links)
    set(_links "")
  endif()
  foreach(_link IN LISTS _links)
    if(_link MATCHES "^westgard_")
      if(NOT DEFINED _westgard_component_of_${_link})
        message(FATAL_ERROR "${_target} links ${_link}, which is not installed before it")
      endif()
      list(APPEND _components ${_westgard_component_of_${_link}})
    elseif(DEFINED _westgard_package_of_${_link})
      list(APPEND _packages ${_westgard_package_of_${_link}})
    else()
      message(FATAL_ERROR "${_target} links ${_link}: name the package a consumer finds it in (cmake/WestgardInstall.cmake)")
    endif()
  endforeach()
  string(APPEND WESTGARD_PACKAGE_COMPONENTS
    "set(_westgard_${_component}_components ${_components})\nset(_westgard_${_component}_packages ${_packages})\n")
  list(APPEND _westgard_components ${_component})

  install(TARGETS ${_target} EXPORT Westgard${_component}Targets
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/westgard)
  install(EXPORT Westgard${_component}Targets NAMESPACE Westgard:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Westgard)
endforeach()
string(APPEND WESTGARD_PACKAGE_COMPONENTS "set(_westgard_components ${_westgard_components})")

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/WestgardConfig.cmake.in
  ${PROJECT_BINARY_DIR}/WestgardConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Westgard)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/WestgardConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/WestgardConfig.cmake ${PROJECT_BINARY_DIR}/WestgardConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Westgard)
