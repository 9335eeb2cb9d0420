# Warning flags live on one INTERFACE target that every project target links privately.
add_library(pmx_warnings INTERFACE)
target_compile_options(pmx_warnings INTERFACE -Wall -Wextra)

# Every target includes from the repository root.
add_library(pmx_root INTERFACE)
target_include_directories(pmx_root INTERFACE "${PROJECT_SOURCE_DIR}")
# Boost.PropertyTree still includes the old bind header; its placeholder notice is noise.
target_compile_definitions(pmx_root INTERFACE BOOST_BIND_GLOBAL_PLACEHOLDERS)

if(PMX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(PMX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
    # ThreadSanitizer does not model the fences Asio puts around handlers (-Wtsan); the
    # scheduler's own mutex already orders posting and running a handler.
    add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
elseif(NOT PMX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "PMX_SANITIZE must be '', 'address' or 'thread', not '${PMX_SANITIZE}'")
endif()

# pmx_add_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library of one subsystem, with the repo root on its include path.
function(pmx_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_link_libraries(${name} PUBLIC pmx_root ${ARG_PUBLIC_LIBS}
                                  PRIVATE pmx_warnings ${ARG_PRIVATE_LIBS})
endfunction()
