# Translation catalogues: each po/<language>/<domain>.po compiles to
# <build>/resources/locales/mo/<language>/LC_MESSAGES/<domain>.mo, the layout the updater's
# locale reads below its resources' "locales/mo" folder. Target pmx_updater_catalogues builds
# them all; its PMX_MO_DIR property names the folder. PMX_CATALOGUE_LANGUAGES lists the
# languages.
find_program(PMX_MSGFMT msgfmt REQUIRED)

set(pmx_mo_dir "${PROJECT_BINARY_DIR}/resources/locales/mo")
file(GLOB pmx_po_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/po/*/*.po")
set(pmx_mo_files)
set(PMX_CATALOGUE_LANGUAGES)
foreach(po IN LISTS pmx_po_files)
    get_filename_component(domain "${po}" NAME_WE)
    get_filename_component(language_dir "${po}" DIRECTORY)
    get_filename_component(language "${language_dir}" NAME)
    set(mo "${pmx_mo_dir}/${language}/LC_MESSAGES/${domain}.mo")
    add_custom_command(OUTPUT "${mo}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${pmx_mo_dir}/${language}/LC_MESSAGES"
        COMMAND "${PMX_MSGFMT}" --check "--output-file=${mo}" "${po}"
        DEPENDS "${po}"
        COMMENT "Compiling the ${language} ${domain} catalogue"
        VERBATIM)
    list(APPEND pmx_mo_files "${mo}")
    list(APPEND PMX_CATALOGUE_LANGUAGES "${language}")
endforeach()

list(REMOVE_DUPLICATES PMX_CATALOGUE_LANGUAGES)
add_custom_target(pmx_updater_catalogues ALL DEPENDS ${pmx_mo_files})
set_target_properties(pmx_updater_catalogues PROPERTIES PMX_MO_DIR "${pmx_mo_dir}")
