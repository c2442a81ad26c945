// Speed of the digests that could check a copy, on one core, over data in memory:
// XXH3 and XXH64 (libxxhash), BLAKE2b and BLAKE2bp (libb2), and OpenSSL's SHA-256,
// BLAKE2b-512, SHA-1 and MD5, with memcpy as the yardstick.
//
//   bench_digest [--mib N]

#include <blake2.h>
#include <openssl/evp.h>
#include <xxhash.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

int main(int argc, char *argv[])
{
    // 2048 MiB makes total 2 GiB, which is 512 passes over the 4 MiB block below.
    size_t mib = 2048;
    // Options come in name and value pairs: a last name without a value is ignored, and so is a
    // pair with an unknown name.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0)
            mib = size_t(std::strtoul(argv[i + 1], nullptr, 10));
    }
    const size_t block = 4 << 20;   // the copy worker's block
    const size_t total = mib << 20;
    std::vector<unsigned char> data(block);
    // Fills the block with varied bytes before any timing starts: i = 0 gives 0, i = 1 gives
    // 324027 cut to its low byte, 187.
    for (size_t i = 0; i < block; ++i)
        data[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
    unsigned long long sink = 0;
    // Runs one candidate and prints its rate. The time covers the whole run, with creating the
    // state and finishing the digest; 2048 MiB in 0.5 s prints 4096. steady_clock is used because
    // a change of the system time cannot distort it.
    auto measure = [&](const std::string &name, const std::function<void()> &run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-22s %8.0f MiB/s\n", name.c_str(), double(mib) / seconds);
    };
    // Like the runs below, this feeds the same block again and again, so no storage speed enters
    // the result.
    measure("XXH3-128 (libxxhash)", [&] {
        XXH3_state_t *state = XXH3_createState();
        XXH3_128bits_reset(state);
        for (size_t done = 0; done < total; done += block)
            XXH3_128bits_update(state, data.data(), block);
        sink += XXH3_128bits_digest(state).low64;
        XXH3_freeState(state);
    });
    measure("XXH64 (libxxhash)", [&] {
        XXH64_state_t *state = XXH64_createState();
        XXH64_reset(state, 0);
        for (size_t done = 0; done < total; done += block)
            XXH64_update(state, data.data(), block);
        sink += XXH64_digest(state);
        XXH64_freeState(state);
    });
    measure("BLAKE2b-256 (libb2)", [&] {
        blake2b_state state;
        // The digest length in bytes: 32 is 256 bits, and the buffer given to blake2b_final has
        // the same size.
        blake2b_init(&state, 32);
        for (size_t done = 0; done < total; done += block)
            blake2b_update(&state, data.data(), block);
        unsigned char out[32];
        blake2b_final(&state, out, sizeof out);
        sink += out[0];
    });
    measure("BLAKE2bp-256 (libb2)", [&] {
        blake2bp_state state;
        blake2bp_init(&state, 32);
        for (size_t done = 0; done < total; done += block)
            blake2bp_update(&state, data.data(), block);
        unsigned char out[32];
        blake2bp_final(&state, out, sizeof out);
        sink += out[0];
    });
    for (const char *digest : {"SHA256", "BLAKE2b512", "SHA1", "MD5"}) {
        // The lambda refers to the loop's digest variable, which works because measure runs it
        // before the loop moves on.
        measure(std::string("OpenSSL ") + digest, [&] {
            EVP_MD_CTX *context = EVP_MD_CTX_new();
            EVP_DigestInit_ex(context, EVP_get_digestbyname(digest), nullptr);
            for (size_t done = 0; done < total; done += block)
                EVP_DigestUpdate(context, data.data(), block);
            // Room for the longest digest OpenSSL has; length receives the real size, 32 for
            // SHA-256 or 16 for MD5.
            unsigned char out[EVP_MAX_MD_SIZE];
            unsigned length = 0;
            EVP_DigestFinal_ex(context, out, &length);
            sink += out[0];
            EVP_MD_CTX_free(context);
        });
    }
    measure("memcpy (yardstick)", [&] {
        // The target is allocated once inside the timed run, then overwritten on each pass.
        std::vector<unsigned char> copy(block);
        for (size_t done = 0; done < total; done += block)
            std::memcpy(copy.data(), data.data(), block);
        sink += copy[block / 2];
    });
    return sink == 42 ? 1 : 0;   // keeps the work from being optimised away
}
