# velmar_module(<name> [DEPS libs...] [WIN32_DEPS libs...])
#
# Builds the library velmar_<name> from the platform-free sources of the calling folder
# (every *.cpp but *_win32.cpp and *_posix.cpp), and in the Win32 build the library
# velmar_<name>_win32 from the folder's *_win32.cpp files, so that each folder stays
# one subsystem with its imperative shell beside it. EXCLUDE names files of the folder
# that belong to neither library.
function(velmar_module name)
    cmake_parse_arguments(ARG "" "" "DEPS;WIN32_DEPS;EXCLUDE" ${ARGN})
    file(GLOB portable CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    list(FILTER portable EXCLUDE REGEX "_(win32|posix)\\.cpp$")
    foreach(excluded IN LISTS ARG_EXCLUDE)
        list(REMOVE_ITEM portable "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
    endforeach()
    add_library(velmar_${name} STATIC ${portable})
    target_include_directories(velmar_${name} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_link_libraries(velmar_${name} PUBLIC ${ARG_DEPS} PRIVATE velmar_warnings)

    if(WIN32)
        file(GLOB win32_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_win32.cpp")
        foreach(excluded IN LISTS ARG_EXCLUDE)
            list(REMOVE_ITEM win32_sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
        endforeach()
        if(win32_sources)
            add_library(velmar_${name}_win32 STATIC ${win32_sources})
            target_link_libraries(velmar_${name}_win32
                PUBLIC velmar_${name} ${ARG_WIN32_DEPS} PRIVATE velmar_warnings)
        endif()
    endif()
endfunction()
