/*
 * Stands in for the mbedTLS, libpng and giflib functions the program calls, under their own names,
 * so callers are written as if linked against the libraries. A call enters its wrapper, which gets
 * the real address through find() and os::library_function, keeps it in a function-local static
 * and passes the arguments and result through unchanged. The wrappers share no other state, and
 * the order of calls each library asks for remains the caller's duty. A failed lookup leaves as
 * the exception Unavailable, not as a library error code.
 */
#include "on_demand.h"

#include <gif_lib.h>
#include <mbedtls/aes.h>
#include <mbedtls/md.h>
#include <mbedtls/sha256.h>
#include <png.h>

#include <fmt/format.h>

#include "os.h"

namespace quorvix::on_demand {
namespace {

// The libraries' file names (their sonames), found by the build.
constexpr char kCrypto[] = QUORVIX_MBEDCRYPTO_SONAME;
constexpr char kPng[] = QUORVIX_PNG_SONAME;
constexpr char kGif[] = QUORVIX_GIF_SONAME;

// `symbol` of `library`, of the type its header declares for it.
template <class Function>
Function* find(const char* library, const char* symbol) {
    Result<void*> found = os::library_function(library, symbol);
    if (!found) {
        // Thrown while a wrapper's static is being initialised, so that static stays unset and the
        // next call to the wrapper tries the lookup again. The context names both symbol and
        // library, since either may be what is missing.
        throw Unavailable(
            std::move(found).error().context(fmt::format("loading {} from {}", symbol, library)));
    }
    // The loader knows only names, so nothing checks this type at run time. The headers compiled
    // against must declare the function as the opened library defines it, or the call passes its
    // arguments wrongly.
    return reinterpret_cast<Function*>(*found);
}

}  // namespace
}  // namespace quorvix::on_demand

