# Sanitizer builds: HVDL_SANITIZE=address gives AddressSanitizer with UndefinedBehaviorSanitizer
# (errors fatal); HVDL_SANITIZE=thread gives ThreadSanitizer. Applies to every target.
if(HVDL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
elseif(HVDL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT HVDL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "HVDL_SANITIZE must be empty, address or thread")
endif()
