// Whether a file is signed by us. The library, the loader and the service share this check and its key list.
#pragma once

#include <cstdint>

enum class SignerMode : int32_t {
    Release = 1, // The release keys only.
    Any = 2,     // Also the keys that sign the other channels.
};

// True when the file's Authenticode signature is intact and its certificate holds one of our public keys.
bool verify_signer_key(const wchar_t *path, SignerMode mode);
bool verify_signer_key_utf8(const char *path, SignerMode mode);
