# The updater's bundle: target meridot-update-bundle assembles
#   <build>/updater/Meridot Update.app/Contents/Info.plist
#                                              /MacOS/meridot-update
#                                              /Resources/locales/mo/<language>/LC_MESSAGES/*.mo
# Every setting the updater reads is a cache variable PMX_BUNDLE_<Key> written as the key
# "com.corvanetech.pmx.<Key>"; an empty one is left out, so the updater keeps its default. An
# assembled bundle's settings can be changed afterwards with pmx-info-plist.
set(PMX_BUNDLE_SETTING_KEYS
    ManifestHost CorvanePartnerId PartnerId Name Folder DownloadManagerId SkinId PackageId
    PackageTag InitialLanguage Languages GeolocationUrl TransferAnalyticsUrl EventAnalyticsUrl
    SignerPublicKey ManifestScheme CaFile)
foreach(key IN LISTS PMX_BUNDLE_SETTING_KEYS)
    set(PMX_BUNDLE_${key} "" CACHE STRING
        "The updater bundle's com.corvanetech.pmx.${key} (empty: left out)")
endforeach()
set(PMX_BUNDLE_IDENTIFIER "com.arkwell.meridot-update" CACHE STRING
    "The updater bundle's CFBundleIdentifier")

set(pmx_bundle_name "Meridot Update.app")
set(pmx_bundle_contents "${CMAKE_CURRENT_BINARY_DIR}/${pmx_bundle_name}/Contents")
set(pmx_bundle_plist "${pmx_bundle_contents}/Info.plist")

# English is the catalogues' own language; every compiled catalogue adds one.
set(pmx_bundle_plist_arguments
    "CFBundleName=Meridot Update"
    "CFBundleDisplayName=Meridot Update"
    "CFBundleIdentifier=${PMX_BUNDLE_IDENTIFIER}"
    "CFBundleExecutable=$<TARGET_FILE_NAME:meridot-update>"
    "CFBundlePackageType=APPL"
    "CFBundleInfoDictionaryVersion=6.0"
    "CFBundleVersion=${PROJECT_VERSION}"
    "CFBundleShortVersionString=${PROJECT_VERSION}"
    "CFBundleDevelopmentRegion=en")
string(JOIN "," pmx_bundle_localizations en ${PMX_CATALOGUE_LANGUAGES})
list(APPEND pmx_bundle_plist_arguments --array "CFBundleLocalizations=${pmx_bundle_localizations}")
foreach(key IN LISTS PMX_BUNDLE_SETTING_KEYS)
    if(NOT PMX_BUNDLE_${key} STREQUAL "")
        # A ";" inside a value (localisable lists) must reach the tool, not split the list.
        string(REPLACE ";" "$<SEMICOLON>" value "${PMX_BUNDLE_${key}}")
        list(APPEND pmx_bundle_plist_arguments "com.corvanetech.pmx.${key}=${value}")
    endif()
endforeach()

get_target_property(pmx_bundle_mo_dir pmx_updater_catalogues PMX_MO_DIR)
# Rebuilt whole each time: a setting cleared in the cache must leave the bundle too.
add_custom_target(meridot-update-bundle
    COMMAND "${CMAKE_COMMAND}" -E rm -rf "${pmx_bundle_contents}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${pmx_bundle_contents}/MacOS"
            "${pmx_bundle_contents}/Resources/locales"
    COMMAND "${CMAKE_COMMAND}" -E copy "$<TARGET_FILE:meridot-update>"
            "${pmx_bundle_contents}/MacOS/"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${pmx_bundle_mo_dir}"
            "${pmx_bundle_contents}/Resources/locales/mo"
    COMMAND "$<TARGET_FILE:pmx-info-plist>" "${pmx_bundle_plist}" ${pmx_bundle_plist_arguments}
    DEPENDS meridot-update pmx-info-plist pmx_updater_catalogues
    COMMENT "Assembling ${pmx_bundle_name}"
    VERBATIM)
set_target_properties(meridot-update-bundle PROPERTIES
    PMX_BUNDLE_CONTENTS "${pmx_bundle_contents}")
