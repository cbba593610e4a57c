// SPDX-License-Identifier: MIT
#include "driver/picture_digest.h"

#include <cstdio>
#include <openssl/evp.h>

namespace {

// Both contexts are made by the first digest_start and reused for each later picture. Null means
// not started or not allocated: digest_add then skips that digest and its text comes out empty.
EVP_MD_CTX* first_context = nullptr;
EVP_MD_CTX* whole_context = nullptr;

void restart(EVP_MD_CTX** context) {
    if (*context == nullptr) *context = EVP_MD_CTX_new();
    if (*context != nullptr) EVP_DigestInit_ex(*context, EVP_sha256(), nullptr);
}

// The digest of what `context` took so far, from a copy, so that it can go on.
void hex_digest(const EVP_MD_CTX* context, char (&text)[digest_text_size]) {
    // Set first, so that a null context or a failing step leaves an empty string rather than a
    // partial digest.
    text[0] = '\0';
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // SHA-256 gives 32 bytes, so 64 digits, which is below 65 and leaves room for the NUL. Each
    // snprintf writes two digits and a NUL that the next pair overwrites.
    if (copy != nullptr && context != nullptr && EVP_MD_CTX_copy_ex(copy, context) == 1 &&
        EVP_DigestFinal_ex(copy, digest, &length) == 1 && size_t{length} * 2 < digest_text_size)
        for (size_t i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    EVP_MD_CTX_free(copy);
}

}  // namespace

void digest_start() {
    restart(&first_context);
    restart(&whole_context);
}

void digest_add(const unsigned char* data, size_t size, bool first_chunk) {
    if (first_chunk && first_context != nullptr) EVP_DigestUpdate(first_context, data, size);
    if (whole_context != nullptr) EVP_DigestUpdate(whole_context, data, size);
}

void digest_first_chunk(char (&text)[digest_text_size]) { hex_digest(first_context, text); }
void digest_whole(char (&text)[digest_text_size]) { hex_digest(whole_context, text); }
