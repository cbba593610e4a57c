// SPDX-License-Identifier: MIT
#include "driver/picture/picture_digest.h"

#include <cerrno>
#include <cstdio>
#include <openssl/evp.h>
#include <unistd.h>

namespace {

// One digest from start to end; `feed` adds the data and says whether all
// of it could be had.
template <typename Feed>
bool digest(char (&text)[digest_text_size], Feed feed) {
    text[0] = '\0';
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char result[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The chain stops at the first failure, so `feed` only sees an initialised context. The 32
    // bytes of SHA-256 make 64 digits, which leaves room for the NUL.
    bool done = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                feed(context) && EVP_DigestFinal_ex(context, result, &length) == 1 &&
                size_t{length} * 2 < digest_text_size;
    EVP_MD_CTX_free(context);
    if (!done) return false;
    // Each call writes two digits and a NUL, which the next call overwrites.
    for (size_t i = 0; i < length; ++i) std::snprintf(text + 2 * i, 3, "%02x", result[i]);
    return true;
}

}  // namespace

void digest_bytes(const unsigned char* data, size_t size, char (&text)[digest_text_size]) {
    // The result is dropped: a failure shows only as an empty text.
    digest(text, [&](EVP_MD_CTX* context) { return EVP_DigestUpdate(context, data, size) == 1; });
}

bool digest_file(int fd, char (&text)[digest_text_size]) {
    return digest(text, [fd](EVP_MD_CTX* context) {
        unsigned char block[65536];
        off_t offset = 0;
        for (;;) {
            // Reading at an explicit offset keeps the descriptor's own position, where
            // output_file.cpp goes on appending after a digest.
            ssize_t got = pread(fd, block, sizeof block, offset);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return false;
            if (got == 0) return true;
            if (EVP_DigestUpdate(context, block, static_cast<size_t>(got)) != 1) return false;
            offset += got;
        }
    });
}
