# The readiness pin set of a release build comes from one pin file named by
# the cache variable ZOLMEN_READINESS_PIN_FILE: lines "key = value", "#"
# starts a comment line. The release tool writes the completed file. A file
# that breaks a rule stops the configure step with a message that names the
# field, so no build ever carries an unusable set. Without a file the build
# carries the empty set and never produces a readiness report.
set(ZOLMEN_READINESS_PIN_FILE "" CACHE FILEPATH
  "Pin file of a release build (key = value); empty: no pins, no readiness report")

set(zolmen_pin_fields
  enabled receipt_sequence key_slot receipt_sha256 source_commit source_tree
  toolchain_manifest_sha256 sqlcipher_dll_sha256 sqlcipher_module_sha256
  harness_executable_sha256 keyring_sha256 signer_key_sha256
  package_full_name application_user_model_id package_version)

function(zolmen_pin_fail field why)
  message(FATAL_ERROR "Readiness pin file ${ZOLMEN_READINESS_PIN_FILE}: field \"${field}\" ${why}")
endfunction()

function(zolmen_check_hex field value length)
  string(LENGTH "${value}" size)
  if(NOT size EQUAL length OR NOT value MATCHES "^[0-9a-f]+$")
    zolmen_pin_fail(${field} "must be exactly ${length} characters 0-9 a-f")
  endif()
endfunction()

function(zolmen_check_positive field value)
  if(NOT value MATCHES "^[1-9][0-9]*$")
    zolmen_pin_fail(${field} "must be a decimal integer above 0")
  endif()
  string(LENGTH "${value}" size)
  if(size GREATER 10 OR (size EQUAL 10 AND value STRGREATER "2147483647"))
    zolmen_pin_fail(${field} "must fit a signed 32-bit integer")
  endif()
endfunction()

function(zolmen_check_package_name field value)
  string(LENGTH "${value}" size)
  if(size LESS 1 OR size GREATER 256 OR NOT value MATCHES "^[A-Za-z0-9!+._-]+$")
    zolmen_pin_fail(${field} "must be 1 to 256 characters, each a letter, a digit or one of ! + - . _")
  endif()
endfunction()

function(zolmen_readiness_pins output)
  if(ZOLMEN_READINESS_PIN_FILE STREQUAL "")
    file(WRITE ${output}.tmp "// No pin file: the empty pin set.\n#define ZOLMEN_BUILD_HAS_READINESS_PINS 0\n")
    configure_file(${output}.tmp ${output} COPYONLY)
    return()
  endif()
  if(NOT EXISTS "${ZOLMEN_READINESS_PIN_FILE}")
    message(FATAL_ERROR "Readiness pin file ${ZOLMEN_READINESS_PIN_FILE} does not exist")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ZOLMEN_READINESS_PIN_FILE}")

  file(STRINGS "${ZOLMEN_READINESS_PIN_FILE}" lines)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    if(NOT line MATCHES "^([a-z0-9_]+)[ \t]*=[ \t]*(.*)$")
      message(FATAL_ERROR "Readiness pin file ${ZOLMEN_READINESS_PIN_FILE}: line \"${line}\" is not key = value")
    endif()
    set(key ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
    if(NOT key IN_LIST zolmen_pin_fields)
      zolmen_pin_fail(${key} "is not a pin")
    endif()
    if(DEFINED pin_${key})
      zolmen_pin_fail(${key} "is given twice")
    endif()
    set(pin_${key} "${value}")
  endforeach()
  foreach(field IN LISTS zolmen_pin_fields)
    if(NOT DEFINED pin_${field})
      zolmen_pin_fail(${field} "is missing")
    endif()
  endforeach()

  if(NOT pin_enabled STREQUAL "true")
    zolmen_pin_fail(enabled "must be true")
  endif()
  zolmen_check_positive(receipt_sequence "${pin_receipt_sequence}")
  zolmen_check_positive(key_slot "${pin_key_slot}")
  zolmen_check_hex(receipt_sha256 "${pin_receipt_sha256}" 64)
  zolmen_check_hex(source_commit "${pin_source_commit}" 40)
  zolmen_check_hex(source_tree "${pin_source_tree}" 40)
  foreach(field toolchain_manifest_sha256 sqlcipher_dll_sha256 sqlcipher_module_sha256
                harness_executable_sha256 keyring_sha256 signer_key_sha256)
    zolmen_check_hex(${field} "${pin_${field}}" 64)
  endforeach()
  if(NOT pin_sqlcipher_module_sha256 STREQUAL pin_sqlcipher_dll_sha256)
    zolmen_pin_fail(sqlcipher_module_sha256 "must equal sqlcipher_dll_sha256")
  endif()
  zolmen_check_package_name(package_full_name "${pin_package_full_name}")
  zolmen_check_package_name(application_user_model_id "${pin_application_user_model_id}")
  if(NOT pin_package_version STREQUAL "0.5.0.42")
    zolmen_pin_fail(package_version "must be 0.5.0.42")
  endif()

  set(text "// Generated from ${ZOLMEN_READINESS_PIN_FILE}.\n#define ZOLMEN_BUILD_HAS_READINESS_PINS 1\n")
  string(APPEND text "namespace zolmen::readiness {\n")
  string(APPEND text "constexpr int kPinReceiptSequence = ${pin_receipt_sequence};\n")
  string(APPEND text "constexpr int kPinKeySlot = ${pin_key_slot};\n")
  foreach(pair
      receipt_sha256:ReceiptSha256 source_commit:SourceCommit source_tree:SourceTree
      toolchain_manifest_sha256:ToolchainManifestSha256 sqlcipher_dll_sha256:SqlcipherDllSha256
      sqlcipher_module_sha256:SqlcipherModuleSha256 harness_executable_sha256:HarnessExecutableSha256
      keyring_sha256:KeyringSha256 signer_key_sha256:SignerKeySha256
      package_full_name:PackageFullName application_user_model_id:ApplicationUserModelId
      package_version:PackageVersion)
    string(REPLACE ":" ";" parts ${pair})
    list(GET parts 0 field)
    list(GET parts 1 name)
    string(APPEND text "constexpr char kPin${name}[] = \"${pin_${field}}\";\n")
  endforeach()
  string(APPEND text "}  // namespace zolmen::readiness\n")
  file(WRITE ${output}.tmp "${text}")
  configure_file(${output}.tmp ${output} COPYONLY)
endfunction()
