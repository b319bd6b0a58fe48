# Writes the C++ definition of the story player's manifest key from a file holding the key
# (56 base64 characters), with the template app/src/offline/player_manifest_key.cpp.in.
#   cmake -DKEY_FILE=<file> -DTEMPLATE=<cpp.in> -DOUTPUT=<file.cpp> -P generate_player_key.cmake
if(NOT KEY_FILE OR NOT TEMPLATE OR NOT OUTPUT)
  message(FATAL_ERROR "KEY_FILE, TEMPLATE and OUTPUT are required")
endif()
file(READ ${KEY_FILE} VELMORA_PLAYER_MANIFEST_PUBLIC_KEY)
string(STRIP "${VELMORA_PLAYER_MANIFEST_PUBLIC_KEY}" VELMORA_PLAYER_MANIFEST_PUBLIC_KEY)
if(NOT VELMORA_PLAYER_MANIFEST_PUBLIC_KEY MATCHES "^[A-Za-z0-9+/]+=*$")
  message(FATAL_ERROR "${KEY_FILE} holds no base64 key")
endif()
set(VELMORA_PLAYER_KEY_ORIGIN "the key in ${KEY_FILE}")
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