// Each function looks its library's own up once, at its first call. They are
// hidden: the libraries, once open, must reach their own functions, never
// these.
#define QUORVIX_FORWARD(library, name) \
    static auto* const real = quorvix::on_demand::find<decltype(name)>(library, #name)

extern "C" {

using quorvix::on_demand::kCrypto;
using quorvix::on_demand::kGif;
using quorvix::on_demand::kPng;

#pragma GCC visibility push(hidden)

// ---- mbedTLS: AES ----
void mbedtls_aes_init(mbedtls_aes_context* ctx) {
    // The macro uses the name twice: decltype takes the function's type from the header, and #name
    // makes the string "mbedtls_aes_init" to search for. The static belongs to this function
    // alone, so each wrapper does its own lookup, and C++ makes that initialisation thread-safe.
    QUORVIX_FORWARD(kCrypto, mbedtls_aes_init);
    real(ctx);
}
void mbedtls_aes_free(mbedtls_aes_context* ctx) {
    QUORVIX_FORWARD(kCrypto, mbedtls_aes_free);
    real(ctx);
}
int mbedtls_aes_setkey_enc(mbedtls_aes_context* ctx, const unsigned char* key,
                           unsigned int keybits) {
    QUORVIX_FORWARD(kCrypto, mbedtls_aes_setkey_enc);
    return real(ctx, key, keybits);
}
int mbedtls_aes_setkey_dec(mbedtls_aes_context* ctx, const unsigned char* key,
                           unsigned int keybits) {
    // Decryption has its own key schedule: ECB and CBC decryption need a context set up here,
    // encryption one from mbedtls_aes_setkey_enc.
    QUORVIX_FORWARD(kCrypto, mbedtls_aes_setkey_dec);
    return real(ctx, key, keybits);
}
int mbedtls_aes_crypt_ecb(mbedtls_aes_context* ctx, int mode, const unsigned char input[16],
                          unsigned char output[16]) {
    QUORVIX_FORWARD(kCrypto, mbedtls_aes_crypt_ecb);
    return real(ctx, mode, input, output);
}
int mbedtls_aes_crypt_cbc(mbedtls_aes_context* ctx, int mode, size_t length, unsigned char iv[16],
                          const unsigned char* input, unsigned char* output) {
    // `iv` is both input and output: the library leaves the next chaining value in it, so a caller
    // that needs the original must keep a copy. `length` must be a multiple of 16.
    QUORVIX_FORWARD(kCrypto, mbedtls_aes_crypt_cbc);
    return real(ctx, mode, length, iv, input, output);
}

// ---- mbedTLS: message digests and HMAC ----
const mbedtls_md_info_t* mbedtls_md_info_from_type(mbedtls_md_type_t md_type) {
    QUORVIX_FORWARD(kCrypto, mbedtls_md_info_from_type);
    return real(md_type);
}
void mbedtls_md_init(mbedtls_md_context_t* ctx) {
    QUORVIX_FORWARD(kCrypto, mbedtls_md_init);
    real(ctx);
}
void mbedtls_md_free(mbedtls_md_context_t* ctx) {
    QUORVIX_FORWARD(kCrypto, mbedtls_md_free);
    real(ctx);
}
int mbedtls_md_setup(mbedtls_md_context_t* ctx, const mbedtls_md_info_t* md_info, int hmac) {
    // `hmac` must be nonzero if the context is to go through the mbedtls_md_hmac_* calls below;
    // mbedtls_md_free releases what is allocated here.
    QUORVIX_FORWARD(kCrypto, mbedtls_md_setup);
    return real(ctx, md_info, hmac);
}
int mbedtls_md_hmac_starts(mbedtls_md_context_t* ctx, const unsigned char* key, size_t keylen) {
    QUORVIX_FORWARD(kCrypto, mbedtls_md_hmac_starts);
    return real(ctx, key, keylen);
}
int mbedtls_md_hmac_update(mbedtls_md_context_t* ctx, const unsigned char* input, size_t ilen) {
    QUORVIX_FORWARD(kCrypto, mbedtls_md_hmac_update);
    return real(ctx, input, ilen);
}
int mbedtls_md_hmac_finish(mbedtls_md_context_t* ctx, unsigned char* output) {
    QUORVIX_FORWARD(kCrypto, mbedtls_md_hmac_finish);
    return real(ctx, output);
}
int mbedtls_md_hmac(const mbedtls_md_info_t* md_info, const unsigned char* key, size_t keylen,
                    const unsigned char* input, size_t ilen, unsigned char* output) {
    QUORVIX_FORWARD(kCrypto, mbedtls_md_hmac);
    return real(md_info, key, keylen, input, ilen, output);
}
int mbedtls_sha256_ret(const unsigned char* input, size_t ilen, unsigned char output[32],
                       int is224) {
    // `is224` picks the digest: 0 gives SHA-256, 1 gives SHA-224.
    QUORVIX_FORWARD(kCrypto, mbedtls_sha256_ret);
    return real(input, ilen, output, is224);
}

// ---- libpng: the simplified writing interface ----
void png_image_free(png_imagep image) {
    QUORVIX_FORWARD(kPng, png_image_free);
    real(image);
}
int png_image_write_to_memory(png_imagep image, void* memory,
                              png_alloc_size_t* PNG_RESTRICT memory_bytes, int convert_to_8_bit,
                              const void* buffer, png_int_32 row_stride, const void* colormap) {
    // With a null `memory` libpng only stores the size needed in `memory_bytes`, so a caller can
    // measure first and write second. Unlike mbedTLS, where 0 is success, 0 here means failure.
    QUORVIX_FORWARD(kPng, png_image_write_to_memory);
    return real(image, memory, memory_bytes, convert_to_8_bit, buffer, row_stride, colormap);
}

// ---- giflib: the encoder ----
GifFileType* EGifOpen(void* userPtr, OutputFunc writeFunc, int* Error) {
    // The library calls back into the program through `writeFunc` for its output; `userPtr`
    // reaches that callback as the file's UserData.
    QUORVIX_FORWARD(kGif, EGifOpen);
    return real(userPtr, writeFunc, Error);
}
int EGifCloseFile(GifFileType* GifFile, int* ErrorCode) {
    QUORVIX_FORWARD(kGif, EGifCloseFile);
    return real(GifFile, ErrorCode);
}
void EGifSetGifVersion(GifFileType* GifFile, const bool gif89) {
    // Takes effect only before EGifPutScreenDesc, which writes the version into the header.
    QUORVIX_FORWARD(kGif, EGifSetGifVersion);
    real(GifFile, gif89);
}
int EGifPutScreenDesc(GifFileType* GifFile, const int GifWidth, const int GifHeight,
                      const int GifColorRes, const int GifBackGround,
                      const ColorMapObject* GifColorMap) {
    QUORVIX_FORWARD(kGif, EGifPutScreenDesc);
    return real(GifFile, GifWidth, GifHeight, GifColorRes, GifBackGround, GifColorMap);
}
int EGifPutImageDesc(GifFileType* GifFile, const int GifLeft, const int GifTop, const int GifWidth,
                     const int GifHeight, const bool GifInterlace,
                     const ColorMapObject* GifColorMap) {
    QUORVIX_FORWARD(kGif, EGifPutImageDesc);
    return real(GifFile, GifLeft, GifTop, GifWidth, GifHeight, GifInterlace, GifColorMap);
}
int EGifPutLine(GifFileType* GifFile, GifPixelType* GifLine, int GifLineLen) {
    // giflib masks the pixels in place to the colour depth, hence the pointer to non-const: the
    // caller's line may be changed.
    QUORVIX_FORWARD(kGif, EGifPutLine);
    return real(GifFile, GifLine, GifLineLen);
}
int EGifPutExtension(GifFileType* GifFile, const int GifExtCode, const int GifExtLen,
                     const void* GifExtension) {
    QUORVIX_FORWARD(kGif, EGifPutExtension);
    return real(GifFile, GifExtCode, GifExtLen, GifExtension);
}
int EGifPutExtensionLeader(GifFileType* GifFile, const int GifExtCode) {
    // Leader, blocks and trailer together write one extension of several sub-blocks, in that
    // order; EGifPutExtension writes a single-block one in one call.
    QUORVIX_FORWARD(kGif, EGifPutExtensionLeader);
    return real(GifFile, GifExtCode);
}
int EGifPutExtensionBlock(GifFileType* GifFile, const int GifExtLen, const void* GifExtension) {
    QUORVIX_FORWARD(kGif, EGifPutExtensionBlock);
    return real(GifFile, GifExtLen, GifExtension);
}
int EGifPutExtensionTrailer(GifFileType* GifFile) {
    QUORVIX_FORWARD(kGif, EGifPutExtensionTrailer);
    return real(GifFile);
}
size_t EGifGCBToExtension(const GraphicsControlBlock* GCB, GifByteType* GifExtension) {
    QUORVIX_FORWARD(kGif, EGifGCBToExtension);
    return real(GCB, GifExtension);
}
ColorMapObject* GifMakeMapObject(int ColorCount, const GifColorType* ColorMap) {
    // The count must be a power of two: 16 gives a map, 10 gives null. The colours are copied, and
    // the map is released with GifFreeMapObject.
    QUORVIX_FORWARD(kGif, GifMakeMapObject);
    return real(ColorCount, ColorMap);
}
void GifFreeMapObject(ColorMapObject* Object) {
    QUORVIX_FORWARD(kGif, GifFreeMapObject);
    real(Object);
}
const char* GifErrorString(int ErrorCode) {
    QUORVIX_FORWARD(kGif, GifErrorString);
    return real(ErrorCode);
}

#pragma GCC visibility pop

}  // extern "C"
